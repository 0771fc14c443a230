#include "kelvra_render/renderer/render_device.hpp"

#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/types.hpp"

#include <optional>
#include <string>
#include <utility>

namespace kelvra_render::renderer {

// In each creation the GPU object is made before the id is taken: when the ids are used up, the
// panic unwinds through the local handle and drops the object.

render_resource::Buffer RenderDevice::create_buffer(const platform::gpu::BufferDescriptor& descriptor) const {
  platform::gpu::Buffer buffer = device_.create_buffer(descriptor);
  return {render_resource::BufferId::next(), std::move(buffer)};
}

render_resource::Buffer RenderDevice::create_buffer_with_data(
    const platform::gpu::BufferInitDescriptor& descriptor) const {
  platform::gpu::Buffer buffer = device_.create_buffer_init(descriptor);
  return {render_resource::BufferId::next(), std::move(buffer)};
}

render_resource::Texture RenderDevice::create_texture(
    const platform::gpu::TextureDescriptor& descriptor) const {
  platform::gpu::Texture texture = device_.create_texture(descriptor);
  return {render_resource::TextureId::next(), std::move(texture)};
}

render_resource::Texture RenderDevice::create_texture_with_data(
    const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
    platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const {
  platform::gpu::Texture texture = device_.create_texture_with_data(queue.value(), descriptor, order, data);
  return {render_resource::TextureId::next(), std::move(texture)};
}

namespace {

// Runs `create` with the device's out-of-memory errors caught on this thread: the object, or the
// device's answer.
template <class Create>
auto catching_out_of_memory(const platform::gpu::Device& device, Create&& create)
    -> platform::base::Expected<decltype(create()), std::string> {
  device.push_error_scope(platform::gpu::ErrorFilter::OutOfMemory);
  auto made = std::forward<Create>(create)();
  std::optional<platform::gpu::Error> error = device.pop_error_scope();
  if (error) return platform::base::Unexpected(std::move(error->message));
  return made;
}

}  // namespace

platform::base::Expected<render_resource::Buffer, std::string> RenderDevice::try_create_buffer(
    const platform::gpu::BufferDescriptor& descriptor) const {
  if (std::optional<std::string> problem = platform::gpu::buffer_descriptor_problem(device_, descriptor)) {
    return platform::base::Unexpected(std::move(*problem));
  }
  return catching_out_of_memory(device_, [&] { return create_buffer(descriptor); });
}

platform::base::Expected<render_resource::Buffer, std::string> RenderDevice::try_create_buffer_with_data(
    const platform::gpu::BufferInitDescriptor& descriptor) const {
  if (std::optional<std::string> problem = platform::gpu::buffer_descriptor_problem(
          device_, platform::gpu::buffer_init_descriptor(descriptor))) {
    return platform::base::Unexpected(std::move(*problem));
  }
  return catching_out_of_memory(device_, [&] { return create_buffer_with_data(descriptor); });
}

platform::base::Expected<render_resource::Texture, std::string> RenderDevice::try_create_texture(
    const platform::gpu::TextureDescriptor& descriptor) const {
  if (std::optional<std::string> problem = platform::gpu::texture_descriptor_problem(device_, descriptor)) {
    return platform::base::Unexpected(std::move(*problem));
  }
  return catching_out_of_memory(device_, [&] { return create_texture(descriptor); });
}

platform::base::Expected<render_resource::Texture, std::string> RenderDevice::try_create_texture_with_data(
    const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
    platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const {
  if (std::optional<std::string> problem =
          platform::gpu::texture_data_problem(device_, descriptor, data.size())) {
    return platform::base::Unexpected(std::move(*problem));
  }
  return catching_out_of_memory(device_,
                                [&] { return create_texture_with_data(queue, descriptor, order, data); });
}

render_resource::Sampler RenderDevice::create_sampler(
    const platform::gpu::SamplerDescriptor& descriptor) const {
  platform::gpu::Sampler sampler = device_.create_sampler(descriptor);
  return {render_resource::SamplerId::next(), std::move(sampler)};
}

platform::gpu::BindingType RenderDevice::get_supported_read_only_binding_type(
    std::uint32_t storage_buffers) const {
  if (device_.limits().max_storage_buffers_per_shader_stage >= storage_buffers) {
    return platform::gpu::BindingType::storage_buffer(/*read_only=*/true);
  }
  return platform::gpu::BindingType::uniform_buffer();
}

}  // namespace kelvra_render::renderer
