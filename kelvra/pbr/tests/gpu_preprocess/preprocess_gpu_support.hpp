#pragma once

// What the software-Vulkan tests of the GPU preprocessing shaders share: the records in their GPU
// layout, a device with push constants and enough storage buffers for the early occlusion pass,
// and the dispatch of one or more compute pipelines over explicit bind group layouts (push
// constants need one), recorded in one compute pass as the preprocessing nodes record them.

#include "../render/gpu_compute_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::preprocess_testing {

namespace gpu = platform::gpu;

// ---- Records -------------------------------------------------------------------------------------

inline constexpr std::uint32_t NONE = 0xFFFFFFFFU;

struct MeshInput {
  // Three rows of the affine world-from-local transform.
  std::array<std::array<float, 4>, 3> world_from_local{};
  std::array<std::uint32_t, 2> lightmap_uv_rect{};
  std::uint32_t flags = 0;
  std::uint32_t previous_input_index = NONE;
  std::uint32_t first_vertex_index = 0;
  std::uint32_t first_index_index = 0;
  std::uint32_t index_count = 0;
  std::uint32_t current_skin_index = NONE;
  std::uint32_t material_and_lightmap_bind_group_slot = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t tag = 0;
  std::uint32_t pad = 0;
};
static_assert(sizeof(MeshInput) == 96);

struct Mesh {
  std::array<std::array<float, 4>, 3> world_from_local{};
  std::array<std::array<float, 4>, 3> previous_world_from_local{};
  std::array<std::array<float, 4>, 2> local_from_world_transpose_a{};
  float local_from_world_transpose_b = 0.0F;
  std::uint32_t flags = 0;
  std::array<std::uint32_t, 2> lightmap_uv_rect{};
  std::uint32_t first_vertex_index = 0;
  std::uint32_t current_skin_index = 0;
  std::uint32_t material_and_lightmap_bind_group_slot = 0;
  std::uint32_t tag = 0;
  std::uint32_t pad = 0;
  std::array<std::uint32_t, 3> tail{};
};
static_assert(sizeof(Mesh) == 176);

struct MeshCullingData {
  std::array<float, 4> aabb_center{};
  std::array<float, 4> aabb_half_extents{};
};
static_assert(sizeof(MeshCullingData) == 32);

struct PreprocessWorkItem {
  std::uint32_t input_index = 0;
  std::uint32_t output_or_indirect_parameters_index = 0;
  friend bool operator==(const PreprocessWorkItem&, const PreprocessWorkItem&) = default;
  friend bool operator<(const PreprocessWorkItem& a, const PreprocessWorkItem& b) {
    return std::pair(a.input_index, a.output_or_indirect_parameters_index) <
           std::pair(b.input_index, b.output_or_indirect_parameters_index);
  }
};

struct CpuMetadata {
  std::uint32_t base_output_index = 0;
  std::uint32_t batch_set_index = NONE;
};

struct GpuMetadata {
  std::uint32_t mesh_index = 0;
  std::uint32_t early_instance_count = 0;
  std::uint32_t late_instance_count = 0;
};
static_assert(sizeof(GpuMetadata) == 12);

struct LateIndirectParameters {
  std::uint32_t dispatch_x = 0;
  std::uint32_t dispatch_y = 1;
  std::uint32_t dispatch_z = 1;
  std::uint32_t work_item_count = 0;
  std::array<std::uint32_t, 4> pad{};
};
static_assert(sizeof(LateIndirectParameters) == 32);

struct IndirectBatchSet {
  std::uint32_t indirect_parameters_count = 0;
  std::uint32_t indirect_parameters_base = 0;
};

struct IndirectParametersIndexed {
  std::uint32_t index_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t first_index = 0;
  std::uint32_t base_vertex = 0;
  std::uint32_t first_instance = 0;
  friend bool operator==(const IndirectParametersIndexed&, const IndirectParametersIndexed&) = default;
};

struct IndirectParametersNonIndexed {
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t base_vertex = 0;
  std::uint32_t first_instance = 0;
  friend bool operator==(const IndirectParametersNonIndexed&, const IndirectParametersNonIndexed&) = default;
};

// ---- Dispatch ------------------------------------------------------------------------------------

// One binding of group 0: its layout entry's type and the resource bound.
struct Binding {
  std::uint32_t binding;
  gpu::BindingType type;
  gpu::BindingResource resource;
};

// One compute dispatch: the module, its group-0 bindings, the push-constant word (when the shader
// has push constants) and the workgroup count along x.
struct Dispatch {
  const platform::shader::ir::Module* module;
  std::vector<Binding> bindings;
  std::optional<std::uint32_t> push_constant;
  std::uint32_t workgroups;
};

struct PreprocessGpu : gpu_compute::ComputeGpu {
  // A storage buffer holding `values` (at least 4 bytes), also a copy source for reading back.
  template <class T>
  [[nodiscard]] gpu::Buffer storage(const std::vector<T>& values) const {
    std::vector<std::uint8_t> bytes(gpu_compute::bytes_of(values).begin(),
                                    gpu_compute::bytes_of(values).end());
    if (bytes.size() < 4) bytes.resize(4);
    return device.create_buffer_init(
        {"test storage", bytes,
         gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC | gpu::BufferUsages::COPY_DST});
  }

  [[nodiscard]] gpu::Buffer uniform(const std::vector<std::uint8_t>& bytes) const {
    return device.create_buffer_init({"test uniform", bytes, gpu::BufferUsages::UNIFORM});
  }

  // The values of T in `buffer`.
  template <class T>
  [[nodiscard]] std::vector<T> read(const gpu::Buffer& buffer) const {
    return gpu_compute::as<T>(platform::testing::read_buffer(device, queue, buffer));
  }

  // Records `dispatches` in order in one compute pass and submits it; validation errors and
  // driver faults fail the test.
  void run(const std::vector<Dispatch>& dispatches, const std::string& name) const {
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    struct Prepared {
      gpu::ComputePipeline pipeline;
      gpu::BindGroup group;
    };
    std::vector<Prepared> prepared;
    for (const Dispatch& dispatch : dispatches) {
      gpu::BindGroupLayoutDescriptor layout_descriptor{name, {}};
      std::vector<gpu::BindGroupEntry> entries;
      for (const Binding& binding : dispatch.bindings) {
        layout_descriptor.entries.push_back(
            {binding.binding, gpu::ShaderStages::COMPUTE, binding.type, std::nullopt});
        entries.push_back({binding.binding, binding.resource});
      }
      const gpu::BindGroupLayout layout = device.create_bind_group_layout(layout_descriptor);
      gpu::PipelineLayoutDescriptor pipeline_layout{name, {layout}, {}};
      if (dispatch.push_constant)
        pipeline_layout.push_constant_ranges.push_back({gpu::ShaderStages::COMPUTE, 0, 4});
      const gpu::ShaderModule shader = device.create_shader_module(
          {name, gpu::ShaderSource::from_ir(
                     std::make_shared<const platform::shader::ir::Module>(*dispatch.module))});
      prepared.push_back(
          {device.create_compute_pipeline(
               {name, device.create_pipeline_layout(pipeline_layout), shader, std::nullopt, {}}),
           device.create_bind_group({name, layout, entries})});
    }
    const auto encoder = device.create_command_encoder({name});
    {
      auto pass = encoder.begin_compute_pass({name, std::nullopt});
      for (std::size_t i = 0; i < dispatches.size(); ++i) {
        pass.set_pipeline(prepared[i].pipeline);
        pass.set_bind_group(0, prepared[i].group, {});
        if (const auto word = dispatches[i].push_constant) {
          const std::array<std::uint32_t, 1> words{*word};
          pass.set_push_constants(0, std::span<const std::uint8_t>(
                                         reinterpret_cast<const std::uint8_t*>(words.data()), sizeof words));
        }
        if (dispatches[i].workgroups > 0) pass.dispatch_workgroups(dispatches[i].workgroups);
      }
      pass.end();
    }
    queue.submit(encoder.finish());
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) ADD_FAILURE() << name << ": " << error->message;
    }
  }
};

inline gpu::BindingType read_only() { return gpu::BindingType::storage_buffer(true); }
inline gpu::BindingType read_write() { return gpu::BindingType::storage_buffer(false); }
inline gpu::BindingType uniform() { return gpu::BindingType::uniform_buffer(); }
inline gpu::BufferBinding whole(const gpu::Buffer& buffer) { return {buffer, 0, std::nullopt}; }

// The software driver with push constants and the storage buffers of the early occlusion pass;
// none on a machine without it.
inline std::optional<PreprocessGpu> preprocess_gpu() {
  gpu::Limits limits;
  limits.max_push_constant_size = 128;
  limits.max_storage_buffers_per_shader_stage = 12;
  return gpu_compute::software_gpu<PreprocessGpu>(gpu::Features(gpu::FeaturesNative::PUSH_CONSTANTS), limits);
}

}  // namespace kelvra_pbr::render::gpu_preprocess::preprocess_testing
