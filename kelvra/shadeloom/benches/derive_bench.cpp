#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace derive_bench {

namespace ir = platform::shader::ir;

// A module of at least `min_lines` lines: per group a structure, constants, a private global and a
// function that uses them and calls the function of the group before, then one compute entry point.
std::string generated_module(std::size_t min_lines) {
  std::string text =
      "@group(0) @binding(0) var<storage, read_write> results: array<f32>;\n"
      "fn chain_0(x: f32) -> f32 {\n"
      "    return x;\n"
      "}\n";
  std::size_t lines = 4;
  std::size_t i = 1;
  for (; lines < min_lines; ++i) {
    const std::string n = std::to_string(i);
    const std::string previous = std::to_string(i - 1);
    text += "struct Item" + n + " {\n";
    text += "    color: vec4<f32>,\n";
    text += "    weight: f32,\n";
    text += "    flags: u32,\n";
    text += "}\n";
    text += "const SCALE_" + n + ": f32 = " + n + ".5;\n";
    text += "const MASK_" + n + ": u32 = " + n + "u;\n";
    text += "var<private> item_" + n + ": Item" + n + ";\n";
    text += "fn chain_" + n + "(x: f32) -> f32 {\n";
    text += "    var local: Item" + n + " = item_" + n + ";\n";
    text += "    local.weight = x * SCALE_" + n + " + 1.0;\n";
    text += "    let y = chain_" + previous + "(local.weight) + local.color.x;\n";
    text += "    if ((local.flags & MASK_" + n + ") != 0u) {\n";
    text += "        return y - 1.0;\n";
    text += "    }\n";
    text += "    return max(y * 2.0, 0.5);\n";
    text += "}\n";
    lines += 17;
  }
  text += "@compute @workgroup_size(64)\n";
  text += "fn main(@builtin(global_invocation_id) id: vec3<u32>) {\n";
  text += "    results[id.x] = chain_" + std::to_string(i - 1) + "(f32(id.x));\n";
  text += "}\n";
  return text;
}

const ir::Module& module_2000() {
  static const ir::Module module = [] {
    auto parsed = platform::shader::wgsl::parse_str(generated_module(2000));
    if (!parsed) std::abort();
    return std::move(*parsed);
  }();
  return module;
}

// Parsed before the benchmarks run, so that neither pays for it.
[[maybe_unused]] const ir::Module& parsed_at_start = module_2000();

// The baseline: a plain copy of the module.
void BM_CopyModule(benchmark::State& state) {
  const ir::Module& module = module_2000();
  for (auto _ : state) {
    ir::Module copy(module);
    benchmark::DoNotOptimize(copy);
  }
  std::size_t expressions = module.global_expressions.size();
  for (const auto entry : module.functions) expressions += entry.value.expressions.size();
  state.counters["functions"] = static_cast<double>(module.functions.size());
  state.counters["types"] = static_cast<double>(module.types.size());
  state.counters["expressions"] = static_cast<double>(expressions);
}
BENCHMARK(BM_CopyModule);

// Every item of the module imported into a fresh builder, finished with its entry points.
void BM_DeriveEveryItem(benchmark::State& state) {
  const ir::Module& module = module_2000();
  for (auto _ : state) {
    shadeloom::derive::DerivedModule derived;
    derived.set_shader_source(module, 1ULL << 21);
    for (const auto entry : module.types) derived.import_type(entry.handle);
    for (const auto entry : module.constants) derived.import_const(entry.handle);
    for (const auto entry : module.overrides) derived.import_pipeline_override(entry.handle);
    for (const auto entry : module.global_variables) derived.import_global(entry.handle);
    for (const auto entry : module.functions) {
      derived.import_function_if_new(entry.value, module.functions.get_span(entry.handle));
    }
    ir::Module copy = std::move(derived).into_module_with_entrypoints();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DeriveEveryItem);

}  // namespace derive_bench
