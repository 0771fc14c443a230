/*
 * Checks what one frame of the render system submits, logs and hands back to the world, mostly on
 * a null GPU device whose trace can be read as text. Tests put small scripts into a render graph
 * as nodes; the scripts clear labelled buffers, and the trace is folded back into those labels,
 * grouped by submission and command buffer, for comparison. The fixture owns the device, the
 * markers and the world, and scripts hold references into it, so it has to outlive every frame.
 * Each frame also sends an instant through a small time channel that must be drained between
 * frames. The last two tests leave the fixture for a whole app and for a Vulkan device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_time/real.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_time/time_channel.hpp>
#include <platform/base/duration.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "../null_gpu_support.hpp"
#include "../render_app_support.hpp"
#include "kelvra_render/diagnostic/install.hpp"
#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/diagnostic/shared_render_diagnostics.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/renderer/render_system.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/wait.hpp"

namespace kelvra_render::render_system_test {

namespace gpu = platform::gpu;
namespace rg = render_graph;
using diagnostic::SharedRenderDiagnostics;
using diagnostic::internal::DiagnosticsRecorder;
using kelvra_ecs::World;
using platform::base::Expected;
using renderer::RenderContext;

// Features the null device is opened with in the tests that use a diagnostics recorder, so that
// spans can write timestamps.
constexpr gpu::Features QUERIES{gpu::FeaturesNative::PIPELINE_STATISTICS_QUERY |
                                    gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS |
                                    gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES,
                                gpu::FeaturesWebGpu::TIMESTAMP_QUERY};

// The enumerator values double as the run order: RenderWorld::add_node links each label to the one
// whose value is one lower.
struct Step : rg::RenderLabelEnumBase<Step> {
  enum Variant { First, Second };
  // Kept in the order of Variant. The failure test expects the text 'Second' in the message about
  // a node.
  static constexpr std::string_view NAMES[] = {"First", "Second"};
  using EnumLabelBase::EnumLabelBase;
};

using Script = std::function<Expected<void, rg::NodeRunError>(RenderContext&)>;

// A node that runs a script on the render context and counts its updates.
struct ScriptNode : rg::NodeBase<ScriptNode> {
  Script script;
  // Shared, because the node is moved into the graph while the test keeps reading the count
  // through its own pointer.
  std::shared_ptr<int> updates = std::make_shared<int>(0);

  explicit ScriptNode(Script s) : script(std::move(s)) {}
  void update(World&) override { ++*updates; }
  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&, RenderContext& render,
                                       const World&) const override {
    return script(render);
  }
};

// Answers the message of the panic that f raises, or an empty string when f returns normally, so
// expecting "" means expecting no panic. Exceptions of other types pass through.
std::string panic_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

// Marker commands: clearing a buffer named after what recorded it.
class Markers {
 public:
  explicit Markers(const renderer::RenderDevice& device) : device_(device.gpu_device()) {}
  void mark(const gpu::CommandEncoder& encoder, const std::string& name) {
    encoder.clear_buffer(buffer(name));
  }
  // A generation task whose buffer holds one marker.
  renderer::CommandBufferGenerationTask task(std::string name) {
    // The name is copied because the task runs later, but the markers are held by pointer, so they
    // must outlive whatever runs the task. The encoder is the task's own, which keeps its marker
    // out of the context's open encoder.
    return [this, name](renderer::RenderDevice device) {
      const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
      mark(encoder, name);
      return encoder.finish();
    };
  }

 private:
  gpu::Buffer buffer(const std::string& name) {
    // Generation tasks may run on several threads at once and all of them look up buffers here, so
    // both the search and the insertion stay under the lock.
    const std::lock_guard lock(mutex_);
    // A name seen before gives back the same buffer, so marking "A" in two frames creates it once.
    for (const auto& [known, made] : buffers_)
      if (known == name) return made;
    gpu::BufferDescriptor descriptor;
    descriptor.label = name;
    descriptor.size = 16;
    // clear_buffer requires this usage on its target.
    descriptor.usage = gpu::BufferUsages::COPY_DST;
    return buffers_.emplace_back(name, device_.create_buffer(descriptor)).second;
  }

  gpu::Device device_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, gpu::Buffer>> buffers_;
};

// The markers of each command buffer, in order: "A" for a clear of the buffer 'A', "?" for any
// other command.
std::vector<std::vector<std::string>> markers_of(const std::vector<std::vector<std::string>>& buffers) {
  std::vector<std::vector<std::string>> out;
  for (const auto& lines : buffers) {
    // Added even when the buffer holds no commands, so an encoder that was opened but left empty
    // shows as {} and differs from no buffer at all.
    auto& names = out.emplace_back();
    for (const auto& line : lines) {
      const auto open = line.find('\'');
      const bool clear = line.rfind("clear_buffer '", 0) == 0;
      // For "clear_buffer 'T1'" the first quote is at 13 and the second at 16, so two characters
      // from 14 on are taken, giving T1.
      names.push_back(clear ? line.substr(open + 1, line.find('\'', open + 1) - open - 1) : "?");
    }
  }
  return out;
}
// Reads finished buffers that were not submitted, in the shape that markers_of takes, so a context
// can be tested without the queue or the trace.
std::vector<std::vector<std::string>> described(const std::vector<gpu::CommandBuffer>& buffers) {
  std::vector<std::vector<std::string>> out;
  for (const auto& buffer : buffers) out.push_back(buffer.describe());
  return out;
}
// The command buffers of each submission in the device's trace since it was last taken.
std::vector<std::vector<std::vector<std::string>>> submissions(const gpu::Device& device) {
  // Nested as submission, then command buffer, then command line.
  std::vector<std::vector<std::vector<std::string>>> out;
  std::string current;
  for (const auto& line : gpu::null::take_trace(device)) {
    if (line.rfind("submit ", 0) == 0) {
      // The text between "submit " and the next space: "submit 3 ..." gives "3".
      const std::string index = line.substr(7, line.find(' ', 7) - 7);
      // Each submit line stands for one command buffer, and neighbouring lines with the same index
      // belong to one submission. Indexes 3, 3, 4 thus give two submissions, of two buffers and
      // one.
      if (index != current) out.emplace_back();
      current = index;
      out.back().emplace_back();
    } else if (line.rfind("  ", 0) == 0 && !out.empty()) {
      // Command lines are indented by two spaces, which are cut off here. An indented line before
      // the first submit line has no buffer to go to and is passed over.
      out.back().back().push_back(line.substr(2));
    }
  }
  return out;
}

// A render world holding what the render system needs, with a graph of script nodes, the main
// world's end of the time channel and a traced null device.
struct RenderWorld {
  // The features decide whether a recorder can measure anything; the default asks for none. The
  // markers are built from the device, so gpu has to be declared before them.
  explicit RenderWorld(gpu::Features features = {})
      : gpu(testing::null_gpu(gpu::null::Preset::Full, features)), markers(gpu.device) {
    world.init_resource<rg::RenderGraph>();
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.queue);
    world.init_resource<view::window::ExtractedWindows>();
    auto [sender, made_receiver] = kelvra_time::create_time_channels();
    world.insert_resource(std::move(sender));
    // Held as an optional so that a test can destroy it and so close the main world's end of the
    // channel.
    receiver.emplace(std::move(made_receiver));
    gpu::null::start_trace(device());
  }

  [[nodiscard]] const gpu::Device& device() const { return gpu.device.gpu_device(); }
  rg::RenderGraph& graph() { return world.resource_mut<rg::RenderGraph>(); }
  // Adds a node running `script` under `label`, after the node added before it.
  std::shared_ptr<int> add_node(Step::Variant label, Script script) {
    ScriptNode node(std::move(script));
    // Taken before the node is moved away on the next line; afterwards the member would be empty.
    auto updates = node.updates;
    graph().add_node(Step(label), std::move(node));
    // Second gets an edge from First, which therefore has to be in the graph already. First has no
    // predecessor.
    if (label != Step::First) graph().add_node_edge(Step(static_cast<Step::Variant>(label - 1)), Step(label));
    return updates;
  }
  // Takes the markers of each buffer of each submission since the last call.
  std::vector<std::vector<std::vector<std::string>>> submitted() {
    std::vector<std::vector<std::vector<std::string>>> out;
    for (const auto& submission : submissions(device())) out.push_back(markers_of(submission));
    return out;
  }
  // One frame of the render system, whose instant the main world then takes; answers what the
  // frame submitted.
  std::vector<std::vector<std::vector<std::string>>> frame() {
    (void)gpu::null::take_trace(device());
    // The trace was emptied just above, so the answer covers this frame alone. If the frame
    // panics, the lines below are skipped: the instant is not received and the trace stays for the
    // caller to read.
    renderer::render_system(world);
    // Keeps the channel from filling. Without this, a test that runs several frames would hit the
    // panic for a full channel.
    if (receiver) (void)receiver->try_recv();
    return submitted();
  }
  // Builds a context outside any graph, so tests can drive flushing and finishing directly.
  // Without a recorder the finished result carries none either.
  RenderContext context(bool with_recorder = false) {
    std::optional<DiagnosticsRecorder> recorder;
    if (with_recorder) recorder.emplace(gpu.device, gpu.queue);
    return RenderContext(gpu.device, std::move(recorder));
  }

  // Declaration order matters: the markers and the world use this device and are destroyed before
  // it.
  testing::NullGpu gpu;
  Markers markers;
  World world;
  std::optional<kelvra_time::TimeReceiver> receiver;
};

using Frames = std::vector<std::vector<std::vector<std::string>>>;

Expected<void, rg::NodeRunError> ok() { return {}; }

TEST(RenderSystem, AFrameIsOneSubmissionInQueueOrderEndingWithTheFinalizersEncoder) {
  RenderWorld w;
  // No nodes: the finalizer's encoder is the one buffer.
  EXPECT_EQ(w.frame(), (Frames{{{}}}));

  // A, T1's buffer, B, T2's buffer, then C with what the finalizer appends. T1 waits (boundedly)
  // for T2, so that T2's buffer is made first whenever two threads run them.
  std::atomic<bool> second_done = false;
  // The node stays in the graph for the later call to frame(), so what it captures must live to
  // the end of the test.
  const auto updates = w.add_node(Step::First, [&](RenderContext& render) {
    w.markers.mark(render.command_encoder(), "A");
    // If a single thread ran the tasks in order, T2 could not start before T1 ended, and a wait
    // without a bound would hang. In the later frame the flag is already set, so T1 goes straight
    // on.
    render.add_command_buffer_generation_task([&](renderer::RenderDevice device) {
      (void)platform::testing::step_until([] { std::this_thread::yield(); },
                                          [&] { return second_done.load(); });
      return w.markers.task("T1")(std::move(device));
    });
    w.markers.mark(render.command_encoder(), "B");
    return ok();
  });
  w.add_node(Step::Second, [&](RenderContext& render) {
    render.add_command_buffer_generation_task([&](renderer::RenderDevice device) {
      auto buffer = w.markers.task("T2")(std::move(device));
      // Set only after the buffer is made, so a T1 that sees the flag knows that T2 finished
      // first. The expected order below still puts T1 first, since position follows queueing and
      // not completion.
      second_done.store(true);
      return buffer;
    });
    w.markers.mark(render.command_encoder(), "C");
    return ok();
  });
  // Runs the graph directly to pass a finalizer of its own. This path does not update the nodes,
  // which is why the count is still 0 below.
  const auto ran = rg::RenderGraphRunner::run(
      w.graph(), w.gpu.device, std::nullopt, w.gpu.queue.value(), w.world,
      [&](const gpu::CommandEncoder& encoder) { w.markers.mark(encoder, "copies"); });
  // The outer result says whether the graph ran; the optional inside it is the recorder handed
  // back. It has to be checked before it is dereferenced.
  ASSERT_TRUE(ran.has_value());
  EXPECT_FALSE(ran->has_value()) << "no recorder went in";
  EXPECT_EQ(w.submitted(), (Frames{{{"A"}, {"T1"}, {"B"}, {"T2"}, {"C", "copies"}}}));

  // The render system updates the nodes once per frame before it runs them.
  EXPECT_EQ(*updates, 0);
  EXPECT_EQ(w.frame().size(), 1U);
  EXPECT_EQ(*updates, 1);
}

TEST(RenderSystem, GraphFailuresAreLoggedWithTheirChainAndStopTheFrame) {
  struct Case {
    rg::NodeRunError error;
    std::vector<std::string> lines;
  };
  // Each error wraps a second one, so three log lines are expected: the heading, the error and its
  // cause.
  const std::vector<Case> cases = {
      {rg::InputSlotError(rg::InputSlotError::InvalidSlot{rg::SlotLabel::index(3)}),
       {"Error running render graph:", "> encountered an input slot error",
        "> input slot `Index(3)` does not exist"}},
      {render_phase::DrawError::view_entity_not_found(),
       {"Error running render graph:", "> encountered an error when executing draw command",
        "> View entity not found"}},
  };
  for (const Case& c : cases) {
    // A fresh world for each case, since the failed frame leaves it without its recorder and with
    // a failing node in the graph.
    RenderWorld w;
    bool task_ran = false;
    w.add_node(Step::First, [&](RenderContext& render) -> Expected<void, rg::NodeRunError> {
      w.markers.mark(render.command_encoder(), "A");
      render.add_command_buffer_generation_task([&](renderer::RenderDevice device) {
        task_ran = true;
        return device.gpu_device().create_command_encoder().finish();
      });
      return platform::base::Unexpected<rg::NodeRunError>(c.error);
    });
    // Installed only so that its absence can be checked after the failure.
    diagnostic::install_diagnostics_recorder(w.world, w.gpu.device, w.gpu.queue);
    const platform::log::CaptureLogs capture;
    // The panic carries the heading and the first error but not its cause. Cutting "> " from the
    // second line gives, for the first case, "Error running render graph: encountered an input
    // slot error".
    EXPECT_EQ(panic_of([&] { (void)w.frame(); }), "Error running render graph: " + c.lines[1].substr(2));
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
      EXPECT_EQ(record.level, platform::log::Level::Error);
      EXPECT_EQ(record.target, "kelvra_render::renderer");
      lines.push_back(record.message);
    }
    // frame() left by panic before reading the trace, so the call to submitted() below still sees
    // everything the frame did.
    EXPECT_EQ(lines, c.lines);
    // Nothing was submitted, the queued task never ran, and the failed frame lost the recorder.
    EXPECT_TRUE(w.submitted().empty());
    EXPECT_FALSE(task_ran);
    EXPECT_FALSE(w.world.contains_resource<DiagnosticsRecorder>());
  }

  // An error that wraps none is one line: a node with an input slot behind a node edge only.
  struct Unfed : rg::NodeBase<Unfed> {
    // The slot is declared, but a node edge only orders the nodes and carries no value, hence 1
    // slot and 0 values in the message.
    rg::SlotInfos input() const override { return {rg::SlotInfo("in", rg::SlotType::Entity)}; }
    Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&, RenderContext&,
                                         const World&) const override {
      return {};
    }
  };
  RenderWorld w;
  w.add_node(Step::First, [](RenderContext&) { return ok(); });
  w.graph().add_node(Step(Step::Second), Unfed{});
  w.graph().add_node_edge(Step(Step::First), Step(Step::Second));
  const platform::log::CaptureLogs capture;
  const std::string message = "node (name: 'Second') has 1 input slots, but was provided 0 values";
  EXPECT_EQ(panic_of([&] { (void)w.frame(); }), "Error running render graph: " + message);
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) lines.push_back(record.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"Error running render graph:", "> " + message}));
}

TEST(RenderSystem, FrameInstantsGoToTheMainWorldUntilTheChannelFillsOrCloses) {
  RenderWorld w;
  // Together with the reading after the frame this brackets the instant, which must have been
  // taken while the render system ran.
  const auto before = platform::base::Instant::now();
  renderer::render_system(w.world);
  const auto sent = w.receiver->try_recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_GE(*sent, before);
  EXPECT_LE(*sent, platform::base::Instant::now());

  // The channel holds two instants; a third frame the main world did not take from stops.
  renderer::render_system(w.world);
  // The first instant was received above, so these two undrained frames fill the channel and the
  // next one panics.
  renderer::render_system(w.world);
  EXPECT_EQ(panic_of([&] { renderer::render_system(w.world); }),
            "The TimeSender channel should always be empty during render. You might need to add the "
            "kelvra::core::time_system to your app.");

  // With the main world gone the send fails without a word.
  w.receiver.reset();
  const platform::log::CaptureLogs capture;
  // Three frames are one more than the channel holds, and the two instants from before were never
  // received. An empty string therefore shows that a closed channel is told apart from a full one.
  EXPECT_EQ(panic_of([&] {
              for (int i = 0; i < 3; ++i) renderer::render_system(w.world);
            }),
            "");
  EXPECT_TRUE(capture.records().empty());
}

TEST(RenderSystem, PresentsEachAcquiredSurfaceTextureOnce) {
  RenderWorld w;
  const auto surface = [&](std::uint64_t id) {
    gpu::RawWindowHandle window;
    window.window = id;
    window.width = 8;
    window.height = 8;
    auto made = w.gpu.instance.create_surface(gpu::RawDisplayHandle{}, window);
    // A fatal assertion cannot be used in a lambda that returns a value, so this one only records
    // the failure.
    EXPECT_TRUE(made.has_value());
    gpu::SurfaceConfiguration config;
    config.width = 8;
    config.height = 8;
    made->configure(w.device(), config);
    return *made;
  };
  const gpu::Surface drawn = surface(1);
  const gpu::Surface idle = surface(2);
  auto& windows = w.world.resource_mut<view::window::ExtractedWindows>();
  // The texture is what tells the windows apart: the first holds an acquired one to present, the
  // second has none and must be left alone.
  const auto add_window = [&](std::uint32_t index, std::optional<gpu::SurfaceTexture> texture) {
    const auto entity = kelvra_ecs::Entity::from_index(index);
    windows.windows.insert_or_assign(
        entity, view::window::ExtractedWindow{
                    entity, kelvra_window::raw_handle::RawHandleWrapper(nullptr, {}, {}), 8, 8,
                    kelvra_window::window::PresentMode::Fifo, kelvra_window::window::CompositeAlphaMode::Auto,
                    std::nullopt, std::nullopt, std::move(texture), std::nullopt, false, false});
  };
  auto acquired = drawn.get_current_texture();
  ASSERT_TRUE(acquired.has_value());
  add_window(1, *acquired);
  add_window(2, std::nullopt);

  // Adding the windows already marked the resource as changed. Clearing that means the check after
  // the frame can only see a change made by the frame itself.
  w.world.clear_trackers();
  (void)w.frame();
  EXPECT_EQ(gpu::null::presented_count(drawn), 1U);
  EXPECT_EQ(gpu::null::presented_count(idle), 0U);
  EXPECT_TRUE(w.world.is_resource_changed<view::window::ExtractedWindows>());
  for (const auto& [entity, window] : w.world.resource<view::window::ExtractedWindows>().windows) {
    EXPECT_FALSE(window.swap_chain_texture.has_value());
  }
  (void)w.frame();
  EXPECT_EQ(gpu::null::presented_count(drawn), 1U) << "taken out, so presented once";
}

TEST(RenderSystem, MissingResourcesAreTheWorldsPanics) {
  const std::vector<std::function<void(World&)>> removals = {
      [](World& w) { (void)w.remove_resource<rg::RenderGraph>(); },
      [](World& w) { (void)w.remove_resource<renderer::RenderDevice>(); },
      [](World& w) { (void)w.remove_resource<renderer::RenderQueue>(); },
      [](World& w) { (void)w.remove_resource<view::window::ExtractedWindows>(); },
      [](World& w) { (void)w.remove_resource<kelvra_time::TimeSender>(); },
      [](World& w) { (void)w.remove_resource<SharedRenderDiagnostics>(); },
  };
  for (std::size_t i = 0; i < removals.size(); ++i) {
    RenderWorld w;
    // Puts the recorder and the shared diagnostics in place, so that the last removal has
    // something to remove and the frame has a recorder to deliver from.
    diagnostic::install_diagnostics_recorder(w.world, w.gpu.device, w.gpu.queue);
    removals[i](w.world);
    const std::string panic = panic_of([&] { (void)w.frame(); });
    // Either wording counts as the world's own panic. A frame that did not panic gives an empty
    // string, which matches neither and fails the check.
    const bool missing =
        panic.rfind("Requested resource ", 0) == 0 || panic.rfind("resource does not exist", 0) == 0;
    EXPECT_TRUE(missing) << "removal " << i << ": " << panic;
  }
}

TEST(RenderSystem, TheRecorderGoesRoundTheFrameAndDeliversIntoTheSharedSlot) {
  RenderWorld w(QUERIES);
  diagnostic::install_diagnostics_recorder(w.world, w.gpu.device, w.gpu.queue);
  w.add_node(Step::First, [&](RenderContext& render) {
    // Local to the script, so it is released when the node returns. Finishing the context panics
    // while such a handle is still held.
    const auto recorder = render.diagnostic_recorder();
    auto span = recorder.time_span(render.command_encoder(), "node");
    w.markers.mark(render.command_encoder(), "A");
    std::move(span).end(render.command_encoder());
    return ok();
  });
  // The resolve buffer comes after the finalizer's.
  const Frames first = w.frame();
  // Both sizes are asserted before the indexing below, which would otherwise read past the end.
  ASSERT_EQ(first.size(), 1U);
  ASSERT_EQ(first[0].size(), 2U);
  EXPECT_EQ(first[0][0], (std::vector<std::string>{"?", "A", "?"})) << "timestamps around the marker";
  EXPECT_FALSE(first[0][1].empty());
  // The recorder has to be back in the world after a good frame, or the next one would have
  // nothing to record with.
  ASSERT_TRUE(w.world.contains_resource<DiagnosticsRecorder>());

  // The read-back completes with the next submission and is delivered at the frame after.
  for (int i = 0; i < 3 && !w.world.resource<SharedRenderDiagnostics>().latest(); ++i) (void)w.frame();
  const auto latest = w.world.resource<SharedRenderDiagnostics>().latest();
  ASSERT_TRUE(latest.has_value());
  std::vector<std::string> paths;
  for (const auto& d : *latest) paths.push_back(d.path);
  // A path is built from the root "render", the span's name and the measure, so the one span gives
  // a CPU and a GPU entry.
  EXPECT_EQ(paths, (std::vector<std::string>{"render/node/elapsed_cpu", "render/node/elapsed_gpu"}));
}

TEST(RenderContext, EncodersOpenOnlyWhenSomethingIsRecorded) {
  RenderWorld w;
  RenderContext render = w.context();
  // Nothing has opened an encoder yet, so there is nothing to close and the queue stays empty.
  render.flush_encoder();
  EXPECT_EQ(render.queued_command_buffers(), 0U);
  (void)render.command_encoder();
  // The encoder was opened just above without recording into it. It still becomes a buffer, the
  // empty one checked as markers[0].
  render.flush_encoder();
  render.flush_encoder();
  EXPECT_EQ(render.queued_command_buffers(), 1U) << "a second flush appends nothing";
  render.add_command_buffer_generation_task(w.markers.task("T1"));
  render.add_command_buffer_generation_task(w.markers.task("T2"));
  // One flushed encoder and two tasks make three. No encoder was open when the tasks came, so none
  // had to be closed between them.
  EXPECT_EQ(render.queued_command_buffers(), 3U) << "no buffer between two tasks";

  // A tracked pass opens the encoder as `command_encoder` does.
  gpu::TextureDescriptor target;
  target.size = {4, 4, 1};
  target.format = gpu::TextureFormat::Rgba8Unorm;
  target.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  gpu::RenderPassDescriptor pass;
  pass.color_attachments.push_back(
      gpu::RenderPassColorAttachment{w.device().create_texture(target).create_view({}),
                                     std::nullopt,
                                     {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
  { auto tracked = render.begin_tracked_render_pass(pass); }
  // The pass has ended, but its encoder is still open and not yet counted. finish() closes it,
  // which makes the fourth buffer.
  EXPECT_EQ(render.queued_command_buffers(), 3U);
  auto finished = std::move(render).finish();
  ASSERT_EQ(finished.command_buffers.size(), 4U);
  const auto markers = markers_of(described(finished.command_buffers));
  EXPECT_EQ(markers[0], std::vector<std::string>{});
  EXPECT_EQ(markers[1], std::vector<std::string>{"T1"});
  EXPECT_EQ(markers[2], std::vector<std::string>{"T2"});
  // A result of 0 means that the description starts with this text.
  EXPECT_EQ(finished.command_buffers[3].describe().front().rfind("begin_render_pass", 0), 0U);
  EXPECT_FALSE(finished.diagnostics_recorder.has_value());
}

TEST(RenderContext, ALoneGenerationTaskRunsOnTheFinishingThread) {
  RenderWorld w;
  // Repeated, so that a task which goes to another thread only some of the time is likely to be
  // noticed.
  for (int frame = 0; frame < 16; ++frame) {
    RenderContext render = w.context();
    (void)render.command_encoder();
    // Starts as the id of no thread, so a task that never ran fails the comparison too.
    std::thread::id ran_on;
    render.add_command_buffer_generation_task([&](renderer::RenderDevice device) {
      ran_on = std::this_thread::get_id();
      return w.markers.task("T")(std::move(device));
    });
    w.markers.mark(render.command_encoder(), "after");
    auto finished = std::move(render).finish();
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << "no worker is woken for one task";
    // Queueing the task closes the encoder opened before it, which gives the empty buffer in
    // front; the later marker goes into a new encoder behind the task.
    EXPECT_EQ(markers_of(described(finished.command_buffers)),
              (std::vector<std::vector<std::string>>{{}, {"T"}, {"after"}}));
  }
}

TEST(RenderContext, FinishRaisesTaskPanicsAndRefusesAHeldRecorder) {
  RenderWorld w(QUERIES);
  RenderContext failing = w.context();
  // Queueing does not run the task, so the panic shows up in finish(), with its message unchanged.
  // The return type is spelled out because the body never returns a buffer.
  failing.add_command_buffer_generation_task(
      [](renderer::RenderDevice) -> gpu::CommandBuffer { platform::base::panic("task failed"); });
  EXPECT_EQ(panic_of([&] { (void)std::move(failing).finish(); }), "task failed");

  RenderContext held = w.context(true);
  // Stays alive past the finish() below, which is what makes it panic. The next context differs
  // only in dropping its handle first.
  const auto kept = held.diagnostic_recorder();
  EXPECT_TRUE(kept.has_recorder());
  EXPECT_EQ(panic_of([&] { (void)std::move(held).finish(); }),
            "diagnostic recorder shouldn't be held longer than necessary");

  RenderContext released = w.context(true);
  { const auto dropped = released.diagnostic_recorder(); }
  auto finished = std::move(released).finish();
  EXPECT_TRUE(finished.diagnostics_recorder.has_value());
  ASSERT_EQ(finished.command_buffers.size(), 1U) << "only the resolve buffer: nothing was recorded";
}

TEST(RenderSystemApp, TheFrameInstantReachesTheMainWorldsRealTime) {
  kelvra_app::App app = testing::render_test_app();
  // The first update has no earlier frame whose instant it could take, so it only primes the
  // channel.
  app.update();
  for (int frame = 0; frame < 4; ++frame) {
    // The main world takes the instant the render world sent at the end of the previous frame.
    const auto before = platform::base::Instant::now();
    app.update();
    const auto& real = app.world().resource<kelvra_time::Time<kelvra_time::Real>>();
    ASSERT_TRUE(real.context().last_update.has_value());
    // The instant was sent during the previous update, before this frame's reading. A clock that
    // the main world read for itself during the update would not be earlier and would fail here.
    EXPECT_LT(*real.context().last_update, before);
  }
}

TEST(RenderSystemLavapipe, TheRecorderMeasuresGpuTimeWhereTheDeviceHasTimestamps) {
  constexpr gpu::Features TIMESTAMPS{gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS |
                                         gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES,
                                     gpu::FeaturesWebGpu::TIMESTAMP_QUERY};
  // Yields nothing where no suitable driver exists, and the test is then skipped rather than
  // failed.
  auto made = platform::testing::vulkan_device(TIMESTAMPS);
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver with timestamp queries";
  const renderer::RenderDevice device(made->first);
  const renderer::RenderQueue queue(made->second);
  World world;
  world.init_resource<rg::RenderGraph>();
  world.insert_resource(device);
  world.insert_resource(queue);
  world.init_resource<view::window::ExtractedWindows>();
  // The receiver lives to the end of the test and is drained in the loop, since up to six frames
  // would overfill the channel.
  auto [sender, receiver] = kelvra_time::create_time_channels();
  world.insert_resource(std::move(sender));
  diagnostic::install_diagnostics_recorder(world, device, queue);

  gpu::TextureDescriptor target;
  target.label = "target";
  target.size = {16, 16, 1};
  target.format = gpu::TextureFormat::Rgba8Unorm;
  target.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  const gpu::TextureView view = device.gpu_device().create_texture(target).create_view({});
  // The view is captured by value because the node runs later, inside the frames below.
  world.resource_mut<rg::RenderGraph>().add_node(
      Step(Step::First), ScriptNode([view](RenderContext& render) {
        const auto recorder = render.diagnostic_recorder();
        auto frame_span = recorder.time_span(render.command_encoder(), "frame");
        {
          // The inner scope ends the pass before the outer span is closed, since the encoder
          // cannot record commands of its own while a pass is open on it.
          gpu::RenderPassDescriptor descriptor;
          descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
              view, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
          auto pass = render.begin_tracked_render_pass(descriptor);
          auto pass_span = recorder.pass_span(pass, "clear");
          std::move(pass_span).end(pass);
        }
        std::move(frame_span).end(render.command_encoder());
        return Expected<void, rg::NodeRunError>();
      }));

  // Gathers validation errors from all the frames below until the matching pop, which then expects
  // none.
  device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  std::optional<diagnostic::internal::RenderDiagnostics> latest;
  // Results arrive some frames after they were recorded, so the loop runs until they are there,
  // but at most six times, so that a missing delivery fails instead of hanging.
  for (int frame = 0; frame < 6 && !latest; ++frame) {
    renderer::render_system(world);
    (void)receiver.try_recv();
    (void)device.gpu_device().poll(gpu::PollType::Wait);
    latest = world.resource<SharedRenderDiagnostics>().latest();
  }
  const auto error = device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
  ASSERT_TRUE(latest.has_value());
  std::vector<std::string> paths;
  for (const auto& d : *latest) {
    paths.push_back(d.path);
    // Only the sign is checked, as real durations differ from run to run.
    EXPECT_GE(d.value, 0.0) << d.path;
  }
  // The pass span was opened inside the frame span, so its path has "frame" as parent. Two spans
  // with a CPU and a GPU time each make four entries.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"render/frame/clear/elapsed_cpu", "render/frame/clear/elapsed_gpu",
                                      "render/frame/elapsed_cpu", "render/frame/elapsed_gpu"}));
}

}  // namespace kelvra_render::render_system_test
