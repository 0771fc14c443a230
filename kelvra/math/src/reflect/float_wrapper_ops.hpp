#pragma once

// The tuple-struct operations of the math types that wrap one f32 (FloatOrd,
// AspectRatio): the generated operations of their declarations, with the
// Reflect table their public header names, equality by the type's own
// operator== against a concrete value of the type only, the debug text
// "Name(<float>)" and the hash the type chooses.

#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvra_math::float_wrapper_reflect {

// `Own` supplies `TABLE` (a reference to the table the header declares),
// `NAME` (the debug name) and `hash(const T&)` (an optional 64-bit hash).
template <class T, class Own>
struct FloatWrapperOps : kelvra_reflect::OwnTupleStructBase<T, FloatWrapperOps<T, Own>> {
  using Base = kelvra_reflect::OwnTupleStructBase<T, FloatWrapperOps<T, Own>>;
  using Base::DECL;
  using Base::self;

  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using TupleStructRef = kelvra_reflect::TupleStructRef;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Own::TABLE;

  static float stored(const void* p) { return std::get<0>(DECL.fields).get(self(p)); }

  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) { return Own::hash(self(p)); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.debug_tuple(Own::NAME).field(stored(p)).finish();
  }

  // A value from any tuple struct whose field 0 converts as an f32; `make` wraps the float.
  template <class Make>
  static std::optional<T> from_reflect(PartialReflectRef value, Make make) {
    std::optional<TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
    if (!from) return std::nullopt;
    std::optional<PartialReflectRef> first = from->field(0);
    if (!first) return std::nullopt;
    std::optional<float> converted = kelvra_reflect::FromReflect<float>::from_reflect(*first);
    if (!converted) return std::nullopt;
    return make(*converted);
  }
};

}  // namespace kelvra_math::float_wrapper_reflect
