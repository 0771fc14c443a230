#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/entity/entity_mapper.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/type_id.hpp"

#include <platform/base/bump_allocator.hpp>

#include <concepts>
#include <cstddef>
#include <deque>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// The per-component pieces of entity cloning: the values written for a
// target entity, the context a component's clone function writes through,
// and the clone function of copyable types. The driver that walks an entity's
// components and inserts the results lives with its callers.
namespace kelvra_ecs {

class ComponentInfo;
class Entities;
class World;

// The component values written for one target entity, in writing order,
// waiting to be inserted. The values live in a bump allocator; every value is
// destroyed exactly once: by whoever `drain` hands it to, or else by `clear`
// or the destructor.
class PendingComponents {
 public:
  PendingComponents() = default;
  PendingComponents(const PendingComponents&) = delete;
  PendingComponents& operator=(const PendingComponents&) = delete;
  ~PendingComponents() { clear(); }

  [[nodiscard]] std::span<const ComponentId> ids() const noexcept { return ids_; }
  [[nodiscard]] std::span<void* const> values() const noexcept { return values_; }
  [[nodiscard]] std::size_t size() const noexcept { return ids_.size(); }
  [[nodiscard]] bool empty() const noexcept { return ids_.empty(); }

  // Hands each value to `take(id, value)` in writing order. From the call on
  // `take` owns the value: it moves it out (ValueOps::relocate_value) or
  // destroys it. Afterwards the lists are empty and the memory is reused; when
  // `take` throws, the values not yet handed out are destroyed first.
  template <class F>
  requires std::is_invocable_v<F&, ComponentId, void*>
  void drain(F&& take) {
    std::size_t next = 0;
    try {
      while (next < ids_.size()) {
        const std::size_t i = next++;
        take(ids_[i], values_[i]);
      }
    } catch (...) {
      drop_from(next);
      forget();
      throw;
    }
    forget();
  }

  // Destroys every value still pending and empties the lists.
  void clear() noexcept {
    drop_from(0);
    forget();
  }

  // Room for one more value of `layout`, and for its entry in the lists, so
  // that `push` cannot fail once the value is built there.
  [[nodiscard]] void* allocate(Layout layout);
  // Records the value built in the memory `allocate` returned last. `drop`
  // destroys it; absent for values that need no destruction.
  void push(ComponentId id, void* value, DropFn drop) noexcept;

 private:
  void drop_from(std::size_t first) noexcept;
  void forget() noexcept;

  platform::base::BumpAllocator bump_;
  std::vector<ComponentId> ids_;
  std::vector<void*> values_;
  std::vector<DropFn> drops_;
};

// A step queued by a clone function to run once the clone's values are in the
// world, with the mapper of the clone.
using DeferredCloneStep = std::function<void(World& world, EntityMapper& mapper)>;

// What one clone operation shares between the contexts of all the components
// it clones.
struct EntityCloneState {
  // Source entities still to be cloned; new ones are appended at the back.
  std::deque<Entity> clone_queue;
  // Steps to run after the values are inserted, in queueing order.
  std::vector<DeferredCloneStep> deferred;
  // Entities related to a cloned one are cloned with it.
  bool linked_cloning = false;
  // The entity is moved rather than copied: references to it are re-pointed
  // at the clone target.
  bool moving = false;
};

// A component type that rewrites the entity ids it holds through a mapper;
// a value written to a clone target is mapped this way first.
template <class C>
concept MapsEntities = requires(C& value, EntityMapper& mapper) {
  value.map_entities(mapper);
};

// The context a component's clone function receives. Its owner builds it for
// one source component and one target entity; the function writes at most one
// value through it.
class ComponentCloneCtx {
 public:
  // `component_id` is the id under which the written value is inserted;
  // `component_info` describes the source component.
  ComponentCloneCtx(ComponentId component_id, const ComponentInfo& component_info, Entity source,
                    Entity target, PendingComponents& pending, const Entities& entities, EntityMapper& mapper,
                    EntityCloneState& state) noexcept
      : component_id_(component_id),
        component_info_(&component_info),
        source_(source),
        target_(target),
        pending_(&pending),
        entities_(&entities),
        mapper_(&mapper),
        state_(&state) {}
  ComponentCloneCtx(const ComponentCloneCtx&) = delete;
  ComponentCloneCtx& operator=(const ComponentCloneCtx&) = delete;

  [[nodiscard]] ComponentId component_id() const noexcept { return component_id_; }
  [[nodiscard]] const ComponentInfo& component_info() const noexcept { return *component_info_; }
  // The type identifier of the component being cloned; absent for a
  // component registered without a C++ type.
  [[nodiscard]] std::optional<TypeId> component_type_id() const noexcept;
  [[nodiscard]] Entity source() const noexcept { return source_; }
  [[nodiscard]] Entity target() const noexcept { return target_; }
  // True once a value has been written for the target.
  [[nodiscard]] bool target_component_written() const noexcept { return written_; }
  [[nodiscard]] const PendingComponents& pending() const noexcept { return *pending_; }
  [[nodiscard]] const Entities& entities() const noexcept { return *entities_; }
  [[nodiscard]] EntityMapper& entity_mapper() noexcept { return *mapper_; }
  [[nodiscard]] bool linked_cloning() const noexcept { return state_->linked_cloning; }
  [[nodiscard]] bool moving() const noexcept { return state_->moving; }

  // Writes `value` as the target's component. Aborts when a value was
  // written already, or when C is not the type of the component being cloned.
  // A type with `map_entities` has its entity ids mapped first.
  template <class C>
  void write_target_component(C value) {
    static_assert(std::is_nothrow_move_constructible_v<C> && std::is_nothrow_destructible_v<C>,
                  "component values need a noexcept move constructor and destructor");
    check_write(type_id<C>(), DebugName::type_name());
    if constexpr (MapsEntities<C>) value.map_entities(*mapper_);
    constexpr Layout layout = Layout::of<C>();
    void* slot = pending_->allocate(layout);
    if constexpr (layout.size != 0) ::new (slot) C(std::move(value));
    DropFn drop = nullptr;
    if constexpr (!std::is_trivially_destructible_v<C>) drop = &value_ops_detail::drop<C>;
    pending_->push(component_id_, slot, drop);
    written_ = true;
  }

  // Reserves the destination id of `source`, maps `source` to it, and queues
  // `source` to be cloned as well. Aborts when no entity id is left.
  Entity queue_entity_clone(Entity source);

  // Queues `step` to run after the values of this clone are inserted.
  void queue_deferred(DeferredCloneStep step) { state_->deferred.push_back(std::move(step)); }

 private:
  // Aborts unless a value of type `written` may be written now.
  void check_write(TypeId written, DebugName name) const;

  ComponentId component_id_;
  const ComponentInfo* component_info_;
  Entity source_;
  Entity target_;
  PendingComponents* pending_;
  const Entities* entities_;
  EntityMapper* mapper_;
  EntityCloneState* state_;
  bool written_ = false;
};

// The clone function of a copyable component type C: writes a copy of the
// source value to the target, and does nothing when the source component is
// not of type C.
template <class C>
requires std::copy_constructible<C>
void component_clone_via_clone(const void* source, ComponentCloneCtx& ctx) {
  const std::optional<TypeId> source_type = ctx.component_type_id();
  if (!source_type || *source_type != type_id<C>()) return;
  ctx.write_target_component<C>(C(*static_cast<const C*>(source)));
}

// The clone behaviour of a copyable component type that clones by copying.
template <class C>
requires std::copy_constructible<C>
[[nodiscard]] constexpr ComponentCloneBehavior clone_behavior_via_clone() noexcept {
  return ComponentCloneBehavior{&component_clone_via_clone<C>};
}

}  // namespace kelvra_ecs
