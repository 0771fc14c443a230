// The keyboard input system with 200 keys held and 1,000 key messages a frame, against the same
// presses and releases on a bare hash set; and an idle frame, which counts the allocations it makes.

#include "kelvra_input/keyboard/keyboard_system.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace keyboard_bench_counts {
// Counts calls to the replaced operator new across the whole process, not just those made by the
// code being measured, so a reader takes the difference between two loads.
std::atomic<long> allocations{0};
}  // namespace keyboard_bench_counts

// The replacement pair below allocates with malloc and frees with free; the compiler cannot see that
// they match once it has inlined them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Relaxed order is enough because only the total matters; no other data is published through the
  // counter.
  keyboard_bench_counts::allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhausted memory here, so a request for zero
  // bytes asks for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace keyboard_bench {

using kelvra_input::ButtonInput;
using kelvra_input::ButtonState;
using kelvra_input::keyboard::Key;
using kelvra_input::keyboard::KeyboardFocusLost;
using kelvra_input::keyboard::KeyboardInput;
using kelvra_input::keyboard::KeyCode;
using kelvra_input::keyboard::NativeKey;
using kelvra_input::keyboard::NativeKeyCode;

constexpr int HELD = 200;
// Must stay even: frame_messages builds MESSAGES / 2 pairs, while the benchmarks report MESSAGES
// items per iteration.
constexpr int MESSAGES = 1000;

// The index becomes the Xkb code, so the setup loops and frame_messages name the same key by the
// same i.
KeyCode physical(int i) { return KeyCode::Unidentified(NativeKeyCode::Xkb(static_cast<std::uint32_t>(i))); }
Key logical(int i) { return Key::Unidentified(NativeKey::Xkb(static_cast<std::uint32_t>(i))); }

// One frame's messages: each of 500 held keys is released and pressed again, so 200 stay held.
std::vector<KeyboardInput> frame_messages() {
  std::vector<KeyboardInput> out;
  out.reserve(MESSAGES);
  for (int m = 0; m < MESSAGES / 2; ++m) {
    // Release has to come first. The key is already held, so a leading press would change nothing
    // and the release after it would leave the key up.
    for (ButtonState state : {ButtonState::Released, ButtonState::Pressed}) {
      // The index wraps at HELD: 500 pairs over 200 keys give keys 0 to 99 three pairs each and
      // keys 100 to 199 two.
      out.push_back(KeyboardInput{.key_code = physical(m % HELD),
                                  .logical_key = logical(m % HELD),
                                  .state = state,
                                  .text = std::nullopt,
                                  .repeat = false,
                                  .window = kelvra_ecs::PLACEHOLDER});
    }
  }
  return out;
}

// A world with both message types registered and HELD keys already down in both button resources.
// The resources are created before the presses that borrow them, and the system is initialized
// last.
struct KeyboardWorld {
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&kelvra_input::keyboard::keyboard_input_system>()) system =
      kelvra_ecs::into_system<&kelvra_input::keyboard::keyboard_input_system>();

  KeyboardWorld() {
    kelvra_ecs::MessageRegistry::register_message<KeyboardInput>(world);
    kelvra_ecs::MessageRegistry::register_message<KeyboardFocusLost>(world);
    world.init_resource<ButtonInput<KeyCode>>();
    world.init_resource<ButtonInput<Key>>();
    for (int i = 0; i < HELD; ++i) {
      world.resource_mut<ButtonInput<KeyCode>>().press(physical(i));
      world.resource_mut<ButtonInput<Key>>().press(logical(i));
    }
    system.initialize(world);
  }
};

void BM_KeyboardSystem(benchmark::State& state) {
  KeyboardWorld k;
  const std::vector<KeyboardInput> messages = frame_messages();
  for (auto _ : state) {
    state.PauseTiming();
    auto& queue = k.world.resource_mut<kelvra_ecs::Messages<KeyboardInput>>();
    // Queue upkeep and refilling happen while the timer is paused, so the measured time is that of
    // the system run.
    queue.update();
    for (const KeyboardInput& m : messages) queue.write(m);
    state.ResumeTiming();
    (void)k.system.run(k.world);
  }
  // Items are messages, not frames: 10 iterations report 10,000, the same scale as the bare sets.
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

// The same presses and releases, physical and logical, on two bare sets.
void BM_BareHashSets(benchmark::State& state) {
  platform::base::HashSet<KeyCode> physical_keys;
  platform::base::HashSet<Key> logical_keys;
  for (int i = 0; i < HELD; ++i) {
    physical_keys.insert(physical(i));
    logical_keys.insert(logical(i));
  }
  const std::vector<KeyboardInput> messages = frame_messages();
  for (auto _ : state) {
    for (const KeyboardInput& m : messages) {
      if (m.state == ButtonState::Pressed) {
        physical_keys.insert(m.key_code);
        logical_keys.insert(m.logical_key);
      } else {
        physical_keys.erase(m.key_code);
        logical_keys.erase(m.logical_key);
      }
    }
    // Makes the sets observable to the compiler, so it cannot drop the updates as unused work.
    benchmark::DoNotOptimize(physical_keys);
    benchmark::DoNotOptimize(logical_keys);
  }
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

// One run before the baseline is read keeps first-run allocations out of the count.
void BM_IdleFrame(benchmark::State& state) {
  KeyboardWorld k;
  (void)k.system.run(k.world);
  const long before = keyboard_bench_counts::allocations.load();
  for (auto _ : state) (void)k.system.run(k.world);
  // The right side is evaluated before the counter entry is created, so that entry's own
  // allocations are not counted. Dividing as doubles keeps fractions: 5 allocations over 1,000
  // iterations read 0.005, not 0.
  state.counters["allocations_per_frame"] =
      static_cast<double>(keyboard_bench_counts::allocations.load() - before) /
      static_cast<double>(state.iterations());
}

BENCHMARK(BM_KeyboardSystem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareHashSets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kNanosecond);

}  // namespace keyboard_bench
