#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <absl/container/flat_hash_set.h>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/batching/gpu_preprocessing_buffers.hpp"
#include "kelvra_render/batching/gpu_preprocessing_systems.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::batching::gpu_preprocessing {

namespace gpu_preprocessing_detail {

constexpr std::string_view LOG_TARGET = "kelvra_render::batching::gpu_preprocessing";

std::uint32_t to_u32(std::size_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace gpu_preprocessing_detail

namespace gpd = gpu_preprocessing_detail;

// ---- UntypedPhaseIndirectParametersBuffers

std::uint32_t UntypedPhaseIndirectParametersBuffers::allocate(bool indexed_class, std::uint32_t count) {
  const auto reserve = [count](auto& buffers) {
    const auto first = gpd::to_u32(buffers.parameters.len());
    auto& metadata = buffers.cpu_metadata.values_mut();
    metadata.reserve(metadata.size() + count);
    buffers.gpu_metadata.add_multiple(count);
    buffers.parameters.add_multiple(count);
    metadata.insert(metadata.end(), count, IndirectParametersCpuMetadata{0, 0});
    return first;
  };
  return indexed_class ? reserve(indexed) : reserve(non_indexed);
}

void UntypedPhaseIndirectParametersBuffers::set_cpu_metadata(bool indexed_class, std::uint32_t index,
                                                             IndirectParametersCpuMetadata metadata) {
  auto& values = indexed_class ? indexed.cpu_metadata.values_mut() : non_indexed.cpu_metadata.values_mut();
  if (index >= values.size())
    platform::base::panic("indirect parameters " + std::to_string(index) +
                          " written before they were allocated");
  values[index] = metadata;
}

void UntypedPhaseIndirectParametersBuffers::add_batch_set(bool indexed_class, std::uint32_t base) {
  auto& sets = indexed_class ? indexed.batch_sets : non_indexed.batch_sets;
  (void)sets.push(IndirectBatchSet{0, base});
}

void UntypedPhaseIndirectParametersBuffers::clear() noexcept {
  indexed.clear();
  non_indexed.clear();
}

std::uint32_t UntypedPhaseIndirectParametersBuffers::batch_count(bool indexed_class) const noexcept {
  return gpd::to_u32(indexed_class ? indexed.parameters.len() : non_indexed.parameters.len());
}

std::uint32_t UntypedPhaseIndirectParametersBuffers::batch_set_count(bool indexed_class) const noexcept {
  return gpd::to_u32(indexed_class ? indexed.batch_sets.len() : non_indexed.batch_sets.len());
}

std::optional<std::uint32_t> UntypedPhaseIndirectParametersBuffers::next_batch_set_index(
    bool indexed_class) const noexcept {
  const std::uint32_t next = batch_set_count(indexed_class);
  if (next == NO_BATCH_SET) return std::nullopt;
  return next;
}

bool indirect_parameter_copies_allowed(const kelvra_ecs::World& world) noexcept {
  const auto* buffers = world.get_resource<IndirectParametersBuffers>();
  return buffers != nullptr && buffers->allow_copies;
}

// ---- Work items

void PreprocessWorkItemBuffers::push(bool indexed_class, PreprocessWorkItem item) {
  if (Direct* direct = get_direct()) {
    (void)direct->items.push(item);
    return;
  }
  Indirect& indirect = *get_indirect();
  (void)(indexed_class ? indirect.indexed : indirect.non_indexed).push(item);
  if (indirect.occlusion)
    (void)(indexed_class ? indirect.occlusion->late_indexed : indirect.occlusion->late_non_indexed).add();
}

void PreprocessWorkItemBuffers::add_late_items(bool indexed_class, std::uint32_t count) noexcept {
  Indirect* indirect = get_indirect();
  if (indirect == nullptr || !indirect->occlusion) return;
  (void)(indexed_class ? indirect->occlusion->late_indexed : indirect->occlusion->late_non_indexed)
      .add_multiple(count);
}

void PreprocessWorkItemBuffers::clear() noexcept {
  if (Direct* direct = get_direct()) {
    direct->items.clear();
    return;
  }
  Indirect& indirect = *get_indirect();
  indirect.indexed.clear();
  indirect.non_indexed.clear();
  if (indirect.occlusion) {
    indirect.occlusion->late_indexed.clear();
    indirect.occlusion->late_non_indexed.clear();
    indirect.occlusion->late_indexed_dispatch_slot = 0;
    indirect.occlusion->late_non_indexed_dispatch_slot = 0;
  }
}

std::size_t RetainedViewEntityHash::operator()(const view::RetainedViewEntity& view) const noexcept {
  std::uint64_t state = platform::base::hash_u64(sync_world::MainEntityHash{}(view.main_entity));
  state = platform::base::hash_combine(state, kelvra_ecs::EntityHash{}(view.auxiliary_entity));
  state = platform::base::hash_combine(state, view.subview_index);
  return static_cast<std::size_t>(state);
}

PreprocessWorkItemBuffers& work_items_for_view(WorkItemsByView& work_items_by_view,
                                               const view::RetainedViewEntity& view, bool no_indirect_drawing,
                                               bool occlusion_culling) {
  auto found = work_items_by_view.find(view);
  if (found == work_items_by_view.end()) {
    found = work_items_by_view
                .emplace(view, no_indirect_drawing ? PreprocessWorkItemBuffers::direct()
                                                   : PreprocessWorkItemBuffers::indirect())
                .first;
  }
  if (auto* indirect = found->second.get_indirect()) {
    if (!occlusion_culling) {
      indirect->occlusion.reset();
    } else if (!indirect->occlusion) {
      indirect->occlusion.emplace();
    }
  }
  return found->second;
}

void init_work_item_buffers(
    PreprocessWorkItemBuffers& work_items,
    render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters>& late_indexed_dispatch,
    render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters>& late_non_indexed_dispatch) {
  auto* indirect = work_items.get_indirect();
  if (indirect == nullptr || !indirect->occlusion) return;
  indirect->occlusion->late_indexed_dispatch_slot =
      gpd::to_u32(late_indexed_dispatch.push(LatePreprocessWorkItemIndirectParameters{}));
  indirect->occlusion->late_non_indexed_dispatch_slot =
      gpd::to_u32(late_non_indexed_dispatch.push(LatePreprocessWorkItemIndirectParameters{}));
}

// ---- Instances

void UntypedPhaseBatchedInstanceBuffers::clear() noexcept {
  output_buffer.clear();
  late_indexed_dispatch.clear();
  late_non_indexed_dispatch.clear();
  for (auto& [view, work_items] : work_items_by_view) work_items.clear();
}

std::uint32_t InstanceInputUniformBuffer::add(std::span<const std::uint8_t> record) {
  if (record.size() != record_size_)
    platform::base::panic("an input record of " + std::to_string(record.size()) +
                          " bytes where records have " + std::to_string(record_size_));
  auto& bytes = bytes_.values_mut();
  if (!free_.empty()) {
    const std::uint32_t index = free_.back();
    free_.pop_back();
    std::copy(record.begin(), record.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(index * record_size_));
    return index;
  }
  const std::uint32_t index = len();
  bytes.insert(bytes.end(), record.begin(), record.end());
  return index;
}

void InstanceInputUniformBuffer::remove(std::uint32_t index) {
  if (index < len()) free_.push_back(index);
}

std::span<const std::uint8_t> InstanceInputUniformBuffer::get(std::uint32_t index) const noexcept {
  if (index >= len()) return {};
  return bytes_.values().subspan(index * record_size_, record_size_);
}

void InstanceInputUniformBuffer::clear() noexcept {
  bytes_.clear();
  free_.clear();
}

std::uint32_t InstanceInputUniformBuffer::len() const noexcept {
  return record_size_ == 0 ? 0 : gpd::to_u32(bytes_.len() / record_size_);
}

std::size_t batched_output_record_size(const kelvra_ecs::World& world) noexcept {
  const auto* buffers = world.get_resource<BatchedInstanceBuffers>();
  return buffers == nullptr ? 0 : buffers->output_record_size;
}

// ---- Systems

void clear_indirect_parameters_buffers(kelvra_ecs::ResMut<IndirectParametersBuffers> buffers) {
  for (auto& [phase, phase_buffers] : buffers->phases) phase_buffers.clear();
}

void write_indirect_parameters_buffers(kelvra_ecs::Res<renderer::RenderDevice> device,
                                       kelvra_ecs::Res<renderer::RenderQueue> queue,
                                       kelvra_ecs::ResMut<IndirectParametersBuffers> buffers) {
  for (auto& [phase, phase_buffers] : buffers->phases) {
    phase_buffers.indexed.parameters.write_buffer(*device);
    phase_buffers.non_indexed.parameters.write_buffer(*device);
    phase_buffers.indexed.cpu_metadata.write_buffer(*device, *queue);
    phase_buffers.non_indexed.cpu_metadata.write_buffer(*device, *queue);
    phase_buffers.non_indexed.gpu_metadata.write_buffer(*device);
    phase_buffers.indexed.gpu_metadata.write_buffer(*device);
    phase_buffers.indexed.batch_sets.write_buffer(*device, *queue);
    phase_buffers.non_indexed.batch_sets.write_buffer(*device, *queue);
  }
}

void collect_buffers_for_phase_untyped(kelvra_ecs::TypeId phase,
                                       UntypedPhaseBatchedInstanceBuffers& phase_instances,
                                       UntypedPhaseIndirectParametersBuffers& phase_indirect,
                                       BatchedInstanceBuffers& instances,
                                       IndirectParametersBuffers& indirect) {
  // This frame's buffers go to the global maps; the ones they replace, last frame's, come back
  // cleared so that their allocations serve the next frame.
  UntypedPhaseBatchedInstanceBuffers taken_instances = std::exchange(
      phase_instances, UntypedPhaseBatchedInstanceBuffers(phase_instances.output_buffer.item_size()));
  if (auto found = instances.per_phase.find(phase); found != instances.per_phase.end()) {
    phase_instances = std::exchange(found->second, std::move(taken_instances));
    phase_instances.clear();
  } else {
    instances.per_phase.emplace(phase, std::move(taken_instances));
  }

  UntypedPhaseIndirectParametersBuffers taken_indirect =
      std::exchange(phase_indirect, UntypedPhaseIndirectParametersBuffers(indirect.allow_copies));
  if (auto found = indirect.phases.find(phase); found != indirect.phases.end()) {
    phase_indirect = std::exchange(found->second, std::move(taken_indirect));
    phase_indirect.clear();
  } else {
    indirect.phases.emplace(phase, std::move(taken_indirect));
  }
}

void delete_old_work_item_buffers(kelvra_ecs::ResMut<BatchedInstanceBuffers> instances,
                                  kelvra_ecs::Query<const view::ExtractedView&> views) {
  absl::flat_hash_set<view::RetainedViewEntity, RetainedViewEntityHash> live;
  for (const view::ExtractedView& extracted : views.iter()) live.insert(extracted.retained_view_entity);
  for (auto& [phase, buffers] : instances->per_phase) {
    absl::erase_if(buffers.work_items_by_view,
                   [&](const auto& entry) { return !live.contains(entry.first); });
  }
}

void write_batched_instance_buffers(kelvra_ecs::Res<renderer::RenderDevice> device,
                                    kelvra_ecs::Res<renderer::RenderQueue> queue,
                                    kelvra_ecs::ResMut<BatchedInstanceBuffers> instances) {
  instances->current_input.buffer_mut().write_buffer(*device, *queue);
  instances->previous_input.buffer_mut().write_buffer(*device, *queue);
  for (auto& [phase, buffers] : instances->per_phase) {
    buffers.output_buffer.write_buffer(*device);
    buffers.late_indexed_dispatch.write_buffer(*device, *queue);
    buffers.late_non_indexed_dispatch.write_buffer(*device, *queue);
    for (auto& [view, work_items] : buffers.work_items_by_view) {
      if (auto* direct = work_items.get_direct()) {
        direct->items.write_buffer(*device, *queue);
        continue;
      }
      auto& indirect = *work_items.get_indirect();
      indirect.indexed.write_buffer(*device, *queue);
      indirect.non_indexed.write_buffer(*device, *queue);
      if (indirect.occlusion) {
        indirect.occlusion->late_indexed.write_buffer(*device);
        indirect.occlusion->late_non_indexed.write_buffer(*device);
      }
    }
  }
}

void clear_batched_gpu_instance_buffers(std::optional<kelvra_ecs::ResMut<BatchedInstanceBuffers>> instances) {
  if (!instances) return;
  for (auto& [phase, buffers] : (*instances)->per_phase) buffers.clear();
}

bool batched_instance_buffers_exist(std::optional<kelvra_ecs::Res<BatchedInstanceBuffers>> instances) {
  return instances.has_value();
}

// ---- Level and plugin

GpuPreprocessingSupport gpu_preprocessing_support_from_world(const kelvra_ecs::World& world) {
  namespace gpu = platform::gpu;
  const auto& adapter = world.resource<renderer::RenderAdapter>().value();
  const auto& device = world.resource<renderer::RenderDevice>();

  const gpu::Features features = device.features();
  const gpu::Limits& limits = device.limits();
  const bool culling_features =
      features.contains(
          gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT | gpu::FeaturesNative::PUSH_CONSTANTS)) &&
      features.contains(gpu::Features(gpu::FeaturesWebGpu::INDIRECT_FIRST_INSTANCE)) &&
      limits.max_storage_textures_per_shader_stage >= 12 && limits.max_compute_workgroup_storage_size != 0;
  const bool compute_shaders = (adapter.get_downlevel_capabilities().flags &
                                gpu::DownlevelFlags::COMPUTE_SHADERS) != gpu::DownlevelFlags::NONE;
  const gpu::Backend backend = adapter.get_info().backend;

  if (limits.max_compute_workgroup_size_x == 0 || backend == gpu::Backend::Gl) {
    platform::log::info(
        gpd::LOG_TARGET,
        "GPU preprocessing is not supported on this device. Falling back to CPU preprocessing.");
    return GpuPreprocessingSupport{GpuPreprocessingLevel::Off};
  }
  if (!culling_features || !compute_shaders) {
    platform::log::info(gpd::LOG_TARGET, "Some GPU preprocessing are limited on this device.");
    return GpuPreprocessingSupport{GpuPreprocessingLevel::WithoutCulling};
  }
  platform::log::info(gpd::LOG_TARGET, "GPU preprocessing is fully supported on this device.");
  return GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling};
}

void BatchingPlugin::build(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->world().insert_resource(
      IndirectParametersBuffers{.phases = {}, .allow_copies = (render_debug_bits & 1U) != 0});
  render_app->add_systems(
      Render{}, kelvra_ecs::group(
                    kelvra_ecs::into_configs(kelvra_ecs::into_system<&write_indirect_parameters_buffers>())
                        .in_set(RenderSystems(RenderSystems::PrepareResourcesFlush)),
                    kelvra_ecs::into_configs(kelvra_ecs::into_system<&clear_indirect_parameters_buffers>())
                        .in_set(RenderSystems(RenderSystems::ManageViews))));
}

void BatchingPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& world = render_app->world();
  if (world.contains_resource<GpuPreprocessingSupport>()) return;
  world.insert_resource(gpu_preprocessing_support_from_world(world));
}

}  // namespace kelvra_render::batching::gpu_preprocessing
