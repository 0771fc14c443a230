#include "kelvra_gltf/loader/gltf_ext.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

// The node-graph walks of an import, the cycle check and the path collection, over a chain (one
// path as deep as the graph) and a complete binary tree, at 1,000 and 100,000 nodes. The figures
// are per node ("items_per_second" and "time_per_node", in seconds), so the two sizes compare directly.
// Shape 0 is the chain, 1 the binary tree.
namespace {

namespace gltf = platform::gltf;
namespace gltf_ext = kelvra_gltf::loader::gltf_ext;

enum Shape : std::int64_t { CHAIN, BINARY_TREE };

gltf::Document make_graph(Shape shape, std::size_t count) {
  gltf::Document document;
  document.nodes.resize(count);
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t parent = shape == CHAIN ? i - 1 : (i - 1) / 2;
    document.nodes[parent].children.push_back(static_cast<gltf::Index>(i));
  }
  document.scenes.emplace_back().nodes = {0};
  return document;
}

void report_per_node(benchmark::State& state, std::size_t count) {
  const auto nodes = static_cast<std::int64_t>(count);
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(nodes),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CheckForCycles(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(1));
  const gltf::Document document = make_graph(static_cast<Shape>(state.range(0)), count);
  for (auto _ : state) {
    auto checked = gltf_ext::check_for_cycles(document);
    benchmark::DoNotOptimize(checked);
  }
  report_per_node(state, count);
}

void BM_CollectPaths(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(1));
  const gltf::Document document = make_graph(static_cast<Shape>(state.range(0)), count);
  for (auto _ : state) {
    auto paths = gltf_ext::collect_paths(document);
    benchmark::DoNotOptimize(paths);
  }
  report_per_node(state, count);
}

void graph_arguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"shape", "nodes"});
  for (const Shape shape : {CHAIN, BINARY_TREE}) {
    for (const std::int64_t count : {1'000, 100'000}) bench->Args({shape, count});
  }
}

BENCHMARK(BM_CheckForCycles)->Apply(graph_arguments);
BENCHMARK(BM_CollectPaths)->Apply(graph_arguments);

}  // namespace
