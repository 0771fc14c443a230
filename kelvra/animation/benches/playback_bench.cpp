/*
 * Compares two steps of playback with minimal loops that do the same job. Playback builds a shared
 * graph of four clips and the players that run them; advance_player has to find each duration
 * through the graph and the clip store, while the plain loop reads it from an array. The other
 * pair flattens one tree, built by tree(), through thread_graph and through post_order. Player and
 * animation times carry on from one iteration to the next.
 */
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"
#include "kelvra_animation/player.hpp"

#include <kelvra_asset/assets.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The per-frame work of playback on one thread: advancing 10,000 players of 4 clip animations each
// (lookups of node, clip and duration per animation) against a plain loop of `update` over the same
// animations with their durations at hand; and threading a 10,000-node tree against a plain
// recursive post-order walk of it.
namespace {

using kelvra_animation::AnimationClip;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;

constexpr int PLAYERS = 10'000;
constexpr int CLIPS = 4;
constexpr int TREE_NODES = 10'000;
constexpr float DELTA = 1.0f / 60.0f;

struct Playback {
  kelvra_asset::Assets<AnimationClip> clips;
  AnimationGraph graph = AnimationGraph::make();
  std::vector<GraphNodeIndex> nodes;
  std::vector<AnimationPlayer> players;

  Playback() {
    for (int c = 0; c < CLIPS; ++c) {
      AnimationClip clip;
      // The clips last 1, 2, 3 and 4 seconds; BM_PlainUpdateLoop repeats these durations and must
      // match them.
      clip.set_duration(1.0f + static_cast<float>(c));
      nodes.push_back(graph.add_clip(clips.add(std::move(clip)), 1.0f, graph.root));
    }
    players.resize(PLAYERS);
    for (AnimationPlayer& player : players) {
      // Repeating forever keeps the animations from finishing, so late iterations do the same kind
      // of work as early ones.
      for (const GraphNodeIndex node : nodes) player.start(node).set_repeat(RepeatAnimation::forever());
    }
  }
};

void BM_AdvancePlayers(benchmark::State& state) {
  Playback playback;
  for (auto _ : state) {
    for (AnimationPlayer& player : playback.players) {
      kelvra_animation::player::advance_player(player, playback.graph, playback.clips, DELTA);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * PLAYERS * CLIPS);
}
BENCHMARK(BM_AdvancePlayers)->Unit(benchmark::kMicrosecond);

void BM_PlainUpdateLoop(benchmark::State& state) {
  std::vector<ActiveAnimation> animations(static_cast<std::size_t>(PLAYERS) * CLIPS);
  for (ActiveAnimation& animation : animations) animation.set_repeat(RepeatAnimation::forever());
  std::vector<float> durations;
  for (int c = 0; c < CLIPS; ++c) durations.push_back(1.0f + static_cast<float>(c));
  for (auto _ : state) {
    // Four consecutive animations correspond to one player: animation 5 uses durations[1], which
    // is 2 seconds.
    for (std::size_t i = 0; i < animations.size(); ++i) animations[i].update(DELTA, durations[i % CLIPS]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * PLAYERS * CLIPS);
}
BENCHMARK(BM_PlainUpdateLoop)->Unit(benchmark::kMicrosecond);

// A tree of blend nodes, each node the child of node (i - 1) / 8.
AnimationGraph tree() {
  AnimationGraph graph = AnimationGraph::make();
  // Relies on the root being node 0 and on new nodes being numbered in order, so that a parent
  // exists before its children. Nodes 1 to 8 hang under node 0 and 9 to 16 under node 1; 10,000
  // nodes make six levels.
  for (int i = 1; i < TREE_NODES; ++i) {
    graph.add_blend(1.0f, GraphNodeIndex{static_cast<std::uint32_t>((i - 1) / 8)});
  }
  return graph;
}

void BM_ThreadTree(benchmark::State& state) {
  const AnimationGraph graph = tree();
  kelvra_animation::graph::ThreadedAnimationGraph threaded;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvra_animation::graph::thread_graph(graph, threaded));
    benchmark::DoNotOptimize(threaded.threaded_graph.data());
  }
}
BENCHMARK(BM_ThreadTree)->Unit(benchmark::kMicrosecond);

// Appends a node after its children, so the root comes last. It keeps no record of visited nodes
// and therefore needs a tree: a shared child would be listed twice, and a cycle would never end.
void post_order(const AnimationGraph& graph, GraphNodeIndex node, std::vector<GraphNodeIndex>& out) {
  for (const GraphNodeIndex child : graph.graph.neighbors(node)) post_order(graph, child, out);
  out.push_back(node);
}

void BM_RecursivePostOrder(benchmark::State& state) {
  const AnimationGraph graph = tree();
  std::vector<GraphNodeIndex> out;
  // Together with clear(), which keeps the capacity, this leaves no allocation of the output
  // inside the timed loop.
  out.reserve(TREE_NODES);
  for (auto _ : state) {
    out.clear();
    post_order(graph, graph.root, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RecursivePostOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
