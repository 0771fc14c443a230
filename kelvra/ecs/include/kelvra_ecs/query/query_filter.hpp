#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/query/query_data.hpp"
#include "kelvra_ecs/storage/table.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

// The filter terms of a query: which matched entities it hands out.
//
//   With<T>, Without<T>  whole archetypes with / without T
//   Changed<T>           rows whose T changed since the holder's last run
//   Added<T>             rows whose T was added since the holder's last run
//   Or<F...>             rows passing at least one alternative
//   std::tuple<F...>     rows passing every element (std::tuple<> passes all)
//
// Each is a specialisation of QueryFilterTraits with the same state, access
// and fetch set-up as the data terms, plus `filter_fetch`, the per-row test.
// A term whose answer never varies within one archetype is archetypal: the
// archetype match already decided it, and iteration skips its row test.
namespace kelvra_ecs {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Changed {};
template <class T>
struct Added {};
template <class... F>
struct Or {};

template <class F>
struct QueryFilterTraits;

template <class F>
concept QueryFilter = requires {
  typename QueryFilterTraits<F>::State;
  typename QueryFilterTraits<F>::Fetch;
  { QueryFilterTraits<F>::IS_DENSE } -> std::convertible_to<bool>;
  { QueryFilterTraits<F>::IS_ARCHETYPAL } -> std::convertible_to<bool>;
} && requires(World& world, UnsafeWorldCell cell, const typename QueryFilterTraits<F>::State& state,
              typename QueryFilterTraits<F>::Fetch& fetch, FilteredAccess& access, const Archetype& archetype,
              Table& table, Entity entity, std::size_t row, Tick tick) {
  { QueryFilterTraits<F>::init_state(world) } -> std::same_as<typename QueryFilterTraits<F>::State>;
  QueryFilterTraits<F>::update_component_access(state, access);
  {
    QueryFilterTraits<F>::matches_component_set(state, query_detail::ArchetypeContains{&archetype})
  } -> std::same_as<bool>;
  { QueryFilterTraits<F>::init_fetch(cell, state, tick, tick) } -> std::same_as<typename QueryFilterTraits<F>::Fetch>;
  QueryFilterTraits<F>::set_table(fetch, state, table);
  QueryFilterTraits<F>::set_archetype(fetch, state, archetype, table);
  { QueryFilterTraits<F>::filter_fetch(fetch, entity, row) } -> std::same_as<bool>;
};

namespace query_detail {

// With and Without: decided per archetype by the filter sets.
template <class T, bool WITH>
struct PresenceFilter {
  using State = ComponentId;
  struct Fetch {};

  static constexpr bool IS_DENSE = IS_TABLE_STORED<T>;
  static constexpr bool IS_ARCHETYPAL = true;

  static State init_state(World& world) { return world.register_component<T>(); }
  static void update_component_access(const State& id, FilteredAccess& access) {
    if constexpr (WITH) {
      access.and_with(id);
    } else {
      access.and_without(id);
    }
  }
  template <class Contains>
  static bool matches_component_set(const State& id, const Contains& contains) {
    return contains(id) == WITH;
  }
  static Fetch init_fetch(UnsafeWorldCell, const State&, Tick, Tick) noexcept { return {}; }
  static void set_table(Fetch&, const State&, Table&) noexcept {}
  static void set_archetype(Fetch&, const State&, const Archetype&, Table&) noexcept {}
  static bool filter_fetch(const Fetch&, Entity, std::size_t) noexcept { return true; }
};

// Changed and Added: the row's changed or added tick against the holder's
// run ticks.
template <class T, bool ADDED>
struct TickFilter {
  using State = ComponentId;
  static constexpr bool TABLE = IS_TABLE_STORED<T>;
  struct Fetch {
    const Tick* ticks = nullptr;
    ComponentSparseSet* sparse = nullptr;
    Tick last_run;
    Tick this_run;
    // The age of `last_run` seen from `this_run`, capped at MAX_TICK_AGE. A
    // tick is more recent than `last_run` exactly when its own age is below
    // this: one subtraction and one comparison per row.
    std::uint32_t since_run = 0;

    [[nodiscard]] bool is_more_recent(Tick tick) const noexcept {
      return since_run > this_run.elapsed_since(tick);
    }
  };

  static constexpr bool IS_DENSE = TABLE;
  static constexpr bool IS_ARCHETYPAL = false;

  static State init_state(World& world) { return world.register_component<T>(); }
  static void update_component_access(const State& id, FilteredAccess& access) { access.add_component_read(id); }
  template <class Contains>
  static bool matches_component_set(const State& id, const Contains& contains) {
    return contains(id);
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& id, Tick last_run, Tick this_run) noexcept {
    const std::uint32_t age = this_run.elapsed_since(last_run);
    Fetch fetch{nullptr, nullptr, last_run, this_run, age < MAX_TICK_AGE ? age : MAX_TICK_AGE};
    if constexpr (!TABLE) fetch.sparse = world.world_mut().storages().sparse_sets.get_mut(id);
    return fetch;
  }
  static void set_table(Fetch& fetch, const State& id, Table& table) noexcept {
    if constexpr (TABLE) {
      const ThinColumn* column = std::as_const(table).get_column(id);
      fetch.ticks = ADDED ? column->get_added_ticks_slice(0).data() : column->get_changed_ticks_slice(0).data();
    }
  }
  static void set_archetype(Fetch& fetch, const State& id, const Archetype&, Table& table) noexcept {
    set_table(fetch, id, table);
  }
  static bool filter_fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    if constexpr (TABLE) {
      return fetch.is_more_recent(fetch.ticks[row]);
    } else {
      const Tick* tick = ADDED ? fetch.sparse->get_added_tick(entity) : fetch.sparse->get_changed_tick(entity);
      return fetch.is_more_recent(*tick);
    }
  }
};

// One alternative of an Or, with whether the current storage holds what it
// tests.
template <class F>
struct OrAlternative {
  typename QueryFilterTraits<F>::Fetch fetch;
  bool matches = false;
};

}  // namespace query_detail

template <ComponentType T>
struct QueryFilterTraits<With<T>> : query_detail::PresenceFilter<T, true> {};
template <ComponentType T>
struct QueryFilterTraits<Without<T>> : query_detail::PresenceFilter<T, false> {};
template <ComponentType T>
struct QueryFilterTraits<Changed<T>> : query_detail::TickFilter<T, false> {};
template <ComponentType T>
struct QueryFilterTraits<Added<T>> : query_detail::TickFilter<T, true> {};

template <class... Fs>
struct QueryFilterTraits<std::tuple<Fs...>> {
  using State = std::tuple<typename QueryFilterTraits<Fs>::State...>;
  using Fetch = std::tuple<typename QueryFilterTraits<Fs>::Fetch...>;

  static constexpr bool IS_DENSE = (QueryFilterTraits<Fs>::IS_DENSE && ...);
  static constexpr bool IS_ARCHETYPAL = (QueryFilterTraits<Fs>::IS_ARCHETYPAL && ...);

  static State init_state(World& world) { return State{QueryFilterTraits<Fs>::init_state(world)...}; }
  static void update_component_access(const State& state, FilteredAccess& access) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryFilterTraits<Fs>::update_component_access(std::get<I>(state), access), ...);
    }(std::index_sequence_for<Fs...>{});
  }
  template <class Contains>
  static bool matches_component_set(const State& state, const Contains& contains) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (QueryFilterTraits<Fs>::matches_component_set(std::get<I>(state), contains) && ...);
    }(std::index_sequence_for<Fs...>{});
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& state, Tick last_run, Tick this_run) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Fetch{QueryFilterTraits<Fs>::init_fetch(world, std::get<I>(state), last_run, this_run)...};
    }(std::index_sequence_for<Fs...>{});
  }
  static void set_table(Fetch& fetch, const State& state, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryFilterTraits<Fs>::set_table(std::get<I>(fetch), std::get<I>(state), table), ...);
    }(std::index_sequence_for<Fs...>{});
  }
  static void set_archetype(Fetch& fetch, const State& state, const Archetype& archetype, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (QueryFilterTraits<Fs>::set_archetype(std::get<I>(fetch), std::get<I>(state), archetype, table), ...);
    }(std::index_sequence_for<Fs...>{});
  }
  static bool filter_fetch(const Fetch& fetch, Entity entity, std::size_t row) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (QueryFilterTraits<Fs>::filter_fetch(std::get<I>(fetch), entity, row) && ...);
    }(std::index_sequence_for<Fs...>{});
  }
};

template <class... Fs>
struct QueryFilterTraits<Or<Fs...>> {
  static_assert(sizeof...(Fs) > 0, "Or needs at least one alternative");
  using State = std::tuple<typename QueryFilterTraits<Fs>::State...>;
  using Fetch = std::tuple<query_detail::OrAlternative<Fs>...>;

  static constexpr bool IS_DENSE = (QueryFilterTraits<Fs>::IS_DENSE && ...);
  static constexpr bool IS_ARCHETYPAL = (QueryFilterTraits<Fs>::IS_ARCHETYPAL && ...);

  static State init_state(World& world) { return State{QueryFilterTraits<Fs>::init_state(world)...}; }
  // Every alternative is applied to its own copy of the access; the copies'
  // filter sets become alternatives of one another and their reads and
  // writes all count. The required set stays the outer one: no single
  // alternative's components are required.
  static void update_component_access(const State& state, FilteredAccess& access) {
    FilteredAccess combined = FilteredAccess::matches_nothing();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            FilteredAccess intermediate = access;
            QueryFilterTraits<Fs>::update_component_access(std::get<I>(state), intermediate);
            combined.append_or(intermediate);
            combined.extend_access(intermediate);
          }(),
          ...);
    }(std::index_sequence_for<Fs...>{});
    combined.set_required(access.required());
    access = std::move(combined);
  }
  template <class Contains>
  static bool matches_component_set(const State& state, const Contains& contains) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (QueryFilterTraits<Fs>::matches_component_set(std::get<I>(state), contains) || ...);
    }(std::index_sequence_for<Fs...>{});
  }
  static Fetch init_fetch(UnsafeWorldCell world, const State& state, Tick last_run, Tick this_run) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return Fetch{query_detail::OrAlternative<Fs>{
          QueryFilterTraits<Fs>::init_fetch(world, std::get<I>(state), last_run, this_run), false}...};
    }(std::index_sequence_for<Fs...>{});
  }
  static void set_table(Fetch& fetch, const State& state, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            auto& alternative = std::get<I>(fetch);
            alternative.matches =
                QueryFilterTraits<Fs>::matches_component_set(std::get<I>(state), query_detail::TableContains{&table});
            if (alternative.matches) QueryFilterTraits<Fs>::set_table(alternative.fetch, std::get<I>(state), table);
          }(),
          ...);
    }(std::index_sequence_for<Fs...>{});
  }
  static void set_archetype(Fetch& fetch, const State& state, const Archetype& archetype, Table& table) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            auto& alternative = std::get<I>(fetch);
            alternative.matches = QueryFilterTraits<Fs>::matches_component_set(
                std::get<I>(state), query_detail::ArchetypeContains{&archetype});
            if (alternative.matches) {
              QueryFilterTraits<Fs>::set_archetype(alternative.fetch, std::get<I>(state), archetype, table);
            }
          }(),
          ...);
    }(std::index_sequence_for<Fs...>{});
  }
  // Alternatives in declaration order, stopping at the first that passes; one
  // whose components the storage lacks fails.
  static bool filter_fetch(const Fetch& fetch, Entity entity, std::size_t row) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ((std::get<I>(fetch).matches &&
               QueryFilterTraits<Fs>::filter_fetch(std::get<I>(fetch).fetch, entity, row)) ||
              ...);
    }(std::index_sequence_for<Fs...>{});
  }
};

}  // namespace kelvra_ecs
