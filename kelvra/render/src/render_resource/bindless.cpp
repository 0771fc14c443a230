/*
 * Lays out the bindings of a bindless slab: one index table buffer plus nine fixed resource
 * arrays, three for samplers and six for textures. The numbers returned by binding_number and
 * those written into the layout entries have to agree, since both describe the same slots 1 to 9.
 */
#include "kelvra_render/render_resource/bindless.hpp"

#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

std::string debug_string(BindlessIndex index) { return "BindlessIndex(" + std::to_string(index.value) + ")"; }

std::optional<std::uint32_t> binding_number(BindlessResourceType type) noexcept {
  const auto value = static_cast<std::uint32_t>(type);
  // Kinds 2 to 10 sit at bindings 1 to 9, in kind order.
  if (value >= 2 && value <= 10) return value - 1;
  // Kinds 0 and 1 and those past 10 have no fixed array.
  return std::nullopt;
}

// The table's binding is the caller's choice but must stay clear of 1 to 9, as a layout may not
// use a binding number twice. A table of 100 indices takes 400 bytes at 4 bytes each.
std::vector<platform::gpu::BindGroupLayoutEntry> create_bindless_bind_group_layout_entries(
    std::uint32_t index_table_length, std::uint32_t slab_resource_limit, std::uint32_t index_table_binding) {
  namespace gpu = platform::gpu;
  if (slab_resource_limit == 0) platform::base::panic("Bindless slot count must be nonzero");

  const gpu::ShaderStages stages =
      gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT | gpu::ShaderStages::COMPUTE;
  std::vector<gpu::BindGroupLayoutEntry> entries;
  entries.reserve(10);
  // 64-bit product: a table length near the 32-bit limit must not wrap its byte size.
  entries.push_back({index_table_binding, stages,
                     gpu::BindingType::storage_buffer(true, false, std::uint64_t{4} * index_table_length),
                     std::nullopt});
  // Giving a count makes the entry an array; all nine share the one slab limit.
  const auto array = [&](std::uint32_t binding, gpu::BindingType ty) {
    entries.push_back({binding, stages, ty, slab_resource_limit});
  };
  array(1, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  array(2, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering));
  array(3, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Comparison));
  const auto texture = [](gpu::TextureViewDimension dimension) {
    return gpu::BindingType::texture(gpu::TextureSampleType::Float, dimension, false);
  };
  array(4, texture(gpu::TextureViewDimension::D1));
  array(5, texture(gpu::TextureViewDimension::D2));
  array(6, texture(gpu::TextureViewDimension::D2Array));
  array(7, texture(gpu::TextureViewDimension::D3));
  array(8, texture(gpu::TextureViewDimension::Cube));
  array(9, texture(gpu::TextureViewDimension::CubeArray));
  return entries;
}

}  // namespace kelvra_render::render_resource
