#pragma once

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/component/component_clone.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_mapper.hpp"
#include "kelvra_ecs/entity/entity_ref.hpp"
#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Relationships link entities through a pair of components: a source
// component on each source entity names one target entity, and the target
// component on the target lists every source pointing at it. Users write only
// the source side; the hooks below keep the target side in step through
// deferred commands, so the two agree once the world is flushed.
//
//   struct Likes {
//     using RelationshipTarget = LikedBy;
//     Entity target;
//     [[nodiscard]] Entity get() const noexcept { return target; }
//     static Likes from(Entity target) noexcept { return Likes{target}; }
//     static void on_insert(DeferredWorld w, HookContext c) { relationship::on_insert<Likes>(w, c); }
//     static void on_replace(DeferredWorld w, HookContext c) { relationship::on_replace<Likes>(w, c); }
//   };
//
// and the target type offers with_capacity, sources, add_source,
// remove_source, len, capacity, LINKED_SPAWN, its own two hooks from
// relationship::target_on_replace / target_on_despawn, and as its clone
// behaviour relationship::clone_relationship_target_component.
namespace kelvra_ecs {

inline constexpr std::string_view RELATIONSHIP_LOG_TARGET = "kelvra_ecs::relationship";

// The source side: a component that names one target entity.
template <class R>
concept Relationship = ComponentType<R> && requires(const R& relationship, Entity target) {
  typename R::RelationshipTarget;
  { relationship.get() } -> std::same_as<Entity>;
  { R::from(target) } -> std::same_as<R>;
};

// The target side: the ordered list of sources pointing at this entity. A
// linked-spawn target despawns its sources with it and clones them with it
// under linked cloning.
template <class T>
concept RelationshipTarget = ComponentType<T> && requires(T& target, const T& view, Entity source, std::size_t n) {
  typename T::Relationship;
  { T::LINKED_SPAWN } -> std::convertible_to<bool>;
  { T::with_capacity(n) } -> std::same_as<T>;
  { view.sources() } -> std::convertible_to<std::span<const Entity>>;
  { view.len() } -> std::convertible_to<std::size_t>;
  { view.capacity() } -> std::convertible_to<std::size_t>;
  target.add_source(source);     // appended, no duplicate check
  target.remove_source(source);  // the first equal entry, keeping the others' order
};

// Whether the relationship hooks whose target type is T run under `mode`.
template <class T>
[[nodiscard]] constexpr bool relationship_hooks_run(RelationshipHookMode mode) noexcept {
  switch (mode) {
    case RelationshipHookMode::Run:
      return true;
    case RelationshipHookMode::RunUnlessLinked:
      return !T::LINKED_SPAWN;
    case RelationshipHookMode::Skip:
      return false;
  }
  return false;
}

namespace relationship_detail {

// The entity's C, aborting when the entity or the component is missing
// (structural changes never call a hook in that state).
template <class C>
const C& expect_component(DeferredWorld& world, Entity entity) {
  const std::optional<EntityRef> found = world.get_entity(entity);
  if (!found) panic_despawned(entity);
  const C* value = found->get<C>();
  if (value == nullptr) {
    platform::base::panic(fmt::format("Entity {} has no {} component", entity, DebugName::type_name()));
  }
  return *value;
}

// Logs why a relationship of `source` pointing at `target` is invalid and
// queues its removal, reported through the warn handler.
template <class R>
void remove_invalid(DeferredWorld& world, Entity source, Entity target, std::string_view why) {
  platform::log::warn(RELATIONSHIP_LOG_TARGET,
                      "The {}({}) relationship on entity {} {}. The invalid {} relationship has been removed.",
                      DebugName::type_name(), target, source, why, DebugName::type_name());
  EntityCommands(source, world.commands()).template remove<R>();
}

}  // namespace relationship_detail

// Points `entity`'s R at `target`: for a relationship holding only its target
// this inserts a new R, replacing the old one, with the given hook mode.
template <Relationship R>
void modify_or_insert_relation_with_relationship_hook_mode(EntityWorldMut& entity, Entity target,
                                                           RelationshipHookMode mode) {
  entity.insert_with_caller(R::from(target), InsertPolicy::ReplaceExisting, mode);
}

// The hooks every relationship pair is built from.
namespace relationship {

// Source on_insert: registers the source with its target, or removes the
// relationship again when it points at its own entity or at an entity that
// is neither live nor reserved.
template <Relationship R>
void on_insert(DeferredWorld world, HookContext context) {
  using Target = typename R::RelationshipTarget;
  if (!relationship_hooks_run<Target>(context.relationship_hook_mode)) return;
  const Entity source = context.entity;
  const Entity target = relationship_detail::expect_component<R>(world, source).get();
  if (target == source) {
    relationship_detail::remove_invalid<R>(world, source, target, "points to itself");
    return;
  }
  if (!world.entities().contains(target)) {
    relationship_detail::remove_invalid<R>(world, source, target, "relates to an entity that does not exist");
    return;
  }
  // Append to an existing list; the keep-existing insert makes the list only
  // when the target had none.
  EntityEntryCommands<Target> entry = EntityCommands(target, world.commands()).template entry<Target>();
  entry.and_modify([source](Mut<Target> list) { list->add_source(source); });
  entry.or_insert_with([source] {
    Target list = Target::with_capacity(1);
    list.add_source(source);
    return list;
  });
}

// Source on_replace, while the old value is still in place: takes the source
// off its target's list, and queues the removal of a list left empty (unless
// a new source arrives before it runs).
template <Relationship R>
void on_replace(DeferredWorld world, HookContext context) {
  using Target = typename R::RelationshipTarget;
  if (!relationship_hooks_run<Target>(context.relationship_hook_mode)) return;
  const Entity source = context.entity;
  const Entity target = relationship_detail::expect_component<R>(world, source).get();
  Target* list = world.get_mut<Target>(target);
  if (list == nullptr) return;
  list->remove_source(source);
  if (list->len() != 0) return;
  EntityCommands(target, world.commands()).queue_silenced([](EntityWorldMut& entity) {
    const Target* now = entity.get<Target>();
    if (now != nullptr && now->len() == 0) entity.remove<Target>();
  });
}

// Target on_replace, before the list is overwritten or removed: queues the
// removal of the relationship from every listed source.
template <RelationshipTarget T>
void target_on_replace(DeferredWorld world, HookContext context) {
  using R = typename T::Relationship;
  if (!relationship_hooks_run<T>(context.relationship_hook_mode)) return;
  const T& list = relationship_detail::expect_component<T>(world, context.entity);
  Commands commands = world.commands();
  for (Entity source : list.sources()) EntityCommands(source, commands).template try_remove<R>();
}

// Target on_despawn, whatever the mode: a linked-spawn target queues the
// despawn of every listed source. Each source runs its own hooks in turn, so
// a whole subtree goes in the flushes that follow.
template <RelationshipTarget T>
void target_on_despawn(DeferredWorld world, HookContext context) {
  if constexpr (T::LINKED_SPAWN) {
    const T& list = relationship_detail::expect_component<T>(world, context.entity);
    Commands commands = world.commands();
    for (Entity source : list.sources()) EntityCommands(source, commands).try_despawn();
  }
}

// Fills `clone`, the target's list under construction, from `source` and
// queues what the clone operation needs:
// - linked cloning: every source is listed and cloned too (its clone's id is
//   reserved and mapped, so the written list names the clones);
// - moving: every source is listed, and once the move is done each source's
//   relationship is pointed at the clone target in place, with the
//   relationship hooks skipped;
// - a plain copy: the list stays empty, as a source has one target only.
template <RelationshipTarget T>
void clone_relationship_target(const T& source, T& clone, ComponentCloneCtx& ctx) {
  using R = typename T::Relationship;
  if (ctx.linked_cloning() && T::LINKED_SPAWN) {
    for (Entity entity : source.sources()) {
      clone.add_source(entity);
      (void)ctx.queue_entity_clone(entity);
    }
  } else if (ctx.moving()) {
    const Entity target = ctx.target();
    for (Entity entity : source.sources()) {
      clone.add_source(entity);
      ctx.queue_deferred([entity, target](World& world, EntityMapper&) {
        platform::base::Expected<EntityWorldMut, EntityMutableFetchError> found = world.get_entity_mut(entity);
        if (!found || !found->template contains<R>()) return;
        modify_or_insert_relation_with_relationship_hook_mode<R>(*found, target, RelationshipHookMode::Skip);
      });
    }
  }
}

// The clone function of a relationship target: a new list with the source's
// capacity, filled by clone_relationship_target and written to the target,
// which maps every listed entity through the clone's mapper.
template <RelationshipTarget T>
void clone_relationship_target_component(const void* source, ComponentCloneCtx& ctx) {
  const T& list = *static_cast<const T*>(source);
  T clone = T::with_capacity(list.capacity());
  clone_relationship_target(list, clone, ctx);
  ctx.write_target_component<T>(std::move(clone));
}

}  // namespace relationship

// Spawns entities related to one target, each holding R naming the target.
template <class R>
class RelatedSpawner {
 public:
  RelatedSpawner(World& world, Entity target) noexcept : world_(&world), target_(target) {}

  // Spawns the bundle together with R; hooks and queued commands run before
  // it returns.
  template <Bundle B>
  EntityWorldMut spawn(B&& bundle) {
    return world_->spawn(std::tuple<std::remove_cvref_t<B>, R>(std::forward<B>(bundle), R::from(target_)));
  }
  EntityWorldMut spawn_empty() { return world_->spawn(R::from(target_)); }

  [[nodiscard]] Entity target_entity() const noexcept { return target_; }
  [[nodiscard]] World& world() noexcept { return *world_; }

 private:
  World* world_;
  Entity target_;
};

// The deferred form: queues the spawns on a Commands.
template <class R>
class RelatedSpawnerCommands {
 public:
  RelatedSpawnerCommands(Commands commands, Entity target) noexcept : commands_(commands), target_(target) {}

  template <Bundle B>
  EntityCommands spawn(B&& bundle) {
    return commands_.spawn(std::tuple<std::remove_cvref_t<B>, R>(std::forward<B>(bundle), R::from(target_)));
  }
  EntityCommands spawn_empty() { return commands_.spawn(R::from(target_)); }

  [[nodiscard]] Entity target_entity() const noexcept { return target_; }
  [[nodiscard]] Commands& commands() noexcept { return commands_; }

 private:
  Commands commands_;
  Entity target_;
};

// ------------------------------------------------------------ EntityWorldMut

template <class R>
EntityWorldMut& EntityWorldMut::add_related(std::span<const Entity> related) {
  static_assert(Relationship<R>);
  // Each insertion's flush may move this entity; re-read its place however
  // the loop ends, an abort on a missing entity included.
  const UpdateLocationOnExit update(*this);
  const Entity target = entity_;
  for (Entity source : related) {
    EntityWorldMut handle = world_->entity_mut(source);
    modify_or_insert_relation_with_relationship_hook_mode<R>(handle, target, RelationshipHookMode::Run);
  }
  return *this;
}

template <class R, class F>
EntityWorldMut& EntityWorldMut::with_related(F&& spawn_related) {
  static_assert(Relationship<R>);
  const UpdateLocationOnExit update(*this);
  RelatedSpawner<R> spawner(*world_, entity_);
  std::invoke(std::forward<F>(spawn_related), spawner);
  return *this;
}

template <class T>
EntityWorldMut& EntityWorldMut::despawn_related() {
  static_assert(RelationshipTarget<T>);
  const T* list = get<T>();
  if (list == nullptr) return *this;
  const std::span<const Entity> sources = list->sources();
  const std::vector<Entity> doomed(sources.begin(), sources.end());
  {
    const UpdateLocationOnExit update(*this);
    for (Entity source : doomed) (void)world_->try_despawn(source);
  }
  return *this;
}

// ------------------------------------------------------------ EntityCommands

template <class R>
EntityCommands& EntityCommands::add_related(std::vector<Entity> related) {
  static_assert(Relationship<R>);
  return queue([related = std::move(related)](EntityWorldMut& entity) {
    entity.add_related<R>(std::span<const Entity>(related));
  });
}

template <class R, class F>
EntityCommands& EntityCommands::with_related(F&& spawn_related) {
  static_assert(Relationship<R>);
  RelatedSpawnerCommands<R> spawner(commands_, entity_);
  std::invoke(std::forward<F>(spawn_related), spawner);
  return *this;
}

template <class T>
EntityCommands& EntityCommands::despawn_related() {
  static_assert(RelationshipTarget<T>);
  return queue_handled([](EntityWorldMut& entity) { entity.despawn_related<T>(); }, &error::handler::warn);
}

}  // namespace kelvra_ecs
