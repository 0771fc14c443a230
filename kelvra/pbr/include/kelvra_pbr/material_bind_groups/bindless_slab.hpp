#pragma once

// Bindless material slabs, module kelvra_pbr::material_bind_groups.
//
// A slab is one bind group shared by many instances of a bindless material type. Textures and
// samplers sit in one binding array per resource type (all 2D textures of a slab share an array),
// buffers in one array per bindless index, and plain per-instance data in one data buffer per
// bindless index, one element per instance. Each instance owns a slot; the slab's index tables hold,
// per slot, the element the instance uses for each bindless index. Resources are deduplicated by
// their unique id, so instances that share a texture share its element.
//
// Any change drops the slab's bind group; `prepare` builds it again (after resizing the GPU buffers
// of changed tables) and `write_buffers` uploads the CPU copies of tables and data buffers.

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/bindless.hpp>
#include <kelvra_render/render_resource/bindless_descriptor.hpp>
#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/render_resource/buffer_vec.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_pbr/material_bind_groups.hpp"
#include "kelvra_pbr/material_bind_groups/fallback_resources.hpp"

namespace kelvra_pbr::material_bind_groups {

// The log target of the material bind-group code.
inline constexpr const char* LOG_TARGET = "kelvra_pbr::material_bind_groups";

// The identity a resource is deduplicated under: its kind, a texture view's dimension and the
// wrapper's unique id, packed in one word.
struct BindingResourceId {
  enum class Kind : std::uint8_t { Buffer, TextureView, Sampler, DataBuffer };

  std::uint64_t bits = 0;

  [[nodiscard]] static BindingResourceId buffer(kelvra_render::render_resource::BufferId id) noexcept {
    return {pack(Kind::Buffer, 0, id.get())};
  }
  [[nodiscard]] static BindingResourceId texture_view(platform::gpu::TextureViewDimension dimension,
                                                      kelvra_render::render_resource::TextureViewId id) noexcept {
    return {pack(Kind::TextureView, static_cast<std::uint8_t>(dimension), id.get())};
  }
  [[nodiscard]] static BindingResourceId sampler(kelvra_render::render_resource::SamplerId id) noexcept {
    return {pack(Kind::Sampler, 0, id.get())};
  }

  friend constexpr bool operator==(BindingResourceId, BindingResourceId) noexcept = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(bits); }

 private:
  static constexpr std::uint64_t pack(Kind kind, std::uint8_t detail, std::uint32_t id) noexcept {
    return (std::uint64_t{static_cast<std::uint8_t>(kind)} << 40) | (std::uint64_t{detail} << 32) | id;
  }
};

// The resource type of a texture view of `dimension` and of a sampler of `type`.
[[nodiscard]] kelvra_render::render_resource::BindlessResourceType texture_resource_type(
    platform::gpu::TextureViewDimension dimension) noexcept;
[[nodiscard]] kelvra_render::render_resource::BindlessResourceType sampler_resource_type(
    platform::gpu::SamplerBindingType type) noexcept;
// The view dimension of a texture resource type (2D for any other type).
[[nodiscard]] platform::gpu::TextureViewDimension texture_view_dimension(
    kelvra_render::render_resource::BindlessResourceType type) noexcept;

// One occupied element of a binding array: the resource and the number of bindings, over all
// instances of the slab, that use it.
template <class R>
struct MaterialBindlessBinding {
  R resource;
  std::uint32_t ref_count = 0;
};

// One binding array of a slab; R is `Buffer`, `TextureView` or `Sampler`.
template <class R>
class MaterialBindlessBindingArray {
 public:
  MaterialBindlessBindingArray(std::uint32_t binding_number,
                               kelvra_render::render_resource::BindlessResourceType resource_type)
      : binding_number_(binding_number), resource_type_(resource_type) {}

  [[nodiscard]] std::uint32_t binding_number() const noexcept { return binding_number_; }
  [[nodiscard]] kelvra_render::render_resource::BindlessResourceType resource_type() const noexcept {
    return resource_type_;
  }
  // Position = array element; an empty position is free.
  [[nodiscard]] const std::vector<std::optional<MaterialBindlessBinding<R>>>& bindings() const noexcept {
    return bindings_;
  }
  // Occupied elements.
  [[nodiscard]] std::uint32_t len() const noexcept { return len_; }

  // The element holding the resource of `id`, if any.
  [[nodiscard]] std::optional<std::uint32_t> find(BindingResourceId id) const {
    const auto it = lookup_.find(id);
    if (it == lookup_.end()) return std::nullopt;
    return it->second;
  }

  // Adds one use of the resource: a further use of its element when present, else a new element,
  // the most recently freed first.
  std::uint32_t insert(BindingResourceId id, const R& resource);
  // Adds one use of an occupied element found by `find`.
  void add_ref(std::uint32_t element) {
    if (element >= bindings_.size() || !bindings_[element])
      platform::base::panic("A slot in the resource_to_slot map should have a value");
    ++bindings_[element]->ref_count;
  }

  // Drops one use of `element`; true when that released the element.
  bool remove(std::uint32_t element);

 private:
  std::uint32_t binding_number_;
  kelvra_render::render_resource::BindlessResourceType resource_type_;
  std::vector<std::optional<MaterialBindlessBinding<R>>> bindings_;
  platform::base::HashMap<BindingResourceId, std::uint32_t> lookup_;
  std::vector<std::uint32_t> free_;
  std::uint32_t len_ = 0;
};

// How far a table or data buffer is from its GPU copy.
enum class BufferUploadState : std::uint8_t {
  Synced,
  NeedsResize,  // contents changed and may have outgrown the GPU buffer
  NeedsWrite,   // the GPU buffer is large enough; the contents must be written
};

// A vector mirrored in a storage buffer with its upload state; a new one needs a write.
template <class T>
struct RetainedRawBufferVec {
  kelvra_render::render_resource::RawBufferVec<T> buffer{platform::gpu::BufferUsages::STORAGE};
  BufferUploadState state = BufferUploadState::NeedsWrite;
};

// Per slot, the element each bindless index of [start, end) uses: row r holds entries r × L to
// r × L + L − 1, with L = end − start. Entries never written are 0.
struct MaterialBindlessIndexTable {
  RetainedRawBufferVec<std::uint32_t> buffer;
  kelvra_render::render_resource::BindlessIndex start{};
  kelvra_render::render_resource::BindlessIndex end{};
  std::uint32_t binding_number = 0;

  [[nodiscard]] std::uint32_t row_length() const noexcept { return end.value - start.value; }
};

// Plain per-instance data of one bindless index, `element_size` bytes an element.
struct MaterialDataBuffer {
  std::uint32_t binding_number = 0;
  RetainedRawBufferVec<std::uint8_t> buffer;
  std::uint32_t element_size = 0;
  std::vector<std::uint32_t> free_elements;
  std::uint32_t len = 0;

  // Stores `bytes` in a free element (the most recently freed first) and answers it. Bytes of another
  // length than the element size stop the program.
  std::uint32_t insert(const std::vector<std::uint8_t>& bytes);
};

// The fallback buffers of a bindless allocator, by bindless index.
using FallbackBuffers =
    platform::base::HashMap<std::uint32_t, kelvra_render::render_resource::Buffer>;

class MaterialBindlessSlab {
 public:
  using ResourceType = kelvra_render::render_resource::BindlessResourceType;
  static constexpr std::size_t SAMPLER_TYPES = 3;
  static constexpr std::size_t TEXTURE_TYPES = 6;

  // An empty slab shaped by `descriptor`: an array per sampler and texture type it uses, a buffer
  // array or data buffer per buffer index, and one row of zeros in each index table.
  explicit MaterialBindlessSlab(const kelvra_render::render_resource::BindlessDescriptor& descriptor);

  // Places an instance. It takes a slot unless the slab already holds resources and the instance's
  // new ones would bring their count above `capacity`; then (or when a buffer binding has no buffer
  // array here) the bind group is handed back unchanged.
  [[nodiscard]] std::variant<MaterialBindGroupSlot, kelvra_render::render_resource::UnpreparedBindGroup> try_allocate(
      kelvra_render::render_resource::UnpreparedBindGroup bind_group, std::uint32_t capacity);

  // Releases the instance in `slot`.
  void free(MaterialBindGroupSlot slot, const kelvra_render::render_resource::BindlessDescriptor& descriptor);

  // Resizes the GPU buffers of changed tables and, when the slab has no bind group, builds it.
  void prepare(const kelvra_render::renderer::RenderDevice& device, const std::optional<std::string>& label,
               const kelvra_render::render_resource::BindGroupLayout& layout,
               const FallbackBindlessResources& fallback_resources, const FallbackBuffers& fallback_buffers,
               const kelvra_render::texture::FallbackImage& fallback_image,
               const kelvra_render::render_resource::BindlessDescriptor& descriptor, std::uint32_t capacity);

  // The entries `prepare` binds: index tables, then the sampler, texture and buffer arrays, then the
  // data buffers. Without partially bound arrays every array is filled up to `capacity` with
  // fallbacks. An array holding more than `capacity` elements stops the program: the layout's arrays
  // are `capacity` long.
  [[nodiscard]] std::vector<platform::gpu::BindGroupEntry> bind_group_entries(
      const kelvra_render::renderer::RenderDevice& device, const FallbackBindlessResources& fallback_resources,
      const FallbackBuffers& fallback_buffers, const kelvra_render::texture::FallbackImage& fallback_image,
      const kelvra_render::render_resource::BindlessDescriptor& descriptor, std::uint32_t capacity) const;

  // Uploads every table and data buffer that is not synced.
  void write_buffers(const kelvra_render::renderer::RenderDevice& device,
                     const kelvra_render::renderer::RenderQueue& queue);

  [[nodiscard]] const std::optional<kelvra_render::render_resource::BindGroup>& bind_group() const noexcept {
    return bind_group_;
  }
  [[nodiscard]] std::uint32_t live_allocation_count() const noexcept { return live_allocation_count_; }
  [[nodiscard]] std::uint32_t allocated_resource_count() const noexcept { return allocated_resource_count_; }
  [[nodiscard]] const std::vector<MaterialBindlessIndexTable>& index_tables() const noexcept { return index_tables_; }
  // The array of a sampler or texture type; null when the slab has none.
  [[nodiscard]] const MaterialBindlessBindingArray<kelvra_render::render_resource::Sampler>* sampler_array(
      ResourceType type) const noexcept;
  [[nodiscard]] const MaterialBindlessBindingArray<kelvra_render::render_resource::TextureView>* texture_array(
      ResourceType type) const noexcept;
  [[nodiscard]] const MaterialBindlessBindingArray<kelvra_render::render_resource::Buffer>* buffer_array(
      kelvra_render::render_resource::BindlessIndex index) const noexcept;
  [[nodiscard]] const MaterialDataBuffer* data_buffer(kelvra_render::render_resource::BindlessIndex index) const noexcept;

 private:
  using SamplerArray = MaterialBindlessBindingArray<kelvra_render::render_resource::Sampler>;
  using TextureArray = MaterialBindlessBindingArray<kelvra_render::render_resource::TextureView>;
  using BufferArray = MaterialBindlessBindingArray<kelvra_render::render_resource::Buffer>;

  BufferArray* buffer_array_mut(std::uint32_t index) noexcept;
  MaterialDataBuffer* data_buffer_mut(std::uint32_t index) noexcept;

  std::optional<kelvra_render::render_resource::BindGroup> bind_group_;
  std::vector<MaterialBindlessIndexTable> index_tables_;
  std::array<std::optional<SamplerArray>, SAMPLER_TYPES> sampler_arrays_;
  std::array<std::optional<TextureArray>, TEXTURE_TYPES> texture_arrays_;
  // Few per material type, so a list searched by index beats a map.
  std::vector<std::pair<std::uint32_t, BufferArray>> buffer_arrays_;
  std::vector<std::pair<std::uint32_t, MaterialDataBuffer>> data_buffers_;
  std::vector<MaterialBindGroupSlot> free_slots_;
  std::uint32_t live_allocation_count_ = 0;
  std::uint32_t allocated_resource_count_ = 0;
};

template <class R>
std::uint32_t MaterialBindlessBindingArray<R>::insert(BindingResourceId id, const R& resource) {
  if (const auto found = lookup_.find(id); found != lookup_.end()) {
    auto& binding = bindings_[found->second];
    if (!binding) platform::base::panic("A slot in the resource_to_slot map should have a value");
    ++binding->ref_count;
    return found->second;
  }
  std::uint32_t element = len_;
  if (!free_.empty()) {
    element = free_.back();
    free_.pop_back();
  }
  lookup_.emplace(id, element);
  if (bindings_.size() < std::size_t{element} + 1) bindings_.resize(std::size_t{element} + 1);
  bindings_[element] = MaterialBindlessBinding<R>{resource, 1};
  ++len_;
  return element;
}

template <class R>
bool MaterialBindlessBindingArray<R>::remove(std::uint32_t element) {
  if (element >= bindings_.size() || !bindings_[element])
    platform::base::panic("Attempted to free an already-freed binding");
  auto& binding = *bindings_[element];
  if (--binding.ref_count > 0) return false;
  if constexpr (std::is_same_v<R, kelvra_render::render_resource::Buffer>) {
    lookup_.erase(BindingResourceId::buffer(binding.resource.id()));
  } else if constexpr (std::is_same_v<R, kelvra_render::render_resource::Sampler>) {
    lookup_.erase(BindingResourceId::sampler(binding.resource.id()));
  } else {
    const auto type = static_cast<std::uint8_t>(resource_type_);
    if (type < static_cast<std::uint8_t>(kelvra_render::render_resource::BindlessResourceType::Texture1d) ||
        type > static_cast<std::uint8_t>(kelvra_render::render_resource::BindlessResourceType::TextureCubeArray))
      platform::base::panic("Resource type is not a texture");
    lookup_.erase(BindingResourceId::texture_view(texture_view_dimension(resource_type_), binding.resource.id()));
  }
  bindings_[element].reset();
  free_.push_back(element);
  --len_;
  return true;
}

}  // namespace kelvra_pbr::material_bind_groups
