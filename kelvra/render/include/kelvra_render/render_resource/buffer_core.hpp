#pragma once

// What the shader-typed buffers share: the settings a new GPU buffer is made with, the GPU buffer
// of one value laid out in a scratch area, and the binding of a buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelvra_render/render_resource/buffer.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::render_resource::detail {

// The label and usages of the next GPU buffer, and whether the next write must make one because
// either changed.
class BufferSettings {
 public:
  explicit BufferSettings(platform::gpu::BufferUsages usage) noexcept : buffer_usage_(usage) {}

  [[nodiscard]] const std::optional<std::string>& label() const noexcept { return label_; }
  [[nodiscard]] platform::gpu::BufferUsages buffer_usage() const noexcept { return buffer_usage_; }
  [[nodiscard]] bool changed() const noexcept { return changed_; }
  // Setting the label the buffer has already changes nothing.
  void set_label(std::optional<std::string> label);
  void add_usages(platform::gpu::BufferUsages usages);
  // Makes a buffer of `size` bytes with these settings (not mapped) and clears the change.
  [[nodiscard]] Buffer make(std::uint64_t size, const renderer::RenderDevice& device);
  // Makes a buffer holding `contents` with these settings and clears the change.
  [[nodiscard]] Buffer make_with(std::span<const std::uint8_t> contents,
                                 const renderer::RenderDevice& device);

 private:
  std::optional<std::string> label_{};
  platform::gpu::BufferUsages buffer_usage_;
  bool changed_ = false;
};

// The GPU side of a buffer of one value, with the scratch area the value is laid out in.
class SingleValueBufferCore {
 public:
  explicit SingleValueBufferCore(platform::gpu::BufferUsages usage) noexcept : settings_(usage) {}

  [[nodiscard]] const std::optional<Buffer>& buffer() const noexcept { return buffer_; }
  [[nodiscard]] BufferSettings& settings() noexcept { return settings_; }
  [[nodiscard]] const BufferSettings& settings() const noexcept { return settings_; }

  // The scratch area, grown to at least `size` bytes (new bytes zero); it never shrinks.
  [[nodiscard]] std::span<std::uint8_t> scratch(std::uint64_t size);
  // Brings the GPU buffer up to date with the first `size` scratch bytes: one queue write into the
  // buffer there is, or a new buffer holding them when there is none, when it is smaller than
  // `size` and `grow` is set, or when the settings changed.
  void upload(std::uint64_t size, bool grow, const renderer::RenderDevice& device,
              const renderer::RenderQueue& queue);

 private:
  std::vector<std::uint8_t> scratch_{};
  std::optional<Buffer> buffer_{};
  BufferSettings settings_;
};

// The binding of the whole buffer, or of `size` bytes from its start; none without a buffer.
[[nodiscard]] std::optional<platform::gpu::BindingResource> buffer_binding(
    const std::optional<Buffer>& buffer, std::optional<std::uint64_t> size);

}  // namespace kelvra_render::render_resource::detail
