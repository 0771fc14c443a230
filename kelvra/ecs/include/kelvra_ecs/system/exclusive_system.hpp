#pragma once

#include "kelvra_ecs/system/function_system.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Exclusive systems: functions that take the whole world (`World&` first)
// plus parameters that need no world access, such as `Local` values. They run
// on the thread that owns the world with nothing else running, see changes
// relative to their own previous run, and flush the world when they return.
namespace kelvra_ecs {

// Parameters of exclusive systems, described like system parameters but
// without world access:
//   using State = ...;
//   static State init_state();
//   static P get_param(State&, const SystemMetadata&);
template <class P>
struct ExclusiveSystemParamTraits;

template <class T>
struct ExclusiveSystemParamTraits<Local<T>> {
  static_assert(std::is_default_constructible_v<T>, "a Local value starts as its type's default");
  using State = T;
  [[nodiscard]] static State init_state() { return T{}; }
  [[nodiscard]] static Local<T> get_param(State& state, const SystemMetadata&) noexcept { return Local<T>(state); }
};

template <class P>
concept ExclusiveSystemParam = requires { typename ExclusiveSystemParamTraits<P>::State; };

namespace system_detail {

template <class F, class Out, class Declared, class Indices>
class ExclusiveFunctionSystemImpl;

template <class F, class Out, class... Declared, std::size_t... I>
class ExclusiveFunctionSystemImpl<F, Out, TypeList<Declared...>, std::index_sequence<I...>> final
    : public MetadataSystem<System<Out>> {
  static_assert((ExclusiveSystemParam<std::remove_cvref_t<Declared>> && ...),
                "an exclusive system takes World& and then only parameters without world access, such as Local");
  static_assert(SystemOutput<Out>, "a system returns nothing, or a bool for a run condition");

  template <std::size_t N>
  using Param = std::remove_cvref_t<std::tuple_element_t<N, std::tuple<Declared...>>>;
  template <std::size_t N>
  using Traits = ExclusiveSystemParamTraits<Param<N>>;

 public:
  explicit ExclusiveFunctionSystemImpl(F function) : function_(std::move(function)) {
    meta_.flags = FLAG_NOT_SEND | FLAG_EXCLUSIVE;
  }

  [[nodiscard]] TypeId type_id() const override { return kelvra_ecs::type_id<ExclusiveFunctionSystemImpl>(); }

  // Resets the last run and makes fresh parameter state: every Local starts
  // over. No world binding: any world may be used.
  FilteredAccessSet initialize(World& world) override {
    meta_.last_run = initial_last_run_tick(world.change_tick());
    param_state_.adopt(new States{{Traits<I>::init_state()}...});
    return {};
  }

  [[nodiscard]] ValidationResult validate_param_unsafe(UnsafeWorldCell) override { return {}; }
  [[nodiscard]] ValidationResult validate_param(const World&) override { return {}; }

  SystemResult<Out> run_unsafe(UnsafeWorldCell world) override { return run_exclusive(world.world_mut()); }
  SystemResult<Out> run(World& world) override { return run_exclusive(world); }
  SystemResult<Out> run_without_applying_deferred(World& world) override { return run_exclusive(world); }

  // The body applies its effects directly.
  void apply_deferred(World&) override {}
  void queue_deferred(DeferredWorld) override {}

  [[nodiscard]] std::vector<Interned<SystemSet>> default_system_sets() const override {
    return {SystemTypeSetCore(kelvra_ecs::type_id<ExclusiveFunctionSystemImpl>()).intern()};
  }

 private:
  using MetadataSystem<System<Out>>::meta_;

  // Runs the body with the world's last-change tick standing in for this
  // system's last run, flushes, then records the run and advances the change
  // tick. A panic restores the last-change tick and skips the rest.
  SystemResult<Out> run_exclusive(World& world) {
    return world.last_change_tick_scope(meta_.last_run, [&](World& scoped) -> SystemResult<Out> {
      if (!param_state_.has_value()) system_detail::panic_param_state_not_found();
      States& states = *static_cast<States*>(param_state_.get());
      Slots<std::index_sequence<I...>, Param<I>...> fetched{{Traits<I>::get_param(slot<I>(states), meta_)}...};
      if constexpr (std::is_void_v<Out>) {
        invoke_callable(function_, scoped, pass_param<Declared>(slot<I>(fetched))...);
        finish_run(scoped);
        return {};
      } else {
        const Out output = invoke_callable(function_, scoped, pass_param<Declared>(slot<I>(fetched))...);
        finish_run(scoped);
        return output;
      }
    });
  }

  void finish_run(World& world) {
    world.flush();
    meta_.last_run = world.change_tick();
    world.increment_change_tick();
  }

  using States =
      Slots<std::index_sequence<I...>, typename ExclusiveSystemParamTraits<std::remove_cvref_t<Declared>>::State...>;

  F function_;
  StateBox param_state_;
};

template <class F, class Sig = CallableSignature<F>>
struct ExclusiveFunctionSystemFor {
  template <class... A>
  static auto select(TypeList<World&, A...>)
      -> ExclusiveFunctionSystemImpl<F, typename Sig::Out, TypeList<A...>, std::index_sequence_for<A...>>;
  using type = decltype(select(typename Sig::Args{}));
};

template <class Args>
struct TakesWorldFirst : std::false_type {};
template <class... A>
struct TakesWorldFirst<TypeList<World&, A...>> : std::true_type {};

}  // namespace system_detail

// The system type of callable F whose first parameter is World&.
template <class F>
using ExclusiveFunctionSystem = typename system_detail::ExclusiveFunctionSystemFor<F>::type;

// The marker system at whose place executors apply the queued buffers of the
// systems before it. Running it directly does nothing.
class ApplyDeferred final : public System<> {
 public:
  [[nodiscard]] DebugName name() const override { return DebugName::type_name(); }
  [[nodiscard]] TypeId type_id() const override { return kelvra_ecs::type_id<ApplyDeferred>(); }
  [[nodiscard]] std::uint8_t flags() const override { return FLAG_NOT_SEND | FLAG_EXCLUSIVE; }

  FilteredAccessSet initialize(World&) override { return {}; }
  [[nodiscard]] ValidationResult validate_param_unsafe(UnsafeWorldCell) override { return {}; }
  [[nodiscard]] ValidationResult validate_param(const World&) override { return {}; }
  SystemResult<void> run_unsafe(UnsafeWorldCell) override { return {}; }
  SystemResult<void> run(World&) override { return {}; }
  SystemResult<void> run_without_applying_deferred(World&) override { return {}; }
  void apply_deferred(World&) override {}
  void queue_deferred(DeferredWorld) override {}
  void check_change_tick(Tick) override {}
  [[nodiscard]] std::vector<Interned<SystemSet>> default_system_sets() const override {
    return {SystemTypeSetCore(kelvra_ecs::type_id<ApplyDeferred>()).intern()};
  }
  // Always MAX_TICK_AGE; setting it is ignored.
  [[nodiscard]] Tick get_last_run() const override { return Tick{MAX_TICK_AGE}; }
  void set_last_run(Tick) override {}
};

// Whether `system` is the ApplyDeferred marker.
[[nodiscard]] inline bool is_apply_deferred(const SystemBase& system) {
  return system.type_id() == type_id<ApplyDeferred>();
}

}  // namespace kelvra_ecs
