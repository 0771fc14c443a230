#pragma once

#include <platform/base/panic.hpp>

#include <string>

namespace platform::testing {

// The message of the panic `f` raises, or "<no panic>".
template <class F>
std::string panic_text(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

}  // namespace platform::testing
