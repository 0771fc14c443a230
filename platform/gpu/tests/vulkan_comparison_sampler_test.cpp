// Comparison samplers with linear filters on depth32float textures: allowed without the format's
// linear-filter feature, and filtered bilinearly over the comparison results.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "test_support.hpp"

namespace platform::gpu::vulkan_comparison_sampler_test {

// Per probe: a 2D-array lookup and a cube-array lookup, each at three points of a two-texel row
// whose left texel holds 0.2 and right texel 0.8, against the reference depth 0.5. The 2D lookups
// read layer 1 at u = 0.25, 0.375, 0.5 (row centre v = 0.5); the cube lookups read cube 1 through
// its +Z face, where u = (x + 1) / 2.
constexpr const char* SHADER = R"(
@group(0) @binding(0) var flat_maps: texture_depth_2d_array;
@group(0) @binding(1) var cube_maps: texture_depth_cube_array;
@group(0) @binding(2) var compare: sampler_comparison;
@group(0) @binding(3) var<storage, read_write> out: array<f32>;

@compute @workgroup_size(1)
fn main() {
    var us = array<f32, 3>(0.25, 0.375, 0.5);
    for (var i = 0u; i < 3u; i = i + 1u) {
        let u = us[i];
        out[i] = textureSampleCompareLevel(flat_maps, compare, vec2<f32>(u, 0.5), 1, 0.5);
        out[3u + i] = textureSampleCompareLevel(cube_maps, compare, vec3<f32>(2.0 * u - 1.0, 0.0, 1.0), 1, 0.5);
    }
}
)";

// A 2x2 depth texture of `layers` layers: the layers below `first_patterned` all 1.0, the others
// 0.2 in the left column and 0.8 in the right.
Texture depth_layers(const Device& device, const Queue& queue, std::uint32_t layers, std::uint32_t first_patterned) {
  TextureDescriptor td;
  td.label = "depth";
  td.size = {2, 2, layers};
  td.format = TextureFormat::Depth32Float;
  td.usage = TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST;
  const Texture texture = device.create_texture(td);
  std::vector<float> texels;
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    for (int row = 0; row < 2; ++row) {
      if (layer < first_patterned) {
        texels.insert(texels.end(), {1.0F, 1.0F});
      } else {
        texels.insert(texels.end(), {0.2F, 0.8F});
      }
    }
  }
  std::vector<std::uint8_t> bytes(texels.size() * 4);
  std::memcpy(bytes.data(), texels.data(), bytes.size());
  queue.write_texture({texture, 0, {0, 0, 0}, TextureAspect::All}, bytes, {0, 8, 2}, td.size);
  return texture;
}

TEST(GpuVulkanComparisonSampler, LinearComparisonLookupsFilterDepthArraysBilinearly) {
  auto made = test_support::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const Device& device = made->first;
  const Queue& queue = made->second;

  std::optional<ComputePipeline> pipeline;
  std::optional<BindGroup> group;
  std::optional<Buffer> out;
  const std::string errors = [&] {
    device.push_error_scope(ErrorFilter::Validation);
    const Texture flat = depth_layers(device, queue, 2, 1);
    const Texture cubes = depth_layers(device, queue, 12, 6);
    TextureViewDescriptor flat_view;
    flat_view.label = "flat";
    flat_view.dimension = TextureViewDimension::D2Array;
    flat_view.aspect = TextureAspect::DepthOnly;
    TextureViewDescriptor cube_view;
    cube_view.label = "cubes";
    cube_view.dimension = TextureViewDimension::CubeArray;
    cube_view.aspect = TextureAspect::DepthOnly;
    SamplerDescriptor sampler;
    sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = AddressMode::ClampToEdge;
    sampler.mag_filter = FilterMode::Linear;
    sampler.min_filter = FilterMode::Linear;
    sampler.mipmap_filter = FilterMode::Nearest;
    sampler.compare = CompareFunction::GreaterEqual;
    const auto module = device.create_shader_module({"compare", ShaderSource::from_wgsl(SHADER)});
    pipeline = device.create_compute_pipeline({"compare", std::nullopt, module, std::nullopt, {}});
    out = device.create_buffer({"out", 6 * 4, BufferUsages::STORAGE | BufferUsages::COPY_SRC, false});
    group = device.create_bind_group({"compare",
                                      pipeline->get_bind_group_layout(0),
                                      {{0, flat.create_view(flat_view)},
                                       {1, cubes.create_view(cube_view)},
                                       {2, device.create_sampler(sampler)},
                                       {3, BufferBinding{*out, 0, std::nullopt}}}});
    const auto error = device.pop_error_scope();
    return error ? error->message : std::string();
  }();
  ASSERT_EQ(errors, "");

  const auto bytes = platform::testing::run_compute_probe(device, queue, *pipeline, *group, *out, 6 * 4);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 24U);
  std::vector<float> values(6);
  std::memcpy(values.data(), bytes->data(), 24);
  const float expected[] = {1.0F, 0.75F, 0.5F};
  for (std::size_t i = 0; i < 3; ++i) {
    // Filtering weights may be of a few bits' precision.
    EXPECT_NEAR(values[i], expected[i], 1.0F / 64.0F) << "2D array, point " << i;
    EXPECT_NEAR(values[3 + i], expected[i], 1.0F / 64.0F) << "cube array, point " << i;
  }
}

}  // namespace platform::gpu::vulkan_comparison_sampler_test
