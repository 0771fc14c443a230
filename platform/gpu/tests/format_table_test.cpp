// What a format can be is one table: the texture check, the pipeline check and the device's own
// answer agree for every format, on the null devices and on the Vulkan device.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "test_support.hpp"

namespace platform::gpu::format_table_test {

using test_support::null_device;
using U = TextureUsages;
using F = TextureFormatFeatureFlags;

// A fragment shader writing @location(0) in the scalar kind the format's samples have.
std::string target_shader(TextureSampleType sample) {
  const char* kind = sample == TextureSampleType::Uint ? "u32" : sample == TextureSampleType::Sint ? "i32" : "f32";
  return fmt::format(R"(
@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {{
  return vec4<f32>(f32(index), 0.0, 0.0, 1.0);
}}

@fragment
fn fs() -> @location(0) vec4<{0}> {{
  return vec4<{0}>({0}(1), {0}(1), {0}(1), {0}(1));
}}
)",
                     kind);
}

std::vector<TextureFormat> every_format() {
  std::vector<TextureFormat> formats;
  for (unsigned value = 0; value <= static_cast<unsigned>(TextureFormat::AstcLast); ++value) {
    formats.push_back(static_cast<TextureFormat>(value));
  }
  return formats;
}

Made<RenderPipeline> target_pipeline(const Device& device, TextureFormat format, std::uint32_t samples) {
  const auto sample = sample_type(format, TextureAspect::All).value_or(TextureSampleType::Float);
  ShaderModuleDescriptor module_descriptor;
  module_descriptor.source = ShaderSource::from_wgsl(target_shader(sample));
  const ShaderModule module = device.create_shader_module(module_descriptor);
  RenderPipelineDescriptor d;
  d.label = "target";
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  FragmentState fragment;
  fragment.module = module;
  fragment.entry_point = "fs";
  ColorTargetState target;
  target.format = format;
  fragment.targets = {target};
  d.fragment = fragment;
  d.multisample.count = samples;
  return device.try_create_render_pipeline(d);
}

Made<Texture> target_texture(const Device& device, TextureFormat format, std::uint32_t samples) {
  TextureDescriptor d;
  d.label = "target";
  d.size = {16, 16, 1};
  d.format = format;
  d.sample_count = samples;
  d.usage = U::RENDER_ATTACHMENT;
  return device.try_create_texture(d);
}

// For every format and sample count: the texture check takes a colour target exactly when the
// format table says it renders and takes the count, and then a pipeline drawing into it is made;
// where the table refuses, both refuse. No call raises a GPU error.
void expect_one_table(const Device& device) {
  int raised = 0;
  device.on_uncaptured_error([&](const Error& error) {
    ++raised;
    ADD_FAILURE() << error.message;
  });
  int renderable = 0;
  for (const TextureFormat format : every_format()) {
    const TextureFormatFeatures features = device.format_features(format);
    const bool colour = !is_depth_stencil_format(format) && contains(features.allowed_usages, U::RENDER_ATTACHMENT);
    for (const std::uint32_t samples : {1U, 2U, 4U, 8U, 16U}) {
      SCOPED_TRACE(fmt::format("{} with {} samples", format_name(format), samples));
      const bool takes = colour && features.sample_count_supported(samples);
      const Made<Texture> texture = target_texture(device, format, samples);
      EXPECT_EQ(texture.has_value(), takes) << (texture ? "made" : texture.error());
      if (is_depth_stencil_format(format)) continue;
      const Made<RenderPipeline> pipeline = target_pipeline(device, format, samples);
      EXPECT_EQ(pipeline.has_value(), takes) << (pipeline ? "made" : pipeline.error());
      if (takes && samples == 1) ++renderable;
    }
  }
  EXPECT_GT(renderable, 10);
  EXPECT_EQ(raised, 0);
}

TEST(GpuFormatTable, TextureAndPipelineChecksReadOneTableOnNullDevices) {
  for (const null::Preset preset : {null::Preset::Full, null::Preset::Lavapipe}) {
    SCOPED_TRACE(static_cast<int>(preset));
    expect_one_table(null_device(preset));
  }
}

TEST(GpuFormatTable, TextureAndPipelineChecksReadOneTableOnVulkan) {
  // With the adapter's own format features the table is the driver's answer; without, what every
  // device guarantees.
  for (const Features features : {Features(FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES), Features{}}) {
    auto made = test_support::vulkan_device(features);
    if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
    SCOPED_TRACE(features.contains(FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES) ? "adapter table"
                                                                                            : "guaranteed table");
    expect_one_table(made->first);
  }
}

// The snorm formats are sampled and stored but never rendered on every device: both checks refuse
// them as colour targets alike.
TEST(GpuFormatTable, RgbaSnormIsRefusedByBothChecksWhereTheTableSaysSo) {
  const Device device = null_device(null::Preset::Full);
  ASSERT_FALSE(contains(device.format_features(TextureFormat::Rgba8Snorm).allowed_usages, U::RENDER_ATTACHMENT));
  const Made<Texture> texture = target_texture(device, TextureFormat::Rgba8Snorm, 1);
  ASSERT_FALSE(texture.has_value());
  EXPECT_EQ(texture.error(), "the format Rgba8Snorm does not allow the usage RENDER_ATTACHMENT");
  const Made<RenderPipeline> pipeline = target_pipeline(device, TextureFormat::Rgba8Snorm, 1);
  ASSERT_FALSE(pipeline.has_value());
  EXPECT_EQ(pipeline.error(), "colour target 0 has the format Rgba8Snorm, which cannot be rendered to");
}

}  // namespace platform::gpu::format_table_test
