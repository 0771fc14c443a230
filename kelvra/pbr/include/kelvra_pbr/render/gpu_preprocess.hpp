#pragma once

// GPU mesh preprocessing, module kelvra_pbr::render::gpu_preprocess: the compute pipelines that
// expand each mesh input record into per-view instance records, cull them and build the indirect
// draws, and the bind groups they dispatch with.
//
// - `PreprocessPipelines` (render-world resource): seven bind group layouts, three shaders and
//   fifteen pipeline records: four of mesh preprocessing (`direct`, `gpu_frustum_culling`,
//   `early_gpu_occlusion_culling`, `late_gpu_occlusion_culling`), two frustum-culling parameter
//   builders and three `PreprocessPhasePipelines` (batch-set reset and the two builders) for the
//   early, late and main phases of occlusion culling. Each record's `specialize` gives the
//   pipeline of a key; `prepare_preprocess_pipelines` (gpu_preprocess/systems.hpp) queues the ones
//   the device's preprocessing level uses, once each.
// - `PreprocessBindGroups` (view component) and `BuildIndirectParametersBindGroups` (resource):
//   this frame's bind groups of the preprocessing and parameter-building dispatches, made by
//   `prepare_preprocess_bind_groups`.
//
// The plugin that embeds the shaders and adds the systems and the graph nodes is
// `GpuMeshPreprocessPlugin` (renderer_plugins.hpp); the nodes: gpu_preprocess/nodes.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/descriptors.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::render_resource {
class PipelineCache;
struct ComputePipelineDescriptor;
}  // namespace kelvra_render::render_resource

namespace kelvra_pbr::render::gpu_preprocess {

// The namespace the three shaders are embedded and loaded from; with the sources' folder it gives
// "kelvra_pbr/render/<file>".
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::render::gpu_preprocess";
inline constexpr std::string_view MESH_PREPROCESS_SHADER_FILE = "mesh_preprocess.wgsl";
inline constexpr std::string_view RESET_INDIRECT_BATCH_SETS_SHADER_FILE = "reset_indirect_batch_sets.wgsl";
inline constexpr std::string_view BUILD_INDIRECT_PARAMS_SHADER_FILE = "build_indirect_params.wgsl";

// ---- Keys ----------------------------------------------------------------------------------------

// Which mesh preprocessing variant: 0 direct, 1 frustum culling, 7 early and 3 late occlusion
// culling.
struct PreprocessPipelineKey {
  // Indirect drawing with frustum culling on the GPU.
  static constexpr std::uint8_t FRUSTUM_CULLING = 1;
  // Two-phase occlusion culling.
  static constexpr std::uint8_t OCCLUSION_CULLING = 2;
  // With occlusion culling: the early pass (else the late one).
  static constexpr std::uint8_t EARLY_PHASE = 4;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) == flag; }
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return bits; }
  friend constexpr bool operator==(PreprocessPipelineKey, PreprocessPipelineKey) noexcept = default;
};

// Which parameter builder: the mesh class, the device's multi-draw count and the phase.
struct BuildIndirectParametersPipelineKey {
  // Builds indexed draws (else non-indexed).
  static constexpr std::uint8_t INDEXED = 1;
  // The device draws many indirect commands with a count from a buffer.
  static constexpr std::uint8_t MULTI_DRAW_INDIRECT_COUNT_SUPPORTED = 2;
  // One of the three phases of occlusion culling.
  static constexpr std::uint8_t OCCLUSION_CULLING = 4;
  static constexpr std::uint8_t EARLY_PHASE = 8;
  static constexpr std::uint8_t LATE_PHASE = 16;
  static constexpr std::uint8_t MAIN_PHASE = 32;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) == flag; }
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return bits; }
  friend constexpr bool operator==(BuildIndirectParametersPipelineKey,
                                   BuildIndirectParametersPipelineKey) noexcept = default;
};

// The batch-set reset has one variant.
struct ResetIndirectBatchSetsPipelineKey {
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept { return 0; }
  friend constexpr bool operator==(ResetIndirectBatchSetsPipelineKey,
                                   ResetIndirectBatchSetsPipelineKey) noexcept = default;
};

// ---- Pipeline records ----------------------------------------------------------------------------

// A layout, a shader and, once queued, the pipeline's id. Records that share a layout or a shader
// hold the same object.
struct PreprocessPipelineRecord {
  kelvra_render::render_resource::BindGroupLayout bind_group_layout;
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  std::optional<kelvra_render::render_resource::CachedComputePipelineId> pipeline_id;

  // The id is set and the cache holds a finished pipeline under it.
  [[nodiscard]] bool is_loaded(const kelvra_render::render_resource::PipelineCache& cache) const;
};

// A mesh preprocessing pipeline.
struct PreprocessPipeline : PreprocessPipelineRecord {
  using Key = PreprocessPipelineKey;

  // "mesh preprocessing (<variant>)": the layout, a 4-byte compute push constant with occlusion
  // culling, the definitions WRITE_INDIRECT_PARAMETERS_METADATA, then INDIRECT and
  // FRUSTUM_CULLING, then OCCLUSION_CULLING with EARLY_PHASE or LATE_PHASE; workgroup memory not
  // zeroed.
  [[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor specialize(Key key) const;
};

// The pipeline that sets every batch set's draw count back to 0.
struct ResetIndirectBatchSetsPipeline : PreprocessPipelineRecord {
  using Key = ResetIndirectBatchSetsPipelineKey;

  // "reset indirect batch sets": the layout, no definitions.
  [[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor specialize(Key key) const;
};

// A pipeline that turns per-batch counts into indirect draws.
struct BuildIndirectParametersPipeline : PreprocessPipelineRecord {
  using Key = BuildIndirectParametersPipelineKey;

  // "<phase> build [non-]indexed indirect parameters": the layout, one definition per flag of the
  // key, in bit order.
  [[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor specialize(Key key) const;
};

// The reset and the two builders of one phase of occlusion culling.
struct PreprocessPhasePipelines {
  ResetIndirectBatchSetsPipeline reset_indirect_batch_sets;
  BuildIndirectParametersPipeline build_indexed_indirect_parameters;
  BuildIndirectParametersPipeline build_non_indexed_indirect_parameters;

  // All three loaded, checked in that order.
  [[nodiscard]] bool is_loaded(const kelvra_render::render_resource::PipelineCache& cache) const;
};

// Render-world resource: every preprocessing pipeline record.
struct PreprocessPipelines {
  PreprocessPipeline direct;
  PreprocessPipeline gpu_frustum_culling;
  PreprocessPipeline early_gpu_occlusion_culling;
  PreprocessPipeline late_gpu_occlusion_culling;
  BuildIndirectParametersPipeline frustum_culling_build_indexed_indirect_parameters;
  BuildIndirectParametersPipeline frustum_culling_build_non_indexed_indirect_parameters;
  PreprocessPhasePipelines early_phase;
  PreprocessPhasePipelines late_phase;
  PreprocessPhasePipelines main_phase;

  // The seven layouts from the world's `RenderDevice` and the three embedded shaders from its
  // `AssetServer`; no ids yet.
  [[nodiscard]] static PreprocessPipelines from_world(kelvra_ecs::World& world);

  // Whether every pipeline the support level uses is loaded: none without support; `direct` and
  // `gpu_frustum_culling` without culling; with culling also both occlusion pipelines, both
  // frustum-culling builders and the early, late and main phases, in that order.
  [[nodiscard]] bool pipelines_are_loaded(const kelvra_render::render_resource::PipelineCache& cache,
                                          kelvra_render::batching::GpuPreprocessingSupport support) const;
};

// The layout entries both occlusion-culling layouts start from: bindings 0, 2 to 10 and 12, compute
// only; a fresh list on every call.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry>
gpu_occlusion_culling_bind_group_layout_entries();

// ---- Bind groups ---------------------------------------------------------------------------------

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
  platform::base::HashMap<kelvra_ecs::TypeId, PhasePreprocessBindGroups, kelvra_camera::visibility::TypeIdHash>
      phases;
};

// The batch-set reset and parameter-building bind groups of one phase item type.
struct PhaseBuildIndirectParametersBindGroups {
  std::optional<kelvra_render::render_resource::BindGroup> reset_indexed_indirect_batch_sets;
  std::optional<kelvra_render::render_resource::BindGroup> reset_non_indexed_indirect_batch_sets;
  std::optional<kelvra_render::render_resource::BindGroup> build_indexed_indirect_parameters;
  std::optional<kelvra_render::render_resource::BindGroup> build_non_indexed_indirect_parameters;
};

// Render-world resource: the parameter-building bind groups of each phase item type, replaced in
// frames where some view draws indirectly.
struct BuildIndirectParametersBindGroups {
  platform::base::HashMap<kelvra_ecs::TypeId, PhaseBuildIndirectParametersBindGroups,
                      kelvra_camera::visibility::TypeIdHash>
      phases;
};

// View marker: no preprocessing node touches the view. Nothing in the engine adds it.
struct SkipGpuPreprocess {};

}  // namespace kelvra_pbr::render::gpu_preprocess
