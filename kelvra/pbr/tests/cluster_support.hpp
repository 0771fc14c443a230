#pragma once

// What the cluster tests share: binding types of either form and the size a buffer binding covers.

#include "render/render_device_support.hpp"

#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace kelvra_pbr::cluster_support {

// The device's answer for three read-only buffers: storage with three storage buffers per stage,
// uniform with two.
inline platform::gpu::BindingType binding_type(bool storage) {
  return render::device_support::null_render_device_with_storage_buffers(storage ? 3 : 2)
      .device.get_supported_read_only_binding_type(3);
}

// The bytes a buffer binding covers: its size, or the whole buffer.
inline std::uint64_t bound_size(const std::optional<platform::gpu::BindingResource>& binding) {
  const auto& buffer = std::get<platform::gpu::BufferBinding>(*binding);
  return buffer.size ? *buffer.size : buffer.buffer.size();
}

}  // namespace kelvra_pbr::cluster_support
