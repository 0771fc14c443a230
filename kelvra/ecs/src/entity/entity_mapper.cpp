#include "kelvra_ecs/entity/entity_mapper.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

SceneEntityMapper::SceneEntityMapper(EntityHashMap<Entity>& map, World& world) : map_(&map) {
  world.flush_entities();
  dead_start_ = world.entities().alloc();
}

Entity SceneEntityMapper::get_mapped(Entity source) {
  if (auto found = map_->find(source); found != map_->end()) return found->second;
  // Generations wrap modulo 2^32, as the allocator's do.
  const Entity dead = Entity::from_row(dead_start_.row, dead_start_.generation.after_versions(generations_));
  ++generations_;
  map_->insert_or_assign(source, dead);
  return dead;
}

void SceneEntityMapper::set_mapped(Entity source, Entity target) { map_->insert_or_assign(source, target); }

void SceneEntityMapper::finish(World& world) {
  finished_ = true;
  // Freeing needs a flushed allocator; ids reserved while the mapper was in
  // use become entities first.
  world.flush_entities();
  Entities& entities = world.entities();
  if (!entities.free(dead_start_).has_value()) {
    platform::base::panic("assertion failed: entities.free(dead_start_).has_value()");
  }
  if (!entities.reserve_generations(dead_start_.index(), generations_)) {
    platform::base::panic(
        "assertion failed: entities.reserve_generations(dead_start_.index(), generations_)");
  }
}

void SceneEntityMapper::finish_after_failure(World& world) noexcept {
  try {
    finish(world);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the caller rethrows the first failure
  }
}

}  // namespace kelvra_ecs
