/*
 * Checks the prepass target layout, the previous-view uniform record and the system that gives
 * views their prepass textures. The layout and the record are plain value tests; the rest go
 * through a small world where a test makes views, runs a frame and reads the texture set back from
 * the view entity. Marker components choose the outputs, entries in the phase maps decide whether
 * a view has a set, and the camera and `Msaa` give target, size and sample count. A texture's
 * origin is proved by looking its descriptor up in the world's texture cache and comparing ids.
 */
#include "kelvra_core_pipeline/prepass/prepare_textures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/texture/texture_cache.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::prepass::prepass_textures_test {

namespace gpu = platform::gpu;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_ecs::Entity;
using kelvra_render::RetainedViewEntity;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::render_phase::InstanceBuildMode;
using kelvra_render::render_phase::ViewBinnedRenderPhases;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::Msaa;

TEST(PrepassTargetDescriptors, FourSlotsAtFixedLocationsEmptyWhereUnused) {
  using Slots = std::vector<std::optional<gpu::ColorTargetState>>;
  const auto slot = [](gpu::TextureFormat format) {
    return std::optional(gpu::ColorTargetState{format, std::nullopt, gpu::ColorWrites::ALL});
  };
  const auto normal = slot(gpu::TextureFormat::Rgb10a2Unorm);
  const auto motion = slot(gpu::TextureFormat::Rg16Float);
  const auto gbuffer = slot(gpu::TextureFormat::Rgba32Uint);
  const auto id = slot(gpu::TextureFormat::R8Uint);
  struct Case {
    bool normal, motion, deferred;
    Slots slots;
  };
  // A slot keeps its index when the ones before it are empty: motion alone gives {empty,
  // Rg16Float, empty, empty}, not a list of one. The deferred flag fills slots 2 and 3 together.
  const std::vector<Case> cases = {
      {false, false, false, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {false, false, true, {std::nullopt, std::nullopt, gbuffer, id}},
      {true, false, false, {normal, std::nullopt, std::nullopt, std::nullopt}},
      {false, true, false, {std::nullopt, motion, std::nullopt, std::nullopt}},
      {true, true, true, {normal, motion, gbuffer, id}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prepass_target_descriptors(c.normal, c.motion, c.deferred), c.slots)
        << c.normal << c.motion << c.deferred;
}

TEST(PreviousViewData, IsA320ByteUniformOfFiveMatricesInOrder) {
  using namespace platform::buffer_layout;
  constexpr auto layout = layout_of<AddressSpace::Uniform, PreviousViewData>();
  static_assert(layout.size == 320 && layout.align == 16);
  // Marks one float per matrix. The first four are each a matrix's first element, so they land on
  // its start: 0, 64, 128 and 192, as a matrix takes 64 bytes. The last sits in the fifth matrix
  // at 256 + 3 * 16 + 12 = 316.
  PreviousViewData data;
  data.view_from_world.x_axis.x = 1.0F;
  data.clip_from_world.x_axis.x = 2.0F;
  data.clip_from_view.x_axis.x = 3.0F;
  data.world_from_clip.x_axis.x = 4.0F;
  data.view_from_clip.w_axis.w = 5.0F;
  std::vector<std::uint8_t> bytes(320);
  write<AddressSpace::Uniform>(data, bytes.data());
  const auto at = [&](std::size_t offset) {
    float value = 0.0F;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(at(0), 1.0F);
  EXPECT_EQ(at(64), 2.0F);
  EXPECT_EQ(at(128), 3.0F);
  EXPECT_EQ(at(192), 4.0F);
  EXPECT_EQ(at(316), 5.0F) << "column-major: the last column's w is the record's last float";
}

// A render world on the null device with an empty texture cache, the four prepass and deferred
// phase maps and `prepare_prepass_textures` in a schedule of its own.
struct PrepassWorld {
  render_test_support::TestRenderDevice gpu = render_test_support::null_render_device();
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};

  PrepassWorld() {
    // Only the device moves into the world, so code that needs it later must take it from there.
    // The adapter, queue and pipeline cache stay in `gpu`, which is declared before the world and
    // so is destroyed after it.
    world.insert_resource(std::move(gpu.device));
    world.init_resource<kelvra_render::texture::TextureCache>();
    // All four maps must exist before `view()` is called, because `set_phases` fetches each one as
    // a resource even when it only removes an entry.
    world.init_resource<ViewBinnedRenderPhases<Opaque3dPrepass>>();
    world.init_resource<ViewBinnedRenderPhases<AlphaMask3dPrepass>>();
    world.init_resource<ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>();
    world.init_resource<ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>();
    schedule.add_systems(kelvra_ecs::into_system<&prepare_prepass_textures>());
  }

  // A view of `target` (a size-only target of that width) with the given markers and phases as
  // the extraction gives them: both prepass phases with any of the first three, both deferred
  // phases with `DeferredPrepass`.
  Entity view(std::uint32_t target, Msaa msaa, bool depth, bool normal, bool motion, bool deferred_prepass,
              std::optional<vecmath::UVec2> size = vecmath::UVec2{64, 32}) {
    // The retained id and the phase entries are built from the entity's own id, so the entity is
    // spawned first and gets its other components afterwards.
    const Entity entity = world.spawn(std::tuple{msaa}).id();
    ExtractedView view;
    view.retained_view_entity = RetainedViewEntity{kelvra_render::MainEntity{entity}};
    ExtractedCamera camera{.render_graph = core_3d::graph::Core3d{}.intern()};
    // The target number only tells targets apart; the texture size comes from `target_pixel_size`.
    // Views of targets 1 and 2 thus both ask for 64 x 32 by default and differ in the target
    // alone.
    camera.target = NormalizedRenderTarget::None{target, target};
    camera.target_pixel_size = size;
    auto e = world.entity_mut(entity);
    e.insert(std::tuple{std::move(camera), std::move(view)});
    if (depth) e.insert(DepthPrepass{});
    if (normal) e.insert(NormalPrepass{});
    if (motion) e.insert(MotionVectorPrepass{});
    if (deferred_prepass) e.insert(DeferredPrepass{});
    set_phases(entity, depth || normal || motion, deferred_prepass);
    return entity;
  }

  // Can be called again between frames to give a view phases or take them away, without touching
  // its markers. With a flag off, the entry is removed, not left empty: the system treats a view
  // with no entry differently from one whose phase merely has no items.
  void set_phases(Entity entity, bool prepass, bool deferred_prepass) {
    const RetainedViewEntity id{kelvra_render::MainEntity{entity}};
    const auto set = [&](auto& phases, bool present) {
      if (present) phases.prepare_for_new_frame(id, InstanceBuildMode::GpuBuiltCulled);
      else phases.remove(id);
    };
    set(world.resource_mut<ViewBinnedRenderPhases<Opaque3dPrepass>>(), prepass);
    set(world.resource_mut<ViewBinnedRenderPhases<AlphaMask3dPrepass>>(), prepass);
    set(world.resource_mut<ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>(), deferred_prepass);
    set(world.resource_mut<ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>(), deferred_prepass);
  }

  void frame() { schedule.run(world); }
  // Null when the view has no texture set. A frame can remove or replace the component, so fetch
  // it again after each `frame()`.
  const ViewPrepassTextures* textures(Entity entity) { return world.get<ViewPrepassTextures>(entity); }
};

// Whether `attachment` wraps a texture the cache made with this descriptor (size 64 x 32, one mip,
// two-dimensional, no view formats), with no resolve target and an opaque black clear.
::testing::AssertionResult made_as(const PrepassWorld& env,
                                   const std::optional<kelvra_render::texture::ColorAttachment>& attachment,
                                   const char* label, gpu::TextureFormat format, std::uint32_t samples,
                                   std::uint32_t usage) {
  if (!attachment) return ::testing::AssertionFailure() << "absent";
  if (attachment->multisampled_texture) return ::testing::AssertionFailure() << "has a resolve target";
  if (attachment->clear_color != kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F})
    return ::testing::AssertionFailure() << "clears to another colour";
  gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = gpu::Extent3d{64, 32, 1};
  descriptor.sample_count = samples;
  descriptor.format = format;
  descriptor.usage = static_cast<gpu::TextureUsages>(usage);
  // Compares ids, as a matching descriptor alone proves too little: the cache can hold several
  // textures of one descriptor, as it does for two targets of equal size.
  for (const auto& texture : env.world.resource<kelvra_render::texture::TextureCache>().textures(descriptor))
    if (texture.texture.id() == attachment->texture.texture.id()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not made with the descriptor of " << label;
}

TEST(PreparePrepassTextures, EachMarkerGetsItsOutputsWithTheirDescriptors) {
  PrepassWorld env;
  // The flags are depth, normal, motion and deferred in that order, so this view has the three
  // prepass markers but not the deferred one.
  const Entity all = env.view(1, Msaa::Sample4, true, true, true, false);
  const Entity motion_only = env.view(2, Msaa::Sample4, false, false, true, false);
  const Entity deferred_only = env.view(3, Msaa::Off, false, false, false, true);
  env.frame();

  const ViewPrepassTextures* t = env.textures(all);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size, (gpu::Extent3d{64, 32, 1}));
  EXPECT_TRUE(made_as(env, t->depth, "prepass_depth_texture", gpu::TextureFormat::Depth32Float, 4, 23));
  EXPECT_TRUE(made_as(env, t->normal, "prepass_normal_texture", gpu::TextureFormat::Rgb10a2Unorm, 4, 20));
  EXPECT_TRUE(
      made_as(env, t->motion_vectors, "prepass_motion_vectors_textures", gpu::TextureFormat::Rg16Float, 4, 20));
  EXPECT_FALSE(t->deferred || t->deferred_lighting_pass_id);
  EXPECT_EQ(t->depth_view(), &t->depth->texture.default_view);
  EXPECT_EQ(t->normal_view(), &t->normal->texture.default_view);
  EXPECT_EQ(t->motion_vectors_view(), &t->motion_vectors->texture.default_view);
  EXPECT_EQ(t->deferred_view(), nullptr);

  t = env.textures(motion_only);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->motion_vectors && !t->depth && !t->normal && !t->deferred && !t->deferred_lighting_pass_id)
      << "the depth copy only with DepthPrepass";
  EXPECT_EQ(t->depth_view(), nullptr);

  t = env.textures(deferred_only);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->depth || t->normal || t->motion_vectors);
  EXPECT_TRUE(made_as(env, t->deferred, "prepass_deferred_texture", gpu::TextureFormat::Rgba32Uint, 1, 21));
  EXPECT_TRUE(made_as(env, t->deferred_lighting_pass_id, "deferred_lighting_pass_id_texture",
                      gpu::TextureFormat::R8Uint, 1, 20));
  EXPECT_EQ(t->deferred_view(), &t->deferred->texture.default_view);
}

// Shared by target and sample count: views that differ in `Msaa` keep their own sample count.
TEST(PreparePrepassTextures, ViewsOfOneTargetAndMsaaShareTexturesOthersDoNot) {
  PrepassWorld env;
  // `a` is the reference: `b` matches it in target and `Msaa`, and each of the next two differs
  // from it in one of them.
  const Entity a = env.view(1, Msaa::Sample4, false, true, false, false);
  const Entity b = env.view(1, Msaa::Sample4, false, true, false, false);
  const Entity other_msaa = env.view(1, Msaa::Off, false, true, false, false);
  const Entity other_target = env.view(2, Msaa::Sample4, false, true, false, false);
  env.frame();
  // Reads `normal` unchecked, so it fits only views with `NormalPrepass`, after a frame has run.
  const auto id = [&](Entity e) { return env.textures(e)->normal->texture.texture.id(); };
  EXPECT_EQ(id(a), id(b));
  EXPECT_NE(id(a), id(other_msaa));
  EXPECT_TRUE(made_as(env, env.textures(other_msaa)->normal, "prepass_normal_texture",
                      gpu::TextureFormat::Rgb10a2Unorm, 1, 20));
  EXPECT_NE(id(a), id(other_target));
  EXPECT_NE(env.textures(a)->normal->is_first_call, env.textures(b)->normal->is_first_call)
      << "each view's attachment clears on its own first use";

  // A steady frame reuses the cached textures.
  const auto before = env.world.resource<kelvra_render::texture::TextureCache>().descriptor_count();
  // With the cache updated between the frames, the second run must find entries for its
  // descriptors: a new one would raise the count, and a split between `a` and `b` would show in
  // their ids.
  env.world.resource_mut<kelvra_render::texture::TextureCache>().update();
  env.frame();
  EXPECT_EQ(env.world.resource<kelvra_render::texture::TextureCache>().descriptor_count(), before);
  EXPECT_EQ(id(a), id(b));
  EXPECT_TRUE(made_as(env, env.textures(a)->normal, "prepass_normal_texture", gpu::TextureFormat::Rgb10a2Unorm, 4, 20));
}

TEST(PreparePrepassTextures, AViewWithoutPhasesLosesItsTexturesOneWithoutATargetSizeKeepsThem) {
  PrepassWorld env;
  const Entity view = env.view(1, Msaa::Sample4, true, false, false, false);
  const Entity sizeless = env.view(2, Msaa::Sample4, true, false, false, false);
  env.frame();
  ASSERT_NE(env.textures(view), nullptr);
  ASSERT_NE(env.textures(sizeless), nullptr);

  // The size goes only after the first frame, so there is a texture set to keep. Its id is noted
  // before the second run, as an equal id afterwards shows that the same texture stayed.
  env.world.get_mut<ExtractedCamera>(sizeless)->target_pixel_size.reset();
  const auto kept = env.textures(sizeless)->depth->texture.texture.id();
  env.set_phases(view, false, false);
  env.frame();
  EXPECT_EQ(env.textures(view), nullptr);
  ASSERT_NE(env.textures(sizeless), nullptr) << "skipped, not removed";
  EXPECT_EQ(env.textures(sizeless)->depth->texture.texture.id(), kept);

  // Phases without markers (the extraction never makes them) give an empty set of textures.
  const Entity bare = env.view(3, Msaa::Sample4, false, false, false, false);
  // `view()` without markers has just cleared the phases, so they are added by hand afterwards.
  // The result is a component with no textures in it, which is not the same as no component.
  env.set_phases(bare, true, false);
  env.frame();
  ASSERT_NE(env.textures(bare), nullptr);
  EXPECT_FALSE(env.textures(bare)->depth || env.textures(bare)->normal);
}

}  // namespace kelvra_core_pipeline::prepass::prepass_textures_test
