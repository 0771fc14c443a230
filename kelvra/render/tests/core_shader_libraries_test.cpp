/*
 * Checks the renderer's shared WGSL libraries from their source text up to their results on a GPU.
 * library_composer registers them as importable modules, compose joins them with a small test
 * shader into one IR module, and expect_valid_spirv carries such a module through validation and
 * SPIR-V output. The PROBE shader writes one float per case into a 49-element buffer. One test
 * only compiles it, while the last also runs it and compares each slot, so the slot numbers in the
 * shader and in the checks must stay in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "kelvra_render/core_shader_libraries.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"
#include "platform/testing/spirv_val.hpp"

namespace kelvra_render::core_shader_libraries_test {

using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

// A composer with the three libraries registered as importable modules.
Composer library_composer() {
  Composer composer;
  // The modules are added in the order of the list, which puts maths before color_operations, the
  // library that imports it.
  for (const CoreShaderLibrary& library : core_shader_libraries()) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file_name;
    const auto added = composer.add_composable_module(std::move(descriptor));
    // ADD_FAILURE is used because the ASSERT macros return without a value and do not compile in a
    // function that has to return a composer. The loop goes on, so each library that fails is
    // reported.
    if (!added) ADD_FAILURE() << library.file_name << ": " << added.error().emit_to_string(composer);
  }
  return composer;
}

platform::shader::ir::Module compose(Composer& composer, std::string_view source, ShaderDefs defs = {}) {
  auto module = composer.make_ir_module(IrModuleDescriptor{source, "test.wgsl", std::move(defs), {}});
  if (!module) {
    // After a failure the caller gets an empty module and keeps running, but the test is already
    // marked as failed.
    ADD_FAILURE() << module.error().emit_to_string(composer);
    return {};
  }
  return std::move(*module);
}

// Goes from the IR check to the SPIR-V writer to the external validator, stopping at the first
// that fails. A failed ASSERT leaves this function only; the calling test goes on.
void expect_valid_spirv(const platform::shader::ir::Module& module, const std::string& name) {
  const auto info = platform::shader::valid::validate(module);
  ASSERT_TRUE(info.has_value()) << info.error().describe();
  const auto words = platform::shader::spirv::write_module(module);
  ASSERT_TRUE(words.has_value()) << words.error().message;
  const auto [status, output] = platform::testing::spirv_val(*words, name, "vulkan1.3");
  EXPECT_EQ(status, 0) << output;
}

// Writes what the libraries' functions give for the cases worth checking, one float each.
constexpr const char* PROBE = R"(
#import kelvra_render::maths::{PI, PI_2, HALF_PI, FRAC_PI_3, E, copysign, orthonormalize, ray_sphere_intersect, fast_atan2, fast_acos, fast_acos_4, powsafe, project_onto, inverse_affine3, affine2_to_square, affine3_to_square, mat2x4_f32_to_mat3x3_unpack, mat4x4_to_mat3x3, sphere_intersects_plane_half_space}
#import kelvra_render::color_operations::{hsv_to_rgb, rgb_to_hsv}

@group(0) @binding(0) var<storage, read_write> out: array<f32, 49>;

@compute @workgroup_size(1)
fn main() {
    out[0] = copysign(1.0, -0.0);
    let basis = orthonormalize(vec3<f32>(0.0, 0.0, -1.0));
    out[1] = basis[0].x; out[2] = basis[0].y; out[3] = basis[0].z;
    out[4] = basis[1].x; out[5] = basis[1].y; out[6] = basis[1].z;
    let miss = ray_sphere_intersect(10.0, 0.0, 1.0);
    out[7] = miss.x; out[8] = miss.y;
    let tangent = ray_sphere_intersect(2.0, 0.0, 2.0);
    out[9] = tangent.x; out[10] = tangent.y;
    let through = ray_sphere_intersect(3.0, -1.0, 1.0);
    out[11] = through.x; out[12] = through.y;
    out[13] = fast_atan2(0.0, 1.0);
    out[14] = fast_atan2(1.0, -1.0);
    out[48] = fast_atan2(0.0, 0.0);
    out[15] = fast_acos(-1.0);
    out[16] = fast_acos(1.0);
    out[17] = fast_acos_4(0.5);
    let grey = rgb_to_hsv(vec3<f32>(0.5, 0.5, 0.5));
    out[18] = grey.y; out[19] = grey.z; out[46] = grey.x;
    out[47] = hsv_to_rgb(grey).y;
    out[20] = rgb_to_hsv(vec3<f32>(0.0)).y;
    let rgb = hsv_to_rgb(rgb_to_hsv(vec3<f32>(0.8, 0.3, 0.1)));
    out[21] = rgb.x; out[22] = rgb.y; out[23] = rgb.z;
    let signed = powsafe(vec3<f32>(-8.0, 8.0, 0.0), 1.0 / 3.0);
    out[24] = signed.x; out[25] = signed.y;
    out[26] = project_onto(vec3<f32>(3.0, 4.0, 5.0), vec3<f32>(0.0, 2.0, 0.0)).y;
    let affine = mat4x3<f32>(vec3<f32>(2.0, 0.0, 0.0), vec3<f32>(0.0, 4.0, 0.0), vec3<f32>(0.0, 0.0, 8.0), vec3<f32>(1.0, 2.0, 3.0));
    let inverse = inverse_affine3(affine);
    out[27] = inverse[0].x; out[28] = inverse[3].x; out[29] = inverse[3].y; out[30] = inverse[3].z;
    let square = affine3_to_square(mat3x4<f32>(vec4<f32>(1.0, 0.0, 0.0, 5.0), vec4<f32>(0.0, 1.0, 0.0, 6.0), vec4<f32>(0.0, 0.0, 1.0, 7.0)));
    out[31] = square[3].x; out[32] = square[3].z; out[33] = square[3].w;
    let unpacked = mat2x4_f32_to_mat3x3_unpack(mat2x4<f32>(vec4<f32>(1.0, 2.0, 3.0, 4.0), vec4<f32>(5.0, 6.0, 7.0, 8.0)), 9.0);
    out[34] = unpacked[1].x; out[35] = unpacked[2].x; out[36] = unpacked[2].z;
    out[37] = affine2_to_square(mat3x2<f32>(vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0), vec2<f32>(3.0, 4.0)))[2].z;
    out[38] = mat4x4_to_mat3x3(mat4x4<f32>(vec4<f32>(1.0), vec4<f32>(2.0), vec4<f32>(3.0), vec4<f32>(4.0)))[2].z;
    out[39] = select(0.0, 1.0, sphere_intersects_plane_half_space(vec4<f32>(1.0, 0.0, 0.0, 0.0), vec4<f32>(-0.5, 0.0, 0.0, 1.0), 1.0));
    out[40] = select(0.0, 1.0, sphere_intersects_plane_half_space(vec4<f32>(1.0, 0.0, 0.0, 0.0), vec4<f32>(-2.0, 0.0, 0.0, 1.0), 1.0));
    out[41] = PI; out[42] = PI_2; out[43] = HALF_PI; out[44] = FRAC_PI_3; out[45] = E;
}
)";

TEST(CoreShaderLibraries, TheLibrariesDeclareTheirImportPathsAndConstants) {
  const auto libraries = core_shader_libraries();
  ASSERT_EQ(libraries.size(), 3U);
  const char* const names[] = {"maths.wgsl", "color_operations.wgsl", "bindless.wgsl"};
  const char* const paths[] = {"kelvra_render::maths", "kelvra_render::color_operations",
                               "kelvra_render::bindless"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(libraries[i].file_name, names[i]);
    // rfind with start position 0 can match at the beginning and nowhere else, so this is a
    // "starts with" test. The newline in the pattern makes sure that the path ends there.
    EXPECT_EQ(libraries[i].source.rfind(std::string("#define_import_path ") + paths[i] + "\n", 0), 0U)
        << "the import path is the first line";
  }
  // The digits are compared as text, because the GPU checks see the constants after rounding to
  // f32 and could not notice a change in the last places.
  for (const char* constant : {"const PI: f32 = 3.141592653589793;", "const PI_2: f32 = 6.283185307179586;",
                               "const HALF_PI: f32 = 1.57079632679;", "const FRAC_PI_3: f32 = 1.0471975512;",
                               "const E: f32 = 2.718281828459045;"})
    EXPECT_NE(libraries[0].source.find(constant), std::string_view::npos) << constant;
}

TEST(CoreShaderLibraries, EachComposesValidatesAndWritesValidSpirv) {
  Composer composer = library_composer();
  expect_valid_spirv(compose(composer, PROBE), "core_libraries_probe");

  // The bindless arrays exist only with the def, in the material's bind group at their binding
  // numbers; the composed shader keeps what it uses.
  constexpr const char* BINDLESS_USER = R"(
#import kelvra_render::bindless
@group(0) @binding(0) var<storage, read_write> size: vec4<u32>;
@compute @workgroup_size(1)
fn main() {
#ifdef BINDLESS
    size = vec4<u32>(textureDimensions(kelvra_render::bindless::bindless_textures_2d[0]),
                     textureDimensions(kelvra_render::bindless::bindless_textures_cube_array[1]));
#endif
}
)";
  ShaderDefs defs;
  defs.insert_or_assign("BINDLESS", ShaderDefValue::Bool(true));
  // This value becomes the group number of the bindless arrays, hence the 2 in the expected
  // bindings below.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(2));
  const auto with = compose(composer, BINDLESS_USER, defs);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings;
  for (const auto entry : with.global_variables)
    if (entry.value.binding) bindings.emplace_back(entry.value.binding->group, entry.value.binding->binding);
  // Sorting makes the comparison independent of the order in which the composer emits the globals.
  // (0, 0) is the shader's own buffer; the two entries in group 2 are the arrays it indexes.
  std::sort(bindings.begin(), bindings.end());
  EXPECT_EQ(bindings, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {2, 5}, {2, 9}}));
  expect_valid_spirv(with, "core_libraries_bindless");
  const auto without = compose(composer, BINDLESS_USER);
  // No defs are passed this time, so the body of main is empty as well and the one global left is
  // the shader's own buffer.
  EXPECT_EQ(without.global_variables.size(), 1U) << "without BINDLESS the library declares nothing";
  expect_valid_spirv(without, "core_libraries_no_bindless");

  // Importing the colour operations brings the maths library in through their own import.
  const auto colours = compose(composer, R"(
#import kelvra_render::color_operations::hsv_to_rgb
@group(0) @binding(0) var<storage, read_write> rgb: vec3<f32>;
@compute @workgroup_size(1)
fn main() { rgb = hsv_to_rgb(vec3<f32>(1.0, 0.5, 0.5)); }
)");
  bool found_constant = false;
  // The shader names only hsv_to_rgb, so a constant that maths declares can be here only through
  // the library's own import. The search is for a substring, so a name that composition has
  // extended still counts.
  for (const auto entry : colours.constants)
    if (entry.value.name && entry.value.name->find("FRAC_PI_3") != std::string::npos) found_constant = true;
  EXPECT_TRUE(found_constant);
}

TEST(CoreShaderLibraries, TheFunctionsComputeTheirCasesOnTheGpu) {
  auto made = platform::testing::vulkan_device();
  // Without a suitable device the test is skipped, not failed; the compile test above still covers
  // the same shader.
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  namespace gpu = platform::gpu;
  const auto& [device, queue] = *made;
  Composer composer = library_composer();
  auto module = std::make_shared<const platform::shader::ir::Module>(compose(composer, PROBE));
  const auto shader = device.create_shader_module({"probe", gpu::ShaderSource::from_ir(module)});
  const auto pipeline = device.create_compute_pipeline({"probe", std::nullopt, shader, std::nullopt, {}});
  // 49 floats of 4 bytes make 196 bytes. This must match the length of the array declared in
  // PROBE.
  constexpr std::uint64_t SIZE = 49 * 4;
  // STORAGE lets the shader write the buffer, and COPY_SRC lets the results be copied out for
  // reading back.
  const auto out =
      device.create_buffer({"out", SIZE, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  const auto group = device.create_bind_group(
      {"probe", pipeline.get_bind_group_layout(0), {{0, gpu::BufferBinding{out, 0, std::nullopt}}}});
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, SIZE);
  ASSERT_TRUE(bytes.has_value());
  // Slot i starts at byte i * 4, so the last one, 48, covers bytes 192 to 195. Copying the bytes
  // avoids reading a float through a pointer of another type.
  const auto at = [&](std::size_t i) {
    float value = 0;
    std::memcpy(&value, bytes->data() + i * 4, 4);
    return value;
  };
  const float pi = std::numbers::pi_v<float>;

  EXPECT_EQ(at(0), -1.0F) << "copysign(1, -0.0)";
  // orthonormalize((0, 0, -1)): s = -1, a = 0.5.
  EXPECT_EQ(at(1), 1.0F);
  // The two columns are (1, 0, 0) and (0, -1, 0). Their cross product is (0, 0, -1), the input
  // direction, so together they form a right-handed basis.
  EXPECT_EQ(at(2), 0.0F);
  EXPECT_EQ(at(3), 0.0F);
  EXPECT_EQ(at(4), 0.0F);
  EXPECT_EQ(at(5), -1.0F);
  EXPECT_EQ(at(6), 0.0F);
  EXPECT_EQ(at(7), -1.0F) << "a miss";
  EXPECT_EQ(at(8), -1.0F);
  EXPECT_EQ(at(9), at(10)) << "a tangent ray meets the sphere once";
  // The ray starts 3 from the centre and heads straight at a sphere of radius 1, so it enters at 3
  // - 1 = 2 and leaves at 3 + 1 = 4.
  EXPECT_FLOAT_EQ(at(11), 2.0F);
  EXPECT_FLOAT_EQ(at(12), 4.0F);
  EXPECT_EQ(at(13), 0.0F);
  // -0.0 and 0.0 compare equal, so the check above accepts both and the sign bit needs a check of
  // its own.
  EXPECT_TRUE(std::signbit(at(13))) << "fast_atan2(0, x > 0) is -0";
  // The exact angle is 3 pi / 4. The function is an approximation, so the tolerance is much wider
  // than rounding error.
  EXPECT_NEAR(at(14), 3.0F * pi / 4.0F, 2e-4F);
  EXPECT_EQ(at(48), 0.0F) << "fast_atan2(0, 0), where the octant's ratio is 0 / 0";
  EXPECT_FLOAT_EQ(at(15), pi) << "fast_acos(-1)";
  EXPECT_EQ(at(16), 0.0F);
  EXPECT_NEAR(at(17), std::acos(0.5F), 7e-5F);
  EXPECT_EQ(at(18), 0.0F) << "grey has no saturation";
  EXPECT_FLOAT_EQ(at(19), 0.5F);
  EXPECT_EQ(at(46), 0.0F) << "grey has hue 0, not the NaN of its zero chroma";
  EXPECT_FLOAT_EQ(at(47), 0.5F) << "and converts back to itself";
  EXPECT_EQ(at(20), 0.0F) << "black has no saturation";
  EXPECT_NEAR(at(21), 0.8F, 1e-5F);
  EXPECT_NEAR(at(22), 0.3F, 1e-5F);
  EXPECT_NEAR(at(23), 0.1F, 1e-5F);
  // The cube root of -8 is -2; a plain pow has no usable result for a negative base.
  EXPECT_NEAR(at(24), -2.0F, 1e-5F) << "powsafe keeps the sign";
  EXPECT_NEAR(at(25), 2.0F, 1e-5F);
  // (3, 4, 5) dot (0, 2, 0) is 8, and 8 / 4 * 2 = 4. The target's length of 2 cancels out, which a
  // unit vector would not have shown.
  EXPECT_FLOAT_EQ(at(26), 4.0F);
  // The matrix scales by (2, 4, 8) and moves by (1, 2, 3). Its inverse scales x by 1 / 2 and moves
  // by -1 / 2, -2 / 4 and -3 / 8.
  EXPECT_FLOAT_EQ(at(27), 0.5F);
  EXPECT_FLOAT_EQ(at(28), -0.5F);
  EXPECT_FLOAT_EQ(at(29), -0.5F);
  EXPECT_FLOAT_EQ(at(30), -0.375F);
  EXPECT_EQ(at(31), 5.0F) << "affine3_to_square puts the rows' last lanes into the translation";
  EXPECT_EQ(at(32), 7.0F);
  EXPECT_EQ(at(33), 1.0F);
  // The eight packed floats and the separate ninth fill the columns in order: (1, 2, 3), (4, 5,
  // 6), (7, 8, 9).
  EXPECT_EQ(at(34), 4.0F);
  EXPECT_EQ(at(35), 7.0F);
  EXPECT_EQ(at(36), 9.0F);
  EXPECT_EQ(at(37), 1.0F);
  EXPECT_EQ(at(38), 3.0F);
  // The signed distance of the centre plus the radius decides: -0.5 + 1 is above zero, while -2 +
  // 1 is below it. The shader writes true as 1.0.
  EXPECT_EQ(at(39), 1.0F) << "a sphere reaching over the plane";
  EXPECT_EQ(at(40), 0.0F) << "a sphere wholly behind it";
  // PI and PI_2 must match to the last bit. The constants after them are written with fewer digits
  // or have a divided reference value, so they are allowed a few units in the last place.
  EXPECT_EQ(at(41), std::bit_cast<float>(0x40490FDBU)) << "PI";
  EXPECT_EQ(at(42), 2.0F * pi);
  EXPECT_FLOAT_EQ(at(43), pi / 2.0F);
  EXPECT_FLOAT_EQ(at(44), pi / 3.0F);
  EXPECT_FLOAT_EQ(at(45), std::numbers::e_v<float>);
}

}  // namespace kelvra_render::core_shader_libraries_test
