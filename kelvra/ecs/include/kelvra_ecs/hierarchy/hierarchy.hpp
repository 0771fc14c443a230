#pragma once

#include "kelvra_ecs/component/component_clone.hpp"
#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_mapper.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/hierarchy/relationship.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The parent-child hierarchy: ChildOf on a child names its parent, Children
// on the parent lists its children in the order their ChildOf was inserted.
// Only ChildOf is written by users. Once the world is flushed, P's Children
// lists C exactly when C's ChildOf names P, and a parent without children
// has no Children component; inside hooks and observers, before the flush,
// the two sides may disagree.
//
// Making an entity a child is inserting ChildOf on it (`add_child`,
// `with_children`); detaching it is removing ChildOf. Despawning a parent
// despawns its whole subtree.
namespace kelvra_reflect {
template <class T>
struct DeclTag;
}  // namespace kelvra_reflect

namespace kelvra_ecs {

class Children;

// The parent of this entity. Immutable: its value changes only by inserting a
// new ChildOf, which runs the replace and insert hooks.
class ChildOf {
 public:
  using RelationshipTarget = Children;
  static constexpr bool MUTABLE = false;

  explicit constexpr ChildOf(Entity parent) noexcept : parent_(parent) {}

  [[nodiscard]] constexpr Entity parent() const noexcept { return parent_; }
  [[nodiscard]] constexpr Entity get() const noexcept { return parent_; }
  [[nodiscard]] static constexpr ChildOf from(Entity parent) noexcept { return ChildOf(parent); }
  // The value built from a world when nothing better is known: the placeholder parent.
  [[nodiscard]] static ChildOf from_world(World&) noexcept { return ChildOf(PLACEHOLDER); }

  static void on_insert(DeferredWorld world, HookContext context);
  static void on_replace(DeferredWorld world, HookContext context);
  // Cloned by copying, with the parent mapped through the clone's mapper.
  static ComponentCloneBehavior clone_behavior() noexcept { return clone_behavior_via_clone<ChildOf>(); }
  void map_entities(EntityMapper& mapper) { parent_ = mapper.get_mapped(parent_); }

  friend constexpr bool operator==(ChildOf, ChildOf) noexcept = default;
  // The reflection declaration (kelvra_ecs/reflect/hierarchy.hpp) names the field.
  template <class KelvraDeclared>
  requires std::is_same_v<KelvraDeclared, ChildOf>
  friend constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KelvraDeclared>);

 private:
  Entity parent_;
};

// The children of this entity, kept by the hooks of ChildOf. Linked-spawn:
// the children are despawned with it.
class Children {
 public:
  using Relationship = ChildOf;
  static constexpr bool LINKED_SPAWN = true;

  Children() = default;
  [[nodiscard]] static Children with_capacity(std::size_t capacity) {
    Children children;
    children.entities_.reserve(capacity);
    return children;
  }

  [[nodiscard]] std::span<const Entity> sources() const noexcept { return entities_; }
  [[nodiscard]] std::size_t len() const noexcept { return entities_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return entities_.capacity(); }
  [[nodiscard]] bool is_empty() const noexcept { return entities_.empty(); }
  [[nodiscard]] Entity operator[](std::size_t index) const noexcept { return entities_[index]; }
  [[nodiscard]] auto begin() const noexcept { return entities_.begin(); }
  [[nodiscard]] auto end() const noexcept { return entities_.end(); }

  // Appends; no duplicate check.
  void add_source(Entity child) { entities_.push_back(child); }
  // Removes the first equal entry, keeping the order of the others.
  void remove_source(Entity child) {
    const auto found = std::find(entities_.begin(), entities_.end(), child);
    if (found != entities_.end()) entities_.erase(found);
  }

  static void on_replace(DeferredWorld world, HookContext context);
  static void on_despawn(DeferredWorld world, HookContext context);
  // Under linked cloning the children are cloned too and the clone lists
  // theirs; when the entity is moved the children are re-pointed at the
  // target; a plain copy gets an empty list.
  static ComponentCloneBehavior clone_behavior() noexcept;
  void map_entities(EntityMapper& mapper) {
    for (Entity& child : entities_) child = mapper.get_mapped(child);
  }

  friend bool operator==(const Children&, const Children&) = default;
  template <class KelvraDeclared>
  requires std::is_same_v<KelvraDeclared, Children>
  friend constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KelvraDeclared>);

 private:
  std::vector<Entity> entities_;
};

using ChildSpawner = RelatedSpawner<ChildOf>;
using ChildSpawnerCommands = RelatedSpawnerCommands<ChildOf>;

inline constexpr std::string_view HIERARCHY_LOG_TARGET = "kelvra_ecs::hierarchy";

// A component hook for components whose parent is expected to carry the same
// component (the hook context names it). Installed as an on_insert hook, it
// warns (K0004) when the entity has a parent that lacks the component; the
// component stays inserted either way. Aborts when the entity is missing.
void validate_parent_has_component(DeferredWorld world, HookContext context);

template <class F>
EntityWorldMut& EntityWorldMut::with_children(F&& spawn_children) {
  return with_related<ChildOf>(std::forward<F>(spawn_children));
}

template <class F>
EntityCommands& EntityCommands::with_children(F&& spawn_children) {
  return with_related<ChildOf>(std::forward<F>(spawn_children));
}

}  // namespace kelvra_ecs
