#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"

#include <cstdint>
#include <platform/base/expected.hpp>
#include <utility>

namespace kelvra_ecs {

// Why a filtered resource lookup failed.
struct ResourceViewError {
  enum class Kind : std::uint8_t {
    Unregistered,  // the resource type has no id
    Missing,       // allowed, but the resource holds no value
    AccessDenied,  // the access set does not allow the requested access
  };
  Kind kind = Kind::Unregistered;
  ComponentId id;  // meaningless for Unregistered

  friend bool operator==(const ResourceViewError&, const ResourceViewError&) = default;
};

// Read-only resource access limited by the access set of the system that owns
// the view; every lookup checks it.
class FilteredResources {
 public:
  FilteredResources(UnsafeWorldCell world, Access access, Tick last_run, Tick this_run) noexcept
      : world_(world), access_(std::move(access)), last_run_(last_run), this_run_(this_run) {}

  [[nodiscard]] const Access& access() const noexcept { return access_; }
  [[nodiscard]] UnsafeWorldCell world() const noexcept { return world_; }
  [[nodiscard]] Tick last_run() const noexcept { return last_run_; }
  [[nodiscard]] Tick this_run() const noexcept { return this_run_; }

  template <class R>
  [[nodiscard]] platform::base::Expected<Ref<R>, ResourceViewError> get() const {
    const std::optional<ComponentId> id = world_.components().get_valid_resource_id(type_id<R>());
    if (!id) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Unregistered, {}});
    const platform::base::Expected<ValueWithTicks, ResourceViewError> found = get_by_id(*id);
    if (!found) return platform::base::Unexpected(found.error());
    return Ref<R>(*static_cast<const R*>(found->value), *found->added, *found->changed, last_run_, this_run_);
  }

  // The resource's value and tick cells, when the access set allows reading it.
  [[nodiscard]] platform::base::Expected<ValueWithTicks, ResourceViewError> get_by_id(ComponentId id) const noexcept {
    if (!access_.has_resource_read(id))
      return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::AccessDenied, id});
    const std::optional<ValueWithTicks> found = world_.get_resource_by_id(id);
    if (!found) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Missing, id});
    return *found;
  }

 protected:
  UnsafeWorldCell world_;
  Access access_;
  Tick last_run_;
  Tick this_run_;
};

// Resource access with writes, limited by the owning system's access set.
class FilteredResourcesMut : public FilteredResources {
 public:
  using FilteredResources::FilteredResources;

  // A writable handle to resource `id`. The caller guarantees that no other
  // handle to the same resource is alive.
  [[nodiscard]] platform::base::Expected<MutUntyped, ResourceViewError> get_mut_by_id_unchecked(
      ComponentId id) const noexcept {
    if (!access_.has_resource_write(id))
      return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::AccessDenied, id});
    const std::optional<ValueWithTicks> found = world_.get_resource_by_id(id);
    if (!found) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Missing, id});
    return MutUntyped(*found, last_run_, this_run_);
  }

  template <class R>
  [[nodiscard]] platform::base::Expected<Mut<R>, ResourceViewError> get_mut() const {
    const std::optional<ComponentId> id = world_.components().get_valid_resource_id(type_id<R>());
    if (!id) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Unregistered, {}});
    platform::base::Expected<MutUntyped, ResourceViewError> found = get_mut_by_id_unchecked(*id);
    if (!found) return platform::base::Unexpected(found.error());
    return found->template with_type<R>();
  }
};

}  // namespace kelvra_ecs
