#include <benchmark/benchmark.h>

#include <thread>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_tasks/channel.hpp>

#include "kelvra_render/pipelined_rendering.hpp"
#include "kelvra_render/render_app.hpp"

namespace pipelined_rendering_bench {

// The floor: a pointer sent to another thread over one channel of one slot
// and sent back over a second, each side waiting in a blocking receive.
void BM_PointerRoundTrip(benchmark::State& state) {
  auto [to_echo, echo_receiver] = kelvra_tasks::bounded<int*>(1);
  auto [echo_sender, from_echo] = kelvra_tasks::bounded<int*>(1);
  std::thread echo([receiver = std::move(echo_receiver), sender = std::move(echo_sender)] {
    while (auto pointer = receiver.recv_blocking()) {
      if (!sender.send_blocking(*pointer)) return;
    }
  });
  int value = 0;
  for (auto _ : state) {
    (void)to_echo.send_blocking(&value);
    benchmark::DoNotOptimize(*from_echo.recv_blocking());
  }
  { const auto closed = std::move(to_echo); }
  echo.join();
}
BENCHMARK(BM_PointerRoundTrip)->UseRealTime();

// The same round trip with both sides polling `try_recv` instead of
// sleeping: the cost of the channels alone, without any thread's wake-up.
void BM_PointerRoundTripPolling(benchmark::State& state) {
  auto [to_echo, echo_receiver] = kelvra_tasks::bounded<int*>(1);
  auto [echo_sender, from_echo] = kelvra_tasks::bounded<int*>(1);
  std::thread echo([receiver = std::move(echo_receiver), sender = std::move(echo_sender)] {
    for (;;) {
      auto pointer = receiver.try_recv();
      if (pointer) {
        if (!sender.send_blocking(*pointer)) return;
      } else if (pointer.error() == kelvra_tasks::RecvError::Disconnected) {
        return;
      }
    }
  });
  int value = 0;
  for (auto _ : state) {
    (void)to_echo.send_blocking(&value);
    for (;;) {
      auto back = from_echo.try_recv();
      if (back) {
        benchmark::DoNotOptimize(*back);
        break;
      }
    }
  }
  { const auto closed = std::move(to_echo); }
  echo.join();
}
BENCHMARK(BM_PointerRoundTripPolling)->UseRealTime();

// One frame of an app whose render sub-app has nothing to extract or render:
// the extraction takes the sub-app back from the render thread and hands it
// on, and the render thread updates it and sends it back, each side waiting
// in a task-pool scope.
void BM_RenderAppHandOff(benchmark::State& state) {
  kelvra_app::App app = kelvra_app::App::empty();
  app.add_plugins(kelvra_app::TaskPoolPlugin{});
  app.insert_sub_app(kelvra_render::RenderApp{}, kelvra_app::SubApp());
  app.add_plugins(kelvra_render::PipelinedRenderingPlugin{});
  app.finish();
  app.cleanup();
  app.update();  // the first hand-off takes the sub-app from the slot
  for (auto _ : state) app.update();
}
BENCHMARK(BM_RenderAppHandOff)->UseRealTime();

}  // namespace pipelined_rendering_bench
