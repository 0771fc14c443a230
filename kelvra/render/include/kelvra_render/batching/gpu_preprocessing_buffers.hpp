#pragma once

// The buffers of GPU mesh preprocessing, module kelvra_render::batching::gpu_preprocessing.
//
// When the GPU prepares instances, the CPU only lists work items (which input record goes to which
// output slot or indirect draw) and reserves room for what the GPU writes: the per-instance output,
// the indirect draw parameters and their metadata. This header holds the records the CPU writes or
// reserves, the buffer sets that hold them (per phase item type, per view and per mesh class,
// indexed or not), `BatchingPlugin`, and the decision of the preprocessing level from the device.
// The systems that clear, hand over and upload the buffers: gpu_preprocessing_systems.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <platform/base/hash.hpp>

#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_render/batching/gpu_preprocessing.hpp"
#include "kelvra_render/render_resource/buffer_vec.hpp"
#include "kelvra_render/view/retained_view_entity.hpp"

namespace kelvra_ecs {
class World;
}

namespace kelvra_render::batching::gpu_preprocessing {

// ---- GPU records: tightly packed 32-bit words, laid out as the preprocessing shaders declare them.

// One instance to prepare: its input record and its output slot (direct drawing) or the index of
// the indirect-parameter record that draws it (indirect drawing).
struct PreprocessWorkItem {
  std::uint32_t input_index = 0;
  std::uint32_t output_or_indirect_parameters_index = 0;
  friend constexpr bool operator==(PreprocessWorkItem, PreprocessWorkItem) noexcept = default;
};

// The dispatch of a view's late (occlusion-culling) pass; the CPU writes (0, 1, 1, 0) and the GPU
// counts work items and workgroups.
struct LatePreprocessWorkItemIndirectParameters {
  std::uint32_t dispatch_x = 0;
  std::uint32_t dispatch_y = 1;
  std::uint32_t dispatch_z = 1;
  std::uint32_t work_item_count = 0;
  std::uint32_t pad[4] = {0, 0, 0, 0};
  friend constexpr bool operator==(const LatePreprocessWorkItemIndirectParameters&,
                                   const LatePreprocessWorkItemIndirectParameters&) noexcept = default;
};

// An indexed indirect draw; only the GPU writes it.
struct IndirectParametersIndexed {
  std::uint32_t index_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t first_index = 0;
  std::uint32_t base_vertex = 0;
  std::uint32_t first_instance = 0;
};

// A non-indexed indirect draw; only the GPU writes it.
struct IndirectParametersNonIndexed {
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t base_vertex = 0;
  std::uint32_t first_instance = 0;
};

// The batch set of an indirect draw that belongs to none.
inline constexpr std::uint32_t NO_BATCH_SET = 0xFFFFFFFFU;

// What the CPU writes for each indirect draw: the first output slot of its batch and its batch set
// (`NO_BATCH_SET` for none).
struct IndirectParametersCpuMetadata {
  std::uint32_t base_output_index = 0;
  std::uint32_t batch_set_index = 0;
  friend constexpr bool operator==(IndirectParametersCpuMetadata,
                                   IndirectParametersCpuMetadata) noexcept = default;
};

// What the GPU writes for each indirect draw.
struct IndirectParametersGpuMetadata {
  std::uint32_t mesh_index = 0;
  std::uint32_t early_instance_count = 0;
  std::uint32_t late_instance_count = 0;
};

// The indirect draws of one multi-draw: the CPU writes a count of 0 and the first record; the GPU
// counts.
struct IndirectBatchSet {
  std::uint32_t indirect_parameters_count = 0;
  std::uint32_t indirect_parameters_base = 0;
  friend constexpr bool operator==(IndirectBatchSet, IndirectBatchSet) noexcept = default;
};

static_assert(sizeof(PreprocessWorkItem) == 8);
static_assert(sizeof(LatePreprocessWorkItemIndirectParameters) == 32);
static_assert(sizeof(IndirectParametersIndexed) == 20);
static_assert(sizeof(IndirectParametersNonIndexed) == 16);
static_assert(sizeof(IndirectParametersCpuMetadata) == 8);
static_assert(sizeof(IndirectParametersGpuMetadata) == 12);
static_assert(sizeof(IndirectBatchSet) == 8);

// ---- Indirect parameters

// The indirect draws of one mesh class (indexed or non-indexed) of one phase item type.
// `parameters`, `cpu_metadata` and `gpu_metadata` hold one entry per indirect draw and have the
// same length after every batch preparation.
template <class Parameters>
struct MeshClassIndirectParametersBuffers {
  render_resource::UninitBufferVec<Parameters> parameters;
  render_resource::RawBufferVec<IndirectParametersCpuMetadata> cpu_metadata;
  render_resource::UninitBufferVec<IndirectParametersGpuMetadata> gpu_metadata;
  render_resource::RawBufferVec<IndirectBatchSet> batch_sets;

  // Storage and indirect usages; copy-source too on `parameters` and `batch_sets` when copies
  // are allowed (for reading them back).
  explicit MeshClassIndirectParametersBuffers(bool allow_copies)
      : parameters(indirect_usage(allow_copies)),
        cpu_metadata(platform::gpu::BufferUsages::STORAGE),
        gpu_metadata(platform::gpu::BufferUsages::STORAGE),
        batch_sets(indirect_usage(allow_copies)) {}

  // All four lengths to 0; allocations stay.
  void clear() noexcept {
    parameters.clear();
    cpu_metadata.clear();
    gpu_metadata.clear();
    batch_sets.clear();
  }

  static platform::gpu::BufferUsages indirect_usage(bool allow_copies) noexcept {
    auto usage = platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::INDIRECT;
    if (allow_copies) usage = usage | platform::gpu::BufferUsages::COPY_SRC;
    return usage;
  }
};

// The indirect draws of one phase item type, both mesh classes.
class UntypedPhaseIndirectParametersBuffers {
 public:
  MeshClassIndirectParametersBuffers<IndirectParametersIndexed> indexed;
  MeshClassIndirectParametersBuffers<IndirectParametersNonIndexed> non_indexed;

  // All eight vectors empty.
  explicit UntypedPhaseIndirectParametersBuffers(bool allow_copies)
      : indexed(allow_copies), non_indexed(allow_copies) {}

  // Reserves `count` indirect draws of the class and answers the index of the first (the number
  // of draws before); each gets the metadata (0, 0). A count of 0 changes nothing.
  std::uint32_t allocate(bool indexed_class, std::uint32_t count);
  // Sets the metadata of draw `index`, which `allocate` reserved.
  void set_cpu_metadata(bool indexed_class, std::uint32_t index, IndirectParametersCpuMetadata metadata);
  // Appends the batch set (count 0, `base`).
  void add_batch_set(bool indexed_class, std::uint32_t base);
  // Every length to 0; allocations stay.
  void clear() noexcept;

  // The number of indirect draws of the class.
  [[nodiscard]] std::uint32_t batch_count(bool indexed_class) const noexcept;
  // The number of batch sets of the class.
  [[nodiscard]] std::uint32_t batch_set_count(bool indexed_class) const noexcept;
  // The index the next batch set of the class gets; none when it would be `NO_BATCH_SET`.
  [[nodiscard]] std::optional<std::uint32_t> next_batch_set_index(bool indexed_class) const noexcept;
};

// Render-world resource, one per phase item type P: where P's batch preparation writes its
// indirect draws. Made with copies allowed as `IndirectParametersBuffers` says, when it exists.
template <class P>
struct PhaseIndirectParametersBuffers {
  UntypedPhaseIndirectParametersBuffers buffers;

  explicit PhaseIndirectParametersBuffers(bool allow_copies) : buffers(allow_copies) {}
  [[nodiscard]] static PhaseIndirectParametersBuffers from_world(kelvra_ecs::World& world);
};

// Render-world resource: every phase item type's indirect draws of this frame, which the
// preprocessing passes and the draws read. A phase type's entry is made at its first collection
// and never removed.
struct IndirectParametersBuffers {
  platform::base::HashMap<kelvra_ecs::TypeId, UntypedPhaseIndirectParametersBuffers,
                      kelvra_camera::visibility::TypeIdHash>
      phases;
  bool allow_copies = false;

  [[nodiscard]] const UntypedPhaseIndirectParametersBuffers* get(kelvra_ecs::TypeId phase) const noexcept {
    const auto found = phases.find(phase);
    return found == phases.end() ? nullptr : &found->second;
  }
};

// Whether copies from indirect-parameter buffers are allowed in `world`: false without
// `IndirectParametersBuffers`.
[[nodiscard]] bool indirect_parameter_copies_allowed(const kelvra_ecs::World& world) noexcept;

template <class P>
PhaseIndirectParametersBuffers<P> PhaseIndirectParametersBuffers<P>::from_world(kelvra_ecs::World& world) {
  return PhaseIndirectParametersBuffers(indirect_parameter_copies_allowed(world));
}

// ---- Work items

// The late (occlusion-culling) work items of a view: lengths only, the early pass writes them;
// and where the view's records lie in the phase's two late-dispatch arrays.
struct GpuOcclusionCullingWorkItemBuffers {
  render_resource::UninitBufferVec<PreprocessWorkItem> late_indexed{platform::gpu::BufferUsages::STORAGE};
  render_resource::UninitBufferVec<PreprocessWorkItem> late_non_indexed{platform::gpu::BufferUsages::STORAGE};
  std::uint32_t late_indexed_dispatch_slot = 0;
  std::uint32_t late_non_indexed_dispatch_slot = 0;
};

// The work items of one view and phase item type.
class PreprocessWorkItemBuffers {
 public:
  // The view draws directly: one list, each item naming an output slot.
  struct Direct {
    render_resource::RawBufferVec<PreprocessWorkItem> items{platform::gpu::BufferUsages::STORAGE};
  };
  // The view draws indirectly: a list per mesh class, each item naming an indirect draw, and the
  // late lists when the view is occlusion-culled.
  struct Indirect {
    render_resource::RawBufferVec<PreprocessWorkItem> indexed{platform::gpu::BufferUsages::STORAGE};
    render_resource::RawBufferVec<PreprocessWorkItem> non_indexed{platform::gpu::BufferUsages::STORAGE};
    std::optional<GpuOcclusionCullingWorkItemBuffers> occlusion{};
  };

  std::variant<Direct, Indirect> value;

  [[nodiscard]] static PreprocessWorkItemBuffers direct() { return PreprocessWorkItemBuffers{Direct{}}; }
  [[nodiscard]] static PreprocessWorkItemBuffers indirect() { return PreprocessWorkItemBuffers{Indirect{}}; }

  // `Direct` appends to its list whatever the class; `Indirect` appends to the class's list and,
  // with occlusion culling, adds one item to the class's late list.
  void push(bool indexed_class, PreprocessWorkItem item);
  // Adds `count` items to the class's late list, with occlusion culling (nothing otherwise).
  void add_late_items(bool indexed_class, std::uint32_t count) noexcept;
  // Empties the lists; the late lengths and dispatch slots go to 0.
  void clear() noexcept;

  [[nodiscard]] Direct* get_direct() noexcept { return std::get_if<Direct>(&value); }
  [[nodiscard]] Indirect* get_indirect() noexcept { return std::get_if<Indirect>(&value); }
  [[nodiscard]] const Direct* get_direct() const noexcept { return std::get_if<Direct>(&value); }
  [[nodiscard]] const Indirect* get_indirect() const noexcept { return std::get_if<Indirect>(&value); }
};

using WorkItemsByView = platform::base::HashMap<view::RetainedViewEntity, PreprocessWorkItemBuffers>;

// The view's work items, made when missing: `Direct` without indirect drawing, else `Indirect`
// with empty lists. An `Indirect` entry then gets its late lists when occlusion culling is asked
// for and has none, keeps those it has, and loses them when it is not asked for.
PreprocessWorkItemBuffers& work_items_for_view(WorkItemsByView& work_items_by_view,
                                               const view::RetainedViewEntity& view, bool no_indirect_drawing,
                                               bool occlusion_culling);

// For an `Indirect` entry with late lists: appends a fresh dispatch (0, 1, 1, 0) to each
// late-dispatch array and stores the positions of the new records in the entry.
void init_work_item_buffers(
    PreprocessWorkItemBuffers& work_items,
    render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters>& late_indexed_dispatch,
    render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters>& late_non_indexed_dispatch);

// ---- Instances

// The instances of one phase item type: output slots (lengths only; the GPU writes records of
// `output_record_size` bytes), the work items of each view, and one late dispatch per
// occlusion-culled view and mesh class.
class UntypedPhaseBatchedInstanceBuffers {
 public:
  render_resource::UntypedUninitBufferVec output_buffer;
  WorkItemsByView work_items_by_view;
  render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters> late_indexed_dispatch{
      platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::INDIRECT};
  render_resource::RawBufferVec<LatePreprocessWorkItemIndirectParameters> late_non_indexed_dispatch{
      platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::INDIRECT};

  explicit UntypedPhaseBatchedInstanceBuffers(std::size_t output_record_size)
      : output_buffer(output_record_size, platform::gpu::BufferUsages::STORAGE) {}

  // No output slots, no late dispatches, every view's work items emptied; the views stay.
  void clear() noexcept;
};

// Render-world resource, one per phase item type P: where P's batch preparation writes its
// instances. Made with the output record size of `BatchedInstanceBuffers` (0 without it).
template <class P>
struct PhaseBatchedInstanceBuffers {
  UntypedPhaseBatchedInstanceBuffers buffers;

  explicit PhaseBatchedInstanceBuffers(std::size_t output_record_size) : buffers(output_record_size) {}
  [[nodiscard]] static PhaseBatchedInstanceBuffers from_world(kelvra_ecs::World& world);
};

// Per-instance input records of a size given when it is made, as bytes mirrored into one GPU
// buffer, with the indices of removed records for reuse.
class InstanceInputUniformBuffer {
 public:
  explicit InstanceInputUniformBuffer(std::size_t record_size)
      : record_size_(record_size), bytes_(platform::gpu::BufferUsages::STORAGE) {}

  // Stores a record of `record_size` bytes (a panic otherwise), in a freed slot when there is one,
  // and answers its index.
  std::uint32_t add(std::span<const std::uint8_t> record);
  // Frees the slot for reuse; its bytes stay until it is reused.
  void remove(std::uint32_t index);
  // The bytes of a record; empty past the end.
  [[nodiscard]] std::span<const std::uint8_t> get(std::uint32_t index) const noexcept;
  // No records and no free slots; allocations stay.
  void clear() noexcept;

  [[nodiscard]] std::size_t record_size() const noexcept { return record_size_; }
  // The number of slots, freed ones included.
  [[nodiscard]] std::uint32_t len() const noexcept;
  [[nodiscard]] std::span<const std::uint32_t> free_indices() const noexcept { return free_; }
  [[nodiscard]] const render_resource::RawBufferVec<std::uint8_t>& buffer() const noexcept { return bytes_; }
  [[nodiscard]] render_resource::RawBufferVec<std::uint8_t>& buffer_mut() noexcept { return bytes_; }

 private:
  std::size_t record_size_;
  render_resource::RawBufferVec<std::uint8_t> bytes_;
  std::vector<std::uint32_t> free_;
};

// Render-world resource whose presence selects the GPU path: the input records of this frame and
// of the last, and every phase item type's instances of this frame (moved in by
// `collect_buffers_for_phase`). The record sizes are those of the mesh pipeline's input and
// output records.
struct BatchedInstanceBuffers {
  std::size_t output_record_size;
  InstanceInputUniformBuffer current_input;
  InstanceInputUniformBuffer previous_input;
  platform::base::HashMap<kelvra_ecs::TypeId, UntypedPhaseBatchedInstanceBuffers,
                      kelvra_camera::visibility::TypeIdHash>
      per_phase;

  BatchedInstanceBuffers(std::size_t output_record_size, std::size_t input_record_size)
      : output_record_size(output_record_size),
        current_input(input_record_size),
        previous_input(input_record_size) {}
};

// The output record size of the world's `BatchedInstanceBuffers`; 0 without it.
[[nodiscard]] std::size_t batched_output_record_size(const kelvra_ecs::World& world) noexcept;

template <class P>
PhaseBatchedInstanceBuffers<P> PhaseBatchedInstanceBuffers<P>::from_world(kelvra_ecs::World& world) {
  return PhaseBatchedInstanceBuffers(batched_output_record_size(world));
}

// ---- Level and plugin

// The highest preprocessing level the render world's device allows, logged at info level.
// `RenderAdapter` and `RenderDevice` must be present (the missing-resource panic otherwise).
[[nodiscard]] GpuPreprocessingSupport gpu_preprocessing_support_from_world(const kelvra_ecs::World& world);

// Build: in the render sub-app, `IndirectParametersBuffers` (copies allowed by bit 0 of the debug
// byte), `clear_indirect_parameters_buffers` in `ManageViews` and
// `write_indirect_parameters_buffers` in `PrepareResourcesFlush`. Finish: `GpuPreprocessingSupport`
// from the device, unless present. Without a render sub-app it does nothing.
struct BatchingPlugin : kelvra_app::PluginBase<BatchingPlugin> {
  // Bit 0: allow copies from indirect-parameter buffers.
  std::uint8_t render_debug_bits = 0;

  BatchingPlugin() = default;
  explicit BatchingPlugin(std::uint8_t bits) noexcept : render_debug_bits(bits) {}

  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::batching::gpu_preprocessing
