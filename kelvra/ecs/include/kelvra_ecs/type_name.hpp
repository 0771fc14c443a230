#pragma once

#include <string_view>

namespace kelvra_ecs {

// The full name of C++ type T as the compiler spells it ("ns::Foo",
// "std::tuple<ns::A, ns::B>"). Used only by the few messages that print a
// type's path even though DebugName keeps no names.
template <class T>
[[nodiscard]] std::string_view full_type_name() noexcept {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const std::string_view marker = "T = ";
  const std::size_t start = signature.find(marker);
  if (start == std::string_view::npos) return signature;
  const std::size_t begin = start + marker.size();
  // GCC appends "; std::string_view = ..." after the argument; Clang closes
  // the bracket right after it.
  std::size_t end = signature.find("; std::string_view", begin);
  if (end == std::string_view::npos) end = signature.rfind(']');
  if (end == std::string_view::npos || end < begin) return signature.substr(begin);
  return signature.substr(begin, end - begin);
}

}  // namespace kelvra_ecs
