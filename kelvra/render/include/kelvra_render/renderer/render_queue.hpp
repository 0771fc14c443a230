#pragma once

#include <utility>

#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {

// The render world's handle to the GPU queue. Copies share the queue.
class RenderQueue {
 public:
  explicit RenderQueue(platform::gpu::Queue queue) noexcept : queue_(std::move(queue)) {}

  [[nodiscard]] const platform::gpu::Queue& value() const noexcept { return queue_; }

 private:
  platform::gpu::Queue queue_;
};

}  // namespace kelvra_render::renderer
