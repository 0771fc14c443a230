/*
 * Builds the two hull meshes that fog volumes are drawn with: a flat square facing +Z that spans
 * -1 to 1, and a unit cube centred on the origin.
 */
#include "kelvra_pbr/volumetric_fog.hpp"

#include <kelvra_math/primitives/dim3.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>

namespace kelvra_pbr::volumetric_fog {

kelvra_mesh::Mesh plane_hull_mesh() {
  kelvra_mesh::PlaneMeshBuilder builder;
  // The unchecked constructor does not normalise, so the vector given must already have length
  // one.
  builder.plane.normal = kelvra_math::primitives::dim3::Dir3::new_unchecked(vecmath::Vec3{0.0F, 0.0F, 1.0F});
  builder.plane.half_size = vecmath::Vec2{1.0F, 1.0F};
  builder.subdivisions = 0;
  return builder.build();
}

kelvra_mesh::Mesh cube_hull_mesh() {
  // Half sizes of 0.5 make the cube run from -0.5 to 0.5 on each axis.
  const kelvra_math::primitives::dim3::Cuboid cube{vecmath::Vec3{0.5F, 0.5F, 0.5F}};
  return kelvra_mesh::CuboidMeshBuilder{cube.half_size}.build();
}

}  // namespace kelvra_pbr::volumetric_fog
