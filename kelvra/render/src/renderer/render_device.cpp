/*
 * Makes GPU resources through the platform layer's fallible calls and hands each one back as a
 * render_resource wrapper with an id of its own. The create methods share one path: the descriptor
 * goes to device_, and wrapped either relays the error or pairs the new object with the next id of
 * its kind. A refusal therefore reaches the caller as a value to check, not as a panic. The one
 * method that creates nothing picks a buffer binding type from the device's limits.
 */
#include "kelvra_render/renderer/render_device.hpp"

#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/types.hpp"

#include <string>
#include <utility>

namespace kelvra_render::renderer {

namespace {

// The GPU layer's answer wrapped with a fresh id of `Wrapper`'s kind. The GPU object is made
// before the id is taken: when the ids are used up, the panic unwinds through the local handle and
// drops the object.
template <class Wrapper, class Id, class Object>
Made<Wrapper> wrapped(platform::gpu::Made<Object> made) {
  // Returning here, before Id::next() is reached, means that a refused creation uses up no id.
  if (!made) return platform::base::Unexpected(std::move(made).error());
  return Wrapper(Id::next(), std::move(*made));
}

}  // namespace

Made<render_resource::Buffer> RenderDevice::create_buffer(const platform::gpu::BufferDescriptor& descriptor) const {
  return wrapped<render_resource::Buffer, render_resource::BufferId>(device_.try_create_buffer(descriptor));
}

Made<render_resource::Buffer> RenderDevice::create_buffer_with_data(
    const platform::gpu::BufferInitDescriptor& descriptor) const {
  return wrapped<render_resource::Buffer, render_resource::BufferId>(device_.try_create_buffer_init(descriptor));
}

Made<render_resource::Texture> RenderDevice::create_texture(const platform::gpu::TextureDescriptor& descriptor) const {
  return wrapped<render_resource::Texture, render_resource::TextureId>(device_.try_create_texture(descriptor));
}

Made<render_resource::Texture> RenderDevice::create_texture_with_data(
    const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
    platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const {
  return wrapped<render_resource::Texture, render_resource::TextureId>(
      device_.try_create_texture_with_data(queue.value(), descriptor, order, data));
}

Made<render_resource::Sampler> RenderDevice::create_sampler(const platform::gpu::SamplerDescriptor& descriptor) const {
  return wrapped<render_resource::Sampler, render_resource::SamplerId>(device_.try_create_sampler(descriptor));
}

Made<render_resource::BindGroup> RenderDevice::create_bind_group(
    const platform::gpu::BindGroupDescriptor& descriptor) const {
  return wrapped<render_resource::BindGroup, render_resource::BindGroupId>(device_.try_create_bind_group(descriptor));
}

Made<render_resource::RenderPipeline> RenderDevice::create_render_pipeline(
    const platform::gpu::RenderPipelineDescriptor& descriptor) const {
  return wrapped<render_resource::RenderPipeline, render_resource::RenderPipelineId>(
      device_.try_create_render_pipeline(descriptor));
}

Made<render_resource::ComputePipeline> RenderDevice::create_compute_pipeline(
    const platform::gpu::ComputePipelineDescriptor& descriptor) const {
  return wrapped<render_resource::ComputePipeline, render_resource::ComputePipelineId>(
      device_.try_create_compute_pipeline(descriptor));
}

// Chooses how read-only data is bound, given how many storage buffers the caller needs in one
// shader stage. With a limit of 8, a request for 8 still gets a storage binding and a request for
// 9 gets a uniform one; with a limit of 0, a request for 1 already falls back.
platform::gpu::BindingType RenderDevice::get_supported_read_only_binding_type(
    std::uint32_t storage_buffers) const {
  if (device_.limits().max_storage_buffers_per_shader_stage >= storage_buffers) {
    return platform::gpu::BindingType::storage_buffer(/*read_only=*/true);
  }
  // Uniform bindings usually have a much smaller size limit than storage bindings, so a caller
  // must be ready to split its data when it gets this answer.
  return platform::gpu::BindingType::uniform_buffer();
}

}  // namespace kelvra_render::renderer
