#include "kelvra_render/render_graph/camera_driver_node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_window/raw_handle.hpp>

#include "../render_app_support.hpp"
#include "../view/view_test_support.hpp"
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/camera/camera_plugin.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/testing/panic_text.hpp"

namespace kelvra_render::render_graph::camera_driver_node_test {

namespace gpu = platform::gpu;
using camera::ExtractedCamera;
using camera::SortedCamera;
using camera::SortedCameras;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::clear_color::ClearColor;
using kelvra_ecs::Entity;
using kelvra_ecs::World;

struct Graph3 : RenderSubGraphBase<Graph3> {
  static constexpr std::string_view NAME = "Graph3";
};
struct Graph2 : RenderSubGraphBase<Graph2> {
  static constexpr std::string_view NAME = "Graph2";
};
// Named by cameras, never added to a graph.
struct Missing : RenderSubGraphBase<Missing> {
  static constexpr std::string_view NAME = "Missing";
};
struct Record : RenderLabelBase<Record> {
  static constexpr std::string_view NAME = "Record";
};

// Logs the sub-graph it runs in and the view entity it runs for.
struct RecordNode : NodeBase<RecordNode> {
  std::string graph;
  std::shared_ptr<std::vector<std::pair<std::string, Entity>>> log;

  RecordNode(std::string name, std::shared_ptr<std::vector<std::pair<std::string, Entity>>> shared)
      : graph(std::move(name)), log(std::move(shared)) {}
  platform::base::Expected<void, NodeRunError> run(RenderGraphContext& context, renderer::RenderContext&,
                                                   const World&) const override {
    log->emplace_back(graph, context.view_entity());
    return {};
  }
};

NormalizedRenderTarget window_target(Entity window) {
  return NormalizedRenderTarget::Window{kelvra_window::window::NormalizedWindowRef{window}};
}

// A render world with the driver in its root graph and two sub-graphs that log their runs, on a
// null device; cameras and windows are made by hand, as extraction and sorting would leave them.
class Driver : public ::testing::Test {
 protected:
  Driver() {
    world.init_resource<RenderGraph>();
    world.init_resource<SortedCameras>();
    world.init_resource<view::window::ExtractedWindows>();
    world.insert_resource(
        ClearColor{kelvra_color::Color(kelvra_color::LinearRgba{0.25F, 0.5F, 0.75F, 1.0F})});
    camera_driver_node::add_camera_driver_node(world);
    for (const bool three : {true, false}) {
      RenderGraph sub;
      sub.add_node(Record{}, RecordNode(three ? "Graph3" : "Graph2", log));
      if (three) {
        graph().add_sub_graph(Graph3{}, std::move(sub));
      } else {
        graph().add_sub_graph(Graph2{}, std::move(sub));
      }
    }
  }

  RenderGraph& graph() { return world.resource_mut<RenderGraph>(); }

  // A camera spawned after the node was made, in an archetype the node's query learns of when the
  // graph is updated.
  Entity camera(std::optional<NormalizedRenderTarget> target, const RenderSubGraph& graph_label = Graph3{}) {
    return world.spawn(ExtractedCamera{.target = std::move(target), .render_graph = graph_label.intern()})
        .id();
  }
  void sort(const std::vector<Entity>& order) {
    auto& sorted = world.resource_mut<SortedCameras>().field0;
    sorted.clear();
    for (const Entity entity : order) sorted.push_back(SortedCamera{.entity = entity});
  }

  gpu::TextureView texture_view(const std::string& label) {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {16, 8, 1};
    descriptor.format = gpu::TextureFormat::Bgra8UnormSrgb;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    gpu::TextureViewDescriptor view;
    view.label = label;
    return null.device.gpu_device().create_texture(descriptor).create_view(view);
  }
  // A window of `width` x 8 pixels; with a view label, this frame's swap-chain view under it.
  Entity window(std::optional<std::string> view_label, std::uint32_t width = 16) {
    const Entity entity = world.spawn_empty().id();
    view::window::ExtractedWindow extracted = view::view_test_support::extracted_window(entity, width, 8);
    if (view_label)
      extracted.swap_chain_texture_view = render_resource::TextureView(texture_view(*view_label));
    world.resource_mut<view::window::ExtractedWindows>().windows.emplace(entity, std::move(extracted));
    return entity;
  }

  // Runs the root graph (the driver, then the sub-graphs it asked for) into `render`, after the
  // per-frame update.
  platform::base::Expected<void, RenderGraphRunnerError> frame(renderer::RenderContext& render) {
    world.resource_scope<RenderGraph>(
        [](World& scoped, kelvra_ecs::Mut<RenderGraph> graph) { graph->update(scoped); });
    return RenderGraphRunner::run_graph(world.resource<RenderGraph>(), std::nullopt, render, world, {},
                                        std::nullopt);
  }
  // The render passes the frame recorded, one line each.
  std::vector<std::string> passes(renderer::RenderContext render) {
    std::vector<std::string> out;
    for (const gpu::CommandBuffer& buffer : std::move(render).finish().command_buffers)
      for (const std::string& line : buffer.describe())
        if (line.rfind("begin_render_pass", 0) == 0) out.push_back(line);
    return out;
  }
  renderer::RenderContext context() { return renderer::RenderContext(null.device, std::nullopt); }

  testing::NullGpu null = testing::null_gpu();
  World world;
  std::shared_ptr<std::vector<std::pair<std::string, Entity>>> log =
      std::make_shared<std::vector<std::pair<std::string, Entity>>>();
};

std::string clear_pass(const std::string& view) {
  return "begin_render_pass 'no_camera_clear_pass' color[0] '" + view + "' clear(0.25, 0.5, 0.75, 1) store";
}

TEST_F(Driver, WithoutCamerasEachWindowWithATextureGetsOneClearPass) {
  (void)window(std::string("first"));
  (void)window(std::nullopt);
  (void)window(std::string("second"));
  auto render = context();
  ASSERT_TRUE(frame(render).has_value());
  auto recorded = passes(std::move(render));
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (std::vector<std::string>{clear_pass("first"), clear_pass("second")}));
  EXPECT_TRUE(log->empty());
}

// Cameras run in sorted order with their render entities as views, two on one window included;
// entries whose entity is gone or carries no camera are passed over, as are cameras whose window is
// minimised or gone. A camera on an image or with no target runs whatever the windows.
TEST_F(Driver, CamerasRunInSortedOrderAndSkipMinimisedWindows) {
  const Entity shown = window(std::string("shown"));
  const Entity minimised = window(std::string("minimised"), 0);
  const Entity on_shown_a = camera(window_target(shown));
  const Entity on_image = camera(NormalizedRenderTarget::None{4, 4}, Graph2{});
  const Entity untargeted = camera(std::nullopt, Graph2{});
  const Entity on_shown_b = camera(window_target(shown));
  const Entity on_minimised = camera(window_target(minimised));
  const Entity on_gone = camera(window_target(Entity::from_index(999)));
  const Entity not_a_camera = world.spawn_empty().id();
  const Entity despawned = world.spawn_empty().id();
  ASSERT_TRUE(world.despawn(despawned));
  sort({on_shown_b, on_minimised, despawned, on_image, not_a_camera, on_gone, on_shown_a, untargeted});

  // An earlier node's commands: the window the cameras draw to is not cleared, the minimised one
  // (which no camera ran for) is.
  auto render = context();
  (void)render.command_encoder();
  render.flush_encoder();
  ASSERT_TRUE(frame(render).has_value());
  EXPECT_EQ(
      *log,
      (std::vector<std::pair<std::string, Entity>>{
          {"Graph3", on_shown_b}, {"Graph2", on_image}, {"Graph3", on_shown_a}, {"Graph2", untargeted}}));
  EXPECT_EQ(passes(std::move(render)), std::vector<std::string>{clear_pass("minimised")});
}

// With nothing recorded before it, the driver's first clear opens the encoder: a camera window met
// before that is cleared too, which its camera then draws over.
TEST_F(Driver, ACameraWindowIsClearedWhileTheContextHoldsNoCommands) {
  const Entity shown = window(std::string("shown"));
  sort({camera(window_target(shown))});
  auto render = context();
  ASSERT_TRUE(frame(render).has_value());
  EXPECT_EQ(passes(std::move(render)), std::vector<std::string>{clear_pass("shown")});
  EXPECT_EQ(log->size(), 1U);
}

TEST_F(Driver, AFailingRequestStopsTheRunBeforeTheClears) {
  (void)window(std::string("shown"));
  const Entity first = camera(std::nullopt);
  const Entity failing = camera(std::nullopt, Missing{});
  const Entity third = camera(std::nullopt);
  sort({first, failing, third});
  world.resource_scope<RenderGraph>(
      [](World& scoped, kelvra_ecs::Mut<RenderGraph> graph) { graph->update(scoped); });

  const RenderGraph& root = world.resource<RenderGraph>();
  const NodeState& driver = **root.get_node_state(CameraDriverLabel{});
  OptionalSlotValues outputs;
  RenderGraphContext context_of_run(root, driver, {}, outputs);
  auto render = context();
  const auto ran = driver.node->run(context_of_run, render, world);
  ASSERT_FALSE(ran.has_value());
  const auto* request = ran.error().get_if<RunSubGraphError>();
  ASSERT_NE(request, nullptr);
  const auto* missing = request->get_if<RunSubGraphError::MissingSubGraph>();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->label, Missing{}.intern());
  ASSERT_EQ(context_of_run.queued_runs().size(), 1U) << "only the first camera was asked for";
  EXPECT_EQ(context_of_run.queued_runs()[0].view_entity, first);
  EXPECT_FALSE(render.has_open_encoder());
  EXPECT_EQ(render.queued_command_buffers(), 0U);
}

// A window whose target draws into a view of its own this frame (a screenshot's capture texture)
// has that view cleared as well, so what is copied back over the surface is the clear colour.
TEST_F(Driver, AStandInOutputViewIsClearedWithTheSurface) {
  const Entity redirected = window(std::string("surface"));
  const Entity plain = window(std::string("plain"));
  world.init_resource<view::ViewTargetAttachments>();
  auto& attachments = world.resource_mut<view::ViewTargetAttachments>();
  attachments.insert(window_target(redirected),
                     texture::OutputColorAttachment(render_resource::TextureView(texture_view("capture")),
                                                    gpu::TextureFormat::Bgra8UnormSrgb));
  const auto& plain_view =
      *world.resource<view::window::ExtractedWindows>().windows.at(plain).swap_chain_texture_view;
  attachments.insert(window_target(plain),
                     texture::OutputColorAttachment(plain_view, gpu::TextureFormat::Bgra8UnormSrgb));

  auto render = context();
  ASSERT_TRUE(frame(render).has_value());
  auto recorded = passes(std::move(render));
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded,
            (std::vector<std::string>{clear_pass("capture"), clear_pass("plain"), clear_pass("surface")}));
}

TEST(CameraDriverNodeInPlugin, TheCameraPluginPutsTheDriverIntoTheRootGraph) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(camera::CameraPlugin{});
  const auto& graph = app.get_sub_app_mut(RenderApp{})->world().resource<RenderGraph>();
  const auto state = graph.get_node_state(CameraDriverLabel{});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)->type_name, "kelvra_render::render_graph::camera_driver_node::CameraDriverNode");
  EXPECT_NE((*state)->node->as_any<CameraDriverNode>(), nullptr);
  EXPECT_TRUE((*state)->input_slots.empty());
  EXPECT_TRUE((*state)->output_slots.empty());
  EXPECT_EQ(graph.nodes().size(), 1U);

  const std::string stopped = platform::testing::panic_text([] {
    World bare;
    camera_driver_node::add_camera_driver_node(bare);
  });
  EXPECT_NE(stopped.find("Requested resource "), std::string::npos) << stopped;
}

}  // namespace kelvra_render::render_graph::camera_driver_node_test
