#include "kelvra_asset/asset_app.hpp"

#include "kelvra_asset/server/info.hpp"

namespace kelvra_asset {

namespace asset_app_detail {

void track_drops(const AssetServer& server, TypeId type_id, const DropQueue& drops, void* storage,
                 void (*release)(void* storage, const InternalAssetId& id)) {
  // The lock is held for the whole drain: no handle can be made for an asset between the decision
  // that it is unused and its release.
  server.write_infos([&](AssetInfos& infos) {
    while (std::optional<DropEvent> drop = drops.try_recv()) {
      if (drop->server_managed && !infos.process_handle_drop(UntypedAssetId(type_id, drop->id), server)) continue;
      release(storage, drop->id);
    }
  });
}

void register_handle_type(kelvra_app::App& app, void (*register_fn)(kelvra_reflect::TypeRegistry&)) {
  const auto& types = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  register_fn(*types.write());
}

}  // namespace asset_app_detail

const AssetServer& get_asset_server(const kelvra_app::App& app) { return get_asset_server(app.world()); }

const AssetServer& get_asset_server(const kelvra_ecs::World& world) { return world.resource<AssetServer>(); }

}  // namespace kelvra_asset
