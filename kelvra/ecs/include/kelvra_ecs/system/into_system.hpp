#pragma once

#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/system/function_system.hpp"
#include "kelvra_ecs/query/query_param.hpp"

#include <type_traits>
#include <utility>

namespace kelvra_ecs {

// The system made from callable F: exclusive when its first parameter is
// World&, a function system otherwise.
namespace system_detail {
template <class F, bool EXCLUSIVE = TakesWorldFirst<typename CallableSignature<F>::Args>::value>
struct SystemOfImpl {
  using type = FunctionSystem<F>;
};
template <class F>
struct SystemOfImpl<F, true> {
  using type = ExclusiveFunctionSystem<F>;
};
}  // namespace system_detail

template <class F>
using SystemOf = typename system_detail::SystemOfImpl<F>::type;

// The system of plain function `F`: into_system<my_system>().
template <auto F>
[[nodiscard]] auto into_system() {
  return SystemOf<SystemFn<F>>(SystemFn<F>{});
}

// The system of a lambda or other function object with one call operator.
template <class F>
[[nodiscard]] auto into_system(F&& function) {
  using C = std::decay_t<F>;
  static_assert(!std::is_pointer_v<C>,
                "plain functions become systems through into_system<f>(), so that every function has its own "
                "system type");
  static_assert(system_detail::HasPlainCallOperator<C>,
                "a system callable needs one non-template call operator (no auto parameters)");
  return SystemOf<C>(std::forward<F>(function));
}

// The set of every system made from plain function F, for ordering against
// it: before(system_type_set<my_system>()).
template <auto F>
[[nodiscard]] Interned<SystemSet> system_type_set() {
  return SystemTypeSetCore(type_id<decltype(into_system<F>())>()).intern();
}

}  // namespace kelvra_ecs
