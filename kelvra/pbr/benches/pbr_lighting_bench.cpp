// Composing a fragment shader over `kelvra_pbr::lighting` and `kelvra_pbr::ambient` (a light loop
// over the directional lights and two clustered lights, and the ambient term), with the view
// libraries beneath them:
// - Compose/Warm: the composer holds the libraries once and has built every import for the
//   definitions already, as the pipeline cache's composer does after the first pipeline; against
//   its baseline Baseline/ParseValidate, parsing the composed module's WGSL text and validating it.
// - Compose/Cold: a fresh composer registers the libraries and composes, every import built inside.

#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/shader/wgsl/parser.hpp>
#include <platform/shader/wgsl/writer.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::lighting_bench {

namespace ir = platform::shader::ir;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

// Calls into both libraries so that their code has to be pulled in. Clustered light 0 is evaluated
// as a point light and light 1 as a spot light. NdotV is held at 0.0001 or more, so it never
// reaches zero. The clearcoat block is compiled because pipeline_defs sets its definition.
constexpr std::string_view FRAGMENT = R"(
#import kelvra_pbr::lighting
#import kelvra_pbr::ambient::ambient_light
#import kelvra_pbr::mesh_view_bindings::{view, lights}

@fragment
fn fragment(@location(0) world_position: vec4<f32>, @location(1) world_normal: vec3<f32>) -> @location(0) vec4<f32> {
    let N = normalize(world_normal);
    let V = normalize(view.world_position - world_position.xyz);
    let NdotV = max(dot(N, V), 0.0001);
    let perceptual_roughness = 0.5;
    var input: lighting::LightingInput;
    input.layers[lighting::LAYER_BASE].N = N;
    input.layers[lighting::LAYER_BASE].R = reflect(-V, N);
    input.layers[lighting::LAYER_BASE].NdotV = NdotV;
    input.layers[lighting::LAYER_BASE].perceptual_roughness = perceptual_roughness;
    input.layers[lighting::LAYER_BASE].roughness = lighting::perceptualRoughnessToRoughness(perceptual_roughness);
    input.P = world_position.xyz;
    input.V = V;
    input.diffuse_color = vec3<f32>(0.8, 0.6, 0.4);
    input.F0_ = vec3<f32>(0.04);
    input.F_ab = lighting::F_AB(perceptual_roughness, NdotV);
#ifdef STANDARD_MATERIAL_CLEARCOAT
    input.layers[lighting::LAYER_CLEARCOAT] = input.layers[lighting::LAYER_BASE];
    input.clearcoat_strength = 0.5;
#endif
    var color = lighting::point_light(0u, &input, true, true) + lighting::spot_light(1u, &input, true);
    for (var i = 0u; i < lights.n_directional_lights; i++) {
        color += lighting::directional_light(i, &input, true);
    }
    color += ambient_light(world_position, N, V, NdotV, input.diffuse_color, input.F0_, perceptual_roughness, vec3<f32>(1.0));
    return vec4<f32>(color, 1.0);
}
)";

// Refers to the WGSL text without owning it, so the text has to outlive every Source made from it.
struct Source {
  std::string_view text;
  const char* file;
};

// The order matters to register_libraries, which adds the modules as listed: shared helpers and
// view types come first, then the bindings, and the lighting and ambient code last.
std::vector<Source> libraries() {
  std::vector<Source> out;
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    // Of the core libraries only the maths one is taken; the rest are passed over.
    if (library.file_name == "maths.wgsl") out.push_back({library.source, "maths.wgsl"});
  }
  out.push_back({kelvra_render::globals::globals_shader_source(), "globals.wgsl"});
  out.push_back({kelvra_render::view::view_shader_source(), "view.wgsl"});
  out.push_back({mesh_view_types::mesh_view_types_shader_source(), "mesh_view_types.wgsl"});
  out.push_back({mesh_view_bindings_shader_source(), "mesh_view_bindings.wgsl"});
  out.push_back({pbr_lighting_shader_source(), "pbr_lighting.wgsl"});
  out.push_back({pbr_ambient_shader_source(), "pbr_ambient.wgsl"});
  return out;
}

// The two array limits come from the C++ constants in mesh_view_types, so the shader side follows
// when they change. They are given to each library here and are not repeated in pipeline_defs.
void register_libraries(Composer& composer) {
  ShaderDefs defs;
  defs.insert_or_assign("MAX_CASCADES_PER_LIGHT",
                        ShaderDefValue::UInt(mesh_view_types::MAX_CASCADES_PER_LIGHT));
  defs.insert_or_assign("MAX_DIRECTIONAL_LIGHTS",
                        ShaderDefValue::UInt(mesh_view_types::MAX_DIRECTIONAL_LIGHTS));
  for (const Source& library : libraries()) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = library.text;
    descriptor.file_path = library.file;
    descriptor.shader_defs = defs;
    // Each descriptor is moved into the composer, which is why it is built anew and gets its own
    // copy of the definitions. A rejected library ends the program, since timings of an incomplete
    // composer would mean nothing.
    if (!composer.add_composable_module(std::move(descriptor))) std::abort();
  }
}

// The definitions of a clearcoated material's forward pipeline on a device with storage buffers.
const ShaderDefs& pipeline_defs() {
  // Built on the first call and shared from then on, so later compositions don't pay for filling
  // the map.
  static const ShaderDefs defs = [] {
    ShaderDefs out;
    out.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", ShaderDefValue::UInt(8));
    out.insert_or_assign("STANDARD_MATERIAL_CLEARCOAT", ShaderDefValue::Bool(true));
    return out;
  }();
  return defs;
}

// Shared by all three benchmarks. A failed composition aborts, so an error can't pass for a fast
// run; otherwise the module is moved out of the result.
ir::Module compose(Composer& composer) {
  auto module = composer.make_ir_module(IrModuleDescriptor{FRAGMENT, "fragment.wgsl", pipeline_defs(), {}});
  if (!module) std::abort();
  return std::move(*module);
}

// One composer serves both the warm benchmark and the baseline. The composition in the initializer
// is thrown away: it is there to get the imports built. Callers fetch the composer before their
// timed loop, so this setup is never measured.
Composer& warm_composer() {
  static Composer composer = [] {
    Composer c;
    register_libraries(c);
    (void)compose(c);
    return c;
  }();
  return composer;
}

void BM_ComposeWarm(benchmark::State& state) {
  Composer& composer = warm_composer();
  for (auto _ : state) benchmark::DoNotOptimize(compose(composer));
}
BENCHMARK(BM_ComposeWarm)->Name("Compose/Warm")->Unit(benchmark::kMicrosecond);

void BM_BaselineParseValidate(benchmark::State& state) {
  // The text is written from the composed module, so the loop parses the imported library code as
  // well, not just the short fragment source.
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
    // Held by pointer so that its lifetime can be controlled: it is created and destroyed while
    // the timer is paused. A plain local would be destroyed at the end of the iteration, with the
    // timer running.
    auto composer = std::make_unique<Composer>();
    state.ResumeTiming();
    register_libraries(*composer);
    benchmark::DoNotOptimize(compose(*composer));
    state.PauseTiming();
    composer.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ComposeCold)->Name("Compose/Cold")->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_pbr::render::lighting_bench
