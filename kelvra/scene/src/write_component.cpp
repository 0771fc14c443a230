/*
 * Writes scene data onto world entities and then repairs the hierarchy in one pass over what was
 * written. live_target supplies the entity that write_component takes as its target, and both work
 * on the same entity_map. Since components are written with the relationship hooks skipped,
 * ChildOf and Children may disagree until make_hierarchy_whole has run, so it has to come after
 * the last component.
 */
#include "write_component.hpp"

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_scene::write_detail {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityHashMap;
using kelvra_ecs::RelationshipHookMode;
using kelvra_ecs::World;

Entity live_target(World& world, EntityHashMap<Entity>& entity_map, Entity scene_entity, std::string_view missing) {
  const auto found = entity_map.find(scene_entity);
  if (found == entity_map.end()) platform::base::panic(std::string(missing));
  // The map entry is changed in place, so later lookups of the same scene entity find this new
  // entity instead of spawning another.
  if (!world.get_entity(found->second)) found->second = world.spawn_empty().id();
  return found->second;
}

SceneSpawnError invalid_value(kelvra_ecs::reflect::ReflectValueError error) {
  return SceneSpawnError::InvalidValue(std::move(error.type_path), std::move(error.field), std::move(error.reason));
}

platform::base::Expected<void, SceneSpawnError> write_component(World& world, EntityHashMap<Entity>& entity_map,
                                                                Entity target,
                                                                const kelvra_ecs::reflect::ReflectComponent& component,
                                                                kelvra_reflect::PartialReflectRef value,
                                                                const kelvra_reflect::TypeRegistry& registry) {
  // Carries the outcome out of the callback, where a return would leave only the lambda; it is
  // checked once the mapper's scope has ended.
  kelvra_ecs::reflect::ValueResult written;
  kelvra_ecs::SceneEntityMapper::world_scope(entity_map, world, [&](World& scope, kelvra_ecs::SceneEntityMapper& mapper) {
    kelvra_ecs::EntityWorldMut entity = scope.entity_mut(target);
    written = component.try_apply_or_insert_mapped(entity, value, registry, mapper, RelationshipHookMode::Skip);
  });
  if (!written) return platform::base::Unexpected(invalid_value(std::move(written.error())));
  return {};
}

void make_hierarchy_whole(World& world, std::span<const Entity> written) {
  // Each written entity once, in written order.
  std::vector<Entity> entities;
  entities.reserve(written.size());
  // Used as a set: the stored bool is never read. It removes duplicates here and later tells
  // written parents from those the scene did not write.
  EntityHashMap<bool> seen;
  for (const Entity entity : written) {
    if (world.get_entity(entity) && seen.emplace(entity, true).second) entities.push_back(entity);
  }

  // The parent of each entity: its own ChildOf when valid (an invalid one goes), else the first
  // list that names it.
  EntityHashMap<Entity> parent_of;
  for (const Entity entity : entities) {
    const ChildOf* child_of = world.get<ChildOf>(entity);
    if (child_of == nullptr) continue;
    const Entity parent = child_of->parent();
    if (parent == entity || !world.get_entity(parent)) {
      world.entity_mut(entity).remove<ChildOf>();
      continue;
    }
    parent_of.emplace(entity, parent);
  }
  // Adoptions are collected first and inserted after the loop, so that the world is not changed
  // while `listed` still points into it.
  std::vector<std::pair<Entity, Entity>> adopted;
  for (const Entity parent : entities) {
    const Children* listed = world.get<Children>(parent);
    if (listed == nullptr) continue;
    for (const Entity child : *listed) {
      // A child that already has a ChildOf is left alone, even one the scene did not write. A
      // written child whose invalid ChildOf was removed above has none by now and can be adopted.
      if (child == parent || !world.get_entity(child) || world.get<ChildOf>(child) != nullptr) continue;
      // emplace does nothing for a child already claimed: if A and then B list C, C goes to A and
      // B's claim is ignored.
      if (parent_of.emplace(child, parent).second) adopted.emplace_back(child, parent);
    }
  }
  for (const auto& [child, parent] : adopted) {
    world.entity_mut(child).insert_with_caller(ChildOf(parent), kelvra_ecs::InsertPolicy::ReplaceExisting,
                                               RelationshipHookMode::Skip);
  }

  // Every list rebuilt: the scene's order first, then the children only their ChildOf names. A
  // parent that the scene did not write keeps the list it had, with the scene's children appended.
  std::vector<Entity> parents;
  EntityHashMap<std::vector<Entity>> lists;
  const auto list_of = [&](Entity parent) -> std::vector<Entity>& {
    // The result is a reference into `lists`, so callers finish with it before they ask for
    // another parent's list, which may insert.
    const auto [found, added] = lists.try_emplace(parent);
    if (added) {
      parents.push_back(parent);
      // A written parent starts empty because the loop below filters its own list into the new
      // one.
      if (!seen.contains(parent)) {
        if (const Children* kept = world.get<Children>(parent)) found->second.assign(kept->begin(), kept->end());
      }
    }
    return found->second;
  };
  for (const Entity parent : entities) {
    const Children* listed = world.get<Children>(parent);
    if (listed == nullptr) continue;
    const std::vector<Entity> given(listed->begin(), listed->end());
    // The entry is made before any child is accepted. A parent whose children all drop out thus
    // still reaches the last loop, with an empty list, and loses its Children.
    std::vector<Entity>& list = list_of(parent);
    for (const Entity child : given) {
      // parent_of knows the written and adopted children; for others the world's own ChildOf
      // decides. If P lists A, A, B and P itself, with A's ChildOf naming P and B's naming Q, the
      // new list holds A once.
      const auto found = parent_of.find(child);
      const ChildOf* child_of = world.get_entity(child) ? world.get<ChildOf>(child) : nullptr;
      const std::optional<Entity> actual =
          found != parent_of.end() ? std::optional(found->second)
                                   : (child_of != nullptr ? std::optional(child_of->parent()) : std::nullopt);
      // An empty optional differs from every entity, so a child that is dead or has no parent is
      // dropped here too.
      if (actual != parent) continue;
      if (std::find(list.begin(), list.end(), child) == list.end()) list.push_back(child);
    }
  }
  for (const Entity child : entities) {
    const auto found = parent_of.find(child);
    if (found == parent_of.end()) continue;
    std::vector<Entity>& list = list_of(found->second);
    if (std::find(list.begin(), list.end(), child) == list.end()) list.push_back(child);
  }
  // Lists are written without the relationship hooks, so that the old list's replacement touches
  // none of the children; an emptied list is replaced by an empty one first for the same reason.
  for (const Entity parent : parents) {
    const std::vector<Entity>& list = lists.at(parent);
    Children children = Children::with_capacity(list.size());
    for (const Entity child : list) children.add_source(child);
    kelvra_ecs::EntityWorldMut entity = world.entity_mut(parent);
    entity.insert_with_caller(std::move(children), kelvra_ecs::InsertPolicy::ReplaceExisting,
                              RelationshipHookMode::Skip);
    if (list.empty()) entity.remove<Children>();
  }
}

}  // namespace kelvra_scene::write_detail
