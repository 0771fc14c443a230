// The preprocessing pipelines: their layouts and shaders, what each key specialises into, and
// their readiness.

#include "kelvra_pbr/render/gpu_preprocess.hpp"

#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <string>
#include <utility>

namespace kelvra_pbr::render::gpu_preprocess {

namespace pipelines_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace batching = kelvra_render::batching::gpu_preprocessing;


// Creates the bind group layouts and shader handles of the mesh preprocessing pipelines and turns
// a key into a compute pipeline descriptor. `from_world` fills the records with a layout and a
// shader but leaves their pipeline ids empty. `specialize` copies that layout and shader into a
// descriptor and adds the defines the key asks for. A record counts as loaded once it has an id
// and the cache returns a pipeline for it. The preprocessing layouts build on one another, from
// direct through frustum culling to occlusion culling, so one shader keeps the same binding
// numbers in all four variants.
constexpr std::uint64_t MESH_INPUT_SIZE = sizeof(mesh::MeshInputUniform);
constexpr std::uint64_t MESH_OUTPUT_SIZE = sizeof(mesh::MeshUniform);
constexpr std::uint64_t WORK_ITEM_SIZE = sizeof(batching::PreprocessWorkItem);
constexpr std::uint64_t CPU_METADATA_SIZE = sizeof(batching::IndirectParametersCpuMetadata);
constexpr std::uint64_t GPU_METADATA_SIZE = sizeof(batching::IndirectParametersGpuMetadata);
constexpr std::uint64_t LATE_DISPATCH_SIZE = sizeof(batching::LatePreprocessWorkItemIndirectParameters);
constexpr std::uint64_t BATCH_SET_SIZE = sizeof(batching::IndirectBatchSet);

// `size` is the size of one record, not of the whole array; the second argument of
// `storage_buffer` is the dynamic-offset flag, which stays off for storage here.
gpu::BindGroupLayoutEntry storage(std::uint32_t binding, bool read_only, std::uint64_t size) {
  return {binding, gpu::ShaderStages::COMPUTE, gpu::BindingType::storage_buffer(read_only, false, size),
          std::nullopt};
}

gpu::BindGroupLayoutEntry uniform(std::uint32_t binding, bool dynamic, std::uint64_t size) {
  return {binding, gpu::ShaderStages::COMPUTE, gpu::BindingType::uniform_buffer(dynamic, size), std::nullopt};
}

// Bindings 0 and 3 to 6: the view, both input arrays, the work items and the output.
std::vector<gpu::BindGroupLayoutEntry> direct_entries() {
  // The view uniform is the one dynamic entry in this layout and in those built on it, so the
  // nodes pass exactly one offset with each of these bind groups. Another dynamic entry would need
  // a second offset there.
  return {uniform(0, true, mesh_view_bindings::VIEW_UNIFORM_BYTES), storage(3, true, MESH_INPUT_SIZE),
          storage(4, true, MESH_INPUT_SIZE), storage(5, true, WORK_ITEM_SIZE),
          storage(6, false, MESH_OUTPUT_SIZE)};
}

// The direct entries and 7 to 9: both metadata arrays and the culling records.
std::vector<gpu::BindGroupLayoutEntry> frustum_culling_entries() {
  // Starting from the direct entries keeps bindings 0 and 3 to 6 identical. Of the three added,
  // only the GPU metadata at 8 is writable; the parameter builders later bind the same record type
  // read-only.
  std::vector<gpu::BindGroupLayoutEntry> entries = direct_entries();
  entries.push_back(storage(7, true, CPU_METADATA_SIZE));
  entries.push_back(storage(8, false, GPU_METADATA_SIZE));
  entries.push_back(storage(9, true, sizeof(mesh::MeshCullingData)));
  return entries;
}

// Bindings 0 to 3 of both parameter builders, and binding 4 the draws of `draw_size` bytes.
std::vector<gpu::BindGroupLayoutEntry> build_entries(std::uint64_t draw_size) {
  // The indexed and non-indexed builders differ only in the record size of binding 4. The batch
  // sets at 3 are writable, as in the reset layout, because both shaders work on that record type.
  return {storage(0, true, MESH_INPUT_SIZE), storage(1, true, CPU_METADATA_SIZE),
          storage(2, true, GPU_METADATA_SIZE), storage(3, false, BATCH_SET_SIZE),
          storage(4, false, draw_size)};
}

rr::BindGroupLayout create_layout(const kelvra_render::renderer::RenderDevice& device, const char* label,
                                  std::vector<gpu::BindGroupLayoutEntry> entries) {
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout({label, std::move(entries)}));
}

kelvra_asset::Handle<kelvra_shader::Shader> load_shader(const kelvra_asset::AssetServer& server,
                                                        std::string_view file) {
  return server.load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, file));
}

// Holds what every pipeline here has in common. Workgroup memory is not zeroed, so a shader using
// this descriptor has to write a workgroup variable before it reads it.
rr::ComputePipelineDescriptor descriptor_of(const PreprocessPipelineRecord& record, std::string label) {
  rr::ComputePipelineDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = {record.bind_group_layout};
  descriptor.shader = record.shader;
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// A define is pushed as true or not pushed at all, so shaders should test whether it is present
// rather than expect a false value.
void define(rr::ComputePipelineDescriptor& descriptor, const char* name) {
  descriptor.shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool(name, true));
}

}  // namespace pipelines_detail

using namespace pipelines_detail;  // NOLINT(google-build-using-namespace): this file's helpers

std::vector<gpu::BindGroupLayoutEntry> gpu_occlusion_culling_bind_group_layout_entries() {
  // Serves the late layout as it stands; `from_world` appends binding 11 to get the early one. The
  // entries carry their own binding numbers, which is why 2 can follow 9.
  std::vector<gpu::BindGroupLayoutEntry> entries = frustum_culling_entries();
  entries.push_back(uniform(2, false, prepass::PREPASS_PREVIOUS_VIEW_BYTES));
  // The depth pyramid is r32float and only ever loaded, never sampled: as an unfilterable float
  // texture it binds on devices that cannot filter 32-bit floats too.
  entries.push_back({10, gpu::ShaderStages::COMPUTE,
                     gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat,
                                               gpu::TextureViewDimension::D2, false),
                     std::nullopt});
  // One record per late dispatch slot, writable because the early pass counts the late work into
  // it.
  entries.push_back(storage(12, false, LATE_DISPATCH_SIZE));
  return entries;
}

// The id is tested first, so an unqueued record never dereferences an empty optional. An id whose
// pipeline the cache does not return yet also counts as not loaded.
bool PreprocessPipelineRecord::is_loaded(const rr::PipelineCache& cache) const {
  return pipeline_id && cache.get_compute_pipeline(*pipeline_id) != nullptr;
}

// Asks for all three because the build node skips its whole pass when any one of them is missing.
bool PreprocessPhasePipelines::is_loaded(const rr::PipelineCache& cache) const {
  return reset_indirect_batch_sets.is_loaded(cache) && build_indexed_indirect_parameters.is_loaded(cache) &&
         build_non_indexed_indirect_parameters.is_loaded(cache);
}

// Needs the render device and the asset server in the world when it runs. No pipeline is created
// here: every id starts as `std::nullopt` and has to be filled in before the nodes can dispatch.
PreprocessPipelines PreprocessPipelines::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  std::vector<gpu::BindGroupLayoutEntry> early_entries = gpu_occlusion_culling_bind_group_layout_entries();
  // Only the early variant writes work items, so binding 11 stays out of the shared entries and
  // out of the late layout.
  early_entries.push_back(storage(11, false, WORK_ITEM_SIZE));

  const rr::BindGroupLayout direct =
      create_layout(device, "build mesh uniforms direct bind group layout", direct_entries());
  const rr::BindGroupLayout frustum = create_layout(
      device, "build mesh uniforms GPU frustum culling bind group layout", frustum_culling_entries());
  const rr::BindGroupLayout early = create_layout(
      device, "build mesh uniforms GPU early occlusion culling bind group layout", std::move(early_entries));
  const rr::BindGroupLayout late =
      create_layout(device, "build mesh uniforms GPU late occlusion culling bind group layout",
                    gpu_occlusion_culling_bind_group_layout_entries());
  const rr::BindGroupLayout reset = create_layout(device, "reset indirect batch sets bind group layout",
                                                  {storage(0, false, BATCH_SET_SIZE)});
  const rr::BindGroupLayout indexed =
      create_layout(device, "build indexed indirect parameters bind group layout",
                    build_entries(sizeof(batching::IndirectParametersIndexed)));
  const rr::BindGroupLayout non_indexed =
      create_layout(device, "build non-indexed indirect parameters bind group layout",
                    build_entries(sizeof(batching::IndirectParametersNonIndexed)));

  const auto& server = world.resource<kelvra_asset::AssetServer>();
  // All four preprocessing variants share this handle; their layouts and the defines from
  // `specialize` tell them apart. The two parameter builders share `build_shader` in the same way.
  const auto preprocess = load_shader(server, MESH_PREPROCESS_SHADER_FILE);
  const auto reset_shader = load_shader(server, RESET_INDIRECT_BATCH_SETS_SHADER_FILE);
  const auto build_shader = load_shader(server, BUILD_INDIRECT_PARAMS_SHADER_FILE);

  // Copied into the early, late and main members below. The copies start out equal but are
  // separate records, so each phase can hold pipeline ids of its own.
  const PreprocessPhasePipelines phase{
      ResetIndirectBatchSetsPipeline{{reset, reset_shader, std::nullopt}},
      BuildIndirectParametersPipeline{{indexed, build_shader, std::nullopt}},
      BuildIndirectParametersPipeline{{non_indexed, build_shader, std::nullopt}}};
  // The initialisers are positional and many share a type, so swapping early and late, for
  // instance, would still compile and would pair a pipeline with the wrong layout. Keep them in
  // the order of the members.
  return PreprocessPipelines{
      PreprocessPipeline{{direct, preprocess, std::nullopt}},
      PreprocessPipeline{{frustum, preprocess, std::nullopt}},
      PreprocessPipeline{{early, preprocess, std::nullopt}},
      PreprocessPipeline{{late, preprocess, std::nullopt}},
      BuildIndirectParametersPipeline{{indexed, build_shader, std::nullopt}},
      BuildIndirectParametersPipeline{{non_indexed, build_shader, std::nullopt}},
      phase,
      phase,
      phase,
  };
}

// Answers by level of support. Without preprocessing it is false whatever the cache holds; with
// preprocessing but no culling, the direct and frustum pipelines are enough; with culling, every
// record has to be loaded.
bool PreprocessPipelines::pipelines_are_loaded(
    const rr::PipelineCache& cache, kelvra_render::batching::GpuPreprocessingSupport support) const {
  if (!support.is_available()) return false;
  if (!direct.is_loaded(cache) || !gpu_frustum_culling.is_loaded(cache)) return false;
  if (!support.is_culling_supported()) return true;
  return early_gpu_occlusion_culling.is_loaded(cache) && late_gpu_occlusion_culling.is_loaded(cache) &&
         frustum_culling_build_indexed_indirect_parameters.is_loaded(cache) &&
         frustum_culling_build_non_indexed_indirect_parameters.is_loaded(cache) &&
         early_phase.is_loaded(cache) && late_phase.is_loaded(cache) && main_phase.is_loaded(cache);
}

// For example, a key with the frustum, occlusion and early bits gives the label "mesh
// preprocessing (early GPU occlusion culling)" and the defines WRITE_INDIRECT_PARAMETERS_METADATA,
// INDIRECT, FRUSTUM_CULLING, OCCLUSION_CULLING and EARLY_PHASE, in that order.
rr::ComputePipelineDescriptor PreprocessPipeline::specialize(Key key) const {
  const bool occlusion = key.contains(Key::OCCLUSION_CULLING);
  const char* variant = "direct";
  // Occlusion is tested before frustum culling because an occlusion key can carry both bits and
  // would otherwise get the frustum label. An occlusion key without the early bit is taken as
  // late.
  if (occlusion && key.contains(Key::EARLY_PHASE)) {
    variant = "early GPU occlusion culling";
  } else if (occlusion) {
    variant = "late GPU occlusion culling";
  } else if (key.contains(Key::FRUSTUM_CULLING)) {
    variant = "GPU frustum culling";
  }
  rr::ComputePipelineDescriptor descriptor =
      descriptor_of(*this, std::string("mesh preprocessing (") + variant + ")");
  // The view's record in the late dispatch array.
  if (occlusion) descriptor.push_constant_ranges = {gpu::PushConstantRange{gpu::ShaderStages::COMPUTE, 0, 4}};
  define(descriptor, "WRITE_INDIRECT_PARAMETERS_METADATA");
  // INDIRECT hangs on the frustum bit alone, so an occlusion key has to carry the frustum bit too
  // if its shader is to be compiled for indirect drawing.
  if (key.contains(Key::FRUSTUM_CULLING)) {
    define(descriptor, "INDIRECT");
    define(descriptor, "FRUSTUM_CULLING");
  }
  if (occlusion) {
    define(descriptor, "OCCLUSION_CULLING");
    define(descriptor, key.contains(Key::EARLY_PHASE) ? "EARLY_PHASE" : "LATE_PHASE");
  }
  return descriptor;
}

// The key is ignored: the early, late and main phases get the same descriptor.
rr::ComputePipelineDescriptor ResetIndirectBatchSetsPipeline::specialize(Key) const {
  return descriptor_of(*this, "reset indirect batch sets");
}

// The label and the defines are worked out separately from the same key. Occlusion and late bits
// without the indexed bit give "late occlusion culling build non-indexed indirect parameters" with
// OCCLUSION_CULLING and LATE_PHASE defined.
rr::ComputePipelineDescriptor BuildIndirectParametersPipeline::specialize(Key key) const {
  const char* phase = "frustum culling";
  if (key.contains(Key::OCCLUSION_CULLING)) {
    if (key.contains(Key::EARLY_PHASE)) {
      phase = "early occlusion culling";
    } else if (key.contains(Key::LATE_PHASE)) {
      phase = "late occlusion culling";
    } else {
      // The label falls back to main when neither other phase bit is set, but the MAIN_PHASE
      // define still needs its own bit in the key.
      phase = "main occlusion culling";
    }
  }
  std::string label = std::string(phase) + " build " + (key.contains(Key::INDEXED) ? "" : "non-") +
                      "indexed indirect parameters";
  rr::ComputePipelineDescriptor descriptor = descriptor_of(*this, std::move(label));
  // A new key bit reaches the shader only through a row here. The fixed row order means that equal
  // keys produce their defines in the same order.
  static constexpr std::pair<std::uint8_t, const char*> FLAGS[] = {
      {Key::INDEXED, "INDEXED"},
      {Key::MULTI_DRAW_INDIRECT_COUNT_SUPPORTED, "MULTI_DRAW_INDIRECT_COUNT_SUPPORTED"},
      {Key::OCCLUSION_CULLING, "OCCLUSION_CULLING"},
      {Key::EARLY_PHASE, "EARLY_PHASE"},
      {Key::LATE_PHASE, "LATE_PHASE"},
      {Key::MAIN_PHASE, "MAIN_PHASE"},
  };
  for (const auto& [flag, name] : FLAGS) {
    if (key.contains(flag)) define(descriptor, name);
  }
  return descriptor;
}

}  // namespace kelvra_pbr::render::gpu_preprocess
