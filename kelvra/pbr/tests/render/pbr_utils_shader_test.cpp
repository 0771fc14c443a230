// The utility libraries compose, validate and pass the SPIR-V validator under each projection
// definition, each reached through every public item, and the view conversions bind the view and
// the previous frame's matrices where the prepass view layout puts them.

#include "utils_shader_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_utils_shader_test {
namespace {

// Calls every function and names every constant of the four libraries.
constexpr const char* EVERY_ITEM = R"(
#import kelvra_pbr::utils
#import kelvra_pbr::rgb9e5
#import kelvra_pbr::view_transformations as vt
#import kelvra_pbr::pbr_deferred_types as deferred

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>, 64>;

@compute @workgroup_size(1)
fn main() {
    var state = 7u;
    out[0] = vec4<f32>(f32(utils::rand_u(&state)), utils::rand_f(&state), utils::rand_vec2f(&state));
    out[1] = vec4<f32>(f32(utils::rand_range_u(5u, &state)),
        utils::coords_to_viewport_uv(vec2<f32>(3.0), vec4<f32>(0.0, 0.0, 8.0, 8.0)), 0.0);
    out[2] = vec4<f32>(utils::octahedral_encode(vec3<f32>(0.0, 1.0, 0.0)), 0.0, 0.0);
    out[3] = vec4<f32>(utils::octahedral_decode(vec2<f32>(0.2)) + utils::octahedral_decode_signed(vec2<f32>(0.1)), 0.0);
    out[4] = vec4<f32>(utils::interleaved_gradient_noise(vec2<f32>(4.0), 9u), utils::hammersley_2d(3u, 16u), 0.0);
    out[5] = vec4<f32>(utils::SPIRAL_OFFSET_0_ + utils::SPIRAL_OFFSET_1_ + utils::SPIRAL_OFFSET_2_ +
        utils::SPIRAL_OFFSET_3_, utils::SPIRAL_OFFSET_4_ + utils::SPIRAL_OFFSET_5_ + utils::SPIRAL_OFFSET_6_ +
        utils::SPIRAL_OFFSET_7_);
    out[6] = vec4<f32>(utils::sample_cosine_hemisphere(vec3<f32>(0.0, 0.0, 1.0), &state),
        utils::uniform_hemisphere_inverse_pdf());
    out[7] = vec4<f32>(utils::sample_uniform_hemisphere(vec3<f32>(0.0, 1.0, 0.0), &state), 0.0);
    out[8] = vec4<f32>(utils::sample_disk(2.0, &state), 0.0, 0.0);
    let cube: utils::CubeUV = utils::dir_to_cube_uv(utils::sample_cube_dir(vec2<f32>(0.3), 2u));
    out[9] = vec4<f32>(cube.uv, f32(cube.face), 0.0);

    let packed = rgb9e5::vec3_to_rgb9e5_(vec3<f32>(1.0, 2.0, 3.0));
    out[10] = vec4<f32>(rgb9e5::rgb9e5_to_vec3_(packed), f32(rgb9e5::extract_bits(packed, 27u, 5u)));
    out[11] = vec4<f32>(f32(rgb9e5::floor_log2_(3.0)), rgb9e5::MAX_RGB9E5_, rgb9e5::EPSILON_RGB9E5_,
        f32(rgb9e5::RGB9E5_EXPONENT_BITS + rgb9e5::RGB9E5_MANTISSA_BITSU + rgb9e5::RGB9E5_MAX_VALID_BIASED_EXP +
            rgb9e5::MAX_RGB9E5_EXP + rgb9e5::MAX_RGB9E5_MANTISSAU));
    out[12] = vec4<f32>(f32(rgb9e5::RGB9E5_MANTISSA_BITS + rgb9e5::RGB9E5_EXP_BIAS +
        rgb9e5::RGB9E5_MANTISSA_VALUES + rgb9e5::MAX_RGB9E5_MANTISSA), 0.0, 0.0, 0.0);

    let p = vec3<f32>(1.0, 2.0, 3.0);
    out[13] = vec4<f32>(vt::position_view_to_world(p) + vt::position_clip_to_world(vec4<f32>(p, 1.0)) +
        vt::position_ndc_to_world(p) + vt::direction_view_to_world(p) + vt::direction_clip_to_world(vec4<f32>(p, 0.0)), 0.0);
    out[14] = vec4<f32>(vt::position_world_to_view(p) + vt::position_clip_to_view(vec4<f32>(p, 1.0)) +
        vt::position_ndc_to_view(p) + vt::direction_world_to_view(p) + vt::direction_clip_to_view(vec4<f32>(p, 0.0)), 0.0);
    out[15] = vec4<f32>(vt::position_world_to_prev_view(p) + vt::position_world_to_prev_ndc(p), 0.0);
    out[16] = vt::position_world_to_clip(p) + vt::position_view_to_clip(p) + vt::direction_world_to_clip(p) +
        vt::direction_view_to_clip(p);
    out[17] = vec4<f32>(vt::position_world_to_ndc(p) + vt::position_view_to_ndc(p), vt::perspective_camera_near());
    out[18] = vec4<f32>(vt::depth_ndc_to_view_z(0.5), vt::view_z_to_depth_ndc(-2.0), vt::prev_view_z_to_depth_ndc(-2.0), 0.0);
    out[19] = vec4<f32>(vt::ndc_to_uv(vec2<f32>(0.5)), vt::uv_to_ndc(vec2<f32>(0.5)));
    out[20] = vec4<f32>(vt::frag_coord_to_uv(vec2<f32>(3.0)), vt::ndc_to_frag_coord(vec2<f32>(0.5)));
    out[21] = vec4<f32>(vt::frag_coord_to_ndc(vec4<f32>(3.0, 4.0, 0.5, 1.0)), 0.0);

    let flags = deferred::deferred_flags_from_mesh_material_flags(0xFFFFFFFFu, 0xFFFFFFFFu);
    let restored = deferred::mesh_material_flags_from_deferred_flags(flags);
    let word = deferred::pack_24bit_normal_and_flags(vec2<f32>(0.25, 0.75), flags);
    out[22] = vec4<f32>(deferred::unpack_24bit_normal(word), f32(deferred::unpack_flags(word)),
        f32(restored.x | restored.y | deferred::DEFERRED_FLAGS_UNLIT_BIT | deferred::DEFERRED_FLAGS_FOG_ENABLED_BIT |
            deferred::DEFERRED_MESH_FLAGS_SHADOW_RECEIVER_BIT));
    out[23] = deferred::unpack_unorm4x8_(deferred::pack_unorm4x8_(vec4<f32>(0.5)));
    out[24] = deferred::unpack_unorm3x4_plus_unorm_20_(deferred::pack_unorm3x4_plus_unorm_20_(vec4<f32>(0.5)));
    out[25] = vec4<f32>(deferred::U12MAXF, deferred::U16MAXF, deferred::U20MAXF, 0.0);
}
)";

// Nothing is run on a device here, and the numbers that EVERY_ITEM writes are never compared. The
// test is about names and signatures: a library function that is removed, renamed or given other
// parameters stops the shader from composing. A newly added item goes unnoticed until EVERY_ITEM
// calls it; the shader fills out[0] to out[25] of 64 elements, so the next free slot is out[26].
TEST(PbrUtilsShaders, EveryItemComposesUnderEachProjectionDefinition) {
  // Each row pairs a label with the shader definitions to set. The empty list is a case of its
  // own: neither projection definition is set, so code the libraries compile only without them is
  // covered too. No row sets both definitions together.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
      {"any_projection", {}},
      {"perspective", {"VIEW_PROJECTION_PERSPECTIVE"}},
      {"orthographic", {"VIEW_PROJECTION_ORTHOGRAPHIC"}},
  };
  for (const auto& [name, defs] : cases) {
    // The same assertions run for each row, so the line of a failure does not tell which
    // definitions were set; the trace adds the row's label to it.
    SCOPED_TRACE(name);
    // The std::string is needed because two C strings cannot be joined with +. The label makes the
    // name differ by row, for example pbr_utils_perspective.
    const auto module = shader_testing::compose_utils_shader(EVERY_ITEM, defs, std::string("pbr_utils_") + name);
    // This has to be an ASSERT because the module is dereferenced just below, which is not allowed
    // when it holds no value. A failure leaves the whole test, so the rows after it are not tried.
    ASSERT_TRUE(module.has_value());
    // The view at binding 0 and the previous frame's matrices at binding 2 of the view group.
    const auto bindings = shader_testing::resource_variables(*module);
    // The key is the group and then the binding, so {0, 2} below is binding 2 of group 0. The text
    // holds the variable's name, address space and type, so renaming any of these in the shader
    // means changing the string here as well.
    EXPECT_EQ(bindings.at({0, 0}), "view: uniform View");
    EXPECT_EQ(bindings.at({0, 2}), "previous_view_uniforms: uniform PreviousViewUniforms");
  }
}

// Each library on its own, imported alone by a shader that names one item, so that no library
// leans on another being imported first.
TEST(PbrUtilsShaders, EachLibraryComposesAlone) {
  // Each source must define f() returning vec4<f32>, since the shared entry point calls it;
  // narrower results are padded or converted to fit. The imports have no alias, so items are
  // reached through the last part of the path, as in view_transformations::position_world_to_clip.
  // The \n after each import ends the directive's line before the function starts.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"rgb9e5", "#import kelvra_pbr::rgb9e5\nfn f() -> vec4<f32> { return vec4<f32>(f32(rgb9e5::vec3_to_rgb9e5_(vec3<f32>(1.0)))); }\n"},
      {"utils", "#import kelvra_pbr::utils\nfn f() -> vec4<f32> { return vec4<f32>(utils::octahedral_encode(vec3<f32>(1.0)), 0.0, 0.0); }\n"},
      {"view_transformations",
       "#import kelvra_pbr::view_transformations\n"
       "fn f() -> vec4<f32> { return view_transformations::position_world_to_clip(vec3<f32>(1.0)); }\n"},
      {"pbr_deferred_types",
       "#import kelvra_pbr::pbr_deferred_types\n"
       "fn f() -> vec4<f32> { return vec4<f32>(f32(pbr_deferred_types::deferred_flags_from_mesh_material_flags(1u, 2u))); }\n"},
  };
  // Storing the result of f() makes the library call reachable from an entry point. The output
  // sits in group 3, as in EVERY_ITEM, clear of the view's bindings in group 0.
  const std::string entry =
      "@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>, 1>;\n"
      "@compute @workgroup_size(1) fn main() { out[0] = f(); }\n";
  // Only one library is named per row, so an import that a library fails to declare for itself
  // cannot be hidden by a neighbour, as it could be in EVERY_ITEM, which imports all four.
  for (const auto& [name, user] : cases) {
    SCOPED_TRACE(name);
    // EXPECT is enough here because the module is not used afterwards, and one failing library
    // does not keep the others from being tried. The source comes before the entry point so that
    // its import stays on the first line. No definitions are passed, so view_transformations is
    // composed here without a projection definition.
    EXPECT_TRUE(shader_testing::compose_utils_shader(user + entry, {}, std::string("pbr_utils_alone_") + name).has_value());
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_utils_shader_test
