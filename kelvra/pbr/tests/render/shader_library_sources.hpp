#pragma once

// The shader libraries of the standard material's shaders in the order of their imports, from the
// core renderer's maths up, for the tests and benchmarks that compose them. The module another part
// of the renderer will provide (the forward decals) is a small stand-in here with the signature the
// library calls: it returns what a view without such objects gives. No test framework here:
// benchmarks include it too.

#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/light_probe/environment_map_shaders.hpp"
#include "kelvra_pbr/light_probe/shader_sources.hpp"
#include "kelvra_pbr/lightmap/shader_sources.hpp"
#include "kelvra_pbr/prepass/shader_sources.hpp"
#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include <kelvra_core_pipeline/oit/shader_sources.hpp>
#include <kelvra_core_pipeline/tonemapping/plugin.hpp>
#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <string_view>
#include <vector>

namespace kelvra_pbr::render::shader_testing {

struct Library {
  std::string_view source;
  const char* file;
};

inline constexpr const char* FORWARD_DECAL = R"(
#define_import_path kelvra_pbr::decal::forward

#import kelvra_pbr::forward_io::VertexOutput

struct ForwardDecalInformation {
    world_position: vec4<f32>,
    uv: vec2<f32>,
    alpha: f32,
}

fn get_forward_decal_info(in: VertexOutput) -> ForwardDecalInformation {
    var uv = vec2<f32>(0.0);
#ifdef VERTEX_UVS_A
    uv = in.uv;
#endif
    return ForwardDecalInformation(in.world_position, uv, 1.0);
}
)";

// The light and cascade counts the mesh render plugin loads the view types with.
inline shadeloom::compose::ShaderDefs library_defs() {
  using shadeloom::compose::ShaderDefValue;
  shadeloom::compose::ShaderDefs defs;
  defs.insert_or_assign("MAX_CASCADES_PER_LIGHT", ShaderDefValue::UInt(mesh_view_types::MAX_CASCADES_PER_LIGHT));
  defs.insert_or_assign("MAX_DIRECTIONAL_LIGHTS", ShaderDefValue::UInt(mesh_view_types::MAX_DIRECTIONAL_LIGHTS));
  return defs;
}

// The core library named `file_name`.
inline Library core_library(std::string_view file_name) {
  for (const auto& library : kelvra_render::core_shader_libraries()) {
    if (library.file_name == file_name) return {library.source, library.file_name.data()};
  }
  return {};
}

// The mesh pipeline's libraries with the view bindings and conversions beneath them.
inline std::vector<Library> mesh_libraries() {
  return {
      core_library("maths.wgsl"),
      {kelvra_render::globals::globals_shader_source(), "globals.wgsl"},
      {kelvra_render::view::view_shader_source(), "view.wgsl"},
      {mesh_view_types::mesh_view_types_shader_source(), "mesh_view_types.wgsl"},
      {mesh_view_bindings_shader_source(), "mesh_view_bindings.wgsl"},
      {prepass_bindings_shader_source(), "prepass_bindings.wgsl"},
      {view_transformations_shader_source(), "view_transformations.wgsl"},
      {mesh_types_shader_source(), "mesh_types.wgsl"},
      {mesh_bindings_shader_source(), "mesh_bindings.wgsl"},
      {skinning_shader_source(), "skinning.wgsl"},
      {morph_shader_source(), "morph.wgsl"},
      {forward_io_shader_source(), "forward_io.wgsl"},
      {mesh_functions_shader_source(), "mesh_functions.wgsl"},
      {occlusion_culling_shader_source(), "occlusion_culling.wgsl"},
  };
}

// The mesh libraries, the colour operations, the utilities and the shadow and cluster libraries.
inline std::vector<Library> shadow_libraries() {
  std::vector<Library> out = mesh_libraries();
  out.insert(out.end(), {
                            core_library("color_operations.wgsl"),
                            {rgb9e5_shader_source(), "rgb9e5.wgsl"},
                            {utils_shader_source(), "utils.wgsl"},
                            {clustered_forward_shader_source(), "clustered_forward.wgsl"},
                            {shadow_sampling_shader_source(), "shadow_sampling.wgsl"},
                            {shadows_shader_source(), "shadows.wgsl"},
                        });
  return out;
}

// Every library of the standard material's shaders, the stand-ins among them.
inline std::vector<Library> pbr_libraries() {
  std::vector<Library> out = shadow_libraries();
  out.insert(out.end(), {
                            core_library("bindless.wgsl"),
                            {kelvra_core_pipeline::tonemapping::lut_bindings_shader_source(), "lut_bindings.wgsl"},
                            {kelvra_core_pipeline::tonemapping::tonemapping_shared_shader_source(),
                             "tonemapping_shared.wgsl"},
                            {kelvra_core_pipeline::oit::oit_draw_shader_source(), "oit_draw.wgsl"},
                            {pbr_types_shader_source(), "pbr_types.wgsl"},
                            {pbr_bindings_shader_source(), "pbr_bindings.wgsl"},
                            {pbr_lighting_shader_source(), "pbr_lighting.wgsl"},
                            {pbr_ambient_shader_source(), "pbr_ambient.wgsl"},
                            {fog_shader_source(), "fog.wgsl"},
                            {ssao_utils_shader_source(), "ssao_utils.wgsl"},
                            {kelvra_pbr::prepass::prepass_io_shader_source(), "prepass_io.wgsl"},
                            {kelvra_pbr::prepass::prepass_utils_shader_source(), "prepass_utils.wgsl"},
                            {light_probe::light_probe_shader_source(), "light_probe.wgsl"},
                            {light_probe::environment_map::environment_map_shader_source(), "environment_map.wgsl"},
                            {light_probe::irradiance_volume::irradiance_volume_shader_source(),
                             "irradiance_volume.wgsl"},
                            {decal::clustered::clustered_decal_shader_source(), "clustered.wgsl"},
                            {FORWARD_DECAL, "forward_decal.wgsl"},
                            {lightmap::lightmap_shader_source(), "lightmap.wgsl"},
                            {meshlet_visibility_buffer_resolve_shader_source(), "dummy_visibility_buffer_resolve.wgsl"},
                            {pbr_deferred_types_shader_source(), "pbr_deferred_types.wgsl"},
                            {pbr_transmission_shader_source(), "pbr_transmission.wgsl"},
                            {pbr_functions_shader_source(), "pbr_functions.wgsl"},
                            {pbr_prepass_functions_shader_source(), "pbr_prepass_functions.wgsl"},
                            {parallax_mapping_shader_source(), "parallax_mapping.wgsl"},
                            {pbr_fragment_shader_source(), "pbr_fragment.wgsl"},
                            {pbr_deferred_functions_shader_source(), "pbr_deferred_functions.wgsl"},
                        });
  return out;
}

}  // namespace kelvra_pbr::render::shader_testing
