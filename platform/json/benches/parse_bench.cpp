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

// Long member names and values, mostly ASCII with some two-, three- and
// four-byte characters in each, shaped like localised text.
std::string text_heavy_text() {
  Writer writer;
  writer.begin_array();
  for (int i = 0; i < 64; ++i) {
    writer.begin_object()
        .key("title").string("Kr\xC3\xA4" "ftiger Wind \xE2\x80\x94 Stufe " + std::to_string(i))
        .key("description")
        .string("Ein st\xC3\xBCrmischer Tag am Hafen, die M\xC3\xB6wen kreisen \xC3\xBC" "ber den Booten; "
                "\xE6\xB8\xAF\xE3\x81\xAE\xE9\xA2\xA8 \xF0\x9F\x8C\x8A and a long plain tail of ordinary words.")
        .key("plain").string("nothing but ASCII letters, digits 0123456789 and spaces in this one")
        .end_object();
  }
  writer.end_array();
  return writer.take();
}

// Parsing into values, and skipping without building them, of one text.
template <std::string (*TEXT)()>
void parse_text(benchmark::State& state) {
  const std::string text = TEXT();
  for (auto _ : state) {
    auto value = parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <std::string (*TEXT)()>
void skip_text(benchmark::State& state) {
  const std::string text = TEXT();
  for (auto _ : state) {
    Reader reader(text);
    auto done = reader.skip_value();
    benchmark::DoNotOptimize(done);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(parse_text<players_text>)->Name("BM_ParseSmallObjectArray");
BENCHMARK(skip_text<players_text>)->Name("BM_SkipSmallObjectArray");
BENCHMARK(parse_text<text_heavy_text>)->Name("BM_ParseTextHeavyArray");
BENCHMARK(skip_text<text_heavy_text>)->Name("BM_SkipTextHeavyArray");

}  // namespace
