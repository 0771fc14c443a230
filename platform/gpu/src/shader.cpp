// Shader modules: WGSL text through the translator's front end, or IR as it is, validated against
// what the device lets shaders use.

#include <fmt/format.h>

#include "core.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace platform::gpu {

// The kind says which field counts; the other keeps its default and is not read by
// make_shader_module.
ShaderSource ShaderSource::from_wgsl(std::string text) {
  ShaderSource source;
  source.kind = Kind::Wgsl;
  source.wgsl = std::move(text);
  return source;
}

// A null pointer is accepted here and refused only when a module is made from the source.
ShaderSource ShaderSource::from_ir(std::shared_ptr<const shader::ir::Module> module) {
  ShaderSource source;
  source.kind = Kind::Ir;
  source.module = std::move(module);
  return source;
}

namespace {

// Both kinds of source end as an IR module in the state, and from there share one path:
// validation, then the back end.
ShaderModule make_shader_module(const std::shared_ptr<detail::DeviceState>& state,
                                const ShaderModuleDescriptor& descriptor, const ShaderRuntimeChecks& checks) {
  auto& device = *state;
  auto module = std::make_shared<detail::ShaderModuleState>();
  module->label = descriptor.label.value_or("");
  module->device = state;
  module->checks = checks;
  // The handle shares the state instead of taking it, so a failed module still carries its label
  // and device.
  const auto fail = [&](std::string problem) {
    detail::fail(*module, device, "create_shader_module", "ShaderModule", problem);
    return ShaderModule(module);
  };
  if (descriptor.source.kind == ShaderSource::Kind::Wgsl) {
    auto parsed = shader::wgsl::parse_str(descriptor.source.wgsl);
    if (!parsed) return fail(parsed.error().message);
    module->module = std::make_shared<const shader::ir::Module>(std::move(*parsed));
  } else {
    // Must come before validation, which dereferences the pointer.
    if (descriptor.source.module == nullptr) return fail("the IR source holds no module");
    // Shares the caller's module without a copy.
    module->module = descriptor.source.module;
  }
  // IR handed in directly is validated just like parsed WGSL.
  auto info = shader::valid::validate(*module->module, {}, device.shader_capabilities);
  if (!info) return fail(info.error().describe());
  // Stored before create_raw, which is given only the state and so finds module, info and checks
  // there.
  module->info = std::make_shared<const shader::valid::ModuleInfo>(std::move(*info));
  detail::create_raw(*module, device, &detail::BackendDevice::create_shader_module);
  return ShaderModule(std::move(module));
}

}  // namespace

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  return make_shader_module(state_, descriptor, ShaderRuntimeChecks::checked());
}

// Differs from create_shader_module only in the runtime checks passed on; parsing and validation
// are the same.
ShaderModule Device::create_shader_module_trusted(const ShaderModuleDescriptor& descriptor,
                                                  const ShaderRuntimeChecks& checks) const {
  return make_shader_module(state_, descriptor, checks);
}

}  // namespace platform::gpu
