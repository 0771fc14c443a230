/*
 * Checks how a type describes its own bind group and how the free functions turn that description
 * into layouts, labels and prepared groups on a null device. One sample type supplies the optional
 * parts, a label and a slab limit, and the other leaves them out and refuses to be built. The path
 * is the same for both: make the layout from the type, then build the group from a value, that
 * layout, the device and a parameter that the type may change.
 */
#include "kelvra_render/render_resource/as_bind_group.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../null_gpu_support.hpp"
#include "platform/gpu/null.hpp"

namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::renderer::RenderDevice;

// A value bound as a uniform buffer at 0 and a sampler at 1; it counts the builds it was asked for.
struct BufferAndSampler {
  // The count lives in the parameter because the build method is const and cannot record anything
  // in the value itself.
  struct Param {
    int builds = 0;
  };
  rr::Buffer buffer;
  rr::Sampler sampler;

  static const char* label() { return "buffer_and_sampler"; }
  static rr::BindlessSlabLimit bindless_slab_resource_limit() { return rr::BindlessSlabLimit::Fixed(8); }
  // The indices and kinds here must agree with what the build method returns, buffer at 0 and
  // sampler at 1, since the group is created against this layout.
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& /*device*/, bool /*force*/) {
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(false, std::nullopt), std::nullopt},
            {1, gpu::ShaderStages::FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
             std::nullopt}};
  }
  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout& /*layout*/, const RenderDevice& /*device*/, Param& param, bool /*force*/) const {
    ++param.builds;
    return rr::UnpreparedBindGroup{{{0, buffer}, {1, sampler}}};
  }
  int bind_group_data() const { return 7; }
};
// Fails at compile time if the sample stops meeting the concept, with a clearer message than a
// failed call further down.
static_assert(rr::AsBindGroup<BufferAndSampler>);

// A value that refuses to be built and names nothing.
struct Refusing {
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& /*device*/, bool /*force*/) {
    return {};
  }
  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout& /*layout*/, const RenderDevice& /*device*/, rr::NoBindGroupParam& /*param*/,
      bool /*force*/) const {
    // The refusal is an ordinary return value, so the caller gets it as an error and no exception
    // is involved.
    return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::NotGenerated{}});
  }
  int bind_group_data() const { return 0; }
};
static_assert(rr::AsBindGroup<Refusing>);
static_assert(!rr::AsBindGroup<int>);

TEST(AsBindGroup, DefaultBuildBindsEveryBindingWithTheTypesLabel) {
  const auto env = kelvra_render::testing::null_gpu();
  // Tracing starts before the buffer and the sampler are made, so the expected lines include their
  // creation, followed by one layout and one group.
  gpu::null::start_trace(env.device.gpu_device());
  gpu::BufferDescriptor bd;
  bd.size = 16;
  bd.usage = gpu::BufferUsages::UNIFORM;
  const BufferAndSampler value{or_panic(env.device.create_buffer(bd)), or_panic(env.device.create_sampler({}))};
  const rr::BindGroupLayout layout = rr::bind_group_layout<BufferAndSampler>(env.device);
  BufferAndSampler::Param param;

  const auto prepared = rr::as_bind_group(value, layout, env.device, param);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(param.builds, 1);
  ASSERT_EQ(prepared->bindings.size(), 2U);
  EXPECT_EQ(prepared->bindings[1].index, 1U);
  EXPECT_EQ(gpu::null::take_trace(env.device.gpu_device()),
            (std::vector<std::string>{"create_buffer (unlabelled) size 16", "create_sampler (unlabelled)",
                                      "create_bind_group_layout 'buffer_and_sampler' entries 2",
                                      "create_bind_group 'buffer_and_sampler' entries 2"}));

  EXPECT_EQ(rr::bind_group_label<BufferAndSampler>(), std::optional<std::string>("buffer_and_sampler"));
  EXPECT_EQ(rr::bindless_slab_resource_limit<BufferAndSampler>()->resolve(), 8U);
  EXPECT_FALSE(rr::bindless_descriptor<BufferAndSampler>().has_value());
  // A slab limit alone does not make a type bindless: this one declares a limit of 8 but gives no
  // bindless descriptor, and support is reported as false.
  EXPECT_FALSE(rr::bindless_supported<BufferAndSampler>(env.device));
}

TEST(AsBindGroup, SilentTypesGetTheDefaultsAndRefusalsPassThrough) {
  const auto env = kelvra_render::testing::null_gpu();
  const rr::BindGroupLayout layout = rr::bind_group_layout<Refusing>(env.device);
  rr::NoBindGroupParam param;
  const auto refused = rr::as_bind_group(Refusing{}, layout, env.device, param);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "The bind group could not be generated");
  // A missing label or limit shows up as an empty optional. That differs from the explicit default
  // limit checked last, which resolves to 64.
  EXPECT_EQ(rr::bind_group_label<Refusing>(), std::nullopt);
  EXPECT_EQ(rr::bindless_slab_resource_limit<Refusing>(), std::nullopt);
  EXPECT_EQ(rr::BindlessSlabLimit::Default().resolve(), 64U);
}

}  // namespace
