#include "kelvra_render/sync_world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <utility>

namespace kelvra_render::sync_world {

namespace sync_world_detail {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using Kind = EntityRecord::Kind;

void queue_marker_added(kelvra_ecs::On<kelvra_ecs::Add, SyncToRenderWorld> added,
                        kelvra_ecs::ResMut<PendingSyncEntity> pending) {
  pending->push(EntityRecord{Kind::MarkerAdded, added.entity()});
}

// The twin is looked up with an ordinary query: an entity the default query filters hide queues
// nothing.
void queue_marker_removed(kelvra_ecs::On<kelvra_ecs::Remove, SyncToRenderWorld> removed,
                          kelvra_ecs::ResMut<PendingSyncEntity> pending,
                          kelvra_ecs::Query<RenderEntity> twins) {
  const auto twin = twins.get(removed.entity());
  if (twin) pending->push(EntityRecord{Kind::MarkerRemoved, *twin});
}

void pair(World& main, World& render, Entity entity) {
  auto main_entity = main.get_entity_mut(entity);
  if (!main_entity) return;
  if (const RenderEntity* existing = main_entity->get<RenderEntity>()) {
    // The marker came back before its removal was worked off, or was added twice before the first
    // extraction: each addition queued a record, and the first paired the entity. The twin that
    // mirrors the entity is kept, and nothing is wrong. A stale pairing, whose twin is gone or
    // mirrors another entity, is reported and gets a new twin.
    const MainEntity* mirrored = render.get<MainEntity>(existing->entity);
    if (mirrored != nullptr && mirrored->entity == entity) return;
    platform::log::error(LOG_TARGET, "{}", ALREADY_SYNCHRONIZED_MESSAGE);
  }
  const Entity twin = render.spawn(MainEntity{entity}).id();
  main_entity->insert(RenderEntity{twin});
}

// Despawns the twin. A main entity that still lives and still names it (the marker was taken away,
// not the entity despawned) loses its link too, so that no extraction writes into the despawned
// twin: what extraction put on the twin is left out of the frame, said once, until the marker comes
// back and pairs it anew. A twin that holds nothing but its link carried nothing into the frame
// (a mesh is drawn from its main entity, not through a twin), so nothing is said.
void unpair(World& main, World& render, Entity twin) {
  const auto twin_ref = render.get_entity(twin);
  const MainEntity* mirrored = twin_ref ? twin_ref->get<MainEntity>() : nullptr;
  const Entity entity = mirrored != nullptr ? mirrored->entity : kelvra_ecs::PLACEHOLDER;
  const bool carried = twin_ref && twin_ref->archetype().components().size() > 1;
  (void)render.try_despawn(twin);
  if (entity == kelvra_ecs::PLACEHOLDER) return;
  auto main_entity = main.get_entity_mut(entity);
  if (!main_entity) return;
  const RenderEntity* link = main_entity->get<RenderEntity>();
  if (link == nullptr || link->entity != twin) return;
  main_entity->remove<RenderEntity>();
  if (carried && !main_entity->contains<SyncToRenderWorld>()) {
    platform::log::warn(LOG_TARGET, "Entity {} has no SyncToRenderWorld and is left out of the frame", entity);
  }
}

// A new, empty twin in place of the old one; the main entity's link is overwritten, not
// re-inserted, so no hook or observer of the main world runs.
void replace_twin(World& main, World& render, Entity entity) {
  if (!main.get_entity(entity)) return;
  const RenderEntity* link = main.get<RenderEntity>(entity);
  if (link == nullptr) return;
  if (!render.try_despawn(link->entity)) return;
  const Entity twin = render.spawn(MainEntity{entity}).id();
  main.get_mut<RenderEntity>(entity)->entity = twin;
}

}  // namespace sync_world_detail

void SyncWorldPlugin::build(kelvra_app::App& app) {
  app.init_resource<PendingSyncEntity>();
  app.world().add_observer(kelvra_ecs::into_system<&sync_world_detail::queue_marker_added>());
  app.world().add_observer(kelvra_ecs::into_system<&sync_world_detail::queue_marker_removed>());
}

void entity_sync_system(kelvra_ecs::World& main, kelvra_ecs::World& render) {
  main.resource_scope<PendingSyncEntity>([&](kelvra_ecs::World& world, PendingSyncEntity& pending) {
    pending.drain([&](EntityRecord record) {
      switch (record.kind) {
        case EntityRecord::Kind::MarkerAdded:
          sync_world_detail::pair(world, render, record.entity);
          break;
        case EntityRecord::Kind::MarkerRemoved:
          sync_world_detail::unpair(world, render, record.entity);
          break;
        case EntityRecord::Kind::SyncedComponentRemoved:
          sync_world_detail::replace_twin(world, render, record.entity);
          break;
      }
    });
  });
}

struct TemporaryRenderEntityQuery::State {
  explicit State(kelvra_ecs::World& world) : system_state(world) {}
  kelvra_ecs::SystemState<kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<TemporaryRenderEntity>>>
      system_state;
};

TemporaryRenderEntityQuery::TemporaryRenderEntityQuery() noexcept = default;
TemporaryRenderEntityQuery::~TemporaryRenderEntityQuery() = default;
TemporaryRenderEntityQuery::TemporaryRenderEntityQuery(TemporaryRenderEntityQuery&&) noexcept = default;
TemporaryRenderEntityQuery& TemporaryRenderEntityQuery::operator=(TemporaryRenderEntityQuery&&) noexcept =
    default;

void TemporaryRenderEntityQuery::collect(kelvra_ecs::World& world, std::vector<kelvra_ecs::Entity>& out) {
  if (!state_) state_ = std::make_unique<State>(world);
  auto [query] = state_->system_state.get(world);
  query.for_each([&](kelvra_ecs::Entity entity) { out.push_back(entity); });
}

void despawn_temporary_render_entities(kelvra_ecs::World& world,
                                       kelvra_ecs::Local<TemporaryRenderEntityQuery> query,
                                       kelvra_ecs::Local<std::vector<kelvra_ecs::Entity>> entities) {
  std::vector<kelvra_ecs::Entity>& list = *entities;
  query->collect(world, list);
  std::sort(list.begin(), list.end(),
            [](kelvra_ecs::Entity a, kelvra_ecs::Entity b) { return a.index() < b.index(); });
  // Freed last, reused first: despawning from the highest index down hands the next frame's spawns
  // the same indices in ascending order.
  while (!list.empty()) {
    const kelvra_ecs::Entity entity = list.back();
    list.pop_back();
    world.despawn(entity);
  }
}

}  // namespace kelvra_render::sync_world
