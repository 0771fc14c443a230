/*
 * Turns unprepared bindings into a GPU bind group, one entry per binding, and hands a refusal by
 * the device back as an error.
 */
#include "kelvra_render/render_resource/as_bind_group.hpp"

namespace kelvra_render::render_resource {

platform::base::Expected<PreparedBindGroup, AsBindGroupError> prepare_bind_group(
    UnpreparedBindGroup unprepared, const BindGroupLayout& layout, const renderer::RenderDevice& device,
    std::optional<std::string> label) {
  platform::gpu::BindGroupDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = layout.value;
  descriptor.entries.reserve(unprepared.bindings.size());
  for (const UnpreparedBinding& binding : unprepared.bindings)
    descriptor.entries.push_back({binding.index, binding.resource.get_binding()});
  Made<BindGroup> group = device.create_bind_group(descriptor);
  if (!group) return platform::base::Unexpected(AsBindGroupError{AsBindGroupError::Refused{std::move(group).error()}});
  // The bindings move into the result so that the resources stay with the group; the entries were
  // read from them, hence the move comes last.
  return PreparedBindGroup{std::move(unprepared.bindings), std::move(*group)};
}

}  // namespace kelvra_render::render_resource
