// Registering the mesh builder settings types into a fresh registry, as a registry filled at
// start-up does, against making the fresh registry alone (the baseline of the same run).
// `BUILDER_TYPES` lists every builder record and option enum this program links.

#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <benchmark/benchmark.h>

namespace kelvra_mesh::builder_registration_bench {

namespace kr = kelvra_reflect;
namespace dim2 = kelvra_mesh::primitives::dim2;
namespace dim3 = kelvra_mesh::primitives::dim3;

template <class... Ts>
struct TypeList {
  static void register_all(kr::TypeRegistry& registry) { (registry.register_type<Ts>(), ...); }
  static constexpr int COUNT = sizeof...(Ts);
};

using BUILDER_TYPES =
    TypeList<RectangleMeshBuilder, CuboidMeshBuilder, PlaneMeshBuilder, dim3::SphereKind, dim3::SphereMeshBuilder,
             dim3::TetrahedronMeshBuilder, dim3::Triangle3dMeshBuilder, dim3::Segment3dMeshBuilder,
             dim3::CylinderAnchor, dim3::CylinderMeshBuilder, dim3::ConeAnchor, dim3::ConeMeshBuilder,
             dim3::ConicalFrustumMeshBuilder, dim3::CapsuleUvProfile, dim3::Capsule3dMeshBuilder,
             dim3::TorusMeshBuilder, dim3::polyline3d::Polyline3dMeshBuilder, dim2::CircularMeshUvMode, dim2::CircleMeshBuilder,
             dim2::CircularSectorMeshBuilder, dim2::CircularSegmentMeshBuilder, dim2::ConvexPolygonMeshBuilder,
             dim2::RegularPolygonMeshBuilder, dim2::EllipseMeshBuilder, dim2::Polyline2dMeshBuilder,
             dim2::AnnulusMeshBuilder, dim2::RhombusMeshBuilder, dim2::Triangle2dMeshBuilder,
             dim2::Capsule2dMeshBuilder>;

// A registry as the application makes one: the primitives and the string already in it.
void BM_FreshRegistry(benchmark::State& state) {
  for (auto _ : state) {
    kr::TypeRegistry registry;
    benchmark::DoNotOptimize(registry.len());
  }
}

void BM_RegisterMeshBuilderTypes(benchmark::State& state) {
  for (auto _ : state) {
    kr::TypeRegistry registry;
    BUILDER_TYPES::register_all(registry);
    benchmark::DoNotOptimize(registry.len());
  }
  state.counters["types"] = BUILDER_TYPES::COUNT;
}

BENCHMARK(BM_FreshRegistry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegisterMeshBuilderTypes)->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_mesh::builder_registration_bench
