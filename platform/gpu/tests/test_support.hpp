#pragma once

// What the GPU layer's tests share: devices of the null back end and the error a call raises.

#include <functional>
#include <string>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::test_support {

// A device of the preset's null adapter with exactly these features and limits.
inline Device null_device(null::Preset preset, Features features = {}, Limits limits = {}) {
  InstanceDescriptor instance;
  instance.backends = Backends::NOOP;
  DeviceDescriptor descriptor;
  descriptor.required_features = features;
  descriptor.required_limits = limits;
  return null::adapter(Instance(instance), preset).request_device(descriptor)->first;
}

// The validation error the call raises, or "" when it raises none.
inline std::string error_of(const Device& device, const std::function<void()>& call) {
  device.push_error_scope(ErrorFilter::Validation);
  call();
  const auto error = device.pop_error_scope();
  return error ? error->message : "";
}

}  // namespace platform::gpu::test_support
