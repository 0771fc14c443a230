/*
 * Times parsing, displaying, resolving, copying and hashed lookup of asset paths over one fixed
 * set of texts. `asset_path_texts` builds the texts on its first call and returns the same vector
 * afterwards. The parse benchmarks read these texts directly, while the others turn them into
 * owned paths before their timed loop starts. Each benchmark reports its rate through
 * `set_path_counters`, so the rates compare per path.
 */
#include "kelvra_asset/path.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

// Asset paths in bulk: 100,000 texts of the shapes a game asks for (plain files, named sources,
// labelled sub-assets, a few non-ASCII names), parsed borrowed, parsed into owned paths,
// displayed, resolved as references, and looked up in a set keyed by path.
namespace {

constexpr std::size_t PATH_COUNT = 100'000;

// The static vector lives until the program ends, so paths that borrow from its texts stay valid
// throughout a benchmark.
const std::vector<std::string>& asset_path_texts() {
  static const std::vector<std::string> texts = [] {
    const char* const folders[] = {"models", "textures/terrain", "shaders", "scenes/levels/forest",
                                   "audio/sfx"};
    const char* const names[] = {"tree", "bark_albedo", "water", "level_01", "footstep", "r\u00f6ck"};
    const char* const extensions[] = {".gltf", ".png", ".wgsl", ".scn.ron", ".ogg", ".ktx2"};
    std::vector<std::string> out;
    out.reserve(PATH_COUNT);
    for (std::size_t i = 0; i < PATH_COUNT; ++i) {
      std::string text;
      if (i % 4 == 1) text += "embedded://";
      if (i % 7 == 3) text += "remote://";
      text += folders[i % 5];
      text += '/';
      // Dividing by 5 moves to the next name only after a full round of folders, so each name
      // meets each folder.
      text += names[(i / 5) % 6];
      text += '_';
      text += std::to_string(i);
      // The extension changes every three texts and every third text has a label, so all six
      // extensions occur with labels. With i % 6 only ".gltf" and ".scn.ron" would.
      text += extensions[(i / 3) % 6];
      if (i % 3 == 0) text += "#Mesh" + std::to_string(i % 16);
      out.push_back(std::move(text));
    }
    return out;
  }();
  return texts;
}

void set_path_counters(benchmark::State& state) {
  // One iteration handles the whole set, so the item count is iterations times PATH_COUNT.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PATH_COUNT));
}

void asset_path_parse(benchmark::State& state) {
  const auto& texts = asset_path_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      kelvra_asset::AssetPath path = kelvra_asset::AssetPath::parse(text);
      benchmark::DoNotOptimize(path);
    }
  }
  set_path_counters(state);
}
// An iteration covers 100,000 paths, so 10 ms here means 100 ns per path.
BENCHMARK(asset_path_parse)->Unit(benchmark::kMillisecond);

void asset_path_parse_owned(benchmark::State& state) {
  const auto& texts = asset_path_texts();
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // The path is destroyed at the end of each round, so releasing what it owns is timed too.
      kelvra_asset::AssetPath path = kelvra_asset::AssetPath::from_string(text);
      benchmark::DoNotOptimize(path);
    }
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_parse_owned)->Unit(benchmark::kMillisecond);

// Callers run this before their timed loop, which keeps parsing out of their figures.
std::vector<kelvra_asset::AssetPath> parsed_asset_paths() {
  std::vector<kelvra_asset::AssetPath> paths;
  paths.reserve(PATH_COUNT);
  for (const std::string& text : asset_path_texts())
    paths.push_back(kelvra_asset::AssetPath::from_string(text));
  return paths;
}

void asset_path_display(benchmark::State& state) {
  const auto paths = parsed_asset_paths();
  for (auto _ : state) {
    for (const kelvra_asset::AssetPath& path : paths) {
      std::string text = path.to_string();
      benchmark::DoNotOptimize(text);
    }
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_display)->Unit(benchmark::kMillisecond);

// Displaying into one reused buffer, as a log line does.
void asset_path_display_into_buffer(benchmark::State& state) {
  const auto paths = parsed_asset_paths();
  std::string buffer;
  for (auto _ : state) {
    for (const kelvra_asset::AssetPath& path : paths) {
      // `append_to` adds to what the buffer holds, so without the clear the text would grow with
      // every path.
      buffer.clear();
      path.append_to(buffer);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_display_into_buffer)->Unit(benchmark::kMillisecond);

void asset_path_resolve_embed(benchmark::State& state) {
  const auto paths = parsed_asset_paths();
  for (auto _ : state) {
    for (const kelvra_asset::AssetPath& path : paths) {
      // The reference holds both a parent step and a current-folder step, so resolving has to deal
      // with each.
      auto resolved = path.resolve_embed("../textures/./bark.png");
      benchmark::DoNotOptimize(resolved);
    }
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_resolve_embed)->Unit(benchmark::kMillisecond);

void asset_path_copy(benchmark::State& state) {
  const auto paths = parsed_asset_paths();
  for (auto _ : state) {
    for (const kelvra_asset::AssetPath& path : paths) {
      // Times the copy together with its destruction; the barrier below keeps the otherwise unused
      // copy from being removed.
      kelvra_asset::AssetPath copy = path;
      benchmark::DoNotOptimize(copy);
    }
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_copy)->Unit(benchmark::kMillisecond);

// Finding each path in a set of all of them, by a borrowed path parsed from a text with a doubled
// separator (equality and hash walk the components).
void asset_path_set_lookup(benchmark::State& state) {
  const auto paths = parsed_asset_paths();
  const std::unordered_set<kelvra_asset::AssetPath> set(paths.begin(), paths.end());
  // Queries are built up front, so the string work stays outside the timed loop.
  std::vector<std::string> queries;
  queries.reserve(PATH_COUNT);
  for (const std::string& text : asset_path_texts()) {
    // Every text has a slash between folder and name and none after it, so the search always finds
    // that one.
    const std::size_t slash = text.rfind('/');
    // The second part still begins with its slash, so "models/tree_0.gltf#Mesh0" becomes
    // "models//tree_0.gltf#Mesh0".
    queries.push_back(text.substr(0, slash) + "/" + text.substr(slash));
  }
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& query : queries) found += set.count(kelvra_asset::AssetPath::parse(query));
    // Each query must match its path despite the extra slash; a lower count marks the run as an
    // error.
    if (found != PATH_COUNT) state.SkipWithError("a path was not found");
    benchmark::DoNotOptimize(found);
  }
  set_path_counters(state);
}
BENCHMARK(asset_path_set_lookup)->Unit(benchmark::kMillisecond);

}  // namespace
