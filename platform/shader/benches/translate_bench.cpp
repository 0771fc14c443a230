/*
 * Times the steps that turn shader text into SPIR-V, one by one and then end to end, over one
 * large generated shader. The stages feed each other: text becomes a syntax tree, the tree is
 * lowered to a module, the module is validated and then written out. A benchmark for a later stage
 * prepares its input before the timed loop, so its figure leaves out the earlier stages. A stage
 * that fails marks the benchmark as skipped with its message, since the time of a failed run would
 * mean nothing.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace {

namespace shader = platform::shader;

// A fragment shader of at least `min_lines` lines in the shape of a large material: structures, uniform
// and storage buffers, and a chain of functions each with a loop over the storage buffer, branches, a
// switch, a texture read and arithmetic on vectors, every one calling the one before it.
std::string generated_shader(std::size_t min_lines) {
  std::string text =
      "struct Frame {\n"
      "    view: mat4x4<f32>,\n"
      "    hue: vec4<f32>,\n"
      "    time: f32,\n"
      "    count: u32,\n"
      "}\n\n"
      "struct Item {\n"
      "    color: vec4<f32>,\n"
      "    params: vec4<f32>,\n"
      "    flags: u32,\n"
      "    scale: f32,\n"
      "}\n\n"
      "struct Sample {\n"
      "    value: vec4<f32>,\n"
      "    weight: f32,\n"
      "}\n\n"
      "@group(0) @binding(0) var<uniform> frame: Frame;\n"
      "@group(0) @binding(1) var<storage, read> items: array<Item>;\n"
      "@group(0) @binding(2) var tex: texture_2d<f32>;\n"
      "@group(0) @binding(3) var samp: sampler;\n\n"
      "fn helper_0(p: vec3<f32>, k: f32) -> vec4<f32> {\n"
      "    return vec4<f32>(p, k);\n"
      "}\n\n";
  // Running line tally that decides when to stop. Each pass below adds 24 lines, counting the
  // blank one after the closing brace. For min_lines = 2000 that takes 83 passes, from 26 up to
  // 2018.
  std::size_t lines = 26;
  std::size_t i = 1;
  for (; lines < min_lines; ++i) {
    const std::string n = std::to_string(i);
    const std::string previous = std::to_string(i - 1);
    text += "fn helper_" + n + "(p: vec3<f32>, k: f32) -> vec4<f32> {\n";
    // The number is joined to a suffix to make a float literal, so helper 3 multiplies by 3.0 here
    // and by 3.5 in the uv line below. This also makes each helper's body differ from the others.
    text += "    var acc = vec4<f32>(p, k * " + n + ".0);\n";
    text += "    for (var j = 0u; j < 4u; j++) {\n";
    // The max keeps the divisor at one or more, so the modulo is defined whatever length is
    // reported, and the result stays below that divisor.
    text += "        let item = items[(j + " + n + "u) % max(arrayLength(&items), 1u)];\n";
    text += "        acc += item.color * (k + f32(j)) * item.scale;\n";
    text += "        if acc.x > item.params.x {\n";
    text += "            acc.y -= item.params.y * frame.time;\n";
    text += "        } else {\n";
    text += "            acc.z = max(acc.z, item.params.z);\n";
    text += "        }\n";
    text += "    }\n";
    text += "    let uv = fract(p.xy * " + n + ".5 + vec2<f32>(k, frame.time));\n";
    // An explicit level needs no derivatives, so this read is allowed in a helper regardless of
    // control flow. The implicit-level textureSample is left to main, which calls it at the top,
    // outside any branch.
    text += "    let c = textureSampleLevel(tex, samp, uv, 0.0);\n";
    text += "    var s: Sample;\n";
    text += "    s.value = c * acc + frame.hue;\n";
    text += "    s.weight = dot(c, acc) / (1.0 + abs(k));\n";
    // The modulo gives 0, 1 or 2, which the first two cases cover. The empty default is there
    // because WGSL requires one in every switch.
    text += "    switch (u32(abs(k)) + " + n + "u) % 3u {\n";
    text += "        case 0u: { s.weight *= 0.5; }\n";
    text += "        case 1u, 2u: { s.value = normalize(s.value + vec4<f32>(1.0)); }\n";
    text += "        default: {}\n";
    text += "    }\n";
    // Calling the previous helper links them into one chain that ends at helper_0, so main reaches
    // them all through the last one. The order also avoids recursion, which WGSL forbids.
    text += "    return s.value * s.weight + helper_" + previous + "(p * 0.5, k + 1.0) * 0.25;\n";
    text += "}\n\n";
    lines += 24;
  }
  // The loop leaves i one past the last helper written: after 83 passes i is 84 and main calls
  // helper_83. With no passes i is still 1 and main calls helper_0.
  const std::string last = std::to_string(i - 1);
  text +=
      "@fragment\n"
      "fn main(@location(0) position: vec3<f32>, @location(1) uv: vec2<f32>) -> @location(0) vec4<f32> {\n"
      "    let base = textureSample(tex, samp, uv);\n"
      "    return frame.view * helper_" +
      last +
      "(position, base.a) + base;\n"
      "}\n";
  return text;
}

const std::string& shader_text() {
  // Built on the first call and shared by the benchmarks after that, so they all work on identical
  // text. Callers fetch it before their timed loop, which keeps generation out of the measurement.
  static const std::string text = generated_shader(2000);
  return text;
}

void parse_str(benchmark::State& state) {
  const std::string& text = shader_text();
  for (auto _ : state) {
    auto module = shader::wgsl::parse_str(text);
    if (!module.has_value()) {
      state.SkipWithError(module.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(module);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_str);

// Covers the syntax tree alone, while parse_str goes on to a module. Together with lower it shows
// where the time of parse_str goes.
void parse_syntax_tree(benchmark::State& state) {
  const std::string& text = shader_text();
  for (auto _ : state) {
    auto unit = shader::wgsl::parse_translation_unit(text);
    if (!unit.has_value()) {
      state.SkipWithError(unit.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(unit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_syntax_tree);

void lower(benchmark::State& state) {
  const std::string& text = shader_text();
  auto unit = shader::wgsl::parse_translation_unit(text);
  if (!unit.has_value()) {
    state.SkipWithError(unit.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    // The same tree is lowered on every iteration, and the text it was parsed from is passed along
    // with it, so both must outlive the loop.
    auto module = shader::wgsl::lower(*unit, text);
    if (!module.has_value()) {
      state.SkipWithError(module.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(module);
  }
}
BENCHMARK(lower);

void validate(benchmark::State& state) {
  auto module = shader::wgsl::parse_str(shader_text());
  if (!module.has_value()) {
    state.SkipWithError(module.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto info = shader::valid::validate(*module);
    if (!info.has_value()) {
      state.SkipWithError(info.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(validate);

// Checked (bounds checks and loop bounding) for state.range(0) != 0, trusted otherwise.
void write_spirv(benchmark::State& state) {
  auto module = shader::wgsl::parse_str(shader_text());
  if (!module.has_value()) {
    state.SkipWithError(module.error().message.c_str());
    return;
  }
  shader::spirv::WriterOptions options;
  // Both switches follow the one argument, so the two runs compare everything on with everything
  // off, never a mix.
  options.bounds_checks = state.range(0) != 0;
  options.loop_bounding = state.range(0) != 0;
  for (auto _ : state) {
    auto words = shader::spirv::write_module(*module, options);
    if (!words.has_value()) {
      state.SkipWithError(words.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(write_spirv)->Arg(1)->Arg(0);

// The whole translation of a text, as the engine does it when a shader is first needed.
void translate(benchmark::State& state) {
  const std::string& text = shader_text();
  for (auto _ : state) {
    auto module = shader::wgsl::parse_str(text);
    if (!module.has_value()) {
      state.SkipWithError(module.error().message.c_str());
      break;
    }
    auto info = shader::valid::validate(*module);
    if (!info.has_value()) {
      state.SkipWithError(info.error().message().c_str());
      break;
    }
    // Unlike write_spirv, this passes no options and so measures the writer's defaults.
    auto words = shader::spirv::write_module(*module);
    if (!words.has_value()) {
      state.SkipWithError(words.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Counts the newlines really present in the text, not the tally kept during generation, so
  // throughput can be related to shader size.
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}
BENCHMARK(translate);

}  // namespace
