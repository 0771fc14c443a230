#pragma once

// Reflection of `Polyline3dMeshBuilder`, the struct
// "kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder" with the one field "polyline"
// (`Polyline3d`): the same rules as the two-dimensional records (dim2/reflect.hpp). Registering it
// registers `Polyline3d`; it has its own start-up node.

#include "kelvra_mesh/primitives/dim3/polyline3d.hpp"

#include <kelvra_math/reflect/primitives.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_mesh::primitives::dim3::polyline3d {

KELVRA_REFLECT_STRUCT(Polyline3dMeshBuilder,
                      KELVRA_NAMED_PATH("kelvra_mesh::primitives::dim3::polyline3d", "Polyline3dMeshBuilder"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone,
                      field("polyline", &Polyline3dMeshBuilder::polyline))

extern const kelvra_reflect::ReflectTable POLYLINE3D_MESH_BUILDER_TABLE;

}  // namespace kelvra_mesh::primitives::dim3::polyline3d

KELVRA_REFLECT_LINK(kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder,
                    kelvra_mesh::primitives::dim3::polyline3d::POLYLINE3D_MESH_BUILDER_TABLE)
