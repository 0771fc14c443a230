// The reflection of the 3D mesh builder settings records and the cuboid and plane builders: the generated
// struct operations of each declaration, one line per record.

#include "kelvra_mesh/primitives/dim3/reflect.hpp"

#include "builder_registration.hpp"

#include <kelvra_math/reflect/primitives.hpp>

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/debug.hpp>

namespace kelvra_mesh::primitives::dim3::dim3_reflect {

using torus::TorusMeshBuilder;

// The torus writes its range as its own text, start "..=" end, where the range's reflected debug
// form would only name its type.
struct TorusOwn : kelvra_reflect::DefaultOwn<TorusMeshBuilder> {
  // Declared under the same name as the hook the record operations look up through their `OWN`
  // argument, so it takes effect because the torus record at the end is given `TorusOwn`; whatever
  // else that argument supplies still comes from `DefaultOwn`. Fields are written in the order
  // chained here, so a field added to the record shows up in the text only once it is added to
  // this chain too.
  static kelvra_reflect::FmtResult debug(const TorusMeshBuilder& value, kelvra_reflect::Formatter& f) {
    return f.debug_struct("TorusMeshBuilder")
        .field_with("torus",
                    [&](kelvra_reflect::Formatter& inner) {
                      // The nested torus is printed through its reflected form, into the formatter
                      // handed over for this field rather than the outer `f`.
                      return kelvra_reflect::as_partial_reflect(value.torus).debug(inner);
                    })
        .field("minor_resolution", value.minor_resolution)
        .field("major_resolution", value.major_resolution)
        .field_with("angle_range",
                    [&](kelvra_reflect::Formatter& inner) {
                      // The three pieces form one field value: a start of 0 and an end of 1 give
                      // the text of 0, then "..=", then the text of 1. Each later write runs only
                      // if the one before succeeded, so the first failure is what the field
                      // returns.
                      kelvra_reflect::FmtResult r =
                          kelvra_reflect::write_debug(inner, value.angle_range.start);
                      if (r) r = inner.write_str("..=");
                      if (r) r = kelvra_reflect::write_debug(inner, value.angle_range.end);
                      return r;
                    })
        .finish();
  }
};

}  // namespace kelvra_mesh::primitives::dim3::dim3_reflect

// Fixes the operations to `DefaultOwn`, which is why the torus, with its own debug text, calls the
// underlying macro directly. `TYPE` is written fully qualified because the expansion stands at
// global scope, while `NAME` is the bare name of the table.
#define KELVRA_MESH_DIM3_RECORD_OPS(TYPE, NAME)                                   \
  KELVRA_MESH_BUILDER_RECORD(TYPE, kelvra_mesh::primitives::builder_tables::NAME, \
                             kelvra_reflect::DefaultOwn<TYPE>)
// This line, for example, defines the table `builder_tables::CuboidMeshBuilder` and the type
// information, conversion and registration functions of `kelvra_mesh::CuboidMeshBuilder`. Records
// from different namespaces put their tables into that one namespace, shared with the 2D builders,
// so each `NAME` must be unique there, and a type listed twice would be defined twice.
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::CuboidMeshBuilder, CuboidMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::PlaneMeshBuilder, PlaneMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::SphereMeshBuilder, SphereMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::TetrahedronMeshBuilder, TetrahedronMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::Triangle3dMeshBuilder, Triangle3dMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::Segment3dMeshBuilder, Segment3dMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::CylinderMeshBuilder, CylinderMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::ConeMeshBuilder, ConeMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::ConicalFrustumMeshBuilder,
                            ConicalFrustumMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::Capsule3dMeshBuilder, Capsule3dMeshBuilder)
KELVRA_MESH_DIM3_RECORD_OPS(kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder,
                            Polyline3dMeshBuilder)
#undef KELVRA_MESH_DIM3_RECORD_OPS
KELVRA_MESH_BUILDER_RECORD(kelvra_mesh::primitives::dim3::TorusMeshBuilder,
                           kelvra_mesh::primitives::builder_tables::TorusMeshBuilder,
                           kelvra_mesh::primitives::dim3::dim3_reflect::TorusOwn)
