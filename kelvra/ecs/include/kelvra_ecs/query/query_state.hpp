#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/query/query_data.hpp"
#include "kelvra_ecs/query/query_filter.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "kelvra_ecs/world/world_id.hpp"

#include <platform/base/bit_set.hpp>

#include <atomic>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

// What a query keeps between runs: the access it claims and the tables or
// archetypes it matched so far, extended as the world creates archetypes.
namespace kelvra_ecs {

template <QueryData D, QueryFilter F>
class Query;

// What one matched entity cost the last parallel iterations of a query state,
// in picoseconds of work (0 until measured). Parallel iteration reads it to
// decide how many tasks pay for waking the workers. Copies take the value.
class ParIterCost {
 public:
  ParIterCost() = default;
  ParIterCost(const ParIterCost& other) noexcept : picos_(other.picos()) {}
  ParIterCost& operator=(const ParIterCost& other) noexcept {
    picos_.store(other.picos(), std::memory_order_relaxed);
    return *this;
  }

  [[nodiscard]] std::uint32_t picos() const noexcept { return picos_.load(std::memory_order_relaxed); }
  // Takes in a run that spent `nanos` of work on `entities` entities, averaged
  // with the runs before, so that one slow run (a preempted batch) does not
  // decide the next ones alone.
  void record(std::uint64_t nanos, std::uint64_t entities) noexcept;

 private:
  std::atomic<std::uint32_t> picos_{0};
};

// The type-independent part of a query state. Matching lives here, out of
// line; the typed front end hands in its `matches_component_set` tests as a
// function over a pointer to its term states.
class QueryStateCore {
 public:
  // Whether the query's data and filter terms can match an archetype with
  // this component set.
  using MatchesComponentSetFn = bool (*)(const void* term_states, const Archetype& archetype);

  QueryStateCore(WorldId world_id, FilteredAccess component_access, bool is_dense,
                 MatchesComponentSetFn matches_component_set) noexcept
      : world_id_(world_id),
        component_access_(std::move(component_access)),
        matches_component_set_(matches_component_set),
        is_dense_(is_dense) {}

  // Examines the archetypes the world created since the previous update: only
  // those listed under the rarest required component, or all new ones when
  // the query requires nothing. Aborts when `world` is not the state's world.
  void update_archetypes(const World& world, const void* term_states) {
    // The common case of a run: the same world, no archetype made since the last update.
    if (world.id() == world_id_ && archetype_generation_ == world.archetypes().len()) [[likely]]
      return;
    update_new_archetypes(world, term_states);
  }
  // Adds the archetype (and its table) to the matched lists when the terms
  // and at least one filter set accept it.
  void new_archetype(const Archetype& archetype, const void* term_states);
  // Aborts with the mismatched-world message when `id` is another world's.
  void validate_world(WorldId id) const {
    if (id != world_id_) [[unlikely]]
      panic_mismatched_world(id);
  }

  [[nodiscard]] WorldId world_id() const noexcept { return world_id_; }
  // Number of the world's archetypes already examined.
  [[nodiscard]] std::uint32_t archetype_generation() const noexcept { return archetype_generation_; }
  [[nodiscard]] const FixedBitSet& matched_tables() const noexcept { return matched_tables_; }
  [[nodiscard]] const FixedBitSet& matched_archetypes() const noexcept { return matched_archetypes_; }
  [[nodiscard]] const FilteredAccess& component_access() const noexcept { return component_access_; }
  // Table ids when dense, archetype ids otherwise, in first-match order.
  [[nodiscard]] std::span<const std::uint32_t> matched_storage_ids() const noexcept {
    return matched_storage_ids_;
  }
  // Whether iteration walks tables rather than archetypes.
  [[nodiscard]] bool is_dense() const noexcept { return is_dense_; }
  // Measured by parallel iteration, which reads the state as const.
  [[nodiscard]] ParIterCost& par_iter_cost() const noexcept { return par_iter_cost_; }

 private:
  [[nodiscard]] bool filter_sets_match(const Archetype& archetype) const noexcept;
  // The update_archetypes walk, for a world other than the state's (which aborts) or one with new
  // archetypes.
  void update_new_archetypes(const World& world, const void* term_states);
  [[noreturn]] void panic_mismatched_world(WorldId id) const;

  WorldId world_id_;
  std::uint32_t archetype_generation_ = 0;
  FixedBitSet matched_tables_;
  FixedBitSet matched_archetypes_;
  FilteredAccess component_access_;
  std::vector<std::uint32_t> matched_storage_ids_;
  MatchesComponentSetFn matches_component_set_;
  bool is_dense_;
  mutable ParIterCost par_iter_cost_;
};

// The state of one query type at one place of use: the core plus the data
// and filter term states. Build it once from the world it will query.
template <QueryData D, QueryFilter F = std::tuple<>>
class QueryState {
 public:
  using DataTraits = QueryDataTraits<D>;
  using FilterTraits = QueryFilterTraits<F>;
  using FetchState = typename DataTraits::State;
  using FilterState = typename FilterTraits::State;

  // Whether the terms alone allow walking tables: every component they name
  // is table-stored. The default query filters may still make a state sparse.
  static constexpr bool STATICALLY_DENSE = DataTraits::IS_DENSE && FilterTraits::IS_DENSE;

  // Registers the data components, then the filter components; assembles the
  // access (data terms, then the filter terms' access merged in); applies the
  // world's DefaultQueryFilters when it holds them; and matches every
  // archetype that exists already.
  explicit QueryState(World& world) : QueryState(world, init_terms(world)) {}

  // Brings the matched lists up to date with the world's archetypes.
  void update_archetypes(const World& world) { core_.update_archetypes(world, &terms_); }
  void update_archetypes(UnsafeWorldCell world) { update_archetypes(world.world()); }
  void validate_world(WorldId id) const { core_.validate_world(id); }

  // A query over `world` as world-level access sees it: changes since the
  // world's last change tick count. Updates the matched lists first.
  [[nodiscard]] Query<D, F> query(World& world);
  // The same with run ticks chosen by the caller.
  [[nodiscard]] Query<D, F> query_with_ticks(World& world, Tick last_run, Tick this_run);

  [[nodiscard]] const QueryStateCore& core() const noexcept { return core_; }
  [[nodiscard]] WorldId world_id() const noexcept { return core_.world_id(); }
  [[nodiscard]] std::uint32_t archetype_generation() const noexcept { return core_.archetype_generation(); }
  [[nodiscard]] const FixedBitSet& matched_tables() const noexcept { return core_.matched_tables(); }
  [[nodiscard]] const FixedBitSet& matched_archetypes() const noexcept { return core_.matched_archetypes(); }
  [[nodiscard]] const FilteredAccess& component_access() const noexcept { return core_.component_access(); }
  [[nodiscard]] std::span<const std::uint32_t> matched_storage_ids() const noexcept {
    return core_.matched_storage_ids();
  }
  [[nodiscard]] bool is_dense() const noexcept { return core_.is_dense(); }
  [[nodiscard]] const FetchState& fetch_state() const noexcept { return terms_.fetch; }
  [[nodiscard]] const FilterState& filter_state() const noexcept { return terms_.filter; }

 private:
  struct Terms {
    FetchState fetch;
    FilterState filter;
  };

  static Terms init_terms(World& world) {
    FetchState fetch = DataTraits::init_state(world);
    FilterState filter = FilterTraits::init_state(world);
    return Terms{std::move(fetch), std::move(filter)};
  }

  QueryState(World& world, Terms terms) : terms_(std::move(terms)), core_(make_core(world, terms_)) {
    update_archetypes(world);
  }

  static QueryStateCore make_core(World& world, const Terms& terms) {
    FilteredAccess access;
    DataTraits::update_component_access(terms.fetch, access);
    FilteredAccess filter_access;
    FilterTraits::update_component_access(terms.filter, filter_access);
    access.extend(filter_access);
    bool is_dense = STATICALLY_DENSE;
    if (const DefaultQueryFilters* defaults = world.get_resource<DefaultQueryFilters>()) {
      defaults->modify_access(access);
      is_dense = is_dense && defaults->is_dense(world.components());
    }
    return QueryStateCore(world.id(), std::move(access), is_dense, &matches_component_set);
  }

  static bool matches_component_set(const void* term_states, const Archetype& archetype) {
    const Terms& terms = *static_cast<const Terms*>(term_states);
    const query_detail::ArchetypeContains contains{&archetype};
    return DataTraits::matches_component_set(terms.fetch, contains) &&
           FilterTraits::matches_component_set(terms.filter, contains);
  }

  Terms terms_;
  QueryStateCore core_;
};

}  // namespace kelvra_ecs
