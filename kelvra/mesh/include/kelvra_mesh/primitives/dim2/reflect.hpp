#pragma once

// Reflection of the two-dimensional mesh builder records and of `CircularMeshUvMode`, module
// "kelvra_mesh::primitives::dim2" (type path: the module, "::" and the type name; short path and
// ident: the type name).
//
// - Each record is a struct of its fields in declaration order. Equality goes field by field
//   through reflection (any struct with the same field names whose fields compare equal by their
//   own types' rules is equal); no hash; clone is a copy; the debug text is the struct form under
//   the short type name ("CircleMeshBuilder { circle: Circle { radius: 0.5 }, resolution: 32 }").
// - `from_reflect` takes any struct, starting from the default and taking each field that is there
//   and converts by its own type's rule; anything but a struct gives nothing.
//   `ConvexPolygonMeshBuilder` has no default: it needs "vertices", converting as a list of `Vec2`.
// - `CircularMeshUvMode` is the enum of the one struct variant `Mask` ("angle", f32): generic enum
//   equality, debug text ("Mask { angle: 0.0 }") and apply (another variant name is
//   `UnknownVariant`); `from_reflect` of another variant name, or without a converting "angle",
//   gives nothing.
// - Registration: the pointer views, conversion and the default (none for the convex polygon), in
//   that order, and no text form; then the field types in order of first appearance. Each type
//   has a start-up node, the thirteen of the module in one source (dim2_registrations.cpp).
//
// The records' operations are compiled once, in the library; this header only names them.

#include "kelvra_mesh/primitives/dim2/builders.hpp"
#include "kelvra_mesh/primitives/dim2/rectangle.hpp"
#include "kelvra_mesh/primitives/reflect_tables.hpp"

#include <kelvra_math/reflect/primitives.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>

namespace kelvra_mesh::primitives::dim2 {

inline constexpr kelvra_reflect::Traits DIM2_BUILDER_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;

#define KELVRA_MESH_DIM2_PATH(NAME) KELVRA_NAMED_PATH("kelvra_mesh::primitives::dim2", #NAME)

KELVRA_REFLECT_ENUM(CircularMeshUvMode, KELVRA_MESH_DIM2_PATH(CircularMeshUvMode), DIM2_BUILDER_TRAITS,
                    struct_variant("Mask", field("angle", &circular_mesh_uv_mode::Mask::angle)))

KELVRA_REFLECT_STRUCT(CircleMeshBuilder, KELVRA_MESH_DIM2_PATH(CircleMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("circle", &CircleMeshBuilder::circle),
                      field("resolution", &CircleMeshBuilder::resolution))
KELVRA_REFLECT_STRUCT(CircularSectorMeshBuilder, KELVRA_MESH_DIM2_PATH(CircularSectorMeshBuilder),
                      DIM2_BUILDER_TRAITS, field("sector", &CircularSectorMeshBuilder::sector),
                      field("resolution", &CircularSectorMeshBuilder::resolution),
                      field("uv_mode", &CircularSectorMeshBuilder::uv_mode))
KELVRA_REFLECT_STRUCT(CircularSegmentMeshBuilder, KELVRA_MESH_DIM2_PATH(CircularSegmentMeshBuilder),
                      DIM2_BUILDER_TRAITS, field("segment", &CircularSegmentMeshBuilder::segment),
                      field("resolution", &CircularSegmentMeshBuilder::resolution),
                      field("uv_mode", &CircularSegmentMeshBuilder::uv_mode))
KELVRA_REFLECT_STRUCT(ConvexPolygonMeshBuilder, KELVRA_MESH_DIM2_PATH(ConvexPolygonMeshBuilder),
                      kelvra_reflect::Traits::Clone, field("vertices", &ConvexPolygonMeshBuilder::vertices))
KELVRA_REFLECT_STRUCT(RegularPolygonMeshBuilder, KELVRA_MESH_DIM2_PATH(RegularPolygonMeshBuilder),
                      DIM2_BUILDER_TRAITS, field("circumradius", &RegularPolygonMeshBuilder::circumradius),
                      field("sides", &RegularPolygonMeshBuilder::sides))
KELVRA_REFLECT_STRUCT(EllipseMeshBuilder, KELVRA_MESH_DIM2_PATH(EllipseMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("ellipse", &EllipseMeshBuilder::ellipse),
                      field("resolution", &EllipseMeshBuilder::resolution))
KELVRA_REFLECT_STRUCT(Polyline2dMeshBuilder, KELVRA_MESH_DIM2_PATH(Polyline2dMeshBuilder),
                      DIM2_BUILDER_TRAITS, field("polyline", &Polyline2dMeshBuilder::polyline))
KELVRA_REFLECT_STRUCT(AnnulusMeshBuilder, KELVRA_MESH_DIM2_PATH(AnnulusMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("annulus", &AnnulusMeshBuilder::annulus),
                      field("resolution", &AnnulusMeshBuilder::resolution))
KELVRA_REFLECT_STRUCT(RhombusMeshBuilder, KELVRA_MESH_DIM2_PATH(RhombusMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("half_diagonals", &RhombusMeshBuilder::half_diagonals))
KELVRA_REFLECT_STRUCT(Triangle2dMeshBuilder, KELVRA_MESH_DIM2_PATH(Triangle2dMeshBuilder),
                      DIM2_BUILDER_TRAITS, field("triangle", &Triangle2dMeshBuilder::triangle))
KELVRA_REFLECT_STRUCT(RectangleMeshBuilder, KELVRA_MESH_DIM2_PATH(RectangleMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("half_size", &RectangleMeshBuilder::half_size))
KELVRA_REFLECT_STRUCT(Capsule2dMeshBuilder, KELVRA_MESH_DIM2_PATH(Capsule2dMeshBuilder), DIM2_BUILDER_TRAITS,
                      field("capsule", &Capsule2dMeshBuilder::capsule),
                      field("resolution", &Capsule2dMeshBuilder::resolution))

#undef KELVRA_MESH_DIM2_PATH

// The records in start-up order: X(qualified type, table name).
#define KELVRA_MESH_DIM2_BUILDERS(X)                                                              \
  X(kelvra_mesh::primitives::dim2::CircleMeshBuilder, CircleMeshBuilder)                          \
  X(kelvra_mesh::primitives::dim2::CircularSectorMeshBuilder, CircularSectorMeshBuilder)          \
  X(kelvra_mesh::primitives::dim2::CircularSegmentMeshBuilder, CircularSegmentMeshBuilder)        \
  X(kelvra_mesh::primitives::dim2::ConvexPolygonMeshBuilder, ConvexPolygonMeshBuilder)            \
  X(kelvra_mesh::primitives::dim2::RegularPolygonMeshBuilder, RegularPolygonMeshBuilder)          \
  X(kelvra_mesh::primitives::dim2::EllipseMeshBuilder, EllipseMeshBuilder)                        \
  X(kelvra_mesh::primitives::dim2::Polyline2dMeshBuilder, Polyline2dMeshBuilder)                  \
  X(kelvra_mesh::primitives::dim2::AnnulusMeshBuilder, AnnulusMeshBuilder)                        \
  X(kelvra_mesh::primitives::dim2::RhombusMeshBuilder, RhombusMeshBuilder)                        \
  X(kelvra_mesh::primitives::dim2::Triangle2dMeshBuilder, Triangle2dMeshBuilder)                  \
  X(kelvra_mesh::primitives::dim2::RectangleMeshBuilder, RectangleMeshBuilder)                    \
  X(kelvra_mesh::primitives::dim2::Capsule2dMeshBuilder, Capsule2dMeshBuilder)

}  // namespace kelvra_mesh::primitives::dim2

KELVRA_MESH_BUILDER_TABLES(KELVRA_MESH_DIM2_BUILDERS)
