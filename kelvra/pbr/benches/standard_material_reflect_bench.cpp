#include <benchmark/benchmark.h>

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>

#include "kelvra_pbr/reflect/standard_material.hpp"

// Building a standard material from a dynamic struct holding all 41 reflected fields (a scene
// file's material once read), against the least a build can cost: a default record plus a copy of
// the fields from an existing record. Also the build from the concrete record's own struct view, which
// converts each field by copy instead of from dynamic values.
namespace standard_material_reflect_bench {

using kelvra_pbr::pbr_material::StandardMaterial;

// A material with a few fields off their defaults, as a scene would give it.
StandardMaterial scene_material() {
  StandardMaterial material;
  material.metallic = 0.8F;
  material.perceptual_roughness = 0.3F;
  material.base_color_channel = kelvra_pbr::pbr_material::UvChannel::Uv1;
  material.parallax_mapping_method = kelvra_pbr::parallax::ParallaxMappingMethod::Relief{4};
  material.alpha_mode = kelvra_render::AlphaMode::mask(0.4F);
  return material;
}

void BM_FromReflectDynamic41Fields(benchmark::State& state) {
  const StandardMaterial source = scene_material();
  const kelvra_reflect::DynamicStruct dynamic =
      kelvra_reflect::as_struct(kelvra_reflect::as_partial_reflect(source))->to_dynamic_struct();
  for (auto _ : state) {
    std::optional<StandardMaterial> built = kelvra_reflect::FromReflect<StandardMaterial>::from_reflect(dynamic);
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_FromReflectDynamic41Fields);

void BM_FromReflectConcreteView(benchmark::State& state) {
  const StandardMaterial source = scene_material();
  for (auto _ : state) {
    std::optional<StandardMaterial> built =
        kelvra_reflect::FromReflect<StandardMaterial>::from_reflect(kelvra_reflect::as_partial_reflect(source));
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_FromReflectConcreteView);

// The baseline: a default record, then every field copied from the source record.
void BM_DefaultConstructAndCopy(benchmark::State& state) {
  const StandardMaterial source = scene_material();
  for (auto _ : state) {
    StandardMaterial built;
    benchmark::DoNotOptimize(built);
    built = source;
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_DefaultConstructAndCopy);

}  // namespace standard_material_reflect_bench
