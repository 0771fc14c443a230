/*
 * Loads the shader libraries of `LIBRARIES`, in list order, into a pipeline cache as WGSL shaders
 * under consecutive handle numbers, so a caller with shaders of its own has to keep those numbers
 * free.
 */
#include "pbr_stand_in_shaders.hpp"

#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_shader/shader.hpp>

namespace kelvra_core_pipeline::pbr_stand_in_shaders {

void set_pbr_stand_in_shaders(kelvra_render::render_resource::PipelineCache& cache,
                              kelvra_asset::Handle<kelvra_shader::Shader> (*handle)(std::uint64_t n),
                              std::uint64_t first) {
  for (const shader_test_support::ShaderLibrary& library : LIBRARIES) {
    cache.set_shader(handle(first++).id(),
                     kelvra_shader::Shader::from_wgsl(library.source, std::string(library.file)));
  }
}

}  // namespace kelvra_core_pipeline::pbr_stand_in_shaders
