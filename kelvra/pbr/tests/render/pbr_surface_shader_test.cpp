// The surface helpers of the standard material's fragment shaders.

#include "pbr_shader_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvra_pbr::render::shader_testing;

constexpr const char* SURFACE_USER = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_types

@fragment
fn fragment(@builtin(position) position: vec4<f32>, @builtin(front_facing) is_front: bool) -> @location(0) vec4<f32> {
    pbr_functions::visibility_range_dither(position, 8);
    var material = pbr_types::standard_material_new();
    let color = pbr_functions::alpha_discard(material, vec4<f32>(1.0, 0.5, 0.25, 0.5));
    let n = pbr_functions::prepare_world_normal(vec3<f32>(0.0, 0.0, 1.0), true, is_front);
    let tbn = pbr_functions::calculate_tbn_mikktspace(n, vec4<f32>(1.0, 0.0, 0.0, 1.0));
    let mapped = pbr_functions::apply_normal_mapping(material.flags, tbn, true, is_front, vec3<f32>(0.5, 0.5, 1.0));
    let v = pbr_functions::calculate_view(vec4<f32>(position.xyz, 1.0), false);
    return color + vec4<f32>(mapped + v, 0.0);
}
)";

TEST(PbrSurfaceShaders, SurfaceHelpersCompose) {
  const std::vector<std::vector<std::string>> def_sets{{}, {"MAY_DISCARD"}, {"VERTEX_TANGENTS", "STANDARD_MATERIAL_NORMAL_MAP"}};
  for (const auto& defs : def_sets) {
    const std::vector<Library> libraries = pbr_libraries();
    EXPECT_TRUE(compose_checked(libraries, SURFACE_USER, defs_of(defs, 8), "surface", library_defs()).has_value());
  }
}

}  // namespace
