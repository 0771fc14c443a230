// Hierarchy propagation of visibility over a 100,000-entity tree: a frame in which nothing
// changed (one filtered query pass that matches nothing) and a frame in which the root flips, so
// the walk rewrites every entity.

#include "kelvra_camera/visibility/propagate.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace visibility_bench {

using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;

constexpr std::size_t BRANCHES = 1'000;
constexpr std::size_t LEAVES = 99;
constexpr std::size_t ENTITIES = 1 + BRANCHES * (1 + LEAVES);

// A root, a thousand children and 99 grandchildren under each, all inherited, propagated once.
struct Tree {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  Entity root;
  Entity last;

  Tree() {
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&kelvra_camera::visibility::visibility_propagate_system>());
    root = world.spawn(Visibility{}).id();
    for (std::size_t b = 0; b < BRANCHES; ++b) {
      const Entity branch = world.spawn(std::tuple{Visibility{}, ChildOf(root)}).id();
      for (std::size_t l = 0; l < LEAVES; ++l)
        last = world.spawn(std::tuple{Visibility{}, ChildOf(branch)}).id();
    }
    schedule.run(world);
  }
};

void BM_PropagateUnchangedHierarchy(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    tree.schedule.run(tree.world);
  }
  benchmark::DoNotOptimize(tree.world.get<InheritedVisibility>(tree.last)->value);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ENTITIES));
}
BENCHMARK(BM_PropagateUnchangedHierarchy);

void BM_PropagateAfterRootChange(benchmark::State& state) {
  Tree tree;
  bool hidden = false;
  for (auto _ : state) {
    hidden = !hidden;
    *tree.world.get_mut<Visibility>(tree.root) = hidden ? Visibility::Hidden : Visibility::Visible;
    tree.schedule.run(tree.world);
  }
  if (tree.world.get<InheritedVisibility>(tree.last)->value == hidden)
    state.SkipWithError("walk did not reach");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ENTITIES));
}
BENCHMARK(BM_PropagateAfterRootChange)->Unit(benchmark::kMicrosecond);

}  // namespace visibility_bench
