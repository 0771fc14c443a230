#pragma once

// Small helpers for the tests of reflected types: the debug text of a reflected value, and the
// error of a failed apply as its variant. Only test programs include this header. The namespace is
// not called `testing`, so that a test which opens kelvra_reflect still names the test framework's
// `testing` unambiguously.

#include "kelvra_reflect/debug.hpp"
#include "kelvra_reflect/refs.hpp"

#include <stdexcept>
#include <string>
#include <variant>

namespace kelvra_reflect::checks {

// The value's debug text, as a log line would show it.
inline std::string debug_of(PartialReflectRef value) {
  std::string out;
  Formatter f(out);
  (void)value.debug(f);
  return out;
}

// A copy of the apply error's variant `T`, which outlives the result it came from. Throws (failing
// the test) when the apply succeeded or failed with another variant.
template <class T>
T error_as(const ApplyResult& result) {
  if (result) throw std::runtime_error("the apply succeeded");
  const T* error = std::get_if<T>(&result.error().value);
  if (error == nullptr) throw std::runtime_error("another apply error: " + result.error().message());
  return *error;
}

}  // namespace kelvra_reflect::checks
