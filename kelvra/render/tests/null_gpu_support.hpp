#pragma once

// A device of the null GPU back end with its queue, wrapped as the render world holds them.

#include <stdexcept>

#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::testing {

struct NullGpu {
  platform::gpu::Instance instance;
  platform::gpu::Adapter adapter;
  renderer::RenderDevice device;
  renderer::RenderQueue queue;

  // Gives a render world the instance, adapter, device and queue, as renderer start-up does.
  void install(kelvra_ecs::World& render) const {
    render.insert_resource(renderer::RenderInstance(instance));
    render.insert_resource(renderer::RenderAdapter(adapter));
    render.insert_resource(device);
    render.insert_resource(queue);
  }
};

// The preset's null adapter with a device of exactly `features` and `limits`.
inline NullGpu null_gpu(platform::gpu::null::Preset preset = platform::gpu::null::Preset::Full,
                        platform::gpu::Features features = {}, const platform::gpu::Limits& limits = {}) {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Instance made_instance(instance);
  const platform::gpu::Adapter adapter = platform::gpu::null::adapter(made_instance, preset);
  platform::gpu::DeviceDescriptor descriptor;
  descriptor.required_features = features;
  descriptor.required_limits = limits;
  auto made = adapter.request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  return NullGpu{made_instance, adapter, renderer::RenderDevice(made->first),
                 renderer::RenderQueue(made->second)};
}

}  // namespace kelvra_render::testing
