#pragma once

// Pipelined rendering: the render sub-app runs its `Render` schedule on a
// render thread of its own while the main world simulates the next frame.
// The sub-app is one object that moves between the two threads over two
// channels of one slot each; the threads meet only in `renderer_extract`, the
// extract function of the `RenderExtractApp` sub-app, which takes the render
// sub-app back, lets it extract from the main world and hands it on.

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/label/label.hpp>
#include <kelvra_tasks/channel.hpp>
#include <kelvra_tasks/future.hpp>

#include <pthread.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvra_app {
class SubApp;
}  // namespace kelvra_app
namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::pipelined_rendering {

// The stack of the render thread. The render schedule's systems run on it
// (the exclusive ones and those the pool does not take over), and so does
// the render graph, which recurses once per sub-graph; 8 MiB is the usual
// main-thread stack on Linux, fixed here so that the ulimit of the shell
// that started the program does not decide it. Only touched pages cost
// memory.
inline constexpr std::size_t RENDER_THREAD_STACK_SIZE = std::size_t{8} << 20;

// Target of the render thread's log lines.
inline constexpr std::string_view LOG_TARGET = "kelvra_render::pipelined_rendering";

// Label of the sub-app that carries `renderer_extract` as its extract
// function; it has no update schedule.
struct RenderExtractApp : kelvra_ecs::AppLabelBase<RenderExtractApp> {
  static constexpr std::string_view NAME = "RenderExtractApp";
};

// Main-world resource: the main thread's ends of the two channels, and
// whether the render sub-app is on the render thread. Only the main thread
// uses it.
//
// Dropping it while the render sub-app is on the render thread first waits
// for the sub-app to come back (the frame in progress to end) and drops it
// on the dropping thread, running meanwhile the tasks queued for that thread
// (the render world's systems bound to the main thread among them); the wait
// ends early when the render thread ended. Then the channel to the render
// thread closes, and the drop waits for the render thread to end (its last
// log line and its thread-locals included): a render thread still ending
// while the program's static destructors run would use what they destroy.
struct RenderAppChannels {
  // Carries the render sub-app to the render thread.
  kelvra_tasks::Sender<kelvra_app::SubApp> app_to_render_sender;
  // Carries it back.
  kelvra_tasks::Receiver<kelvra_app::SubApp> render_to_app_receiver;
  // True from a send to the render thread until the receive that takes the
  // sub-app back.
  bool render_app_in_render_thread = false;
  // The render thread the drop waits for, once its channel is closed; none
  // when no thread was started for these ends.
  std::optional<pthread_t> render_thread;

  // The future of `recv`.
  class Recv {
   public:
    using Output = std::optional<kelvra_app::SubApp>;
    Recv(Recv&&) noexcept;
    Recv& operator=(Recv&&) = delete;
    ~Recv();
    kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx);

   private:
    friend struct RenderAppChannels;
    explicit Recv(RenderAppChannels& channels);
    RenderAppChannels* channels_;
    kelvra_tasks::RecvFuture<kelvra_app::SubApp> receive_;
  };

  RenderAppChannels(kelvra_tasks::Sender<kelvra_app::SubApp> sender,
                    kelvra_tasks::Receiver<kelvra_app::SubApp> receiver) noexcept;
  // The moved-from value has no channel ends left to wait on.
  RenderAppChannels(RenderAppChannels&& other) noexcept;
  RenderAppChannels& operator=(RenderAppChannels&&) = delete;
  ~RenderAppChannels();

  // Hands the render sub-app to the render thread, waiting while the slot is
  // full; panics with "called `Result::unwrap()` on an `Err` value" when the
  // render thread is gone. Sets `render_app_in_render_thread`.
  void send_blocking(kelvra_app::SubApp render_app);
  // A future of the render sub-app coming back: ready with it (and the flag
  // cleared), or with nothing once the render thread has ended (the flag
  // unchanged). The future refers to this value, which must stay in place
  // until it is ready or dropped; the flag is written by the thread that
  // polls it, before the task ends.
  [[nodiscard]] Recv recv();
};

// The extract function of the `RenderExtractApp` sub-app, on the main
// thread, once per frame after the main update: waits for the render sub-app
// (running the compute pool's tasks and those of the main-thread executor
// meanwhile), runs its extraction from the main world and hands it back to
// the render thread. When the render thread has ended, it writes an
// `AppExit` with code 1 instead. The second world is not used.
void renderer_extract(kelvra_ecs::World& main_world, kelvra_ecs::World& own_world);

// Moves the render sub-app to its own render thread. Build adds the
// `RenderExtractApp` sub-app and a `MainThreadExecutor` to the main world;
// cleanup (the last plugin phase) moves the render sub-app into the channel
// and starts the render thread. Add it after the render plugin: without a
// render sub-app it does nothing.
struct PipelinedRenderingPlugin : kelvra_app::PluginBase<PipelinedRenderingPlugin> {
  void build(kelvra_app::App& app) override;
  void cleanup(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::pipelined_rendering

namespace kelvra_render {
using pipelined_rendering::PipelinedRenderingPlugin;
using pipelined_rendering::RenderAppChannels;
using pipelined_rendering::RenderExtractApp;
}  // namespace kelvra_render
