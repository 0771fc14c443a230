// Generating and writing each set of the world's files against one buffered write of the same
// bytes per file, into a fresh folder each time. The ratio of the two is what the generation
// costs on top of putting the bytes on disk; the counters give the files and bytes of the set.

#include "world_gen/outputs.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace world_gen::world_gen_bench {

namespace fs = std::filesystem;

fs::path fresh_folder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("world-gen-bench-" + std::string(name));
  fs::remove_all(folder);
  return folder;
}

void count(benchmark::State& state, const std::vector<OutputFile>& files) {
  std::size_t bytes = 0;
  for (const OutputFile& file : files) bytes += file.bytes.size();
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_GenerateAndWrite(benchmark::State& state) {
  const auto set = static_cast<WorldSet>(state.range(0));
  std::vector<OutputFile> last;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fresh_folder("generate");
    state.ResumeTiming();
    last = generate_files(set);
    benchmark::DoNotOptimize(write_files(folder, last));
  }
  count(state, last);
}
BENCHMARK(BM_GenerateAndWrite)->Arg(static_cast<int>(WorldSet::Full))->Arg(static_cast<int>(WorldSet::Small))->Unit(benchmark::kMillisecond);

// The baseline: the bytes already made, each file created with its folder and written in one call.
void BM_BufferedWrite(benchmark::State& state) {
  const std::vector<OutputFile> files = generate_files(static_cast<WorldSet>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = fresh_folder("buffered");
    state.ResumeTiming();
    for (const OutputFile& file : files) {
      const fs::path path = folder / file.path;
      fs::create_directories(path.parent_path());
      std::FILE* out = std::fopen(path.c_str(), "wb");
      std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
      std::fclose(out);
    }
  }
  count(state, files);
}
BENCHMARK(BM_BufferedWrite)->Arg(static_cast<int>(WorldSet::Full))->Arg(static_cast<int>(WorldSet::Small))->Unit(benchmark::kMillisecond);

}  // namespace world_gen::world_gen_bench
