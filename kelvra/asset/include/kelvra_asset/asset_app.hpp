#pragma once

// The app side of the asset system: registering an asset type (`init_asset`) and loaders with an
// `App`, the per-type drop-tracking system, and reaching the server from an app or a world.
//
//   kelvra_asset::init_asset<Mesh>(app);
//   kelvra_asset::register_asset_loader(app, ObjLoader{});
//   kelvra_asset::preregister_asset_loader<ImageLoader>(app, {"png", "jpg"});

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

namespace kelvra_asset {

namespace asset_app_detail {

template <class A>
void write_loaded(kelvra_ecs::World& world, UntypedAssetId id) {
  world.resource_mut<kelvra_ecs::Messages<AssetEvent<A>>>().write(
      AssetEvent<A>{AssetEventKind::LoadedWithDependencies, id.typed<A>()});
}

template <class A>
void write_failed(kelvra_ecs::World& world, UntypedAssetId id, const AssetPath& path, const AssetLoadError& error) {
  world.resource_mut<kelvra_ecs::Messages<AssetLoadFailedEvent<A>>>().write(
      AssetLoadFailedEvent<A>{id.typed<A>(), path, error});
}

// Takes every drop event of one asset type under the bookkeeping's write lock and releases the
// dropped assets the bookkeeping lets go (or that the server never managed).
void track_drops(const AssetServer& server, TypeId type_id, const DropQueue& drops, void* storage,
                 void (*release)(void* storage, const InternalAssetId& id));

// Adds `Assets<A>`' component id to the conflicts the ambiguity checker ignores.
template <class A>
void allow_ambiguous_assets(kelvra_ecs::World& world) {
  world.allow_ambiguous_resource<Assets<A>>();
}

// The reflection of `Handle<A>`, registered in the app's type registry.
void register_handle_type(kelvra_app::App& app, void (*register_fn)(kelvra_reflect::TypeRegistry&));

}  // namespace asset_app_detail

template <class A>
void AssetServer::register_asset(const Assets<A>& assets) const {
  register_handle_provider(assets.handle_provider());
  register_notifiers(kelvra_reflect::type_id_of<A>(), &asset_app_detail::write_loaded<A>,
                     &asset_app_detail::write_failed<A>);
}

// The drop-tracking system of A (PreUpdate, `AssetTrackingSystems`): releases the assets whose last
// strong handle went, unless a new handle was made for them meanwhile.
template <class A>
void track_assets(kelvra_ecs::ResMut<Assets<A>> assets, kelvra_ecs::Res<AssetServer> server) {
  // Marked changed on every run, whether or not a drop is processed.
  Assets<A>& storage = assets.get_mut();
  asset_app_detail::track_drops(*server, kelvra_reflect::type_id_of<A>(), storage.handle_provider().drop_queue(),
                                &storage, [](void* s, const InternalAssetId& id) {
                                  static_cast<Assets<A>*>(s)->release_dropped(AssetId<A>(id));
                                });
}

// Registers the asset type A: its storage (known to the server), its messages, the reflection of
// its handle and its event and tracking systems. Needs the asset plugin's server in the world.
template <class A>
kelvra_app::App& init_asset(kelvra_app::App& app) {
  kelvra_ecs::World& world = app.world();
  Assets<A> assets;
  world.resource<AssetServer>().register_asset(assets);
  world.insert_resource(std::move(assets));
  asset_app_detail::allow_ambiguous_assets<A>(world);
  if (!world.contains_resource<kelvra_ecs::Messages<AssetEvent<A>>>()) {
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<A>>(world);
  }
  if (!world.contains_resource<kelvra_ecs::Messages<AssetLoadFailedEvent<A>>>()) {
    kelvra_ecs::MessageRegistry::register_message<AssetLoadFailedEvent<A>>(world);
  }
  asset_app_detail::register_handle_type(app, &register_handle_reflection<A>);
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&asset_events<A>>())
                      .run_if(kelvra_ecs::into_system<&asset_events_condition<A>>())
                      .in_set(AssetEventSystems{}));
  app.add_systems(kelvra_app::PreUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&track_assets<A>>()).in_set(AssetTrackingSystems{}));
  return app;
}

// Registers a loader with the app's asset server.
template <class L>
kelvra_app::App& register_asset_loader(kelvra_app::App& app, L loader) {
  app.world().resource<AssetServer>().register_loader(std::move(loader));
  return app;
}

// Announces loader L for `extensions`; loads of them wait until it is registered.
template <class L>
kelvra_app::App& preregister_asset_loader(kelvra_app::App& app, std::initializer_list<std::string_view> extensions) {
  app.world().resource<AssetServer>().preregister_loader<L>(std::span<const std::string_view>(extensions));
  return app;
}

// The asset server of an app (its main world) or a world; stops the program when it is missing.
[[nodiscard]] const AssetServer& get_asset_server(const kelvra_app::App& app);
[[nodiscard]] const AssetServer& get_asset_server(const kelvra_ecs::World& world);

}  // namespace kelvra_asset
