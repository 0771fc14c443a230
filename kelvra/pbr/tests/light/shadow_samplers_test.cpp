// The shadow maps' comparison samplers: their settings, two GPU objects made at start-up, and a
// value already in the world replaced.

#include "kelvra_pbr/render/light.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::light {
namespace {

namespace gpu = platform::gpu;

TEST(ShadowSamplers, TheDescriptorClampsFiltersLinearlyAndComparesGreaterOrEqual) {
  const gpu::SamplerDescriptor d = shadow_sampler_descriptor();
  EXPECT_FALSE(d.label.has_value());
  EXPECT_EQ(d.address_mode_u, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(d.address_mode_v, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(d.address_mode_w, gpu::AddressMode::ClampToEdge);
  EXPECT_EQ(d.mag_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(d.min_filter, gpu::FilterMode::Linear);
  EXPECT_EQ(d.mipmap_filter, gpu::FilterMode::Nearest);
  EXPECT_EQ(d.lod_min_clamp, 0.0F);
  EXPECT_EQ(d.lod_max_clamp, 32.0F);
  EXPECT_EQ(d.compare, std::optional(gpu::CompareFunction::GreaterEqual));
  EXPECT_EQ(d.anisotropy_clamp, 1U);
  EXPECT_FALSE(d.border_color.has_value());
}

// Start-up on a null device: what the device was asked for, and what the world then holds.
class ShadowSamplerStartup : public ::testing::Test {
 protected:
  ShadowSamplerStartup() : gpu_(device_support::null_render_device_with_storage_buffers(8)) {
    world.insert_resource(gpu_.device);
    (void)init.initialize(world);
  }

  // Runs the start-up system, its commands applied, and answers the device's trace of it.
  std::vector<std::string> start() {
    gpu::null::start_trace(gpu_.device.gpu_device());
    gpu_.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    EXPECT_TRUE(init.run(world));
    const auto error = gpu_.device.gpu_device().pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    return gpu::null::take_trace(gpu_.device.gpu_device());
  }

  // Whether `sampler` binds, without an error, to a sampler binding of `type`.
  bool binds_as(const kelvra_render::render_resource::Sampler& sampler, gpu::SamplerBindingType type) {
    const gpu::Device& device = gpu_.device.gpu_device();
    gpu::BindGroupLayoutDescriptor layout;
    layout.entries.push_back({0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::sampler_binding(type), {}});
    device.push_error_scope(gpu::ErrorFilter::Validation);
    gpu::BindGroupDescriptor group;
    group.layout = device.create_bind_group_layout(layout);
    group.entries.push_back({0, sampler.value()});
    (void)device.create_bind_group(group);
    return !device.pop_error_scope().has_value();
  }

  device_support::TestRenderDevice gpu_;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&init_shadow_samplers>()) init = kelvra_ecs::into_system<&init_shadow_samplers>();
};

TEST_F(ShadowSamplerStartup, TwoUnlabelledComparisonSamplersAreMadeOneCallEach) {
  EXPECT_EQ(start(), (std::vector<std::string>{"create_sampler (unlabelled)", "create_sampler (unlabelled)"}));
  const auto* samplers = world.get_resource<ShadowSamplers>();
  ASSERT_NE(samplers, nullptr);
  const auto& point = samplers->point_light_comparison_sampler;
  const auto& directional = samplers->directional_light_comparison_sampler;
  EXPECT_TRUE(point.value().is_valid());
  EXPECT_TRUE(directional.value().is_valid());
  EXPECT_NE(point.id(), directional.id());
  EXPECT_FALSE(point.value() == directional.value());
  // Both compare: they fit the layout's comparison bindings and no plain one.
  for (const auto* sampler : {&point, &directional}) {
    EXPECT_TRUE(binds_as(*sampler, gpu::SamplerBindingType::Comparison));
    EXPECT_FALSE(binds_as(*sampler, gpu::SamplerBindingType::Filtering));
  }
}

TEST_F(ShadowSamplerStartup, SamplersAlreadyInTheWorldAreReplaced) {
  gpu::SamplerDescriptor early;
  early.label = "early";
  const auto made = or_panic(gpu_.device.create_sampler(early));
  world.insert_resource(ShadowSamplers{made, made});
  (void)start();
  const auto& samplers = world.resource<ShadowSamplers>();
  EXPECT_NE(samplers.point_light_comparison_sampler.id(), made.id());
  EXPECT_NE(samplers.directional_light_comparison_sampler.id(), made.id());
  EXPECT_TRUE(samplers.point_light_comparison_sampler.value().label().empty());
}

}  // namespace
}  // namespace kelvra_pbr::render::light
