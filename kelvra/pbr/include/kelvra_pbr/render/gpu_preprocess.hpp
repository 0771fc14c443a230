#pragma once

// The GPU preprocessing records that the mesh draw command reads, module
// kelvra_pbr::render::gpu_preprocess: the view's preprocessing bind groups (present once the
// view's preprocessing is prepared) and the preprocessing pipelines with their readiness test.
// Stand-in: only what drawing reads; the GPU preprocessing plugin fills and extends them.

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <variant>

namespace kelvra_render::render_resource {
class PipelineCache;
}  // namespace kelvra_render::render_resource

namespace kelvra_pbr::render::gpu_preprocess {

// One phase's preprocessing bind groups, by how the view draws.
struct PhasePreprocessBindGroups {
  struct Direct {
    kelvra_render::render_resource::BindGroup group;
  };
  struct IndirectFrustumCulling {
    std::optional<kelvra_render::render_resource::BindGroup> indexed;
    std::optional<kelvra_render::render_resource::BindGroup> non_indexed;
  };
  struct IndirectOcclusionCulling {
    std::optional<kelvra_render::render_resource::BindGroup> early_indexed;
    std::optional<kelvra_render::render_resource::BindGroup> early_non_indexed;
    std::optional<kelvra_render::render_resource::BindGroup> late_indexed;
    std::optional<kelvra_render::render_resource::BindGroup> late_non_indexed;
  };
  std::variant<Direct, IndirectFrustumCulling, IndirectOcclusionCulling> value;
};

// View component: the preprocessing bind groups of each phase item type the view draws.
struct PreprocessBindGroups {
  absl::flat_hash_map<kelvra_ecs::TypeId, PhasePreprocessBindGroups, kelvra_camera::visibility::TypeIdHash> phases;
};

// One preprocessing compute pipeline; no id until it is specialised.
struct PreprocessPipeline {
  std::optional<kelvra_render::render_resource::CachedComputePipelineId> pipeline_id;
};

// The indirect-parameter pipelines of one phase of the frame.
struct PreprocessPhasePipelines {
  PreprocessPipeline reset_indirect_batch_sets;
  PreprocessPipeline build_indexed_indirect_parameters;
  PreprocessPipeline build_non_indexed_indirect_parameters;
};

// Render-world resource: every preprocessing pipeline.
struct PreprocessPipelines {
  PreprocessPipeline direct;
  PreprocessPipeline gpu_frustum_culling;
  PreprocessPipeline early_gpu_occlusion_culling;
  PreprocessPipeline late_gpu_occlusion_culling;
  PreprocessPhasePipelines early_phase;
  PreprocessPhasePipelines late_phase;
  PreprocessPhasePipelines main_phase;

  // Whether every pipeline the device's level of preprocessing uses is made: the direct and
  // frustum-culling ones and the main phase's always, the occlusion-culling ones and the early
  // and late phases' with culling.
  [[nodiscard]] bool pipelines_are_loaded(const kelvra_render::render_resource::PipelineCache& cache,
                                          kelvra_render::batching::GpuPreprocessingSupport support) const;
};

}  // namespace kelvra_pbr::render::gpu_preprocess
