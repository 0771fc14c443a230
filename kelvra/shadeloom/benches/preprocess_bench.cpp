// The preprocessor's share of loading a shader: the metadata pass plus preprocessing of a 2,000-line
// module, against the WGSL front end parsing the text preprocessing gives (the baseline, same run).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/shader/wgsl/parser.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace preprocess_bench {

namespace pp = shadeloom::compose::preprocess;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

// A module of 250 functions, eight lines each: a comment, a conditional pair of bodies with def
// uses, a block comment and a blank line. The imported names appear in comments only, so the
// preprocessed text parses on its own.
std::string module_source() {
  std::string source =
      "#define_import_path bench::module\n"
      "#import bench::helpers::{lerp3, saturate3 as sat}\n";
  for (int i = 0; i < 250; ++i) {
    const std::string n = std::to_string(i);
    source += "// scale" + n + " scales its input; callers may sat(lerp3(a, b, t)) it\n";
    source += "#ifdef FEATURE_A\n";
    source += "fn scale" + n + "(x: f32) -> f32 { let k = f32(#SCALE) + " + n +
              ".0; return x * k + f32(#{OFFSET}); }\n";
    source += "#else\n";
    source += "fn scale" + n + "(x: f32) -> f32 { return x - 1.0; }\n";
    source += "#endif\n";
    source += "/* keeps " + n + " in range */ const c" + n + ": f32 = " + n + ".5; // \"quoted\"\n";
    source += "\n";
  }
  return source;
}

const ShaderDefs& defs() {
  static const ShaderDefs defs{{"FEATURE_A", ShaderDefValue::Bool(true)},
                               {"SCALE", ShaderDefValue::UInt(3)},
                               {"OFFSET", ShaderDefValue::Int(-2)}};
  return defs;
}

void BM_MetadataAndPreprocess(benchmark::State& state) {
  const std::string source = module_source();
  const pp::Preprocessor preprocessor;
  for (auto _ : state) {
    auto meta = preprocessor.get_preprocessor_metadata(source, false);
    if (!meta) {
      state.SkipWithError("metadata failed");
      break;
    }
    auto text = preprocessor.preprocess(meta->stripped_source, defs());
    if (!text) {
      state.SkipWithError("preprocessing failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MetadataAndPreprocess)->Unit(benchmark::kMicrosecond);

void BM_ParsePreprocessedText(benchmark::State& state) {
  const std::string source = module_source();
  const auto text = pp::Preprocessor().preprocess(source, defs());
  if (!text) {
    state.SkipWithError("preprocessing failed");
    return;
  }
  if (const auto module = platform::shader::wgsl::parse_str(text->text); !module) {
    state.SkipWithError(module.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto module = platform::shader::wgsl::parse_str(text->text);
    benchmark::DoNotOptimize(module);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->text.size()));
}
BENCHMARK(BM_ParsePreprocessedText)->Unit(benchmark::kMicrosecond);

}  // namespace preprocess_bench
