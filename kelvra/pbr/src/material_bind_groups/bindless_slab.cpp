#include "kelvra_pbr/material_bind_groups/bindless_slab.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <platform/base/small_vector.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/log/log.hpp>

namespace kelvra_pbr::material_bind_groups {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using rr::BindlessResourceType;

namespace {

constexpr auto FIRST_SAMPLER = static_cast<std::uint8_t>(BindlessResourceType::SamplerFiltering);
constexpr auto FIRST_TEXTURE = static_cast<std::uint8_t>(BindlessResourceType::Texture1d);

bool is_sampler_type(BindlessResourceType type) noexcept {
  return type == BindlessResourceType::SamplerFiltering || type == BindlessResourceType::SamplerNonFiltering ||
         type == BindlessResourceType::SamplerComparison;
}
bool is_texture_type(BindlessResourceType type) noexcept {
  const auto value = static_cast<std::uint8_t>(type);
  return value >= FIRST_TEXTURE && value <= static_cast<std::uint8_t>(BindlessResourceType::TextureCubeArray);
}
std::size_t sampler_slot(BindlessResourceType type) noexcept {
  return static_cast<std::uint8_t>(type) - FIRST_SAMPLER;
}
std::size_t texture_slot(BindlessResourceType type) noexcept {
  return static_cast<std::uint8_t>(type) - FIRST_TEXTURE;
}

const char* resource_type_name(BindlessResourceType type) noexcept {
  switch (type) {
    case BindlessResourceType::None: return "None";
    case BindlessResourceType::Buffer: return "Buffer";
    case BindlessResourceType::SamplerFiltering: return "SamplerFiltering";
    case BindlessResourceType::SamplerNonFiltering: return "SamplerNonFiltering";
    case BindlessResourceType::SamplerComparison: return "SamplerComparison";
    case BindlessResourceType::Texture1d: return "Texture1d";
    case BindlessResourceType::Texture2d: return "Texture2d";
    case BindlessResourceType::Texture2dArray: return "Texture2dArray";
    case BindlessResourceType::Texture3d: return "Texture3d";
    case BindlessResourceType::TextureCube: return "TextureCube";
    case BindlessResourceType::TextureCubeArray: return "TextureCubeArray";
    case BindlessResourceType::DataBuffer: return "DataBuffer";
  }
  return "?";
}

const rr::BindlessBufferDescriptor& buffer_descriptor_of(const rr::BindlessDescriptor& descriptor,
                                                         std::uint32_t index) {
  for (const auto& buffer : descriptor.buffers)
    if (buffer.bindless_index.value == index) return buffer;
  platform::base::panic("Bindless buffer descriptor matching that bindless index should be present");
}

// Reserves the GPU buffer of a vector whose contents changed; its contents are written next.
template <class T>
void resize_if_needed(RetainedRawBufferVec<T>& retained, const kelvra_render::renderer::RenderDevice& device) {
  if (retained.state != BufferUploadState::NeedsResize) return;
  retained.buffer.reserve(retained.buffer.len(), device);
  retained.state = BufferUploadState::NeedsWrite;
}

template <class T>
void write_if_needed(RetainedRawBufferVec<T>& retained, const kelvra_render::renderer::RenderDevice& device,
                     const kelvra_render::renderer::RenderQueue& queue) {
  if (retained.state == BufferUploadState::Synced) return;
  retained.buffer.write_buffer(device, queue);
  retained.state = BufferUploadState::Synced;
}

// One array's entries: each element's resource or the fallback in empty elements, filled up with the
// fallback to `required` elements (none when 0). An array longer than the layout's stops the program.
template <class R, class Array, class Bind>
std::vector<R> array_entries(const Array* array, const R& fallback, std::uint32_t required,
                             std::uint32_t capacity, const char* what, Bind bind) {
  const std::size_t required_len = required;
  std::vector<R> entries;
  if (array == nullptr) {
    entries.push_back(fallback);
  } else {
    if (array->bindings().size() > capacity)
      platform::base::panic(fmt::format("The bindless {} array at binding {} holds {} elements, more than the slab "
                                        "capacity of {}",
                                        what, array->binding_number(), array->bindings().size(), capacity));
    entries.reserve(std::max<std::size_t>(array->bindings().size(), required_len));
    for (const auto& binding : array->bindings()) entries.push_back(binding ? bind(binding->resource) : fallback);
    // A binding array needs at least one element: an array no instance used yet binds the fallback.
    if (entries.empty()) entries.push_back(fallback);
  }
  if (entries.size() < required_len) entries.resize(required_len, fallback);
  return entries;
}

// A binding's element: the one the check pass found (one more use), else an insert.
template <class R>
std::uint32_t insert_or_reuse(MaterialBindlessBindingArray<R>& array, std::uint32_t found, BindingResourceId id,
                              const R& resource, bool& created) {
  created = false;
  if (found != UINT32_MAX) {
    array.add_ref(found);
    return found;
  }
  const std::uint32_t element = array.insert(id, resource);
  // A resource new to the slab at two indexes of one instance is stored once: only its first
  // binding makes an element.
  created = array.bindings()[element]->ref_count == 1;
  return element;
}

}  // namespace

BindlessResourceType texture_resource_type(gpu::TextureViewDimension dimension) noexcept {
  switch (dimension) {
    case gpu::TextureViewDimension::D1: return BindlessResourceType::Texture1d;
    case gpu::TextureViewDimension::D2: return BindlessResourceType::Texture2d;
    case gpu::TextureViewDimension::D2Array: return BindlessResourceType::Texture2dArray;
    case gpu::TextureViewDimension::Cube: return BindlessResourceType::TextureCube;
    case gpu::TextureViewDimension::CubeArray: return BindlessResourceType::TextureCubeArray;
    case gpu::TextureViewDimension::D3: return BindlessResourceType::Texture3d;
  }
  return BindlessResourceType::Texture2d;
}

BindlessResourceType sampler_resource_type(gpu::SamplerBindingType type) noexcept {
  switch (type) {
    case gpu::SamplerBindingType::Filtering: return BindlessResourceType::SamplerFiltering;
    case gpu::SamplerBindingType::NonFiltering: return BindlessResourceType::SamplerNonFiltering;
    case gpu::SamplerBindingType::Comparison: return BindlessResourceType::SamplerComparison;
  }
  return BindlessResourceType::SamplerFiltering;
}

gpu::TextureViewDimension texture_view_dimension(BindlessResourceType type) noexcept {
  switch (type) {
    case BindlessResourceType::Texture1d: return gpu::TextureViewDimension::D1;
    case BindlessResourceType::Texture2dArray: return gpu::TextureViewDimension::D2Array;
    case BindlessResourceType::Texture3d: return gpu::TextureViewDimension::D3;
    case BindlessResourceType::TextureCube: return gpu::TextureViewDimension::Cube;
    case BindlessResourceType::TextureCubeArray: return gpu::TextureViewDimension::CubeArray;
    default: return gpu::TextureViewDimension::D2;
  }
}

std::uint32_t MaterialDataBuffer::insert(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t element = len;
  if (!free_elements.empty()) {
    element = free_elements.back();
    free_elements.pop_back();
  }
  if (bytes.size() != element_size)
    platform::base::panic(fmt::format("source slice length ({}) does not match destination slice length ({})",
                                      bytes.size(), element_size));
  auto& values = buffer.buffer.values_mut();
  const std::size_t end = (std::size_t{element} + 1) * element_size;
  if (values.size() < end) values.resize(end, 0);
  if (element_size != 0) std::memcpy(values.data() + std::size_t{element} * element_size, bytes.data(), element_size);
  ++len;
  buffer.state = BufferUploadState::NeedsResize;
  return element;
}

MaterialBindlessSlab::MaterialBindlessSlab(const rr::BindlessDescriptor& descriptor) {
  for (std::uint32_t index = 0; index < descriptor.resources.size(); ++index) {
    const BindlessResourceType type = descriptor.resources[index];
    if (type == BindlessResourceType::None) continue;
    if (type == BindlessResourceType::Buffer) {
      const auto& buffer = buffer_descriptor_of(descriptor, index);
      buffer_arrays_.emplace_back(index, BufferArray(buffer.binding_number, type));
    } else if (type == BindlessResourceType::DataBuffer) {
      const auto& buffer = buffer_descriptor_of(descriptor, index);
      if (!buffer.size) platform::base::panic("Data buffers should have a size");
      MaterialDataBuffer data;
      data.binding_number = buffer.binding_number;
      data.element_size = static_cast<std::uint32_t>(*buffer.size);
      data_buffers_.emplace_back(index, std::move(data));
    } else if (is_sampler_type(type)) {
      auto& array = sampler_arrays_[sampler_slot(type)];
      if (!array) array.emplace(*rr::binding_number(type), type);
    } else {
      auto& array = texture_arrays_[texture_slot(type)];
      if (!array) array.emplace(*rr::binding_number(type), type);
    }
  }
  index_tables_.reserve(descriptor.index_tables.size());
  for (const auto& table : descriptor.index_tables) {
    MaterialBindlessIndexTable made;
    made.start = table.start;
    made.end = table.end;
    made.binding_number = table.binding_number;
    made.buffer.buffer.values_mut().assign(made.row_length(), 0);
    index_tables_.push_back(std::move(made));
  }
}

MaterialBindlessSlab::BufferArray* MaterialBindlessSlab::buffer_array_mut(std::uint32_t index) noexcept {
  for (auto& [at, array] : buffer_arrays_)
    if (at == index) return &array;
  return nullptr;
}

MaterialDataBuffer* MaterialBindlessSlab::data_buffer_mut(std::uint32_t index) noexcept {
  for (auto& [at, data] : data_buffers_)
    if (at == index) return &data;
  return nullptr;
}

const MaterialBindlessBindingArray<rr::Sampler>* MaterialBindlessSlab::sampler_array(
    ResourceType type) const noexcept {
  if (!is_sampler_type(type)) return nullptr;
  const auto& array = sampler_arrays_[sampler_slot(type)];
  return array ? &*array : nullptr;
}

const MaterialBindlessBindingArray<rr::TextureView>* MaterialBindlessSlab::texture_array(
    ResourceType type) const noexcept {
  if (!is_texture_type(type)) return nullptr;
  const auto& array = texture_arrays_[texture_slot(type)];
  return array ? &*array : nullptr;
}

const MaterialBindlessBindingArray<rr::Buffer>* MaterialBindlessSlab::buffer_array(
    rr::BindlessIndex index) const noexcept {
  return const_cast<MaterialBindlessSlab*>(this)->buffer_array_mut(index.value);
}

const MaterialDataBuffer* MaterialBindlessSlab::data_buffer(rr::BindlessIndex index) const noexcept {
  return const_cast<MaterialBindlessSlab*>(this)->data_buffer_mut(index.value);
}

std::variant<MaterialBindGroupSlot, rr::UnpreparedBindGroup> MaterialBindlessSlab::try_allocate(
    rr::UnpreparedBindGroup bind_group, std::uint32_t capacity) {
  // Check pass: which bindings the slab holds already, and how many new resources the rest need.
  // Found elements are kept per binding, in binding order.
  constexpr std::uint32_t NOT_FOUND = UINT32_MAX;
  // Materials have a few dozen bindings at most: both per-binding lists stay on the stack.
  platform::base::SmallVector<std::uint32_t, 32> found(bind_group.bindings.size(), NOT_FOUND);
  std::uint32_t needed = 0;
  for (std::size_t at = 0; at < bind_group.bindings.size(); ++at) {
    const auto& binding = bind_group.bindings[at];
    const auto& resource = binding.resource;
    std::optional<std::uint32_t> element;
    switch (resource.value().index()) {
      case 0: {
        const BufferArray* array = buffer_array_mut(binding.index);
        if (array == nullptr) {
          platform::log::error(LOG_TARGET, "Binding array wasn't present for buffer at index {}",
                               rr::debug_string(rr::BindlessIndex{binding.index}));
          return bind_group;
        }
        element = array->find(BindingResourceId::buffer(std::get<rr::Buffer>(resource.value()).id()));
        break;
      }
      case 1: {
        const auto& array = texture_arrays_[texture_slot(texture_resource_type(resource.texture_view_dimension()))];
        if (!array) platform::base::panic("Missing binding array for texture");
        element = array->find(BindingResourceId::texture_view(resource.texture_view_dimension(),
                                                              std::get<rr::TextureView>(resource.value()).id()));
        break;
      }
      case 2: {
        const auto& array = sampler_arrays_[sampler_slot(sampler_resource_type(resource.sampler_binding_type()))];
        if (!array) platform::base::panic("Missing binding array for sampler");
        element = array->find(BindingResourceId::sampler(std::get<rr::Sampler>(resource.value()).id()));
        break;
      }
      default:
        continue;  // data needs no array element
    }
    if (element)
      found[at] = *element;
    else
      ++needed;
  }

  // An empty slab takes whatever the instance needs, so no instance is ever refused everywhere.
  if (allocated_resource_count_ > 0 && std::uint64_t{allocated_resource_count_} + needed > capacity) {
    platform::log::trace(LOG_TARGET, "Slab is full, can't allocate");
    return bind_group;
  }

  MaterialBindGroupSlot slot{live_allocation_count_};
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  }
  ++live_allocation_count_;

  // Insert pass: place every binding, counting the elements it creates, so that freeing the
  // instance, which releases each element once, brings the count back down.
  platform::base::SmallVector<std::pair<std::uint32_t, std::uint32_t>, 32> placed;
  for (std::size_t at = 0; at < bind_group.bindings.size(); ++at) {
    const auto& binding = bind_group.bindings[at];
    const auto& resource = binding.resource;
    std::uint32_t element = 0;
    bool created = false;
    switch (resource.value().index()) {
      case 0: {
        BufferArray* array = buffer_array_mut(binding.index);
        if (array == nullptr) platform::base::panic("Buffer binding array should exist");
        const auto& buffer = std::get<rr::Buffer>(resource.value());
        element = insert_or_reuse(*array, found[at], BindingResourceId::buffer(buffer.id()), buffer, created);
        break;
      }
      case 1: {
        auto& array = texture_arrays_[texture_slot(texture_resource_type(resource.texture_view_dimension()))];
        if (!array) platform::base::panic("Texture array should exist");
        const auto& view = std::get<rr::TextureView>(resource.value());
        element = insert_or_reuse(*array, found[at],
                                  BindingResourceId::texture_view(resource.texture_view_dimension(), view.id()), view,
                                  created);
        break;
      }
      case 2: {
        auto& array = sampler_arrays_[sampler_slot(sampler_resource_type(resource.sampler_binding_type()))];
        if (!array) platform::base::panic("Sampler should exist");
        const auto& sampler = std::get<rr::Sampler>(resource.value());
        element = insert_or_reuse(*array, found[at], BindingResourceId::sampler(sampler.id()), sampler, created);
        break;
      }
      default: {
        if (found[at] != NOT_FOUND) platform::base::panic("Data buffers can't be deduplicated");
        MaterialDataBuffer* data = data_buffer_mut(binding.index);
        if (data == nullptr) platform::base::panic("Data buffer binding array should exist");
        element = data->insert(std::get<rr::OwnedData>(resource.value()).bytes);
        placed.emplace_back(binding.index, element);
        continue;
      }
    }
    placed.emplace_back(binding.index, element);
    if (created) ++allocated_resource_count_;
  }

  // Every table gets the instance's row, whether or not it covers a placed index.
  for (auto& table : index_tables_) {
    const std::uint32_t length = table.row_length();
    auto& values = table.buffer.buffer.values_mut();
    const std::size_t row = std::size_t{slot.value} * length;
    if (values.size() < row + length) values.resize(row + length, 0);
    for (const auto& [index, element] : placed)
      if (index >= table.start.value && index < table.end.value) values[row + (index - table.start.value)] = element;
    table.buffer.state = BufferUploadState::NeedsResize;
  }

  bind_group_.reset();
  return slot;
}

void MaterialBindlessSlab::free(MaterialBindGroupSlot slot, const rr::BindlessDescriptor& descriptor) {
  for (std::uint32_t index = 0; index < descriptor.resources.size(); ++index) {
    const BindlessResourceType type = descriptor.resources[index];
    if (type == BindlessResourceType::None) continue;
    const MaterialBindlessIndexTable* table = nullptr;
    for (const auto& candidate : index_tables_)
      if (index >= candidate.start.value && index < candidate.end.value) table = &candidate;
    if (table == nullptr) continue;
    const std::size_t entry = std::size_t{slot.value} * table->row_length() + (index - table->start.value);
    const auto values = table->buffer.buffer.values();
    if (entry >= values.size())
      platform::base::panic(fmt::format("index table entry {} is out of range for a table of {} entries", entry,
                                        values.size()));
    const std::uint32_t element = values[entry];

    bool released = false;
    if (type == BindlessResourceType::Buffer) {
      BufferArray* array = buffer_array_mut(index);
      if (array == nullptr) platform::base::panic("Buffer should exist with that bindless index");
      released = array->remove(element);
    } else if (is_sampler_type(type)) {
      auto& array = sampler_arrays_[sampler_slot(type)];
      if (!array) platform::base::panic("Sampler array should exist");
      released = array->remove(element);
    } else if (is_texture_type(type)) {
      auto& array = texture_arrays_[texture_slot(type)];
      if (!array) platform::base::panic("Texture array should exist");
      released = array->remove(element);
    } else {
      MaterialDataBuffer* data = data_buffer_mut(index);
      if (data == nullptr) platform::base::panic("Data buffer should exist with that bindless index");
      data->free_elements.push_back(element);
      --data->len;
    }
    if (released) --allocated_resource_count_;
  }
  bind_group_.reset();
  free_slots_.push_back(slot);
  --live_allocation_count_;
}

std::vector<gpu::BindGroupEntry> MaterialBindlessSlab::bind_group_entries(
    const kelvra_render::renderer::RenderDevice& device, const FallbackBindlessResources& fallback_resources,
    const FallbackBuffers& fallback_buffers, const kelvra_render::texture::FallbackImage& fallback_image,
    const rr::BindlessDescriptor& descriptor, std::uint32_t capacity) const {
  // Without partially bound arrays every element of every array must be bound.
  const std::uint32_t required =
      device.features().contains(gpu::FeaturesNative::PARTIALLY_BOUND_BINDING_ARRAY) ? 0 : capacity;

  std::vector<gpu::BindGroupEntry> entries;
  entries.reserve(index_tables_.size() + SAMPLER_TYPES + TEXTURE_TYPES + buffer_arrays_.size() +
                  data_buffers_.size());
  for (const auto& table : index_tables_) {
    const auto& buffer = table.buffer.buffer.buffer();
    if (!buffer) platform::base::panic("Bindings buffer must exist");
    entries.push_back({table.binding_number, gpu::BufferBinding{buffer->value(), 0, std::nullopt}});
  }

  const std::array<const rr::Sampler*, SAMPLER_TYPES> sampler_fallbacks{
      &fallback_resources.filtering_sampler, &fallback_resources.non_filtering_sampler,
      &fallback_resources.comparison_sampler};
  for (std::size_t at = 0; at < SAMPLER_TYPES; ++at) {
    const auto type = static_cast<BindlessResourceType>(FIRST_SAMPLER + at);
    const auto binding = rr::binding_number(type);
    if (!binding) platform::base::panic("Sampler bindless resource type must have a binding number");
    const auto& array = sampler_arrays_[at];
    entries.push_back({*binding, array_entries(array ? &*array : nullptr, sampler_fallbacks[at]->value(), required,
                                               capacity, resource_type_name(type),
                                               [](const rr::Sampler& sampler) { return sampler.value(); })});
  }

  // Texture types in their order, each with the fallback view of its dimension.
  const std::array<const rr::TextureView*, TEXTURE_TYPES> texture_fallbacks{
      &fallback_image.d1.texture_view,   &fallback_image.d2.texture_view,   &fallback_image.d2_array.texture_view,
      &fallback_image.d3.texture_view,   &fallback_image.cube.texture_view, &fallback_image.cube_array.texture_view};
  for (std::size_t at = 0; at < TEXTURE_TYPES; ++at) {
    const auto type = static_cast<BindlessResourceType>(FIRST_TEXTURE + at);
    const auto binding = rr::binding_number(type);
    if (!binding) platform::base::panic("Texture bindless resource type must have a binding number");
    const auto& array = texture_arrays_[at];
    entries.push_back({*binding, array_entries(array ? &*array : nullptr, texture_fallbacks[at]->value(), required,
                                               capacity, resource_type_name(type),
                                               [](const rr::TextureView& view) { return view.value(); })});
  }

  for (const auto& buffer_descriptor : descriptor.buffers) {
    const BufferArray* array = const_cast<MaterialBindlessSlab*>(this)->buffer_array_mut(
        buffer_descriptor.bindless_index.value);
    if (array == nullptr) continue;
    const auto fallback = fallback_buffers.find(buffer_descriptor.bindless_index.value);
    if (fallback == fallback_buffers.end()) platform::base::panic("Fallback buffer should exist");
    const gpu::BufferBinding fallback_binding{fallback->second.value(), 0, std::nullopt};
    entries.push_back({array->binding_number(),
                       array_entries(array, fallback_binding, required, capacity, "Buffer",
                                     [](const rr::Buffer& buffer) {
                                       return gpu::BufferBinding{buffer.value(), 0, std::nullopt};
                                     })});
  }

  for (const auto& [index, data] : data_buffers_) {
    const auto& buffer = data.buffer.buffer.buffer();
    if (!buffer) platform::base::panic("Backing data buffer must have been uploaded by now");
    entries.push_back({data.binding_number, gpu::BufferBinding{buffer->value(), 0, std::nullopt}});
  }
  return entries;
}

void MaterialBindlessSlab::prepare(const kelvra_render::renderer::RenderDevice& device,
                                   const std::optional<std::string>& label, const rr::BindGroupLayout& layout,
                                   const FallbackBindlessResources& fallback_resources,
                                   const FallbackBuffers& fallback_buffers,
                                   const kelvra_render::texture::FallbackImage& fallback_image,
                                   const rr::BindlessDescriptor& descriptor, std::uint32_t capacity) {
  for (auto& table : index_tables_) resize_if_needed(table.buffer, device);
  for (auto& [index, data] : data_buffers_) resize_if_needed(data.buffer, device);
  if (bind_group_) return;

  gpu::BindGroupDescriptor group;
  group.label = label;
  group.layout = layout.value;
  group.entries =
      bind_group_entries(device, fallback_resources, fallback_buffers, fallback_image, descriptor, capacity);
  bind_group_.emplace(device.gpu_device().create_bind_group(group));
}

void MaterialBindlessSlab::write_buffers(const kelvra_render::renderer::RenderDevice& device,
                                         const kelvra_render::renderer::RenderQueue& queue) {
  for (auto& table : index_tables_) write_if_needed(table.buffer, device, queue);
  for (auto& [index, data] : data_buffers_) write_if_needed(data.buffer, device, queue);
}

}  // namespace kelvra_pbr::material_bind_groups
