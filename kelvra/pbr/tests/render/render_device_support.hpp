#pragma once

// Render devices for the module's tests: a device of a null adapter preset with chosen features and
// limits, its adapter and queue.

#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <stdexcept>
#include <utility>

namespace kelvra_pbr::render::device_support {

struct TestRenderDevice {
  kelvra_render::renderer::RenderAdapter adapter;
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
};

inline TestRenderDevice null_render_device(platform::gpu::null::Preset preset, platform::gpu::Features features,
                                           const platform::gpu::Limits& limits) {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Adapter adapter = platform::gpu::null::adapter(platform::gpu::Instance(instance), preset);
  platform::gpu::DeviceDescriptor descriptor;
  descriptor.required_features = features;
  descriptor.required_limits = limits;
  auto made = adapter.request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  return TestRenderDevice{kelvra_render::renderer::RenderAdapter(adapter),
                          kelvra_render::renderer::RenderDevice(made->first),
                          kelvra_render::renderer::RenderQueue(made->second)};
}

// A device of the full preset with default limits but `storage_buffers` storage buffers per stage.
inline TestRenderDevice null_render_device_with_storage_buffers(std::uint32_t storage_buffers) {
  platform::gpu::Limits limits;
  limits.max_storage_buffers_per_shader_stage = storage_buffers;
  return null_render_device(platform::gpu::null::Preset::Full, {}, limits);
}

}  // namespace kelvra_pbr::render::device_support
