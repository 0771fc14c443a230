// Translating and forwarding one frame's OS window events, against draining the same number of
// events from SDL's queue, and the cost of a frame without events.

#include "kelvra_os_window/event_translation.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <vector>

namespace {

// Counts calls to the replaced operator new below, from whichever thread makes them. EmptyFrame
// reads it before and after its loop.
std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  // Relaxed order is enough because the counter guards no other data; only its total matters.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken here for running out of memory, so an empty
  // request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwarding to the single-object form counts an array allocation exactly once.
void* operator new[](std::size_t size) { return operator new(size); }
// The operator new above allocates with malloc, so free is its match; GCC pairs free with the
// standard operator new where these deletes are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kelvra_os_window::event_translation_bench {

namespace el = platform::event_loop;
namespace we = platform::event_loop::window_event;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_window::event::WindowEvent;

constexpr int EVENTS_PER_FRAME = 10'000;
constexpr el::WindowId OS_WINDOW{1};

// Stands in for the runner's window table by knowing one id. App sets `entity` after spawning the
// window, which has to happen before the first lookup; other ids give nullopt.
class OneWindow final : public event_translation::OsWindowLookup {
 public:
  Entity entity;
  std::optional<Entity> get_window_entity(el::WindowId id) const override {
    if (id == OS_WINDOW) return entity;
    return std::nullopt;
  }
};

template <class M>
void add_message(kelvra_ecs::World& world) {
  kelvra_ecs::MessageRegistry::register_message<M>(world);
}

// The app world with every queue the translation fills, one window and the runner's buffers.
struct App {
  kelvra_ecs::World world;
  OneWindow lookup;
  // Optional because it is built from the world, and members are constructed before the
  // constructor body registers the queues and spawns the window. It is filled at the end of that
  // body, so the benchmarks can dereference it without a check.
  std::optional<event_translation::PendingOsEvents> state;

  App() {
    add_message<kelvra_window::event::WindowResized>(world);
    add_message<kelvra_window::event::WindowBackendScaleFactorChanged>(world);
    add_message<kelvra_window::event::WindowScaleFactorChanged>(world);
    add_message<event_translation::RawOsWindowEvent>(world);
    add_message<WindowEvent>(world);
    add_message<kelvra_window::event::CursorMoved>(world);
    add_message<kelvra_input::mouse::MouseWheel>(world);
    add_message<kelvra_input::mouse::MouseButtonInput>(world);
    add_message<kelvra_input::keyboard::KeyboardInput>(world);
    kelvra_window::window::Window window;
    // Made from `window` before the next line moves it into the world; after the move its contents
    // could no longer be relied on.
    CachedWindow cached{window};
    lookup.entity = world.spawn(std::move(window)).id();
    world.entity_mut(lookup.entity).insert(std::move(cached));
    world.entity_mut(lookup.entity).insert(system::OsWindowPressedKeys{});
    state.emplace(world);
  }

  // The frame's end: every queue drops the frame's messages.
  void end_frame() {
    // These queues match the kinds of event that frame_event yields, plus the raw and combined
    // ones. A new kind added there needs its own queue updated here too.
    world.resource_mut<Messages<event_translation::RawOsWindowEvent>>().update();
    world.resource_mut<Messages<WindowEvent>>().update();
    world.resource_mut<Messages<kelvra_window::event::CursorMoved>>().update();
    world.resource_mut<Messages<kelvra_input::mouse::MouseWheel>>().update();
    world.resource_mut<Messages<kelvra_input::mouse::MouseButtonInput>>().update();
    world.resource_mut<Messages<kelvra_input::keyboard::KeyboardInput>>().update();
  }
};

// A frame's mix: mostly cursor moves, some wheel steps, button and key presses and releases.
el::WindowEvent frame_event(int i) {
  // Remainders 0 to 6 fall to the default, so a frame of 10,000 events has 7,000 cursor moves and
  // 1,000 each of wheel, button and key events.
  switch (i % 10) {
    case 7:
      return we::MouseWheel{el::DeviceId{}, el::LineDelta{0.0F, 1.0F}, el::TouchPhase::Moved};
    case 8:
      // The tens digit alternates the state: event 8 presses, 18 releases, 28 presses. The last
      // button event of a frame, 9998, gives 999, which is odd, so a frame ends with the button
      // released. The key events follow the same pattern up to 9999.
      return we::MouseInput{el::DeviceId{},
                            (i / 10) % 2 == 0 ? el::ElementState::Pressed : el::ElementState::Released,
                            el::MouseButton{}};
    case 9:
      return we::KeyboardInput{
          el::DeviceId{},
          el::KeyEvent{.physical_key = el::KeyCode::KeyW,
                       .logical_key = el::CharacterKey{"w"},
                       .text = std::nullopt,
                       .location = el::KeyLocation::Standard,
                       .state = (i / 10) % 2 == 0 ? el::ElementState::Pressed : el::ElementState::Released,
                       .repeat = false},
          false};
    default:
      // The two moduli differ, so the coordinates drift apart: event 1234 is at (234, 534).
      return we::CursorMoved{el::DeviceId{}, {static_cast<double>(i % 1000), static_cast<double>(i % 700)}};
  }
}

void TranslateAndForwardFrame(benchmark::State& bench) {
  App app;
  for (auto _ : bench) {
    for (int i = 0; i < EVENTS_PER_FRAME; ++i) {
      // Building the event with frame_event is inside the timed region, so its cost is part of the
      // result.
      event_translation::translate_window_event(app.world, *app.state, app.lookup, OS_WINDOW, frame_event(i));
    }
    event_translation::forward_kelvra_events(app.world, *app.state);
    // The queues are emptied off the clock, so the result covers translation and forwarding only,
    // while each iteration still starts after an update.
    bench.PauseTiming();
    app.end_frame();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * EVENTS_PER_FRAME);
}
BENCHMARK(TranslateAndForwardFrame)->Unit(benchmark::kMicrosecond);

void SdlDrainFrame(benchmark::State& bench) {
  // SDL reads this variable when it picks a video driver, so it is set before SDL_Init; the last
  // argument replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    bench.SkipWithError(SDL_GetError());
    return;
  }
  // Pushing and polling are both timed, and each iteration polls until the queue is empty, so
  // nothing carries over to the next. All events are mouse motion, unlike the mix in frame_event.
  for (auto _ : bench) {
    for (int i = 0; i < EVENTS_PER_FRAME; ++i) {
      SDL_Event event{};
      event.type = SDL_MOUSEMOTION;
      event.motion.windowID = 1;
      event.motion.x = i % 1000;
      event.motion.y = i % 700;
      SDL_PushEvent(&event);
    }
    SDL_Event event;
    int drained = 0;
    while (SDL_PollEvent(&event) != 0) ++drained;
    // Keeps the count in use, so the compiler cannot discard it as a dead value.
    benchmark::DoNotOptimize(drained);
  }
  bench.SetItemsProcessed(bench.iterations() * EVENTS_PER_FRAME);
  SDL_Quit();
}
BENCHMARK(SdlDrainFrame)->Unit(benchmark::kMicrosecond);

void EmptyFrame(benchmark::State& bench) {
  App app;
  // One frame with events first, so that the buffers have their capacity.
  for (int i = 0; i < 100; ++i) {
    event_translation::translate_window_event(app.world, *app.state, app.lookup, OS_WINDOW, frame_event(i));
  }
  // Forwards the warm-up events before counting starts, so that the loop below runs with no newly
  // translated events.
  event_translation::forward_kelvra_events(app.world, *app.state);
  // Read after the setup and warm-up, so their allocations are left out of the difference.
  const std::size_t before = allocations.load();
  for (auto _ : bench) {
    event_translation::forward_kelvra_events(app.world, *app.state);
  }
  // kAvgIterations divides the difference by the iteration count: 500 allocations over 1,000
  // iterations would show as 0.5 per frame.
  bench.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(EmptyFrame);

}  // namespace kelvra_os_window::event_translation_bench
