#pragma once

#include <string>
#include <utility>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A GPU bind group layout with its unique id. Copies share the GPU layout and keep the id; the
// pipeline cache keys pipeline layouts by these ids.
struct BindGroupLayout {
  BindGroupLayoutId id;
  platform::gpu::BindGroupLayout value;

  BindGroupLayout(BindGroupLayoutId layout_id, platform::gpu::BindGroupLayout layout) noexcept
      : id(layout_id), value(std::move(layout)) {}
  // Wraps a GPU layout with a fresh id.
  explicit BindGroupLayout(platform::gpu::BindGroupLayout layout)
      : BindGroupLayout(BindGroupLayoutId::next(), std::move(layout)) {}
};

// "BindGroupLayoutId(7)".
[[nodiscard]] std::string debug_string(BindGroupLayoutId id);
// `BindGroupLayout { id: BindGroupLayoutId(7), value: BindGroupLayout { label: "..." } }`.
[[nodiscard]] std::string debug_string(const BindGroupLayout& layout);

}  // namespace kelvra_render::render_resource
