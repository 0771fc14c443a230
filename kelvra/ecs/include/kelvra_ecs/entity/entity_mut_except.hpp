#pragma once

#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <type_traits>

// A mutable view of one entity that reaches every component except a fixed
// list, and the query term that hands it out. A query holding the view claims
// "read and write every component but the listed ones", so the listed
// components stay free for other terms and queries of the same system and for
// systems running beside it.
namespace kelvra_ecs {

class FilteredAccess;
class Table;
class World;

template <class D>
struct QueryDataTraits;

namespace entity_mut_except_detail {

// Adds reading and writing every component except `excluded` to a query's
// access. Aborts as a doubled exclusive access when the query already reads a
// component that is not excluded.
void add_access(std::span<const ComponentId> excluded, FilteredAccess& access);

}  // namespace entity_mut_except_detail

// Access to the components of one entity, without structural changes, except
// those listed in `Excluded`. The view is taken from a query term (below) or
// made from an entity cell whose holder may write those components.
template <class... Excluded>
class EntityMutExcept {
  static_assert((std::is_same_v<Excluded, std::remove_cvref_t<Excluded>> && ...),
                "list the excluded components as plain types");

 public:
  explicit EntityMutExcept(UnsafeEntityCell cell) noexcept : cell_(cell) {}

  // Whether T is one of the listed components, which the view never hands out.
  template <class T>
  static constexpr bool EXCLUDES = (std::is_same_v<T, Excluded> || ...);

  [[nodiscard]] Entity id() const noexcept { return cell_.id(); }
  [[nodiscard]] Tick last_run() const noexcept { return cell_.last_run(); }
  [[nodiscard]] Tick this_run() const noexcept { return cell_.this_run(); }

  // Presence reads no data: the listed components answer too.
  template <class T>
  [[nodiscard]] bool contains() const {
    return cell_.contains_type_id(type_id<T>());
  }

  // The value; null when T is listed, not registered, or not on the entity.
  template <class T>
  [[nodiscard]] const T* get() const noexcept {
    if constexpr (EXCLUDES<T>) {
      return nullptr;
    } else {
      return static_cast<const T*>(cell_.get_by_type(type_id<T>(), component_storage_type<T>()));
    }
  }

  // The value for writing, null in the same cases as `get`. Taking it marks
  // the value changed at the view's this-run tick, whether or not it is then
  // written.
  template <class T>
  [[nodiscard]] T* get_mut() noexcept {
    static_assert(component_is_mutable<T>(), "immutable components cannot be borrowed mutably");
    if constexpr (EXCLUDES<T>) {
      return nullptr;
    } else {
      const auto fetched = cell_.get_fetch_by_type(type_id<T>(), component_storage_type<T>());
      if (!fetched) return nullptr;
      fetched->set_changed();
      return static_cast<T*>(fetched->value);
    }
  }

 private:
  UnsafeEntityCell cell_;
};

// The view as a query data term. It matches every entity; the listed
// components are registered when the query state is built.
template <class... Excluded>
struct QueryDataTraits<EntityMutExcept<Excluded...>> {
  using State = std::array<ComponentId, sizeof...(Excluded)>;
  struct Fetch {
    UnsafeWorldCell world;
    const Entities* entities;
    Tick last_run;
    Tick this_run;
  };
  using Item = EntityMutExcept<Excluded...>;

  // The view finds each entity's cells through its placement, so it walks
  // tables and archetypes alike.
  static constexpr bool IS_DENSE = true;
  static constexpr bool IS_READ_ONLY = false;

  // A template only so that this header does without the world's definition;
  // W is always World.
  template <std::same_as<World> W>
  static State init_state(W& world) {
    return State{world.template register_component<Excluded>()...};
  }
  static void update_component_access(const State& excluded, FilteredAccess& access) {
    entity_mut_except_detail::add_access(excluded, access);
  }
  template <class Contains>
  static bool matches_component_set(const State&, const Contains&) noexcept {
    return true;
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State&, Tick last_run, Tick this_run) noexcept {
    return Fetch{world, &world.entities(), last_run, this_run};
  }
  static void set_table(Fetch&, const State&, Table&) noexcept {}
  static void set_archetype(Fetch&, const State&, const Archetype&, Table&) noexcept {}
  // The entity is one the query matched, so it is placed.
  static Item fetch(const Fetch& fetch, Entity entity, std::size_t) noexcept {
    return Item(UnsafeEntityCell(fetch.world, entity, *fetch.entities->get_placement(entity), fetch.last_run,
                                 fetch.this_run));
  }
};

}  // namespace kelvra_ecs
