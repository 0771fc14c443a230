// Reading axis-aligned boxes from object-notation text through their own reader, against the
// generic reading of a struct of the same fields; and building a registry of every math type that
// registers itself at start-up.

#include "kelvra_math/reflect/bounding.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bounding_bench {

using vecmath::Vec3A;

// The fields of Aabb3d, read through the generic struct reading.
struct PlainAabb3d {
  Vec3A min{};
  Vec3A max{};
};

KELVRA_REFLECT_STRUCT(PlainAabb3d, KELVRA_NAMED_PATH("bounding_bench", "PlainAabb3d"), Traits::Default,
                      field("min", &PlainAabb3d::min), field("max", &PlainAabb3d::max))

constexpr int COUNT = 10'000;

std::string boxes_text() {
  std::string text = "[";
  for (int i = 0; i < COUNT; ++i) {
    const std::string low = std::to_string(i % 100);
    text += "(min: (";
    text += low;
    text += ".5, -1.0, 2.25), max: (";
    text += low;
    text += ".75, 3.0, 4.5)), ";
  }
  return text + "]";
}

template <class T>
void read_boxes(benchmark::State& state) {
  const std::string text = boxes_text();
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<std::vector<T>>();
  const kelvra_reflect::TypeRegistration& list = *registry.get<std::vector<T>>();
  for (auto _ : state) {
    auto read = kelvra_reflect::read_reflect_text(text, list, registry);
    if (!read) state.SkipWithError(read.error().to_string().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}

void BM_Aabb3dOwnReader(benchmark::State& state) {
  read_boxes<kelvra_math::bounding::bounded3d::Aabb3d>(state);
}
void BM_Aabb3dGenericStruct(benchmark::State& state) { read_boxes<PlainAabb3d>(state); }

// An empty registry given every type registered at start-up; items are the math types among them.
void BM_RegistryOfEveryMathType(benchmark::State& state) {
  std::size_t math_types = 0;
  std::size_t all_types = 0;
  for (auto _ : state) {
    kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
    registry.register_derived_types();
    benchmark::DoNotOptimize(registry);
    state.PauseTiming();
    math_types = 0;
    all_types = 0;
    for (const kelvra_reflect::TypeRegistration& registration : registry) {
      ++all_types;
      if (registration.type_path().starts_with("kelvra_math::")) ++math_types;
    }
    state.ResumeTiming();
  }
  state.counters["math_types"] = static_cast<double>(math_types);
  state.counters["all_types"] = static_cast<double>(all_types);
  // Seconds per registered type.
  state.counters["per_type"] = benchmark::Counter(static_cast<double>(state.iterations() * all_types),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Aabb3dOwnReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aabb3dGenericStruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryOfEveryMathType)->Unit(benchmark::kMicrosecond);

}  // namespace bounding_bench
