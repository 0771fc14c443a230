// The atmosphere's four lookup tables in their default sizes (transmittance 256 x 128,
// multiscattering 32 x 32 of 64 directions, sky view 400 x 200, aerial view 32 x 32 x 32), for a
// camera 200 m up with one low sun:
// - Gpu/<table>, Gpu/All: the passes recorded, submitted and waited for (wall time) on the software
//   Vulkan driver. Run with LP_NUM_THREADS=1 and pinned to one core (taskset) to compare with:
// - Cpu/<table>, Cpu/All: the CPU implementation of the same passes on one thread, each reading
//   the tables built before it.

#include "../tests/atmosphere/atmosphere_gpu_support.hpp"

#include <benchmark/benchmark.h>

#include <platform/testing/gpu.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_pbr::atmosphere::tables_bench {

namespace gpu = platform::gpu;
namespace ref = reference;
using gpu_testing::TablePasses;

// ---- GPU -----------------------------------------------------------------------------------------

struct GpuSetup {
  gpu::Device device;
  gpu::Queue queue;
  std::optional<TablePasses> passes;
};

// Made once and never moved: the passes hold the device's objects.
GpuSetup* gpu_setup() {
  static const std::unique_ptr<GpuSetup> setup = []() -> std::unique_ptr<GpuSetup> {
    auto made = platform::testing::vulkan_device({}, {});
    if (!made) return nullptr;
    auto out =
        std::make_unique<GpuSetup>(GpuSetup{std::move(made->first), std::move(made->second), std::nullopt});
    std::string error;
    out->passes.emplace(out->device, gpu_testing::table_scene(), error);
    if (!out->passes->ready()) return nullptr;
    return out;
  }();
  return setup.get();
}

// Each iteration records `first` to `last` (inclusive) in one encoder, submits and waits.
void run_gpu(benchmark::State& state, TablePasses::Pass first, TablePasses::Pass last) {
  GpuSetup* setup = gpu_setup();
  if (setup == nullptr) {
    state.SkipWithError("no software Vulkan driver, or the table pipelines failed");
    return;
  }
  // The tables the measured passes read, written once.
  {
    const auto encoder = setup->device.create_command_encoder({"atmosphere tables"});
    for (std::size_t p = 0; p < first; ++p) setup->passes->record(encoder, static_cast<TablePasses::Pass>(p));
    setup->queue.submit(encoder.finish());
    (void)setup->device.poll(gpu::PollType::Wait);
  }
  setup->device.push_error_scope(gpu::ErrorFilter::Validation);
  for (auto _ : state) {
    const auto encoder = setup->device.create_command_encoder({"atmosphere tables"});
    for (std::size_t p = first; p <= last; ++p)
      setup->passes->record(encoder, static_cast<TablePasses::Pass>(p));
    setup->queue.submit(encoder.finish());
    (void)setup->device.poll(gpu::PollType::Wait);
  }
  if (const auto failure = setup->device.pop_error_scope()) state.SkipWithError(failure->message.c_str());
}

void Gpu_Transmittance(benchmark::State& state) {
  run_gpu(state, TablePasses::TRANSMITTANCE, TablePasses::TRANSMITTANCE);
}
void Gpu_Multiscattering(benchmark::State& state) {
  run_gpu(state, TablePasses::MULTISCATTERING, TablePasses::MULTISCATTERING);
}
void Gpu_SkyView(benchmark::State& state) { run_gpu(state, TablePasses::SKY_VIEW, TablePasses::SKY_VIEW); }
void Gpu_AerialView(benchmark::State& state) {
  run_gpu(state, TablePasses::AERIAL_VIEW, TablePasses::AERIAL_VIEW);
}
void Gpu_All(benchmark::State& state) {
  run_gpu(state, TablePasses::TRANSMITTANCE, TablePasses::AERIAL_VIEW);
}

// ---- CPU -----------------------------------------------------------------------------------------

// The bindings with every table the CPU passes read already built.
const ref::Bindings& cpu_bindings() {
  static const ref::Bindings bindings = [] {
    ref::Bindings b = gpu_testing::table_scene();
    b.transmittance_lut = ref::build_transmittance_lut(b);
    b.multiscattering_lut = ref::build_multiscattering_lut(b);
    return b;
  }();
  return bindings;
}

void Cpu_Transmittance(benchmark::State& state) {
  const ref::Bindings& b = cpu_bindings();
  for (auto _ : state) benchmark::DoNotOptimize(ref::build_transmittance_lut(b));
}
void Cpu_Multiscattering(benchmark::State& state) {
  const ref::Bindings& b = cpu_bindings();
  for (auto _ : state) benchmark::DoNotOptimize(ref::build_multiscattering_lut(b));
}
void Cpu_SkyView(benchmark::State& state) {
  const ref::Bindings& b = cpu_bindings();
  for (auto _ : state) benchmark::DoNotOptimize(ref::build_sky_view_lut(b));
}
void Cpu_AerialView(benchmark::State& state) {
  const ref::Bindings& b = cpu_bindings();
  for (auto _ : state) benchmark::DoNotOptimize(ref::build_aerial_view_lut(b));
}
void Cpu_All(benchmark::State& state) {
  ref::Bindings b = gpu_testing::table_scene();
  for (auto _ : state) {
    b.transmittance_lut = ref::build_transmittance_lut(b);
    b.multiscattering_lut = ref::build_multiscattering_lut(b);
    benchmark::DoNotOptimize(ref::build_sky_view_lut(b));
    benchmark::DoNotOptimize(ref::build_aerial_view_lut(b));
  }
}

BENCHMARK(Gpu_Transmittance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_Multiscattering)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_SkyView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_AerialView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Gpu_All)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Cpu_Transmittance)->Unit(benchmark::kMillisecond);
BENCHMARK(Cpu_Multiscattering)->Unit(benchmark::kMillisecond);
BENCHMARK(Cpu_SkyView)->Unit(benchmark::kMillisecond);
BENCHMARK(Cpu_AerialView)->Unit(benchmark::kMillisecond);
BENCHMARK(Cpu_All)->Unit(benchmark::kMillisecond);

}  // namespace kelvra_pbr::atmosphere::tables_bench
