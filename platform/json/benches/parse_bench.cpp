#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace platform::json;

// An array of 64 small objects, shaped like a frame listing players.
std::string players_text() {
  Writer writer;
  writer.begin_array();
  for (int i = 0; i < 64; ++i) {
    writer.begin_object()
        .key("id").string("player-" + std::to_string(i))
        .key("position").begin_object()
        .key("x").float32(static_cast<float>(i) * 0.25f)
        .key("y").float32(0.0f)
        .key("z").float32(-static_cast<float>(i) * 1.5f)
        .end_object()
        .key("last_sequence").unsigned_integer(static_cast<unsigned>(1000 + i))
        .key("yaw").float32(1.25f)
        .key("avatar").string("default")
        .end_object();
  }
  writer.end_array();
  return writer.take();
}

void BM_ParseSmallObjectArray(benchmark::State& state) {
  const std::string text = players_text();
  for (auto _ : state) {
    auto value = parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSmallObjectArray);

void BM_SkipSmallObjectArray(benchmark::State& state) {
  const std::string text = players_text();
  for (auto _ : state) {
    Reader reader(text);
    auto done = reader.skip_value();
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipSmallObjectArray);

}  // namespace
