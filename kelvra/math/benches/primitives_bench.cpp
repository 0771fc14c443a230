// Reading shapes from object-notation text through their own readers, against the generic reading
// of structs of the same fields that have no reader of their own; and registering all shapes.

#include "kelvra_math/reflect/primitives.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace primitives_bench {

using vecmath::Vec2;

// The same fields as Polygon and Cone, read through the generic struct reading.
struct PlainPolygon {
  std::vector<Vec2> vertices;
};
struct PlainCone {
  float radius = 0.0F;
  float height = 0.0F;
};

// The text builders below write these field names literally, so a rename here must be made there
// too, and the fields must go on matching the shapes they are compared with.
KELVRA_REFLECT_STRUCT(PlainPolygon, KELVRA_NAMED_PATH("primitives_bench", "PlainPolygon"), Traits::Default,
                      field("vertices", &PlainPolygon::vertices))
KELVRA_REFLECT_STRUCT(PlainCone, KELVRA_NAMED_PATH("primitives_bench", "PlainCone"), Traits::Default,
                      field("radius", &PlainCone::radius), field("height", &PlainCone::height))

constexpr int COUNT = 10'000;

// Writes COUNT polygons of 16 vertices each. The modulo keeps the numbers short: for i = 123,
// vertex 2 comes out as "(2.5, 23.25), ". Each element, the last included, is followed by a comma,
// so the reader has to accept trailing commas.
std::string polygons_text() {
  std::string text = "[";
  for (int i = 0; i < COUNT; ++i) {
    text += "(vertices: [";
    for (int v = 0; v < 16; ++v) {
      text += '(';
      text += std::to_string(v);
      text += ".5, ";
      text += std::to_string(i % 100);
      text += ".25), ";
    }
    text += "]), ";
  }
  return text + "]";
}

// The radius cycles through 50 values, so i = 57 gives "(radius: 7.5, height: 2.0), ".
std::string cones_text() {
  std::string text = "[";
  for (int i = 0; i < COUNT; ++i) {
    text += "(radius: ";
    text += std::to_string(i % 50);
    text += ".5, height: 2.0), ";
  }
  return text + "]";
}

// T is the element type, and the text must hold a list of COUNT of them. The caller builds the
// text and the registry is filled before the loop, so the timing covers reading and the release of
// each result.
template <class T>
void read_list(benchmark::State& state, const std::string& text) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<std::vector<T>>();
  // The dereference relies on the registration just above.
  const kelvra_reflect::TypeRegistration& list = *registry.get<std::vector<T>>();
  for (auto _ : state) {
    auto read = kelvra_reflect::read_reflect_text(text, list, registry);
    if (!read) state.SkipWithError(read.error().to_string().c_str());
    benchmark::DoNotOptimize(read);
  }
  // Items are list elements, not vertices or bytes: 5 iterations count as 50,000.
  state.SetItemsProcessed(state.iterations() * COUNT);
}

void BM_PolygonsOwnReader(benchmark::State& state) {
  read_list<kelvra_math::primitives::dim2::Polygon>(state, polygons_text());
}
void BM_PolygonsGenericStruct(benchmark::State& state) { read_list<PlainPolygon>(state, polygons_text()); }
void BM_ConesOwnReader(benchmark::State& state) {
  read_list<kelvra_math::primitives::dim3::Cone>(state, cones_text());
}
void BM_ConesGenericStruct(benchmark::State& state) { read_list<PlainCone>(state, cones_text()); }

void BM_RegisterAllShapes(benchmark::State& state) {
  for (auto _ : state) {
    // A new registry each time keeps later iterations from registering shapes that are already
    // present; creating and destroying it is part of the measured time.
    kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
// The expansion refers to the local variable by the name `registry`, so the two must agree.
#define PRIMITIVES_BENCH_DIM2(NAME) registry.register_type<kelvra_math::primitives::dim2::NAME>();
#define PRIMITIVES_BENCH_DIM3(NAME) registry.register_type<kelvra_math::primitives::dim3::NAME>();
    KELVRA_MATH_DIM2_SHAPES(PRIMITIVES_BENCH_DIM2)
    KELVRA_MATH_DIM3_SHAPES(PRIMITIVES_BENCH_DIM3)
    benchmark::DoNotOptimize(registry);
  }
}

BENCHMARK(BM_PolygonsOwnReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonsGenericStruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConesOwnReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConesGenericStruct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterAllShapes)->Unit(benchmark::kMicrosecond);

}  // namespace primitives_bench
