#pragma once

// Declares a main-world component as mirrored in the render world: every entity with it gets
// `SyncToRenderWorld` (and so a render twin), and removing it queues a `SyncedComponentRemoved`
// record, so that the next extraction step replaces the twin with an empty one that extraction
// fills again from what the entity still has.

#include "kelvra_render/sync_world.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>
#include <kelvra_ecs/storage/ids.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <string_view>

namespace kelvra_render::sync_component {

// The removal hook every mirrored component shares: appends a `SyncedComponentRemoved` record for
// the entity to the main world's `PendingSyncEntity`, marking it changed. A missing list stops the
// program with the missing-resource message.
void queue_synced_component_removed(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);

// The build step of every `SyncComponentPlugin`: registers the component in the app's main world
// with `register_component` and requires `SyncToRenderWorld` of it, built with its default. When an
// archetype with the component exists or the registry refuses the requirement, stops with
// "called `Result::unwrap()` on an `Err` value: " and the refusal ("ArchetypeExists(ComponentId(7))").
// Then sets the removal hook; one set before stops with the registry's message, an archetype with
// the component with the hook registry's message naming `type_path`.
void build_sync_component(kelvra_app::App& app,
                          kelvra_ecs::ComponentId (*register_component)(kelvra_ecs::World&),
                          std::string_view type_path);

// Mirrors component C. Named "kelvra_render::sync_component::SyncComponentPlugin<C's path>" and
// unique: an app takes it once per component. Must be added before any entity with C exists.
template <kelvra_ecs::ComponentType C>
struct SyncComponentPlugin : kelvra_app::PluginBase<SyncComponentPlugin<C>> {
  void build(kelvra_app::App& app) override {
    build_sync_component(
        app, [](kelvra_ecs::World& world) { return world.register_component<C>(); },
        kelvra_ecs::full_type_name<C>());
  }
};

}  // namespace kelvra_render::sync_component
