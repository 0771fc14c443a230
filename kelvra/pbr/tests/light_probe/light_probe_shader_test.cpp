// The light-probe lookup library composes, validates and passes spirv-val in both of its bodies,
// with the probe textures bound as arrays or as single textures.

#include "light_probe_shader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_pbr::light_probe::light_probe_shader_test {
namespace {

// Only composed here, never drawn. Both lookups, the matrix helper and the record's fields all
// feed the returned colour, so each imported function has a real use in the composed module.
constexpr const char* LOOKUP_FRAGMENT = R"(
#import kelvra_pbr::light_probe::{query_light_probe, transpose_affine_matrix}
#import kelvra_pbr::clustered_forward::unpack_clusterable_object_index_ranges
#import kelvra_pbr::mesh_view_bindings::light_probes

@fragment
fn fragment(@builtin(position) frag_coord: vec4<f32>) -> @location(0) vec4<f32> {
    var ranges = unpack_clusterable_object_index_ranges(u32(frag_coord.x));
    let probe = query_light_probe(frag_coord.xyz, false, &ranges);
    let volume = query_light_probe(frag_coord.xyz, true, &ranges);
    let first = transpose_affine_matrix(light_probes.reflection_probes[0].light_from_world_transposed);
    var light = vec4<f32>(f32(probe.texture_index), f32(volume.texture_index), 0.0, first[3][3]);
    if probe.texture_index >= 0 && probe.affects_lightmapped_mesh_diffuse {
        light.z = probe.intensity * probe.light_from_world[0][0];
    }
    return light;
}
)";

TEST(LightProbeShader, ComposesInBothBodiesWithAndWithoutBindingArrays) {
  // Below 3 storage buffers the lookup walks the view's own arrays, and from 3 on it walks the
  // cluster's index list. The values 2 and 32 therefore reach one body each, and with the two
  // array settings four modules are composed.
  for (const std::uint32_t storage_buffers : {2U, 32U}) {
    for (const bool arrays : {false, true}) {
      std::vector<std::string> defs;
      if (arrays) defs.push_back("MULTIPLE_LIGHT_PROBES_IN_ARRAY");
      const std::string name = "light_probe storage " + std::to_string(storage_buffers) + (arrays ? " arrays" : "");
      // EXPECT lets the remaining combinations run after one fails, and the name tells which one
      // it was.
      EXPECT_TRUE(shader_support::compose_light_probe_shader(LOOKUP_FRAGMENT, defs, storage_buffers, name).has_value())
          << name;
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::light_probe::light_probe_shader_test
