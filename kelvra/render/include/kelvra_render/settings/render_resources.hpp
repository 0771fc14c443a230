#pragma once

// The five GPU resources the renderer runs on, as one record.

#include <utility>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"

namespace kelvra_render::renderer {

// The chosen adapter's description; copies are plain copies.
class RenderAdapterInfo {
 public:
  explicit RenderAdapterInfo(platform::gpu::AdapterInfo info) noexcept : info_(std::move(info)) {}
  [[nodiscard]] const platform::gpu::AdapterInfo& value() const noexcept { return info_; }

 private:
  platform::gpu::AdapterInfo info_;
};

// The chosen adapter. Copies share it.
class RenderAdapter {
 public:
  explicit RenderAdapter(platform::gpu::Adapter adapter) noexcept : adapter_(std::move(adapter)) {}
  [[nodiscard]] const platform::gpu::Adapter& value() const noexcept { return adapter_; }

 private:
  platform::gpu::Adapter adapter_;
};

// The GPU instance. Copies share it.
class RenderInstance {
 public:
  explicit RenderInstance(platform::gpu::Instance instance) noexcept : instance_(std::move(instance)) {}
  [[nodiscard]] const platform::gpu::Instance& value() const noexcept { return instance_; }

 private:
  platform::gpu::Instance instance_;
};

}  // namespace kelvra_render::renderer

namespace kelvra_render::settings {

struct RenderResources {
  renderer::RenderDevice device;
  renderer::RenderQueue queue;
  renderer::RenderAdapterInfo adapter_info;
  renderer::RenderAdapter adapter;
  renderer::RenderInstance instance;
};

}  // namespace kelvra_render::settings
