// The asset server from request to stored value, and the propagation of load states.
//
// Start-up: an app with the asset plugin made and run for one frame, and the frames and time one
// tiny file takes to be stored once asked for.
//
// Loading: 1,000 files of 4 KiB, requested at once on a fresh app and run frame by frame until
// every value is stored, from the file source and from the embedded source, and as one folder
// load from the file source; and 10,000 such files from the file source. The baseline reads
// the same files on one thread with nothing else (from disk; a copy of the bytes for embedded),
// so the difference over 1,000 is the server's cost per asset.
//
// Propagation: 10,000 asset results handed to the bookkeeping as one chain (each asset waits on
// the next, the last one loaded last, so its state climbs the whole chain at once) and as a
// fan-in (10,000 assets waiting on one loaded last). The baseline is 10,000 results without
// dependencies.

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/folder.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/server/info.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvra_asset::server_bench {

namespace fs = std::filesystem;

constexpr std::size_t FILES = 1000;
constexpr std::size_t MANY_FILES = 10'000;
constexpr std::size_t FILE_SIZE = 4096;
constexpr std::size_t NODES = 10'000;

struct Blob {
  std::size_t size = 0;
};

// An asset whose held handles are its dependencies.
struct Node {
  std::vector<UntypedHandle> held;
  void visit_dependencies(const std::function<void(UntypedAssetId)>& visit) const {
    for (const UntypedHandle& handle : held) visit(handle.id());
  }
};

struct BlobError {
  std::string message;
  [[nodiscard]] std::string to_string() const { return message; }
};

struct BlobLoader {
  using Asset = Blob;
  using Settings = std::monostate;
  using Error = BlobError;

  [[nodiscard]] std::span<const std::string_view> extensions() const {
    static constexpr std::string_view EXTENSIONS[] = {"bin"};
    return EXTENSIONS;
  }

  kelvra_tasks::Async<platform::base::Expected<Blob, BlobError>> load(io::Reader& reader, const std::monostate&,
                                                                      LoadContext&) const {
    std::vector<std::uint8_t> bytes;
    auto reading = reader.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) co_return platform::base::Unexpected(BlobError{read.error().to_string()});
    co_return Blob{bytes.size()};
  }
};

}  // namespace kelvra_asset::server_bench

inline constexpr kelvra_reflect::NamedPath BENCH_BLOB_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_bench", "Blob");
inline constexpr kelvra_reflect::NamedPath BENCH_NODE_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_bench", "Node");
inline constexpr kelvra_reflect::NamedPath BENCH_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_bench", "BlobLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_bench::Blob> : NamedTypePath<BENCH_BLOB_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_bench::Node> : NamedTypePath<BENCH_NODE_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_bench::BlobLoader> : NamedTypePath<BENCH_LOADER_PATH> {};

namespace kelvra_asset::server_bench {

std::string file_name(std::size_t i) { return "blobs/" + std::to_string(i) + ".bin"; }

// `count` files, written once into a temporary folder that lives as long as the program.
std::string write_blobs(std::size_t count) {
  std::string pattern = (fs::temp_directory_path() / "kelvra-server-bench-XXXXXX").string();
  std::string path = ::mkdtemp(pattern.data());
  fs::create_directories(fs::path(path) / "blobs");
  const std::string bytes(FILE_SIZE, 'x');
  for (std::size_t i = 0; i < count; ++i) std::ofstream(fs::path(path) / file_name(i), std::ios::binary) << bytes;
  return path;
}

// The 1,000 files.
const std::string& blob_folder() {
  static const std::string folder = [] {
    std::string path = write_blobs(FILES);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(blob_folder(), ec);
    });
    return path;
  }();
  return folder;
}

// The 10,000 files of the load of many at once.
const std::string& many_folder() {
  static const std::string folder = [] {
    std::string path = write_blobs(MANY_FILES);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(many_folder(), ec);
    });
    return path;
  }();
  return folder;
}

std::unique_ptr<kelvra_app::App> make_app(const std::string& folder = blob_folder()) {
  auto app = std::make_unique<kelvra_app::App>();
  AssetPlugin plugin;
  plugin.asset_folder = folder;
  app->add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
  init_asset<Blob>(*app);
  init_asset<Node>(*app);
  register_asset_loader(*app, BlobLoader{});
  return app;
}

// Requests every file under `prefix` and runs frames until all are stored.
void load_all(benchmark::State& state, const std::string& prefix, bool embedded, std::size_t files = FILES) {
  static const std::vector<std::uint8_t> BYTES(FILE_SIZE, 'x');
  const std::string& folder = files == FILES ? blob_folder() : many_folder();
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app(folder);
    if (embedded) {
      auto& registry = app->world().resource_mut<io::embedded::EmbeddedAssetRegistry>();
      for (std::size_t i = 0; i < FILES; ++i) registry.insert_asset("", file_name(i), io::memory::DataBytes(BYTES));
    }
    std::vector<Handle<Blob>> handles;
    handles.reserve(files);
    state.ResumeTiming();

    const AssetServer& server = get_asset_server(*app);
    for (std::size_t i = 0; i < files; ++i) handles.push_back(server.load<Blob>(AssetPath::from_string(prefix + file_name(i))));
    const Assets<Blob>& blobs = app->world().resource<Assets<Blob>>();
    while (blobs.len() < files) {
      app->update();
      ++frames;
    }

    state.PauseTiming();
    handles.clear();
    app.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files));
  // The frames run until every file was stored, on average: each frame looks over every load task.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void BM_LoadFromDisk(benchmark::State& state) { load_all(state, "", false); }

// 10,000 files asked for at once: many more than the descriptor cache's bound, so most opens
// wait for room (run it on one CPU to see the cache's own cost).
void BM_LoadManyFromDisk(benchmark::State& state) { load_all(state, "", false, MANY_FILES); }

// The same files as one folder load: listed, then loaded one after another, until the folder and
// every file in it are stored.
void BM_LoadFolderFromDisk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    state.ResumeTiming();

    const AssetServer& server = get_asset_server(*app);
    const Handle<LoadedFolder> folder = server.load_folder(AssetPath::from_string("blobs"));
    while (!server.is_loaded_with_dependencies(folder.id())) app->update();

    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FILES));
}
void BM_LoadFromEmbedded(benchmark::State& state) { load_all(state, "embedded://", true); }

void BM_ReadFromDiskBaseline(benchmark::State& state) {
  const fs::path root = blob_folder();
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < FILES; ++i) {
      std::ifstream in(root / file_name(i), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      total += bytes.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FILES));
}

void BM_CopyEmbeddedBaseline(benchmark::State& state) {
  const std::vector<std::uint8_t> source(FILE_SIZE, 'x');
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < FILES; ++i) {
      std::vector<std::uint8_t> bytes(source);
      benchmark::DoNotOptimize(bytes.data());
      total += bytes.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FILES));
}

// Start-up: an app with the task pools and the asset plugin (file source, loaders registered),
// made and run for its first frame, before any file is asked for.
void BM_AppStart(benchmark::State& state) {
  for (auto _ : state) {
    auto app = make_app();
    app->update();
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}

// One tiny file (4 KiB) asked for on a started app, frames run until it is stored; `frames` is the
// count of frames that took, on average.
void BM_TinyFile(benchmark::State& state) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    app->update();
    const AssetServer& server = get_asset_server(*app);
    const Assets<Blob>& blobs = app->world().resource<Assets<Blob>>();
    state.ResumeTiming();

    const Handle<Blob> handle = server.load<Blob>(AssetPath::from_string(file_name(0)));
    while (blobs.len() == 0) {
      app->update();
      ++frames;
    }

    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

enum class Shape { Independent, Chain, FanIn };

// Hands NODES results to the bookkeeping in the order that makes the shape's propagation longest.
void propagate(benchmark::State& state, Shape shape) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = make_app();
    const AssetServer& server = get_asset_server(*app);
    std::vector<UntypedHandle> handles;
    handles.reserve(NODES);
    server.write_infos([&](AssetInfos& infos) {
      for (std::size_t i = 0; i < NODES; ++i) {
        handles.push_back(*infos.create_handle_internal(kelvra_reflect::type_id_of<Node>(), std::nullopt, {}, true));
      }
    });
    // Built ahead so that only the bookkeeping is timed. The asset loaded last is at the back.
    std::vector<std::pair<UntypedAssetId, ErasedLoadedAsset>> results;
    results.reserve(NODES);
    for (std::size_t i = 0; i < NODES; ++i) {
      Node node;
      if (shape == Shape::Chain && i + 1 < NODES) node.held.push_back(handles[i + 1]);
      if (shape == Shape::FanIn && i + 1 < NODES) node.held.push_back(handles[NODES - 1]);
      results.emplace_back(handles[i].id(), LoadedAsset<Node>::new_with_dependencies(std::move(node)));
    }
    kelvra_ecs::World& world = app->world();
    state.ResumeTiming();

    server.write_infos([&](AssetInfos& infos) {
      for (auto& [id, loaded] : results) infos.process_asset_load(id, std::move(loaded), world, server);
    });

    state.PauseTiming();
    if (!server.is_loaded_with_dependencies(handles.front().id())) state.SkipWithError("the first asset is not loaded");
    results.clear();
    handles.clear();
    app.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * NODES));
}

void BM_PropagateIndependentBaseline(benchmark::State& state) { propagate(state, Shape::Independent); }
void BM_PropagateChain(benchmark::State& state) { propagate(state, Shape::Chain); }
void BM_PropagateFanIn(benchmark::State& state) { propagate(state, Shape::FanIn); }

BENCHMARK(BM_ReadFromDiskBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadManyFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFolderFromDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CopyEmbeddedBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromEmbedded)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AppStart)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TinyFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PropagateIndependentBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropagateChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropagateFanIn)->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_asset::server_bench
