#include "kelvra_render/renderer/render_device.hpp"

#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::renderer {

namespace gpu = platform::gpu;
using render_resource::BufferId;
using render_resource::SamplerId;
using render_resource::TextureId;

// In each creation the GPU object is made before the id is taken: when the ids are used up, the
// panic unwinds through the local handle and drops the object.

render_resource::Buffer RenderDevice::create_buffer(const gpu::BufferDescriptor& descriptor) const {
  gpu::Buffer buffer = device_.create_buffer(descriptor);
  return {BufferId::next(), std::move(buffer)};
}

render_resource::Buffer RenderDevice::create_buffer_with_data(
    const gpu::BufferInitDescriptor& descriptor) const {
  gpu::Buffer buffer = device_.create_buffer_init(descriptor);
  return {BufferId::next(), std::move(buffer)};
}

render_resource::Texture RenderDevice::create_texture(const gpu::TextureDescriptor& descriptor) const {
  gpu::Texture texture = device_.create_texture(descriptor);
  return {TextureId::next(), std::move(texture)};
}

render_resource::Texture RenderDevice::create_texture_with_data(const RenderQueue& queue,
                                                                const gpu::TextureDescriptor& descriptor,
                                                                gpu::TextureDataOrder order,
                                                                std::span<const std::uint8_t> data) const {
  gpu::Texture texture = device_.create_texture_with_data(queue.value(), descriptor, order, data);
  return {TextureId::next(), std::move(texture)};
}

render_resource::Sampler RenderDevice::create_sampler(const gpu::SamplerDescriptor& descriptor) const {
  gpu::Sampler sampler = device_.create_sampler(descriptor);
  return {SamplerId::next(), std::move(sampler)};
}

gpu::BindingType RenderDevice::get_supported_read_only_binding_type(std::uint32_t storage_buffers) const {
  if (device_.limits().max_storage_buffers_per_shader_stage >= storage_buffers) {
    return gpu::BindingType::storage_buffer(/*read_only=*/true);
  }
  return gpu::BindingType::uniform_buffer();
}

}  // namespace kelvra_render::renderer
