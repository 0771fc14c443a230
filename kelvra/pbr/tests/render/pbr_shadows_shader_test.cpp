// The shadow and cluster libraries compose under every shadow filter method and both cluster
// buffer layouts, with the texture and sampler variants and the debug colourings, validate, and
// write SPIR-V that `spirv-val` accepts.

#include "shadows_shader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_pbr::render::pbr_shadows_shader_test {
namespace {

// Calls every function of the three libraries.
constexpr const char* EVERY_FUNCTION = R"(
#import kelvra_pbr::clustered_forward as clustering
#import kelvra_pbr::shadows
#import kelvra_pbr::shadow_sampling

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let p = out[0];
    let n = normalize(out[1].xyz);
    let s = out[2];
    let id = u32(s.w);
    let cluster = clustering::fragment_cluster_index(p.xy, p.z, s.x > 0.5);
    let ranges = clustering::unpack_clusterable_object_index_ranges(cluster);
    let object = clustering::get_clusterable_object_id(ranges.first_spot_light_index_offset);
    let debug = clustering::cluster_debug_visualization(s, p.z, s.x > 0.5, ranges, cluster);
    let slice = clustering::view_z_to_z_slice(p.z, false) + clustering::CLUSTER_COUNT_SIZE;

    var sum = shadows::fetch_point_shadow(object, p, n) + shadows::fetch_spot_shadow(object, p, n, s.y)
        + shadows::fetch_directional_shadow(id, p, n, p.z)
        + shadows::sample_directional_cascade(id, shadows::get_cascade_index(id, p.z), p, n)
        + shadows::world_to_directional_light_local(id, 0u, p).w;
    sum += shadow_sampling::sample_shadow_map_pcss(s.xy, s.z, i32(id), 0.01, 0.5)
        + shadow_sampling::sample_shadow_map_castano_thirteen(s.xy, s.z, 0)
        + shadow_sampling::sample_shadow_map_jimenez_fourteen(s.xy, s.z, 0, 0.01, 1.0, false)
        + shadow_sampling::sample_shadow_cubemap_gaussian(n, s.z, 0.003, 2.0, id)
        + shadow_sampling::sample_shadow_cubemap_pcss(n, 2.0, s.z, id, 0.5)
        + shadow_sampling::D3D_SAMPLE_POINT_COEFFS[7] + shadow_sampling::POINT_SHADOW_SCALE;
    out[3] = vec4<f32>(shadows::cascade_debug_visualization(debug.rgb, id, p.z) * sum * shadows::flip_z,
        f32(slice + object));
}
)";

// Composes one source for each combination of filter method, variant and cluster layout. Nothing
// is dispatched, so unlike the GPU tests this one needs no driver and has no reason to skip.
TEST(PbrShadowsShader, ComposesUnderEveryFilterMethodAndClusterLayout) {
  // A named set of shader definitions that is added to those of the filter method.
  struct Variant {
    const char* name;
    std::vector<std::string> defs;
  };
  // The three debug definitions are switched on together, so their code must also compose side by
  // side. The variant without array textures includes the PCSS samplers, which covers the two in
  // combination.
  const std::vector<Variant> variants{
      {"plain", {}},
      {"pcss_samplers", {"PCSS_SAMPLERS_AVAILABLE"}},
      {"no_array_textures", {"NO_ARRAY_TEXTURES_SUPPORT", "NO_CUBE_ARRAY_TEXTURES_SUPPORT", "PCSS_SAMPLERS_AVAILABLE"}},
      {"debug",
       {"CLUSTERED_FORWARD_DEBUG_Z_SLICES", "CLUSTERED_FORWARD_DEBUG_CLUSTER_COMPLEXITY",
        "CLUSTERED_FORWARD_DEBUG_CLUSTER_COHERENCY"}},
  };
  const std::vector<shader_testing::Library> libraries = shader_testing::shadow_libraries();
  // One composer serves every combination, so the libraries are added once and the definitions are
  // given anew with each composition. The assertion must come before the loops, which dereference
  // it.
  auto composer = shader_testing::composer_of(libraries, shader_testing::library_defs());
  ASSERT_TRUE(composer.has_value());
  for (const auto& method : shader_testing::filter_methods()) {
    for (const Variant& variant : variants) {
      // The number of storage buffers selects the cluster buffer layout, and these two values
      // cover both.
      for (const std::uint32_t storage_buffers : {2U, 3U}) {
        // A copy, because the variant's definitions are appended and the method's own list must
        // stay as it is for the next variant.
        std::vector<std::string> defs = method.defs;
        defs.insert(defs.end(), variant.defs.begin(), variant.defs.end());
        // The name is unique to the combination, for example ending in "_debug_3", and is also the
        // trace, so a failure shows which one broke.
        const std::string name = std::string("shadows_") + method.name + "_" + variant.name + "_" +
                                 std::to_string(storage_buffers);
        SCOPED_TRACE(name);
        // EXPECT rather than ASSERT lets the remaining combinations run after a failure, so one
        // run lists every combination that fails.
        EXPECT_TRUE(shader_testing::compose_checked(*composer, EVERY_FUNCTION,
                                                    shader_testing::defs_of(defs, storage_buffers), name)
                        .has_value());
      }
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_shadows_shader_test
