#include "kelvra_gltf/loader/scenes.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_scene/scene.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

// Scene building over a chain (one path as deep as the graph) and a complete binary tree of 1,000
// and 100,000 nodes, all below one animation root, so every node hashes its name path. Figures are
// per node ("time_per_node", in seconds): equal figures at both sizes mean the walk is linear.
namespace {

namespace gltf = platform::gltf;

enum SceneShape : std::int64_t { SCENE_CHAIN, SCENE_BINARY_TREE };

gltf::Document make_scene_graph(SceneShape shape, std::size_t count) {
  gltf::Document document;
  document.nodes.resize(count);
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t parent = shape == SCENE_CHAIN ? i - 1 : (i - 1) / 2;
    document.nodes[parent].children.push_back(static_cast<gltf::Index>(i));
  }
  document.scenes.emplace_back().nodes = {0};
  return document;
}

void BM_BuildScenes(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(1));
  const gltf::Document document = make_scene_graph(static_cast<SceneShape>(state.range(0)), count);
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<kelvra_scene::Scene>(app);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  const auto path = kelvra_asset::AssetPath::parse("models/tree.gltf").into_owned();
  const kelvra_gltf::GltfLoaderSettings settings;
  platform::base::FixedBitSet roots(count);
  roots.insert(0);
  for (auto _ : state) {
    gltf::ByteBudget budget(gltf::ByteBudget::DEFAULT_BYTES);
    kelvra_asset::LoadContext context(server, path.clone_owned(), false, false);
    auto built = kelvra_gltf::loader::build_scenes(
        {.document = document, .settings = settings, .convert_coordinates = false, .animation_roots = roots,
         .inverse_bindposes = {}}, context, budget);
    if (!built) state.SkipWithError("scene building failed");
    benchmark::DoNotOptimize(built);
  }
  const auto nodes = static_cast<std::int64_t>(count);
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["time_per_node"] = benchmark::Counter(
      static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildScenes)
    ->ArgNames({"shape", "nodes"})
    ->Args({SCENE_CHAIN, 1000})
    ->Args({SCENE_CHAIN, 100000})
    ->Args({SCENE_BINARY_TREE, 1000})
    ->Args({SCENE_BINARY_TREE, 100000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
