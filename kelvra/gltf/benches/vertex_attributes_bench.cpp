/*
 * Times convert_attribute on two vertex layouts and, beside each, a hand-written loop over the
 * same bytes. A Fixture builds the input before timing starts; the conversion benchmarks pass it
 * to run_conversion, while the plain ones walk its buffer directly. Each benchmark ends in
 * report_per_vertex, so the figures compare one to one.
 */
#include "kelvra_gltf/vertex_attributes.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Vertex attribute conversion against a plain loop over the same bytes, at 1,000,000 vertices: float
// positions (copied as stored) and normalised 8-bit RGBA colours (scaled to four floats). The
// figures are per vertex ("time_per_vertex", in seconds); each conversion makes its list anew, as
// the import does, and so does each plain loop.
namespace {

namespace gltf = platform::gltf;
using kelvra_gltf::vertex_attributes::convert_attribute;

constexpr std::size_t VERTICES = 1'000'000;

// One buffer, one view over all of it and one accessor, each at index 0. The bytes live in
// `buffers`, whose positions match document.buffers.
struct Fixture {
  gltf::Document document;
  std::vector<std::vector<std::uint8_t>> buffers;

  Fixture(gltf::ComponentType component, gltf::AccessorType type, std::size_t element_size, bool normalized) {
    buffers.emplace_back(VERTICES * element_size);
    // The cast keeps the low eight bits: i = 8 gives 255, i = 9 gives 286 - 256 = 30. As 31 is
    // odd, all 256 byte values occur before the pattern repeats.
    for (std::size_t i = 0; i < buffers[0].size(); ++i) buffers[0][i] = static_cast<std::uint8_t>(i * 31 + 7);
    if (component == gltf::ComponentType::Float) {
      // Finite floats: small integers.
      for (std::size_t i = 0; i < buffers[0].size() / 4; ++i) {
        const float f = static_cast<float>(i % 1000);
        std::memcpy(buffers[0].data() + 4 * i, &f, 4);
      }
    }
    gltf::Buffer buffer;
    buffer.byte_length = buffers[0].size();
    document.buffers.push_back(buffer);
    gltf::BufferView view;
    view.buffer = 0;
    view.byte_length = buffers[0].size();
    document.buffer_views.push_back(view);
    gltf::Accessor accessor;
    accessor.buffer_view = 0;
    accessor.component_type = component;
    accessor.type = type;
    accessor.normalized = normalized;
    accessor.count = VERTICES;
    document.accessors.push_back(accessor);
  }
};

void report_per_vertex(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(VERTICES));
  // The rate is VERTICES times iterations over elapsed time, and kInvert turns it into time per
  // vertex: a 2 ms iteration reports 2e-9.
  state.counters["time_per_vertex"] =
      benchmark::Counter(static_cast<double>(VERTICES),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run_conversion(benchmark::State& state, const Fixture& f, const char* semantic) {
  const kelvra_gltf::loader::CustomVertexAttributes custom;
  for (auto _ : state) {
    // A new budget per iteration keeps the charges of one conversion from using up what the next
    // may take.
    gltf::ByteBudget budget(gltf::ByteBudget::DEFAULT_BYTES);
    auto converted = convert_attribute(semantic, 0, f.document, f.buffers, custom, false, budget);
    benchmark::DoNotOptimize(converted);
  }
  report_per_vertex(state);
}

void BM_ConvertPositions(benchmark::State& state) {
  const Fixture f(gltf::ComponentType::Float, gltf::AccessorType::Vec3, 12, false);
  run_conversion(state, f, "POSITION");
}

void BM_PlainPositions(benchmark::State& state) {
  const Fixture f(gltf::ComponentType::Float, gltf::AccessorType::Vec3, 12, false);
  for (auto _ : state) {
    // The vector zero-fills its elements, so the timing covers that fill and the release as well
    // as the copy.
    std::vector<std::array<float, 3>> out(VERTICES);
    const std::uint8_t* in = f.buffers[0].data();
    for (std::size_t i = 0; i < VERTICES; ++i) std::memcpy(out[i].data(), in + 12 * i, 12);
    // Exposing the pointer and then clobbering memory makes the stores observable; without the
    // pair the optimiser could drop the loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report_per_vertex(state);
}

void BM_ConvertUnormColours(benchmark::State& state) {
  const Fixture f(gltf::ComponentType::UnsignedByte, gltf::AccessorType::Vec4, 4, true);
  run_conversion(state, f, "COLOR_0");
}

void BM_PlainUnormColours(benchmark::State& state) {
  const Fixture f(gltf::ComponentType::UnsignedByte, gltf::AccessorType::Vec4, 4, true);
  for (auto _ : state) {
    std::vector<std::array<float, 4>> out(VERTICES);
    const std::uint8_t* in = f.buffers[0].data();
    for (std::size_t i = 0; i < VERTICES; ++i) {
      // The factor is 1/255 rounded to a float, so byte 51 becomes about 0.2.
      for (std::size_t c = 0; c < 4; ++c) out[i][c] = static_cast<float>(in[4 * i + c]) * 0.003921569F;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  report_per_vertex(state);
}

BENCHMARK(BM_ConvertPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertUnormColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainUnormColours)->Unit(benchmark::kMillisecond);

}  // namespace
