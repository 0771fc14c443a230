// The early and late shadow pass nodes on the null device: which shadow views they record, how each
// pass takes its layer (clear or load), what a failing draw leaves, and their place in the 3D graph.

#include "kelvra_pbr/render/light/shadow_pass_node.hpp"

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include "../pbr_app_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light::shadow_pass_node_test {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
namespace rp = kelvra_render::render_phase;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_core_pipeline::core_3d::graph::Node3d;
using kelvra_ecs::Entity;
using kelvra_pbr::graph::NodePbr;
using kelvra_render::MainEntity;
using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
using kelvra_render::view::ExtractedView;
using Lines = std::vector<std::string>;

struct TestMesh {};

constexpr std::uint32_t LAYERS = 4;

// Marks each item it draws as a one-pixel viewport at x = 40 + the item's main entity index (a draw
// itself needs a pipeline); fails on the items whose index is listed.
class MarkingShadowDraw final : public rp::Draw<Shadow> {
 public:
  explicit MarkingShadowDraw(std::shared_ptr<const std::set<std::uint32_t>> failing)
      : failing_(std::move(failing)) {}
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World&, rp::TrackedRenderPass& pass,
                                                     Entity, const Shadow& item) override {
    const std::uint32_t index = item.main_entity().entity.index();
    if (failing_->contains(index)) {
      return platform::base::Unexpected<rp::DrawError>(
          rp::DrawError::render_command_failure("marked failure"));
    }
    pass.set_camera_viewport(40 + index, 0, 1, 1, 0.0F, 1.0F);
    return {};
  }

 private:
  std::shared_ptr<const std::set<std::uint32_t>> failing_;
};

std::string mark(std::uint32_t index) {
  return "  set_viewport " + std::to_string(40 + index) + " 0 1 1 depth 0..1";
}

// The line of a submitted shadow pass buffer (labelled by its encoder), and its pass's first line.
const std::string SUBMITTED = "submit 'shadow_pass_command_encoder'";
std::string pass(const std::string& name, std::uint32_t layer, bool clear) {
  return "  begin_render_pass '" + name + "' depth_stencil 'layer " + std::to_string(layer) + "' depth " +
         (clear ? "clear(0)" : "load") + " store";
}
const std::string END = "  end_render_pass";

// A render world on the null device with a shadow-map texture of four layers, the shadow phases and
// a marking draw function, and a graph of the two nodes, early before late.
class ShadowPassWorld {
 public:
  ShadowPassWorld() {
    world.insert_resource(gpu_.device);
    world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(gpu::AdapterInfo{}));
    rp::DrawFunctions<Shadow> functions;
    (void)functions.write()->add_with<MarkingShadowDraw>(failing_);
    world.insert_resource(std::move(functions));
    world.init_resource<rp::ViewBinnedRenderPhases<Shadow>>();

    gpu::TextureDescriptor descriptor;
    descriptor.label = "shadow map";
    descriptor.size = {8, 8, LAYERS};
    descriptor.format = SHADOW_FORMAT;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    const gpu::Texture texture = gpu_.device.gpu_device().create_texture(descriptor);
    for (std::uint32_t layer = 0; layer < LAYERS; ++layer) {
      gpu::TextureViewDescriptor view;
      view.label = "layer " + std::to_string(layer);
      view.dimension = gpu::TextureViewDimension::D2;
      view.base_array_layer = layer;
      view.array_layer_count = 1;
      layers_.emplace_back(kelvra_render::render_resource::TextureView(texture.create_view(view)), 0.0F);
    }

    graph_.add_node_boxed(NodePbr(NodePbr::EarlyShadowPass).intern(), "early",
                          std::make_unique<EarlyShadowPassNode>(world));
    graph_.add_node_boxed(NodePbr(NodePbr::LateShadowPass).intern(), "late",
                          std::make_unique<LateShadowPassNode>(world));
    graph_.add_node_edges(NodePbr(NodePbr::EarlyShadowPass), NodePbr(NodePbr::LateShadowPass));
  }

  // A shadow view named `name` into `layer` with a live, empty phase.
  Entity shadow_view(const std::string& name, std::uint32_t layer, bool occlusion_culling = false) {
    ExtractedView extracted;
    extracted.retained_view_entity.main_entity = MainEntity{Entity::from_index(100 + next_view_++)};
    const Entity view = world.spawn(std::tuple{ShadowView{layers_.at(layer), name}, extracted}).id();
    if (occlusion_culling) world.entity_mut(view).insert(OcclusionCulling{});
    world.resource_mut<rp::ViewBinnedRenderPhases<Shadow>>().prepare_for_new_frame(
        retained(view), rp::InstanceBuildMode::CpuBuilt);
    return view;
  }

  Entity camera(std::vector<Entity> shadow_views) {
    return world.spawn(std::tuple{ViewLightEntities{std::move(shadow_views)}}).id();
  }

  const kelvra_render::RetainedViewEntity& retained(Entity view) {
    return world.get<ExtractedView>(view)->retained_view_entity;
  }

  // Files a non-mesh item marked `index` into the shadow view's phase.
  void add_item(Entity view, std::uint32_t index) {
    auto* phase = world.resource_mut<rp::ViewBinnedRenderPhases<Shadow>>().get(retained(view));
    const Entity entity = Entity::from_index(index);
    const ShadowBinKey bin{kelvra_asset::AssetId<TestMesh>(kelvra_asset::AssetIndex{0, index}).untyped()};
    phase->add(ShadowBatchSetKey{}, bin, {entity, MainEntity{entity}}, 0, rp::BinnedRenderPhaseType::NonMesh);
  }

  void fail_on(std::uint32_t index) { failing_->insert(index); }

  // Whether the layer's next pass still clears it.
  [[nodiscard]] bool layer_clears(std::uint32_t layer) const {
    return layers_.at(layer).is_first_call->load();
  }

  // Runs the graph for `camera` as one frame (a run error fails the test) and answers the submitted
  // buffers' lines that show passes and draws. With `spans`, the frame has a diagnostics recorder
  // and `spans` receives the names of the spans it closed.
  Lines run(Entity camera, std::vector<std::string>* spans = nullptr) {
    graph_.update(world);
    std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder;
    if (spans != nullptr) {
      recorder.emplace(gpu_.device, gpu_.queue);
      recorder->begin_frame();
    }
    kelvra_render::renderer::RenderContext render(gpu_.device, std::move(recorder));
    EXPECT_TRUE(
        rg::RenderGraphRunner::run_graph(graph_, std::nullopt, render, world, {}, camera).has_value());
    kelvra_render::renderer::FinishedRenderContext finished = std::move(render).finish();
    gpu::null::start_trace(gpu_.device.gpu_device());
    (void)gpu_.queue.value().submit(finished.command_buffers);
    Lines kept;
    for (std::string& line : gpu::null::take_trace(gpu_.device.gpu_device())) {
      // One submission: every buffer's line carries the same submission index, which is dropped.
      if (line.starts_with("submit ")) {
        kept.push_back("submit" + line.substr(line.find(' ', 7)));
      } else if (line.starts_with("  begin_render_pass") || line.starts_with("  set_viewport") ||
                 line.starts_with("  end_render_pass")) {
        kept.push_back(std::move(line));
      }
    }
    if (spans != nullptr && finished.diagnostics_recorder) {
      const auto& frame = finished.diagnostics_recorder->current_frame();
      for (const auto& span : frame.closed_spans)
        spans->emplace_back(frame.path_components.at(span.path_end - 1).as_str());
    }
    return kept;
  }

  // The layers, reset for a new frame: the next pass on each clears it again.
  void new_frame() {
    for (auto& layer : layers_) layer.is_first_call->store(true);
  }

  kelvra_ecs::World world;

 private:
  device_support::TestRenderDevice gpu_ =
      device_support::null_render_device(gpu::null::Preset::Full, gpu::Features(), {});
  std::vector<kelvra_render::texture::DepthAttachment> layers_;
  std::shared_ptr<std::set<std::uint32_t>> failing_ = std::make_shared<std::set<std::uint32_t>>();
  rg::RenderGraph graph_;
  std::uint32_t next_view_ = 0;
};

}  // namespace kelvra_pbr::render::light::shadow_pass_node_test

using namespace kelvra_pbr::render::light::shadow_pass_node_test;
using kelvra_pbr::render::light::EarlyShadowPassNode;
using kelvra_pbr::render::light::LateShadowPassNode;
using kelvra_pbr::render::light::Shadow;
using kelvra_pbr::render::light::ShadowView;
using kelvra_pbr::render::light::ViewLightEntities;

TEST(ShadowPassNodes, EarlyRecordsEveryViewWithAPhaseAndLateOnlyCullingViewsOnTheEarlyDepth) {
  ShadowPassWorld env;
  const Entity face = env.shadow_view("shadow pass point light +x", 0);
  const Entity empty = env.shadow_view("shadow pass spot light", 1);
  const Entity cascade = env.shadow_view("shadow pass directional light cascade 0", 2, true);
  env.add_item(face, 1);
  env.add_item(face, 2);
  env.add_item(cascade, 3);
  const Entity camera = env.camera({face, empty, cascade});

  // One buffer per pass, each from its own encoder; the empty phase still clears its layer, and the
  // late pass loads what the early pass of the same view wrote. The recorder's query resolution
  // comes last.
  std::vector<std::string> spans;
  const Lines expected{SUBMITTED,
                       pass("shadow pass point light +x", 0, true),
                       mark(1),
                       mark(2),
                       END,
                       SUBMITTED,
                       pass("shadow pass spot light", 1, true),
                       END,
                       SUBMITTED,
                       pass("shadow pass directional light cascade 0", 2, true),
                       mark(3),
                       END,
                       SUBMITTED,
                       pass("shadow pass directional light cascade 0", 2, false),
                       mark(3),
                       END,
                       "submit (unlabelled)"};
  const Lines lines = env.run(camera, &spans);
  EXPECT_EQ(lines, expected);
  // Each pass has a span named after it (closed in whatever order the tasks ran).
  std::sort(spans.begin(), spans.end());
  EXPECT_EQ(spans, (std::vector<std::string>{"shadow pass directional light cascade 0",
                                             "shadow pass directional light cascade 0",
                                             "shadow pass point light +x", "shadow pass spot light"}));

  // Without culling views the late node adds nothing; a later pass on a layer in the same frame
  // loads it, as a second camera's view on a shared map would.
  env.new_frame();
  const Entity reusing = env.shadow_view("shadow pass point light +x (second camera)", 0);
  EXPECT_EQ(env.run(env.camera({face, reusing})),
            (Lines{SUBMITTED, pass("shadow pass point light +x", 0, true), mark(1), mark(2), END, SUBMITTED,
                   pass("shadow pass point light +x (second camera)", 0, false), END}));
}

TEST(ShadowPassNodes, ViewsWithoutPhaseOrComponentsAreSkippedAndTheNodesStillSucceed) {
  struct Case {
    const char* name;
    // Changes the world after the camera's two views (layers 0 and 1) are made.
    void (*change)(ShadowPassWorld&, Entity first, Entity second);
    Lines expected;
    bool second_layer_clears_after;
  };
  const Lines both{SUBMITTED, pass("first", 0, true), mark(5), END, SUBMITTED, pass("second", 1, true), END};
  const Lines first_only{SUBMITTED, pass("first", 0, true), mark(5), END};
  const std::vector<Case> cases{
      {"nothing changed", [](ShadowPassWorld&, Entity, Entity) {}, both, false},
      {"phase removed",
       [](ShadowPassWorld& env, Entity, Entity second) {
         (void)env.world.resource_mut<rp::ViewBinnedRenderPhases<Shadow>>().remove(env.retained(second));
       },
       first_only, true},
      {"no shadow view component",
       [](ShadowPassWorld& env, Entity, Entity second) { env.world.entity_mut(second).remove<ShadowView>(); },
       first_only, true},
      {"no extracted view",
       [](ShadowPassWorld& env, Entity, Entity second) {
         env.world.entity_mut(second).remove<ExtractedView>();
       },
       first_only, true},
      {"despawned shadow view",
       [](ShadowPassWorld& env, Entity, Entity second) { env.world.despawn(second); }, first_only, true},
      {"no phases at all",
       [](ShadowPassWorld& env, Entity, Entity) {
         env.world.remove_resource<rp::ViewBinnedRenderPhases<Shadow>>();
       },
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowPassWorld env;
    const Entity first = env.shadow_view("first", 0);
    const Entity second = env.shadow_view("second", 1);
    env.add_item(first, 5);
    const Entity camera = env.camera({first, second});
    c.change(env, first, second);
    EXPECT_EQ(env.run(camera), c.expected);
    // A view that records nothing leaves its layer's clear to the next pass on it.
    EXPECT_EQ(env.layer_clears(1), c.second_layer_clears_after);
  }

  // Camera views without shadow views, or without the list at all, record nothing.
  ShadowPassWorld env;
  (void)env.shadow_view("unlisted", 0);
  EXPECT_EQ(env.run(env.camera({})), Lines{});
  EXPECT_EQ(env.run(env.world.spawn_empty().id()), Lines{});
  EXPECT_TRUE(env.layer_clears(0));
}

TEST(ShadowPassNodes, ADrawErrorLogsOneLineAndTheOtherViewsRecord) {
  ShadowPassWorld env;
  const Entity first = env.shadow_view("first", 0);
  const Entity failing = env.shadow_view("failing", 1);
  const Entity last = env.shadow_view("last", 2);
  env.add_item(first, 1);
  env.add_item(failing, 2);
  env.add_item(failing, 3);
  env.add_item(last, 4);
  env.fail_on(2);
  const Entity camera = env.camera({first, failing, last});

  const platform::log::CaptureLogs logs;
  // The failing phase stops at its failing item; its pass is still ended and submitted.
  EXPECT_EQ(env.run(camera),
            (Lines{SUBMITTED, pass("first", 0, true), mark(1), END, SUBMITTED, pass("failing", 1, true), END,
                   SUBMITTED, pass("last", 2, true), mark(4), END}));
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, platform::log::Level::Error);
  EXPECT_EQ(records[0].target, "kelvra_pbr::render::light");
  EXPECT_EQ(records[0].message,
            "Error encountered while rendering the shadow phase RenderCommandFailure(\"marked failure\")");
}

TEST(ShadowPassNodes, TheRootPluginChainsEarlyThenLateBeforeTheMainPass) {
  namespace app_support = kelvra_pbr::pbr_app_support;
  kelvra_app::App app = app_support::pbr_app(true);
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  const rg::RenderGraph& core =
      *app_support::render_world(app).resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  const auto early = core.get_node_state(NodePbr(NodePbr::EarlyShadowPass).intern());
  const auto late = core.get_node_state(NodePbr(NodePbr::LateShadowPass).intern());
  ASSERT_TRUE(early.has_value() && late.has_value());
  EXPECT_NE((*early)->node->as_any<EarlyShadowPassNode>(), nullptr);
  EXPECT_NE((*late)->node->as_any<LateShadowPassNode>(), nullptr);
  const auto inputs_of = [&](const rg::RenderLabel& label) {
    std::vector<std::string> names;
    for (const rg::Edge& edge : (**core.get_node_state(label.intern())).edges.input_edges())
      names.emplace_back(edge.get_output_node()->debug_text());
    return names;
  };
  EXPECT_EQ(inputs_of(NodePbr(NodePbr::EarlyShadowPass)), std::vector<std::string>{});
  EXPECT_EQ(inputs_of(NodePbr(NodePbr::LateShadowPass)), std::vector<std::string>{"EarlyShadowPass"});
  EXPECT_EQ(inputs_of(Node3d(Node3d::StartMainPass)), std::vector<std::string>{"LateShadowPass"});
  EXPECT_TRUE(app_support::wait_for_library(app));

  // A render sub-app without the core 3D graph cannot take the shadow passes.
  kelvra_app::App bare = app_support::pbr_app(true);
  app_support::render_world(bare).insert_resource(rg::RenderGraph{});
  EXPECT_EQ(platform::testing::panic_text([&] { bare.add_plugins(kelvra_pbr::PbrPlugin{}); }),
            "Subgraph Core3d not found");
  EXPECT_TRUE(app_support::wait_for_library(bare));
}
