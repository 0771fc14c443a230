#pragma once

#include <string>
#include <utility>

#include <platform/base/expected.hpp>

#include "kelvra_render/render_resource/made.hpp"
#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {
struct TextureViewDescriptor;
}

namespace kelvra_render::render_resource {

// A view of a GPU texture with its unique id. Copies share the GPU view and keep the id.
class TextureView {
 public:
  TextureView(TextureViewId id, platform::gpu::TextureView value) noexcept
      : id_(id), value_(std::move(value)) {}
  // Wraps a GPU view with a fresh id.
  explicit TextureView(platform::gpu::TextureView value)
      : TextureView(TextureViewId::next(), std::move(value)) {}

  [[nodiscard]] TextureViewId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::TextureView& value() const noexcept { return value_; }

 private:
  TextureViewId id_;
  platform::gpu::TextureView value_;
};

// A GPU texture with its unique id. Copies share the GPU texture and keep the id.
class Texture {
 public:
  Texture(TextureId id, platform::gpu::Texture value) noexcept : id_(id), value_(std::move(value)) {}

  [[nodiscard]] TextureId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::Texture& value() const noexcept { return value_; }

  // A view of the texture with a fresh id, or why the texture gives none: the GPU layer's one view
  // check (format, aspect, mip and layer ranges, a dimension that fits the texture, usage) runs
  // once as part of making it, so a refused view is not made and raises no GPU error.
  [[nodiscard]] Made<TextureView> create_view(
      const platform::gpu::TextureViewDescriptor& descriptor) const;

 private:
  TextureId id_;
  platform::gpu::Texture value_;
};

// A GPU sampler with its unique id. Copies share the GPU sampler and keep the id.
class Sampler {
 public:
  Sampler(SamplerId id, platform::gpu::Sampler value) noexcept : id_(id), value_(std::move(value)) {}

  [[nodiscard]] SamplerId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::Sampler& value() const noexcept { return value_; }

 private:
  SamplerId id_;
  platform::gpu::Sampler value_;
};

}  // namespace kelvra_render::render_resource
