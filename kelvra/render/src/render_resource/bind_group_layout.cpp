/*
 * Formats bind group layouts and their ids for debug output; id 7 without a GPU value gives
 * `BindGroupLayout { id: BindGroupLayoutId(7), value: None }`.
 */
#include "kelvra_render/render_resource/bind_group_layout.hpp"

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

std::string debug_string(BindGroupLayoutId id) {
  return "BindGroupLayoutId(" + std::to_string(id.get()) + ")";
}

std::string debug_string(const BindGroupLayout& layout) {
  std::string value = layout.value ? "BindGroupLayout { label: \"" + layout.value.label() + "\" }" : "None";
  return "BindGroupLayout { id: " + debug_string(layout.id) + ", value: " + value + " }";
}

}  // namespace kelvra_render::render_resource
