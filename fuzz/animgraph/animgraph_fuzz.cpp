// Reads arbitrary bytes as an animation graph file the way the graph loader does (its records from
// the text, then the graph built from them, every clip node given an empty handle), and threads the
// graph. A refused text must give a positioned error with a message; a read graph must keep the
// file's node and edge counts and either thread or say why not. Never a crash, hang or unbounded
// allocation.
#include <kelvra_animation/graph.hpp>
#include <kelvra_animation/graph_loader.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "animation graph invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvra_animation::graph::AnimationGraphLoadError;
  auto serialized = kelvra_animation::graph::read_serialized_animation_graph(std::span(data, size));
  if (!serialized) {
    const platform::serial::Error* error = serialized.error().notation();
    check(serialized.error().kind() == AnimationGraphLoadError::Kind::SpannedNotation);
    check(error != nullptr && error->position().has_value() && !error->message().empty());
    return 0;
  }
  const std::size_t nodes = serialized->nodes.size();
  const std::size_t edges = serialized->edges.size();
  bool legacy_id = false;
  for (const auto& node : serialized->nodes) {
    if (const auto* clip = std::get_if<kelvra_animation::graph::SerializedClipReference>(&node.node_type)) {
      legacy_id = legacy_id || clip->form == kelvra_animation::graph::SerializedClipReference::Form::LegacyId;
    }
  }
  auto graph = kelvra_animation::graph::build_animation_graph(
      std::move(*serialized),
      [](const kelvra_asset::AssetPath&, bool) { return kelvra_asset::Handle<kelvra_animation::AnimationClip>(); });
  check(graph.has_value() != legacy_id);
  if (!graph) {
    check(graph.error().kind() == AnimationGraphLoadError::Kind::GraphContainsLegacyAssetId);
    return 0;
  }
  check(graph->graph.node_count() == nodes && graph->graph.edge_count() == edges);
  kelvra_animation::graph::ThreadedAnimationGraph threaded;
  if (!kelvra_animation::graph::thread_graph(*graph, threaded)) {
    check(threaded.sorted_edge_ranges.size() == nodes && threaded.computed_masks.size() == nodes);
    check(!threaded.threaded_graph.empty() && threaded.threaded_graph.back() == graph->root);
  }
  return 0;
}
