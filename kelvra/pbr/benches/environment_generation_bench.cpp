// Environment-map generation from a 512 source, pass by pass, on the software Vulkan driver against
// a one-thread CPU reference of the same algorithm:
// - Gpu/<pass>: the pass recorded, submitted and waited for (wall time), with the layout and
//   reduction the device allows (one combined downsampling group and quad reduction on the
//   software driver). Run it with LP_NUM_THREADS=1 and pinned to one core (taskset) to compare
//   against the reference.
// - Cpu/<pass>: the reference on one thread over float textures.
// Passes: Copy (base level into the intermediate texture), Downsample (levels 1 to 9, both
// dispatches), Radiance (all ten specular levels, 32 to 512 samples a texel), Irradiance (the
// 32 x 32 diffuse map, 1024 samples a texel).

#include "../tests/light_probe/generate_gpu_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvra_pbr::light_probe::generation_bench {

namespace gpu = platform::gpu;
namespace reference = generate_reference;
using generate_gpu::Generator;

constexpr std::uint32_t WIDTH = 512;

std::vector<float> random_faces() {
  std::mt19937 engine(512);
  std::uniform_real_distribution<float> unit(0.0F, 4.0F);
  std::vector<float> out(std::size_t{WIDTH} * WIDTH * 6 * 4);
  for (float& c : out) c = reference::round_to_half(unit(engine));
  return out;
}

// ---- GPU -----------------------------------------------------------------------------------------

struct GpuSetup {
  generate_gpu::GenerationGpu gpu;
  std::optional<Generator> generator;
  generate_gpu::Maps maps;
  Generator::Groups groups;
};

// Made once and never moved: the generator refers to the device it holds.
GpuSetup* gpu_setup() {
  static const std::unique_ptr<GpuSetup> setup = []() -> std::unique_ptr<GpuSetup> {
    auto device = generate_gpu::generation_gpu();
    if (!device) return nullptr;
    auto out = std::make_unique<GpuSetup>(GpuSetup{std::move(*device), std::nullopt, {}, {}});
    std::string error;
    out->generator.emplace(out->gpu, generate_gpu::Variant{out->gpu.read_write_storage, out->gpu.subgroups}, error);
    if (!out->generator->ready()) return nullptr;
    out->maps = out->generator->maps(WIDTH, random_faces());
    out->groups = out->generator->groups(out->maps);
    // Fill every texture once, so each pass reads what it would read in a frame.
    out->generator->run(
        [&](const gpu::CommandEncoder& encoder) {
          out->generator->copy(encoder, out->maps, out->groups);
          out->generator->downsample(encoder, out->maps, out->groups);
        },
        error);
    if (!error.empty()) return nullptr;
    return out;
  }();
  return setup.get();
}

void run_gpu_pass(benchmark::State& state,
                  const std::function<void(const GpuSetup&, const gpu::CommandEncoder&)>& record) {
  GpuSetup* setup = gpu_setup();
  if (setup == nullptr) {
    state.SkipWithError("no software Vulkan driver, or the generation pipelines failed");
    return;
  }
  std::string error;
  for (auto _ : state) {
    setup->generator->run([&](const gpu::CommandEncoder& encoder) { record(*setup, encoder); }, error);
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
}

void Gpu_Copy(benchmark::State& state) {
  run_gpu_pass(state, [](const GpuSetup& s, const gpu::CommandEncoder& e) { s.generator->copy(e, s.maps, s.groups); });
}
void Gpu_Downsample(benchmark::State& state) {
  run_gpu_pass(state,
               [](const GpuSetup& s, const gpu::CommandEncoder& e) { s.generator->downsample(e, s.maps, s.groups); });
}
void Gpu_Radiance(benchmark::State& state) {
  run_gpu_pass(state,
               [](const GpuSetup& s, const gpu::CommandEncoder& e) { s.generator->radiance(e, s.maps, s.groups); });
}
void Gpu_Irradiance(benchmark::State& state) {
  run_gpu_pass(state, [](const GpuSetup& s, const gpu::CommandEncoder& e) { s.generator->irradiance(e, s.groups); });
}

// ---- CPU reference -------------------------------------------------------------------------------

struct CpuSetup {
  reference::Cube source{WIDTH, 1};
  reference::Cube intermediate{WIDTH, reference::level_count(WIDTH)};
  reference::Cube specular{WIDTH, reference::level_count(WIDTH)};
  reference::Cube diffuse{32, 1};
};

CpuSetup& cpu_setup() {
  static CpuSetup setup = [] {
    CpuSetup out;
    out.source.levels[0] = random_faces();
    reference::copy_base_level(out.source, out.intermediate);
    reference::downsample(out.source, out.intermediate, false);
    return out;
  }();
  return setup;
}

void Cpu_Copy(benchmark::State& state) {
  CpuSetup& s = cpu_setup();
  for (auto _ : state) {
    reference::copy_base_level(s.source, s.intermediate);
    benchmark::DoNotOptimize(s.intermediate.levels[0].data());
  }
}
void Cpu_Downsample(benchmark::State& state) {
  CpuSetup& s = cpu_setup();
  for (auto _ : state) {
    reference::downsample(s.source, s.intermediate, false);
    benchmark::DoNotOptimize(s.intermediate.levels.back().data());
  }
}
void Cpu_Radiance(benchmark::State& state) {
  CpuSetup& s = cpu_setup();
  const std::uint32_t levels = reference::level_count(WIDTH);
  for (auto _ : state) {
    for (std::uint32_t m = 0; m < levels; ++m) {
      const auto filter = reference::level_filter(m, levels);
      reference::radiance_level(s.intermediate, WIDTH, m, filter.roughness, filter.sample_count, s.specular);
    }
    benchmark::DoNotOptimize(s.specular.levels[1].data());
  }
}
void Cpu_Irradiance(benchmark::State& state) {
  CpuSetup& s = cpu_setup();
  for (auto _ : state) {
    reference::irradiance(s.intermediate, 1024, s.diffuse);
    benchmark::DoNotOptimize(s.diffuse.levels[0].data());
  }
}

BENCHMARK(Gpu_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cpu_Copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_Downsample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cpu_Downsample)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_Radiance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cpu_Radiance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_Irradiance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cpu_Irradiance)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace kelvra_pbr::light_probe::generation_bench
