/*
 * Ties a component to render-world syncing: requiring SyncToRenderWorld brings the marker along
 * with the component, and a removal hook reports when the component goes. The hook only queues a
 * record; the twin is replaced later, when PendingSyncEntity is worked off.
 */
#include "kelvra_render/sync_component.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/required_components.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_render::sync_component {

using sync_world::EntityRecord;
using sync_world::PendingSyncEntity;
using sync_world::SyncToRenderWorld;

void queue_synced_component_removed(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  // The world's own access stops with the missing-resource message when the list is absent (or
  // taken out of the world by the work-off).
  PendingSyncEntity& pending = world.as_unsafe_world_cell().world_mut().resource_mut<PendingSyncEntity>();
  // Carries the main-world entity, not its twin, because the work-off finds the twin through the
  // entity's link.
  pending.push(EntityRecord{EntityRecord::Kind::SyncedComponentRemoved, context.entity});
}

void build_sync_component(kelvra_app::App& app,
                          kelvra_ecs::ComponentId (*register_component)(kelvra_ecs::World&),
                          std::string_view type_path) {
  kelvra_ecs::World& world = app.world();
  // Both ids must exist before the requirement can be recorded between them.
  const kelvra_ecs::ComponentId component = register_component(world);
  const kelvra_ecs::ComponentId marker = world.register_component<SyncToRenderWorld>();
  auto required = world.components().register_required_components(
      component, marker,
      kelvra_ecs::RequiredComponentConstructor::make<SyncToRenderWorld>(marker,
                                                                        [] { return SyncToRenderWorld{}; }),
      world.component_in_archetype(component));
  // A refused requirement stops the app's setup here, before the removal hook is installed.
  if (!required) {
    platform::base::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", required.error()));
  }
  world.register_component_hooks_by_id(component, type_path).on_remove(&queue_synced_component_removed);
}

}  // namespace kelvra_render::sync_component
