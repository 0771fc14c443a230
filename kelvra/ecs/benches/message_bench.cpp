// One frame of messages: a writer system sends N messages, a reader system
// reads them all, then message_update_system updates the queue; next to the
// same work on a bare queue.

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/message/message.hpp"
#include "kelvra_ecs/message/message_param.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kelvra_ecs {
namespace {

struct Ping {
  std::uint64_t value = 0;
};

// `kIsRate` divides the items by the elapsed time and `kInvert` flips the result into seconds per
// message. With 64 messages and 1000 iterations, the time is spread over 64,000 items.
void per_message(benchmark::State& state) {
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["per_message"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MessageSendRead(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  World world;
  // The message type is registered before the systems that use it are initialized.
  MessageRegistry::register_message<Ping>(world);
  std::uint64_t sum = 0;
  auto writer = into_system([count](MessageWriter<Ping> messages) {
    for (std::uint64_t i = 0; i < count; ++i) messages.write(Ping{i});
  });
  // `sum` is captured by reference and outlives the systems, so it gathers the values from the
  // whole run. With 4096 messages, each iteration adds 0 + 1 + ... + 4095 = 8,386,560.
  auto reader = into_system([&sum](MessageReader<Ping> messages) {
    for (const Ping& ping : messages.read()) sum += ping.value;
  });
  auto update = into_system<&message_update_system>();
  System<>& write = writer;
  System<>& read = reader;
  System<>& swap = update;
  // Initialization stays outside the timed loop, so just the runs are measured.
  write.initialize(world);
  read.initialize(world);
  swap.initialize(world);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write.run(world));
    // The reader must run between the writer and the update, so that it meets the messages while
    // they are fresh.
    benchmark::DoNotOptimize(read.run(world));
    benchmark::DoNotOptimize(swap.run(world));
  }
  // Makes the sum observable, so the compiler cannot drop the reading loop as dead work.
  benchmark::DoNotOptimize(sum);
  per_message(state);
}
BENCHMARK(BM_MessageSendRead)->Arg(1)->Arg(64)->Arg(4096);

void BM_MessagesQueueOnly(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  Messages<Ping> queue;
  // One cursor serves the whole run and remembers its position, so an iteration reads just the
  // messages written since the last read.
  MessageReadCursor<Ping> cursor = queue.get_cursor();
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < count; ++i) queue.write(Ping{i});
    for (const Ping& ping : cursor.read(queue)) sum += ping.value;
    queue.update();
  }
  benchmark::DoNotOptimize(sum);
  per_message(state);
}
BENCHMARK(BM_MessagesQueueOnly)->Arg(1)->Arg(64)->Arg(4096);

}  // namespace
}  // namespace kelvra_ecs
