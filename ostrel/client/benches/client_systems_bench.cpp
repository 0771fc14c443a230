// The client's per-frame game systems on a headless world, each against a system with the same
// parameters that does nothing: `controls` with the world loaded and W held, and `hud` between two
// title updates, which must not allocate. Plus the cost of one loading check of the world's seven
// scene handles, which `controls` and `hud` pay once the world has loaded.

#include "ostrel_client/controls.hpp"
#include "ostrel_client/hud.hpp"

#include "../tests/idle_asset_server.hpp"

#include <kelvra_diagnostic/diagnostics_store.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

namespace client_systems_bench_counts {
std::atomic<long> allocations{0};
}  // namespace client_systems_bench_counts

// The replacement pair below allocates with malloc and frees with free; the compiler cannot see that
// they match once it has inlined them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  client_systems_bench_counts::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace client_systems_bench {

using namespace ostrel_client;
using kelvra_ecs::Mut;
using kelvra_ecs::Res;
using kelvra_ecs::ResMut;
using kelvra_ecs::Single;
using kelvra_ecs::With;
using kelvra_input::ButtonInput;
using kelvra_input::KeyCode;
using kelvra_input::MouseButton;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;

void controls_nothing(Res<kelvra_asset::AssetServer>, Res<LoadedScenes>, Res<ButtonInput<KeyCode>>,
                      Res<ButtonInput<MouseButton>>, Res<kelvra_input::AccumulatedMouseMotion>,
                      Res<kelvra_time::Time<>>, Single<Mut<CursorOptions>, With<PrimaryWindow>>,
                      Single<const Window&, With<PrimaryWindow>>,
                      Single<Mut<kelvra_transform::Transform>, With<Walker>>, Res<Network>) {}

void hud_nothing(Res<kelvra_asset::AssetServer>, Res<LoadedScenes>, Res<kelvra_time::Time<>>,
                 Res<kelvra_diagnostic::DiagnosticsStore>, Res<Network>, ResMut<HudClock>,
                 Single<Mut<Window>, With<PrimaryWindow>>) {}

// What both systems read: a loaded (empty) scene list, a sixtieth of a second per frame unless
// told otherwise, W held, a focused primary window with a free cursor, and the walker.
struct ClientWorld {
  kelvra_ecs::World world;

  explicit ClientWorld(platform::base::Duration frame = platform::base::Duration::from_micros(16'667)) {
    world.insert_resource(ostrel_client::idle_assets::idle_asset_server());
    world.insert_resource(LoadedScenes{});
    ButtonInput<KeyCode> keys;
    keys.press(KeyCode::KeyW);
    keys.clear();
    world.insert_resource(std::move(keys));
    world.insert_resource(ButtonInput<MouseButton>());
    world.insert_resource(kelvra_input::AccumulatedMouseMotion{});
    kelvra_time::Time<> time;
    time.advance_clock(frame);
    world.insert_resource(time);
    world.insert_resource(kelvra_diagnostic::DiagnosticsStore());
    Network network = Network::start("");
    while (!network.state()->lock()->status.starts_with("Offline: ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    world.insert_resource(std::move(network));
    world.insert_resource(HudClock{});
    world.spawn(kelvra_ecs::bundle(Window{}, PrimaryWindow{}));
    kelvra_transform::Transform walker = kelvra_transform::Transform::from_xyz(0.0F, 10.57F, -344.0F);
    walker.rotation = vecmath::Quat::from_rotation_y(3.14159265F);
    world.spawn(kelvra_ecs::bundle(walker, Walker{}));
  }
};

template <auto System>
void run_system(benchmark::State& state, ClientWorld& client) {
  auto system = kelvra_ecs::into_system<System>();
  system.initialize(client.world);
  (void)system.run(client.world);
  const long before = client_systems_bench_counts::allocations.load();
  for (auto _ : state) {
    auto result = system.run(client.world);
    benchmark::DoNotOptimize(result);
  }
  state.counters["allocations_per_run"] =
      static_cast<double>(client_systems_bench_counts::allocations.load() - before) /
      static_cast<double>(state.iterations());
}

void BM_Controls(benchmark::State& state) {
  ClientWorld client;
  run_system<&controls>(state, client);
}

void BM_ControlsNothing(benchmark::State& state) {
  ClientWorld client;
  run_system<&controls_nothing>(state, client);
}

// Frames of a nanosecond: the clock never gathers the title period within a run of the bench.
void BM_HudBetweenUpdates(benchmark::State& state) {
  ClientWorld client(platform::base::Duration::from_nanos(1));
  run_system<&hud>(state, client);
  if (client.world.resource<HudClock>().seconds >= TITLE_PERIOD) state.SkipWithError("the title was rebuilt");
}

void BM_HudNothing(benchmark::State& state) {
  ClientWorld client(platform::base::Duration::from_nanos(1));
  run_system<&hud_nothing>(state, client);
}

// Seven lookups of handles the server does not track: each costs what the lookup of a loaded
// scene does (the server's lock and one map probe).
void BM_SevenLoadChecks(benchmark::State& state) {
  const kelvra_asset::AssetServer server = ostrel_client::idle_assets::idle_asset_server();
  const kelvra_asset::Handle<kelvra_scene::scene::Scene> handle;
  for (auto _ : state) {
    int loaded = 0;
    for (int i = 0; i < 7; ++i) loaded += server.is_loaded_with_dependencies(handle.id()) ? 1 : 0;
    benchmark::DoNotOptimize(loaded);
  }
}

BENCHMARK(BM_Controls);
BENCHMARK(BM_ControlsNothing);
BENCHMARK(BM_HudBetweenUpdates);
BENCHMARK(BM_HudNothing);
BENCHMARK(BM_SevenLoadChecks);

}  // namespace client_systems_bench
