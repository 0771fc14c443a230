#pragma once

#include <utility>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A GPU texture with its unique id. Copies share the GPU texture and keep the id.
class Texture {
 public:
  Texture(TextureId id, platform::gpu::Texture value) noexcept : id_(id), value_(std::move(value)) {}

  [[nodiscard]] TextureId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::Texture& value() const noexcept { return value_; }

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
