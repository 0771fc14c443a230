#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <platform/base/expected.hpp>

#include "kelvra_render/render_resource/bind_group.hpp"
#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/made.hpp"
#include "kelvra_render/render_resource/pipeline.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {
struct BindingType;
}

namespace kelvra_render::renderer {

class RenderQueue;

using render_resource::Made;

// The render world's handle to the GPU device. Copies share the device. Render code creates its
// buffers, textures, samplers, bind groups and pipelines here so that each comes back wrapped with
// a fresh unique id; the creation calls may run on any thread.
//
// Every creation answers the object, or why there is none: the GPU layer's one check of the
// descriptor (and data) runs once, as part of making the object, so a descriptor it refuses makes
// no object and raises no GPU error; an allocation the device cannot make is answered the same
// way. A creation from settings or outside data handles the refusal; one from a descriptor the
// code itself fixes may take the value through `render_resource::or_panic`. Running out of ids of a kind stops the
// program.
class RenderDevice {
 public:
  explicit RenderDevice(platform::gpu::Device device) noexcept : device_(std::move(device)) {}

  [[nodiscard]] const platform::gpu::Device& gpu_device() const noexcept { return device_; }
  [[nodiscard]] platform::gpu::Features features() const noexcept { return device_.features(); }
  [[nodiscard]] const platform::gpu::Limits& limits() const noexcept { return device_.limits(); }

  [[nodiscard]] Made<render_resource::Buffer> create_buffer(const platform::gpu::BufferDescriptor& descriptor) const;
  // A buffer holding the descriptor's contents.
  [[nodiscard]] Made<render_resource::Buffer> create_buffer_with_data(
      const platform::gpu::BufferInitDescriptor& descriptor) const;
  [[nodiscard]] Made<render_resource::Texture> create_texture(
      const platform::gpu::TextureDescriptor& descriptor) const;
  // A texture holding `data` (arranged as `order` says), uploaded through `queue`.
  [[nodiscard]] Made<render_resource::Texture> create_texture_with_data(
      const RenderQueue& queue, const platform::gpu::TextureDescriptor& descriptor,
      platform::gpu::TextureDataOrder order, std::span<const std::uint8_t> data) const;
  [[nodiscard]] Made<render_resource::Sampler> create_sampler(
      const platform::gpu::SamplerDescriptor& descriptor) const;
  // A bind group checked against its layout: each entry's kind, buffer range, sampler kind
  // (filtering, non-filtering, comparison) and view (sample type, dimension, multisampled).
  [[nodiscard]] Made<render_resource::BindGroup> create_bind_group(
      const platform::gpu::BindGroupDescriptor& descriptor) const;
  // Pipelines checked against their layouts, stages and the format table.
  [[nodiscard]] Made<render_resource::RenderPipeline> create_render_pipeline(
      const platform::gpu::RenderPipelineDescriptor& descriptor) const;
  [[nodiscard]] Made<render_resource::ComputePipeline> create_compute_pipeline(
      const platform::gpu::ComputePipelineDescriptor& descriptor) const;

  // How to bind read-only arrays of per-object data when one shader stage binds
  // `storage_buffers` storage buffers: as read-only storage buffers when the device allows that
  // many per stage, else as uniform buffers.
  [[nodiscard]] platform::gpu::BindingType get_supported_read_only_binding_type(
      std::uint32_t storage_buffers) const;

 private:
  platform::gpu::Device device_;
};

}  // namespace kelvra_render::renderer
