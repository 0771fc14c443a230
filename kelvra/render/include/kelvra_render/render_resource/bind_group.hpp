#pragma once

#include <utility>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A GPU bind group with its unique id. Copies share the GPU bind group and keep the id.
class BindGroup {
 public:
  BindGroup(BindGroupId id, platform::gpu::BindGroup value) noexcept : id_(id), value_(std::move(value)) {}
  // Wraps a GPU bind group with a fresh id.
  explicit BindGroup(platform::gpu::BindGroup value) : BindGroup(BindGroupId::next(), std::move(value)) {}

  [[nodiscard]] BindGroupId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::BindGroup& value() const noexcept { return value_; }

 private:
  BindGroupId id_;
  platform::gpu::BindGroup value_;
};

}  // namespace kelvra_render::render_resource
