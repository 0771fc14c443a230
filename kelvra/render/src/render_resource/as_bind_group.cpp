#include "kelvra_render/render_resource/as_bind_group.hpp"

namespace kelvra_render::render_resource {

PreparedBindGroup prepare_bind_group(UnpreparedBindGroup unprepared, const BindGroupLayout& layout,
                                     const renderer::RenderDevice& device, std::optional<std::string> label) {
  platform::gpu::BindGroupDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = layout.value;
  descriptor.entries.reserve(unprepared.bindings.size());
  for (const UnpreparedBinding& binding : unprepared.bindings)
    descriptor.entries.push_back({binding.index, binding.resource.get_binding()});
  BindGroup group(device.gpu_device().create_bind_group(descriptor));
  return PreparedBindGroup{std::move(unprepared.bindings), std::move(group)};
}

}  // namespace kelvra_render::render_resource
