#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include "kelvra_render/batching/gpu_preprocessing_batching.hpp"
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

PreprocessWorkItemBuffers& work_items_for_view(WorkItemsByView& work_items_by_view,
                                               const view::RetainedViewEntity& view, bool no_indirect_drawing,
                                               bool occlusion_culling) {
  auto found = work_items_by_view.find(view);
  if (found == work_items_by_view.end()) {
    found = work_items_by_view
                .emplace(view, no_indirect_drawing ? PreprocessWorkItemBuffers::direct()
                                                   : PreprocessWorkItemBuffers::indirect())
                .first;
  } else if ((found->second.get_indirect() == nullptr) != no_indirect_drawing) [[unlikely]] {
    // The view changed how it draws: its work items take the other form.
    found->second = no_indirect_drawing ? PreprocessWorkItemBuffers::direct() : PreprocessWorkItemBuffers::indirect();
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
  if (auto found = instances.per_phase.find(phase); found != instances.per_phase.end()) {
    std::swap(phase_instances, found->second);
    phase_instances.clear();
  } else {
    // A phase resource made before `BatchedInstanceBuffers` counted its slots without knowing
    // their size; it has reserved nothing yet, so its length moves to a vector of the right size.
    if (phase_instances.output_buffer.item_size() != instances.output_record_size) {
      render_resource::UntypedUninitBufferVec sized(instances.output_record_size,
                                                    phase_instances.output_buffer.buffer_usage());
      sized.add_multiple(phase_instances.output_buffer.len());
      phase_instances.output_buffer = std::move(sized);
    }
    instances.per_phase.emplace(
        phase,
        std::exchange(phase_instances, UntypedPhaseBatchedInstanceBuffers(instances.output_record_size)));
  }

  if (auto found = indirect.phases.find(phase); found != indirect.phases.end()) {
    std::swap(phase_indirect, found->second);
    phase_indirect.clear();
  } else {
    indirect.phases.emplace(
        phase, std::exchange(phase_indirect, UntypedPhaseIndirectParametersBuffers(indirect.allow_copies)));
  }
}

void delete_old_work_item_buffers(kelvra_ecs::ResMut<BatchedInstanceBuffers> instances,
                                  kelvra_ecs::Query<const view::ExtractedView&> views) {
  platform::base::HashSet<view::RetainedViewEntity> live;
  for (const view::ExtractedView& extracted : views.iter()) live.insert(extracted.retained_view_entity);
  for (auto& [phase, buffers] : instances->per_phase) {
    platform::base::erase_if(buffers.work_items_by_view,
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

// ---- Batch preparation

ViewBatcher::ViewBatcher(UntypedPhaseBatchedInstanceBuffers& instances,
                         UntypedPhaseIndirectParametersBuffers& indirect,
                         const view::RetainedViewEntity& view, bool no_indirect_drawing,
                         bool occlusion_culling)
    : instances_(instances),
      indirect_buffers_(indirect),
      work_items_(
          work_items_for_view(instances.work_items_by_view, view, no_indirect_drawing, occlusion_culling)),
      indirect_(!no_indirect_drawing) {
  init_work_item_buffers(work_items_, instances.late_indexed_dispatch, instances.late_non_indexed_dispatch);
}

void ViewBatcher::begin_multidraw() {
  for (std::uint32_t& count : multidraw_items_) count = 0;
}

std::optional<ViewBatcher::BatchSet> ViewBatcher::add_multidraw_batch_set(
    bool indexed, std::span<const render_phase::RenderBin* const> bins) {
  if (bins.empty()) return std::nullopt;
  const auto bin_count = gpd::to_u32(bins.size());
  const std::uint32_t base = indirect_buffers_.allocate(indexed, bin_count);
  const std::uint32_t set_index = indirect_buffers_.batch_set_count(indexed);
  const auto first_slot = gpd::to_u32(instances_.output_buffer.len());
  const render_phase::RenderBin& first_bin = *bins.front();
  const auto first_count = gpd::to_u32(first_bin.entities().size());
  const sync_world::MainEntity first_entity = first_bin.is_empty()
                                                  ? sync_world::MainEntity{kelvra_ecs::PLACEHOLDER}
                                                  : first_bin.entities().begin()->first;

  auto& indirect_items = *work_items_.get_indirect();
  auto& items = (indexed ? indirect_items.indexed : indirect_items.non_indexed).values_mut();
  for (std::uint32_t i = 0; i < bin_count; ++i) {
    const render_phase::RenderBin& bin = *bins[i];
    const auto count = gpd::to_u32(bin.entities().size());
    const auto slot = gpd::to_u32(instances_.output_buffer.add_multiple(count));
    indirect_buffers_.set_cpu_metadata(indexed, base + i, {slot, set_index});
    // Nothing per entity but its work item: the late lists grow by the count at the end.
    for (const auto& [entity, input_index] : bin.entities())
      items.push_back(PreprocessWorkItem{input_index, base + i});
    multidraw_items_[indexed] += count;
  }
  indirect_buffers_.add_batch_set(indexed, base);

  const render_phase::ExtraIndex extra = base == NO_BATCH_SET
                                             ? render_phase::ExtraIndex::none()
                                             : render_phase::ExtraIndex::indirect({base, base + 1});
  return BatchSet{.first_batch = {.representative = {kelvra_ecs::PLACEHOLDER, first_entity},
                                  .instance_range = {first_slot, first_slot + first_count},
                                  .extra_index = extra},
                  .batch_count = bin_count,
                  .index = set_index};
}

void ViewBatcher::end_multidraw() {
  for (const bool indexed : {false, true}) work_items_.add_late_items(indexed, multidraw_items_[indexed]);
}

std::optional<render_phase::BinnedRenderPhaseBatch> ViewBatcher::add_batchable_bin(
    bool indexed, const render_phase::RenderBin& bin) {
  std::optional<render_phase::BinnedRenderPhaseBatch> batch;
  for (const auto& [entity, input_index] : bin.entities()) {
    const auto slot = gpd::to_u32(instances_.output_buffer.add());
    if (batch) {
      batch->instance_range.end = slot + 1;
      std::uint32_t target = slot;
      if (indirect_) {
        const auto* range = std::get_if<render_phase::ExtraIndex::Indirect>(&batch->extra_index.value);
        target = range == nullptr ? 0 : range->range.start;
      }
      work_items_.push(indexed, PreprocessWorkItem{input_index, target});
      continue;
    }
    render_phase::ExtraIndex extra = render_phase::ExtraIndex::none();
    std::uint32_t target = slot;
    if (indirect_) {
      const std::uint32_t record = indirect_buffers_.allocate(indexed, 1);
      indirect_buffers_.set_cpu_metadata(
          indexed, record, {slot, indirect_buffers_.next_batch_set_index(indexed).value_or(NO_BATCH_SET)});
      extra = render_phase::ExtraIndex::indirect({record, record + 1});
      target = record;
    }
    work_items_.push(indexed, PreprocessWorkItem{input_index, target});
    batch = render_phase::BinnedRenderPhaseBatch{.representative = {kelvra_ecs::PLACEHOLDER, entity},
                                                 .instance_range = {slot, slot + 1},
                                                 .extra_index = extra};
  }
  return batch;
}

std::uint32_t ViewBatcher::batch_set_count(bool indexed) const noexcept {
  return indirect_buffers_.batch_set_count(indexed);
}

void ViewBatcher::begin_unbatchable_bin(bool indexed, std::uint32_t count) {
  unbatchable_indexed_ = indexed;
  if (indirect_) next_unbatchable_record_ = indirect_buffers_.allocate(indexed, count);
}

void ViewBatcher::add_unbatchable_entity(std::optional<InputUniformIndex> input_index,
                                         render_phase::UnbatchableBinnedEntityIndexSet& indices) {
  // An entity the provider does not know keeps its position with an empty entry; with indirect
  // drawing its reserved record is left without a draw.
  if (!input_index) {
    indices.add_empty();
    return;
  }
  const bool indexed = unbatchable_indexed_;
  const auto slot = gpd::to_u32(instances_.output_buffer.add());
  if (!indirect_) {
    work_items_.push(indexed, PreprocessWorkItem{*input_index, slot});
    indices.add({slot, render_phase::ExtraIndex::none()});
    return;
  }
  const std::uint32_t record = next_unbatchable_record_++;
  indirect_buffers_.set_cpu_metadata(indexed, record, {slot, NO_BATCH_SET});
  work_items_.push(indexed, PreprocessWorkItem{*input_index, record});
  indices.add({record, render_phase::ExtraIndex::indirect({record, record + 1})});
  indirect_buffers_.add_batch_set(indexed, record);
}

std::optional<ViewBatcher::ClosedBatch> ViewBatcher::add_sorted_item(std::size_t item,
                                                                     InputUniformIndex input_index,
                                                                     bool indexed, bool joins) {
  const auto slot = gpd::to_u32(instances_.output_buffer.add());
  std::optional<ClosedBatch> closed;
  if (!joins || !open_) {
    closed = close_batch_at(slot);
    OpenBatch batch{
        .first_item = item, .instance_start = slot, .indexed = indexed, .indirect_record = std::nullopt};
    if (indirect_) {
      const std::uint32_t record = indirect_buffers_.allocate(indexed, 1);
      indirect_buffers_.set_cpu_metadata(indexed, record, {slot, NO_BATCH_SET});
      batch.indirect_record = record;
    }
    open_ = batch;
  }
  work_items_.push(indexed,
                   PreprocessWorkItem{input_index, indirect_ ? open_->indirect_record.value_or(0) : slot});
  return closed;
}

std::optional<ViewBatcher::ClosedBatch> ViewBatcher::close_batch() {
  return close_batch_at(gpd::to_u32(instances_.output_buffer.len()));
}

std::optional<ViewBatcher::ClosedBatch> ViewBatcher::close_batch_at(std::uint32_t end) {
  if (!open_) return std::nullopt;
  ClosedBatch closed{.first_item = open_->first_item,
                     .range = {open_->instance_start, end},
                     .extra_index = render_phase::ExtraIndex::none()};
  if (const auto record = open_->indirect_record) {
    closed.extra_index = render_phase::ExtraIndex::indirect({*record, *record + 1});
    indirect_buffers_.add_batch_set(open_->indexed, *record);
  }
  open_.reset();
  return closed;
}

void report_dynamic_uniform_batch_sets() {
  platform::log::error(gpd::LOG_TARGET, "Dynamic uniform batch sets shouldn't be used here");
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
  // The plainest preprocessing pass reads the current and previous inputs and the work items and
  // writes the output records, all storage buffers, and the meshes then read those records as one.
  constexpr std::uint32_t PREPROCESSING_STORAGE_BUFFERS = 4;

  if (limits.max_compute_workgroup_size_x == 0 || backend == gpu::Backend::Gl ||
      limits.max_storage_buffers_per_shader_stage < PREPROCESSING_STORAGE_BUFFERS) {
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
