// The environment-map and irradiance-volume shading libraries compose over the standard material's
// library for every combination of the definitions that select their code, validate, and give
// SPIR-V that passes the validator.

#include "../render/mesh_shader_support.hpp"
#include "../render/pbr_shader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

// Calls every public function of both libraries from one fragment entry point.
constexpr const char* IMAGE_BASED_LIGHT_CALLS = R"(
#import kelvra_pbr::environment_map
#import kelvra_pbr::irradiance_volume
#import kelvra_pbr::lighting::{LightingInput, LAYER_BASE}
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    var ranges: ClusterableObjectIndexRanges;
    var input: LightingInput;
    input.P = position.xyz;
    input.layers[LAYER_BASE].N = vec3<f32>(0.0, 0.0, 1.0);
    let light = environment_map::environment_map_light(&input, ranges, position.x > 1.0);
    let direction = environment_map::radiance_sample_direction(vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(1.0, 0.0, 0.0), 0.5);
    let irradiance = irradiance_volume::irradiance_volume_light(position.xyz, direction, ranges);
    return vec4<f32>(light.diffuse + light.specular + irradiance, 1.0);
}
)";

TEST(EnvironmentMapShaders, ComposeForEveryDefinitionSet) {
  auto composer = render::shader_testing::pbr_composer();
  ASSERT_TRUE(composer.has_value());
  const std::vector<std::string> switches{"LIGHTMAP", "STANDARD_MATERIAL_CLEARCOAT", "MULTIPLE_LIGHT_PROBES_IN_ARRAY"};
  for (const std::uint32_t storage_buffers : {2U, 32U}) {
    for (unsigned mask = 0; mask < (1U << switches.size()); ++mask) {
      std::vector<std::string> names{"IRRADIANCE_VOLUMES_ARE_USABLE"};
      std::string name = "image_based_light_" + std::to_string(storage_buffers);
      for (std::size_t i = 0; i < switches.size(); ++i) {
        if ((mask & (1U << i)) == 0) continue;
        names.push_back(switches[i]);
        name += "_" + switches[i];
      }
      SCOPED_TRACE(name);
      EXPECT_TRUE(render::shader_testing::compose_checked(*composer, IMAGE_BASED_LIGHT_CALLS,
                                                          render::shader_testing::defs_of(names, storage_buffers), name)
                      .has_value());
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
