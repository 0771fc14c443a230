#pragma once

#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Function systems: an ordinary function (or lambda) whose parameters are
// system parameters, fetched from the world before every call.
//
//   void move_players(Query<Mut<Position>, With<Player>> players, Res<Time> time);
//   schedule.add_systems(into_system<move_players>());
//   schedule.add_systems(into_system([](Commands commands) { ... }));
//
// Each function gets its own system type: plain functions through the
// template argument of into_system<f>(), lambdas through their closure type.
// Two functions of the same signature are therefore never the same system
// type. A function whose first parameter is `World&` becomes an exclusive
// system (exclusive_system.hpp).
namespace kelvra_ecs {

// The callable type of plain function `F`, one type per function.
template <auto F>
struct SystemFn {
  static_assert(std::is_function_v<std::remove_pointer_t<decltype(F)>>, "SystemFn wraps a plain function");
  static constexpr auto FUNCTION = F;
};

namespace system_detail {

template <class... T>
struct TypeList {};

template <class Sig>
struct Signature;
template <class R, class... A>
struct Signature<R(A...)> {
  using Out = R;
  using Args = TypeList<A...>;
};
template <class R, class... A>
struct Signature<R(A...) noexcept> : Signature<R(A...)> {};

template <class M>
struct MemberSignature;
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...)> : Signature<R(A...)> {};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) const> : Signature<R(A...)> {};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) noexcept> : Signature<R(A...)> {};
template <class R, class C, class... A>
struct MemberSignature<R (C::*)(A...) const noexcept> : Signature<R(A...)> {};

// The output and parameter list of a system callable.
template <class F>
struct CallableSignature : MemberSignature<decltype(&F::operator())> {};
template <auto F>
struct CallableSignature<SystemFn<F>> : Signature<std::remove_pointer_t<decltype(F)>> {};

template <class F>
concept HasPlainCallOperator = requires { &F::operator(); };

template <class F, class... A>
decltype(auto) invoke_callable(F& f, A&&... args) {
  if constexpr (requires { F::FUNCTION; }) {
    return F::FUNCTION(std::forward<A>(args)...);
  } else {
    return std::invoke(f, std::forward<A>(args)...);
  }
}

// Hands a fetched parameter to the function: as an lvalue to a parameter
// declared as a non-const reference, as an rvalue otherwise.
template <class Declared, class P>
decltype(auto) pass_param(P& fetched) noexcept {
  if constexpr (std::is_lvalue_reference_v<Declared> && !std::is_const_v<std::remove_reference_t<Declared>>) {
    return (fetched);
  } else {
    return std::move(fetched);
  }
}

template <class Out>
concept SystemOutput = std::is_void_v<Out> || std::same_as<Out, bool>;

// The function system's interface: read-only when every parameter is.
template <class Derived, class Out, bool READ_ONLY>
class FunctionSystemInterface : public MetadataSystem<System<Out>> {};

template <class Derived, class Out>
class FunctionSystemInterface<Derived, Out, true> : public MetadataSystem<ReadOnlySystem<Out>> {
 public:
  SystemResult<Out> run_readonly(const World& world) override {
    // Every parameter only reads, so the shared world is never written.
    return static_cast<Derived*>(this)->run_without_applying_deferred(const_cast<World&>(world));
  }
};

// A fixed list of values, one per index, built and read without std::tuple, whose layers of
// helpers would be instantiated anew for every system's parameter list. Braced initialisation
// builds the values in order.
template <std::size_t I, class T>
struct Slot {
  T value;
};

template <class Indices, class... T>
struct Slots;
template <std::size_t... I, class... T>
struct Slots<std::index_sequence<I...>, T...> : Slot<I, T>... {};

template <std::size_t I, class T>
constexpr T& slot(Slot<I, T>& s) noexcept {
  return s.value;
}

// A system's bound parameter state, kept behind a pointer with its own destroyer so the system
// needs neither std::optional nor std::unique_ptr instantiated for its state type.
class StateBox {
 public:
  StateBox() noexcept = default;
  StateBox(const StateBox&) = delete;
  StateBox& operator=(const StateBox&) = delete;
  StateBox(StateBox&& other) noexcept : value_(other.value_), drop_(other.drop_) { other.value_ = nullptr; }
  StateBox& operator=(StateBox&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.value_;
      drop_ = other.drop_;
      other.value_ = nullptr;
    }
    return *this;
  }
  ~StateBox() { reset(); }

  // Takes ownership of `value`, made with new, dropping the state held before.
  template <class T>
  void adopt(T* value) noexcept {
    reset();
    value_ = value;
    drop_ = [](void* p) noexcept { delete static_cast<T*>(p); };
  }
  void reset() noexcept {
    if (value_ != nullptr) drop_(value_);
    value_ = nullptr;
  }
  [[nodiscard]] bool has_value() const noexcept { return value_ != nullptr; }
  [[nodiscard]] void* get() const noexcept { return value_; }

 private:
  void* value_ = nullptr;
  void (*drop_)(void*) noexcept = nullptr;
};

template <class F, class Out, class Declared, class Indices>
class FunctionSystemImpl;

template <class F, class Out, class... Declared, std::size_t... I>
class FunctionSystemImpl<F, Out, TypeList<Declared...>, std::index_sequence<I...>> final
    : public FunctionSystemInterface<FunctionSystemImpl<F, Out, TypeList<Declared...>, std::index_sequence<I...>>,
                                     Out, (ReadOnlySystemParam<std::remove_cvref_t<Declared>> && ...)> {
  static_assert((SystemParam<std::remove_cvref_t<Declared>> && ...),
                "every parameter of a function system must be a system parameter");
  static_assert(SystemOutput<Out>, "a system returns nothing, or a bool for a run condition");

  template <std::size_t N>
  using Param = std::remove_cvref_t<std::tuple_element_t<N, std::tuple<Declared...>>>;
  template <std::size_t N>
  using Traits = SystemParamTraits<Param<N>>;

  using States = Slots<std::index_sequence<I...>, SystemParamState<std::remove_cvref_t<Declared>>...>;

  struct BoundState {
    explicit BoundState(World& world) : params{{Traits<I>::init_state(world)}...}, world_id(world.id()) {}

    States params;
    WorldId world_id;
  };

 public:
  // The parameter types in declaration order.
  using Params = std::tuple<std::remove_cvref_t<Declared>...>;

  explicit FunctionSystemImpl(F function) : function_(std::move(function)) {}

  [[nodiscard]] bool is_initialized() const noexcept { return state_.has_value(); }
  // The cached state of parameter N; the system must be initialised.
  template <std::size_t N>
  [[nodiscard]] SystemParamState<Param<N>>& param_state() noexcept {
    return slot<N>(bound().params);
  }

  [[nodiscard]] TypeId type_id() const override { return kelvra_ecs::type_id<FunctionSystemImpl>(); }

  // Binds the system to `world` on first use; later calls keep the parameter
  // state. A claim that aborts on a conflict leaves a fresh system unbound,
  // so it can never run with access that failed its checks.
  FilteredAccessSet initialize(World& world) override {
    if (state_.has_value() && bound().world_id != world.id()) {
      system_detail::panic_initialized_with_other_world(bound().world_id, world.id());
    }
    const bool fresh = !state_.has_value();
    if (fresh) state_.adopt(new BoundState(world));
    meta_.last_run = initial_last_run_tick(world.change_tick());
    meta_.system_type = type_id();
    FilteredAccessSet access;
    try {
      (Traits<I>::init_access(slot<I>(bound().params), meta_, access, world), ...);
    } catch (...) {
      if (fresh) state_.reset();
      throw;
    }
    return access;
  }

  [[nodiscard]] ValidationResult validate_param_unsafe(UnsafeWorldCell world) override {
    check_state(world);
    return validate_params(world);
  }

  SystemResult<Out> run_unsafe(UnsafeWorldCell world) override {
    const Tick this_run = world.world_mut().increment_change_tick_shared();
    check_state(world);
    return run_body(world, this_run);
  }

  SystemResult<Out> run_without_applying_deferred(World& world) override {
    check_state(world.id());
    const UnsafeWorldCell cell = world.as_unsafe_world_cell();
    if (ValidationResult valid = validate_params(cell); !valid) {
      return platform::base::Unexpected(RunSystemError::from_validation(std::move(valid).error()));
    }
    // The caller holds the world exclusively: no atomic needed for the tick.
    return run_body(cell, world.increment_change_tick());
  }

  SystemResult<Out> run(World& world) override {
    SystemResult<Out> result = run_without_applying_deferred(world);
    if (result) apply_deferred(world);
    return result;
  }

  void apply_deferred([[maybe_unused]] World& world) override {
    if (!state_.has_value()) system_detail::panic_state_not_found();
    (Traits<I>::apply(slot<I>(bound().params), meta_, world), ...);
  }

  void queue_deferred([[maybe_unused]] DeferredWorld world) override {
    if (!state_.has_value()) system_detail::panic_state_not_found();
    (Traits<I>::queue(slot<I>(bound().params), meta_, world), ...);
  }

  [[nodiscard]] std::vector<Interned<SystemSet>> default_system_sets() const override {
    return {SystemTypeSetCore(kelvra_ecs::type_id<FunctionSystemImpl>()).intern()};
  }

 private:
  using Base = FunctionSystemInterface<FunctionSystemImpl, Out, (ReadOnlySystemParam<std::remove_cvref_t<Declared>> && ...)>;
  using Base::meta_;

  [[nodiscard]] BoundState& bound() const noexcept { return *static_cast<BoundState*>(state_.get()); }

  void check_state(UnsafeWorldCell world) const { check_state(world.world().id()); }
  void check_state(WorldId world) const {
    if (!state_.has_value()) [[unlikely]]
      system_detail::panic_state_not_found();
    if (bound().world_id != world) [[unlikely]]
      system_detail::panic_mismatched_world(bound().world_id, world);
  }
  // Whether every parameter can be fetched, in declaration order; the first
  // failure stops the checks. The state is known to be bound to the world.
  [[nodiscard]] ValidationResult validate_params([[maybe_unused]] UnsafeWorldCell world) {
    ValidationResult result;
    (void)(system_param_detail::passed(result, Traits<I>::validate_param(slot<I>(bound().params), meta_, world)) &&
           ...);
    return result;
  }

  // Fetches every parameter in declaration order, calls the function and
  // records the run. A panic in the function leaves the last run as it was.
  SystemResult<Out> run_body([[maybe_unused]] UnsafeWorldCell world, [[maybe_unused]] Tick this_run) {
    Slots<std::index_sequence<I...>, Param<I>...> fetched{
        {Traits<I>::get_param(slot<I>(bound().params), meta_, world, this_run)}...};
    if constexpr (std::is_void_v<Out>) {
      invoke_callable(function_, pass_param<Declared>(slot<I>(fetched))...);
      meta_.last_run = this_run;
      return {};
    } else {
      const Out output = invoke_callable(function_, pass_param<Declared>(slot<I>(fetched))...);
      meta_.last_run = this_run;
      return output;
    }
  }

  F function_;
  StateBox state_;
};

template <class F, class Sig = CallableSignature<F>>
struct FunctionSystemFor {
  template <class... A>
  static auto select(TypeList<A...>)
      -> FunctionSystemImpl<F, typename Sig::Out, TypeList<A...>, std::index_sequence_for<A...>>;
  using type = decltype(select(typename Sig::Args{}));
};

}  // namespace system_detail

// The system type of callable F (a SystemFn or a closure type).
template <class F>
using FunctionSystem = typename system_detail::FunctionSystemFor<F>::type;

}  // namespace kelvra_ecs
