#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <functional>
#include <type_traits>
#include <utility>

// Queries as system parameters: `Query<D, F>` hands out every matched entity,
// `Single<D, F>` exactly one (the system is skipped otherwise).
namespace kelvra_ecs {

// The item of a query that matched exactly one entity.
template <QueryData D, QueryFilter F = std::tuple<>>
class Single {
 public:
  using Item = typename Query<D, F>::LookupItem;

  explicit Single(Item item) noexcept(std::is_nothrow_move_constructible_v<Item>) : item_(std::move(item)) {}

  // The item: a component reference for a plain `const T&` term, the item
  // itself (a Mut, a tuple ...) otherwise.
  [[nodiscard]] decltype(auto) get() noexcept {
    if constexpr (IS_REFERENCE) {
      return item_.get();
    } else {
      return (item_);
    }
  }
  [[nodiscard]] decltype(auto) operator*() noexcept { return get(); }
  // Member access on the component; through a Mut it marks the value changed.
  [[nodiscard]] decltype(auto) operator->() noexcept {
    if constexpr (IS_REFERENCE) {
      return &item_.get();
    } else if constexpr (requires { item_.operator->(); }) {
      return (item_);
    } else {
      return &item_;
    }
  }
  [[nodiscard]] Item into_inner() && noexcept(std::is_nothrow_move_constructible_v<Item>) { return std::move(item_); }

 private:
  static constexpr bool IS_REFERENCE = std::is_reference_v<typename Query<D, F>::Item>;

  Item item_;
};

namespace query_param_detail {
// Aborts with error K0001 when the query's access collides with what the
// system's earlier parameters claim; otherwise adds it to the system's access.
void claim_query_access(const SystemMetadata& meta, FilteredAccessSet& access, const FilteredAccess& query_access,
                        const World& world);
[[nodiscard]] ValidationResult single_validation(const QuerySingleError& error);
[[noreturn]] void panic_single_missing(const QuerySingleError& error);
}  // namespace query_param_detail

// What Query and Single share: the state and its access claim.
template <QueryData D, QueryFilter F>
struct QueryParamTraitsBase : SystemParamDefaults {
  static constexpr bool READ_ONLY = QueryDataTraits<D>::IS_READ_ONLY;
  using State = QueryState<D, F>;

  [[nodiscard]] static State init_state(World& world) { return State(world); }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& world) {
    query_param_detail::claim_query_access(meta, access, state.component_access(), world);
  }
};

template <QueryData D, QueryFilter F>
struct SystemParamTraits<Query<D, F>> : QueryParamTraitsBase<D, F> {
  using State = QueryState<D, F>;

  [[nodiscard]] static Query<D, F> get_param(State& state, const SystemMetadata& meta, UnsafeWorldCell world,
                                             Tick this_run) {
    state.update_archetypes(world);
    return Query<D, F>(world, state, meta.last_run, this_run);
  }
};

template <QueryData D, QueryFilter F>
struct SystemParamTraits<Single<D, F>> : QueryParamTraitsBase<D, F> {
  using State = QueryState<D, F>;

  // Skipped, not failed, unless exactly one entity matches.
  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata& meta,
                                                       UnsafeWorldCell world) {
    state.update_archetypes(world);
    auto single = Query<D, F>(world, state, meta.last_run, world.change_tick()).single_inner();
    if (single) return {};
    return query_param_detail::single_validation(single.error());
  }
  [[nodiscard]] static Single<D, F> get_param(State& state, const SystemMetadata& meta, UnsafeWorldCell world,
                                              Tick this_run) {
    state.update_archetypes(world);
    auto single = Query<D, F>(world, state, meta.last_run, this_run).single_inner();
    if (!single) query_param_detail::panic_single_missing(single.error());
    return Single<D, F>(std::move(*single));
  }
};

}  // namespace kelvra_ecs
