#pragma once

#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <cstddef>
#include <tuple>
#include <utility>

namespace kelvra_ecs {

namespace system_detail {
[[noreturn]] void panic_system_state_mismatched_world(WorldId created, WorldId used);
}  // namespace system_detail

// System parameters fetched outside any schedule, for code that holds a world
// and wants what a system would get:
//
//   SystemState<Query<const Position&>, Res<Time>> state(world);
//   auto [positions, time] = state.get(world);
//   ...
//   state.apply(world);
//
// The parameter state is made once; every use checks that the world is the
// one the state was made from.
template <SystemParam... P>
class SystemState {
  using Indices = std::index_sequence_for<P...>;

 public:
  // Makes the parameter state, checks the parameters' claims against one
  // another (a conflict aborts) and starts MAX_TICK_AGE behind the world.
  explicit SystemState(World& world)
      : params_{SystemParamTraits<P>::init_state(world)...}, world_id_(world.id()) {
    meta_.last_run = initial_last_run_tick(world.change_tick());
    std::apply([&](auto&... state) { (SystemParamTraits<P>::init_access(state, meta_, access_, world), ...); },
               params_);
  }
  SystemState(const SystemState&) = delete;
  SystemState& operator=(const SystemState&) = delete;
  // Moving keeps the last run and the world; items fetched before refer to
  // the old place and must be gone by then.
  SystemState(SystemState&&) = default;
  SystemState& operator=(SystemState&&) = default;

  [[nodiscard]] const SystemMetadata& meta() const noexcept { return meta_; }
  [[nodiscard]] WorldId world_id() const noexcept { return world_id_; }
  // What the parameters declared they access in the world, as a system's would be.
  [[nodiscard]] const FilteredAccessSet& access() const noexcept { return access_; }

  // Whether every parameter can be fetched now, in declaration order.
  [[nodiscard]] ValidationResult validate_param(World& world) {
    return validate_param_unsafe(world.as_unsafe_world_cell());
  }
  // The same on a world that others may be reading meanwhile: the caller
  // guarantees that nobody writes what the parameters read.
  [[nodiscard]] ValidationResult validate_param_unsafe(UnsafeWorldCell world) {
    validate_world(world.world().id());
    ValidationResult result;
    std::apply(
        [&](auto&... state) {
          (void)(system_param_detail::passed(result, SystemParamTraits<P>::validate_param(state, meta_, world)) &&
                 ...);
        },
        params_);
    return result;
  }

  // The parameters for one use, fetched in declaration order with a fresh run
  // tick, which then becomes the last run. A missing resource aborts here;
  // call validate_param first to ask.
  [[nodiscard]] std::tuple<P...> get(World& world) { return get_unsafe(world.as_unsafe_world_cell()); }
  // The same from a world that other threads may be reading meanwhile, each
  // through a state of its own: the run tick is taken by one atomic addition,
  // so every fetch gets a tick of its own. The caller guarantees that nobody
  // writes what the parameters read while their items are in use.
  [[nodiscard]] std::tuple<P...> get_unsafe(UnsafeWorldCell world) {
    validate_world(world.world().id());
    const Tick this_run = world.world_mut().increment_change_tick_shared();
    std::tuple<P...> fetched = std::apply(
        [&](auto&... state) {
          return std::tuple<P...>{SystemParamTraits<P>::get_param(state, meta_, world, this_run)...};
        },
        params_);
    meta_.last_run = this_run;
    return fetched;
  }

  // Applies what the parameters queued (commands, buffers) to the world.
  void apply(World& world) {
    validate_world(world.id());
    std::apply([&](auto&... state) { (SystemParamTraits<P>::apply(state, meta_, world), ...); }, params_);
  }

 private:
  void validate_world(WorldId id) const {
    if (id != world_id_) system_detail::panic_system_state_mismatched_world(world_id_, id);
  }

  std::tuple<SystemParamState<P>...> params_;
  WorldId world_id_;
  SystemMetadata meta_;
  FilteredAccessSet access_;
};

}  // namespace kelvra_ecs
