#pragma once

// `DrawState`: what a render pass currently has bound, by the unique ids of the bound objects, so
// that a set-command that would change nothing can be left out of the pass.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_phase::draw_state {

// A bind-group slot: the bound group's id (none before the first bind) and its dynamic offsets.
struct BoundBindGroup {
  std::optional<render_resource::BindGroupId> id{};
  std::vector<std::uint32_t> dynamic_offsets{};
};

// A vertex-buffer slot's binding: the buffer's id and the bound byte range.
struct VertexBufferKey {
  render_resource::BufferId buffer;
  std::uint64_t offset;
  std::uint64_t size;
  friend bool operator==(const VertexBufferKey&, const VertexBufferKey&) = default;
};

// The index buffer's binding: the buffer's id, the offset the caller gave and the index format.
struct IndexBufferKey {
  render_resource::BufferId buffer;
  std::uint64_t offset;
  platform::gpu::IndexFormat format;
  friend bool operator==(const IndexBufferKey&, const IndexBufferKey&) = default;
};

// Starts empty, with a fixed number of bind-group and vertex-buffer slots. The `is_*_set` tests
// answer whether binding the arguments would change nothing; they never allocate and answer false
// for a slot index past the slots. The `set_*` calls record a binding; recording at a slot index
// past the slots stops the program.
class DrawState {
 public:
  DrawState(std::size_t bind_group_slots, std::size_t vertex_buffer_slots)
      : bind_groups_(bind_group_slots), vertex_buffers_(vertex_buffer_slots) {}

  [[nodiscard]] bool is_pipeline_set(render_resource::RenderPipelineId id) const noexcept {
    return pipeline_ == id;
  }
  [[nodiscard]] bool is_bind_group_set(std::size_t index, render_resource::BindGroupId id,
                                       std::span<const std::uint32_t> dynamic_offsets) const noexcept {
    if (index >= bind_groups_.size()) return false;
    const BoundBindGroup& slot = bind_groups_[index];
    return slot.id == id && std::ranges::equal(slot.dynamic_offsets, dynamic_offsets);
  }
  [[nodiscard]] bool is_vertex_buffer_set(std::size_t index, const VertexBufferKey& key) const noexcept {
    return index < vertex_buffers_.size() && vertex_buffers_[index] == key;
  }
  [[nodiscard]] bool is_index_buffer_set(const IndexBufferKey& key) const noexcept {
    return index_buffer_ == key;
  }

  void set_pipeline(render_resource::RenderPipelineId id) noexcept { pipeline_ = id; }
  // Keeps the slot's offset storage, so rebinding with no more offsets than before does not allocate.
  void set_bind_group(std::size_t index, render_resource::BindGroupId id,
                      std::span<const std::uint32_t> dynamic_offsets);
  void set_vertex_buffer(std::size_t index, const VertexBufferKey& key);
  void set_index_buffer(const IndexBufferKey& key) noexcept { index_buffer_ = key; }

  [[nodiscard]] const std::optional<render_resource::RenderPipelineId>& pipeline() const noexcept {
    return pipeline_;
  }
  [[nodiscard]] std::span<const BoundBindGroup> bind_groups() const noexcept { return bind_groups_; }
  [[nodiscard]] std::span<const std::optional<VertexBufferKey>> vertex_buffers() const noexcept {
    return vertex_buffers_;
  }
  [[nodiscard]] const std::optional<IndexBufferKey>& index_buffer() const noexcept { return index_buffer_; }

 private:
  std::optional<render_resource::RenderPipelineId> pipeline_{};
  std::vector<BoundBindGroup> bind_groups_;
  std::vector<std::optional<VertexBufferKey>> vertex_buffers_;
  std::optional<IndexBufferKey> index_buffer_{};
};

}  // namespace kelvra_render::render_phase::draw_state
