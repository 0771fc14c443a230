// The world sync in its steady state: 1, 64 and 256 other players, every avatar spawned in an
// earlier frame, a snapshot listing all of them and the own player. Against the least a sync must
// do: a system that takes the same state lock, finds each listed id in the avatar map and writes
// that avatar's transform through a query. Both report the time per listed player.

#include "ostrel_client/world_sync.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace world_sync_bench {

using namespace ostrel_client;
using kelvra_ecs::Mut;
using kelvra_ecs::Res;
using kelvra_ecs::ResMut;
using kelvra_transform::Transform;

// The hash-map-and-write loop the sync is measured against.
void find_and_write(Res<Network> network,
                    kelvra_ecs::Query<Mut<Transform>, std::tuple<kelvra_ecs::With<Remote>>> avatars,
                    ResMut<Remotes> remotes) {
  const auto state = network->state()->lock();
  for (const ostrel_protocol::PlayerState& player : state->players) {
    const auto known = remotes->by_id.find(player.id);
    if (known == remotes->by_id.end()) continue;
    if (auto found = avatars.get(known->second)) {
      Transform& transform = **found;
      transform.translation = vecmath::Vec3{player.position.x, player.position.y, player.position.z};
      transform.rotation = vecmath::Quat::from_rotation_y(player.yaw);
    }
  }
}

// The walker, the two leaves and `others` avatars, spawned by two runs of the sync over a snapshot
// of the own player and the others (ids as long as the server's).
struct SyncBenchWorld {
  kelvra_ecs::World world;

  explicit SyncBenchWorld(int others) {
    kelvra_time::Time<> time;
    time.advance_clock(platform::base::Duration::from_micros(16'667));
    world.insert_resource(time);
    Network network = Network::start("");
    while (!network.state()->lock()->status.starts_with("Offline: ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
      auto state = network.state()->lock();
      state->player_id = "3f2c9a1e-own-player";
      ostrel_protocol::PlayerState own;
      own.id = state->player_id;
      own.position = {0.0F, 8.9F, -340.0F};
      state->players.push_back(own);
      for (int i = 0; i < others; ++i) {
        ostrel_protocol::PlayerState other;
        other.id = "7d41b0c2-player-" + std::to_string(i);
        other.position = {static_cast<float>(i % 16), 8.9F, -330.0F - static_cast<float>(i / 16)};
        other.yaw = 0.01F * static_cast<float>(i);
        state->players.push_back(other);
      }
      state->door_angle = 0.7F;
    }
    world.insert_resource(std::move(network));
    world.insert_resource(Remotes{});
    world.insert_resource(avatar::AvatarScene{});
    world.spawn(kelvra_ecs::bundle(Transform::from_xyz(0.0F, 10.57F, -344.0F), Walker{}));
    for (std::uint64_t index = 0; index < 2; ++index)
      world.spawn(kelvra_ecs::bundle(Transform{}, DoorLeaf{index}));
    auto sync = kelvra_ecs::into_system<&sync_world>();
    sync.initialize(world);
    (void)sync.run(world);
    (void)sync.run(world);
  }
};

template <auto System>
void run_per_player(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  SyncBenchWorld bench(others);
  auto system = kelvra_ecs::into_system<System>();
  system.initialize(bench.world);
  (void)system.run(bench.world);
  for (auto _ : state) {
    auto result = system.run(bench.world);
    benchmark::DoNotOptimize(result);
  }
  if (bench.world.resource<Remotes>().by_id.size() != static_cast<std::size_t>(others))
    state.SkipWithError("the avatars did not stay");
  state.counters["per_player"] =
      benchmark::Counter(static_cast<double>(others),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SyncWorld(benchmark::State& state) { run_per_player<&sync_world>(state); }
void BM_FindAndWrite(benchmark::State& state) { run_per_player<&find_and_write>(state); }

BENCHMARK(BM_SyncWorld)->Arg(1)->Arg(64)->Arg(256);
BENCHMARK(BM_FindAndWrite)->Arg(1)->Arg(64)->Arg(256);

}  // namespace world_sync_bench
