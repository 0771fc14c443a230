/*
 * Lays vector-math values out as flat arrays of scalars and passes them through the serial Writer
 * and Reader as tuple structs. A Flat specialisation gives a type's scalar type, element count and
 * the conversions to and from the array; matrices and affine transforms build theirs from their
 * parts through Composite. The Form specialisation for Flattened types sits on top: write flattens
 * the value and sends one element per scalar, and read has FlatVisitor collect the same number of
 * scalars before the value is rebuilt. Type name, count and element order make up the stored form,
 * so a change to one of them must be made in both directions.
 */
#pragma once

// The written and read form of the vector-math types: a tuple struct named by
// the type ("Vec3", "Mat4", "BVec3A" ...) whose elements are the scalar
// components, flattened in field order: a vector's or quaternion's x, y, z, w;
// a matrix's columns one after the other; an affine transform's matrix
// columns and then its translation. The hidden fourth lane of the 16-byte
// three-lane types is never written. Reading takes exactly that many scalars
// of the component type from a sequence.

#include "platform/serial/form.hpp"

#include <platform/vecmath/vecmath.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::serial {

namespace vecmath_form {

// One vector-math type as a flat array of scalars: the type's name, the
// scalar type and count, and the two conversions.
template <class T>
struct Flat;

// Holds only for types with a Flat specialisation: the primary template is declared but not
// defined, so asking it for COUNT is a substitution failure, not a hard error. This keeps the Form
// specialisation below from matching unrelated types.
template <class T>
concept Flattened = requires {
  Flat<T>::COUNT;
};

template <class T, std::size_t N>
using Scalars = std::array<T, N>;

// Copies `from` into `out` at `at`, returning the next free index.
template <class S, std::size_t N, std::size_t M>
constexpr std::size_t put(Scalars<S, N>& out, std::size_t at, const Scalars<S, M>& from) {
  // There is no bounds check, so at + M must not exceed N. Composite::join meets this because its
  // output is as long as all its parts together.
  for (std::size_t i = 0; i < M; ++i) out[at + i] = from[i];
  return at + M;
}
// The inverse of put: M is given by the caller and N is deduced from the array. It needs at + M <=
// N, and does not advance the index, which the caller does itself.
template <class S, std::size_t M, std::size_t N>
constexpr Scalars<S, M> take(const Scalars<S, N>& in, std::size_t at) {
  Scalars<S, M> out{};
  for (std::size_t i = 0; i < M; ++i) out[i] = in[at + i];
  return out;
}

// The names of the concrete types; the templates alone do not know them.
template <class T>
inline constexpr std::string_view NAME = "";
// Specialises NAME for the alias and turns the alias's spelling into the string, so Vec3 gets
// "Vec3". The spelling is part of the written form. Two aliases of one and the same type cannot
// both be listed, as that would define the specialisation twice.
#define PLATFORM_SERIAL_VECMATH_NAME(TYPE) \
  template <>                              \
  inline constexpr std::string_view NAME<::vecmath::TYPE> = #TYPE;
PLATFORM_SERIAL_VECMATH_NAME(Vec2)
PLATFORM_SERIAL_VECMATH_NAME(Vec3)
PLATFORM_SERIAL_VECMATH_NAME(Vec3A)
PLATFORM_SERIAL_VECMATH_NAME(Vec4)
PLATFORM_SERIAL_VECMATH_NAME(DVec2)
PLATFORM_SERIAL_VECMATH_NAME(DVec3)
PLATFORM_SERIAL_VECMATH_NAME(DVec4)
PLATFORM_SERIAL_VECMATH_NAME(I8Vec2)
PLATFORM_SERIAL_VECMATH_NAME(I8Vec3)
PLATFORM_SERIAL_VECMATH_NAME(I8Vec4)
PLATFORM_SERIAL_VECMATH_NAME(U8Vec2)
PLATFORM_SERIAL_VECMATH_NAME(U8Vec3)
PLATFORM_SERIAL_VECMATH_NAME(U8Vec4)
PLATFORM_SERIAL_VECMATH_NAME(I16Vec2)
PLATFORM_SERIAL_VECMATH_NAME(I16Vec3)
PLATFORM_SERIAL_VECMATH_NAME(I16Vec4)
PLATFORM_SERIAL_VECMATH_NAME(U16Vec2)
PLATFORM_SERIAL_VECMATH_NAME(U16Vec3)
PLATFORM_SERIAL_VECMATH_NAME(U16Vec4)
PLATFORM_SERIAL_VECMATH_NAME(IVec2)
PLATFORM_SERIAL_VECMATH_NAME(IVec3)
PLATFORM_SERIAL_VECMATH_NAME(IVec4)
PLATFORM_SERIAL_VECMATH_NAME(UVec2)
PLATFORM_SERIAL_VECMATH_NAME(UVec3)
PLATFORM_SERIAL_VECMATH_NAME(UVec4)
PLATFORM_SERIAL_VECMATH_NAME(I64Vec2)
PLATFORM_SERIAL_VECMATH_NAME(I64Vec3)
PLATFORM_SERIAL_VECMATH_NAME(I64Vec4)
PLATFORM_SERIAL_VECMATH_NAME(U64Vec2)
PLATFORM_SERIAL_VECMATH_NAME(U64Vec3)
PLATFORM_SERIAL_VECMATH_NAME(U64Vec4)
PLATFORM_SERIAL_VECMATH_NAME(BVec2)
PLATFORM_SERIAL_VECMATH_NAME(BVec3)
PLATFORM_SERIAL_VECMATH_NAME(BVec4)
PLATFORM_SERIAL_VECMATH_NAME(BVec3A)
PLATFORM_SERIAL_VECMATH_NAME(BVec4A)
PLATFORM_SERIAL_VECMATH_NAME(Quat)
PLATFORM_SERIAL_VECMATH_NAME(DQuat)
PLATFORM_SERIAL_VECMATH_NAME(Mat2)
PLATFORM_SERIAL_VECMATH_NAME(Mat3)
PLATFORM_SERIAL_VECMATH_NAME(Mat3A)
PLATFORM_SERIAL_VECMATH_NAME(Mat4)
PLATFORM_SERIAL_VECMATH_NAME(DMat2)
PLATFORM_SERIAL_VECMATH_NAME(DMat3)
PLATFORM_SERIAL_VECMATH_NAME(DMat4)
PLATFORM_SERIAL_VECMATH_NAME(Affine2)
PLATFORM_SERIAL_VECMATH_NAME(Affine3A)
PLATFORM_SERIAL_VECMATH_NAME(DAffine2)
PLATFORM_SERIAL_VECMATH_NAME(DAffine3)
#undef PLATFORM_SERIAL_VECMATH_NAME

template <class T>
struct Flat<::vecmath::Vec2T<T>> {
  using Scalar = T;
  static constexpr std::size_t COUNT = 2;
  // The order inside the braces is the order of the written elements, and from must index them in
  // that same order. The other specialisations follow the same rule.
  static constexpr Scalars<T, 2> to(const ::vecmath::Vec2T<T>& v) { return {v.x, v.y}; }
  static constexpr ::vecmath::Vec2T<T> from(const Scalars<T, 2>& s) { return {s[0], s[1]}; }
};
template <class T, std::size_t Align>
struct Flat<::vecmath::Vec3T<T, Align>> {
  using Scalar = T;
  // Align is a template parameter here, so differently aligned three-lane vectors share this
  // layout and differ only in their NAME.
  static constexpr std::size_t COUNT = 3;
  static constexpr Scalars<T, 3> to(const ::vecmath::Vec3T<T, Align>& v) { return {v.x, v.y, v.z}; }
  static constexpr ::vecmath::Vec3T<T, Align> from(const Scalars<T, 3>& s) { return {s[0], s[1], s[2]}; }
};
template <class T>
struct Flat<::vecmath::Vec4T<T>> {
  using Scalar = T;
  static constexpr std::size_t COUNT = 4;
  static constexpr Scalars<T, 4> to(const ::vecmath::Vec4T<T>& v) { return {v.x, v.y, v.z, v.w}; }
  static constexpr ::vecmath::Vec4T<T> from(const Scalars<T, 4>& s) { return {s[0], s[1], s[2], s[3]}; }
};
template <class T>
struct Flat<::vecmath::QuatT<T>> {
  using Scalar = T;
  static constexpr std::size_t COUNT = 4;
  static constexpr Scalars<T, 4> to(const ::vecmath::QuatT<T>& q) { return {q.x, q.y, q.z, q.w}; }
  // Read as written: a quaternion is never normalised on the way in.
  static constexpr ::vecmath::QuatT<T> from(const Scalars<T, 4>& s) {
    ::vecmath::QuatT<T> q;
    // Set member by member, so the result does not depend on the order in which QuatT declares its
    // fields or takes constructor arguments.
    q.x = s[0];
    q.y = s[1];
    q.z = s[2];
    q.w = s[3];
    return q;
  }
};
template <>
struct Flat<::vecmath::BVec2> {
  using Scalar = bool;
  static constexpr std::size_t COUNT = 2;
  static constexpr Scalars<bool, 2> to(const ::vecmath::BVec2& v) { return {v.x, v.y}; }
  static constexpr ::vecmath::BVec2 from(const Scalars<bool, 2>& s) { return {s[0], s[1]}; }
};
template <>
struct Flat<::vecmath::BVec3> {
  using Scalar = bool;
  static constexpr std::size_t COUNT = 3;
  static constexpr Scalars<bool, 3> to(const ::vecmath::BVec3& v) { return {v.x, v.y, v.z}; }
  static constexpr ::vecmath::BVec3 from(const Scalars<bool, 3>& s) { return {s[0], s[1], s[2]}; }
};
template <>
struct Flat<::vecmath::BVec4> {
  using Scalar = bool;
  static constexpr std::size_t COUNT = 4;
  static constexpr Scalars<bool, 4> to(const ::vecmath::BVec4& v) { return {v.x, v.y, v.z, v.w}; }
  static constexpr ::vecmath::BVec4 from(const Scalars<bool, 4>& s) { return {s[0], s[1], s[2], s[3]}; }
};
template <>
struct Flat<::vecmath::BVec3A> {
  using Scalar = bool;
  static constexpr std::size_t COUNT = 3;
  // Converts to BVec3 first and reuses its Flat, so the masks of both types keep one element
  // order.
  static constexpr Scalars<bool, 3> to(const ::vecmath::BVec3A& v) {
    return Flat<::vecmath::BVec3>::to(v.to_bvec3());
  }
  static constexpr ::vecmath::BVec3A from(const Scalars<bool, 3>& s) { return {s[0], s[1], s[2]}; }
};
template <>
struct Flat<::vecmath::BVec4A> {
  using Scalar = bool;
  static constexpr std::size_t COUNT = 4;
  static constexpr Scalars<bool, 4> to(const ::vecmath::BVec4A& v) {
    return Flat<::vecmath::BVec4>::to(v.to_bvec4());
  }
  static constexpr ::vecmath::BVec4A from(const Scalars<bool, 4>& s) { return {s[0], s[1], s[2], s[3]}; }
};

// A type made of columns (matrices) or of a matrix and a translation (affine
// transforms): the parts' scalars one after the other.
template <class... Parts>
struct Composite {
  using Scalar = typename Flat<std::tuple_element_t<0, std::tuple<Parts...>>>::Scalar;
  // The sum over the parts: three columns of three scalars give 9. Scalar is taken from the first
  // part alone, but a part with another scalar type does not compile in join, because put deduces
  // one S from both arrays.
  static constexpr std::size_t COUNT = (Flat<Parts>::COUNT + ...);

  template <class... Members>
  static constexpr Scalars<Scalar, COUNT> join(const Members&... parts) {
    Scalars<Scalar, COUNT> out{};
    // The comma fold below runs left to right, each put handing the next free index to the
    // following part. For two columns of two scalars, at goes 0, 2, 4 and ends equal to COUNT.
    std::size_t at = 0;
    ((at = put(out, at, Flat<Members>::to(parts))), ...);
    return out;
  }
  // Each part rebuilt from its run of scalars, in order.
  static constexpr std::tuple<Parts...> split(const Scalars<Scalar, COUNT>& s) {
    std::size_t at = 0;
    // The braces matter: elements of a braced list are evaluated left to right, while the order of
    // arguments in parentheses is unspecified. Each lambda call reads at and then advances it, so
    // another order would give parts the wrong scalars. For a Mat2T the first call takes indices 0
    // and 1, the second 2 and 3.
    return std::tuple<Parts...>{[&] {
      auto part = Flat<Parts>::from(take<Scalar, Flat<Parts>::COUNT>(s, at));
      at += Flat<Parts>::COUNT;
      return part;
    }()...};
  }
};

template <class T>
struct Flat<::vecmath::Mat2T<T>> : Composite<::vecmath::Vec2T<T>, ::vecmath::Vec2T<T>> {
  using M = ::vecmath::Mat2T<T>;
  // Flat:: is needed because the base class depends on T, and an unqualified join would not be
  // looked up there.
  static constexpr auto to(const M& m) { return Flat::join(m.x_axis, m.y_axis); }
  // The argument type is left open here; split's parameter still demands exactly Scalars<Scalar,
  // COUNT>.
  static constexpr M from(const auto& s) {
    auto [x, y] = Flat::split(s);
    M m;
    m.x_axis = x;
    m.y_axis = y;
    return m;
  }
};
// The parameter is the column type, not the scalar, so plain and aligned columns are both covered
// and the scalar type comes from Flat<V>.
template <class V>
struct Flat<::vecmath::Mat3T<V>> : Composite<V, V, V> {
  using M = ::vecmath::Mat3T<V>;
  static constexpr auto to(const M& m) { return Flat::join(m.x_axis, m.y_axis, m.z_axis); }
  static constexpr M from(const auto& s) {
    auto [x, y, z] = Flat::split(s);
    M m;
    m.x_axis = x;
    m.y_axis = y;
    m.z_axis = z;
    return m;
  }
};
template <class T>
struct Flat<::vecmath::Mat4T<T>>
    : Composite<::vecmath::Vec4T<T>, ::vecmath::Vec4T<T>, ::vecmath::Vec4T<T>, ::vecmath::Vec4T<T>> {
  using M = ::vecmath::Mat4T<T>;
  // Column n starts at index 4n: x_axis fills 0 to 3 and w_axis 12 to 15.
  static constexpr auto to(const M& m) { return Flat::join(m.x_axis, m.y_axis, m.z_axis, m.w_axis); }
  static constexpr M from(const auto& s) {
    auto [x, y, z, w] = Flat::split(s);
    M m;
    m.x_axis = x;
    m.y_axis = y;
    m.z_axis = z;
    m.w_axis = w;
    return m;
  }
};
// Composites nest: the matrix is flattened by its own Flat into 4 scalars and copied as one block,
// so the translation starts at index 4. Its type is read off the member with decltype and needs a
// Flat of its own.
template <class T>
struct Flat<::vecmath::Affine2T<T>>
    : Composite<::vecmath::Mat2T<T>, decltype(::vecmath::Affine2T<T>{}.translation)> {
  using A = ::vecmath::Affine2T<T>;
  static constexpr auto to(const A& a) { return Flat::join(a.matrix2, a.translation); }
  static constexpr A from(const auto& s) {
    auto [matrix, translation] = Flat::split(s);
    A a;
    a.matrix2 = matrix;
    a.translation = translation;
    return a;
  }
};
// Here V is the translation's type and the matrix type is read off the member, so the pair follows
// whatever Affine3T declares. With nine matrix scalars the translation starts at index 9.
template <class V>
struct Flat<::vecmath::Affine3T<V>> : Composite<decltype(::vecmath::Affine3T<V>{}.matrix3), V> {
  using A = ::vecmath::Affine3T<V>;
  static constexpr auto to(const A& a) { return Flat::join(a.matrix3, a.translation); }
  static constexpr A from(const auto& s) {
    auto [matrix, translation] = Flat::split(s);
    A a;
    a.matrix3 = matrix;
    a.translation = translation;
    return a;
  }
};

// The expectation a short sequence is reported against: "a sequence of 3 f32 values".
template <class T>
std::string expectation() {
  using Scalar = typename Flat<T>::Scalar;
  // The if constexpr chain discards the branches not taken, so integer_name is instantiated only
  // for scalars that are neither bool, float nor double.
  std::string scalar;
  if constexpr (std::is_same_v<Scalar, bool>) {
    scalar = "bool";
  } else if constexpr (std::is_same_v<Scalar, float>) {
    scalar = "f32";
  } else if constexpr (std::is_same_v<Scalar, double>) {
    scalar = "f64";
  } else {
    scalar = std::string(detail::integer_name<Scalar>());
  }
  return "a sequence of " + std::to_string(Flat<T>::COUNT) + " " + scalar + " values";
}

// Overrides only visit_seq, so a type is read element by element. The value is built after all
// COUNT scalars have arrived; a failure part-way leaves nothing kept.
template <class T>
class FlatVisitor final : public ValueVisitor<T> {
 public:
  using Scalar = typename Flat<T>::Scalar;
  [[nodiscard]] std::string expecting() const override { return expectation<T>(); }
  Status visit_seq(SeqAccess& seq) override {
    Scalars<Scalar, Flat<T>::COUNT> scalars{};
    for (std::size_t i = 0; i < Flat<T>::COUNT; ++i) {
      auto element = seq.template next_element<Scalar>();
      // Two separate outcomes: a failed Result means the element could not be read, while an empty
      // optional means the sequence ended early. In the second case i equals the number of
      // elements read, so a three-element type given two values reports length 2.
      if (!element) return fail(std::move(element).error());
      if (!*element) return fail(Error::invalid_length(i, expecting()));
      scalars[i] = **element;
    }
    // No element past COUNT is asked for, so a surplus one is left to the reader that supplied
    // seq.
    return this->done(Flat<T>::from(scalars));
  }
};

}  // namespace vecmath_form

template <vecmath_form::Flattened T>
struct Form<T> {
  using F = vecmath_form::Flat<T>;

  static Status write(const T& value, Writer& writer) {
    // The announced length is exact, since to returns an array of COUNT scalars.
    auto seq = writer.write_tuple_struct(vecmath_form::NAME<T>, F::COUNT);
    if (!seq) return fail(std::move(seq).error());
    for (const auto& scalar : F::to(value)) {
      // Serialize::of only borrows the scalar; the array returned by to lives until the loop ends,
      // so the view stays valid. A failed element returns at once, without calling end.
      if (auto r = (*seq)->element(Serialize::of(scalar)); !r) return r;
    }
    return (*seq)->end();
  }
  // Asks for the same name and count that write announces. The visitor is a local that the
  // callback fills before read_with hands the result back.
  static Result<T> read(Reader& reader) {
    vecmath_form::FlatVisitor<T> visitor;
    return read_with<T>(
        visitor, [&](Visitor& v) { return reader.read_tuple_struct(vecmath_form::NAME<T>, F::COUNT, v); });
  }
};

// A rotation order: a unit variant of "EulerRot", found by its name.
template <>
struct Form<::vecmath::EulerRot> {
  static Status write(::vecmath::EulerRot order, Writer& writer);
  static Result<::vecmath::EulerRot> read(Reader& reader);
};

}  // namespace platform::serial
