/*
 * Runs the early and late prepass and G-buffer nodes on a null device and compares the commands
 * they record, as text lines, with exact expectations. `PrepassWorld` builds views with textures
 * and empty phases; a test adds items or takes components away, runs a node and reads the outline,
 * the closed spans or the captured log. A drawn item shows up as a `set_viewport` line, so the
 * order of draws and any left out can be read from the text. State outlives a run: attachments
 * remember their first use, so the order of runs on one view decides which pass clears.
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
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/deferred/node.hpp"
#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/node.hpp"
#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "pass_node_support.hpp"
#include "prepass/prepass_pass.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::prepass::prepass_node_test {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
using deferred::AlphaMask3dDeferred;
using deferred::Opaque3dDeferred;
using deferred::node::EarlyDeferredGBufferPrepassNode;
using deferred::node::LateDeferredGBufferPrepassNode;
using kelvra_camera::camera::MainPassResolutionOverride;
using kelvra_camera::camera::Viewport;
using kelvra_ecs::Entity;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
using kelvra_render::texture::CachedTexture;
using kelvra_render::texture::ColorAttachment;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::NoIndirectDrawing;
using kelvra_render::view::ViewDepthTexture;
using node::EarlyPrepassNode;
using node::LatePrepassNode;
using pass_node_support::count_starting;
using pass_node_support::Lines;
using pass_node_support::marker;
using pass_node_support::outline;

// Also written out as `32x32x1` in `DEPTH_COPY`, so the two have to change together.
constexpr std::uint32_t SIZE = 32;

struct TestMesh {};

struct Graph : kelvra_ecs::RenderSubGraphBase<Graph> {
  static constexpr std::string_view NAME = "PrepassGraph";
};

// Which prepass textures a view has.
struct Outputs {
  // The texture the depth is copied into, not the view's own depth texture, which `view` makes in
  // any case.
  bool depth = false;
  bool normal = false;
  bool motion_vectors = false;
  bool deferred = false;
};

// A render world on the null device with the four prepass and deferred phases, a marking draw
// function for each, and views to run the nodes for.
class PrepassWorld {
 public:
  PrepassWorld() {
    world.insert_resource(gpu_.device);
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(platform::gpu::AdapterInfo{}));
    add<Opaque3dPrepass>();
    add<AlphaMask3dPrepass>();
    add<Opaque3dDeferred>();
    add<AlphaMask3dDeferred>();
  }

  // A view with a cleared depth texture, the prepass textures `outputs` names and empty phases of
  // all four kinds.
  Entity view(Outputs outputs) {
    ExtractedCamera camera{.render_graph = Graph{}.intern()};
    camera.target_pixel_size = vecmath::UVec2{SIZE, SIZE};
    ExtractedView extracted;
    // Phases are looked up by the retained view, so each view gets a number of its own; two views
    // with the same one would share their items.
    extracted.retained_view_entity.main_entity = kelvra_render::sync_world::MainEntity{Entity::from_index(next_++)};
    ViewPrepassTextures textures;
    if (outputs.depth) textures.depth = attachment("prepass_depth", PREPASS_DEPTH_FORMAT);
    if (outputs.normal) textures.normal = attachment("normal", NORMAL_PREPASS_FORMAT);
    if (outputs.motion_vectors) textures.motion_vectors = attachment("motion_vectors", MOTION_VECTOR_PREPASS_FORMAT);
    if (outputs.deferred) {
      textures.deferred = attachment("deferred", DEFERRED_PREPASS_FORMAT);
      textures.deferred_lighting_pass_id = attachment("lighting_id", DEFERRED_LIGHTING_PASS_ID_FORMAT);
    }
    textures.size = {SIZE, SIZE, 1};
    ViewDepthTexture depth(texture("depth", PREPASS_DEPTH_FORMAT), 0.0F);
    const Entity view = world
                            .spawn(std::tuple{std::move(camera), extracted, std::move(depth), std::move(textures),
                                              kelvra_render::view::ViewUniformOffset{0}})
                            .id();
    if (outputs.deferred) world.entity_mut(view).insert(DeferredPrepass{});
    // All four are prepared even for a view that draws two, since a node that finds one of its
    // phases missing records nothing.
    prepare<Opaque3dPrepass>(view);
    prepare<AlphaMask3dPrepass>(view);
    prepare<Opaque3dDeferred>(view);
    prepare<AlphaMask3dDeferred>(view);
    return view;
  }

  // A view that culls on the GPU in two phases.
  Entity culling_view(Outputs outputs) {
    const Entity made = view(outputs);
    // This turns the late nodes on, as long as the view has no `NoIndirectDrawing`.
    world.entity_mut(made).insert(OcclusionCulling{});
    return made;
  }

  // The reference points into the view's component, so use it at once: adding or removing
  // components can move it.
  const kelvra_render::RetainedViewEntity& retained(Entity view) {
    return world.get<ExtractedView>(view)->retained_view_entity;
  }

  // A non-mesh item marked `index`.
  template <class P>
  void add_non_mesh(Entity view, std::uint32_t index) {
    // The view has to come from `view`, which prepares its phases; the phase is looked up here,
    // not made.
    auto* phase = world.resource_mut<rp::ViewBinnedRenderPhases<P>>().get(retained(view));
    // One number serves as entity, main entity and mesh index, so items with different numbers
    // land in different bins. Item 3 is drawn as the line `set_viewport 43 0 1 1 depth 0..1`.
    const Entity entity = Entity::from_index(index);
    const OpaqueNoLightmap3dBinKey bin{kelvra_asset::AssetId<TestMesh>(kelvra_asset::AssetIndex{0, index}).untyped()};
    phase->add(OpaqueNoLightmap3dBatchSetKey{}, bin, {entity, kelvra_render::sync_world::MainEntity{entity}}, 0,
               rp::BinnedRenderPhaseType::NonMesh);
  }

  template <class Node>
  Lines run(Entity view, std::vector<std::string>* spans = nullptr) {
    return pass_node_support::run_pass_node<Node>(world, view, gpu_.queue, spans);
  }

  // Whether the view's depth texture still clears on its next use.
  bool depth_clears(Entity view) { return world.get<ViewDepthTexture>(view)->attachment.is_first_call->load(); }

  kelvra_ecs::World world;
  // Shared with the draw functions in `world`, so a test can set `fail_at` after construction. One
  // log serves all four phases, and while `fail_at` is set its call count runs on across them.
  std::shared_ptr<pass_node_support::DrawLog> log = std::make_shared<pass_node_support::DrawLog>();

 private:
  template <class P>
  void add() {
    pass_node_support::add_marking_draw<P>(world, log, &pass_node_support::binned_marker<P>);
    world.init_resource<rp::ViewBinnedRenderPhases<P>>();
  }

  template <class P>
  void prepare(Entity view) {
    world.resource_mut<rp::ViewBinnedRenderPhases<P>>().prepare_for_new_frame(retained(view),
                                                                              rp::InstanceBuildMode::CpuBuilt);
  }

  CachedTexture texture(const char* label, gpu::TextureFormat format) {
    return render_test_support::texture(gpu_.device, label, format, SIZE, SIZE);
  }

  ColorAttachment attachment(const char* label, gpu::TextureFormat format) {
    return ColorAttachment(texture(label, format), std::nullopt, kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F});
  }

  render_test_support::TestRenderDevice gpu_ = render_test_support::null_render_device();
  std::uint32_t next_ = 1;
};

// The pass lines of a view with normals and motion vectors.
std::string pass_line(const std::string& label, const std::string& op) {
  // Any `op` other than `load` means a clearing pass. The two colour slots left empty put nothing
  // in the line; `KeepFourFixedColourSlotsOrNoneAtAll` looks at them in the descriptor.
  const std::string colour = op == "load" ? "load" : "clear(0, 0, 0, 1)";
  const std::string depth = op == "load" ? "load" : "clear(0)";
  return "begin_render_pass '" + label + "' color[0] 'normal' " + colour + " store color[1] 'motion_vectors' " +
         colour + " store depth_stencil 'depth' depth " + depth + " store";
}

const std::string DEPTH_COPY =
    "copy_texture_to_texture 'depth' mip 0 origin (0, 0, 0) -> 'prepass_depth' mip 0 origin (0, 0, 0) size "
    "32x32x1";

TEST(PrepassNodes, EarlyClearsLateLoadsAndEachCopiesTheDepth) {
  PrepassWorld env;
  const Outputs all{.depth = true, .normal = true, .motion_vectors = true};
  const Entity view = env.culling_view(all);
  // The early run has to come first: the attachments in the world remember that they were used, so
  // this run clears and uses that up, and the late run then loads.
  EXPECT_EQ(outline(env.run<EarlyPrepassNode>(view)), (Lines{pass_line("early prepass", "clear"), DEPTH_COPY}));
  EXPECT_EQ(outline(env.run<LatePrepassNode>(view)), (Lines{pass_line("late prepass", "load"), DEPTH_COPY}));

  // The G-buffer passes of a deferred view, with all four slots.
  const Entity deferred = env.culling_view({.depth = true, .normal = true, .motion_vectors = true, .deferred = true});
  auto gbuffer_line = [](const std::string& label, bool clear) {
    const std::string colour = clear ? "clear(0, 0, 0, 1)" : "load";
    std::string line = "begin_render_pass '" + label + "'";
    for (const char* slot : {"color[0] 'normal'", "color[1] 'motion_vectors'", "color[2] 'deferred'",
                             "color[3] 'lighting_id'"})
      line += std::string(" ") + slot + " " + colour + " store";
    return line + " depth_stencil 'depth' depth " + (clear ? "clear(0)" : "load") + " store";
  };
  // This view has textures of its own, so its first pass clears although the runs above have used
  // up the clears of the other view.
  EXPECT_EQ(outline(env.run<EarlyDeferredGBufferPrepassNode>(deferred)),
            (Lines{gbuffer_line("early deferred prepass", true), DEPTH_COPY}));
  EXPECT_EQ(outline(env.run<LateDeferredGBufferPrepassNode>(deferred)),
            (Lines{gbuffer_line("late deferred prepass", false), DEPTH_COPY}));
}

TEST(PrepassNodes, OpenASpanOfTheirLabelAndCopyOnlyIntoAPrepassDepthTexture) {
  PrepassWorld env;
  const Entity view = env.culling_view({.normal = true});
  const Entity deferred = env.culling_view({.deferred = true});
  std::vector<std::string> spans;
  // The same vector goes through four runs and each appends the spans it closed, so the comparison
  // below also shows that no run closes a second one.
  const Lines early = env.run<EarlyPrepassNode>(view, &spans);
  (void)env.run<LatePrepassNode>(view, &spans);
  const Lines gbuffer = env.run<EarlyDeferredGBufferPrepassNode>(deferred, &spans);
  (void)env.run<LateDeferredGBufferPrepassNode>(deferred, &spans);
  EXPECT_EQ(spans, (std::vector<std::string>{"early prepass", "late prepass", "early deferred prepass",
                                             "late deferred prepass"}));
  // Without a prepass depth texture there is no copy.
  EXPECT_EQ(count_starting(early, "copy_texture_to_texture"), 0U);
  EXPECT_EQ(count_starting(gbuffer, "copy_texture_to_texture"), 0U);
}

TEST(PrepassNodes, RecordNothingForViewsTheyDoNotDraw) {
  PrepassWorld env;
  // No prepass textures: the camera has no prepass marker.
  const Entity unmarked = env.culling_view({});
  // `view` adds the component even when no textures are named, as an empty one; here it has to be
  // absent, so it is taken off.
  env.world.entity_mut(unmarked).remove<ViewPrepassTextures>();
  EXPECT_TRUE(env.run<EarlyPrepassNode>(unmarked).empty());
  // The view culls on the GPU, so the late nodes' silence comes from the missing textures and not
  // from the culling condition.
  EXPECT_TRUE(env.run<LatePrepassNode>(unmarked).empty());
  EXPECT_TRUE(env.run<EarlyDeferredGBufferPrepassNode>(unmarked).empty());
  EXPECT_TRUE(env.run<LateDeferredGBufferPrepassNode>(unmarked).empty());

  // A deferred view is the G-buffer nodes' alone, phases or not.
  const Entity deferred = env.culling_view({.depth = true, .deferred = true});
  env.add_non_mesh<Opaque3dPrepass>(deferred, 1);
  EXPECT_TRUE(env.run<EarlyPrepassNode>(deferred).empty());
  EXPECT_TRUE(env.run<LatePrepassNode>(deferred).empty());
  // A node that skips a view must leave the first use alone; otherwise the G-buffer pass would
  // load a depth texture that no pass has cleared.
  EXPECT_TRUE(env.depth_clears(deferred));

  // A view without one of its two phases keeps the depth texture's first use for the next pass.
  const Entity prepass = env.culling_view({.depth = true});
  // One phase of each pair goes and the other stays, alpha mask for the prepass and opaque for the
  // G-buffer, to show that one gap is enough to skip the view.
  env.world.resource_mut<rp::ViewBinnedRenderPhases<AlphaMask3dPrepass>>().remove(env.retained(prepass));
  env.world.resource_mut<rp::ViewBinnedRenderPhases<Opaque3dDeferred>>().remove(env.retained(prepass));
  EXPECT_TRUE(env.run<EarlyPrepassNode>(prepass).empty());
  EXPECT_TRUE(env.run<EarlyDeferredGBufferPrepassNode>(prepass).empty());
  EXPECT_TRUE(env.depth_clears(prepass));
  // Nor do missing phase resources record anything.
  const Entity fresh = env.culling_view({.depth = true});
  // Comes after the last view is made, because `view` needs these resources to prepare phases, and
  // their removal touches every view of the world.
  env.world.remove_resource<rp::ViewBinnedRenderPhases<Opaque3dPrepass>>();
  env.world.remove_resource<rp::ViewBinnedRenderPhases<AlphaMask3dDeferred>>();
  EXPECT_TRUE(env.run<EarlyPrepassNode>(fresh).empty());
  EXPECT_TRUE(env.run<EarlyDeferredGBufferPrepassNode>(fresh).empty());
  EXPECT_TRUE(env.depth_clears(fresh));
}

TEST(PrepassNodes, LateNodesRunOnlyForViewsThatCullOnTheGpu) {
  struct Case {
    bool occlusion_culling;
    bool no_indirect_drawing;
    bool late_records;
  };
  // The rows cover all combinations of the two flags. With both set the late nodes stay silent, so
  // `NoIndirectDrawing` wins over `OcclusionCulling`; the early nodes record in each row.
  for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{false, true, false},
                        Case{true, false, true}}) {
    SCOPED_TRACE(testing::Message() << "culling " << c.occlusion_culling << " no indirect " << c.no_indirect_drawing);
    PrepassWorld env;
    const Entity view = env.view({.normal = true});
    const Entity deferred = env.view({.deferred = true});
    for (const Entity e : {view, deferred}) {
      if (c.occlusion_culling) env.world.entity_mut(e).insert(OcclusionCulling{});
      if (c.no_indirect_drawing) env.world.entity_mut(e).insert(NoIndirectDrawing{});
    }
    EXPECT_FALSE(env.run<EarlyPrepassNode>(view).empty());
    EXPECT_FALSE(env.run<EarlyDeferredGBufferPrepassNode>(deferred).empty());
    EXPECT_EQ(!env.run<LatePrepassNode>(view).empty(), c.late_records);
    EXPECT_EQ(!env.run<LateDeferredGBufferPrepassNode>(deferred).empty(), c.late_records);
  }
}

TEST(PrepassNodes, KeepFourFixedColourSlotsOrNoneAtAll) {
  // Slot letters: N normal, M motion vectors, G G-buffer, I lighting-pass id, - empty; "" no colour
  // attachment at all.
  struct Case {
    Outputs outputs;
    bool deferred_pass;
    std::string slots;
  };
  // A missing texture leaves a gap so that the ones after it keep their index: motion vectors
  // alone give `-M--`, at slot 1. With no colour texture to attach, the list is empty rather than
  // four gaps. In the fifth row the deferred textures exist but stay out, as the pass is not a
  // deferred one.
  const std::vector<Case> cases{
      {{.depth = true}, false, ""},
      {{.motion_vectors = true}, false, "-M--"},
      {{.normal = true}, false, "N---"},
      {{.normal = true, .motion_vectors = true}, false, "NM--"},
      {{.normal = true, .deferred = true}, false, "N---"},
      {{}, true, ""},
      {{.deferred = true}, true, "--GI"},
      {{.motion_vectors = true, .deferred = true}, true, "-MGI"},
  };
  for (const Case& c : cases) {
    PrepassWorld env;
    const Entity view = env.view(c.outputs);
    // Builds the descriptor without recording a pass, because the text lines would not show the
    // empty slots.
    const gpu::RenderPassDescriptor descriptor = prepass_pass::pass_descriptor(
        "pass", *env.world.get<ViewPrepassTextures>(view), *env.world.get<ViewDepthTexture>(view), c.deferred_pass);
    std::string slots;
    for (const auto& slot : descriptor.color_attachments) {
      if (!slot) {
        slots += '-';
        continue;
      }
      const gpu::TextureFormat format = slot->view.format();
      // The letter comes from the format, so the check works only while the formats differ; `I`
      // stands for whatever is not one of the first three.
      slots += format == NORMAL_PREPASS_FORMAT           ? 'N'
               : format == MOTION_VECTOR_PREPASS_FORMAT  ? 'M'
               : format == DEFERRED_PREPASS_FORMAT       ? 'G'
                                                         : 'I';
    }
    EXPECT_EQ(slots, c.slots) << "deferred pass " << c.deferred_pass;
    EXPECT_TRUE(descriptor.depth_stencil_attachment.has_value());
  }
}

TEST(PrepassNodes, EmptyPhasesStillRecordTheClearingPassAndTheDepthCopy) {
  PrepassWorld env;
  const Entity view = env.view({.depth = true});
  // Nothing is drawn, yet skipping the pass would leave the depth uncleared and the prepass depth
  // texture unfilled for later passes.
  EXPECT_EQ(outline(env.run<EarlyPrepassNode>(view)),
            (Lines{"begin_render_pass 'early prepass' depth_stencil 'depth' depth clear(0) store", DEPTH_COPY}));
  EXPECT_FALSE(env.depth_clears(view));
}

TEST(PrepassNodes, DrawOpaqueThenAlphaMaskAndSkipAnOpaqueGBufferPhaseOfNonMeshItems) {
  PrepassWorld env;
  const Entity view = env.view({.normal = true});
  env.add_non_mesh<Opaque3dPrepass>(view, 1);
  env.add_non_mesh<Opaque3dPrepass>(view, 2);
  env.add_non_mesh<AlphaMask3dPrepass>(view, 3);
  const Lines drawn = outline(env.run<EarlyPrepassNode>(view));
  // The first line begins the pass and is left out. No copy line follows the marks, since the view
  // has no prepass depth texture.
  EXPECT_EQ(Lines(drawn.begin() + 1, drawn.end()), (Lines{marker(1), marker(2), marker(3)}));

  // The G-buffer pass draws its opaque phase only for meshes; alpha-masked non-mesh items draw.
  const Entity deferred = env.view({.deferred = true});
  env.add_non_mesh<Opaque3dDeferred>(deferred, 4);
  env.add_non_mesh<AlphaMask3dDeferred>(deferred, 5);
  const Lines gbuffer = outline(env.run<EarlyDeferredGBufferPrepassNode>(deferred));
  // Item 4 leaves no line at all, so the one mark is the viewport at x = 45.
  EXPECT_EQ(Lines(gbuffer.begin() + 1, gbuffer.end()), (Lines{marker(5)}));
}

TEST(PrepassNodes, LogADrawErrorOnceAndDrawTheRest) {
  struct Case {
    bool deferred;
    std::string target;
    std::string message;
  };
  const std::vector<Case> cases{
      {false, "kelvra_core_pipeline::prepass::node", "Error encountered while rendering the opaque prepass phase "},
      {true, "kelvra_core_pipeline::deferred::node",
       "Error encountered while rendering the alpha mask deferred phase "},
  };
  for (const Case& c : cases) {
    PrepassWorld env;
    const Entity view = env.view({.depth = true, .deferred = c.deferred});
    Lines expected_marks;
    if (c.deferred) {
      // The alpha-mask phase fails at its first item and stops; the depth copy is still made.
      env.add_non_mesh<AlphaMask3dDeferred>(view, 1);
      env.add_non_mesh<AlphaMask3dDeferred>(view, 2);
    } else {
      // The opaque phase fails at its first item; the alpha-mask phase still draws.
      env.add_non_mesh<Opaque3dPrepass>(view, 1);
      env.add_non_mesh<Opaque3dPrepass>(view, 2);
      env.add_non_mesh<AlphaMask3dPrepass>(view, 3);
      expected_marks.push_back(marker(3));
    }
    // The world is new, so the call count is 0 and the very first draw fails. The count then moves
    // on: in the prepass case item 1 fails, item 2 is never tried, and item 3 is call 1, which
    // draws.
    env.log->fail_at = 0;
    // Has to be alive before the run, or the error would not be captured.
    const platform::log::CaptureLogs logs;
    const Lines lines = outline(c.deferred ? env.run<EarlyDeferredGBufferPrepassNode>(view)
                                           : env.run<EarlyPrepassNode>(view));
    ASSERT_GE(lines.size(), 2U);
    // Between the pass line and the depth copy lie just the marks; the size check above keeps this
    // range valid.
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end() - 1), expected_marks);
    EXPECT_EQ(lines.back(), DEPTH_COPY);
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, platform::log::Level::Error);
    EXPECT_EQ(records[0].target, c.target);
    EXPECT_EQ(records[0].message, c.message + "RenderCommandFailure(\"marked failure\")");
  }
}

TEST(PrepassNodes, DrawInTheCameraViewportUnderItsResolutionOverride) {
  struct Case {
    std::optional<Viewport> viewport;
    std::optional<MainPassResolutionOverride> resolution_override;
    std::optional<std::string> set;
  };
  // The override replaces the size and nothing else: the first row keeps the origin 8, 4 and the
  // depth range 0.25..0.75 but draws 16x8, not 24x16. Without a viewport it goes with the origin
  // 0, 0 and the full depth range. With neither, no viewport is set.
  const std::vector<Case> cases{
      {Viewport{{8, 4}, {24, 16}, {0.25F, 0.75F}}, MainPassResolutionOverride{vecmath::UVec2{16, 8}},
       "set_viewport 8 4 16 8 depth 0.25..0.75"},
      {std::nullopt, MainPassResolutionOverride{vecmath::UVec2{16, 8}}, "set_viewport 0 0 16 8 depth 0..1"},
      {Viewport{{8, 4}, {24, 16}, {0.0F, 1.0F}}, std::nullopt, "set_viewport 8 4 24 16 depth 0..1"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    PrepassWorld env;
    const Entity view = env.view({.normal = true});
    const Entity deferred = env.view({.deferred = true});
    for (const Entity e : {view, deferred}) {
      env.world.get_mut<ExtractedCamera>(e)->viewport = c.viewport;
      if (c.resolution_override) env.world.entity_mut(e).insert(*c.resolution_override);
    }
    for (const Lines& lines : {outline(env.run<EarlyPrepassNode>(view)),
                               outline(env.run<EarlyDeferredGBufferPrepassNode>(deferred))}) {
      ASSERT_FALSE(lines.empty());
      // No items are queued, so a `set_viewport` line can only be the camera's, and with no
      // prepass depth texture there is no copy: one line begins the pass and at most one more
      // follows.
      if (c.set) {
        ASSERT_EQ(lines.size(), 2U);
        EXPECT_EQ(lines[1], *c.set);
      } else {
        EXPECT_EQ(lines.size(), 1U);
      }
    }
  }
}

}  // namespace kelvra_core_pipeline::prepass::prepass_node_test
