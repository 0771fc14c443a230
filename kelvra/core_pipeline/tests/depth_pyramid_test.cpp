/*
 * Checks the depth pyramid on a null device, where descriptors and bindings are validated but no
 * texel is looked at. The size arithmetic is tested by itself first; then `PyramidWorld` supplies
 * a device, a texture cache and the dummy texture, from which pyramids are made either directly
 * with `pyramid` or by the per-frame system through `frame`. The bind group tests put the
 * resulting views into the downsampling layouts and expect both successes and failures, so a
 * layout that accepted everything would not pass.
 */
#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/systems.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation::depth_pyramid_test {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_render::texture::texture_cache::TextureCache;

// The size of a depth texture and the pyramid expected for it: width and height of mip 0, then the
// number of mips.
struct SizeCase {
  std::uint32_t width;
  std::uint32_t height;
  DepthPyramidSize size;
};

TEST(DepthPyramidSize, HalvesEachSideUpwardsAndCountsMipsOfTheLongerSide) {
  // Sides are halved rounding up, and the mip count is the bit width of the longer halved side.
  // For 1921 x 1081 that gives 961 x 541, and 961 lies between 512 and 1023, so 10 mips; 8192
  // gives 4096, which needs 13 bits. For 1 x 5000 the height decides: 2500 gives 12 mips though
  // the width is 1 throughout. An empty depth has no mips at all.
  for (const SizeCase c : {SizeCase{1, 1, {1, 1, 1}}, SizeCase{3, 3, {2, 2, 2}},
                           SizeCase{100, 60, {50, 30, 6}}, SizeCase{1920, 1080, {960, 540, 10}},
                           SizeCase{1921, 1081, {961, 541, 10}}, SizeCase{2560, 1440, {1280, 720, 11}},
                           SizeCase{4096, 4096, {2048, 2048, 12}}, SizeCase{8192, 4320, {4096, 2160, 13}},
                           SizeCase{0, 0, {0, 0, 0}}, SizeCase{1, 5000, {1, 2500, 12}}}) {
    EXPECT_EQ(depth_pyramid_size(c.width, c.height), c.size) << c.width << "x" << c.height;
  }
}

// A null device with a texture cache and the dummy texture made by its start-up system.
class PyramidWorld {
 public:
  PyramidWorld() {
    render_test_support::TestRenderDevice gpu = render_test_support::null_culling_render_device();
    world.insert_resource(std::move(gpu.device));
    world.insert_resource(std::move(gpu.queue));
    world.insert_resource(TextureCache{});
    // The start-up system makes the dummy texture with the device, so the resources go in before
    // this schedule runs. It runs once and is dropped, while `prepare_` is kept to run in each
    // frame.
    kelvra_ecs::Schedule startup{kelvra_render::RenderStartup{}};
    startup.add_systems(init_depth_pyramid_dummy_texture_system());
    startup.run(world);
    prepare_.add_systems(prepare_view_depth_pyramids_system());
  }

  [[nodiscard]] const kelvra_render::renderer::RenderDevice& device() const {
    return world.resource<kelvra_render::renderer::RenderDevice>();
  }
  [[nodiscard]] const kelvra_render::render_resource::TextureView& dummy() const {
    return world.resource<DepthPyramidDummyTexture>().view;
  }
  // Bypasses the system and asks for a pyramid directly, so a test can choose a size without
  // spawning a view. The sizes are those of the depth texture, not of mip 0.
  ViewDepthPyramid pyramid(std::uint32_t width, std::uint32_t height) {
    return ViewDepthPyramid::create(device(), world.resource_mut<TextureCache>(), dummy(), width, height,
                                    "view depth pyramid texture", "view depth pyramid texture view")
        .value();
  }
  // The cache is updated after the systems have run, as the close of a frame. The test that
  // expects the same texture in two successive frames depends on this step.
  void frame() {
    prepare_.run(world);
    world.resource_mut<TextureCache>().update();
  }

  kelvra_ecs::World world;

 private:
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
};

TEST(DepthPyramidDummyTexture, IsOneStorageTexelOfR32Float) {
  PyramidWorld render;
  const gpu::TextureView& view = render.dummy().value();
  EXPECT_TRUE(view.is_valid());
  EXPECT_EQ(view.label(), "depth pyramid dummy texture view");
  const gpu::Texture texture = view.texture();
  EXPECT_EQ(texture.label(), "depth pyramid dummy texture");
  const gpu::TextureDescriptor& descriptor = texture.descriptor();
  EXPECT_EQ(descriptor.size, (gpu::Extent3d{1, 1, 1}));
  EXPECT_EQ(descriptor.mip_level_count, 1U);
  EXPECT_EQ(descriptor.sample_count, 1U);
  EXPECT_EQ(descriptor.format, gpu::TextureFormat::R32Float);
  // Equality, not a test for one flag: the dummy has storage usage and no other, since it merely
  // fills bindings that the shader declares as storage textures.
  EXPECT_EQ(descriptor.usage, gpu::TextureUsages::STORAGE_BINDING);
}

// Mips below the count get views of their own texture; the rest, and only the rest, share the dummy.
TEST(ViewDepthPyramid, HasAViewPerMipUpToTwelveAndTheDummyPastTheCount) {
  PyramidWorld render;
  for (const SizeCase c :
       {SizeCase{1, 1, {1, 1, 1}}, SizeCase{3, 3, {2, 2, 2}}, SizeCase{1921, 1081, {961, 541, 10}},
        SizeCase{4096, 4096, {2048, 2048, 12}}, SizeCase{8192, 4320, {4096, 2160, 13}}}) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    const ViewDepthPyramid pyramid = render.pyramid(c.width, c.height);
    EXPECT_EQ(pyramid.mip_count, c.size.mip_count) << name;
    const gpu::Texture texture = pyramid.all_mips.value().texture();
    EXPECT_EQ(texture.label(), "view depth pyramid texture") << name;
    const gpu::TextureDescriptor& descriptor = texture.descriptor();
    // The size expected is that of mip 0, already halved, so 1921 x 1081 of depth must give a
    // texture of 961 x 541.
    EXPECT_EQ(descriptor.size, (gpu::Extent3d{c.size.width, c.size.height, 1})) << name;
    EXPECT_EQ(descriptor.mip_level_count, c.size.mip_count) << name;
    EXPECT_EQ(descriptor.sample_count, 1U) << name;
    EXPECT_EQ(descriptor.format, gpu::TextureFormat::R32Float) << name;
    EXPECT_EQ(descriptor.usage, gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING)
        << name;
    for (std::uint32_t mip = 0; mip < DEPTH_PYRAMID_MIP_BINDINGS; ++mip) {
      const gpu::TextureView& view = pyramid.mips[mip].value();
      // With 10 mips, bindings 10 and 11 hold the dummy. With 12 mips each binding has a mip of
      // its own, and with 13 the last mip has no binding, so this branch is not taken for the two
      // largest sizes.
      if (mip >= c.size.mip_count) {
        EXPECT_EQ(view, render.dummy().value()) << name << " mip " << mip;
        continue;
      }
      EXPECT_TRUE(view.is_valid()) << name << " mip " << mip;
      EXPECT_NE(view, render.dummy().value()) << name << " mip " << mip;
      EXPECT_EQ(view.texture(), texture) << name << " mip " << mip;
      EXPECT_EQ(view.label(), "view depth pyramid texture view") << name << " mip " << mip;
    }
  }
}

// A storage binding takes a view of one mip only: a bind group of every mip view validates against
// the shader's layout, and one given the all-mips view in place of mip 0 does not.
TEST(ViewDepthPyramid, MipViewsFitTheDownsamplingLayout) {
  PyramidWorld render;
  const ViewDepthPyramid pyramid = render.pyramid(1920, 1080);
  const auto depth =
      render_test_support::texture(render.device(), "depth", gpu::TextureFormat::Depth32Float, 1920, 1080);
  const auto layout = create_downsample_depth_bind_group_layout(render.device(), false);
  const gpu::Sampler sampler =
      kelvra_render::render_resource::or_panic(render.device().create_sampler(gpu::SamplerDescriptor{}))
          .value();
  // Everything but mip 0 is the same in both groups, so when the second is refused the view passed
  // here is the reason. A depth of 1920 x 1080 has 10 mips, so the valid group also shows that the
  // dummy is accepted in the remaining bindings.
  const auto group = [&](const gpu::TextureView& mip_0) {
    gpu::BindGroupDescriptor descriptor;
    descriptor.layout = layout.value;
    descriptor.entries.push_back({0, depth.default_view.value()});
    descriptor.entries.push_back({1, mip_0});
    // Binding 0 is the depth, so mip `n` goes to binding `n + 1`; the sampler follows the last mip
    // at 13.
    for (std::uint32_t mip = 1; mip < DEPTH_PYRAMID_MIP_BINDINGS; ++mip)
      descriptor.entries.push_back({mip + 1, pyramid.mips[mip].value()});
    descriptor.entries.push_back({13, sampler});
    return render.device().gpu_device().create_bind_group(descriptor);
  };
  const gpu::BindGroup valid = group(pyramid.mips[0].value());
  // A valid group carries no error, so the message is read only when there is one.
  EXPECT_TRUE(valid.is_valid()) << (valid.error() ? valid.error()->message : "");
  EXPECT_FALSE(group(pyramid.all_mips.value()).is_valid());
}

// The variants differ in binding 0 alone: each takes only depth of its own sample count.
TEST(CreateDownsampleDepthBindGroupLayout, TheMultisampledVariantTakesOnlyMultisampledDepth) {
  PyramidWorld render;
  const ViewDepthPyramid pyramid = render.pyramid(64, 64);
  const gpu::Sampler sampler =
      kelvra_render::render_resource::or_panic(render.device().create_sampler(gpu::SamplerDescriptor{}))
          .value();
  gpu::TextureDescriptor depth_descriptor;
  depth_descriptor.size = {64, 64, 1};
  depth_descriptor.format = gpu::TextureFormat::Depth32Float;
  depth_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const gpu::TextureView single =
      render.device().gpu_device().create_texture(depth_descriptor).create_view({});
  // The descriptor is used again with nothing but the sample count changed, so the two depth views
  // differ in no other respect.
  depth_descriptor.sample_count = 4;
  const gpu::TextureView multi =
      render.device().gpu_device().create_texture(depth_descriptor).create_view({});
  for (const bool multisampled : {false, true}) {
    const auto layout = create_downsample_depth_bind_group_layout(render.device(), multisampled);
    ASSERT_TRUE(layout.value.is_valid()) << layout.value.error()->message;
    EXPECT_EQ(layout.value.label(), multisampled ? "downsample multisample depth bind group layout"
                                                 : "downsample depth bind group layout");
    // Each layout is tried with both kinds of depth, four combinations in all; the two where
    // layout and depth agree must be valid and the two mixed ones must be refused.
    for (const bool multisampled_depth : {false, true}) {
      gpu::BindGroupDescriptor descriptor;
      descriptor.layout = layout.value;
      descriptor.entries.push_back({0, multisampled_depth ? multi : single});
      for (std::uint32_t mip = 0; mip < DEPTH_PYRAMID_MIP_BINDINGS; ++mip)
        descriptor.entries.push_back({mip + 1, pyramid.mips[mip].value()});
      descriptor.entries.push_back({13, sampler});
      const gpu::BindGroup group = render.device().gpu_device().create_bind_group(descriptor);
      EXPECT_EQ(group.is_valid(), multisampled == multisampled_depth)
          << multisampled << " " << multisampled_depth << (group.error() ? group.error()->message : "");
    }
  }
}

TEST(PrepareViewDepthPyramids, OnlyCulledIndirectViewsOfSomeSizeGetOneEachFrame) {
  PyramidWorld render;
  using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
  const auto view = [](std::uint32_t width, std::uint32_t height) {
    kelvra_render::view::ExtractedView extracted;
    // The viewport starts away from the origin, so a pyramid sized from its far corner instead of
    // its width and height would be noticed.
    extracted.viewport = {7, 9, width, height};
    return extracted;
  };
  // The first view meets all the conditions. The others each fail one: `direct` opts out of
  // indirect drawing, `unculled` has no `OcclusionCulling`, and `empty` has a width of 0, which
  // suffices although its height is 64.
  const Entity culled = render.world.spawn(std::tuple{view(1921, 1081), OcclusionCulling{}}).id();
  const Entity direct =
      render.world
          .spawn(std::tuple{view(64, 64), OcclusionCulling{}, kelvra_render::view::NoIndirectDrawing{}})
          .id();
  const Entity unculled = render.world.spawn(view(64, 64)).id();
  const Entity empty = render.world.spawn(std::tuple{view(0, 64), OcclusionCulling{}}).id();
  render.frame();
  const auto* pyramid = render.world.get<ViewDepthPyramid>(culled);
  ASSERT_NE(pyramid, nullptr);
  EXPECT_EQ(pyramid->mip_count, 10U);
  EXPECT_EQ(pyramid->all_mips.value().texture().descriptor().size, (gpu::Extent3d{961, 541, 1}));
  EXPECT_EQ(render.world.get<ViewDepthPyramid>(direct), nullptr);
  EXPECT_EQ(render.world.get<ViewDepthPyramid>(unculled), nullptr);
  EXPECT_EQ(render.world.get<ViewDepthPyramid>(empty), nullptr);

  // The next frame replaces the pyramid with one over the cache's same texture; a resized view gets
  // a texture of its new size.
  const gpu::Texture first = pyramid->all_mips.value().texture();
  render.frame();
  EXPECT_EQ(render.world.get<ViewDepthPyramid>(culled)->all_mips.value().texture(), first);
  render.world.get_mut<kelvra_render::view::ExtractedView>(culled)->viewport = {0, 0, 100, 60};
  render.frame();
  pyramid = render.world.get<ViewDepthPyramid>(culled);
  // 100 x 60 halves to 50 x 30, and 50 needs 6 bits.
  EXPECT_EQ(pyramid->mip_count, 6U);
  EXPECT_EQ(pyramid->all_mips.value().texture().descriptor().size, (gpu::Extent3d{50, 30, 1}));
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation::depth_pyramid_test
