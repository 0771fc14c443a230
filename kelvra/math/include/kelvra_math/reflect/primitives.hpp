#pragma once

// Reflection and text form of the primitive shapes, "kelvra_math::primitives::dim2::Circle" and so on
// (the module "kelvra_math::primitives::dim2" or "dim3", then the type's name).
//
// - Each shape is a struct of its fields in declaration order. Its equality is its own (only a
//   concrete value of the same type can be equal; a dynamic copy never is), its debug form the
//   struct form ("Annulus { inner_circle: Circle { radius: 0.5 }, outer_circle: Circle { radius:
//   1.0 } }"), its clone its own copy; no hash.
// - `from_reflect` takes any struct. A shape with a reflected default starts from it and replaces
//   each field that is present and converts; `Line2d`, `Segment2d`, `Polygon`, `ConvexPolygon`,
//   `Polyline2d`, `Line3d`, `Segment3d` and `Polyline3d` need their field present and converting.
//   Directions, vertex counts and sizes are taken as they come, never checked or normalised.
// - Registration: pointer views, conversion, the default (all but those eight), writing, reading;
//   registering a shape registers its distinct field types in the order they first occur.
// - Text form: a struct of the shape's name with its fields by name in declaration order; read from
//   named fields (keys by exact name, as text or bytes, or by unsigned index; other keys are skipped
//   with their values) or a sequence of the fields. `CircularSector` and `CircularSegment` write
//   their arc's "radius" and "half_angle" into an unnamed map and read only from a map.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_math/primitives/dim2.hpp"
#include "kelvra_math/primitives/dim3.hpp"
#include "kelvra_math/reflect/direction.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/list.hpp>

#include <platform/serial/form.hpp>

// The shapes in the order of their start-up registrations.
#define KELVRA_MATH_DIM2_SHAPES(X)                                                                         \
  X(Circle)                                                                                                \
  X(Arc2d) X(CircularSector) X(CircularSegment) X(Rectangle) X(Polygon) X(ConvexPolygon) X(RegularPolygon) \
      X(Capsule2d) X(Ellipse) X(Annulus) X(Rhombus) X(Plane2d) X(Line2d) X(Segment2d) X(Polyline2d)        \
          X(Triangle2d)
#define KELVRA_MATH_DIM3_SHAPES(X)                                                                          \
  X(Sphere)                                                                                                 \
  X(Plane3d) X(InfinitePlane3d) X(Line3d) X(Triangle3d) X(Tetrahedron) X(Segment3d) X(Polyline3d) X(Cuboid) \
      X(Cylinder) X(Capsule3d) X(Cone) X(ConicalFrustum) X(Torus)

namespace kelvra_math::primitives {

// Shapes whose default is registered for reflection, and those without one.
inline constexpr kelvra_reflect::Traits SHAPE_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits DEFAULTED_SHAPE_TRAITS =
    SHAPE_TRAITS | kelvra_reflect::Traits::Default;

}  // namespace kelvra_math::primitives

#define KELVRA_MATH_DIM2_PATH(NAME) KELVRA_NAMED_PATH("kelvra_math::primitives::dim2", #NAME)
#define KELVRA_MATH_DIM3_PATH(NAME) KELVRA_NAMED_PATH("kelvra_math::primitives::dim3", #NAME)

namespace kelvra_math::primitives::dim2 {

KELVRA_REFLECT_STRUCT(Circle, KELVRA_MATH_DIM2_PATH(Circle), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Circle::radius))
KELVRA_REFLECT_STRUCT(Arc2d, KELVRA_MATH_DIM2_PATH(Arc2d), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Arc2d::radius), field("half_angle", &Arc2d::half_angle))
KELVRA_REFLECT_STRUCT(CircularSector, KELVRA_MATH_DIM2_PATH(CircularSector), DEFAULTED_SHAPE_TRAITS,
                      field("arc", &CircularSector::arc))
KELVRA_REFLECT_STRUCT(CircularSegment, KELVRA_MATH_DIM2_PATH(CircularSegment), DEFAULTED_SHAPE_TRAITS,
                      field("arc", &CircularSegment::arc))
KELVRA_REFLECT_STRUCT(Ellipse, KELVRA_MATH_DIM2_PATH(Ellipse), DEFAULTED_SHAPE_TRAITS,
                      field("half_size", &Ellipse::half_size))
KELVRA_REFLECT_STRUCT(Annulus, KELVRA_MATH_DIM2_PATH(Annulus), DEFAULTED_SHAPE_TRAITS,
                      field("inner_circle", &Annulus::inner_circle),
                      field("outer_circle", &Annulus::outer_circle))
KELVRA_REFLECT_STRUCT(Rhombus, KELVRA_MATH_DIM2_PATH(Rhombus), DEFAULTED_SHAPE_TRAITS,
                      field("half_diagonals", &Rhombus::half_diagonals))
KELVRA_REFLECT_STRUCT(Plane2d, KELVRA_MATH_DIM2_PATH(Plane2d), DEFAULTED_SHAPE_TRAITS,
                      field("normal", &Plane2d::normal))
KELVRA_REFLECT_STRUCT(Line2d, KELVRA_MATH_DIM2_PATH(Line2d), SHAPE_TRAITS,
                      field("direction", &Line2d::direction))
KELVRA_REFLECT_STRUCT(Segment2d, KELVRA_MATH_DIM2_PATH(Segment2d), SHAPE_TRAITS,
                      field("vertices", &Segment2d::vertices))
KELVRA_REFLECT_STRUCT(Polyline2d, KELVRA_MATH_DIM2_PATH(Polyline2d), SHAPE_TRAITS,
                      field("vertices", &Polyline2d::vertices))
KELVRA_REFLECT_STRUCT(Triangle2d, KELVRA_MATH_DIM2_PATH(Triangle2d), DEFAULTED_SHAPE_TRAITS,
                      field("vertices", &Triangle2d::vertices))
KELVRA_REFLECT_STRUCT(Rectangle, KELVRA_MATH_DIM2_PATH(Rectangle), DEFAULTED_SHAPE_TRAITS,
                      field("half_size", &Rectangle::half_size))
KELVRA_REFLECT_STRUCT(Polygon, KELVRA_MATH_DIM2_PATH(Polygon), SHAPE_TRAITS,
                      field("vertices", &Polygon::vertices))
KELVRA_REFLECT_STRUCT(ConvexPolygon, KELVRA_MATH_DIM2_PATH(ConvexPolygon), SHAPE_TRAITS,
                      field("vertices", &ConvexPolygon::vertices))
KELVRA_REFLECT_STRUCT(RegularPolygon, KELVRA_MATH_DIM2_PATH(RegularPolygon), DEFAULTED_SHAPE_TRAITS,
                      field("circumcircle", &RegularPolygon::circumcircle),
                      field("sides", &RegularPolygon::sides))
KELVRA_REFLECT_STRUCT(Capsule2d, KELVRA_MATH_DIM2_PATH(Capsule2d), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Capsule2d::radius), field("half_length", &Capsule2d::half_length))

}  // namespace kelvra_math::primitives::dim2

namespace kelvra_math::primitives::dim3 {

KELVRA_REFLECT_STRUCT(Sphere, KELVRA_MATH_DIM3_PATH(Sphere), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Sphere::radius))
KELVRA_REFLECT_STRUCT(Plane3d, KELVRA_MATH_DIM3_PATH(Plane3d), DEFAULTED_SHAPE_TRAITS,
                      field("normal", &Plane3d::normal), field("half_size", &Plane3d::half_size))
KELVRA_REFLECT_STRUCT(InfinitePlane3d, KELVRA_MATH_DIM3_PATH(InfinitePlane3d), DEFAULTED_SHAPE_TRAITS,
                      field("normal", &InfinitePlane3d::normal))
KELVRA_REFLECT_STRUCT(Line3d, KELVRA_MATH_DIM3_PATH(Line3d), SHAPE_TRAITS,
                      field("direction", &Line3d::direction))
KELVRA_REFLECT_STRUCT(Segment3d, KELVRA_MATH_DIM3_PATH(Segment3d), SHAPE_TRAITS,
                      field("vertices", &Segment3d::vertices))
KELVRA_REFLECT_STRUCT(Polyline3d, KELVRA_MATH_DIM3_PATH(Polyline3d), SHAPE_TRAITS,
                      field("vertices", &Polyline3d::vertices))
KELVRA_REFLECT_STRUCT(Cuboid, KELVRA_MATH_DIM3_PATH(Cuboid), DEFAULTED_SHAPE_TRAITS,
                      field("half_size", &Cuboid::half_size))
KELVRA_REFLECT_STRUCT(Cylinder, KELVRA_MATH_DIM3_PATH(Cylinder), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Cylinder::radius), field("half_height", &Cylinder::half_height))
KELVRA_REFLECT_STRUCT(Capsule3d, KELVRA_MATH_DIM3_PATH(Capsule3d), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Capsule3d::radius), field("half_length", &Capsule3d::half_length))
KELVRA_REFLECT_STRUCT(Cone, KELVRA_MATH_DIM3_PATH(Cone), DEFAULTED_SHAPE_TRAITS,
                      field("radius", &Cone::radius), field("height", &Cone::height))
KELVRA_REFLECT_STRUCT(ConicalFrustum, KELVRA_MATH_DIM3_PATH(ConicalFrustum), DEFAULTED_SHAPE_TRAITS,
                      field("radius_top", &ConicalFrustum::radius_top),
                      field("radius_bottom", &ConicalFrustum::radius_bottom),
                      field("height", &ConicalFrustum::height))
KELVRA_REFLECT_STRUCT(Torus, KELVRA_MATH_DIM3_PATH(Torus), DEFAULTED_SHAPE_TRAITS,
                      field("minor_radius", &Torus::minor_radius),
                      field("major_radius", &Torus::major_radius))
KELVRA_REFLECT_STRUCT(Triangle3d, KELVRA_MATH_DIM3_PATH(Triangle3d), DEFAULTED_SHAPE_TRAITS,
                      field("vertices", &Triangle3d::vertices))
KELVRA_REFLECT_STRUCT(Tetrahedron, KELVRA_MATH_DIM3_PATH(Tetrahedron), DEFAULTED_SHAPE_TRAITS,
                      field("vertices", &Tetrahedron::vertices))

}  // namespace kelvra_math::primitives::dim3

#undef KELVRA_MATH_DIM2_PATH
#undef KELVRA_MATH_DIM3_PATH

// Each shape's Reflect table, defined with its operations in the library.
namespace kelvra_math::primitives::shape_tables {
#define KELVRA_MATH_SHAPE_TABLE(NAME) extern const kelvra_reflect::ReflectTable NAME;
KELVRA_MATH_DIM2_SHAPES(KELVRA_MATH_SHAPE_TABLE)
KELVRA_MATH_DIM3_SHAPES(KELVRA_MATH_SHAPE_TABLE)
#undef KELVRA_MATH_SHAPE_TABLE
}  // namespace kelvra_math::primitives::shape_tables

#define KELVRA_MATH_SHAPE_GLUE(DIM, NAME)                                                              \
  KELVRA_REFLECT_LINK(kelvra_math::primitives::DIM::NAME, kelvra_math::primitives::shape_tables::NAME) \
  template <>                                                                                          \
  struct platform::serial::Form<kelvra_math::primitives::DIM::NAME> {                                  \
    static Status write(const kelvra_math::primitives::DIM::NAME& value, Writer& writer);              \
    static Result<kelvra_math::primitives::DIM::NAME> read(Reader& reader);                            \
  };
#define KELVRA_MATH_DIM2_GLUE(NAME) KELVRA_MATH_SHAPE_GLUE(dim2, NAME)
#define KELVRA_MATH_DIM3_GLUE(NAME) KELVRA_MATH_SHAPE_GLUE(dim3, NAME)
KELVRA_MATH_DIM2_SHAPES(KELVRA_MATH_DIM2_GLUE)
KELVRA_MATH_DIM3_SHAPES(KELVRA_MATH_DIM3_GLUE)
#undef KELVRA_MATH_DIM2_GLUE
#undef KELVRA_MATH_DIM3_GLUE
#undef KELVRA_MATH_SHAPE_GLUE
