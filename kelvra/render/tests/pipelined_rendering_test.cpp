#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/multi_threaded_executor.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <platform/base/never_destroyed.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>
#include <platform/log/logger.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/testing/rerun.hpp>

#include "kelvra_render/pipelined_rendering.hpp"
#include "kelvra_render/render_app.hpp"

namespace kelvra_render::pipelined_rendering_test {

using namespace std::chrono_literals;
using kelvra_app::App;
using kelvra_app::SubApp;
using kelvra_ecs::MainThreadExecutor;
using kelvra_ecs::World;
using pipelined_rendering::LOG_TARGET;
using pipelined_rendering::RENDER_THREAD_STACK_SIZE;

// Long enough that only a fault (a wait that never ends) reaches it.
constexpr auto PATIENCE = 10s;

// What the test's systems saw, written from the render thread, the pool's
// workers and the main thread.
struct Probe {
  void push(std::string entry) {
    const std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  [[nodiscard]] std::vector<std::string> log() const {
    const std::lock_guard lock(mutex);
    return entries;
  }
  void open_gate() {
    const std::lock_guard lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
  // Waits until the gate is open; false when it stayed shut.
  bool wait_for_gate() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, PATIENCE, [&] { return gate_open; });
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;
  bool gate_open = false;
  std::atomic<int> frames{0};
  std::atomic<bool> frame_started{false};
  std::atomic<std::thread::id> render_thread{};
  std::atomic<std::size_t> render_stack_size{0};
  std::vector<std::thread::id> main_thread_system_threads;  // under mutex
  std::atomic<std::thread::id> witness_dropped_on{};
};

// A render-world resource that tells the thread it was dropped on.
struct DropWitness {
  explicit DropWitness(std::shared_ptr<Probe> p) : probe(std::move(p)) {}
  DropWitness(DropWitness&& other) noexcept = default;
  DropWitness& operator=(DropWitness&&) = delete;
  ~DropWitness() {
    if (probe) probe->witness_dropped_on.store(std::this_thread::get_id());
  }
  std::shared_ptr<Probe> probe;
};

// An app with a render sub-app reduced to what the hand-off sees: the
// `Render` update schedule, and an extract function that runs `RenderStartup`
// at its first call and `ExtractSchedule` at every call. The thread sanitizer
// build compiles these tests without the rest of the render module.
App render_thread_test_app() {
  App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{});
  SubApp render;
  render.set_update_schedule(Render{});
  render.add_schedule(kelvra_ecs::Schedule(RenderStartup{}));
  render.add_schedule(kelvra_ecs::Schedule(ExtractSchedule{}));
  render.add_schedule(kelvra_ecs::Schedule(Render{}));
  render.set_extract([startup_pending = true](World&, World& render_world) mutable {
    if (std::exchange(startup_pending, false)) render_world.run_schedule(RenderStartup{});
    render_world.run_schedule(ExtractSchedule{});
  });
  app.insert_sub_app(RenderApp{}, std::move(render));
  return app;
}

// The test app with the render sub-app set up by `setup`, through the plugin
// phases of the pipelined rendering plugin.
App pipelined_app(const std::function<void(SubApp&)>& setup) {
  App app = render_thread_test_app();
  setup(*app.get_sub_app_mut(RenderApp{}));
  app.add_plugins(PipelinedRenderingPlugin{});
  app.finish();
  app.cleanup();
  return app;
}

std::size_t current_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

template <class F>
bool eventually(F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(PipelinedRendering, PluginPhasesHandTheRenderAppToTheRenderThread) {
  App app = pipelined_app([](SubApp&) {});
  EXPECT_NE(app.get_sub_app(RenderExtractApp{}), nullptr);
  EXPECT_EQ(app.get_sub_app(RenderApp{}), nullptr);
  auto* channels = app.world().get_resource_mut<RenderAppChannels>();
  ASSERT_NE(channels, nullptr);
  EXPECT_FALSE(channels->render_app_in_render_thread);
  const auto& main_thread = app.world().resource<MainThreadExecutor>();
  EXPECT_TRUE(main_thread.executor->is_owned_by_current_thread());

  // The sub-app waits in the slot back to the main thread, its world naming
  // the main thread's executor.
  auto render_app = channels->render_to_app_receiver.try_recv();
  ASSERT_TRUE(render_app.has_value());
  EXPECT_EQ(render_app->world().resource<MainThreadExecutor>().executor, main_thread.executor);
  EXPECT_EQ(render_app->update_schedule(), Render{}.intern());
  channels->send_blocking(std::move(*render_app));
  EXPECT_TRUE(channels->render_app_in_render_thread);
}

TEST(PipelinedRendering, WithoutARenderAppNothingChanges) {
  App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, PipelinedRenderingPlugin{});
  app.finish();
  app.cleanup();
  EXPECT_EQ(app.get_sub_app(RenderExtractApp{}), nullptr);
  EXPECT_FALSE(app.world().contains_resource<RenderAppChannels>());
  EXPECT_FALSE(app.world().contains_resource<MainThreadExecutor>());
  app.update();
}

TEST(PipelinedRendering, CleanupPanicsWhenTheRenderAppWasRemoved) {
  App app = render_thread_test_app();
  app.add_plugins(PipelinedRenderingPlugin{});
  app.sub_apps().labelled.erase(RenderApp{}.intern());
  app.finish();
  try {
    app.cleanup();
    FAIL() << "cleanup went on without the render sub-app";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(),
              "Unable to get RenderApp. Another plugin may have removed the RenderApp before "
              "PipelinedRenderingPlugin");
  }
  EXPECT_FALSE(app.world().contains_resource<RenderAppChannels>());
}

// The first extraction takes the sub-app from the slot without the render
// thread; each later one waits for the frame before it. The render thread
// renders frame N while the main thread runs update N + 1.
TEST(PipelinedRendering, FramesRunOneBehindTheMainUpdate) {
  auto probe = std::make_shared<Probe>();
  std::optional<App> app = pipelined_app([&](SubApp& render) {
    render.add_systems(RenderStartup{}, kelvra_ecs::into_system([probe] { probe->push("startup"); }));
    render.add_systems(ExtractSchedule{}, kelvra_ecs::into_system([probe] { probe->push("extract"); }));
    // Exclusive: it runs on the thread that runs the schedule.
    render.add_systems(Render{}, kelvra_ecs::into_system([probe](World&) {
                         const int frame = ++probe->frames;
                         probe->render_thread = std::this_thread::get_id();
                         probe->render_stack_size = current_stack_size();
                         probe->push("render " + std::to_string(frame));
                         probe->frame_started = true;
                         if (frame == 1 && !probe->wait_for_gate()) probe->push("frame 1 was never let go");
                       }));
  });
  // The second main update finds frame 1 at the gate and lets it go.
  auto main_updates = std::make_shared<std::atomic<int>>(0);
  app->add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([probe, main_updates] {
                     if (++*main_updates != 2) return;
                     const bool held =
                         eventually([&] { return probe->frame_started.load(); }) && probe->frames == 1;
                     probe->push(held ? "main 2 while frame 1 renders" : "main 2 without frame 1");
                     probe->open_gate();
                   }));

  for (int i = 0; i < 3; ++i) app->update();
  EXPECT_TRUE(app->world().resource<RenderAppChannels>().render_app_in_render_thread);
  app.reset();  // waits for frame 3
  EXPECT_EQ(probe->log(),
            (std::vector<std::string>{"startup", "extract", "render 1", "main 2 while frame 1 renders",
                                      "extract", "render 2", "extract", "render 3"}));
  EXPECT_NE(probe->render_thread.load(), std::this_thread::get_id());
  EXPECT_EQ(probe->render_stack_size.load(), RENDER_THREAD_STACK_SIZE);
}

// The panic ends the render thread; the next extraction finds it gone and
// ends the app with an error instead of waiting. An app without `AppExit`
// messages is told so in the log, and goes on.
TEST(PipelinedRendering, APanickingRenderSystemEndsTheAppWithCode1) {
  for (const bool with_exit_messages : {true, false}) {
    SCOPED_TRACE(with_exit_messages ? "with AppExit messages" : "without AppExit messages");
    const platform::log::CaptureLogs logs;
    App app = render_thread_test_app();
    app.get_sub_app_mut(RenderApp{})->add_systems(Render{}, kelvra_ecs::into_system([] {
                                                    platform::base::panic("a render system failed");
                                                  }));
    app.add_plugins(PipelinedRenderingPlugin{});
    if (!with_exit_messages) (void)app.world().remove_resource<kelvra_ecs::Messages<kelvra_app::AppExit>>();
    auto frames = std::make_shared<int>(0);
    app.set_runner([frames](App running) {
      running.finish();
      running.cleanup();
      for (; *frames < 3; ++*frames) {
        running.update();
        if (std::optional<kelvra_app::AppExit> exit = running.should_exit()) {
          EXPECT_EQ(running.world().resource<kelvra_ecs::Messages<kelvra_app::AppExit>>().len(), 1u);
          return *exit;
        }
      }
      return kelvra_app::AppExit::success();
    });
    const kelvra_app::AppExit exit = app.run();
    std::size_t unsent = 0;
    for (const platform::log::Record& record : logs.records()) {
      if (record.target == "kelvra_ecs::world" && record.level == platform::log::Level::Error &&
          record.message.starts_with("Unable to send message `kelvra_app::AppExit`")) {
        ++unsent;
      }
    }
    if (with_exit_messages) {
      // Frame 1 went to the render thread; the second extraction found it gone.
      EXPECT_EQ(exit, kelvra_app::AppExit::from_code(1));
      EXPECT_EQ(*frames, 1);
      EXPECT_EQ(unsent, 0u);
    } else {
      EXPECT_EQ(exit, kelvra_app::AppExit::success());
      EXPECT_EQ(*frames, 3);
      EXPECT_EQ(unsent, 2u);
    }
  }
}

TEST(PipelinedRendering, DroppingTheAppWaitsForTheFrameInProgress) {
  const platform::log::CaptureLogs logs;
  auto probe = std::make_shared<Probe>();
  std::optional<App> app = pipelined_app([&](SubApp& render) {
    render.world().insert_resource(DropWitness(probe));
    render.add_systems(Render{}, kelvra_ecs::into_system([probe] {
                         probe->frame_started = true;
                         probe->push(probe->wait_for_gate() ? "frame done" : "the frame was never let go");
                       }));
  });
  app->update();
  ASSERT_TRUE(eventually([&] { return probe->frame_started.load(); }));
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    probe->open_gate();
  });
  app.reset();
  opener.join();
  // The frame ended before the drop did, and the render world went with the
  // app, on this thread.
  EXPECT_EQ(probe->log(), std::vector<std::string>{"frame done"});
  EXPECT_EQ(probe->witness_dropped_on.load(), std::this_thread::get_id());
  // Then the render thread sees its channel closed and ends.
  EXPECT_TRUE(eventually([&] {
    for (const platform::log::Record& record : logs.records()) {
      if (record.message == "exiting pipelined rendering thread" && record.target == LOG_TARGET &&
          record.level == platform::log::Level::Debug) {
        return true;
      }
    }
    return false;
  }));
}

// A render system bound to the main thread runs there: during the main
// thread's wait in the extraction, and in the wait of the drop.
TEST(PipelinedRendering, MainThreadRenderSystemsRunOnTheMainThread) {
  auto probe = std::make_shared<Probe>();
  std::optional<App> app = pipelined_app([&](SubApp& render) {
    render.add_systems(Render{}, kelvra_ecs::into_system([probe](kelvra_ecs::NonSendMarker) {
                         const std::lock_guard lock(probe->mutex);
                         probe->main_thread_system_threads.push_back(std::this_thread::get_id());
                       }));
  });
  for (int i = 0; i < 3; ++i) app->update();
  app.reset();
  const std::lock_guard lock(probe->mutex);
  EXPECT_EQ(probe->main_thread_system_threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

// An app still alive when the program ends: kept in a static, so that it is
// dropped by the exit handlers, after the main thread's thread-locals are
// gone, while its render thread renders a frame that needs the main thread.
// The child ends either by returning from the test or by `exit` from a system
// of the app itself; either way the drop waits for that frame (running the
// main-thread system), drops the render world on the main thread and ends the
// render thread, and the program exits with 0.
namespace static_app {

constexpr const char* BY_RETURN = "KESTRY_STATIC_APP_ENDS_BY_RETURN";
constexpr const char* BY_EXIT = "KESTRY_STATIC_APP_ENDS_BY_EXIT";
constexpr const char* TEST_NAME = "PipelinedRendering.AnAppAliveWhenTheProgramEndsEndsCleanly";
constexpr int EXIT_FRAME = 3;

std::thread::id main_thread_id;

void say(const char* text) { (void)!write(STDOUT_FILENO, text, std::char_traits<char>::length(text)); }

// Render-world resource: says where the render world went.
struct EndWitness {
  EndWitness() = default;
  EndWitness(EndWitness&& other) noexcept : armed(std::exchange(other.armed, false)) {}
  EndWitness& operator=(EndWitness&&) = delete;
  ~EndWitness() {
    if (!armed) return;
    say(std::this_thread::get_id() == main_thread_id ? "render world dropped on the main thread\n"
                                                     : "render world dropped on another thread\n");
  }
  bool armed = true;
};

std::unique_ptr<App>& kept_app() {
  static std::unique_ptr<App> app;
  return app;
}

void run_child(bool by_exit) {
  main_thread_id = std::this_thread::get_id();
  kept_app() = std::make_unique<App>(pipelined_app([](SubApp& render) {
    render.world().insert_resource(EndWitness{});
    // Every frame needs the main thread, which ticks its executor only while
    // it waits for the render sub-app: the last frame is still in progress
    // when the program begins to end.
    render.add_systems(Render{}, kelvra_ecs::into_system([](kelvra_ecs::NonSendMarker) {
                         if (std::this_thread::get_id() != main_thread_id) say("main-thread system elsewhere\n");
                       }));
  }));
  App& app = *kept_app();
  if (by_exit) {
    auto frames = std::make_shared<int>(0);
    // Exclusive: it runs on the main thread, which runs the schedule.
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([frames](World&) {
                      if (++*frames == EXIT_FRAME) std::exit(0);
                    }));
  }
  for (int i = 0; i < EXIT_FRAME + 1; ++i) app.update();
  if (by_exit) say("the app did not exit\n");
}

}  // namespace static_app

TEST(PipelinedRendering, AnAppAliveWhenTheProgramEndsEndsCleanly) {
  for (const char* variable : {static_app::BY_RETURN, static_app::BY_EXIT}) {
    if (std::getenv(variable) != nullptr) {
      static_app::run_child(variable == static_app::BY_EXIT);
      return;
    }
  }
  for (const char* variable : {static_app::BY_RETURN, static_app::BY_EXIT}) {
    SCOPED_TRACE(variable);
    const auto [status, output] =
        platform::testing::rerun_with(variable, {std::string("--gtest_filter=") + static_app::TEST_NAME}, true);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("render world dropped on the main thread\n"), std::string::npos) << output;
    for (const char* fault : {"Sanitizer", "runtime error", "double free", "elsewhere", "did not exit"}) {
      EXPECT_EQ(output.find(fault), std::string::npos) << fault << " in:\n" << output;
    }
  }
}

// An app whose last frame is still drawing when the program ends, at every way a program ends: the
// render frame is held at a gate, mid-frame, until the program is ending, and then makes a pipeline
// of its own and draws with it (the GPU layer's command storage pool, the logger, the interned
// labels, the driver's shader compiler) while the exit handlers run. The gate opens in the
// destructor of the app's keeper, before the app itself goes: every static made after the app (the
// command storage pool, and the driver's statics made lazily by the frames before) has met its exit
// handler by then, and every static made before it has too when the app is kept at namespace scope.
// A leaked app is never dropped: an exit handler registered before it was made (so after every
// static of the driver is gone) opens the gate and waits for the frame. `quick_exit` runs no static destructor; the process ends with the frame still
// held. Each ending runs in a child, which must exit with 0 and print no sanitizer report.
namespace frame_in_flight {

enum class Ending : std::uint8_t { Return, ExitInMain, ExitFromSystem, QuickExit };
enum class Keeper : std::uint8_t { FunctionLocal, NamespaceScope, Leaked };

// The GPU back end the frame records on: the null one, or the Vulkan one on the software driver,
// whose own threads then compile the frame's shaders and run its submission while the program ends.
enum class Backend : std::uint8_t { Null, Vulkan };

struct Case {
  const char* variable;
  Ending ending;
  Keeper keeper;
  Backend backend;
};

constexpr Case CASES[] = {
    {"KESTRY_IN_FLIGHT_RETURN_FUNCTION_LOCAL", Ending::Return, Keeper::FunctionLocal, Backend::Null},
    {"KESTRY_IN_FLIGHT_RETURN_NAMESPACE_SCOPE", Ending::Return, Keeper::NamespaceScope, Backend::Null},
    {"KESTRY_IN_FLIGHT_EXIT_IN_MAIN_FUNCTION_LOCAL", Ending::ExitInMain, Keeper::FunctionLocal, Backend::Null},
    {"KESTRY_IN_FLIGHT_EXIT_IN_MAIN_NAMESPACE_SCOPE", Ending::ExitInMain, Keeper::NamespaceScope, Backend::Null},
    {"KESTRY_IN_FLIGHT_EXIT_FROM_SYSTEM_FUNCTION_LOCAL", Ending::ExitFromSystem, Keeper::FunctionLocal,
     Backend::Null},
    {"KESTRY_IN_FLIGHT_EXIT_FROM_SYSTEM_NAMESPACE_SCOPE", Ending::ExitFromSystem, Keeper::NamespaceScope,
     Backend::Null},
    {"KESTRY_IN_FLIGHT_EXIT_FROM_SYSTEM_LEAKED", Ending::ExitFromSystem, Keeper::Leaked, Backend::Null},
    {"KESTRY_IN_FLIGHT_QUICK_EXIT_FUNCTION_LOCAL", Ending::QuickExit, Keeper::FunctionLocal, Backend::Null},
    {"KESTRY_IN_FLIGHT_QUICK_EXIT_NAMESPACE_SCOPE", Ending::QuickExit, Keeper::NamespaceScope, Backend::Null},
#if !defined(__SANITIZE_THREAD__)
    // The software driver is not built for the thread sanitizer, which would report its own
    // threads' work.
    {"KESTRY_IN_FLIGHT_VULKAN_RETURN_FUNCTION_LOCAL", Ending::Return, Keeper::FunctionLocal, Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_RETURN_NAMESPACE_SCOPE", Ending::Return, Keeper::NamespaceScope, Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_EXIT_IN_MAIN_NAMESPACE_SCOPE", Ending::ExitInMain, Keeper::NamespaceScope,
     Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_RETURN_LEAKED", Ending::Return, Keeper::Leaked, Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_EXIT_FROM_SYSTEM_FUNCTION_LOCAL", Ending::ExitFromSystem, Keeper::FunctionLocal,
     Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_EXIT_FROM_SYSTEM_NAMESPACE_SCOPE", Ending::ExitFromSystem, Keeper::NamespaceScope,
     Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_EXIT_FROM_SYSTEM_LEAKED", Ending::ExitFromSystem, Keeper::Leaked, Backend::Vulkan},
    {"KESTRY_IN_FLIGHT_VULKAN_QUICK_EXIT_NAMESPACE_SCOPE", Ending::QuickExit, Keeper::NamespaceScope,
     Backend::Vulkan},
#endif
};

constexpr const char* TEST_NAME = "PipelinedRendering.AFrameInFlightWhenTheProgramEndsEndsCleanly";
// The render frame held at the gate; the frames before it made the statics a frame reaches.
constexpr int HELD_FRAME = 3;

void say(const char* text) { (void)!write(STDOUT_FILENO, text, std::char_traits<char>::length(text)); }

// The gate the held frame waits at. Never destroyed: the render thread waits at it while the
// program ends.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool open = false;
  bool held_frame_finished = false;
  std::atomic<int> frames{0};
  std::thread::id main_thread;
};

Gate& gate() {
  static platform::base::NeverDestroyed<Gate> instance;
  return instance.get();
}

// Waits until the render frame is held at the gate; a child whose frame never got there ends with
// 3 and says so.
void wait_until_held() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  if (!g.changed.wait_for(lock, PATIENCE, [&] { return g.holding; })) {
    say("the frame was never held\n");
    std::_Exit(3);
  }
}

void open_gate() {
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  g.open = true;
  g.changed.notify_all();
}

// The exit handler of a leaked app: nothing waits for its frame, so this handler does.
void open_gate_and_wait_for_the_frame() {
  open_gate();
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  if (!g.changed.wait_for(lock, PATIENCE, [&] { return g.held_frame_finished; })) say("the frame never finished\n");
}

// A fragment shader of the frame's own, so that the driver compiles it anew in that frame.
std::string frame_shader(int frame) {
  return "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
         "  return vec4<f32>(f32(i & 1u) * 4.0 - 1.0, f32(i >> 1u) * 4.0 - 1.0, 0.0, 1.0);\n"
         "}\n"
         "@fragment fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {\n"
         "  var c = vec4<f32>(0.0);\n"
         "  for (var k = 0; k < 8; k++) { c += sin(p * f32(k + " +
         std::to_string(frame) + ")); }\n  return c;\n}\n";
}

// Draws a full-target triangle a few times with a pipeline made for this frame: work that keeps the
// software driver's threads busy for a while after the submission.
void draw_with_a_new_pipeline(const platform::gpu::Device& device, const platform::gpu::CommandEncoder& encoder,
                              int frame) {
  namespace gpu = platform::gpu;
  const gpu::ShaderModule module =
      device.create_shader_module({"frame", gpu::ShaderSource::from_wgsl(frame_shader(frame))});
  gpu::RenderPipelineDescriptor pipeline;
  pipeline.label = "frame";
  pipeline.vertex.module = module;
  pipeline.fragment = gpu::FragmentState{
      module, std::nullopt, {}, {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
  gpu::TextureDescriptor texture;
  texture.label = "frame";
  texture.size = {1024, 1024, 1};
  texture.format = gpu::TextureFormat::Rgba8Unorm;
  texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = "frame";
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      device.create_texture(texture).create_view(gpu::TextureViewDescriptor{}),
      std::nullopt,
      {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
  gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
  pass.set_pipeline(device.create_render_pipeline(pipeline));
  for (int i = 0; i < 16; ++i) pass.draw(0, 3);
  pass.end();
}

// The render frame: held at frame HELD_FRAME until the gate opens, then makes a pipeline, records,
// submits and drops a command buffer that draws with it (whose storage goes back to the GPU layer's
// pool) and writes a log record, as a frame does; the driver's threads run the submission while the
// program goes on ending.
void draw(const platform::gpu::Device& device, const platform::gpu::Queue& queue) {
  Gate& g = gate();
  const int frame = ++g.frames;
  if (frame == HELD_FRAME) {
    std::unique_lock lock(g.mutex);
    g.holding = true;
    g.changed.notify_all();
    if (!g.changed.wait_for(lock, PATIENCE, [&] { return g.open; })) say("the gate never opened\n");
  }
  const platform::gpu::CommandEncoder encoder = device.create_command_encoder();
  encoder.push_debug_group("frame");
  draw_with_a_new_pipeline(device, encoder, frame);
  encoder.pop_debug_group();
  (void)queue.submit(encoder.finish());
  platform::log::debug(LOG_TARGET, "frame {} recorded", frame);
  if (frame == HELD_FRAME) {
    say("the held frame finished\n");
    const std::lock_guard lock(g.mutex);
    g.held_frame_finished = true;
    g.changed.notify_all();
  }
}

// Installed in the child: the records of the held frame reach standard output through it.
struct FrameLogger final : platform::log::Logger {
  [[nodiscard]] bool enabled(platform::log::Level, std::string_view target) const override {
    return target == LOG_TARGET;
  }
  void log(const platform::log::Record& record) override {
    if (record.message == "frame " + std::to_string(HELD_FRAME) + " recorded") say("the held frame logged\n");
  }
};

// Render-world resource: says on which thread the render world was dropped.
struct EndWitness {
  EndWitness() = default;
  EndWitness(EndWitness&& other) noexcept : armed(std::exchange(other.armed, false)) {}
  EndWitness& operator=(EndWitness&&) = delete;
  ~EndWitness() {
    if (!armed) return;
    say(std::this_thread::get_id() == gate().main_thread ? "render world dropped on the main thread\n"
                                                         : "render world dropped on another thread\n");
  }
  bool armed = true;
};

// A device of the back end; a machine without a Vulkan driver ends the child with "no Vulkan
// device", which the parent passes over.
std::pair<platform::gpu::Device, platform::gpu::Queue> make_device(Backend backend) {
  if (backend == Backend::Vulkan) {
    // The software driver keeps what it compiled in a cache on disk: a frame whose shaders it finds
    // there compiles nothing while the program ends.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    auto made = platform::testing::vulkan_device();
    if (!made) {
      say("no Vulkan device\n");
      std::_Exit(0);
    }
    return std::move(*made);
  }
  platform::gpu::InstanceDescriptor descriptor;
  descriptor.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Instance instance(descriptor);
  const platform::gpu::Adapter adapter = platform::gpu::null::adapter(instance, platform::gpu::null::Preset::Full);
  auto made = adapter.request_device(platform::gpu::DeviceDescriptor{});
  if (!made) platform::base::panic(made.error().message);
  return std::move(*made);
}

App make_app(Backend backend, bool exit_from_system) {
  auto made = make_device(backend);
  const platform::gpu::Device device = std::move(made.first);
  const platform::gpu::Queue queue = std::move(made.second);
  App app = pipelined_app([&](SubApp& render) {
    render.world().insert_resource(EndWitness{});
    render.add_systems(Render{}, kelvra_ecs::into_system([device, queue] { draw(device, queue); }));
  });
  if (exit_from_system) {
    // Exclusive: it runs on the main thread, which runs the schedule, while the render thread
    // draws the frame before.
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([frames = 0](World&) mutable {
                      if (++frames <= HELD_FRAME) return;
                      wait_until_held();
                      std::exit(0);
                    }));
  }
  return app;
}

// Its destructor opens the gate before the app goes: the held frame goes on while the app's drop
// waits for it.
struct KeptApp {
  explicit KeptApp(App made) : app(std::move(made)) {}
  KeptApp(const KeptApp&) = delete;
  KeptApp& operator=(const KeptApp&) = delete;
  ~KeptApp() { open_gate(); }
  App app;
};

// Made before `main`, filled in the child: destroyed after every static made later.
std::optional<KeptApp> namespace_scope_app;

App& keep(const Case& c) {
  const bool exit_from_system = c.ending == Ending::ExitFromSystem;
  switch (c.keeper) {
    case Keeper::NamespaceScope:
      return namespace_scope_app.emplace(make_app(c.backend, exit_from_system)).app;
    case Keeper::FunctionLocal: {
      static KeptApp function_local_app(make_app(c.backend, exit_from_system));
      return function_local_app.app;
    }
    case Keeper::Leaked: {
      // Registered before the GPU is reached: it runs after every exit handler of the driver.
      std::atexit(&open_gate_and_wait_for_the_frame);
      static platform::base::NeverDestroyed<App> leaked_app(make_app(c.backend, exit_from_system));
      return leaked_app.get();
    }
  }
  std::abort();
}

void run_child(const Case& c) {
  gate().main_thread = std::this_thread::get_id();
  (void)platform::log::install_logger(std::make_unique<FrameLogger>());
  App& app = keep(c);
  for (int i = 0; i < HELD_FRAME; ++i) app.update();
  // Render frame HELD_FRAME is on the render thread now.
  switch (c.ending) {
    case Ending::Return:
      wait_until_held();
      return;
    case Ending::ExitInMain:
      wait_until_held();
      std::exit(0);
    case Ending::ExitFromSystem:
      app.update();
      say("the app did not exit\n");
      return;
    case Ending::QuickExit:
      wait_until_held();
      std::quick_exit(0);
  }
}

}  // namespace frame_in_flight

TEST(PipelinedRendering, AFrameInFlightWhenTheProgramEndsEndsCleanly) {
  for (const frame_in_flight::Case& c : frame_in_flight::CASES) {
    if (std::getenv(c.variable) != nullptr) {
      frame_in_flight::run_child(c);
      return;
    }
  }
  for (const frame_in_flight::Case& c : frame_in_flight::CASES) {
    SCOPED_TRACE(c.variable);
    const auto [status, output] = platform::testing::rerun_with(
        c.variable, {std::string("--gtest_filter=") + frame_in_flight::TEST_NAME}, true);
    EXPECT_EQ(status, 0) << output;
    if (output.find("no Vulkan device\n") != std::string::npos) continue;
    if (c.ending == frame_in_flight::Ending::QuickExit) {
      // Nothing is destroyed: the frame is still held when the process is gone.
      EXPECT_EQ(output.find("the held frame finished\n"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find("the held frame finished\n"), std::string::npos) << output;
      EXPECT_NE(output.find("the held frame logged\n"), std::string::npos) << output;
      // A leaked app's render world is never dropped.
      EXPECT_EQ(output.find("render world dropped on the main thread\n") != std::string::npos,
                c.keeper != frame_in_flight::Keeper::Leaked)
          << output;
    }
    for (const char* fault : {"Sanitizer", "runtime error", "double free", "was never held", "never opened",
                              "never finished", "another thread", "did not exit"}) {
      EXPECT_EQ(output.find(fault), std::string::npos) << fault << " in:\n" << output;
    }
  }
}

}  // namespace kelvra_render::pipelined_rendering_test
