// Composing the standard material's fragment shaders over the whole shader library:
// - Compose/<row>: a composer that holds the libraries and has built every import for the row's
//   definitions once, as the pipeline cache's composer has after the first pipeline, composes
//   "render/pbr.wgsl" (or "render/pbr_prepass.wgsl") again; against its baseline
//   ParseValidate/<row>, parsing the composed module's WGSL text and validating it.
// - Compose/Cold: a fresh composer registers the libraries and composes the default view's shader.
// The rows are the pipelines of a default camera's view: the forward main pass of a default
// standard material, its depth prepass, its G-buffer pass, and a main pass with every feature of
// the material and the view switched on.

#include "../tests/render/shader_library_sources.hpp"

#include <benchmark/benchmark.h>

#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/shader/wgsl/parser.hpp>
#include <platform/shader/wgsl/writer.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_shader_bench {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

void register_libraries(Composer& composer) {
  const ShaderDefs defs = shader_testing::library_defs();
  for (const shader_testing::Library& library : shader_testing::pbr_libraries()) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = defs;
    if (!composer.add_composable_module(std::move(descriptor))) std::abort();
  }
}

// The definitions every pipeline of the view has, and those of `flags`.
ShaderDefs defs_of(std::initializer_list<const char*> flags) {
  ShaderDefs defs;
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(8));
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(3));
  for (const char* flag : {"MESH_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_POSITIONS", "VERTEX_NORMALS",
                           "VERTEX_UVS", "VERTEX_UVS_A", "VIEW_PROJECTION_PERSPECTIVE"}) {
    defs.insert_or_assign(flag, ShaderDefValue::Bool(true));
  }
  for (const char* flag : flags) defs.insert_or_assign(flag, ShaderDefValue::Bool(true));
  return defs;
}

// The default camera's main pass: tonemapped in the shader with its look-up table, debanded,
// Gaussian shadow filtering, eight transmission taps.
ShaderDefs main_pass_defs(std::initializer_list<const char*> more = {}) {
  ShaderDefs defs = defs_of({"TONEMAP_IN_SHADER", "TONEMAP_METHOD_TONY_MC_MAPFACE", "DEBAND_DITHER",
                             "SHADOW_FILTER_METHOD_GAUSSIAN"});
  defs.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(18));
  defs.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", ShaderDefValue::UInt(19));
  defs.insert_or_assign("SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS", ShaderDefValue::UInt(8));
  for (const char* flag : more) defs.insert_or_assign(flag, ShaderDefValue::Bool(true));
  return defs;
}

struct Row {
  const char* name;
  std::string_view shader;
  ShaderDefs defs;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table{
      {"Forward", pbr_shader_source(), main_pass_defs()},
      {"DepthPrepass", pbr_prepass_shader_source(), defs_of({"PREPASS_PIPELINE", "DEPTH_PREPASS"})},
      {"GBuffer", pbr_shader_source(),
       defs_of({"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "DEFERRED_PREPASS", "DEPTH_PREPASS", "NORMAL_PREPASS",
                "MOTION_VECTOR_PREPASS"})},
      {"ForwardEverything", pbr_shader_source(),
       main_pass_defs({"VERTEX_UVS_B", "VERTEX_TANGENTS", "VERTEX_COLORS", "STANDARD_MATERIAL_NORMAL_MAP",
                       "RELIEF_MAPPING", "STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_CLEARCOAT_NORMAL_MAP",
                       "STANDARD_MATERIAL_ANISOTROPY", "STANDARD_MATERIAL_DIFFUSE_TRANSMISSION",
                       "STANDARD_MATERIAL_SPECULAR_TRANSMISSION", "STANDARD_MATERIAL_DIFFUSE_OR_SPECULAR_TRANSMISSION",
                       "SCREEN_SPACE_AMBIENT_OCCLUSION", "ENVIRONMENT_MAP", "IRRADIANCE_VOLUME", "DISTANCE_FOG",
                       "LIGHTMAP", "DEPTH_PREPASS", "NORMAL_PREPASS", "MOTION_VECTOR_PREPASS", "TEMPORAL_JITTER",
                       "MAY_DISCARD", "VISIBILITY_RANGE_DITHER", "PREMULTIPLY_ALPHA", "BLEND_PREMULTIPLIED_ALPHA"})},
  };
  return table;
}

ir::Module compose(Composer& composer, const Row& row) {
  auto module = composer.make_ir_module(IrModuleDescriptor{row.shader, "pbr.wgsl", row.defs, {}});
  if (!module) std::abort();
  return std::move(*module);
}

// One warm composer per row, each having composed its row once.
Composer& warm_composer(std::size_t row) {
  static std::vector<std::unique_ptr<Composer>> composers = [] {
    std::vector<std::unique_ptr<Composer>> out;
    for (const Row& r : rows()) {
      auto composer = std::make_unique<Composer>();
      register_libraries(*composer);
      (void)compose(*composer, r);
      out.push_back(std::move(composer));
    }
    return out;
  }();
  return *composers[row];
}

void BM_ComposeWarm(benchmark::State& state) {
  const auto row = static_cast<std::size_t>(state.range(0));
  Composer& composer = warm_composer(row);
  for (auto _ : state) benchmark::DoNotOptimize(compose(composer, rows()[row]));
  state.SetLabel(rows()[row].name);
}

void BM_BaselineParseValidate(benchmark::State& state) {
  const auto row = static_cast<std::size_t>(state.range(0));
  const auto text = platform::shader::wgsl::write_module(compose(warm_composer(row), rows()[row]));
  if (!text) std::abort();
  for (auto _ : state) {
    auto parsed = platform::shader::wgsl::parse_str(*text);
    if (!parsed) std::abort();
    benchmark::DoNotOptimize(platform::shader::valid::validate(*parsed).has_value());
  }
  state.SetLabel(rows()[row].name);
}

void BM_ComposeCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto composer = std::make_unique<Composer>();
    state.ResumeTiming();
    register_libraries(*composer);
    benchmark::DoNotOptimize(compose(*composer, rows()[0]));
    state.PauseTiming();
    composer.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ComposeWarm)->Name("Compose")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineParseValidate)->Name("ParseValidate")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeCold)->Name("Compose/Cold")->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_pbr::render::pbr_shader_bench
