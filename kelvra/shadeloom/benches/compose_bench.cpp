// Composition of a synthetic material library: 20 modules of about 250 lines each (5,000 in all),
// each importing the one before (a chain) and one about half-way down (diamonds), and a fragment
// shader that imports all of them.
//
// Compose/Warm (every imported build cached) is measured against its baseline Baseline/ParseValidate
// (parsing the final module's WGSL text and validating it). Compose/Cold makes every build inside the
// call; the Phase/ benchmarks repeat the work of each of its phases alone: the preprocessing passes of
// all 21 sources, the headers of all modules (copying imported stubs, validating and writing them),
// parsing every module's header plus source, the whole creation of every module (headers, parse,
// owned items, header IR, identifier check), the final assembly, and the final validation.
// Register/Library registers the 20 modules in a fresh composer.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/hash.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace compose_bench {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModuleDefinition;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

constexpr std::size_t MODULES = 20;
constexpr std::size_t GROUPS = 20;

std::string path_of(std::size_t i) { return "mat::m" + std::to_string(i); }

// Module i: imports m(i-1) and m(i/2), then groups of a structure, a constant and a function that
// calls the group before; its `surface` function is what importers call.
std::string library_module(std::size_t i) {
  std::string text = "#define_import_path " + path_of(i) + "\n";
  if (i > 0) text += "#import " + path_of(i - 1) + "\n";
  if (i > 1 && i / 2 != i - 1) text += "#import " + path_of(i / 2) + "\n";
  const std::string m = std::to_string(i);
  for (std::size_t g = 0; g < GROUPS; ++g) {
    const std::string n = std::to_string(g);
    text += "struct Layer" + n + " {\n    color: vec4<f32>,\n    weight: f32,\n    flags: u32,\n}\n";
    text += "const SCALE_" + n + ": f32 = " + m + "." + n + ";\n";
    text += "fn layer_" + n + "(x: f32) -> f32 {\n";
    text += "    var l: Layer" + n + ";\n";
    text += "    l.weight = x * SCALE_" + n + ";\n";
    if (g == 0) {
      std::string below = "0.0";
      if (i > 0) below = path_of(i - 1) + "::surface(l.weight)";
      if (i > 1 && i / 2 != i - 1) below += " + " + path_of(i / 2) + "::surface(x)";
      text += "    let y = " + below + ";\n";
    } else {
      text += "    let y = layer_" + std::to_string(g - 1) + "(l.weight);\n";
    }
    text += "#ifdef ALPHA_MASK\n    if y < 0.5 { return 0.0; }\n#endif\n";
    text += "    return max(y + l.color.x, 0.25);\n}\n";
  }
  text += "fn surface(x: f32) -> f32 {\n    return layer_" + std::to_string(GROUPS - 1) + "(x);\n}\n";
  return text;
}

const std::vector<std::string>& library() {
  static const std::vector<std::string> sources = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < MODULES; ++i) out.push_back(library_module(i));
    return out;
  }();
  return sources;
}

const std::string& top_level() {
  static const std::string text = [] {
    std::string out;
    for (std::size_t i = 0; i < MODULES; ++i) out += "#import " + path_of(i) + "\n";
    out +=
        "@fragment\nfn fragment(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {\n    var sum = "
        "0.0;\n";
    for (std::size_t i = 0; i < MODULES; ++i) out += "    sum = sum + " + path_of(i) + "::surface(uv.x);\n";
    out += "    return vec4<f32>(sum, uv.y, 0.0, 1.0);\n}\n";
    return out;
  }();
  return text;
}

void register_library(Composer& composer) {
  for (const auto& source : library()) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = source;
    descriptor.file_path = "library.wgsl";
    if (!composer.add_composable_module(std::move(descriptor))) std::abort();
  }
}

ir::Module compose(Composer& composer) {
  auto module = composer.make_ir_module(IrModuleDescriptor{top_level(), "top.wgsl", {}, {}});
  if (!module) std::abort();
  return std::move(*module);
}

// A composer with the library registered and every build made.
Composer& warm_composer() {
  static Composer composer = [] {
    Composer c;
    register_library(c);
    (void)compose(c);
    return c;
  }();
  return composer;
}

const ComposableModuleDefinition& definition(std::size_t i) {
  return *warm_composer().module_sets.find(path_of(i))->second;
}

void BM_RegisterLibrary(benchmark::State& state) {
  for (auto _ : state) {
    Composer composer;
    register_library(composer);
    benchmark::DoNotOptimize(composer.module_sets.size());
  }
}
BENCHMARK(BM_RegisterLibrary)->Name("Register/Library")->Unit(benchmark::kMicrosecond);

void BM_ComposeWarm(benchmark::State& state) {
  Composer& composer = warm_composer();
  for (auto _ : state) benchmark::DoNotOptimize(compose(composer));
}
BENCHMARK(BM_ComposeWarm)->Name("Compose/Warm")->Unit(benchmark::kMicrosecond);

void BM_BaselineParseValidate(benchmark::State& state) {
  const auto text = platform::shader::wgsl::write_module(compose(warm_composer()));
  if (!text) std::abort();
  for (auto _ : state) {
    auto parsed = platform::shader::wgsl::parse_str(*text);
    if (!parsed) std::abort();
    benchmark::DoNotOptimize(platform::shader::valid::validate(*parsed).has_value());
  }
}
BENCHMARK(BM_BaselineParseValidate)->Name("Baseline/ParseValidate")->Unit(benchmark::kMicrosecond);

void BM_ComposeCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto composer = std::make_unique<Composer>();
    register_library(*composer);
    state.ResumeTiming();
    benchmark::DoNotOptimize(compose(*composer));
    state.PauseTiming();
    composer.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ComposeCold)->Name("Compose/Cold")->Unit(benchmark::kMicrosecond);

void BM_PhasePreprocess(benchmark::State& state) {
  const Composer& composer = warm_composer();
  const ShaderDefs defs;
  for (auto _ : state) {
    for (std::size_t i = 0; i < MODULES; ++i) {
      benchmark::DoNotOptimize(composer.preprocessor.preprocess(definition(i).prepared_source, defs));
    }
    const auto meta = composer.preprocessor.get_preprocessor_metadata(top_level(), true);
    benchmark::DoNotOptimize(composer.preprocessor.preprocess(meta->stripped_source, defs));
    benchmark::DoNotOptimize(composer.preprocessor.preprocess(meta->stripped_source, defs));
  }
}
BENCHMARK(BM_PhasePreprocess)->Name("Phase/Preprocess")->Unit(benchmark::kMicrosecond);

// The header IR of module i's build: the stubs of everything it imports.
ir::Module header_of(std::size_t i) {
  const Composer& composer = warm_composer();
  const ShaderDefs defs;
  const platform::base::HashSet<std::string> added;
  shadeloom::derive::DerivedModule header;
  for (const auto& import : definition(i).get_module(defs)->imports)
    composer.add_import(header, import, defs, true, added);
  return std::move(header).into_module();
}

void BM_PhaseHeaders(benchmark::State& state) {
  const Composer& composer = warm_composer();
  for (auto _ : state) {
    for (std::size_t i = 0; i < MODULES; ++i) benchmark::DoNotOptimize(composer.ir_to_string(header_of(i)));
  }
}
BENCHMARK(BM_PhaseHeaders)->Name("Phase/Headers")->Unit(benchmark::kMicrosecond);

void BM_PhaseParse(benchmark::State& state) {
  const Composer& composer = warm_composer();
  const ShaderDefs defs;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < MODULES; ++i) {
    auto header = composer.ir_to_string(header_of(i));
    auto source = composer.preprocessor.preprocess(definition(i).prepared_source, defs);
    if (!header || !source) std::abort();
    texts.push_back(*header + source->text);
  }
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto parsed = platform::shader::wgsl::parse_str(text);
      if (!parsed) std::abort();
      benchmark::DoNotOptimize(parsed->functions.size());
    }
  }
}
BENCHMARK(BM_PhaseParse)->Name("Phase/Parse")->Unit(benchmark::kMicrosecond);

// Module creation of all 20 modules, as the building pass does it: the headers, the parse, and the
// owned items with the header IR and the identifier check.
void BM_PhaseCreate(benchmark::State& state) {
  const Composer& composer = warm_composer();
  const ShaderDefs defs;
  std::vector<shadeloom::compose::preprocess::PreprocessedSource> sources;
  for (std::size_t i = 0; i < MODULES; ++i) {
    auto source = composer.preprocessor.preprocess(definition(i).prepared_source, defs);
    if (!source) std::abort();
    sources.push_back(std::move(*source));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < MODULES; ++i) {
      auto build =
          composer.create_composable_module(definition(i), shadeloom::compose::decoration_for(path_of(i)),
                                            defs, true, true, sources[i].text, sources[i].imports, nullptr);
      if (!build) std::abort();
      benchmark::DoNotOptimize(build->owned_functions.size());
    }
  }
}
BENCHMARK(BM_PhaseCreate)->Name("Phase/Create")->Unit(benchmark::kMicrosecond);

void BM_PhaseDerive(benchmark::State& state) {
  Composer& composer = warm_composer();
  const ShaderDefs defs;
  const auto meta = composer.preprocessor.get_preprocessor_metadata(top_level(), true);
  auto pass = composer.preprocessor.preprocess(meta->stripped_source, defs);
  ComposableModuleDefinition top;
  top.file_path = "top.wgsl";
  auto build = composer.create_composable_module(top, {}, defs, false, false, pass->text, pass->imports,
                                                 &meta->directives);
  if (!build) std::abort();
  const platform::base::HashSet<std::string> skip;
  for (auto _ : state) {
    shadeloom::derive::DerivedModule derived;
    for (const auto& import : build->imports) composer.add_import(derived, import, defs, false, skip);
    Composer::add_composable_data(derived, *build, nullptr, 0, false);
    derived.set_shader_source(build->module_ir, 0);
    std::vector<ir::EntryPoint> entry_points;
    for (const auto& entry_point : build->module_ir.entry_points) {
      entry_points.push_back(derived.localize_entry_point(entry_point));
    }
    ir::Module module = std::move(derived).into_module();
    module.entry_points = std::move(entry_points);
    benchmark::DoNotOptimize(module.functions.size());
  }
}
BENCHMARK(BM_PhaseDerive)->Name("Phase/Derive")->Unit(benchmark::kMicrosecond);

void BM_PhaseValidate(benchmark::State& state) {
  const ir::Module module = compose(warm_composer());
  for (auto _ : state) benchmark::DoNotOptimize(platform::shader::valid::validate(module).has_value());
}
BENCHMARK(BM_PhaseValidate)->Name("Phase/Validate")->Unit(benchmark::kMicrosecond);

}  // namespace compose_bench
