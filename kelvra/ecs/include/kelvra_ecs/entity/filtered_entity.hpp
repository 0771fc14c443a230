#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"

#include <utility>

// Views of one entity limited by an access set: a component is read only
// where the set grants reading it, and written only where it grants writing.
// Presence questions (`contains`) ignore the set, as they read no data.
namespace kelvra_ecs {

class FilteredEntityRef {
 public:
  FilteredEntityRef(UnsafeEntityCell cell, Access access) noexcept : cell_(cell), access_(std::move(access)) {}

  [[nodiscard]] Entity id() const noexcept { return cell_.id(); }
  [[nodiscard]] EntityPlacement location() const noexcept { return cell_.location(); }
  [[nodiscard]] const Archetype& archetype() const noexcept { return cell_.archetype(); }
  [[nodiscard]] const Access& access() const noexcept { return access_; }
  [[nodiscard]] Tick last_run() const noexcept { return cell_.last_run(); }
  [[nodiscard]] Tick this_run() const noexcept { return cell_.this_run(); }

  template <class T>
  [[nodiscard]] bool contains() const {
    return cell_.contains_type_id(type_id<T>());
  }
  [[nodiscard]] bool contains_id(ComponentId id) const noexcept { return cell_.contains_id(id); }
  // Registered or queued types.
  [[nodiscard]] bool contains_type_id(TypeId type) const { return cell_.contains_type_id(type); }

  // The value of component `id`; null without read access or without the component.
  [[nodiscard]] const void* get_by_id(ComponentId id) const noexcept {
    return access_.has_component_read(id) ? cell_.get_by_id(id) : nullptr;
  }

  [[nodiscard]] UnsafeEntityCell as_unsafe_entity_cell() const noexcept { return cell_; }

 private:
  UnsafeEntityCell cell_;
  Access access_;
};

// The same view, handed to code that may write the components its access allows; it reads like
// the shared view.
class FilteredEntityMut : public FilteredEntityRef {
 public:
  using FilteredEntityRef::FilteredEntityRef;

  [[nodiscard]] FilteredEntityRef as_readonly() const { return *this; }
};

}  // namespace kelvra_ecs
