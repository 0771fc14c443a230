/*
 * Runs the two systems that create the depth and transmission textures for 3D views, on a null
 * render device, and reads back the descriptors and ids. Each test describes its views, spawns
 * them into a small render world, runs the schedule once and then looks up the components the
 * systems attached. A missing component means the view was passed over, and equal texture ids mean
 * that two views share one texture. The tests vary target, MSAA, HDR, size, phases and item count
 * to show which of these decide between sharing, separate textures and none.
 */
#include "kelvra_core_pipeline/core_3d/view_textures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/gpu.hpp>

#include "kelvra_core_pipeline/core_3d/camera_phases.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::core_3d::core_3d_view_textures_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
using gpu::TextureFormat;
using gpu::TextureUsages;
using kelvra_camera::Camera3d;
using kelvra_camera::Camera3dDepthLoadOp;
using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::Msaa;
using kelvra_render::view::ViewDepthTexture;

// Views given the same number have the same target, which is what makes them candidates for
// sharing a texture.
NormalizedRenderTarget target(std::uint32_t n) {
  return NormalizedRenderTarget::TextureView{ManualTextureViewHandle{n}};
}

// The defaults describe a view that qualifies for a depth texture but, having no transmissive
// items, not for a transmission texture. A test then names only the fields that matter to it.
struct View {
  std::optional<NormalizedRenderTarget> target;
  // nullopt stands for a camera whose target size is unknown; such a view gets neither texture.
  std::optional<vecmath::UVec2> size = vecmath::UVec2{8, 6};
  Msaa msaa = Msaa::Sample4;
  bool hdr = false;
  Camera3d camera_3d{};
  // The four main phases; `false` leaves the view without its opaque phase.
  bool phases = true;
  bool depth_prepass = false;
  // Items in the transmissive phase.
  std::size_t transmissive_items = 0;
};

// A render world with a null device, a texture cache, the four main phase stores and both systems.
struct TextureWorld {
  World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};
  // Goes up with each view, so every view has its own key and therefore its own phases.
  std::uint32_t next_view = 100;

  TextureWorld() {
    world.insert_resource(std::move(render_test_support::null_render_device().device));
    world.init_resource<kelvra_render::texture::TextureCache>();
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>();
    world.init_resource<rp::ViewSortedRenderPhases<Transmissive3d>>();
    world.init_resource<rp::ViewSortedRenderPhases<Transparent3d>>();
    // Chained, so the depth system finishes before the transmission system starts.
    schedule.add_systems(kelvra_ecs::group(prepare_core_3d_depth_textures_system(),
                                           prepare_core_3d_transmission_textures_system())
                             .chain());
  }

  // Does by hand what extraction would have left for the systems: phases stored under the view's
  // key, and an entity whose ExtractedView carries that same key. The key is the only link between
  // the two, so both must use one value.
  Entity view(const View& view) {
    const kelvra_render::RetainedViewEntity key = camera_view_key(Entity::from_index(next_view++));
    // Only the opaque phase is optional; the other three are always made. Lacking a single main
    // phase is enough to rule a view out.
    if (view.phases) world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().prepare_for_new_frame(key, {});
    world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3d>>().prepare_for_new_frame(key, {});
    world.resource_mut<rp::ViewSortedRenderPhases<Transmissive3d>>().insert_or_clear(key);
    world.resource_mut<rp::ViewSortedRenderPhases<Transparent3d>>().insert_or_clear(key);
    for (std::size_t i = 0; i < view.transmissive_items; ++i) {
      // The items are all alike, since only their presence in the phase matters to these tests.
      world.resource_mut<rp::ViewSortedRenderPhases<Transmissive3d>>().get(key)->add(Transmissive3d(
          1.0F, {}, {Entity::from_index(7), kelvra_render::MainEntity{Entity::from_index(7)}}, 0, false));
    }
    ExtractedCamera camera{.render_graph = graph::Core3d{}.intern()};
    camera.target = view.target;
    camera.target_pixel_size = view.size;
    ExtractedView extracted;
    extracted.hdr = view.hdr;
    extracted.retained_view_entity = key;
    kelvra_ecs::EntityWorldMut spawned = world.spawn(std::tuple{camera, extracted, view.camera_3d, view.msaa});
    // The prepass marker counts by being present, so it is added only on request and not spawned
    // with a value.
    if (view.depth_prepass) spawned.insert(prepass::DepthPrepass{});
    return spawned.id();
  }

  void run() { schedule.run(world); }

  // Both lookups give null when the systems attached nothing, so call them after run() and check
  // before use.
  [[nodiscard]] const ViewDepthTexture* depth(Entity view) { return world.get<ViewDepthTexture>(view); }
  [[nodiscard]] const ViewTransmissionTexture* transmission(Entity view) {
    return world.get<ViewTransmissionTexture>(view);
  }
};

// Takes raw bits so that a test can also pass a value that has no named constant. Unless told
// otherwise, the view clears its depth to 0.
Camera3d with_usages(std::uint32_t bits, Camera3dDepthLoadOp load_op = Camera3dDepthLoadOp::Clear{0.0F}) {
  Camera3d camera_3d;
  camera_3d.depth_texture_usages.field0 = bits;
  camera_3d.depth_load_op = load_op;
  return camera_3d;
}

constexpr auto RA = static_cast<std::uint32_t>(TextureUsages::RENDER_ATTACHMENT);
constexpr auto TB = static_cast<std::uint32_t>(TextureUsages::TEXTURE_BINDING);
constexpr auto SB = static_cast<std::uint32_t>(TextureUsages::STORAGE_BINDING);

TEST(Core3dViewTextures, DepthTexturesAreSharedPerTargetAndMsaaWithTheUnionOfTheTargetsUsages) {
  TextureWorld views;
  // The reference view: the others on target 1 are compared with the texture it gets.
  const Entity first = views.view({.target = target(1), .camera_3d = with_usages(RA)});
  const Entity loads = views.view(
      {.target = target(1), .size = vecmath::UVec2{4, 4}, .camera_3d = with_usages(TB | 0x100U, Camera3dDepthLoadOp::Load{})});
  // Same target as the first view but without MSAA. Textures are shared only between equal sample
  // counts, so this view needs its own.
  const Entity prepass_single = views.view({.target = target(1), .msaa = Msaa::Off, .camera_3d = with_usages(RA),
                                            .depth_prepass = true});
  // Adds nothing to the union (it lacks a main phase) but still gets the shared texture.
  const Entity phaseless = views.view({.target = target(1), .camera_3d = with_usages(SB), .phases = false});
  const Entity other_target = views.view({.target = target(2), .camera_3d = with_usages(RA)});
  const Entity no_size = views.view({.target = target(1), .size = std::nullopt});
  views.run();

  ASSERT_NE(views.depth(first), nullptr);
  const gpu::TextureDescriptor& shared = views.depth(first)->texture.value().descriptor();
  EXPECT_EQ(shared.label, "view_depth_texture");
  EXPECT_EQ(shared.format, TextureFormat::Depth32Float);
  EXPECT_EQ(shared.sample_count, 4U);
  // The size is that of the first view. The second asked for 4 by 4 and still shares the texture,
  // so size does not separate views.
  EXPECT_EQ(shared.size, (gpu::Extent3d{8, 6, 1}));
  EXPECT_EQ(shared.mip_level_count, 1U);
  EXPECT_EQ(shared.dimension, gpu::TextureDimension::D2);
  // COPY_SRC appears on target 1, which has a view with a depth prepass, and is missing on target
  // 2 below, which has none.
  EXPECT_EQ(static_cast<std::uint32_t>(shared.usage), RA | TB | static_cast<std::uint32_t>(TextureUsages::COPY_SRC));
  for (const Entity sharing : {loads, phaseless}) {
    ASSERT_NE(views.depth(sharing), nullptr);
    EXPECT_EQ(views.depth(sharing)->texture.id(), views.depth(first)->texture.id());
  }

  ASSERT_NE(views.depth(prepass_single), nullptr);
  EXPECT_NE(views.depth(prepass_single)->texture.id(), views.depth(first)->texture.id());
  EXPECT_EQ(views.depth(prepass_single)->texture.value().descriptor().sample_count, 1U);
  // Usages are gathered per target, whatever the sample count, so the separate single-sample
  // texture carries the same union as the shared one.
  EXPECT_EQ(views.depth(prepass_single)->texture.value().descriptor().usage, shared.usage);
  ASSERT_NE(views.depth(other_target), nullptr);
  // Nothing from target 1 leaks over: this view asked for RENDER_ATTACHMENT and gets just that.
  EXPECT_EQ(views.depth(other_target)->texture.value().descriptor().usage, TextureUsages::RENDER_ATTACHMENT);
  EXPECT_EQ(views.depth(no_size), nullptr);

  // The clear value belongs to the view's attachment and not to the texture, so of two views on
  // one texture the first clears to 0 and the second keeps what is there.
  EXPECT_EQ(views.depth(first)->attachment.clear_value, std::optional<float>(0.0F));
  EXPECT_EQ(views.depth(loads)->attachment.clear_value, std::nullopt);
}

// The counterpart to the phaseless view of the test above, which got a texture through its
// neighbours. Here no other view uses target 2, so there is nothing to share.
TEST(Core3dViewTextures, AViewWhoseTargetHasNoViewWithPhasesGetsNoDepthTexture) {
  TextureWorld views;
  const Entity drawing = views.view({.target = target(1)});
  const Entity leaving = views.view({.target = target(2), .phases = false});
  views.run();
  EXPECT_NE(views.depth(drawing), nullptr);
  EXPECT_EQ(views.depth(leaving), nullptr);
}

TEST(Core3dViewTextures, TransmissionTexturesGoToViewsWithTransmissiveItemsPerTargetAndHdr) {
  TextureWorld views;
  // The first and third views agree in target and HDR and must share; the second is not HDR and
  // needs another format.
  const Entity hdr = views.view({.target = target(1), .hdr = true, .transmissive_items = 2});
  const Entity sdr = views.view({.target = target(1), .size = vecmath::UVec2{4, 4}, .transmissive_items = 1});
  const Entity hdr_again = views.view({.target = target(1), .hdr = true, .transmissive_items = 1});
  Camera3d no_steps;
  // Zero steps switches the effect off for this view, so it gets no texture in spite of its item.
  no_steps.screen_space_specular_transmission_steps = 0;
  const Entity stepless = views.view({.target = target(1), .camera_3d = no_steps, .transmissive_items = 1});
  const Entity empty = views.view({.target = target(1)});
  const Entity no_size = views.view({.target = target(1), .size = std::nullopt, .transmissive_items = 1});
  const Entity phaseless = views.view({.target = target(1), .phases = false, .transmissive_items = 1});
  views.run();

  struct Row {
    Entity view;
    TextureFormat format;
    gpu::Extent3d size;
  };
  for (const Row& row : {Row{hdr, TextureFormat::Rgba16Float, {8, 6, 1}}, Row{sdr, TextureFormat::Rgba8UnormSrgb, {4, 4, 1}}}) {
    ASSERT_NE(views.transmission(row.view), nullptr);
    const gpu::TextureDescriptor& descriptor = views.transmission(row.view)->texture.value().descriptor();
    EXPECT_EQ(descriptor.label, "view_transmission_texture");
    EXPECT_EQ(descriptor.format, row.format);
    EXPECT_EQ(descriptor.size, row.size);
    // One sample, although these views use the default Msaa::Sample4: the texture is copied into
    // and sampled, not rendered to.
    EXPECT_EQ(descriptor.sample_count, 1U);
    EXPECT_EQ(descriptor.usage, TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST);
  }
  EXPECT_NE(views.transmission(sdr)->texture.id(), views.transmission(hdr)->texture.id());
  ASSERT_NE(views.transmission(hdr_again), nullptr);
  EXPECT_EQ(views.transmission(hdr_again)->texture.id(), views.transmission(hdr)->texture.id());
  // The views share the texture view as well as the texture itself.
  EXPECT_EQ(views.transmission(hdr_again)->view.id(), views.transmission(hdr)->view.id());
  // A sampler of its own for every view.
  EXPECT_NE(views.transmission(hdr_again)->sampler.id(), views.transmission(hdr)->sampler.id());
  // Each of these fails for a single reason: zero steps, no transmissive item, no size, or no
  // opaque phase.
  for (const Entity skipped : {stepless, empty, no_size, phaseless}) EXPECT_EQ(views.transmission(skipped), nullptr);
}

}  // namespace kelvra_core_pipeline::core_3d::core_3d_view_textures_test
