#pragma once

// The material bind-group allocator, module kelvra_pbr::material_bind_groups.
//
// One allocator per material type owns the bind groups (group 3 of the mesh pipelines) of that
// type's instances. A bindless allocator packs many instances into each slab, first fit over its
// slabs in order; a non-bindless allocator gives each instance a bind group of its own, built by the
// next `prepare_bind_groups` from the instance's unprepared bindings. Either way an allocation
// answers a `MaterialBindingId` that the draw command hands back to `get`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_ecs/type_id.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/bindless_descriptor.hpp>
#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_pbr/material_bind_groups.hpp"
#include "kelvra_pbr/material_bind_groups/bindless_slab.hpp"
#include "kelvra_pbr/material_bind_groups/fallback_resources.hpp"

namespace kelvra_pbr::material_bind_groups {

// What the draw command reads of one bind group index: the bind group, once it is built.
class MaterialSlab {
 public:
  explicit MaterialSlab(const kelvra_render::render_resource::BindGroup* bind_group) noexcept
      : bind_group_(bind_group) {}
  [[nodiscard]] const kelvra_render::render_resource::BindGroup* bind_group() const noexcept { return bind_group_; }

 private:
  const kelvra_render::render_resource::BindGroup* bind_group_;
};

// A non-bindless table entry: bindings waiting for their bind group, or the built group with the
// uniform buffers made for its data bindings (none for a group the material built itself).
struct MaterialNonBindlessAllocatedBindGroup {
  struct Unprepared {
    kelvra_render::render_resource::UnpreparedBindGroup bind_group;
    kelvra_render::render_resource::BindGroupLayout layout;
  };
  struct Prepared {
    kelvra_render::render_resource::PreparedBindGroup bind_group;
    std::vector<kelvra_render::render_resource::Buffer> uniform_buffers;
  };
  std::variant<Unprepared, Prepared> value;
};

class MaterialBindGroupNonBindlessAllocator {
 public:
  explicit MaterialBindGroupNonBindlessAllocator(std::optional<std::string> label) : label_(std::move(label)) {}

  // Stores `entry` at the most recently freed index, or at the end of the table.
  MaterialBindingId allocate(MaterialNonBindlessAllocatedBindGroup entry);
  // Empties the entry at `id.group`. An index past the table or an empty entry stops the program.
  void free(MaterialBindingId id);
  [[nodiscard]] std::optional<MaterialSlab> get(MaterialBindGroupIndex group) const;
  // Builds the bind group of every pending entry; data bindings get a uniform buffer each.
  void prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device);

  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return label_; }
  [[nodiscard]] std::size_t table_len() const noexcept { return bind_groups_.size(); }
  [[nodiscard]] std::size_t pending_count() const noexcept { return to_prepare_.size(); }
  [[nodiscard]] const std::optional<MaterialNonBindlessAllocatedBindGroup>& entry(MaterialBindGroupIndex group) const;

 private:
  std::optional<std::string> label_;
  std::vector<std::optional<MaterialNonBindlessAllocatedBindGroup>> bind_groups_;
  platform::base::HashSet<std::uint32_t> to_prepare_;
  std::vector<MaterialBindGroupIndex> free_indices_;
};

class MaterialBindGroupBindlessAllocator {
 public:
  MaterialBindGroupBindlessAllocator(const kelvra_render::renderer::RenderDevice& device,
                                     std::optional<std::string> label,
                                     kelvra_render::render_resource::BindlessDescriptor descriptor,
                                     kelvra_render::render_resource::BindGroupLayout layout,
                                     kelvra_render::render_resource::BindlessSlabLimit limit);

  // First fit over the slabs in order; a new slab when every slab refuses.
  MaterialBindingId allocate_unprepared(kelvra_render::render_resource::UnpreparedBindGroup bind_group);
  void free(MaterialBindingId id);
  [[nodiscard]] std::optional<MaterialSlab> get(MaterialBindGroupIndex group) const;
  void prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device,
                           const FallbackBindlessResources& fallback_resources,
                           const kelvra_render::texture::FallbackImage& fallback_image);
  void write_buffers(const kelvra_render::renderer::RenderDevice& device,
                     const kelvra_render::renderer::RenderQueue& queue);

  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return label_; }
  [[nodiscard]] std::uint32_t slab_capacity() const noexcept { return slab_capacity_; }
  [[nodiscard]] const std::vector<MaterialBindlessSlab>& slabs() const noexcept { return slabs_; }
  [[nodiscard]] const kelvra_render::render_resource::BindlessDescriptor& descriptor() const noexcept {
    return descriptor_;
  }
  [[nodiscard]] const FallbackBuffers& fallback_buffers() const noexcept { return fallback_buffers_; }

 private:
  std::optional<std::string> label_;
  std::vector<MaterialBindlessSlab> slabs_;
  kelvra_render::render_resource::BindGroupLayout layout_;
  kelvra_render::render_resource::BindlessDescriptor descriptor_;
  FallbackBuffers fallback_buffers_;
  std::uint32_t slab_capacity_;
};

// One material type's allocator; its strategy is fixed at creation.
class MaterialBindGroupAllocator {
 public:
  using Value = std::variant<MaterialBindGroupBindlessAllocator, MaterialBindGroupNonBindlessAllocator>;

  // Bindless when a descriptor is given (which then needs a limit), else non-bindless (the layout is
  // then not kept: every allocation brings its own).
  [[nodiscard]] static MaterialBindGroupAllocator create(
      const kelvra_render::renderer::RenderDevice& device, std::optional<std::string> label,
      std::optional<kelvra_render::render_resource::BindlessDescriptor> descriptor,
      kelvra_render::render_resource::BindGroupLayout layout,
      std::optional<kelvra_render::render_resource::BindlessSlabLimit> limit);

  explicit MaterialBindGroupAllocator(Value value) : value_(std::move(value)) {}

  MaterialBindingId allocate_unprepared(kelvra_render::render_resource::UnpreparedBindGroup bind_group,
                                        const kelvra_render::render_resource::BindGroupLayout& layout);
  // For material types that build their bind group themselves; not possible for bindless ones.
  MaterialBindingId allocate_prepared(kelvra_render::render_resource::PreparedBindGroup bind_group);
  void free(MaterialBindingId id);
  [[nodiscard]] std::optional<MaterialSlab> get(MaterialBindGroupIndex group) const;
  void prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device,
                           const FallbackBindlessResources& fallback_resources,
                           const kelvra_render::texture::FallbackImage& fallback_image);
  void write_buffers(const kelvra_render::renderer::RenderDevice& device,
                     const kelvra_render::renderer::RenderQueue& queue);

  [[nodiscard]] bool is_bindless() const noexcept { return value_.index() == 0; }
  [[nodiscard]] const MaterialBindGroupBindlessAllocator* bindless() const noexcept {
    return std::get_if<MaterialBindGroupBindlessAllocator>(&value_);
  }
  [[nodiscard]] const MaterialBindGroupNonBindlessAllocator* non_bindless() const noexcept {
    return std::get_if<MaterialBindGroupNonBindlessAllocator>(&value_);
  }

 private:
  Value value_;
};

// Hashes a type id by its own bits.
struct TypeIdIdentityHash {
  std::size_t operator()(kelvra_ecs::TypeId type) const noexcept { return type.value; }
};

// Render world: every material type's allocator, by the type's id.
struct MaterialBindGroupAllocators {
  platform::base::HashMap<kelvra_ecs::TypeId, MaterialBindGroupAllocator, TypeIdIdentityHash> allocators;
  // The material type of each asset type identity (the type of a material's untyped asset id), for
  // the draw, which knows a material only by its asset id.
  platform::base::HashMap<kelvra_reflect::TypeId, kelvra_ecs::TypeId, kelvra_reflect::TypeIdHash> asset_types;

  // Stores `allocator` for `type`, dropping the one it had.
  void insert(kelvra_ecs::TypeId type, MaterialBindGroupAllocator allocator) {
    allocators.insert_or_assign(type, std::move(allocator));
  }
  // The same, and the allocator is found by `asset_type` too.
  void insert(kelvra_ecs::TypeId type, kelvra_reflect::TypeId asset_type, MaterialBindGroupAllocator allocator) {
    asset_types.insert_or_assign(asset_type, type);
    insert(type, std::move(allocator));
  }
  // The allocator of the material type whose assets have the type identity `asset_type`.
  [[nodiscard]] const MaterialBindGroupAllocator* get_for_asset(kelvra_reflect::TypeId asset_type) const {
    const auto it = asset_types.find(asset_type);
    return it == asset_types.end() ? nullptr : get(it->second);
  }
  [[nodiscard]] MaterialBindGroupAllocator* get(kelvra_ecs::TypeId type) {
    const auto it = allocators.find(type);
    return it == allocators.end() ? nullptr : &it->second;
  }
  [[nodiscard]] const MaterialBindGroupAllocator* get(kelvra_ecs::TypeId type) const {
    const auto it = allocators.find(type);
    return it == allocators.end() ? nullptr : &it->second;
  }
};

}  // namespace kelvra_pbr::material_bind_groups
