/*
 * Runs the opaque, transmissive and transparent 3D pass nodes on a null GPU device and compares
 * the commands they record as lines of text. `PassWorld` spawns views, fills their phases and runs
 * one node at a time; its draw functions write each item's number into the pass, so draw order can
 * be read from the lines. Whether a view's targets are still to be cleared is kept in the view
 * itself and carries over between runs: the first node that begins a pass clears, later ones load.
 * The order of `run` calls on one view therefore matters, and several tests run the opaque node
 * first just to use up the clears.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/main_opaque_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transmissive_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/main_transparent_pass_3d_node.hpp"
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "pass_node_support.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::core_3d::main_pass_3d_node_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
using kelvra_camera::camera::MainPassResolutionOverride;
using kelvra_camera::camera::Viewport;
using kelvra_ecs::Entity;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::ViewDepthTexture;
using kelvra_render::view::ViewTarget;
using pass_node_support::binned_marker;
using pass_node_support::count_starting;
using pass_node_support::DrawLog;
using pass_node_support::Lines;
using pass_node_support::marker;
using pass_node_support::outline;

// Side in texels of the colour, depth and transmission textures alike. The expected text in `COPY`
// spells it out as 64x64x1, so the two must change together.
constexpr std::uint32_t SIZE = 64;

// Only a type tag for the asset ids in bin keys; no mesh of this type is created.
struct TestMesh {};

// Supplies the interned sub-graph label with which `view` fills the extracted camera.
struct Graph : kelvra_ecs::RenderSubGraphBase<Graph> {
  static constexpr std::string_view NAME = "MainPassGraph";
};

template <class P>
std::uint32_t sorted_marker(const P& item) {
  return static_cast<std::uint32_t>(item.distance());
}

// A render world on the null device with the four main-pass phases and a marking draw function for
// each item type, and views to run the nodes for.
class PassWorld {
 public:
  PassWorld() {
    world.insert_resource(gpu_.device);
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(platform::gpu::AdapterInfo{}));
    add_draw<Opaque3d>(&binned_marker<Opaque3d>);
    add_draw<AlphaMask3d>(&binned_marker<AlphaMask3d>);
    add_draw<Transmissive3d>(&sorted_marker<Transmissive3d>);
    add_draw<Transparent3d>(&sorted_marker<Transparent3d>);
    // These resources start without any view; `view` adds an entry to all four for each view it
    // spawns.
    world.init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
    world.init_resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>();
    world.init_resource<rp::ViewSortedRenderPhases<Transmissive3d>>();
    world.init_resource<rp::ViewSortedRenderPhases<Transparent3d>>();
  }

  // A 3D view with a cleared colour target, a cleared depth texture, empty phases and `steps`
  // transmission steps; with `transmission`, a transmission texture.
  Entity view(std::size_t steps = 1, bool transmission = true) {
    ViewTarget target =
        render_test_support::view_target(gpu_.device, gpu::TextureFormat::Rgba8UnormSrgb, SIZE, SIZE);
    // All four channels are exact in binary, so they print in the short form that `CLEARING_PASS`
    // expects.
    target.main_texture_a.clear_color = kelvra_color::LinearRgba{0.5F, 0.25F, 0.0F, 1.0F};
    ExtractedCamera camera{.render_graph = Graph{}.intern()};
    camera.target_pixel_size = vecmath::UVec2{SIZE, SIZE};
    ExtractedView extracted;
    // A new index for each view keeps the retained keys distinct, so two views in one world do not
    // share phases.
    extracted.retained_view_entity.main_entity =
        kelvra_render::sync_world::MainEntity{Entity::from_index(next_++)};
    kelvra_camera::components::Camera3d camera_3d;
    camera_3d.screen_space_specular_transmission_steps = steps;
    const Entity view = world
                            .spawn(std::tuple{std::move(camera), extracted, camera_3d, std::move(target),
                                              depth_texture(), kelvra_render::view::ViewUniformOffset{0}})
                            .id();
    if (transmission) world.entity_mut(view).insert(transmission_texture());
    // `extracted` was copied into the spawned tuple, not moved, so its key can still be read here.
    const auto& retained = extracted.retained_view_entity;
    // The entry has to exist before items are added: `add_binned` and `add_sorted` use the phase
    // pointer without checking it.
    world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3d>>().prepare_for_new_frame(
        retained, rp::InstanceBuildMode::CpuBuilt);
    world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3d>>().prepare_for_new_frame(
        retained, rp::InstanceBuildMode::CpuBuilt);
    world.resource_mut<rp::ViewSortedRenderPhases<Transmissive3d>>().insert_or_clear(retained);
    world.resource_mut<rp::ViewSortedRenderPhases<Transparent3d>>().insert_or_clear(retained);
    return view;
  }

  // The key under which the phase resources hold this view's items. The entity must come from
  // `view`, since the component lookup is not checked.
  const kelvra_render::RetainedViewEntity& retained(Entity view) {
    return world.get<ExtractedView>(view)->retained_view_entity;
  }

  // Non-mesh items marked by their entity index.
  template <class P>
  void add_binned(Entity view, std::uint32_t index) {
    auto* phase = world.resource_mut<rp::ViewBinnedRenderPhases<P>>().get(retained(view));
    // `index` names both the entity and the asset in the bin key, so items with different indices
    // fall into different bins.
    const Entity entity = Entity::from_index(index);
    const Opaque3dBinKey bin{kelvra_asset::AssetId<TestMesh>(kelvra_asset::AssetIndex{0, index}).untyped()};
    phase->add(Opaque3dBatchSetKey{}, bin, {entity, kelvra_render::sync_world::MainEntity{entity}}, 0,
               rp::BinnedRenderPhaseType::NonMesh);
  }

  // `count` items marked 0, 1, ... in phase order.
  template <class P>
  void add_sorted(Entity view, std::uint32_t count) {
    auto* phase = world.resource_mut<rp::ViewSortedRenderPhases<P>>().get(retained(view));
    for (std::uint32_t i = 0; i < count; ++i) {
      // Entity indices start at 100 while markers start at 0, so a marker cannot be mistaken for
      // an entity: the second item is entity 101, marked 1.
      const Entity entity = Entity::from_index(100 + i);
      phase->add(
          P(static_cast<float>(i), {}, {entity, kelvra_render::sync_world::MainEntity{entity}}, 0, false));
    }
  }

  // Runs `node` for `view` as a one-node graph does; answers the recorded commands. With `spans`,
  // the frame has a diagnostics recorder and `spans` receives the names of the spans it closed.
  template <class Node>
  Lines run(Entity view, std::vector<std::string>* spans = nullptr) {
    return pass_node_support::run_pass_node<Node>(world, view, gpu_.queue, spans);
  }

  kelvra_ecs::World world;
  // Shared with the marking draw functions, so a test can choose through `fail_at` which draw
  // fails, even after they are registered.
  std::shared_ptr<DrawLog> log = std::make_shared<DrawLog>();

 private:
  template <class P>
  void add_draw(std::uint32_t (*marker)(const P&)) {
    pass_node_support::add_marking_draw<P>(world, log, marker);
  }

  // Puts the same label on the texture and on its view, so copies and attachments appear under one
  // name in the recorded lines. A failed creation panics instead of handing on an unusable
  // texture.
  kelvra_render::texture::CachedTexture texture(const char* label, gpu::TextureFormat format,
                                                gpu::TextureUsages usage) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = {SIZE, SIZE, 1};
    descriptor.format = format;
    descriptor.usage = usage;
    kelvra_render::render_resource::Texture made = or_panic(gpu_.device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = label;
    // The view has to be created before `made` is moved into the result.
    kelvra_render::render_resource::TextureView made_view(made.value().create_view(view));
    return {std::move(made), std::move(made_view)};
  }

  // The 0.0F is the depth clear value, seen as `clear(0)` in the first pass of a view.
  ViewDepthTexture depth_texture() {
    return ViewDepthTexture(
        texture("depth", gpu::TextureFormat::Depth32Float, gpu::TextureUsages::RENDER_ATTACHMENT), 0.0F);
  }

  // `COPY_DST` is needed because each transmissive step copies the main texture into this one;
  // size and format match the colour target so that the whole texture can be copied.
  ViewTransmissionTexture transmission_texture() {
    auto made = texture("transmission", gpu::TextureFormat::Rgba8UnormSrgb,
                        gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST);
    return ViewTransmissionTexture{std::move(made.texture), std::move(made.default_view),
                                   or_panic(gpu_.device.create_sampler({}))};
  }

  // Declared after `world`, yet ready for the constructor body, because all members are
  // initialised before that body runs.
  render_test_support::TestRenderDevice gpu_ = render_test_support::null_render_device();
  std::uint32_t next_ = 1;
};

// The first pass on a view made by `view`. Colour, depth value and labels all come from the setup
// above and have to be kept in step with it.
const std::string CLEARING_PASS =
    "begin_render_pass 'main_opaque_pass_3d' color[0] 'main_texture_a' clear(0.5, 0.25, 0, 1) store "
    "depth_stencil 'depth' depth "
    "clear(0) store";

// The opaque node begins its pass even with nothing to draw, so the clears happen. The
// transmissive and transparent nodes record nothing for an empty phase.
TEST(MainOpaquePass3dNode, EmptyPhasesStillRecordTheClearingPass) {
  PassWorld env;
  const Entity view = env.view();
  const Lines lines = env.run<MainOpaquePass3dNode>(view);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), CLEARING_PASS);
  EXPECT_EQ(count_starting(lines, "begin_render_pass"), 1U);
  // The clears were taken: a later pass loads.
  EXPECT_EQ(env.world.get<ViewTarget>(view)->get_color_attachment().ops.load.kind, gpu::LoadOpKind::Load);
}

TEST(MainOpaquePass3dNode, DrawsOpaqueThenAlphaMaskInOnePassAndGoesOnAfterAFailure) {
  PassWorld env;
  const Entity view = env.view();
  env.add_binned<Opaque3d>(view, 1);
  env.add_binned<Opaque3d>(view, 2);
  env.add_binned<AlphaMask3d>(view, 3);
  // A single begin line before the three markers shows that both phases share a pass; a second
  // pass would put its own begin line ahead of marker 3.
  EXPECT_EQ(outline(env.run<MainOpaquePass3dNode>(view)),
            (Lines{CLEARING_PASS, marker(1), marker(2), marker(3)}));

  // The opaque phase stops at its failing first draw; the alpha-mask phase still draws.
  const Entity failing = env.view();
  env.add_binned<Opaque3d>(failing, 1);
  env.add_binned<Opaque3d>(failing, 2);
  env.add_binned<AlphaMask3d>(failing, 3);
  env.log->fail_at = 0;
  // The first run has already counted its three draws. Starting again from 0 makes the next draw,
  // the first opaque item, the one that fails.
  env.log->calls = 0;
  // Has to exist before the node runs, or the error would not be captured.
  const platform::log::CaptureLogs logs;
  const Lines drawn = outline(env.run<MainOpaquePass3dNode>(failing));
  EXPECT_EQ(count_starting(drawn, "begin_render_pass"), 1U);
  // After the begin line only marker 3 is left: item 1 fails and item 2 is never reached.
  EXPECT_EQ(Lines(drawn.begin() + 1, drawn.end()), (Lines{marker(3)}));
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, platform::log::Level::Error);
  EXPECT_EQ(records[0].target, "kelvra_core_pipeline::core_3d::main_opaque_pass_3d_node");
  EXPECT_EQ(records[0].message,
            "Error encountered while rendering the opaque phase RenderCommandFailure(\"marked failure\")");
}

TEST(MainOpaquePass3dNode, RecordsNothingWithoutThePhasesOfTheView) {
  PassWorld env;
  const Entity view = env.view();
  // The opaque phase stays in place; one missing phase of the two is enough for the node to record
  // nothing.
  env.world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3d>>().remove(env.retained(view));
  EXPECT_TRUE(env.run<MainOpaquePass3dNode>(view).empty());
  // The clear is still there for the next pass.
  EXPECT_EQ(env.world.get<ViewTarget>(view)->get_color_attachment().ops.load.kind, gpu::LoadOpKind::Clear);
  // A view without a depth texture is not run at all.
  const Entity bare = env.view();
  env.world.entity_mut(bare).remove<ViewDepthTexture>();
  EXPECT_TRUE(env.run<MainOpaquePass3dNode>(bare).empty());
}

// The full-size copy expected before each transmissive step, so that a step can sample what was
// drawn before it.
const std::string COPY =
    "copy_texture_to_texture 'main_texture_a' mip 0 origin (0, 0, 0) -> 'transmission' mip 0 origin (0, 0, "
    "0) size "
    "64x64x1";

TEST(MainTransmissivePass3dNode, DrawsInStepsEachAfterACopy) {
  PassWorld env;
  const Entity view = env.view(3);
  env.add_sorted<Transmissive3d>(view, 10);
  (void)env.run<MainOpaquePass3dNode>(view);
  // The opaque run above has used up the clears, so every step is expected to load, the first
  // included.
  const std::string pass =
      "begin_render_pass 'main_transmissive_pass_3d' color[0] 'main_texture_a' load store depth_stencil "
      "'depth' depth load store";
  Lines expected;
  // Ten items in three steps are 3 each with 1 left over, and the earliest range takes the extra
  // one: 4, 3 and 3.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{{0, 4}, {4, 7}, {7, 10}};
  for (const auto& [start, end] : ranges) {
    expected.push_back(COPY);
    expected.push_back(pass);
    for (std::uint32_t i = start; i < end; ++i) expected.push_back(marker(i));
  }
  EXPECT_EQ(outline(env.run<MainTransmissivePass3dNode>(view)), expected);
}

TEST(MainTransmissivePass3dNode, SplitsItemsIntoAtMostOneRangePerStep) {
  using R = platform::base::Range<std::size_t>;
  EXPECT_EQ(transmissive_step_ranges(10, 3), (std::vector<R>{{0, 4}, {4, 7}, {7, 10}}));
  // With fewer items than steps there is one range per item and no empty range, so no step copies
  // the texture for nothing.
  EXPECT_EQ(transmissive_step_ranges(2, 3), (std::vector<R>{{0, 1}, {1, 2}}));
  EXPECT_EQ(transmissive_step_ranges(6, 2), (std::vector<R>{{0, 3}, {3, 6}}));
  EXPECT_EQ(transmissive_step_ranges(1, 1), (std::vector<R>{{0, 1}}));
  // No items or no steps both give an empty list; the node deals with zero steps separately, by
  // drawing once without a copy.
  EXPECT_TRUE(transmissive_step_ranges(0, 3).empty());
  EXPECT_TRUE(transmissive_step_ranges(5, 0).empty());

  PassWorld env;
  const Entity view = env.view(3);
  env.add_sorted<Transmissive3d>(view, 2);
  const Lines lines = env.run<MainTransmissivePass3dNode>(view);
  // Copies follow the ranges, not the setting: three steps with two items make two copies and two
  // passes.
  EXPECT_EQ(count_starting(lines, "copy_texture_to_texture"), 2U);
  EXPECT_EQ(count_starting(lines, "begin_render_pass"), 2U);
}

TEST(MainTransmissivePass3dNode, StepsAfterTheFirstLoadWhatTheFirstCleared) {
  // Without an opaque pass before it, the node takes the first-use clears; a later step must not
  // clear away what the earlier ones drew.
  PassWorld env;
  const Entity view = env.view(2);
  env.add_sorted<Transmissive3d>(view, 2);
  const Lines passes = [&] {
    Lines kept;
    // Keeps only the begin lines, leaving out copies and draws. The returned lines live until the
    // loop ends, so taking them by reference is fine.
    for (const std::string& line : env.run<MainTransmissivePass3dNode>(view))
      if (line.starts_with("begin_render_pass")) kept.push_back(line);
    return kept;
  }();
  EXPECT_EQ(
      passes,
      (Lines{"begin_render_pass 'main_transmissive_pass_3d' color[0] 'main_texture_a' clear(0.5, 0.25, 0, "
             "1) store depth_stencil 'depth' depth clear(0) store",
             "begin_render_pass 'main_transmissive_pass_3d' color[0] 'main_texture_a' load store "
             "depth_stencil 'depth' depth load store"}));
}

TEST(MainTransmissivePass3dNode, WithoutStepsDrawsOncePastTheOverriddenViewportWithoutACopy) {
  PassWorld env;
  // Zero steps and no transmission texture: this path must neither copy nor ask for the texture.
  const Entity view = env.view(0, false);
  env.world.get_mut<ExtractedCamera>(view)->viewport = Viewport{{8, 4}, {32, 16}, {0.0F, 1.0F}};
  env.world.entity_mut(view).insert(MainPassResolutionOverride{vecmath::UVec2{16, 8}});
  env.add_sorted<Transmissive3d>(view, 3);
  (void)env.run<MainOpaquePass3dNode>(view);
  const Lines lines = outline(env.run<MainTransmissivePass3dNode>(view));
  // One begin line, one viewport line and three markers, so all items are drawn in a single pass.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(count_starting(lines, "copy"), 0U);
  // The override replaces only the size: the origin (8, 4) and the depth range stay the camera's,
  // while 32x16 becomes 16x8.
  EXPECT_EQ(lines[1], "set_viewport 8 4 16 8 depth 0..1");
  EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), (Lines{marker(0), marker(1), marker(2)}));
}

// The same camera and override go through all three nodes. The opaque and transparent passes
// shrink to the override, while the transmissive steps keep the camera's full 32x16; only the
// zero-step path of the test above applies the override.
TEST(MainPass3dNodes, OverrideTheCameraViewportExceptInTransmissiveSteps) {
  PassWorld env;
  const Entity view = env.view(2);
  env.world.get_mut<ExtractedCamera>(view)->viewport = Viewport{{8, 4}, {32, 16}, {0.0F, 1.0F}};
  env.world.entity_mut(view).insert(MainPassResolutionOverride{vecmath::UVec2{16, 8}});
  env.add_sorted<Transmissive3d>(view, 2);
  env.add_sorted<Transparent3d>(view, 1);
  const std::string overridden = "set_viewport 8 4 16 8 depth 0..1";
  const std::string camera = "set_viewport 8 4 32 16 depth 0..1";
  // The viewport is set right after the pass begins. `at` throws if that line is missing instead
  // of reading past the end.
  EXPECT_EQ(outline(env.run<MainOpaquePass3dNode>(view)).at(1), overridden);
  const Lines steps = outline(env.run<MainTransmissivePass3dNode>(view));
  // Two items in two steps give two passes, and each pass sets the viewport anew.
  EXPECT_EQ(count_starting(steps, camera), 2U);
  EXPECT_EQ(count_starting(steps, overridden), 0U);
  EXPECT_EQ(outline(env.run<MainTransparentPass3dNode>(view)).at(1), overridden);
}

TEST(MainPass3dNodes, OpenASpanOfTheirLabelPerPass) {
  PassWorld env;
  const Entity view = env.view(2);
  env.add_sorted<Transmissive3d>(view, 2);
  env.add_sorted<Transparent3d>(view, 1);
  std::vector<std::string> spans;
  (void)env.run<MainOpaquePass3dNode>(view, &spans);
  (void)env.run<MainTransmissivePass3dNode>(view, &spans);
  (void)env.run<MainTransparentPass3dNode>(view, &spans);
  // The three runs add to the same vector. The transmissive label appears twice because each of
  // its two steps opens its own span.
  EXPECT_EQ(spans, (std::vector<std::string>{"main_opaque_pass_3d", "main_transmissive_pass_3d",
                                             "main_transmissive_pass_3d", "main_transparent_pass_3d"}));
}

TEST(MainTransmissivePass3dNode, EmptyPhaseBeginsNoPassAndNeedsNoTransmissionTexture) {
  PassWorld env;
  // The same setup as `untextured` in the next test, but without an item: the texture is required
  // only once there is something to draw.
  const Entity view = env.view(3, false);
  EXPECT_TRUE(env.run<MainTransmissivePass3dNode>(view).empty());
}

TEST(MainTransmissivePass3dNode, PanicsOnBrokenInvariants) {
  PassWorld env;
  const Entity untextured = env.view(3, false);
  env.add_sorted<Transmissive3d>(untextured, 1);
  // Caught by hand because the message is checked as well as the type; the failure line is reached
  // only if nothing was thrown.
  try {
    (void)env.run<MainTransmissivePass3dNode>(untextured);
    ADD_FAILURE() << "expected a panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "`ViewTransmissionTexture` should exist at this point");
  }
  // No item is added here, so the missing pixel size is expected to panic even with an empty
  // phase, unlike a missing texture.
  const Entity sizeless = env.view(3);
  env.world.get_mut<ExtractedCamera>(sizeless)->target_pixel_size.reset();
  EXPECT_THROW((void)env.run<MainTransmissivePass3dNode>(sizeless), platform::base::Panic);
}

TEST(MainTransmissivePass3dNode, LogsAFailingStepAndDrawsTheNext) {
  PassWorld env;
  const Entity view = env.view(2);
  // Four items in two steps give the ranges 0 to 2 and 2 to 4, so the failing draw 0 lies in the
  // first step.
  env.add_sorted<Transmissive3d>(view, 4);
  env.log->fail_at = 0;
  const platform::log::CaptureLogs logs;
  const Lines lines = outline(env.run<MainTransmissivePass3dNode>(view));
  // The first step stops at its first item; the second draws both of its items.
  EXPECT_EQ(count_starting(lines, "begin_render_pass"), 2U);
  // Marker 0 is the draw that fails and marker 1 is skipped with the rest of its step.
  EXPECT_EQ(count_starting(lines, marker(0)) + count_starting(lines, marker(1)), 0U);
  EXPECT_EQ(count_starting(lines, marker(2)) + count_starting(lines, marker(3)), 2U);
  const auto records = logs.records();
  // One failing step logs one error, however many of its items were left undrawn.
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].target, "kelvra_core_pipeline::core_3d::main_transmissive_pass_3d_node");
  EXPECT_EQ(
      records[0].message,
      "Error encountered while rendering the transmissive phase RenderCommandFailure(\"marked failure\")");
}

TEST(MainTransparentPass3dNode, DrawsItsItemsAndSkipsAnEmptyPhase) {
  PassWorld env;
  const Entity empty = env.view();
  EXPECT_TRUE(env.run<MainTransparentPass3dNode>(empty).empty());
  // The first-use clear is left to a later pass.
  EXPECT_EQ(env.world.get<ViewTarget>(empty)->get_color_attachment().ops.load.kind, gpu::LoadOpKind::Clear);

  const Entity view = env.view();
  // The opaque run that follows takes the clears; without it the transparent pass below would show
  // `clear` instead of `load`.
  env.add_sorted<Transparent3d>(view, 2);
  (void)env.run<MainOpaquePass3dNode>(view);
  EXPECT_EQ(outline(env.run<MainTransparentPass3dNode>(view)),
            (Lines{"begin_render_pass 'main_transparent_pass_3d' color[0] 'main_texture_a' load store "
                   "depth_stencil 'depth' depth "
                   "load store",
                   marker(0), marker(1)}));
}

}  // namespace kelvra_core_pipeline::core_3d::main_pass_3d_node_test
