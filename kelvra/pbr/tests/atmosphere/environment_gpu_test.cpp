// The probe shader: composes over the engine's libraries, validates and passes `spirv-val`, and on
// the software driver, through the probe's own layout, fills every face of a cube with the sky-view
// table's light along each texel's direction, as the CPU implementation reads it.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include "atmosphere_gpu_support.hpp"
#include "atmosphere_reference.hpp"
#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::atmosphere::environment_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace ref = reference;

// The probe shader composed over the atmosphere's libraries and the utilities; checked by the
// validator and `spirv-val`.
std::optional<ir::Module> probe_module() {
  std::vector<render::shader_testing::Library> libraries = shader_testing::atmosphere_libraries();
  libraries.push_back({render::rgb9e5_shader_source(), "rgb9e5.wgsl"});
  libraries.push_back({render::utils_shader_source(), "utils.wgsl"});
  return render::shader_testing::compose_checked(libraries, atmosphere_shader_source(ENVIRONMENT_SHADER_FILE),
                                                 render::shader_testing::defs_of({}, 8), "environment",
                                                 render::shader_testing::library_defs());
}

TEST(AtmosphereProbeShader, ComposesToOneEightByEightComputeEntryWritingBinding13) {
  const auto module = probe_module();
  ASSERT_TRUE(module.has_value());
  ASSERT_EQ(module->entry_points.size(), 1U);
  const ir::EntryPoint& entry = module->entry_points.front();
  EXPECT_EQ(entry.name, "main");
  EXPECT_EQ(entry.stage, ir::ShaderStage::Compute);
  EXPECT_EQ(entry.workgroup_size, (std::array<std::uint32_t, 3>{8, 8, 1}));
  EXPECT_EQ(render::shader_testing::resource_variables(*module).at({0, 13}),
            "output: texture_storage_2d_array");
}

// The direction of texel centre `uv` of cube face `face`, before the shader's z flip.
ref::Vec3 cube_dir(ref::Vec2 uv, std::uint32_t face) {
  const float x = 2.0F * uv.x - 1.0F, y = 2.0F * uv.y - 1.0F;
  const std::array<ref::Vec3, 6> directions{ref::Vec3{1.0F, -y, -x}, ref::Vec3{-1.0F, -y, x},
                                            ref::Vec3{x, 1.0F, y},   ref::Vec3{x, -1.0F, -y},
                                            ref::Vec3{x, -y, 1.0F},  ref::Vec3{-x, -y, -1.0F}};
  return ref::normalize(directions[face]);
}

// The sky the CPU implementation reads along world direction `dir`.
ref::Vec3 sky_along(const ref::Bindings& b, ref::Vec3 dir) {
  const ref::Vec3 p = ref::get_view_position(b);
  return ref::sample_sky_view_lut(b, ref::length(p),
                                  ref::direction_world_to_atmosphere(b, dir, ref::normalize(p)));
}

// The scene: the tables' camera 200 m up, turned 30 degrees, and a sky-view table of 16 x 8 texels
// that changes along both axes in steps exact in half precision.
ref::Bindings probe_scene() {
  ref::Bindings b = gpu_testing::table_scene();
  b.settings.sky_view_lut_size = {16, 8};
  b.sky_view_lut = ref::Table2D(16, 8, true);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      b.sky_view_lut.at(x, y) = {static_cast<float>(x) / 16.0F, static_cast<float>(y) / 8.0F,
                                 static_cast<float>(x + 2 * y) / 32.0F, 1.0F};
    }
  }
  return b;
}

// The cube of `width`-texel faces the shader fills for `b` through the probe's layout, dispatched
// as the node does but with at least one workgroup per axis; empty after a failure the test has
// been told of.
std::vector<ref::Vec4> fill_cube(const ref::Bindings& b, std::uint32_t width) {
  auto g = render::gpu_compute::software_gpu();
  if (!g) return {};
  const gpu::Device& device = g->device;
  const auto module = probe_module();
  if (!module) return {};

  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  const gpu::BindGroupLayout layout = device.create_bind_group_layout(
      {"environment_bind_group_layout", environment::environment_bind_group_layout_entries()});
  const gpu::PipelineLayout pipeline_layout = device.create_pipeline_layout({"environment", {layout}, {}});
  const gpu::ShaderModule shader = device.create_shader_module(
      {"environment", gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(*module))});
  const auto pipeline =
      device.create_compute_pipeline({"environment", pipeline_layout, shader, std::nullopt, {}});

  const auto record = [&](const auto& value) { return gpu_testing::uniform_buffer(device, value); };
  const gpu::Buffer atmosphere = record(Atmosphere{});
  const gpu::Buffer settings = record(gpu_testing::gpu_settings(b));
  const gpu::Buffer transform = record(gpu_testing::atmosphere_transform(b));
  const gpu::Buffer view = record(gpu_testing::view_uniform(b));
  const gpu::Buffer lights = record(gpu_testing::gpu_lights(b));
  const std::vector<ref::Vec4> one{ref::Vec4{0.5F, 0.5F, 0.5F, 1.0F}};
  const auto table = [&](const char* label, gpu::TextureDimension dimension) {
    return gpu_testing::upload_table(device, g->queue, label, {1, 1, 1}, dimension, one);
  };
  const gpu::Texture transmittance = table("transmittance_lut", gpu::TextureDimension::D2);
  const gpu::Texture multiscattering = table("multiscattering_lut", gpu::TextureDimension::D2);
  const gpu::Texture aerial_view = table("aerial_view_lut", gpu::TextureDimension::D3);
  const gpu::Texture sky_view = gpu_testing::upload_table(device, g->queue, "sky_view_lut", {16, 8, 1},
                                                          gpu::TextureDimension::D2, b.sky_view_lut.texels);
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  const gpu::Sampler clamped = device.create_sampler(linear);
  // The sky-view table wraps around in azimuth.
  linear.address_mode_u = gpu::AddressMode::Repeat;
  const gpu::Sampler repeating = device.create_sampler(linear);

  gpu::TextureDescriptor cube;
  cube.label = "probe";
  cube.size = {width, width, 6};
  cube.format = gpu::TextureFormat::Rgba16Float;
  cube.usage = gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::COPY_SRC;
  const gpu::Texture output = device.create_texture(cube);
  gpu::TextureViewDescriptor layers;
  layers.dimension = gpu::TextureViewDimension::D2Array;

  const auto whole = [](const gpu::Buffer& buffer, std::uint64_t size) {
    return gpu::BufferBinding{buffer, 0, size};
  };
  const gpu::BindGroup group =
      device.create_bind_group({"environment_bind_group",
                                layout,
                                {{0, whole(atmosphere, ATMOSPHERE_UNIFORM_SIZE)},
                                 {1, whole(settings, ATMOSPHERE_SETTINGS_UNIFORM_SIZE)},
                                 {2, whole(transform, ATMOSPHERE_TRANSFORM_UNIFORM_SIZE)},
                                 {3, whole(view, 768)},
                                 {4, whole(lights, 4064)},
                                 {5, transmittance.create_view({})},
                                 {6, clamped},
                                 {7, multiscattering.create_view({})},
                                 {8, clamped},
                                 {9, sky_view.create_view({})},
                                 {10, repeating},
                                 {11, aerial_view.create_view({})},
                                 {12, clamped},
                                 {13, output.create_view(layers)}}});
  const auto encoder = device.create_command_encoder({"environment"});
  {
    auto pass = encoder.begin_compute_pass({"environment_pass", std::nullopt});
    pass.set_pipeline(pipeline);
    const std::array<std::uint32_t, 5> offsets{};
    pass.set_bind_group(0, group, offsets);
    const std::uint32_t groups = std::max(1U, width / environment::ENVIRONMENT_WORKGROUP_SIZE);
    pass.dispatch_workgroups(groups, groups, 6);
    pass.end();
  }
  g->queue.submit(encoder.finish());
  const auto texels = platform::testing::read_texels(device, g->queue, output, 8);
  for (int scope = 0; scope < 2; ++scope) {
    if (const auto error = device.pop_error_scope()) ADD_FAILURE() << error->message;
  }
  if (!texels) {
    ADD_FAILURE() << "the cube did not read back";
    return {};
  }
  return gpu_testing::decode(*texels);
}

void expect_sky(const ref::Vec4& got, const ref::Vec3& expected) {
  // Half-precision output and the driver's filter weights.
  EXPECT_NEAR(got.x, expected.x, 2e-3F);
  EXPECT_NEAR(got.y, expected.y, 2e-3F);
  EXPECT_NEAR(got.z, expected.z, 2e-3F);
  EXPECT_EQ(got.w, 1.0F);
}

TEST(AtmosphereProbeShader, EveryTexelOfEveryFaceHoldsTheSkyAlongItsDirection) {
  if (!render::gpu_compute::software_gpu()) GTEST_SKIP() << "no software Vulkan driver";
  const ref::Bindings b = probe_scene();
  constexpr std::uint32_t WIDTH = 8;
  const std::vector<ref::Vec4> cube = fill_cube(b, WIDTH);
  ASSERT_EQ(cube.size(), std::size_t{WIDTH} * WIDTH * 6);
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < WIDTH; ++y) {
      for (std::uint32_t x = 0; x < WIDTH; ++x) {
        SCOPED_TRACE("face " + std::to_string(face) + " texel " + std::to_string(x) + ", " +
                     std::to_string(y));
        ref::Vec3 dir =
            cube_dir({(static_cast<float>(x) + 0.5F) / WIDTH, (static_cast<float>(y) + 0.5F) / WIDTH}, face);
        dir.z = -dir.z;
        expect_sky(cube[(face * WIDTH + y) * WIDTH + x], sky_along(b, dir));
      }
    }
  }
}

// With one texel a face, each face holds the sky straight along its axis: layers 4 and 5 face
// world -z and +z, the flip of the left-handed cube frame. The four horizontal skies differ, so a
// face in the wrong layer shows. Straight up and down the sky-view azimuth is taken as 0 (the
// arctangent of 0 / 0), so those two faces are finite and hold the sky there too.
TEST(AtmosphereProbeShader, OneTexelFacesLookAlongTheAxesWithTheZFacesFlipped) {
  if (!render::gpu_compute::software_gpu()) GTEST_SKIP() << "no software Vulkan driver";
  const ref::Bindings b = probe_scene();
  const std::vector<ref::Vec4> cube = fill_cube(b, 1);
  ASSERT_EQ(cube.size(), 6U);
  const std::array<std::pair<std::uint32_t, ref::Vec3>, 4> horizontal{
      std::pair{0U, ref::Vec3{1, 0, 0}}, std::pair{1U, ref::Vec3{-1, 0, 0}},
      std::pair{4U, ref::Vec3{0, 0, -1}}, std::pair{5U, ref::Vec3{0, 0, 1}}};
  for (const auto& [face, axis] : horizontal) {
    SCOPED_TRACE(face);
    expect_sky(cube[face], sky_along(b, axis));
  }
  for (const auto& [face, axis] : {std::pair{2U, ref::Vec3{0, 1, 0}}, std::pair{3U, ref::Vec3{0, -1, 0}}}) {
    SCOPED_TRACE(face);
    EXPECT_TRUE(std::isfinite(cube[face].x) && std::isfinite(cube[face].y) && std::isfinite(cube[face].z));
    expect_sky(cube[face], sky_along(b, axis));
  }
  const ref::Vec3 towards_minus_z = sky_along(b, {0, 0, -1});
  const ref::Vec3 towards_plus_z = sky_along(b, {0, 0, 1});
  EXPECT_GT(std::abs(towards_minus_z.x - towards_plus_z.x) + std::abs(towards_minus_z.z - towards_plus_z.z),
            0.1F);
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::environment_gpu_test
