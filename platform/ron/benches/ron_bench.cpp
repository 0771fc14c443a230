// Reading a scene-like text of 10,000 entities with read_any, laid out as the
// pretty writer lays it out and densely (one line per entity), and the value
// written back out.
#include "platform/ron/reader.hpp"
#include "platform/ron/value.hpp"
#include "platform/ron/writer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

namespace {

namespace ron = platform::ron;

// Each entity ends with a comma, the last one too, so the closing `})` follows a trailing comma,
// which the reader accepts.
std::string dense_scene() {
  std::string text = "(resources: {}, entities: {\n";
  for (int i = 0; i < 10'000; ++i) {
    // Ids count down from 4294967295 to 4294957296, so each key is distinct and ten digits long.
    const auto id = 4294967295ULL - static_cast<unsigned long long>(i);
    // The translation repeats every 100 entities while the name does not: entity 250 gets x 50.5
    // and the name "entity 250".
    text += fmt::format(
        "{}: (components: {{\"game::Transform\": (translation: ({}.5, -2.25, 3.0), rotation: (0.0, 0.0, "
        "0.7071068, "
        "0.7071068), scale: (1.0, 1.0, 1.0)), \"game::Name\": (name: \"entity {}\"), \"game::Visibility\": "
        "Inherited}}),\n",
        id, i % 100, i);
  }
  text += "})";
  return text;
}

// The same value as the pretty writer writes it.
std::string pretty_scene() { return ron::to_text(ron::read_any(dense_scene()).value()).value(); }

// The text is built by the caller before the loop starts, so building it is not timed.
void read_any(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = ron::read_any(text);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    benchmark::DoNotOptimize(value);
  }
  // Iterations times text size gives a rate in bytes per second, comparable between layouts of
  // different length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_ReadAnyPrettyScene(benchmark::State& state) { read_any(state, pretty_scene()); }
BENCHMARK(BM_ReadAnyPrettyScene)->Unit(benchmark::kMillisecond);

void BM_ReadAnyDenseScene(benchmark::State& state) { read_any(state, dense_scene()); }
BENCHMARK(BM_ReadAnyDenseScene)->Unit(benchmark::kMillisecond);

void BM_WriteScene(benchmark::State& state) {
  // Parsed once outside the loop, so writing alone is measured.
  const auto value = ron::read_any(dense_scene()).value();
  std::size_t written = 0;
  for (auto _ : state) {
    auto out = ron::to_text(value);
    // Each pass writes the same value, so the last size stands for all of them.
    written = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
}
BENCHMARK(BM_WriteScene)->Unit(benchmark::kMillisecond);

}  // namespace
