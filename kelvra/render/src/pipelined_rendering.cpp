#include "kelvra_render/pipelined_rendering.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/multi_threaded_executor.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/thread_executor.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>
#include <platform/base/program_end.hpp>
#include <platform/log/log.hpp>

#include <pthread.h>

#include <exception>
#include <memory>
#include <utility>

#include "kelvra_render/render_app.hpp"

namespace kelvra_render::pipelined_rendering {

using kelvra_app::SubApp;

namespace pipelined_rendering_detail {

// A send to the other thread found it gone: the two threads hand one
// sub-app back and forth, so this cannot happen while both run as designed.
constexpr const char* SEND_FAILED = "called `Result::unwrap()` on an `Err` value";

// Opens a scope on `pool` whose one task awaits `future`, and answers its
// output. While the future waits, the calling thread runs the tasks of its
// own thread executor, of `external` when this thread owns it, and of the
// pool's shared queue.
template <class F>
typename F::Output await_while_working(kelvra_tasks::TaskPool& pool,
                                       const kelvra_tasks::ThreadExecutor* external, F future) {
  {
    // The value is often there already (a render frame shorter than the
    // main update): then it is taken here, without a task or a wake-up. A
    // pending poll leaves a waker that wakes nothing; the task's first poll
    // replaces it, and a send in between is seen by that poll.
    const kelvra_tasks::Waker nobody;
    kelvra_tasks::Context cx(nobody);
    kelvra_tasks::Poll<typename F::Output> first = future.poll(cx);
    if (first.is_ready()) return first.take();
  }
  auto results = pool.scope_with_executor<typename F::Output>(
      true, external,
      [&](const kelvra_tasks::Scope<typename F::Output>& scope) { scope.spawn_future(std::move(future)); });
  if (results.empty()) platform::base::panic("the receive of the render sub-app left no result");
  return std::move(results.back());
}

void write_error_exit(kelvra_ecs::World& world) {
  if (auto* messages = world.get_resource_mut<kelvra_ecs::Messages<kelvra_app::AppExit>>()) {
    messages->write(kelvra_app::AppExit::from_code(1));
    return;
  }
  platform::log::error("kelvra_ecs::world",
                       "Unable to send message `kelvra_app::AppExit`\n\tMessages must be initialized using "
                       "`app.add_message::<kelvra_app::AppExit>()`");
}

// The render thread's ends of the two channels.
struct RenderThread {
  kelvra_tasks::Receiver<SubApp> from_app;
  kelvra_tasks::Sender<SubApp> to_app;
};

// Until the channel from the main thread closes: receives the render
// sub-app (running compute-pool tasks while it waits), updates it, and sends
// it back. A panic leaves through here, dropping the sub-app on this thread.
void render_loop(const RenderThread& ends) {
  kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get();
  for (;;) {
    auto received = await_while_working(pool, nullptr, ends.from_app.recv());
    if (!received) break;
    SubApp render_app = std::move(*received);
    render_app.update();
    // A failed send hands the sub-app back in the error, which drops it here.
    if (!ends.to_app.send_blocking(std::move(render_app))) break;
  }
  platform::log::debug(LOG_TARGET, "exiting pipelined rendering thread");
}

void* render_thread_entry(void* arg) {
  std::unique_ptr<RenderThread> ends(static_cast<RenderThread*>(arg));
  // An `exit` from a render system first lets the GPU layer finish the work in flight.
  const platform::base::ProgramEndWatch watch;
  try {
    render_loop(*ends);
  } catch (const platform::base::Panic&) {
    // Reported to the panic hook where it was raised. The render sub-app is
    // gone with the unwound loop; dropping the ends below closes the channel
    // to the main thread, whose next extraction ends the app.
  } catch (const std::exception& error) {
    platform::log::error(LOG_TARGET, "the render thread failed: {}", error.what());
  } catch (...) {
    platform::log::error(LOG_TARGET, "the render thread failed");
  }
  ends.reset();
  return nullptr;
}

// Starts the render thread with its channel ends; the thread's handle is
// kept for the drop of the channels, which waits for the thread to end.
pthread_t spawn_render_thread(RenderThread ends) {
  auto start = std::make_unique<RenderThread>(std::move(ends));
  pthread_attr_t attr;
  pthread_t thread{};
  int err = pthread_attr_init(&attr);
  if (err == 0) {
    err = pthread_attr_setstacksize(&attr, RENDER_THREAD_STACK_SIZE);
    if (err == 0) err = pthread_create(&thread, &attr, &render_thread_entry, start.get());
    pthread_attr_destroy(&attr);
  }
  if (err != 0) platform::base::panic("failed to spawn thread");
  // The thread owns it now.
  (void)start.release();
  return thread;
}

}  // namespace pipelined_rendering_detail

// ---- RenderAppChannels ------------------------------------------------------

RenderAppChannels::Recv::Recv(RenderAppChannels& channels)
    : channels_(&channels), receive_(channels.render_to_app_receiver.recv()) {}

RenderAppChannels::Recv::Recv(Recv&& other) noexcept
    : channels_(other.channels_), receive_(std::move(other.receive_)) {}

RenderAppChannels::Recv::~Recv() = default;

kelvra_tasks::Poll<RenderAppChannels::Recv::Output> RenderAppChannels::Recv::poll(kelvra_tasks::Context& cx) {
  auto polled = receive_.poll(cx);
  if (polled.is_pending()) return kelvra_tasks::PENDING;
  auto received = polled.take();
  if (!received) return Output();
  channels_->render_app_in_render_thread = false;
  return Output(std::move(*received));
}

RenderAppChannels::RenderAppChannels(kelvra_tasks::Sender<SubApp> sender,
                                     kelvra_tasks::Receiver<SubApp> receiver) noexcept
    : app_to_render_sender(std::move(sender)), render_to_app_receiver(std::move(receiver)) {}

RenderAppChannels::RenderAppChannels(RenderAppChannels&& other) noexcept
    : app_to_render_sender(std::move(other.app_to_render_sender)),
      render_to_app_receiver(std::move(other.render_to_app_receiver)),
      render_app_in_render_thread(std::exchange(other.render_app_in_render_thread, false)),
      render_thread(std::exchange(other.render_thread, std::nullopt)) {}

RenderAppChannels::~RenderAppChannels() {
  if (render_app_in_render_thread) {
    // Wait for the frame in progress: the sub-app comes back, or the render
    // thread ends. The render frame may need this thread (systems bound to
    // the main thread run on its executor), so the wait runs its tasks.
    std::optional<SubApp> render_app;
    if (kelvra_tasks::TaskPool* pool = kelvra_tasks::ComputeTaskPool::try_get()) {
      render_app = pipelined_rendering_detail::await_while_working(*pool, nullptr, recv());
    } else if (auto received = render_to_app_receiver.recv_blocking()) {
      render_app.emplace(std::move(*received));
    }
    // Dropped here, on the dropping thread.
    render_app.reset();
    render_app_in_render_thread = false;
  }
  if (render_thread) {
    // Closing the channel to the render thread ends it: its next receive
    // fails (or it has ended already).
    { const kelvra_tasks::Sender<SubApp> closing = std::move(app_to_render_sender); }
    (void)pthread_join(*render_thread, nullptr);
    render_thread.reset();
  }
  // The receiver goes next, with a sub-app still in its slot.
}

void RenderAppChannels::send_blocking(SubApp render_app) {
  if (!app_to_render_sender.send_blocking(std::move(render_app)))
    platform::base::panic(pipelined_rendering_detail::SEND_FAILED);
  render_app_in_render_thread = true;
}

RenderAppChannels::Recv RenderAppChannels::recv() { return Recv(*this); }

// ---- extraction ---------------------------------------------------------------

void renderer_extract(kelvra_ecs::World& main_world, kelvra_ecs::World&) {
  main_world.resource_scope<kelvra_ecs::MainThreadExecutor>([](kelvra_ecs::World& world,
                                                               kelvra_ecs::MainThreadExecutor& main_thread) {
    world.resource_scope<RenderAppChannels>([&](kelvra_ecs::World& world, RenderAppChannels& channels) {
      kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get();
      std::optional<SubApp> render_app =
          pipelined_rendering_detail::await_while_working(pool, main_thread.executor.get(), channels.recv());
      if (!render_app) {
        // The render thread has ended (a render system panicked).
        pipelined_rendering_detail::write_error_exit(world);
        return;
      }
      render_app->extract(world);
      channels.send_blocking(std::move(*render_app));
    });
  });
}

// ---- plugin -------------------------------------------------------------------

void PipelinedRenderingPlugin::build(kelvra_app::App& app) {
  if (app.get_sub_app(RenderApp{}) == nullptr) return;
  app.world().insert_resource(kelvra_ecs::MainThreadExecutor{});
  SubApp extract_app;
  extract_app.set_extract(&renderer_extract);
  app.insert_sub_app(RenderExtractApp{}, std::move(extract_app));
}

void PipelinedRenderingPlugin::cleanup(kelvra_app::App& app) {
  if (app.get_sub_app(RenderExtractApp{}) == nullptr) return;
  auto [app_to_render_sender, app_to_render_receiver] = kelvra_tasks::bounded<SubApp>(1);
  auto [render_to_app_sender, render_to_app_receiver] = kelvra_tasks::bounded<SubApp>(1);

  auto& labelled = app.sub_apps().labelled;
  const auto found = labelled.find(RenderApp{}.intern());
  if (found == labelled.end()) {
    platform::base::panic(
        "Unable to get RenderApp. Another plugin may have removed the RenderApp before "
        "PipelinedRenderingPlugin");
  }
  SubApp render_app = std::move(found->second);
  labelled.erase(found);

  const auto& main_thread = app.world().resource<kelvra_ecs::MainThreadExecutor>();
  render_app.world().insert_resource(kelvra_ecs::MainThreadExecutor{main_thread.executor});

  // The slot is empty: this does not wait. The sub-app waits there for the
  // first extraction.
  if (!render_to_app_sender.send_blocking(std::move(render_app)))
    platform::base::panic(pipelined_rendering_detail::SEND_FAILED);
  RenderAppChannels channels(std::move(app_to_render_sender), std::move(render_to_app_receiver));
  channels.render_thread =
      pipelined_rendering_detail::spawn_render_thread(pipelined_rendering_detail::RenderThread{
          std::move(app_to_render_receiver), std::move(render_to_app_sender)});
  app.world().insert_resource(std::move(channels));
}

}  // namespace kelvra_render::pipelined_rendering
