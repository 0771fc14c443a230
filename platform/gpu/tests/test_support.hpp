#pragma once

// What the GPU layer's tests share: devices of the null back end and the error a call raises.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/testing/gpu.hpp"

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

using platform::testing::choose_software_vulkan_driver;
using platform::testing::vulkan_device;

// The validation error the call raises, or "" when it raises none.
inline std::string error_of(const Device& device, const std::function<void()>& call) {
  device.push_error_scope(ErrorFilter::Validation);
  call();
  const auto error = device.pop_error_scope();
  return error ? error->message : "";
}

// An IR module whose global names a type the module does not have: what a hostile asset gives.
inline std::shared_ptr<shader::ir::Module> dangling_global_module() {
  namespace ir = shader::ir;
  auto hostile = std::make_shared<ir::Module>();
  ir::GlobalVariable global;
  global.name = "dangling";
  global.space.kind = ir::AddressSpaceKind::Private;
  global.ty = ir::Handle<ir::Type>::from_index(41);
  hostile->global_variables.append(global, {});
  ir::EntryPoint entry;
  entry.name = "main";
  entry.stage = ir::ShaderStage::Compute;
  entry.workgroup_size = {1, 1, 1};
  hostile->entry_points.push_back(std::move(entry));
  return hostile;
}

// The command lines of the small frame both back ends record: a cleared pass with one draw, then a
// dispatch.
inline std::vector<std::string> small_frame_lines() {
  return {
      "begin_render_pass 'frame' color[0] 'target' clear(0, 0, 0, 1) store",
      "set_pipeline 'triangle'",
      "set_bind_group 0 'globals' offsets [256]",
      "set_vertex_buffer 0 'vertices' 0..96",
      "draw vertices 0..3 instances 0..1",
      "end_render_pass",
      "begin_compute_pass 'fill'",
      "set_pipeline 'fill'",
      "set_bind_group 0 'globals' offsets [0]",
      "dispatch 4 1 1",
      "end_compute_pass",
  };
}

}  // namespace platform::gpu::test_support
