/*
 * Sets up asset loading in an app: the sources are gathered first, the server is built from them,
 * and then the asset types, the failure message and the PreUpdate systems are registered. The
 * order matters, because the sources are built from `builders` only after the default and the
 * embedded source are in it, and the registry moves into the world only after that.
 */
#include "kelvra_asset/asset_plugin.hpp"

#include "kelvra_asset/asset_app.hpp"
#include "kelvra_asset/folder.hpp"
#include "kelvra_asset/io/embedded.hpp"
#include "kelvra_asset/io/source.hpp"
#include "kelvra_asset/server/loaders.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <tuple>

namespace kelvra_asset {

void AssetPlugin::build(kelvra_app::App& app) {
  io::embedded::EmbeddedAssetRegistry embedded;
  kelvra_ecs::World& world = app.world();
  auto& builders = world.get_resource_or_init<io::source::AssetSourceBuilders>();
  const bool processed = read_mode == AssetReadMode::Processed;
  // Outside processed mode the default source is given no processed folder.
  builders.ensure_default_source(asset_folder,
                                 processed ? std::optional<std::string_view>(processed_asset_folder) : std::nullopt);
  embedded.register_source(builders);
  const bool watch = watch_override.value_or(false);

  // `watch` goes into one argument and false into the other, so at most one of the two is true.
  io::source::AssetSources sources = processed ? builders.build_sources(false, watch) : builders.build_sources(watch, false);
  // Processed mode passes `always()` and ignores the plugin's own `meta_file_check`.
  AssetServer server = AssetServer::new_with_loaders(std::move(sources), std::make_shared<SharedAssetLoaders>(),
                                                     read_mode, processed ? MetaFileCheck::always() : meta_file_check,
                                                     watch, unapproved_paths);
  // The server's tasks run on the process-wide IO pool, which outlives the app: they end with the
  // app, before its loaders go, not at the process's exit while the statics they use are destroyed.
  app.add_background_stop([server] { server.stop_tasks(); });
  // The stop callback copied the server, so it has to be added before this move.
  world.insert_resource(std::move(server));
  world.insert_resource(std::move(embedded));

  init_asset<LoadedFolder>(app);
  init_asset<LoadedUntypedAsset>(app);
  init_asset<std::tuple<>>(app);
  // A registration made earlier is left as it is.
  if (!world.contains_resource<kelvra_ecs::Messages<UntypedAssetLoadFailedEvent>>()) {
    kelvra_ecs::MessageRegistry::register_message<UntypedAssetLoadFailedEvent>(world);
  }
  app.configure_sets(kelvra_app::PreUpdate{},
                     kelvra_ecs::into_configs(AssetTrackingSystems{})
                         .after(kelvra_ecs::system_type_set<&handle_internal_asset_events>()));
  app.add_systems(kelvra_app::PreUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&handle_internal_asset_events>()).ambiguous_with_all());
}

}  // namespace kelvra_asset
