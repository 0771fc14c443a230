#pragma once

// Reflection and text form of the rectangles.
//
// - `Rect`, `IRect`, `URect` reflect as structs of "min" then "max" under
//   "kelvra_math::rects::rect::Rect", "kelvra_math::rects::irect::IRect" and
//   "kelvra_math::rects::urect::URect". Built from any struct value starting from the default
//   rectangle (a missing or unconvertible corner stays (0, 0)); equal by reflection only to a
//   value of their own type; `IRect` and `URect` answer a hash, `Rect` none.
// - Registration: pointer views, conversion, default, writing, reading, in that order; the corner's
//   vector type is the one dependency. Each has a start-up registration node.
// - Text form: a struct "Rect" (or "IRect", "URect") with named fields in any order (keys by name,
//   as a string or bytes, or by unsigned index 0 and 1; other keys are skipped with their values)
//   or a sequence of the two corners. The corners are read and stored as written.

#include "kelvra_math/rects.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math {

inline constexpr kelvra_reflect::Traits RECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone |
    kelvra_reflect::Traits::Debug;
inline constexpr kelvra_reflect::Traits INTEGER_RECT_TRAITS = RECT_TRAITS | kelvra_reflect::Traits::Hash;

KELVRA_REFLECT_STRUCT(Rect, KELVRA_NAMED_PATH("kelvra_math::rects::rect", "Rect"), RECT_TRAITS,
                      field("min", &Rect::min), field("max", &Rect::max))
KELVRA_REFLECT_STRUCT(IRect, KELVRA_NAMED_PATH("kelvra_math::rects::irect", "IRect"), INTEGER_RECT_TRAITS,
                      field("min", &IRect::min), field("max", &IRect::max))
KELVRA_REFLECT_STRUCT(URect, KELVRA_NAMED_PATH("kelvra_math::rects::urect", "URect"), INTEGER_RECT_TRAITS,
                      field("min", &URect::min), field("max", &URect::max))

}  // namespace kelvra_math

template <>
struct platform::serial::Form<kelvra_math::Rect> {
  static Status write(const kelvra_math::Rect& value, Writer& writer);
  static Result<kelvra_math::Rect> read(Reader& reader);
};
template <>
struct platform::serial::Form<kelvra_math::IRect> {
  static Status write(const kelvra_math::IRect& value, Writer& writer);
  static Result<kelvra_math::IRect> read(Reader& reader);
};
template <>
struct platform::serial::Form<kelvra_math::URect> {
  static Status write(const kelvra_math::URect& value, Writer& writer);
  static Result<kelvra_math::URect> read(Reader& reader);
};

namespace kelvra_math::rects_reflect {
kelvra_reflect::TypeRegistration rect_registration();
kelvra_reflect::TypeRegistration irect_registration();
kelvra_reflect::TypeRegistration urect_registration();
}  // namespace kelvra_math::rects_reflect

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_math::Rect> : DeclaredRegistration<kelvra_math::Rect> {
  static TypeRegistration get_type_registration() { return kelvra_math::rects_reflect::rect_registration(); }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_math::IRect> : DeclaredRegistration<kelvra_math::IRect> {
  static TypeRegistration get_type_registration() { return kelvra_math::rects_reflect::irect_registration(); }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_math::URect> : DeclaredRegistration<kelvra_math::URect> {
  static TypeRegistration get_type_registration() { return kelvra_math::rects_reflect::urect_registration(); }
};
