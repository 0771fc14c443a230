#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/system/system_param.hpp"

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

// A bundle of system parameters whose accesses may conflict with one another,
// handed out one at a time:
//
//   void sync(ParamSet<Query<Mut<Position>>, Query<Mut<Position>, With<Player>>> set) {
//     for (auto position : set.p0().iter()) ...
//     auto players = set.p1();
//   }
//
// Each member is checked against the system's other parameters as if it were
// the only member; the members are never checked against one another. The
// system then claims the union of their accesses, so other systems see every
// member's reads and writes.
namespace kelvra_ecs {

template <SystemParam... P>
class ParamSet {
 public:
  using States = std::tuple<SystemParamState<P>...>;
  template <std::size_t I>
  using Member = std::tuple_element_t<I, std::tuple<P...>>;

  // Keeps a copy of the metadata: a member fetched later still sees the last run the set was
  // fetched with, even where the caller moves the system's last run on right after the fetch (a
  // SystemState does).
  ParamSet(States& states, const SystemMetadata& meta, UnsafeWorldCell world, Tick this_run) noexcept
      : states_(&states), meta_(meta), world_(world), this_run_(this_run) {}

  // Member I, fetched anew. Only one member may be in use at a time: a
  // member fetched earlier must not be used once another one is fetched.
  template <std::size_t I>
  [[nodiscard]] Member<I> p() {
    return SystemParamTraits<Member<I>>::get_param(std::get<I>(*states_), meta_, world_, this_run_);
  }
  [[nodiscard]] auto p0() { return p<0>(); }
  [[nodiscard]] auto p1() requires(sizeof...(P) > 1) { return p<1>(); }
  [[nodiscard]] auto p2() requires(sizeof...(P) > 2) { return p<2>(); }
  [[nodiscard]] auto p3() requires(sizeof...(P) > 3) { return p<3>(); }

 private:
  States* states_;
  SystemMetadata meta_;
  UnsafeWorldCell world_;
  Tick this_run_;
};

template <SystemParam... P>
struct SystemParamTraits<ParamSet<P...>> : SystemParamDefaults {
  static_assert(sizeof...(P) > 0, "a ParamSet holds at least one parameter");
  static constexpr bool READ_ONLY = (SystemParamTraits<P>::READ_ONLY && ...);
  using State = std::tuple<SystemParamState<P>...>;

  [[nodiscard]] static State init_state(World& world) {
    // Braces evaluate left to right: members initialise in declaration order.
    return State{SystemParamTraits<P>::init_state(world)...};
  }

  // Every member claims against a copy of what the system held before the
  // set; what the copies gained is then added to the system's access.
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& world) {
    const std::size_t before = access.filtered().size();
    std::vector<FilteredAccess> gained;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (claim_member<I>(std::get<I>(state), meta, access, world, before, gained), ...);
    }
    (std::index_sequence_for<P...>{});
    for (FilteredAccess& filtered : gained) access.add(std::move(filtered));
  }

  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata& meta,
                                                       UnsafeWorldCell world) {
    ValidationResult result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((result = SystemParamTraits<P>::validate_param(std::get<I>(state), meta, world),
              result.has_value()) &&
             ...);
    }
    (std::index_sequence_for<P...>{});
    return result;
  }

  [[nodiscard]] static ParamSet<P...> get_param(State& state, const SystemMetadata& meta,
                                                UnsafeWorldCell world, Tick this_run) noexcept {
    return ParamSet<P...>(state, meta, world, this_run);
  }

  static void apply(State& state, const SystemMetadata& meta, World& world) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (SystemParamTraits<P>::apply(std::get<I>(state), meta, world), ...);
    }
    (std::index_sequence_for<P...>{});
  }
  static void queue(State& state, const SystemMetadata& meta, DeferredWorld world) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (SystemParamTraits<P>::queue(std::get<I>(state), meta, world), ...);
    }
    (std::index_sequence_for<P...>{});
  }

 private:
  template <std::size_t I, class S>
  static void claim_member(S& member_state, SystemMetadata& meta, const FilteredAccessSet& access,
                           World& world, std::size_t before, std::vector<FilteredAccess>& gained) {
    FilteredAccessSet trial = access;
    SystemParamTraits<std::tuple_element_t<I, std::tuple<P...>>>::init_access(member_state, meta, trial,
                                                                              world);
    const std::vector<FilteredAccess>& entries = trial.filtered();
    gained.insert(gained.end(), entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end());
  }
};

}  // namespace kelvra_ecs
