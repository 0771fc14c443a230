#pragma once

#include "platform/serial/error.hpp"

#include <cstddef>
#include <string>

// What the object-notation reader and writer can be told.
namespace platform::ron {

// Syntax extensions. A text switches them on with an attribute at its top,
// `#![enable(implicit_some, unwrap_newtypes)]`; a reader may start with some on.
enum class Extension : unsigned {
  None = 0,
  // A present optional value may be written bare, without `Some(...)`.
  ImplicitSome = 1U << 0,
  // A newtype struct may be written as its one field, without `(...)`.
  UnwrapNewtypes = 1U << 1,
  // A newtype variant whose field is a struct may be written `Variant(a: 1)`
  // instead of `Variant((a: 1))`.
  UnwrapVariantNewtypes = 1U << 2,
};

[[nodiscard]] constexpr Extension operator|(Extension a, Extension b) noexcept {
  return static_cast<Extension>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
[[nodiscard]] constexpr bool has(Extension set, Extension one) noexcept {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

inline constexpr std::size_t DEFAULT_RECURSION_LIMIT = 128;
// The deepest nesting a reader or writer goes to whatever it is told: each
// level is a few calls deep on the stack.
inline constexpr std::size_t MAX_RECURSION_LIMIT = 256;

struct ReadOptions {
  // Every nested value counts one level: records, tuples, lists, maps,
  // `Some(...)`, newtypes and variant payloads, the implicit and unwrapped ones too.
  // Capped at MAX_RECURSION_LIMIT.
  std::size_t recursion_limit = DEFAULT_RECURSION_LIMIT;
  Extension extensions = Extension::None;
  // `Short`: the error texts of settings files ("Expected comma", "Expected closing `)`",
  // "Expected boolean", "Integer is out of bounds", ...; docs/ron.md), and a tuple with an
  // element too many fails at that element with "Expected closing `)`".
  serial::Wording wording = serial::Wording::Detailed;
};

struct WriteOptions {
  // Records, lists and maps on lines of their own, indented by `indent` per
  // level, with a comma after every entry; tuples stay on one line. When
  // false, the compact form: no spaces, no line breaks, no trailing commas.
  bool pretty = true;
  std::string indent = "    ";
  std::string new_line = "\n";
  // Write the names of structs, tuple structs, newtype and unit structs.
  bool struct_names = false;
  // Capped at MAX_RECURSION_LIMIT.
  std::size_t recursion_limit = DEFAULT_RECURSION_LIMIT;
};

}  // namespace platform::ron
