#include "kelvra_pbr/material_bind_groups/allocator.hpp"

#include <fmt/format.h>

#include <platform/base/panic.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/log/log.hpp>

namespace kelvra_pbr::material_bind_groups {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

namespace {

// Bytes of a fallback buffer whose descriptor gives no size.
constexpr std::uint64_t DEFAULT_FALLBACK_BUFFER_SIZE = 16;

[[noreturn]] void index_out_of_range(std::uint32_t index, std::size_t len) {
  platform::base::panic(fmt::format("material bind group index {} is out of range for a table of {}", index, len));
}

}  // namespace

// ---- Non-bindless ----------------------------------------------------------------------------

MaterialBindingId MaterialBindGroupNonBindlessAllocator::allocate(MaterialNonBindlessAllocatedBindGroup entry) {
  auto index = MaterialBindGroupIndex{static_cast<std::uint32_t>(bind_groups_.size())};
  if (!free_indices_.empty()) {
    index = free_indices_.back();
    free_indices_.pop_back();
  }
  if (bind_groups_.size() < std::size_t{index.value} + 1) bind_groups_.resize(std::size_t{index.value} + 1);
  if (std::holds_alternative<MaterialNonBindlessAllocatedBindGroup::Unprepared>(entry.value))
    to_prepare_.insert(index.value);
  bind_groups_[index.value] = std::move(entry);
  return MaterialBindingId{index, MaterialBindGroupSlot{0}};
}

void MaterialBindGroupNonBindlessAllocator::free(MaterialBindingId id) {
  if (id.group.value >= bind_groups_.size()) index_out_of_range(id.group.value, bind_groups_.size());
  auto& entry = bind_groups_[id.group.value];
  // Callers free each id once; an empty entry means a double free or an id of another allocator.
  if (!entry)
    platform::base::panic(
        fmt::format("Attempted to free the empty material bind group {}: it was freed already or never allocated",
                    id.group.value));
  entry.reset();
  to_prepare_.erase(id.group.value);
  free_indices_.push_back(id.group);
}

const std::optional<MaterialNonBindlessAllocatedBindGroup>& MaterialBindGroupNonBindlessAllocator::entry(
    MaterialBindGroupIndex group) const {
  if (group.value >= bind_groups_.size()) index_out_of_range(group.value, bind_groups_.size());
  return bind_groups_[group.value];
}

std::optional<MaterialSlab> MaterialBindGroupNonBindlessAllocator::get(MaterialBindGroupIndex group) const {
  const auto& found = entry(group);
  if (!found) return std::nullopt;
  if (const auto* prepared = std::get_if<MaterialNonBindlessAllocatedBindGroup::Prepared>(&found->value))
    return MaterialSlab(&prepared->bind_group.bind_group);
  return MaterialSlab(nullptr);
}

void MaterialBindGroupNonBindlessAllocator::prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device) {
  if (to_prepare_.empty()) return;
  auto pending = std::move(to_prepare_);
  to_prepare_ = {};
  for (const std::uint32_t index : pending) {
    // The table slot stays empty while the group is built.
    std::optional<MaterialNonBindlessAllocatedBindGroup> taken = std::move(bind_groups_[index]);
    bind_groups_[index].reset();
    auto* unprepared =
        taken ? std::get_if<MaterialNonBindlessAllocatedBindGroup::Unprepared>(&taken->value) : nullptr;
    if (unprepared == nullptr) platform::base::panic("Allocation didn't exist or was already prepared");

    std::vector<rr::Buffer> uniform_buffers;
    for (const auto& binding : unprepared->bind_group.bindings) {
      const auto* data = std::get_if<rr::OwnedData>(&binding.resource.value());
      if (data == nullptr) continue;
      gpu::BufferInitDescriptor descriptor;
      descriptor.label = fmt::format("material uniform data {}", binding.index);
      descriptor.contents = data->bytes;
      descriptor.usage = gpu::BufferUsages::COPY_DST | gpu::BufferUsages::UNIFORM;
      uniform_buffers.push_back(rr::or_panic(device.create_buffer_with_data(descriptor)));
    }

    gpu::BindGroupDescriptor group;
    group.label = label_;
    group.layout = unprepared->layout.value;
    group.entries.reserve(unprepared->bind_group.bindings.size());
    std::size_t next_uniform = 0;
    for (const auto& binding : unprepared->bind_group.bindings) {
      if (std::holds_alternative<rr::OwnedData>(binding.resource.value())) {
        if (next_uniform == uniform_buffers.size())
          platform::base::panic("We should have created uniform buffers for each `Data`");
        group.entries.push_back(
            {binding.index, gpu::BufferBinding{uniform_buffers[next_uniform++].value(), 0, std::nullopt}});
      } else {
        group.entries.push_back({binding.index, binding.resource.get_binding()});
      }
    }
    rr::BindGroup bind_group(device.gpu_device().create_bind_group(group));
    bind_groups_[index] = MaterialNonBindlessAllocatedBindGroup{MaterialNonBindlessAllocatedBindGroup::Prepared{
        rr::PreparedBindGroup{std::move(unprepared->bind_group.bindings), std::move(bind_group)},
        std::move(uniform_buffers)}};
  }
}

// ---- Bindless --------------------------------------------------------------------------------

MaterialBindGroupBindlessAllocator::MaterialBindGroupBindlessAllocator(const kelvra_render::renderer::RenderDevice& device,
                                                                       std::optional<std::string> label,
                                                                       rr::BindlessDescriptor descriptor,
                                                                       rr::BindGroupLayout layout,
                                                                       rr::BindlessSlabLimit limit)
    : label_(std::move(label)),
      layout_(std::move(layout)),
      descriptor_(std::move(descriptor)),
      slab_capacity_(limit.resolve()) {
  for (const auto& buffer : descriptor_.buffers) {
    gpu::BufferDescriptor fallback;
    fallback.label = "bindless fallback buffer";
    fallback.size = buffer.size.value_or(DEFAULT_FALLBACK_BUFFER_SIZE);
    fallback.usage = gpu::BufferUsages::STORAGE;
    fallback.mapped_at_creation = false;
    fallback_buffers_.insert_or_assign(buffer.bindless_index.value, rr::or_panic(device.create_buffer(fallback)));
  }
}

MaterialBindingId MaterialBindGroupBindlessAllocator::allocate_unprepared(rr::UnpreparedBindGroup bind_group) {
  for (std::size_t index = 0; index < slabs_.size(); ++index) {
    platform::log::trace(LOG_TARGET, "Trying to allocate in slab {}", index);
    auto result = slabs_[index].try_allocate(std::move(bind_group), slab_capacity_);
    if (const auto* slot = std::get_if<MaterialBindGroupSlot>(&result))
      return MaterialBindingId{MaterialBindGroupIndex{static_cast<std::uint32_t>(index)}, *slot};
    bind_group = std::get<rr::UnpreparedBindGroup>(std::move(result));
  }
  const auto index = MaterialBindGroupIndex{static_cast<std::uint32_t>(slabs_.size())};
  slabs_.emplace_back(descriptor_);
  auto result = slabs_.back().try_allocate(std::move(bind_group), slab_capacity_);
  const auto* slot = std::get_if<MaterialBindGroupSlot>(&result);
  if (slot == nullptr) platform::base::panic("An allocation into an empty slab should always succeed");
  return MaterialBindingId{index, *slot};
}

void MaterialBindGroupBindlessAllocator::free(MaterialBindingId id) {
  if (id.group.value >= slabs_.size()) platform::base::panic("Slab should exist");
  slabs_[id.group.value].free(id.slot, descriptor_);
}

std::optional<MaterialSlab> MaterialBindGroupBindlessAllocator::get(MaterialBindGroupIndex group) const {
  if (group.value >= slabs_.size()) return std::nullopt;
  const auto& bind_group = slabs_[group.value].bind_group();
  return MaterialSlab(bind_group ? &*bind_group : nullptr);
}

void MaterialBindGroupBindlessAllocator::prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device,
                                                             const FallbackBindlessResources& fallback_resources,
                                                             const kelvra_render::texture::FallbackImage& fallback_image) {
  for (auto& slab : slabs_)
    slab.prepare(device, label_, layout_, fallback_resources, fallback_buffers_, fallback_image, descriptor_,
                 slab_capacity_);
}

void MaterialBindGroupBindlessAllocator::write_buffers(const kelvra_render::renderer::RenderDevice& device,
                                                       const kelvra_render::renderer::RenderQueue& queue) {
  for (auto& slab : slabs_) slab.write_buffers(device, queue);
}

// ---- Either ----------------------------------------------------------------------------------

MaterialBindGroupAllocator MaterialBindGroupAllocator::create(const kelvra_render::renderer::RenderDevice& device,
                                                              std::optional<std::string> label,
                                                              std::optional<rr::BindlessDescriptor> descriptor,
                                                              rr::BindGroupLayout layout,
                                                              std::optional<rr::BindlessSlabLimit> limit) {
  if (!descriptor) return MaterialBindGroupAllocator(MaterialBindGroupNonBindlessAllocator(std::move(label)));
  if (!limit) platform::base::panic("Non-bindless materials should use the non-bindless allocator");
  return MaterialBindGroupAllocator(
      MaterialBindGroupBindlessAllocator(device, std::move(label), std::move(*descriptor), std::move(layout), *limit));
}

MaterialBindingId MaterialBindGroupAllocator::allocate_unprepared(rr::UnpreparedBindGroup bind_group,
                                                                  const rr::BindGroupLayout& layout) {
  if (auto* bindless = std::get_if<MaterialBindGroupBindlessAllocator>(&value_))
    return bindless->allocate_unprepared(std::move(bind_group));
  return std::get<MaterialBindGroupNonBindlessAllocator>(value_).allocate(MaterialNonBindlessAllocatedBindGroup{
      MaterialNonBindlessAllocatedBindGroup::Unprepared{std::move(bind_group), layout}});
}

MaterialBindingId MaterialBindGroupAllocator::allocate_prepared(rr::PreparedBindGroup bind_group) {
  if (is_bindless())
    platform::base::panic(
        "Bindless resources are incompatible with implementing `as_bind_group` directly; implement "
        "`unprepared_bind_group` instead or disable bindless");
  return std::get<MaterialBindGroupNonBindlessAllocator>(value_).allocate(MaterialNonBindlessAllocatedBindGroup{
      MaterialNonBindlessAllocatedBindGroup::Prepared{std::move(bind_group), {}}});
}

void MaterialBindGroupAllocator::free(MaterialBindingId id) {
  std::visit([&](auto& allocator) { allocator.free(id); }, value_);
}

std::optional<MaterialSlab> MaterialBindGroupAllocator::get(MaterialBindGroupIndex group) const {
  return std::visit([&](const auto& allocator) { return allocator.get(group); }, value_);
}

void MaterialBindGroupAllocator::prepare_bind_groups(const kelvra_render::renderer::RenderDevice& device,
                                                     const FallbackBindlessResources& fallback_resources,
                                                     const kelvra_render::texture::FallbackImage& fallback_image) {
  if (auto* bindless = std::get_if<MaterialBindGroupBindlessAllocator>(&value_))
    bindless->prepare_bind_groups(device, fallback_resources, fallback_image);
  else
    std::get<MaterialBindGroupNonBindlessAllocator>(value_).prepare_bind_groups(device);
}

void MaterialBindGroupAllocator::write_buffers(const kelvra_render::renderer::RenderDevice& device,
                                               const kelvra_render::renderer::RenderQueue& queue) {
  if (auto* bindless = std::get_if<MaterialBindGroupBindlessAllocator>(&value_)) bindless->write_buffers(device, queue);
}

}  // namespace kelvra_pbr::material_bind_groups
