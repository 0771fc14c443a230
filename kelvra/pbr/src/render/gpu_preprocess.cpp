#include "kelvra_pbr/render/gpu_preprocess.hpp"

#include <kelvra_render/render_resource/pipeline_cache.hpp>

#include <initializer_list>

namespace kelvra_pbr::render::gpu_preprocess {

bool PreprocessPipelines::pipelines_are_loaded(const kelvra_render::render_resource::PipelineCache& cache,
                                               kelvra_render::batching::GpuPreprocessingSupport support) const {
  const auto made = [&](const PreprocessPipeline& pipeline) {
    return pipeline.pipeline_id && cache.get_compute_pipeline(*pipeline.pipeline_id) != nullptr;
  };
  const auto phase_made = [&](const PreprocessPhasePipelines& phase) {
    return made(phase.reset_indirect_batch_sets) && made(phase.build_indexed_indirect_parameters) &&
           made(phase.build_non_indexed_indirect_parameters);
  };
  if (!made(direct) || !made(gpu_frustum_culling) || !phase_made(main_phase)) return false;
  if (!support.is_culling_supported()) return true;
  return made(early_gpu_occlusion_culling) && made(late_gpu_occlusion_culling) && phase_made(early_phase) &&
         phase_made(late_phase);
}

}  // namespace kelvra_pbr::render::gpu_preprocess
