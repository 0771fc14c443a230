#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/table.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <concepts>
#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// The data terms of a query: what it hands out for every matched entity.
//
//   const T&         the component, read
//   Ref<T>           the component, read, with its change ticks
//   Mut<T>           the component, written; mutable access stamps it changed
//   Entity           the entity id
//   Option<D>        D when the entity's storage has it: `const T*` for
//                    Option<const T&>, std::optional<item of D> otherwise
//   Has<T>           whether the entity has T, without reading it
//   std::tuple<D...> every element, in declaration order, as a std::tuple
//
// Each term is a specialisation of QueryDataTraits. A term describes its
// state (the component ids it needs, made once per query state), the access
// it claims, which archetypes it can match, and how it fetches: `Fetch` is set
// up once per table or archetype (raw base pointers), and `fetch` reads one
// row from it. Everything is inline so that iteration compiles down to a loop
// over columns.
namespace kelvra_ecs {

// Optional query element: matches entities with or without D.
template <class D>
struct Option {};

// Presence test: whether the entity has T. Reads no data, so it conflicts with
// nothing.
template <class T>
struct Has {};

template <class D>
struct QueryDataTraits;

// Aborts building a query whose shared access to a component meets an
// exclusive one in the same query.
[[noreturn]] void panic_shared_access_conflict(DebugName component);
// Aborts building a query that accesses a component exclusively more than
// once, or exclusively and shared.
[[noreturn]] void panic_exclusive_access_conflict(DebugName component);

namespace query_detail {

template <class T>
inline constexpr bool IS_TABLE_STORED = component_storage_type<T>() == StorageType::Table;

// The one object that stands for every value of a zero-size component: its
// columns store no bytes, so a row never indexes them.
template <class T>
T& zero_size_value() noexcept {
  static_assert(std::is_empty_v<T>);
  if constexpr (std::is_default_constructible_v<T>) {
    static T value{};
    return value;
  } else {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>,
                  "a zero-size component without a default constructor must be trivial");
    alignas(T) static unsigned char slot[sizeof(T)];
    return *std::launder(reinterpret_cast<T*>(slot));
  }
}

// Presence tests over one storage, for `matches_component_set`.
struct TableContains {
  const Table* table;
  bool operator()(ComponentId id) const noexcept { return table->has_column(id); }
};
struct ArchetypeContains {
  const Archetype* archetype;
  bool operator()(ComponentId id) const noexcept { return archetype->contains(id); }
};

// The cells of one component in the current storage: the column's base
// pointers for a table-stored component, the sparse set for the other kind.
// `V` is the component type, const for read-only access.
template <class V, bool TICKS>
struct ComponentCells {
  using T = std::remove_const_t<V>;
  static constexpr bool TABLE = IS_TABLE_STORED<T>;
  static constexpr bool ZERO_SIZE = std::is_empty_v<T>;

  V* data = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
  ComponentSparseSet* sparse = nullptr;

  void init(UnsafeWorldCell world, ComponentId id) noexcept {
    if constexpr (!TABLE) sparse = world.world_mut().storages().sparse_sets.get_mut(id);
  }
  // The table must hold the component's column.
  void set_table(ComponentId id, Table& table) noexcept {
    if constexpr (TABLE) {
      ThinColumn* column = table.get_column(id);
      if constexpr (ZERO_SIZE) {
        data = &zero_size_value<T>();
      } else {
        data = static_cast<V*>(column->data_ptr());
      }
      if constexpr (TICKS) {
        added = column->get_added_ticks_slice(0).data();
        changed = column->get_changed_ticks_slice(0).data();
      }
    }
  }

  struct Cell {
    V* value;
    Tick* added;
    Tick* changed;
  };
  // The entity's cells; the storage holds the component.
  [[nodiscard]] Cell at(Entity entity, std::size_t row) const noexcept {
    if constexpr (TABLE) {
      V* value = ZERO_SIZE ? data : data + row;
      if constexpr (TICKS) {
        return Cell{value, added + row, changed + row};
      } else {
        return Cell{value, nullptr, nullptr};
      }
    } else {
      const ValueWithTicks found = *sparse->get_with_ticks(entity);
      if constexpr (ZERO_SIZE) {
        return Cell{&zero_size_value<T>(), found.added, found.changed};
      } else {
        return Cell{static_cast<V*>(found.value), found.added, found.changed};
      }
    }
  }
};

// A component reference term: the parts shared by `const T&`, Ref<T> and
// Mut<T>.
template <class T, bool TICKS, bool WRITE>
struct ComponentTerm {
  using State = ComponentId;
  using Value = std::conditional_t<WRITE, T, const T>;
  struct Fetch {
    ComponentCells<Value, TICKS> cells;
    Tick last_run;
    Tick this_run;
  };

  static constexpr bool IS_DENSE = IS_TABLE_STORED<T>;
  static constexpr bool IS_READ_ONLY = !WRITE;

  static State init_state(World& world) { return world.register_component<T>(); }
  static void update_component_access(const State& id, FilteredAccess& access) {
    if constexpr (WRITE) {
      if (access.access().has_component_read(id)) panic_exclusive_access_conflict(DebugName::type_name());
      access.add_component_write(id);
    } else {
      if (access.access().has_component_write(id)) panic_shared_access_conflict(DebugName::type_name());
      access.add_component_read(id);
    }
  }
  template <class Contains>
  static bool matches_component_set(const State& id, const Contains& contains) {
    return contains(id);
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& id, Tick last_run, Tick this_run) noexcept {
    Fetch fetch{{}, last_run, this_run};
    fetch.cells.init(world, id);
    return fetch;
  }
  static void set_table(Fetch& fetch, const State& id, Table& table) noexcept { fetch.cells.set_table(id, table); }
  static void set_archetype(Fetch& fetch, const State& id, const Archetype&, Table& table) noexcept {
    fetch.cells.set_table(id, table);
  }
};

}  // namespace query_detail

// A query data term (see the list above).
template <class D>
concept QueryData = requires {
  typename QueryDataTraits<D>::State;
  typename QueryDataTraits<D>::Fetch;
  typename QueryDataTraits<D>::Item;
  { QueryDataTraits<D>::IS_DENSE } -> std::convertible_to<bool>;
  { QueryDataTraits<D>::IS_READ_ONLY } -> std::convertible_to<bool>;
} && requires(World& world, UnsafeWorldCell cell, const typename QueryDataTraits<D>::State& state,
              typename QueryDataTraits<D>::Fetch& fetch, FilteredAccess& access, const Archetype& archetype,
              Table& table, Entity entity, std::size_t row, Tick tick) {
  { QueryDataTraits<D>::init_state(world) } -> std::same_as<typename QueryDataTraits<D>::State>;
  QueryDataTraits<D>::update_component_access(state, access);
  { QueryDataTraits<D>::matches_component_set(state, query_detail::ArchetypeContains{&archetype}) } -> std::same_as<bool>;
  { QueryDataTraits<D>::init_fetch(cell, state, tick, tick) } -> std::same_as<typename QueryDataTraits<D>::Fetch>;
  QueryDataTraits<D>::set_table(fetch, state, table);
  QueryDataTraits<D>::set_archetype(fetch, state, archetype, table);
  { QueryDataTraits<D>::fetch(fetch, entity, row) } -> std::same_as<typename QueryDataTraits<D>::Item>;
};

// A plain mutable reference is not a term: writes go through Mut<T>, which
// records them for change detection.
template <class T>
  requires(!std::is_const_v<T>)
struct QueryDataTraits<T&> {
  static_assert(!sizeof(T*), "a query cannot hand out T&: use Mut<T> for mutable access, or const T& to read");
};

template <ComponentType T>
struct QueryDataTraits<const T&> : query_detail::ComponentTerm<T, false, false> {
  using Base = query_detail::ComponentTerm<T, false, false>;
  using typename Base::Fetch;
  using Item = const T&;

  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    return *fetch.cells.at(entity, row).value;
  }
};

template <ComponentType T>
struct QueryDataTraits<Ref<T>> : query_detail::ComponentTerm<T, true, false> {
  using Base = query_detail::ComponentTerm<T, true, false>;
  using typename Base::Fetch;
  using Item = Ref<T>;

  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    const auto cell = fetch.cells.at(entity, row);
    return Ref<T>(*cell.value, TickRefs{cell.added, cell.changed, fetch.last_run, fetch.this_run});
  }
};

template <ComponentType T>
struct QueryDataTraits<Mut<T>> : query_detail::ComponentTerm<T, true, true> {
  static_assert(component_is_mutable<T>(), "an immutable component cannot be queried through Mut<T>");
  using Base = query_detail::ComponentTerm<T, true, true>;
  using typename Base::Fetch;
  using Item = Mut<T>;

  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    const auto cell = fetch.cells.at(entity, row);
    return Mut<T>(*cell.value, TickRefsMut{cell.added, cell.changed, fetch.last_run, fetch.this_run});
  }
};

template <>
struct QueryDataTraits<Entity> {
  struct State {};
  struct Fetch {};
  using Item = Entity;

  static constexpr bool IS_DENSE = true;
  static constexpr bool IS_READ_ONLY = true;

  static State init_state(World&) noexcept { return {}; }
  static void update_component_access(const State&, FilteredAccess&) noexcept {}
  template <class Contains>
  static bool matches_component_set(const State&, const Contains&) noexcept {
    return true;
  }
  static Fetch init_fetch(UnsafeWorldCell, const State&, Tick, Tick) noexcept { return {}; }
  static void set_table(Fetch&, const State&, Table&) noexcept {}
  static void set_archetype(Fetch&, const State&, const Archetype&, Table&) noexcept {}
  static Item fetch(const Fetch&, Entity entity, std::size_t) noexcept { return entity; }
};

template <ComponentType T>
struct QueryDataTraits<Has<T>> {
  using State = ComponentId;
  struct Fetch {
    bool has = false;
  };
  using Item = bool;

  static constexpr bool IS_DENSE = query_detail::IS_TABLE_STORED<T>;
  static constexpr bool IS_READ_ONLY = true;

  static State init_state(World& world) { return world.register_component<T>(); }
  static void update_component_access(const State& id, FilteredAccess& access) {
    access.access_mut().add_archetypal(id);
  }
  template <class Contains>
  static bool matches_component_set(const State&, const Contains&) noexcept {
    return true;
  }
  static Fetch init_fetch(UnsafeWorldCell, const State&, Tick, Tick) noexcept { return {}; }
  static void set_table(Fetch& fetch, const State& id, Table& table) noexcept { fetch.has = table.has_column(id); }
  static void set_archetype(Fetch& fetch, const State& id, const Archetype& archetype, Table&) noexcept {
    fetch.has = archetype.contains(id);
  }
  static Item fetch(const Fetch& fetch, Entity, std::size_t) noexcept { return fetch.has; }
};

template <class D>
struct QueryDataTraits<Option<D>> {
  using Inner = QueryDataTraits<D>;
  using State = typename Inner::State;
  struct Fetch {
    typename Inner::Fetch inner;
    bool matches = false;
  };
  static constexpr bool BORROWS_POINTER =
      std::is_lvalue_reference_v<D> && std::is_const_v<std::remove_reference_t<D>>;
  using Item = std::conditional_t<BORROWS_POINTER, std::add_pointer_t<std::remove_reference_t<D>>,
                                  std::optional<typename Inner::Item>>;

  static constexpr bool IS_DENSE = Inner::IS_DENSE;
  static constexpr bool IS_READ_ONLY = Inner::IS_READ_ONLY;

  static State init_state(World& world) { return Inner::init_state(world); }
  // The inner term's checks run on a copy; only its reads and writes come
  // back, so the component is neither required nor filtered on.
  static void update_component_access(const State& state, FilteredAccess& access) {
    FilteredAccess intermediate = access;
    Inner::update_component_access(state, intermediate);
    access.extend_access(intermediate);
  }
  template <class Contains>
  static bool matches_component_set(const State&, const Contains&) noexcept {
    return true;
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& state, Tick last_run, Tick this_run) {
    return Fetch{Inner::init_fetch(world, state, last_run, this_run), false};
  }
  static void set_table(Fetch& fetch, const State& state, Table& table) {
    fetch.matches = Inner::matches_component_set(state, query_detail::TableContains{&table});
    if (fetch.matches) Inner::set_table(fetch.inner, state, table);
  }
  static void set_archetype(Fetch& fetch, const State& state, const Archetype& archetype, Table& table) {
    fetch.matches = Inner::matches_component_set(state, query_detail::ArchetypeContains{&archetype});
    if (fetch.matches) Inner::set_archetype(fetch.inner, state, archetype, table);
  }
  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) {
    if constexpr (BORROWS_POINTER) {
      return fetch.matches ? &Inner::fetch(fetch.inner, entity, row) : nullptr;
    } else {
      if (!fetch.matches) return std::nullopt;
      return Item(std::in_place, Inner::fetch(fetch.inner, entity, row));
    }
  }
};

template <class... Ds>
struct QueryDataTraits<std::tuple<Ds...>> {
  using State = std::tuple<typename QueryDataTraits<Ds>::State...>;
  using Fetch = std::tuple<typename QueryDataTraits<Ds>::Fetch...>;
  using Item = std::tuple<typename QueryDataTraits<Ds>::Item...>;

  static constexpr bool IS_DENSE = (QueryDataTraits<Ds>::IS_DENSE && ...);
  static constexpr bool IS_READ_ONLY = (QueryDataTraits<Ds>::IS_READ_ONLY && ...);

  static State init_state(World& world) {
    // Braces evaluate left to right: elements register in declaration order.
    return State{QueryDataTraits<Ds>::init_state(world)...};
  }
  static void update_component_access(const State& state, FilteredAccess& access) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryDataTraits<Ds>::update_component_access(std::get<I>(state), access), ...);
    }(std::index_sequence_for<Ds...>{});
  }
  template <class Contains>
  static bool matches_component_set(const State& state, const Contains& contains) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (QueryDataTraits<Ds>::matches_component_set(std::get<I>(state), contains) && ...);
    }(std::index_sequence_for<Ds...>{});
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& state, Tick last_run, Tick this_run) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Fetch{QueryDataTraits<Ds>::init_fetch(world, std::get<I>(state), last_run, this_run)...};
    }(std::index_sequence_for<Ds...>{});
  }
  static void set_table(Fetch& fetch, const State& state, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryDataTraits<Ds>::set_table(std::get<I>(fetch), std::get<I>(state), table), ...);
    }(std::index_sequence_for<Ds...>{});
  }
  static void set_archetype(Fetch& fetch, const State& state, const Archetype& archetype, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryDataTraits<Ds>::set_archetype(std::get<I>(fetch), std::get<I>(state), archetype, table), ...);
    }(std::index_sequence_for<Ds...>{});
  }
  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Item{QueryDataTraits<Ds>::fetch(std::get<I>(fetch), entity, row)...};
    }(std::index_sequence_for<Ds...>{});
  }
  // Calls `fn` with the row's elements as separate arguments, each built
  // straight into its parameter: no tuple or forwarding temporary stands
  // between the columns and `fn`, so the views stay in registers.
  template <class Fn>
  static void fetch_into(Fn& fn, const Fetch& fetch, Entity entity, std::size_t row) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      fn(QueryDataTraits<Ds>::fetch(std::get<I>(fetch), entity, row)...);
    }(std::index_sequence_for<Ds...>{});
  }
};

}  // namespace kelvra_ecs
