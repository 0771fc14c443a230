#pragma once

#include <string>
#include <utility>

#include <platform/base/expected.hpp>

namespace kelvra_render::render_resource {

// What a creation of a GPU object answers: the object, or why there is none.
template <class T>
using Made = platform::base::Expected<T, std::string>;

// Panics with "a fixed GPU object was refused: <reason>".
[[noreturn]] void panic_refused(const std::string& reason);

// The object of a creation from a descriptor the code itself fixes, which the device takes unless
// the program is broken: a refusal panics with its reason. Creations from settings or outside data
// handle the refusal instead.
template <class T>
[[nodiscard]] T or_panic(Made<T> made) {
  if (!made) panic_refused(made.error());
  return std::move(*made);
}

}  // namespace kelvra_render::render_resource
