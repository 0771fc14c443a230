#pragma once

// Reflection and text form of the compass enums.
//
// - `CompassOctant` and `CompassQuadrant` reflect as enums of unit variants, in index order, under
//   "kelvra_math::compass::CompassOctant" and "kelvra_math::compass::CompassQuadrant".
// - Equal by reflection only to a value of the same type with the same variant (a dynamic enum
//   naming it, or the other compass type, is unequal); hashed by the type and the variant index;
//   debug text is the variant's name.
// - `try_apply` takes any enum value by its variant name (the index and represented type are not
//   consulted); `from_reflect` likewise, none for a name that is no variant.
// - Registration: pointer views, conversion, reading, writing, in that order; no dependencies. Each
//   has a start-up registration node.
// - Text form: a unit variant of the enum "CompassOctant" ("CompassQuadrant"), identified by its
//   exact name (a string or bytes) or its unsigned index.

#include "kelvra_math/compass.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/serial/form.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_math::compass_reflect {

inline constexpr kelvra_reflect::NamedPath COMPASS_OCTANT_PATH =
    KELVRA_NAMED_PATH("kelvra_math::compass", "CompassOctant");
inline constexpr kelvra_reflect::NamedPath COMPASS_QUADRANT_PATH =
    KELVRA_NAMED_PATH("kelvra_math::compass", "CompassQuadrant");

extern const kelvra_reflect::ReflectTable COMPASS_OCTANT_TABLE;
extern const kelvra_reflect::ReflectTable COMPASS_QUADRANT_TABLE;
const kelvra_reflect::TypeInfo& compass_octant_type_info();
const kelvra_reflect::TypeInfo& compass_quadrant_type_info();
std::optional<CompassOctant> compass_octant_from_reflect(kelvra_reflect::PartialReflectRef value);
std::optional<CompassQuadrant> compass_quadrant_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration compass_octant_registration();
kelvra_reflect::TypeRegistration compass_quadrant_registration();

}  // namespace kelvra_math::compass_reflect

template <>
struct platform::serial::Form<kelvra_math::CompassOctant> {
  static Status write(const kelvra_math::CompassOctant& value, Writer& writer);
  static Result<kelvra_math::CompassOctant> read(Reader& reader);
};
template <>
struct platform::serial::Form<kelvra_math::CompassQuadrant> {
  static Status write(const kelvra_math::CompassQuadrant& value, Writer& writer);
  static Result<kelvra_math::CompassQuadrant> read(Reader& reader);
};

#define KELVRA_MATH_COMPASS_LINK(TYPE, PATH, TABLE, INFO, FROM, REGISTRATION)                                \
  template <>                                                                                                \
  struct kelvra_reflect::TypePath<kelvra_math::TYPE> : NamedTypePath<kelvra_math::compass_reflect::PATH> {}; \
  template <>                                                                                                \
  struct kelvra_reflect::Typed<kelvra_math::TYPE> {                                                          \
    static const TypeInfo& type_info() { return kelvra_math::compass_reflect::INFO(); }                      \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::ReflectTableOf<kelvra_math::TYPE> {                                                 \
    static constexpr const ReflectTable* get() { return &kelvra_math::compass_reflect::TABLE; }              \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::FromReflect<kelvra_math::TYPE> {                                                    \
    static std::optional<kelvra_math::TYPE> from_reflect(PartialReflectRef value) {                          \
      return kelvra_math::compass_reflect::FROM(value);                                                      \
    }                                                                                                        \
  };                                                                                                         \
  template <>                                                                                                \
  struct kelvra_reflect::GetTypeRegistration<kelvra_math::TYPE> {                                            \
    static TypeRegistration get_type_registration() { return kelvra_math::compass_reflect::REGISTRATION(); } \
    static void register_type_dependencies(TypeRegistry&) {}                                                 \
  };

KELVRA_MATH_COMPASS_LINK(CompassOctant, COMPASS_OCTANT_PATH, COMPASS_OCTANT_TABLE, compass_octant_type_info,
                         compass_octant_from_reflect, compass_octant_registration)
KELVRA_MATH_COMPASS_LINK(CompassQuadrant, COMPASS_QUADRANT_PATH, COMPASS_QUADRANT_TABLE,
                         compass_quadrant_type_info, compass_quadrant_from_reflect,
                         compass_quadrant_registration)

#undef KELVRA_MATH_COMPASS_LINK
