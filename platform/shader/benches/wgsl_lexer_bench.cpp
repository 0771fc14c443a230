/*
 * Measures lexer throughput and growth on a source made of repeated copies of one snippet, joined
 * before timing starts.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shader/wgsl/lexer.hpp"

namespace {

namespace wgsl = platform::shader::wgsl;

// Packs in tokens that need care: nested block comments, hex and suffixed floats, and angle
// brackets used both as template lists and as the operators >=, < and >>=. It is only tokenized,
// so data and counter need no declaration.
constexpr std::string_view FUNCTION =
    "// Scales and offsets a block of vectors.\n"
    "@compute @workgroup_size(64) fn scale(@builtin(global_invocation_id) id: vec3<u32>) {\n"
    "  let v: vec4<f32> = data[id.x] * vec4<f32>(1.5, 2.0e-1, 0x1p3f, 4.0h);\n"
    "  var m = mat4x4<f32>(); m[0] = v; /* nested /* comment */ */\n"
    "  if (id.x >= 16u && id.y < 4u) { data[id.x] = v; } counter >>= 1u;\n"
    "}\n";

// Lexing n copies of a short function, templates and all: should grow linearly in n.
void wgsl_tokenize(benchmark::State& state) {
  std::string source;
  for (auto i = 0; i < state.range(0); ++i) source += FUNCTION;
  for (auto _ : state) {
    auto tokens = wgsl::tokenize(source);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(wgsl_tokenize)->RangeMultiplier(8)->Range(8, 4096)->Complexity();

}  // namespace
