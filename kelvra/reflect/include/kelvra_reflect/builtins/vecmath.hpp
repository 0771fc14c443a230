#pragma once

// Reflection of the vector-math value types: the vectors of every scalar, the boolean vectors, the
// boolean masks BVec3A and BVec4A, the quaternions, matrices and affine transforms. Every type is
// named "vecmath::" + its name (module path and package "vecmath").
//
// 47 types reflect as structs with named fields ("x" .. "w"; matrices "x_axis" .. "w_axis"; affine
// transforms "matrix2" or "matrix3", then "translation"), reached in place. The masks reflect as
// opaque values. What differs from a declared struct's generated operations:
//   - equality: only a value of exactly the same type compares, component by component (IEEE for
//     floats; the hidden fourth lane of Vec3A, Mat3A and Affine3A never counts); never undecided;
//   - hash: present for the integer vectors only (type id, then the components in field order);
//   - debug: the value's own form, "Vec3(1.0, 2.0, 3.0)", "Mat2 { x_axis: Vec2(1.0, 0.0), ... }",
//     boolean lanes as 32-bit masks ("BVec2(0xffffffff, 0x0)");
//   - from_reflect: any struct view converts, starting from the type's default (zero, identity)
//     and taking each field that converts exactly (no numeric conversion).
// The masks answer no equality and no hash, and apply, convert and compare only against their own
// type.
//
// The operations are compiled once, in the library; this header only declares them, so that a
// translation unit reflecting these values instantiates none of them.

#include <kelvra_reflect/declare/declare.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/bvec.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Applies X to the name of each reflected vector-math type (in namespace vecmath), the rotation
// order aside.
// clang-format off
#define KELVRA_FOR_EACH_VECMATH_TYPE(X)                                                       \
  X(Vec2) X(Vec3) X(Vec3A) X(Vec4) X(DVec2) X(DVec3) X(DVec4)                                 \
  X(IVec2) X(IVec3) X(IVec4) X(UVec2) X(UVec3) X(UVec4)                                       \
  X(I8Vec2) X(I8Vec3) X(I8Vec4) X(U8Vec2) X(U8Vec3) X(U8Vec4)                                 \
  X(I16Vec2) X(I16Vec3) X(I16Vec4) X(U16Vec2) X(U16Vec3) X(U16Vec4)                           \
  X(I64Vec2) X(I64Vec3) X(I64Vec4) X(U64Vec2) X(U64Vec3) X(U64Vec4)                           \
  X(BVec2) X(BVec3) X(BVec4) X(BVec3A) X(BVec4A)                                              \
  X(Mat2) X(Mat3) X(Mat3A) X(Mat4) X(DMat2) X(DMat3) X(DMat4)                                 \
  X(Quat) X(DQuat) X(Affine2) X(Affine3A) X(DAffine2) X(DAffine3)
// clang-format on

namespace kelvra_reflect {

// A list of 2D or 3D float vectors (the shapes' vertex lists) answers an appended item that does not
// convert to a vector with MismatchedTypes instead of stopping the program.
template <class T>
struct ListAppendReportsMismatch;
template <>
struct ListAppendReportsMismatch<vecmath::Vec2> : std::true_type {};
template <>
struct ListAppendReportsMismatch<vecmath::Vec3> : std::true_type {};

// The module path (and package) of every vector-math type.
inline constexpr std::string_view VECMATH_MODULE = "vecmath";

namespace vecmath_reflect {

// The reflection of one vector-math type; defined and instantiated in the library only.
template <class T>
struct VecmathType {
  static const ReflectTable TABLE;
  static const TypeInfo& type_info();
  static std::optional<T> from_reflect(PartialReflectRef value);
};

inline constexpr Traits VALUE_TRAITS = Traits::Default | Traits::Clone | Traits::PartialEq;
inline constexpr Traits MASK_TRAITS = Traits::Default | Traits::Clone;

}  // namespace vecmath_reflect

// Points TypeInfo, the Reflect table and FromReflect of a declared vector-math type at the
// library's single instantiation. FromReflect is only declared here: defined inline, its optional
// result type would be instantiated for all 49 types in every unit that includes this header.
#define KELVRA_VECMATH_LINK(TYPE)                                                \
  template <>                                                                    \
  struct Typed<::vecmath::TYPE> {                                                \
    static const TypeInfo& type_info() {                                         \
      return vecmath_reflect::VecmathType<::vecmath::TYPE>::type_info();         \
    }                                                                            \
  };                                                                             \
  template <>                                                                    \
  struct ReflectTableOf<::vecmath::TYPE> {                                       \
    static constexpr const ReflectTable* get() {                                 \
      return &vecmath_reflect::VecmathType<::vecmath::TYPE>::TABLE;              \
    }                                                                            \
  };                                                                             \
  template <>                                                                    \
  struct FromReflect<::vecmath::TYPE> {                                          \
    static std::optional<::vecmath::TYPE> from_reflect(PartialReflectRef value); \
  };                                                                             \
  extern template struct vecmath_reflect::VecmathType<::vecmath::TYPE>;

#define KELVRA_VECMATH_FIELDS_XY(TYPE) field("x", &::vecmath::TYPE::x), field("y", &::vecmath::TYPE::y)
#define KELVRA_VECMATH_FIELDS_XYZ(TYPE) KELVRA_VECMATH_FIELDS_XY(TYPE), field("z", &::vecmath::TYPE::z)
#define KELVRA_VECMATH_FIELDS_XYZW(TYPE) KELVRA_VECMATH_FIELDS_XYZ(TYPE), field("w", &::vecmath::TYPE::w)
#define KELVRA_VECMATH_COLUMNS_2(TYPE) \
  field("x_axis", &::vecmath::TYPE::x_axis), field("y_axis", &::vecmath::TYPE::y_axis)
#define KELVRA_VECMATH_COLUMNS_3(TYPE) \
  KELVRA_VECMATH_COLUMNS_2(TYPE), field("z_axis", &::vecmath::TYPE::z_axis)
#define KELVRA_VECMATH_COLUMNS_4(TYPE) \
  KELVRA_VECMATH_COLUMNS_3(TYPE), field("w_axis", &::vecmath::TYPE::w_axis)

// One struct-shaped type: its declaration (path "vecmath::TYPE", the given fields) and its link.
#define KELVRA_VECMATH_STRUCT(TYPE, FIELDS)                                            \
  KELVRA_REFLECT_STRUCT(::vecmath::TYPE, KELVRA_NAMED_PATH("vecmath", #TYPE),          \
                        ::kelvra_reflect::vecmath_reflect::VALUE_TRAITS, FIELDS(TYPE)) \
  KELVRA_VECMATH_LINK(TYPE)

#define KELVRA_VECMATH_VECTORS(PREFIX)                           \
  KELVRA_VECMATH_STRUCT(PREFIX##Vec2, KELVRA_VECMATH_FIELDS_XY)  \
  KELVRA_VECMATH_STRUCT(PREFIX##Vec3, KELVRA_VECMATH_FIELDS_XYZ) \
  KELVRA_VECMATH_STRUCT(PREFIX##Vec4, KELVRA_VECMATH_FIELDS_XYZW)

// Vectors, in the order: single precision, double precision, the integer vectors, booleans.
KELVRA_VECMATH_VECTORS()
KELVRA_VECMATH_STRUCT(Vec3A, KELVRA_VECMATH_FIELDS_XYZ)
KELVRA_VECMATH_VECTORS(D)
KELVRA_VECMATH_VECTORS(I8)
KELVRA_VECMATH_VECTORS(U8)
KELVRA_VECMATH_VECTORS(I16)
KELVRA_VECMATH_VECTORS(U16)
KELVRA_VECMATH_VECTORS(I)
KELVRA_VECMATH_VECTORS(U)
KELVRA_VECMATH_VECTORS(I64)
KELVRA_VECMATH_VECTORS(U64)
KELVRA_VECMATH_VECTORS(B)

// Quaternions: the vector part x, y, z, then w.
KELVRA_VECMATH_STRUCT(Quat, KELVRA_VECMATH_FIELDS_XYZW)
KELVRA_VECMATH_STRUCT(DQuat, KELVRA_VECMATH_FIELDS_XYZW)

// Matrices: the columns are the fields.
KELVRA_VECMATH_STRUCT(Mat2, KELVRA_VECMATH_COLUMNS_2)
KELVRA_VECMATH_STRUCT(Mat3, KELVRA_VECMATH_COLUMNS_3)
KELVRA_VECMATH_STRUCT(Mat3A, KELVRA_VECMATH_COLUMNS_3)
KELVRA_VECMATH_STRUCT(Mat4, KELVRA_VECMATH_COLUMNS_4)
KELVRA_VECMATH_STRUCT(DMat2, KELVRA_VECMATH_COLUMNS_2)
KELVRA_VECMATH_STRUCT(DMat3, KELVRA_VECMATH_COLUMNS_3)
KELVRA_VECMATH_STRUCT(DMat4, KELVRA_VECMATH_COLUMNS_4)

// Affine transforms: the linear part, then the translation.
#define KELVRA_VECMATH_AFFINE_2(TYPE) \
  field("matrix2", &::vecmath::TYPE::matrix2), field("translation", &::vecmath::TYPE::translation)
#define KELVRA_VECMATH_AFFINE_3(TYPE) \
  field("matrix3", &::vecmath::TYPE::matrix3), field("translation", &::vecmath::TYPE::translation)
KELVRA_VECMATH_STRUCT(Affine2, KELVRA_VECMATH_AFFINE_2)
KELVRA_VECMATH_STRUCT(Affine3A, KELVRA_VECMATH_AFFINE_3)
KELVRA_VECMATH_STRUCT(DAffine2, KELVRA_VECMATH_AFFINE_2)
KELVRA_VECMATH_STRUCT(DAffine3, KELVRA_VECMATH_AFFINE_3)

// The boolean masks, opaque.
KELVRA_REFLECT_OPAQUE(::vecmath::BVec3A, KELVRA_NAMED_PATH("vecmath", "BVec3A"),
                      ::kelvra_reflect::vecmath_reflect::MASK_TRAITS)
KELVRA_VECMATH_LINK(BVec3A)
KELVRA_REFLECT_OPAQUE(::vecmath::BVec4A, KELVRA_NAMED_PATH("vecmath", "BVec4A"),
                      ::kelvra_reflect::vecmath_reflect::MASK_TRAITS)
KELVRA_VECMATH_LINK(BVec4A)

#undef KELVRA_VECMATH_AFFINE_3
#undef KELVRA_VECMATH_AFFINE_2
#undef KELVRA_VECMATH_VECTORS
#undef KELVRA_VECMATH_STRUCT
#undef KELVRA_VECMATH_COLUMNS_4
#undef KELVRA_VECMATH_COLUMNS_3
#undef KELVRA_VECMATH_COLUMNS_2
#undef KELVRA_VECMATH_FIELDS_XYZW
#undef KELVRA_VECMATH_FIELDS_XYZ
#undef KELVRA_VECMATH_FIELDS_XY
#undef KELVRA_VECMATH_LINK

}  // namespace kelvra_reflect
