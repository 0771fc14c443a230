/*
 * Buffers component values in bump memory with three parallel lists of id, pointer and drop
 * function, and gives clone handlers their type check and entity queue. A value goes through
 * `allocate`, then `push`; its end is either `drop_from`, which destroys it, or a hand-over
 * followed by `forget`.
 */
#include "kelvra_ecs/component/component_clone.hpp"

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/entity/entities.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_ecs {

void* PendingComponents::allocate(Layout layout) {
  // Reserving in all three lists before handing out memory is what lets `push` be noexcept: a
  // failed allocation surfaces here, before a value exists.
  ids_.reserve(ids_.size() + 1);
  values_.reserve(values_.size() + 1);
  drops_.reserve(drops_.size() + 1);
  return bump_.allocate(layout.size, layout.align);
}

void PendingComponents::push(ComponentId id, void* value, DropFn drop) noexcept {
  // Room was reserved by `allocate`.
  ids_.push_back(id);
  values_.push_back(value);
  drops_.push_back(drop);
}

void PendingComponents::drop_from(std::size_t first) noexcept {
  for (std::size_t i = first; i < drops_.size(); ++i) {
    if (drops_[i]) drops_[i](values_[i]);
  }
}

void PendingComponents::forget() noexcept {
  // No drop function runs here, so values still owned by the buffer must go through `drop_from`
  // first.
  ids_.clear();
  values_.clear();
  drops_.clear();
  bump_.reset();
}

std::optional<TypeId> ComponentCloneCtx::component_type_id() const noexcept {
  return component_info_->type_id();
}

void ComponentCloneCtx::check_write(TypeId written, DebugName name) const {
  if (written_)
    platform::base::panic(fmt::format("Trying to write component '{}' multiple times", name.shortname()));
  const std::optional<TypeId> expected = component_info_->type_id();
  if (!expected || *expected != written) {
    platform::base::panic(
        fmt::format("TypeId of component '{}' does not match source component TypeId", name.shortname()));
  }
}

Entity ComponentCloneCtx::queue_entity_clone(Entity source) {
  const Entity target = entities_->reserve_entity();
  // The mapping is recorded now, although the clone itself only waits in the queue.
  mapper_->set_mapped(source, target);
  state_->clone_queue.push_back(source);
  return target;
}

}  // namespace kelvra_ecs
