#pragma once

// Reflection of the rectangle mesh builder (the cuboid's is with the other 3D builders, in
// kelvra_mesh/primitives/dim3/reflect.hpp, which this header includes).
//
// - `RectangleMeshBuilder` is the struct "kelvra_mesh::primitives::dim2::RectangleMeshBuilder"
//   with the one field "half_size" (`Vec2`). Short path and ident: the type name.
// - Equality goes field by field through reflection: any struct value with exactly the one field
//   "half_size" whose vector compares equal is equal (the vector's answer is passed on). No hash.
// - Debug text: "CuboidMeshBuilder { half_size: Vec3(0.5, 0.5, 0.5) }".
// - `from_reflect` takes any struct, starting from the default half size and taking "half_size"
//   where it converts to the vector; anything else gives nothing.
// - Registration: the pointer views, conversion and the default, in that order, and no text form;
//   registering one registers its vector type. Each has a start-up node.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_mesh/primitives/dim2/rectangle.hpp"
#include "kelvra_mesh/primitives/dim3/reflect.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_mesh {

KELVRA_REFLECT_STRUCT(RectangleMeshBuilder,
                      KELVRA_NAMED_PATH("kelvra_mesh::primitives::dim2", "RectangleMeshBuilder"),
                      Traits::Default | Traits::Clone, field("half_size", &RectangleMeshBuilder::half_size))

namespace builders_reflect {
extern const kelvra_reflect::ReflectTable RECTANGLE_MESH_BUILDER_TABLE;
}  // namespace builders_reflect

}  // namespace kelvra_mesh

KELVRA_REFLECT_LINK(kelvra_mesh::RectangleMeshBuilder,
                    kelvra_mesh::builders_reflect::RECTANGLE_MESH_BUILDER_TABLE)
