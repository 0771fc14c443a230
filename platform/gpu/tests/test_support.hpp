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

// Points the Vulkan loader at Mesa's software rasteriser, unless the environment already names a
// driver, so the tests draw the same pixels on every machine.
inline void choose_software_vulkan_driver() {
  if (std::getenv("VK_ICD_FILENAMES") != nullptr || std::getenv("VK_DRIVER_FILES") != nullptr) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("lvp_icd.", 0) == 0) {
      setenv("VK_ICD_FILENAMES", entry.path().c_str(), 1);
      return;
    }
  }
}

// A device of the first Vulkan adapter with these features and limits; none on a machine without
// a Vulkan 1.3 driver (the tests then skip).
inline std::optional<std::pair<Device, Queue>> vulkan_device(Features features = {}, Limits limits = {}) {
  choose_software_vulkan_driver();
  InstanceDescriptor instance;
  instance.backends = Backends::VULKAN;
  const auto adapters = Instance(instance).enumerate_adapters(Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  DeviceDescriptor descriptor;
  descriptor.required_features = features;
  descriptor.required_limits = limits;
  auto made = adapters.front().request_device(descriptor);
  if (!made) return std::nullopt;
  return std::move(*made);
}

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
