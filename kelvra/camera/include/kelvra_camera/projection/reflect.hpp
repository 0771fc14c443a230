#pragma once

// Reflection of the projections, module "kelvra_camera::projection".
//
// - `PerspectiveProjection`: a struct of the f32 fields "fov", "aspect_ratio", "near", "far". Equal
//   field by field to any struct with exactly those fields; no hash; clone is a copy; debug text is
//   the type's own. Built from any struct starting from the default: a missing or unconvertible
//   field keeps its default.
// - `CustomProjection`: a struct without reflected fields (the box stays out of reflection). Equal
//   to any struct without fields; clone is the type's own (a new box); the debug text is the
//   generic struct form. Built from any struct as the default; applying a struct changes nothing.
// - `OrthographicProjection`: a struct of "near", "far", "viewport_origin", "scaling_mode", "scale"
//   and "area". No hash; clone is a copy; debug text is the type's own. Built only from a struct
//   holding all six fields, each converting.
// - `ScalingMode`: an enum of the unit variant "WindowSize" and the struct variants "Fixed"
//   ("width", "height"), "AutoMin" ("min_width", "min_height"), "AutoMax" ("max_width",
//   "max_height"), "FixedVertical" ("viewport_height") and "FixedHorizontal" ("viewport_width"),
//   all f32. Equality, hash (only `WindowSize` has one) and debug text are the generic enum forms.
//   from_reflect picks the variant by its exact name, converts the fields by name and gives none
//   for a name the enum lacks.
// - Registrations, in order: perspective and custom: pointer views, conversion, default, no
//   dependencies; orthographic: pointer views, conversion, from-world (`default_3d`), then f32,
//   `Vec2`, `ScalingMode`, `Rect`; scaling mode: pointer views, conversion, writing, reading,
//   default (`WindowSize`), then f32. Each has a start-up registration node.
// - `Projection`: an enum of the one-field tuple variants "Perspective", "Orthographic" and
//   "Custom". Equality and hash (none: no payload hashes) are the generic enum forms; clone and
//   debug text are the type's own. from_reflect converts field 0 with the payload's conversion and
//   stops the program for a variant name the enum lacks. Applying the same tuple variant applies
//   field 0 onto the payload; another variant converts field 0 with the payload's conversion
//   (`MissingEnumField` ".0" when absent, `MismatchedTypes` to the payload's path when refused). Registered
//   with pointer views, conversion, the component record and the default; then the three payload types.

#include "kelvra_camera/projection/camera_projection.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"
#include "kelvra_camera/projection/projection.hpp"
#include "kelvra_camera/projection/serial.hpp"

#include <kelvra_math/reflect/rects.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_camera::projection {

inline constexpr kelvra_reflect::Traits PERSPECTIVE_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;
inline constexpr kelvra_reflect::Traits CUSTOM_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits ORTHOGRAPHIC_TRAITS =
    kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;
inline constexpr kelvra_reflect::Traits SCALING_MODE_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(PerspectiveProjection,
                      KELVRA_NAMED_PATH("kelvra_camera::projection", "PerspectiveProjection"),
                      PERSPECTIVE_TRAITS, field("fov", &PerspectiveProjection::fov),
                      field("aspect_ratio", &PerspectiveProjection::aspect_ratio),
                      field("near", &PerspectiveProjection::near), field("far", &PerspectiveProjection::far))

KELVRA_REFLECT_STRUCT(CustomProjection, KELVRA_NAMED_PATH("kelvra_camera::projection", "CustomProjection"),
                      CUSTOM_TRAITS)

KELVRA_REFLECT_ENUM(ScalingMode, KELVRA_NAMED_PATH("kelvra_camera::projection", "ScalingMode"),
                    SCALING_MODE_TRAITS, unit_variant<scaling_mode::WindowSize>("WindowSize"),
                    struct_variant("Fixed", field("width", &scaling_mode::Fixed::width),
                                   field("height", &scaling_mode::Fixed::height)),
                    struct_variant("AutoMin", field("min_width", &scaling_mode::AutoMin::min_width),
                                   field("min_height", &scaling_mode::AutoMin::min_height)),
                    struct_variant("AutoMax", field("max_width", &scaling_mode::AutoMax::max_width),
                                   field("max_height", &scaling_mode::AutoMax::max_height)),
                    struct_variant("FixedVertical",
                                   field("viewport_height", &scaling_mode::FixedVertical::viewport_height)),
                    struct_variant("FixedHorizontal",
                                   field("viewport_width", &scaling_mode::FixedHorizontal::viewport_width)))

std::optional<ScalingMode> scaling_mode_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace kelvra_camera::projection

template <>
struct kelvra_reflect::FromReflect<kelvra_camera::projection::ScalingMode> {
  static std::optional<kelvra_camera::projection::ScalingMode> from_reflect(PartialReflectRef value) {
    return kelvra_camera::projection::scaling_mode_from_reflect(value);
  }
};

namespace kelvra_camera::projection {

KELVRA_REFLECT_STRUCT(OrthographicProjection,
                      KELVRA_NAMED_PATH("kelvra_camera::projection", "OrthographicProjection"),
                      ORTHOGRAPHIC_TRAITS, field("near", &OrthographicProjection::near),
                      field("far", &OrthographicProjection::far),
                      field("viewport_origin", &OrthographicProjection::viewport_origin),
                      field("scaling_mode", &OrthographicProjection::scaling_mode),
                      field("scale", &OrthographicProjection::scale),
                      field("area", &OrthographicProjection::area))

}  // namespace kelvra_camera::projection

namespace kelvra_camera::projection {

inline constexpr kelvra_reflect::Traits PROJECTION_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_ENUM(Projection, KELVRA_NAMED_PATH("kelvra_camera::projection", "Projection"),
                    PROJECTION_TRAITS,
                    tuple_variant("Perspective", &projection_variants::Perspective::field0),
                    tuple_variant("Orthographic", &projection_variants::Orthographic::field0),
                    tuple_variant("Custom", &projection_variants::Custom::field0))

std::optional<Projection> projection_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace kelvra_camera::projection

// Switching variants converts field 0 with the payload's own conversion (see projection_reflect.cpp).
template <>
kelvra_reflect::ApplyResult kelvra_reflect::EnumOps<kelvra_camera::projection::Projection>::try_apply(
    void* p, PartialReflectRef source);

template <>
struct kelvra_reflect::FromReflect<kelvra_camera::projection::Projection> {
  static std::optional<kelvra_camera::projection::Projection> from_reflect(PartialReflectRef value) {
    return kelvra_camera::projection::projection_from_reflect(value);
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::projection::Projection>
    : kelvra_reflect::DeclaredRegistration<kelvra_camera::projection::Projection> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::projection::PerspectiveProjection>
    : kelvra_reflect::DeclaredRegistration<kelvra_camera::projection::PerspectiveProjection> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::projection::CustomProjection>
    : kelvra_reflect::DeclaredRegistration<kelvra_camera::projection::CustomProjection> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry&) {}
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::projection::ScalingMode>
    : kelvra_reflect::DeclaredRegistration<kelvra_camera::projection::ScalingMode> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::projection::OrthographicProjection>
    : kelvra_reflect::DeclaredRegistration<kelvra_camera::projection::OrthographicProjection> {
  static TypeRegistration get_type_registration();
};
