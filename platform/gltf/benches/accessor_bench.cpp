// The accessor reader against a plain loop over the same bytes: 1,000,000 elements of three
// floats, tightly packed and interleaved with a 16-byte stride. Each pass reads the accessor (the
// view, window and stride checks) and walks every element, summing its components; the plain loop
// copies the same floats out of the buffer and sums them. The goal is the same time within noise:
// the checks run once per accessor, not once per element.
#include "platform/gltf/accessor.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace gltf = platform::gltf;

constexpr std::uint64_t ELEMENTS = 1'000'000;

struct Model {
  gltf::Document doc;
  std::vector<std::vector<std::uint8_t>> blocks;

  explicit Model(std::uint32_t stride) {
    blocks.emplace_back(ELEMENTS * stride);
    for (std::uint64_t i = 0; i < ELEMENTS; ++i) {
      const float xyz[3] = {static_cast<float>(i), 0.5f, -static_cast<float>(i % 7)};
      std::memcpy(blocks[0].data() + i * stride, xyz, sizeof xyz);
    }
    gltf::BufferView view;
    view.buffer = 0;
    view.byte_length = blocks[0].size();
    if (stride != 12) view.byte_stride = stride;
    doc.buffer_views.push_back(view);
    gltf::Accessor accessor;
    accessor.buffer_view = 0;
    accessor.count = ELEMENTS;
    accessor.type = gltf::AccessorType::Vec3;
    doc.accessors.push_back(accessor);
  }
};

void read_accessor_walk(benchmark::State& state) {
  const Model model(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    gltf::ByteBudget budget(gltf::ByteBudget::DEFAULT_BYTES);
    const auto elements =
        gltf::read_accessor(model.doc, 0, {gltf::ComponentType::Float, 3}, model.blocks, budget);
    float sum[3] = {0, 0, 0};
    for (std::uint64_t i = 0; i < elements->count(); ++i) {
      const auto p = elements->get<float, 3>(i);
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ELEMENTS));
}
BENCHMARK(read_accessor_walk)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

void plain_loop(benchmark::State& state) {
  const auto stride = static_cast<std::size_t>(state.range(0));
  const Model model(static_cast<std::uint32_t>(stride));
  const std::uint8_t* bytes = model.blocks[0].data();
  for (auto _ : state) {
    float sum[3] = {0, 0, 0};
    for (std::uint64_t i = 0; i < ELEMENTS; ++i) {
      float p[3];
      std::memcpy(p, bytes + i * stride, sizeof p);
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ELEMENTS));
}
BENCHMARK(plain_loop)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
