/*
 * Runs whole app frames against a null GPU device and checks what the render world does with
 * windows: creating and configuring surfaces, acquiring and presenting textures, and dropping
 * closed windows. Most tests spawn or edit window entities in the main world, call frame(), then
 * compare the extracted windows, the surfaces, the device trace and the captured logs with exact
 * expectations. Because textures are presented before frame() returns, a probe node notes their
 * sizes while the render graph runs. Reading the configurations drains the trace, so tests throw
 * away the set-up lines before the step they measure.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "../null_gpu_support.hpp"
#include "../render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/view/window.hpp"
#include "kelvra_render/view/window/screenshot.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::view::window::window_test {

namespace gpu = platform::gpu;
using gpu::SurfaceError;
using gpu::TextureFormat;
using kelvra_ecs::Entity;
using kelvra_window::event::WindowClosing;
using kelvra_window::raw_handle::RawDisplayHandle;
using kelvra_window::raw_handle::RawHandleWrapper;
using kelvra_window::raw_handle::RawWindowHandle;
using kelvra_window::window::CompositeAlphaMode;
using kelvra_window::window::PresentMode;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;

// Only the physical size is set. The other settings keep the defaults of Window, which show up in
// the expected configuration lines as present Fifo, alpha Opaque and latency 2.
Window window_of(std::uint32_t width, std::uint32_t height) {
  Window window;
  window.resolution.set_physical_resolution(width, height);
  return window;
}

// Handles without a display connection: the window gets a headless surface of the null back end.
RawHandleWrapper headless_handles(std::uint64_t id) {
  // No OS window stands behind these handles, so a dummy shared int fills the place of the object
  // that the wrapper holds.
  return RawHandleWrapper(std::make_shared<int>(0), RawWindowHandle{id}, RawDisplayHandle{});
}

// Turns a panic into its message and a normal return into the empty string, so a comparison with
// "" asserts that nothing panicked. Exceptions of other types pass through and fail the test.
std::string panic_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

// The messages logged at `level` under the window target.
std::vector<std::string> logged(const platform::log::CaptureLogs& logs, platform::log::Level level) {
  std::vector<std::string> messages;
  for (const auto& record : logs.records()) {
    // Filtering on the target keeps messages of other modules out, which lets the tests compare
    // whole lists instead of searching them.
    if (record.level == level && record.target == LOG_TARGET) messages.push_back(record.message);
  }
  return messages;
}

// Label under which the fixture adds the probe node to the render graph.
struct ProbeWindows : render_graph::RenderLabelBase<ProbeWindows> {
  static constexpr std::string_view NAME = "ProbeWindows";
};

// The render graph's only node: notes the size of each window's texture of the frame, which the
// render system presents once the graph has run.
struct ProbeWindowsNode : render_graph::NodeBase<ProbeWindowsNode> {
  // Shared with the fixture: the node is moved into the graph and run() is const, so results leave
  // through this pointer and not through a member of the node itself.
  std::shared_ptr<kelvra_ecs::EntityHashMap<gpu::Extent3d>> acquired;

  explicit ProbeWindowsNode(std::shared_ptr<kelvra_ecs::EntityHashMap<gpu::Extent3d>> shared)
      : acquired(std::move(shared)) {}
  platform::base::Expected<void, render_graph::NodeRunError> run(render_graph::RenderGraphContext&,
                                                                 renderer::RenderContext&,
                                                                 const kelvra_ecs::World& world) const override {
    for (const auto& [entity, window] : world.resource<ExtractedWindows>().windows) {
      // A window without a texture gets no entry, which is how acquired() later tells a skipped
      // window from a drawn one.
      if (window.swap_chain_texture) acquired->emplace(entity, window.swap_chain_texture->texture().descriptor().size);
    }
    return {};
  }
};

// An app with the render sub-app and the window plugin; the render world runs on a device of the
// full null adapter, whose trace records every surface configuration. The render system presents
// every frame's textures; a probe node notes which windows had one.
class WindowSurfacesTest : public ::testing::Test {
 protected:
  // The trace is started last, so it holds nothing from the set-up. Members are all initialised
  // before this body runs, so acquired_ already exists when the node takes its copy of the
  // pointer.
  WindowSurfacesTest() : app_(testing::render_test_app()) {
    // Registers the message store that the closing test later fetches with resource_mut and writes
    // to.
    app_.add_message<WindowClosing>();
    app_.add_plugins(WindowRenderPlugin{});
    const testing::NullGpu gpu = testing::null_gpu();
    device_ = gpu.device.gpu_device();
    kelvra_ecs::World& render = render_world();
    gpu.install(render);
    render.resource_mut<render_graph::RenderGraph>().add_node(ProbeWindows{}, ProbeWindowsNode(acquired_));
    gpu::null::start_trace(device_);
  }

  kelvra_ecs::World& render_world() { return app_.get_sub_app_mut(RenderApp{})->world(); }
  ExtractedWindows& extracted() { return render_world().resource_mut<ExtractedWindows>(); }
  WindowSurfaces& surfaces() { return render_world().resource_mut<WindowSurfaces>(); }
  // Looks the window up with at(), so it suits windows that are known to be extracted. Tests that
  // expect a window to be gone ask contains() on the map instead.
  ExtractedWindow& extracted(Entity window) { return extracted().windows.at(window); }
  SurfaceData& surface(Entity window) { return surfaces().surfaces.at(window); }

  // Handle ids count up from 1, so windows spawned here have distinct handles. The render world
  // learns of the new window in the next frame().
  Entity spawn_window(const Window& window, bool primary = false) {
    auto spawned = app_.world().spawn(std::tuple{window, headless_handles(++next_id_)});
    if (primary) spawned.insert(PrimaryWindow{});
    return spawned.id();
  }
  // Gives the main world's component, not the extracted copy: an edit through it has no effect on
  // the surface until the next frame(). The entity must be alive and still have its Window, since
  // the pointer is dereferenced unchecked.
  Window& window(Entity entity) { return *app_.world().get_mut<Window>(entity); }

  void frame() {
    // Cleared before the update, so that acquired() speaks of the last frame alone. The node adds
    // entries with emplace, which would keep an old size if one were left over.
    acquired_->clear();
    app_.update();
  }
  // The size of the texture `window` drew into in the last frame, if it got one.
  std::optional<gpu::Extent3d> acquired(Entity window) const {
    const auto found = acquired_->find(window);
    if (found == acquired_->end()) return std::nullopt;
    return found->second;
  }

  // The surface configurations the device received since the last call.
  std::vector<std::string> configurations() {
    std::vector<std::string> lines;
    // Taking the trace empties it, and lines of other kinds are thrown away with it. A second call
    // without a frame in between therefore returns an empty list.
    for (auto& line : gpu::null::take_trace(device_)) {
      if (line.starts_with("configure_surface")) lines.push_back(std::move(line));
    }
    return lines;
  }

  kelvra_app::App app_;
  gpu::Device device_;
  std::uint64_t next_id_ = 0;
  std::shared_ptr<kelvra_ecs::EntityHashMap<gpu::Extent3d>> acquired_ = std::make_shared<kelvra_ecs::EntityHashMap<gpu::Extent3d>>();
};

// Two frames tell one-time work from per-frame work: the first configures the surface, the second
// only acquires, builds a view and presents.
TEST_F(WindowSurfacesTest, NewWindowIsConfiguredOnceAndGetsAnSrgbViewEveryFrame) {
  const Entity entity = spawn_window(window_of(1280, 720), true);
  frame();
  EXPECT_EQ(extracted().primary, entity);
  EXPECT_EQ(configurations(),
            std::vector<std::string>{
                "configure_surface 1280x720 Bgra8UnormSrgb present Fifo alpha Opaque latency 2"});
  const SurfaceData& data = surface(entity);
  EXPECT_EQ(data.configuration.usage, gpu::TextureUsages::RENDER_ATTACHMENT);
  // The chosen format is sRGB already, so the view can use it directly and no additional view
  // format has to be declared.
  EXPECT_TRUE(data.configuration.view_formats.empty());
  EXPECT_TRUE(surfaces().configured_windows.contains(entity));

  ExtractedWindow& first = extracted(entity);
  ASSERT_TRUE(acquired(entity).has_value());
  ASSERT_TRUE(first.swap_chain_texture_view.has_value());
  EXPECT_EQ(first.swap_chain_texture_view->value().format(), TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(first.swap_chain_texture_format, TextureFormat::Bgra8UnormSrgb);
  // The id is copied out because the next frame replaces the view in the extracted window that
  // `first` refers to.
  const auto first_view = first.swap_chain_texture_view->id();

  // Each frame presents its texture and the next acquires a new one.
  EXPECT_EQ(gpu::null::presented_count(data.surface), 1U);
  frame();
  EXPECT_EQ(gpu::null::presented_count(data.surface), 2U);
  EXPECT_TRUE(configurations().empty());
  ASSERT_TRUE(extracted(entity).swap_chain_texture_view.has_value());
  // A view belongs to one acquired texture, so a new frame must bring a new id even though size
  // and format stay the same.
  EXPECT_NE(extracted(entity).swap_chain_texture_view->id(), first_view);
  EXPECT_FALSE(extracted(entity).size_changed);
  EXPECT_FALSE(extracted(entity).present_mode_changed);
}

TEST_F(WindowSurfacesTest, FormatIsTheFirstSrgbRgbaOrBgraOnOfferElseTheFirst) {
  // `offered` is what the surface supports, in order; `format` and `view_formats` are what must be
  // configured, and `view` is the format of the view that gets drawn into.
  struct Case {
    std::vector<TextureFormat> offered;
    TextureFormat format;
    std::vector<TextureFormat> view_formats;
    TextureFormat view;
  };
  using F = TextureFormat;
  // In the first case the sRGB entry wins although it comes second. The second case has no sRGB
  // entry, so the first format is taken, and having no sRGB variant it serves as its own view
  // format. In the third, Bgra8Unorm is configured and viewed as Bgra8UnormSrgb. In the last, two
  // sRGB formats are on offer and the earlier one wins.
  const std::vector<Case> cases = {
      {{F::Bgra8Unorm, F::Bgra8UnormSrgb, F::Rgba16Float}, F::Bgra8UnormSrgb, {}, F::Bgra8UnormSrgb},
      {{F::Rgba16Float, F::Rgb10a2Unorm}, F::Rgba16Float, {F::Rgba16Float}, F::Rgba16Float},
      {{F::Bgra8Unorm}, F::Bgra8Unorm, {F::Bgra8UnormSrgb}, F::Bgra8UnormSrgb},
      {{F::Rgba8Unorm, F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}, F::Rgba8UnormSrgb, {}, F::Rgba8UnormSrgb},
  };
  for (const auto& c : cases) {
    const auto name = gpu::format_name(c.offered.front());
    // Must outlive the frames below, because the surface is created and its formats are looked up
    // during frame(), not when the window is spawned.
    const gpu::null::ScopedHeadlessFormats offer(c.offered);
    const Entity entity = spawn_window(window_of(64, 48));
    // Catches validation errors, such as a view in a format the configuration did not declare,
    // that the comparisons below would not show.
    device_.push_error_scope(gpu::ErrorFilter::Validation);
    frame();
    frame();
    const auto error = device_.pop_error_scope();
    // The streamed message is evaluated only when the expectation fails, which is when `error`
    // holds a value.
    EXPECT_FALSE(error.has_value()) << name << ": " << error->message;
    const SurfaceData& data = surface(entity);
    EXPECT_EQ(data.configuration.format, c.format) << name;
    EXPECT_EQ(data.configuration.view_formats, c.view_formats) << name;
    const ExtractedWindow& window = extracted(entity);
    ASSERT_TRUE(window.swap_chain_texture_view.has_value()) << name;
    EXPECT_EQ(window.swap_chain_texture_view->value().format(), c.view) << name;
    EXPECT_EQ(window.swap_chain_texture_format, c.format) << name;
  }
}

TEST_F(WindowSurfacesTest, WhatStopsSurfaceCreation) {
  {
    // Limited to this block, so the surface attempt further down fails for its own reason and not
    // for want of formats.
    const gpu::null::ScopedHeadlessFormats none({});
    spawn_window(window_of(64, 48));
    EXPECT_EQ(panic_of([&] { frame(); }), "No supported formats for surface");
  }
  // An X11 display that no back end of the null instance can make a surface for.
  int display = 0;
  // The address of a local int takes the place of a display connection. The window from the block
  // above is still alive, so the expected message has to name this entity.
  const Entity x11 =
      app_.world()
          .spawn(std::tuple{window_of(64, 48), RawHandleWrapper(std::make_shared<int>(0), RawWindowHandle{9},
                                                                RawDisplayHandle{&display})})
          .id();
  const auto message = panic_of([&] { frame(); });
  // Only the start is compared, since the cause that follows is worded by the GPU layer.
  EXPECT_TRUE(message.starts_with(fmt::format("Failed to create the GPU surface for window {}: ", x11)))
      << message;
}

// Each axis is raised to at least 1 on its own: 0x0 becomes 1x1, and 0x300 becomes 1x300 rather
// than falling back to 1x1.
TEST_F(WindowSurfacesTest, ZeroSizedWindowIsOneByOne) {
  const Entity entity = spawn_window(window_of(0, 0));
  frame();
  EXPECT_EQ(extracted(entity).physical_width, 1U);
  EXPECT_EQ(extracted(entity).physical_height, 1U);
  EXPECT_EQ(
      configurations(),
      std::vector<std::string>{"configure_surface 1x1 Bgra8UnormSrgb present Fifo alpha Opaque latency 2"});
  EXPECT_TRUE(extracted(entity).swap_chain_texture_format.has_value());

  window(entity).resolution.set_physical_resolution(0, 300);
  frame();
  EXPECT_EQ(extracted(entity).physical_width, 1U);
  EXPECT_EQ(extracted(entity).physical_height, 300U);
}

TEST_F(WindowSurfacesTest, ResizeLogsBothSizesAndReconfiguresInTheSameFrame) {
  const Entity entity = spawn_window(window_of(1280, 720));
  frame();
  (void)configurations();
  window(entity).resolution.set_physical_resolution(1920, 1080);
  gpu::null::resize_headless(surface(entity).surface, 1920, 1080);  // the OS window follows
  // Capturing starts after the first frame, so the lists below hold only what the resize itself
  // logged.
  const platform::log::CaptureLogs logs;
  frame();
  EXPECT_EQ(logged(logs, platform::log::Level::Debug),
            std::vector<std::string>{"Window size changed from 1280x720 to 1920x1080"});
  EXPECT_TRUE(logged(logs, platform::log::Level::Warn).empty());
  EXPECT_EQ(configurations(),
            std::vector<std::string>{
                "configure_surface 1920x1080 Bgra8UnormSrgb present Fifo alpha Opaque latency 2"});
  EXPECT_TRUE(extracted(entity).size_changed);
  ASSERT_TRUE(acquired(entity).has_value());
  // The new width on the texture shows that the surface was configured before the acquisition,
  // within the frame that saw the resize.
  EXPECT_EQ(acquired(entity)->width, 1920U);

  frame();
  // The flag describes one frame: it falls back to false as soon as a frame finds the same size as
  // the frame before.
  EXPECT_FALSE(extracted(entity).size_changed);
  EXPECT_TRUE(configurations().empty());
}

TEST_F(WindowSurfacesTest, PresentModeChangeLogsVariantNamesAndKeepsTheSize) {
  Window settings = window_of(800, 600);
  settings.present_mode = PresentMode::AutoVsync;
  const Entity entity = spawn_window(settings);
  frame();
  (void)configurations();
  window(entity).present_mode = PresentMode::Immediate;
  const platform::log::CaptureLogs logs;
  frame();
  // The log names the modes set on the window, so the old one reads AutoVsync although the surface
  // itself was running in Fifo.
  EXPECT_EQ(logged(logs, platform::log::Level::Debug),
            std::vector<std::string>{"Window Present Mode changed from AutoVsync to Immediate"});
  EXPECT_EQ(configurations(),
            std::vector<std::string>{
                "configure_surface 800x600 Bgra8UnormSrgb present Immediate alpha Opaque latency 2"});
  EXPECT_EQ(surface(entity).configuration.present_mode, gpu::PresentMode::Immediate);
}

// The automatic modes reach the GPU layer unchanged, which picks what the surface offers (here Fifo,
// Immediate and Mailbox): vertical sync waits in Fifo, no sync prefers Mailbox over Immediate.
TEST_F(WindowSurfacesTest, AutomaticPresentModesBecomeWhatTheSurfaceOffers) {
  struct Case {
    PresentMode mode;
    const char* configured;
  };
  const std::vector<Case> cases = {
      {PresentMode::AutoVsync, "Fifo"},
      {PresentMode::AutoNoVsync, "Mailbox"},
      {PresentMode::Fifo, "Fifo"},
      {PresentMode::Mailbox, "Mailbox"},
  };
  for (const auto& c : cases) {
    Window settings = window_of(32, 32);
    settings.present_mode = c.mode;
    const Entity entity = spawn_window(settings);
    frame();
    // The trace shows the mode after the GPU layer resolved it, so AutoNoVsync appears as Mailbox.
    // Exactly one line is expected for each case.
    EXPECT_EQ(configurations(),
              std::vector<std::string>{fmt::format(
                  "configure_surface 32x32 Bgra8UnormSrgb present {} alpha Opaque latency 2", c.configured)});
    EXPECT_TRUE(extracted(entity).swap_chain_texture_format.has_value());
    // Removes the window so that each pass of the loop deals with a single live one.
    app_.world().despawn(entity);
  }
}

// Both settings are read when the window is first extracted. Later edits neither reconfigure the
// surface nor reach the extracted copy, unlike size and present mode, which are followed from
// frame to frame.
TEST_F(WindowSurfacesTest, AlphaModeAndFrameLatencyAreTakenOnce) {
  Window settings = window_of(640, 480);
  settings.composite_alpha_mode = CompositeAlphaMode::PreMultiplied;
  settings.desired_maximum_frame_latency = platform::base::NonZero<std::uint32_t>::make(3);
  const Entity entity = spawn_window(settings);
  frame();
  EXPECT_EQ(configurations(),
            std::vector<std::string>{
                "configure_surface 640x480 Bgra8UnormSrgb present Fifo alpha PreMultiplied latency 3"});
  window(entity).composite_alpha_mode = CompositeAlphaMode::Opaque;
  // Clears the optional setting; the extracted value must stay at 3 and not return to the default
  // of 2.
  window(entity).desired_maximum_frame_latency.reset();
  frame();
  EXPECT_TRUE(configurations().empty());
  EXPECT_EQ(extracted(entity).alpha_mode, CompositeAlphaMode::PreMultiplied);
  EXPECT_EQ(extracted(entity).desired_maximum_frame_latency, 3U);
}

TEST_F(WindowSurfacesTest, AcquisitionFailures) {
  const std::string outdated = gpu::describe(SurfaceError::Outdated);
  const std::string timeout = gpu::describe(SurfaceError::Timeout);
  // `errors` are handed out one per acquisition attempt. `textured` says whether the window still
  // gets a texture in that frame, and an empty `panic` means the frame must complete.
  struct Case {
    std::vector<SurfaceError> errors;
    bool textured;
    std::vector<std::string> warnings;
    std::string panic;
  };
  const std::string unrecoverable = "Couldn't get swap chain texture, operation unrecoverable: ";
  // Outdated alone is cured by configuring again and retrying. If the retry fails too, the frame
  // is skipped with a warning, whatever the reason: Lost is fatal on the first attempt but only a
  // warning on the second.
  const std::vector<Case> cases = {
      {{SurfaceError::Outdated}, true, {}, ""},
      {{SurfaceError::Outdated, SurfaceError::Outdated},
       false,
       {"Couldn't get swap chain texture after configuring. Cause: '" + outdated + "'"},
       ""},
      {{SurfaceError::Outdated, SurfaceError::Lost},
       false,
       {"Couldn't get swap chain texture after configuring. Cause: '" +
        std::string(gpu::describe(SurfaceError::Lost)) + "'"},
       ""},
      // A stalled or hidden window times out: it is skipped for the frame, not fatal.
      {{SurfaceError::Timeout},
       false,
       {"Couldn't get swap chain texture in time, skipping this frame. Cause: '" + timeout + "'"},
       ""},
      {{SurfaceError::Lost}, false, {}, unrecoverable + gpu::describe(SurfaceError::Lost)},
      {{SurfaceError::OutOfMemory}, false, {}, unrecoverable + gpu::describe(SurfaceError::OutOfMemory)},
      {{SurfaceError::Other}, false, {}, unrecoverable + gpu::describe(SurfaceError::Other)},
  };
  for (const auto& c : cases) {
    const std::string what = gpu::describe(c.errors.back());
    const Entity entity = spawn_window(window_of(320, 240));
    frame();
    (void)configurations();
    // Queued after a good first frame, because the surface has to exist before failures can be set
    // on it.
    gpu::null::fail_next_acquisitions(surface(entity).surface, c.errors);
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(panic_of([&] { frame(); }), c.panic) << what;
    // The panic cut the frame short. Despawning the window and running one more frame lets the
    // render world drop it before the next case starts.
    if (!c.panic.empty()) {
      app_.world().despawn(entity);
      frame();
      continue;
    }
    EXPECT_EQ(logged(logs, platform::log::Level::Warn), c.warnings) << what;
    const ExtractedWindow& window = extracted(entity);
    EXPECT_EQ(acquired(entity).has_value(), c.textured) << what;
    EXPECT_EQ(window.swap_chain_texture_view.has_value(), c.textured) << what;
    EXPECT_EQ(window.swap_chain_texture_format, TextureFormat::Bgra8UnormSrgb) << what;  // kept
    // An outdated surface is configured again, unchanged.
    const auto expected_configurations = c.errors.front() == SurfaceError::Outdated ? 1U : 0U;
    EXPECT_EQ(configurations().size(), expected_configurations) << what;
    // The queued errors are used up by now, so this acquisition succeeds without anything being
    // reset by hand.
    frame();
    EXPECT_TRUE(extracted(entity).swap_chain_texture_view.has_value()) << what << ": the next frame draws";
    app_.world().despawn(entity);
  }
}

// A window that gets no texture frame after frame (a surface that stays outdated, as one of a
// window set to 0 x 0 does) says so once, and the count of frames when it draws again or goes.
TEST_F(WindowSurfacesTest, AFailureThatRepeatsEveryFrameIsSaidOnceWithItsCount) {
  // There are two wordings: this one for a retry that failed after configuring again, the other
  // for a timeout on the first attempt, which is not retried.
  const std::string after = "Couldn't get swap chain texture after configuring. Cause: '" +
                            std::string(gpu::describe(SurfaceError::Outdated)) + "'";
  const std::string in_time = "Couldn't get swap chain texture in time, skipping this frame. Cause: '" +
                              std::string(gpu::describe(SurfaceError::Timeout)) + "'";
  const Entity entity = spawn_window(window_of(320, 240));
  frame();
  // Queues the errors, then runs the frames. An Outdated frame uses up two errors, one for the
  // attempt and one for the retry, while a Timeout frame uses one.
  const auto run = [&](const std::vector<SurfaceError>& errors, int frames) {
    gpu::null::fail_next_acquisitions(surface(entity).surface, errors);
    for (int i = 0; i < frames; ++i) frame();
  };
  {
    // Five frames outdated twice over, then one that gets its texture.
    const platform::log::CaptureLogs logs;
    // Ten errors at two per frame make exactly five failing frames, so the frame() after them is
    // the first to succeed.
    run(std::vector<SurfaceError>(10, SurfaceError::Outdated), 5);
    EXPECT_EQ(logged(logs, platform::log::Level::Warn), std::vector<std::string>{after});
    EXPECT_FALSE(extracted(entity).swap_chain_texture_view.has_value());
    frame();
    EXPECT_TRUE(extracted(entity).swap_chain_texture_view.has_value());
    // Success ends the run, and the total is logged then because the run lasted more than one
    // frame.
    EXPECT_EQ(logged(logs, platform::log::Level::Warn),
              (std::vector<std::string>{after, after + " (5 frames in all)"}));
  }
  {
    // One frame alone reads as before; a change of reason is said at once; the window's end says
    // the count of the run it was in.
    const platform::log::CaptureLogs logs;
    // One error over two frames: the first frame warns, the second draws. A run of a single frame
    // adds no line with a count.
    run({SurfaceError::Timeout}, 2);
    EXPECT_EQ(logged(logs, platform::log::Level::Warn), std::vector<std::string>{in_time});
    // The five errors spread over four frames as Timeout, Timeout, Outdated twice, Timeout. The
    // first Timeout and the Outdated are logged; the second and the last Timeout are not, since
    // that reason was already given in this run.
    run({SurfaceError::Timeout, SurfaceError::Timeout, SurfaceError::Outdated, SurfaceError::Outdated,
         SurfaceError::Timeout},
        4);
    EXPECT_EQ(logged(logs, platform::log::Level::Warn), (std::vector<std::string>{in_time, in_time, after}));
    app_.world().despawn(entity);
    frame();
    EXPECT_FALSE(surfaces().acquisition_warnings.contains(entity));
    // Counts are kept per reason: Timeout struck in three of the four frames and gets a total,
    // while Outdated struck in one and gets none.
    EXPECT_EQ(logged(logs, platform::log::Level::Warn),
              (std::vector<std::string>{in_time, in_time, after, in_time + " (3 frames in all)"}));
  }
}

TEST_F(WindowSurfacesTest, ClosedWindowLosesItsExtractedCopyAndSurface) {
  const Entity primary = spawn_window(window_of(320, 240), true);
  const Entity other = spawn_window(window_of(320, 240));
  frame();
  // Copied out now, because the map entry is gone by the time the old and new surfaces are
  // compared.
  gpu::Surface closed_surface = surface(primary).surface;

  // Closing messages are handled after the window loop: a closing window that still exists is
  // updated, then dropped with its surface, and extracted anew by the next extraction.
  app_.world().resource_mut<kelvra_ecs::Messages<WindowClosing>>().write(WindowClosing{primary});
  window(primary).resolution.set_physical_resolution(400, 300);
  frame();
  EXPECT_FALSE(extracted().windows.contains(primary));
  EXPECT_FALSE(surfaces().surfaces.contains(primary));
  EXPECT_FALSE(surfaces().configured_windows.contains(primary));
  // The window entity still exists and is still marked primary, so the id stays although its
  // extracted copy was dropped.
  EXPECT_EQ(extracted().primary, primary);
  EXPECT_TRUE(surfaces().surfaces.contains(other));
  (void)configurations();
  frame();
  // The window is treated as new: it gets a fresh surface and a full configuration at the size set
  // before it closed.
  EXPECT_EQ(configurations(),
            std::vector<std::string>{
                "configure_surface 400x300 Bgra8UnormSrgb present Fifo alpha Opaque latency 2"});
  EXPECT_NE(surface(primary).surface, closed_surface);

  // A despawned window, or one whose handles went, is dropped likewise.
  app_.world().despawn(primary);
  app_.world().entity_mut(other).remove<RawHandleWrapper>();
  frame();
  EXPECT_TRUE(extracted().windows.empty());
  EXPECT_TRUE(surfaces().surfaces.empty());
  EXPECT_TRUE(surfaces().configured_windows.empty());
  // `primary` keeps the last id even after that entity is despawned, so it can name a window that
  // is absent from `windows`; look it up there before use.
  EXPECT_EQ(extracted().primary, primary);

  // A window without handles waits for them; messages about windows never extracted do nothing.
  app_.world().resource_mut<kelvra_ecs::Messages<WindowClosing>>().write(WindowClosing{other});
  frame();
  EXPECT_TRUE(extracted().windows.empty());
  // Giving the handles back is enough for the next frame to extract the window again; the entity
  // itself need not be spawned anew.
  app_.world().entity_mut(other).insert(headless_handles(99));
  frame();
  EXPECT_TRUE(extracted().windows.contains(other));
  EXPECT_TRUE(extracted(other).swap_chain_texture_view.has_value());
}

TEST_F(WindowSurfacesTest, SetSwapchainTextureDropsTheHeldTextureUnpresented) {
  const Entity entity = spawn_window(window_of(16, 16));
  frame();
  ExtractedWindow& window = extracted(entity);
  const gpu::Surface gpu_surface = surface(entity).surface;
  // The frame has already presented its own texture, so the surface has one free to acquire here.
  window.set_swapchain_texture(*gpu_surface.get_current_texture());  // held, as during a frame
  const auto held_view = window.swap_chain_texture_view->id();
  const std::uint64_t presented = gpu::null::presented_count(gpu_surface);
  // The surface has one texture to hand out, so a new frame comes from a second surface.
  const auto& instance = render_world().resource<renderer::RenderInstance>().value();
  // This is the GPU layer's handle type, which carries the headless size, and not the
  // kelvra_window type of the same name that the helpers above use.
  gpu::RawWindowHandle headless;
  headless.width = 16;
  headless.height = 16;
  const gpu::Surface second = *instance.create_surface(gpu::RawDisplayHandle{}, headless);
  gpu::SurfaceConfiguration config;
  config.width = 16;
  config.height = 16;
  config.format = TextureFormat::Bgra8Unorm;
  // The sRGB variant has to be declared here, because set_swapchain_texture() makes an sRGB view
  // of a texture that is not sRGB itself.
  config.view_formats = {TextureFormat::Bgra8UnormSrgb};
  second.configure(device_, config);
  window.set_swapchain_texture(*second.get_current_texture());
  // Replacing the held texture releases it without presenting, so the count stays where it was.
  EXPECT_EQ(gpu::null::presented_count(gpu_surface), presented);
  auto next = gpu_surface.get_current_texture();  // the dropped texture went back to its surface
  ASSERT_TRUE(next.has_value());
  next->present();
  EXPECT_EQ(gpu::null::presented_count(gpu_surface), presented + 1);
  EXPECT_NE(window.swap_chain_texture_view->id(), held_view);
  EXPECT_EQ(window.swap_chain_texture_view->value().format(), TextureFormat::Bgra8UnormSrgb);
  // Texture and view differ in format on purpose: the texture keeps the configured Bgra8Unorm, and
  // only the view is sRGB.
  EXPECT_EQ(window.swap_chain_texture->texture().format(), TextureFormat::Bgra8Unorm);
}

// Uses a plain app instead of the fixture, to show that the plugin can be added and updated when
// there is no render sub-app to fill.
TEST(WindowRenderPlugin, NameAndWithoutARenderApp) {
  EXPECT_EQ(WindowRenderPlugin{}.name(), "kelvra_render::view::window::WindowRenderPlugin");
  kelvra_app::App app;
  // The screenshot plugin it adds embeds its shader in the asset system.
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  app.add_plugins(WindowRenderPlugin{});
  // Screenshot requests are never taken without a render app: they stay pending.
  const kelvra_ecs::Entity request = app.world().spawn(screenshot::Screenshot::primary_window()).id();
  app.update();
  EXPECT_FALSE(app.world().contains_resource<ExtractedWindows>());
  EXPECT_TRUE(app.world().contains_resource<screenshot::CapturedScreenshots>());
  // A disconnected receiver means its sending end is gone, so no captured image can ever arrive
  // through it.
  EXPECT_TRUE(app.world().resource<screenshot::CapturedScreenshots>().receiver->receiver.is_disconnected());
  EXPECT_EQ(app.world().get<screenshot::Capturing>(request), nullptr);
  // Adding the plugin a second time panics. Only the plugin's name is looked for, since the rest
  // of the message is worded by the app.
  EXPECT_NE(panic_of([&] { app.add_plugins(WindowRenderPlugin{}); }).find("WindowRenderPlugin"),
            std::string::npos);
}

}  // namespace kelvra_render::view::window::window_test
