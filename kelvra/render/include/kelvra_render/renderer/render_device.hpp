#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <platform/base/expected.hpp>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {
struct BindingType;
}

namespace kelvra_render::renderer {

class RenderQueue;

// The render world's handle to the GPU device. Copies share the device. Render code creates its
// buffers, textures and samplers here so that each comes back wrapped with a fresh unique id; the
// creation calls may run on any thread.
//
// Each creation makes the GPU object first and then takes the id, so a descriptor the GPU layer
// refuses still gives a wrapper, holding the invalid object the layer answered (its error went to
// the device's error scopes). Running out of ids of a kind stops the program.
class RenderDevice {
 public:
  explicit RenderDevice(platform::gpu::Device device) noexcept : device_(std::move(device)) {}

  [[nodiscard]] const platform::gpu::Device& gpu_device() const noexcept { return device_; }
  [[nodiscard]] platform::gpu::Features features() const noexcept { return device_.features(); }
  [[nodiscard]] const platform::gpu::Limits& limits() const noexcept { return device_.limits(); }

  [[nodiscard]] render_resource::Buffer create_buffer(
      const platform::gpu::BufferDescriptor& descriptor) const;
  // A buffer holding the descriptor's contents.
  [[nodiscard]] render_resource::Buffer create_buffer_with_data(
      const platform::gpu::BufferInitDescriptor& descriptor) const;
  [[nodiscard]] render_resource::Texture create_texture(
      const platform::gpu::TextureDescriptor& descriptor) const;
  // A texture holding `data` (arranged as `order` says), uploaded through `queue`.
  [[nodiscard]] render_resource::Texture create_texture_with_data(
      const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
      platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const;
  [[nodiscard]] render_resource::Sampler create_sampler(
      const platform::gpu::SamplerDescriptor& descriptor) const;

  // For buffers and textures made from outside data or settings, which the device may refuse: the
  // object, or why there is none. The GPU layer's own checks are asked first, so a descriptor (or data)
  // it would refuse makes no object and raises no GPU error; an allocation the device cannot
  // make is caught on this thread and answered the same way.
  [[nodiscard]] platform::base::Expected<render_resource::Buffer, std::string> try_create_buffer(
      const platform::gpu::BufferDescriptor& descriptor) const;
  [[nodiscard]] platform::base::Expected<render_resource::Buffer, std::string> try_create_buffer_with_data(
      const platform::gpu::BufferInitDescriptor& descriptor) const;
  [[nodiscard]] platform::base::Expected<render_resource::Texture, std::string> try_create_texture(
      const platform::gpu::TextureDescriptor& descriptor) const;
  [[nodiscard]] platform::base::Expected<render_resource::Texture, std::string> try_create_texture_with_data(
      const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
      platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const;

  // How to bind read-only arrays of per-object data when one shader stage binds
  // `storage_buffers` storage buffers: as read-only storage buffers when the device allows that
  // many per stage, else as uniform buffers.
  [[nodiscard]] platform::gpu::BindingType get_supported_read_only_binding_type(
      std::uint32_t storage_buffers) const;

 private:
  platform::gpu::Device device_;
};

}  // namespace kelvra_render::renderer
