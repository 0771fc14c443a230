#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <platform/base/small_vector.hpp>

#include <span>
#include <type_traits>

namespace kelvra_reflect {
template <class T>
struct DeclTag;
}  // namespace kelvra_reflect

// Entity disabling: marker components that hide entities from ordinary
// queries, and the resource listing them.
namespace kelvra_ecs {

class World;

// Marks an entity that the game or engine switched off.
struct Disabled {};

// Marks an engine-internal entity, such as an observer.
struct Internal {};

// Resource: the disabling components every new query excludes unless it
// mentions them itself. Each id is listed once.
class DefaultQueryFilters {
 public:
  // Registers Disabled, then Internal, and lists both in that order.
  [[nodiscard]] static DefaultQueryFilters from_world(World& world);
  // An empty list.
  [[nodiscard]] static DefaultQueryFilters empty() { return DefaultQueryFilters{}; }

  // Appends `id` unless it is listed already.
  void add_disabling_component(ComponentId id);
  void register_disabling_component(ComponentId id) { add_disabling_component(id); }
  [[nodiscard]] std::span<const ComponentId> disabling_ids() const noexcept {
    return {disabling_.data(), disabling_.size()};
  }
  // Makes a query being built exclude every listed component it does not
  // mention itself: ids the access only tests for presence (its archetypal
  // set) and ids some filter set requires or excludes are left alone; every
  // other id joins the without set of every filter set. An access without
  // filter sets matches nothing and stays as it is.
  void modify_access(FilteredAccess& access) const;
  // True when every listed id is registered and table-stored.
  [[nodiscard]] bool is_dense(const Components& components) const noexcept;

 private:
  // The reflected field "disabling" (reflect/entity_disabling.hpp).
  template <class KelvraDeclared>
  requires std::is_same_v<KelvraDeclared, DefaultQueryFilters>
  friend constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KelvraDeclared>);

  platform::base::SmallVector<ComponentId, 4> disabling_;
};

}  // namespace kelvra_ecs
