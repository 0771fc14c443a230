#pragma once

// The settings records of the 3D shapes that have no mesh build here, and their option enums: plain
// values that own nothing, each in its shape's module (`kelvra_mesh::primitives::dim3::sphere` and so
// on) and named in `kelvra_mesh::primitives::dim3` too. Nothing checks the values: a resolution of 0
// or an empty angle range is kept as given. The reflection is in
// kelvra_mesh/primitives/dim3/reflect.hpp, which this header does not include.

#include <kelvra_math/primitives/dim3.hpp>

#include <platform/base/range.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>

namespace kelvra_mesh {
// The two 3D builders that build meshes, in kelvra_mesh/primitives/dim3/plane.hpp and cuboid.hpp;
// named in their modules below.
struct PlaneMeshBuilder;
struct CuboidMeshBuilder;
}  // namespace kelvra_mesh

namespace kelvra_mesh::primitives::dim3 {

namespace plane {
using kelvra_mesh::PlaneMeshBuilder;
}  // namespace plane
namespace cuboid {
using kelvra_mesh::CuboidMeshBuilder;
}  // namespace cuboid

namespace sphere {

namespace sphere_kind {
// An icosphere, each face split `subdivisions` times.
struct Ico {
  std::uint32_t subdivisions = 0;
  friend bool operator==(const Ico&, const Ico&) = default;
};
// A UV sphere of `sectors` longitudes and `stacks` latitudes.
struct Uv {
  std::uint32_t sectors = 0;
  std::uint32_t stacks = 0;
  friend bool operator==(const Uv&, const Uv&) = default;
};
}  // namespace sphere_kind

// How a sphere would be tessellated; the variant index is the reflected one (Ico 0, Uv 1).
struct SphereKind : std::variant<sphere_kind::Ico, sphere_kind::Uv> {
  using Ico = sphere_kind::Ico;
  using Uv = sphere_kind::Uv;
  using variant::variant;
  SphereKind() : variant(Ico{5}) {}
  friend bool operator==(const SphereKind& a, const SphereKind& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

struct SphereMeshBuilder {
  kelvra_math::primitives::dim3::Sphere sphere{};
  SphereKind kind{};
};

}  // namespace sphere

namespace tetrahedron {
struct TetrahedronMeshBuilder {
  kelvra_math::primitives::dim3::Tetrahedron tetrahedron{};
};
}  // namespace tetrahedron

namespace triangle3d {
struct Triangle3dMeshBuilder {
  kelvra_math::primitives::dim3::Triangle3d triangle{};
};
}  // namespace triangle3d

namespace segment3d {
struct Segment3dMeshBuilder {
  kelvra_math::primitives::dim3::Segment3d segment{};
};
}  // namespace segment3d

namespace cylinder {
// Where the origin sits on the cylinder's axis.
enum class CylinderAnchor : std::uint8_t { MidPoint, Top, Bottom };

struct CylinderMeshBuilder {
  kelvra_math::primitives::dim3::Cylinder cylinder{};
  std::uint32_t resolution = 32;
  std::uint32_t segments = 1;
  bool caps = true;
  CylinderAnchor anchor = CylinderAnchor::MidPoint;
};
}  // namespace cylinder

namespace cone {
// Where the origin sits on the cone's axis.
enum class ConeAnchor : std::uint8_t { MidPoint, Tip, Base };

struct ConeMeshBuilder {
  kelvra_math::primitives::dim3::Cone cone{};
  std::uint32_t resolution = 32;
  ConeAnchor anchor = ConeAnchor::MidPoint;
};
}  // namespace cone

namespace conical_frustum {
struct ConicalFrustumMeshBuilder {
  kelvra_math::primitives::dim3::ConicalFrustum frustum{};
  std::uint32_t resolution = 32;
  std::uint32_t segments = 1;
};
}  // namespace conical_frustum

namespace capsule {
// How texture coordinates would be spread over the caps and the cylinder.
enum class CapsuleUvProfile : std::uint8_t { Aspect, Uniform, Fixed };

struct Capsule3dMeshBuilder {
  kelvra_math::primitives::dim3::Capsule3d capsule{};
  std::uint32_t rings = 0;
  std::uint32_t longitudes = 32;
  std::uint32_t latitudes = 16;
  CapsuleUvProfile uv_profile = CapsuleUvProfile::Aspect;
};
}  // namespace capsule

namespace torus {
struct TorusMeshBuilder {
  kelvra_math::primitives::dim3::Torus torus{};
  std::size_t minor_resolution = 24;
  std::size_t major_resolution = 32;
  // 0 to 2π (the nearest f32), both ends included.
  platform::base::RangeInclusive<float> angle_range{0.0F, 6.2831855F};
};
}  // namespace torus

using capsule::Capsule3dMeshBuilder;
using cuboid::CuboidMeshBuilder;
using plane::PlaneMeshBuilder;
using capsule::CapsuleUvProfile;
using cone::ConeAnchor;
using cone::ConeMeshBuilder;
using conical_frustum::ConicalFrustumMeshBuilder;
using cylinder::CylinderAnchor;
using cylinder::CylinderMeshBuilder;
using segment3d::Segment3dMeshBuilder;
using sphere::SphereKind;
using sphere::SphereMeshBuilder;
using tetrahedron::TetrahedronMeshBuilder;
using torus::TorusMeshBuilder;
using triangle3d::Triangle3dMeshBuilder;

}  // namespace kelvra_mesh::primitives::dim3
