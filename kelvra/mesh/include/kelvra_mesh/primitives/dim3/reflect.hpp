#pragma once

// Reflection of the 3D mesh builder settings, the cuboid and plane builders and the 3D polyline
// builder: type paths
// "kelvra_mesh::primitives::dim3::<module>::<Type>" (short path and ident the type's name, package
// "kelvra_mesh").
//
// Records (`SphereMeshBuilder` ... `TorusMeshBuilder`, `CuboidMeshBuilder`, `PlaneMeshBuilder`,
// `Polyline3dMeshBuilder`), structs of their fields in declaration order:
// - `from_reflect` takes any struct, starts from the default and replaces each field found by name
//   that converts; anything else keeps the default; a value that is no struct gives none.
// - Equality field by field through reflection: a struct with the same field count whose fields,
//   by name, compare equal; a field without an answer (the torus's range) gives none. No hash.
// - Debug text: the type name and the fields ("ConeMeshBuilder { cone: Cone { radius: 0.5, height:
//   1.0 }, resolution: 32, anchor: MidPoint }"); the torus writes its range as "0.0..=6.2831855".
// Enums (`SphereKind`, `CylinderAnchor`, `ConeAnchor`, `CapsuleUvProfile`):
// - The generic enum equality, hash and debug text ("Ico { subdivisions: 5 }", "MidPoint").
// - `from_reflect` by variant name (`SphereKind` needs each field of the variant as a u32); a name
//   the enum lacks gives none. `try_apply` reports it as UnknownVariant and leaves the value.
// Registration: pointer views, conversion, default, in that order, and no text form; the
// dependencies are the distinct field types in order of first occurrence. Each type has a start-up
// node.
//
// The records' and the unit enums' operations are compiled once, in the library; this header only
// names them. `SphereKind` has the generic enum operations of its declaration, as dim2's
// `CircularMeshUvMode`.

#include "kelvra_mesh/primitives/dim3/cuboid.hpp"
#include "kelvra_mesh/primitives/dim3/plane.hpp"
#include "kelvra_mesh/primitives/dim3/polyline3d.hpp"
#include "kelvra_mesh/primitives/dim3/settings.hpp"
#include "kelvra_mesh/primitives/reflect_tables.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#define KELVRA_MESH_DIM3_PATH(MODULE, NAME) KELVRA_NAMED_PATH("kelvra_mesh::primitives::dim3::" MODULE, NAME)

namespace kelvra_mesh {

KELVRA_REFLECT_STRUCT(CuboidMeshBuilder, KELVRA_MESH_DIM3_PATH("cuboid", "CuboidMeshBuilder"),
                      Traits::Default | Traits::Clone, field("half_size", &CuboidMeshBuilder::half_size))
KELVRA_REFLECT_STRUCT(PlaneMeshBuilder, KELVRA_MESH_DIM3_PATH("plane", "PlaneMeshBuilder"),
                      Traits::Default | Traits::Clone, field("plane", &PlaneMeshBuilder::plane),
                      field("subdivisions", &PlaneMeshBuilder::subdivisions))

}  // namespace kelvra_mesh

namespace kelvra_mesh::primitives::dim3 {

namespace sphere {
KELVRA_REFLECT_ENUM(SphereKind, KELVRA_MESH_DIM3_PATH("sphere", "SphereKind"), Traits::Default | Traits::Clone,
                    struct_variant("Ico", field("subdivisions", &SphereKind::Ico::subdivisions)),
                    struct_variant("Uv", field("sectors", &SphereKind::Uv::sectors),
                                   field("stacks", &SphereKind::Uv::stacks)))
KELVRA_REFLECT_STRUCT(SphereMeshBuilder, KELVRA_MESH_DIM3_PATH("sphere", "SphereMeshBuilder"),
                      Traits::Default | Traits::Clone, field("sphere", &SphereMeshBuilder::sphere),
                      field("kind", &SphereMeshBuilder::kind))
}  // namespace sphere

namespace tetrahedron {
KELVRA_REFLECT_STRUCT(TetrahedronMeshBuilder, KELVRA_MESH_DIM3_PATH("tetrahedron", "TetrahedronMeshBuilder"),
                      Traits::Default | Traits::Clone,
                      field("tetrahedron", &TetrahedronMeshBuilder::tetrahedron))
}  // namespace tetrahedron

namespace triangle3d {
KELVRA_REFLECT_STRUCT(Triangle3dMeshBuilder, KELVRA_MESH_DIM3_PATH("triangle3d", "Triangle3dMeshBuilder"),
                      Traits::Default | Traits::Clone, field("triangle", &Triangle3dMeshBuilder::triangle))
}  // namespace triangle3d

namespace segment3d {
KELVRA_REFLECT_STRUCT(Segment3dMeshBuilder, KELVRA_MESH_DIM3_PATH("segment3d", "Segment3dMeshBuilder"),
                      Traits::Default | Traits::Clone, field("segment", &Segment3dMeshBuilder::segment))
}  // namespace segment3d

namespace cylinder {
KELVRA_REFLECT_STRUCT(CylinderMeshBuilder, KELVRA_MESH_DIM3_PATH("cylinder", "CylinderMeshBuilder"),
                      Traits::Default | Traits::Clone, field("cylinder", &CylinderMeshBuilder::cylinder),
                      field("resolution", &CylinderMeshBuilder::resolution),
                      field("segments", &CylinderMeshBuilder::segments), field("caps", &CylinderMeshBuilder::caps),
                      field("anchor", &CylinderMeshBuilder::anchor))
}  // namespace cylinder

namespace cone {
KELVRA_REFLECT_STRUCT(ConeMeshBuilder, KELVRA_MESH_DIM3_PATH("cone", "ConeMeshBuilder"),
                      Traits::Default | Traits::Clone, field("cone", &ConeMeshBuilder::cone),
                      field("resolution", &ConeMeshBuilder::resolution), field("anchor", &ConeMeshBuilder::anchor))
}  // namespace cone

namespace conical_frustum {
KELVRA_REFLECT_STRUCT(ConicalFrustumMeshBuilder,
                      KELVRA_MESH_DIM3_PATH("conical_frustum", "ConicalFrustumMeshBuilder"),
                      Traits::Default | Traits::Clone, field("frustum", &ConicalFrustumMeshBuilder::frustum),
                      field("resolution", &ConicalFrustumMeshBuilder::resolution),
                      field("segments", &ConicalFrustumMeshBuilder::segments))
}  // namespace conical_frustum

namespace capsule {
KELVRA_REFLECT_STRUCT(Capsule3dMeshBuilder, KELVRA_MESH_DIM3_PATH("capsule", "Capsule3dMeshBuilder"),
                      Traits::Default | Traits::Clone, field("capsule", &Capsule3dMeshBuilder::capsule),
                      field("rings", &Capsule3dMeshBuilder::rings),
                      field("longitudes", &Capsule3dMeshBuilder::longitudes),
                      field("latitudes", &Capsule3dMeshBuilder::latitudes),
                      field("uv_profile", &Capsule3dMeshBuilder::uv_profile))
}  // namespace capsule

namespace torus {
KELVRA_REFLECT_STRUCT(TorusMeshBuilder, KELVRA_MESH_DIM3_PATH("torus", "TorusMeshBuilder"),
                      Traits::Default | Traits::Clone, field("torus", &TorusMeshBuilder::torus),
                      field("minor_resolution", &TorusMeshBuilder::minor_resolution),
                      field("major_resolution", &TorusMeshBuilder::major_resolution),
                      field("angle_range", &TorusMeshBuilder::angle_range))
}  // namespace torus

namespace polyline3d {
KELVRA_REFLECT_STRUCT(Polyline3dMeshBuilder, KELVRA_MESH_DIM3_PATH("polyline3d", "Polyline3dMeshBuilder"),
                      Traits::Default | Traits::Clone, field("polyline", &Polyline3dMeshBuilder::polyline))
}  // namespace polyline3d

// The enums' paths.
namespace dim3_reflect {
inline constexpr kelvra_reflect::NamedPath CYLINDER_ANCHOR_PATH =
    KELVRA_MESH_DIM3_PATH("cylinder", "CylinderAnchor");
inline constexpr kelvra_reflect::NamedPath CONE_ANCHOR_PATH = KELVRA_MESH_DIM3_PATH("cone", "ConeAnchor");
inline constexpr kelvra_reflect::NamedPath CAPSULE_UV_PROFILE_PATH =
    KELVRA_MESH_DIM3_PATH("capsule", "CapsuleUvProfile");
}  // namespace dim3_reflect

}  // namespace kelvra_mesh::primitives::dim3

#undef KELVRA_MESH_DIM3_PATH

// The types in the order of their start-up nodes: X(qualified type, table name).
#define KELVRA_MESH_DIM3_RECORDS(X)                                                      \
  X(kelvra_mesh::CuboidMeshBuilder, CuboidMeshBuilder)                                   \
  X(kelvra_mesh::PlaneMeshBuilder, PlaneMeshBuilder)                                     \
  X(kelvra_mesh::primitives::dim3::sphere::SphereMeshBuilder, SphereMeshBuilder)         \
  X(kelvra_mesh::primitives::dim3::tetrahedron::TetrahedronMeshBuilder, TetrahedronMeshBuilder) \
  X(kelvra_mesh::primitives::dim3::triangle3d::Triangle3dMeshBuilder, Triangle3dMeshBuilder)    \
  X(kelvra_mesh::primitives::dim3::segment3d::Segment3dMeshBuilder, Segment3dMeshBuilder)       \
  X(kelvra_mesh::primitives::dim3::cylinder::CylinderMeshBuilder, CylinderMeshBuilder)          \
  X(kelvra_mesh::primitives::dim3::cone::ConeMeshBuilder, ConeMeshBuilder)                      \
  X(kelvra_mesh::primitives::dim3::conical_frustum::ConicalFrustumMeshBuilder, ConicalFrustumMeshBuilder) \
  X(kelvra_mesh::primitives::dim3::capsule::Capsule3dMeshBuilder, Capsule3dMeshBuilder)         \
  X(kelvra_mesh::primitives::dim3::torus::TorusMeshBuilder, TorusMeshBuilder)                  \
  X(kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder, Polyline3dMeshBuilder)
#define KELVRA_MESH_DIM3_ENUMS(X)                                                     \
  X(kelvra_mesh::primitives::dim3::cylinder::CylinderAnchor, CylinderAnchor, CYLINDER_ANCHOR_PATH) \
  X(kelvra_mesh::primitives::dim3::cone::ConeAnchor, ConeAnchor, CONE_ANCHOR_PATH)    \
  X(kelvra_mesh::primitives::dim3::capsule::CapsuleUvProfile, CapsuleUvProfile, CAPSULE_UV_PROFILE_PATH)

KELVRA_MESH_BUILDER_TABLES(KELVRA_MESH_DIM3_RECORDS)

// The unit enums' tables, beside the records'; each enum names its own path.
namespace kelvra_mesh::primitives::builder_tables {
#define KELVRA_MESH_DIM3_ENUM_TABLE(TYPE, NAME, PATH) extern const kelvra_reflect::ReflectTable NAME;
KELVRA_MESH_DIM3_ENUMS(KELVRA_MESH_DIM3_ENUM_TABLE)
#undef KELVRA_MESH_DIM3_ENUM_TABLE
}  // namespace kelvra_mesh::primitives::builder_tables

#define KELVRA_MESH_DIM3_ENUM_LINK(TYPE, NAME, PATH)                                                 \
  template <>                                                                                         \
  struct kelvra_reflect::TypePath<TYPE> : NamedTypePath<kelvra_mesh::primitives::dim3::dim3_reflect::PATH> {}; \
  KELVRA_MESH_BUILDER_TABLE_LINK(TYPE, NAME)
KELVRA_MESH_DIM3_ENUMS(KELVRA_MESH_DIM3_ENUM_LINK)
#undef KELVRA_MESH_DIM3_ENUM_LINK
