#pragma once

#include <utility>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A GPU buffer with its unique id. Copies share the GPU buffer and keep the id.
class Buffer {
 public:
  Buffer(BufferId id, platform::gpu::Buffer value) noexcept : id_(id), value_(std::move(value)) {}

  [[nodiscard]] BufferId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::Buffer& value() const noexcept { return value_; }

 private:
  BufferId id_;
  platform::gpu::Buffer value_;
};

}  // namespace kelvra_render::render_resource
