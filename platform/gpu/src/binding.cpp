// Bind group layouts, bind groups and pipeline layouts.

#include <algorithm>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

BindingType BindingType::uniform_buffer(bool dynamic, std::optional<std::uint64_t> min_size) {
  BindingType type;
  type.kind = BindingKind::UniformBuffer;
  type.has_dynamic_offset = dynamic;
  type.min_binding_size = min_size;
  return type;
}

BindingType BindingType::storage_buffer(bool read_only, bool dynamic, std::optional<std::uint64_t> min_size) {
  BindingType type;
  type.kind = BindingKind::StorageBuffer;
  type.read_only = read_only;
  type.has_dynamic_offset = dynamic;
  type.min_binding_size = min_size;
  return type;
}

BindingType BindingType::sampler_binding(SamplerBindingType sampler) {
  BindingType type;
  type.kind = BindingKind::Sampler;
  type.sampler = sampler;
  return type;
}

BindingType BindingType::texture(TextureSampleType sample, TextureViewDimension dimension, bool multisampled) {
  BindingType type;
  type.kind = BindingKind::Texture;
  type.sample_type = sample;
  type.view_dimension = dimension;
  type.multisampled = multisampled;
  return type;
}

BindingType BindingType::storage_texture(StorageTextureAccess access, TextureFormat format,
                                         TextureViewDimension dimension) {
  BindingType type;
  type.kind = BindingKind::StorageTexture;
  type.access = access;
  type.format = format;
  type.view_dimension = dimension;
  return type;
}

namespace detail {

const BindGroupLayoutEntry* BindGroupLayoutState::find(std::uint32_t binding) const noexcept {
  const auto it = std::lower_bound(entries.begin(), entries.end(), binding,
                                   [](const BindGroupLayoutEntry& e, std::uint32_t b) { return e.binding < b; });
  return it != entries.end() && it->binding == binding ? &*it : nullptr;
}

}  // namespace detail

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  auto& device = *state_;
  auto layout = std::make_shared<detail::BindGroupLayoutState>();
  layout->label = descriptor.label.value_or("");
  layout->device = state_;
  layout->entries = descriptor.entries;
  std::sort(layout->entries.begin(), layout->entries.end(),
            [](const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) { return a.binding < b.binding; });
  for (const auto& entry : layout->entries) {
    const bool buffer = entry.ty.kind == BindingKind::UniformBuffer || entry.ty.kind == BindingKind::StorageBuffer;
    if (buffer && entry.ty.has_dynamic_offset) ++layout->dynamic_offset_count;
  }
  auto raw = device.backend->create_bind_group_layout(*layout);
  if (!raw) {
    detail::raise(device, raw.error());
    layout->error = raw.error();
  } else {
    layout->raw = std::move(*raw);
  }
  return BindGroupLayout(std::move(layout));
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  auto& device = *state_;
  auto group = std::make_shared<detail::BindGroupState>();
  group->label = descriptor.label.value_or("");
  group->device = state_;
  group->layout = descriptor.layout.shared_state();
  const auto fail = [&](std::string problem) {
    group->error = detail::validation_error(
        device, fmt::format("create_bind_group: {} is invalid: {}", detail::describe_object("BindGroup", group->label),
                            problem));
    return BindGroup(group);
  };
  if (group->layout == nullptr || !group->layout->valid()) return fail("its layout is invalid");
  for (const auto& layout_entry : group->layout->entries) {
    const auto it = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                 [&](const BindGroupEntry& e) { return e.binding == layout_entry.binding; });
    if (it == descriptor.entries.end()) return fail(fmt::format("binding {} has no entry", layout_entry.binding));
    detail::BindGroupEntryState entry;
    entry.binding = layout_entry.binding;
    const auto add_buffer = [&](const BufferBinding& binding) {
      detail::BoundBuffer bound;
      bound.buffer = binding.buffer.shared_state();
      bound.offset = binding.offset;
      const auto size = bound.buffer != nullptr ? bound.buffer->descriptor.size : 0;
      bound.size = binding.size.value_or(binding.offset <= size ? size - binding.offset : 0);
      entry.buffers.push_back(std::move(bound));
    };
    if (const auto* one = std::get_if<BufferBinding>(&it->resource)) add_buffer(*one);
    if (const auto* many = std::get_if<std::vector<BufferBinding>>(&it->resource)) {
      for (const auto& b : *many) add_buffer(b);
    }
    if (const auto* one = std::get_if<Sampler>(&it->resource)) entry.samplers.push_back(one->shared_state());
    if (const auto* many = std::get_if<std::vector<Sampler>>(&it->resource)) {
      for (const auto& s : *many) entry.samplers.push_back(s.shared_state());
    }
    if (const auto* one = std::get_if<TextureView>(&it->resource)) entry.views.push_back(one->shared_state());
    if (const auto* many = std::get_if<std::vector<TextureView>>(&it->resource)) {
      for (const auto& v : *many) entry.views.push_back(v.shared_state());
    }
    const bool buffer_kind =
        layout_entry.ty.kind == BindingKind::UniformBuffer || layout_entry.ty.kind == BindingKind::StorageBuffer;
    if (buffer_kind && layout_entry.ty.has_dynamic_offset && !entry.buffers.empty()) {
      const auto& bound = entry.buffers.front();
      group->dynamic_bindings.push_back({bound.offset, bound.size,
                                         bound.buffer != nullptr ? bound.buffer->descriptor.size : 0,
                                         layout_entry.ty.kind == BindingKind::StorageBuffer});
    }
    group->entries.push_back(std::move(entry));
  }
  auto raw = device.backend->create_bind_group(*group);
  if (!raw) {
    detail::raise(device, raw.error());
    group->error = raw.error();
  } else {
    group->raw = std::move(*raw);
  }
  return BindGroup(std::move(group));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  auto& device = *state_;
  auto layout = std::make_shared<detail::PipelineLayoutState>();
  layout->label = descriptor.label.value_or("");
  layout->device = state_;
  for (const auto& group : descriptor.bind_group_layouts) layout->bind_group_layouts.push_back(group.shared_state());
  layout->push_constant_ranges = descriptor.push_constant_ranges;
  for (const auto& group : layout->bind_group_layouts) {
    if (group == nullptr || !group->valid()) {
      layout->error = detail::validation_error(
          device, fmt::format("create_pipeline_layout: {} is invalid: a bind group layout is invalid",
                              detail::describe_object("PipelineLayout", layout->label)));
      return PipelineLayout(std::move(layout));
    }
  }
  auto raw = device.backend->create_pipeline_layout(*layout);
  if (!raw) {
    detail::raise(device, raw.error());
    layout->error = raw.error();
  } else {
    layout->raw = std::move(*raw);
  }
  return PipelineLayout(std::move(layout));
}

}  // namespace platform::gpu
