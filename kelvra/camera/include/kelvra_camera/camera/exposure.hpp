#pragma once

// Three per-camera components of module kelvra_camera::camera that complete what a camera says
// about its view:
//
// - `Exposure`: the photographic exposure in stops; the renderer turns it into the view's linear
//   exposure factor. A camera without one is drawn with the default's factor.
// - `CameraMainTextureUsages`: the GPU usages the renderer creates a camera's main textures with.
// - `MainPassResolutionOverride`: the physical size the main passes draw at in place of the
//   viewport's size; present only where the application inserts it.
//
// Reflection: kelvra_camera/camera/exposure_reflect.hpp, which this header does not include.

#include <kelvra_ecs/component/component_clone.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include <cmath>

namespace kelvra_camera::camera {

struct Exposure {
  // The exposure value a camera has when it holds none.
  static constexpr float DEFAULT_EXPOSURE_VALUE = 9.7F;

  float exposure_value = DEFAULT_EXPOSURE_VALUE;

  // The linear factor the renderer scales light by: 2^(-exposure_value) / 1.2. The default gives
  // about 0.0010019.
  [[nodiscard]] float exposure() const noexcept { return std::exp2(-exposure_value) / 1.2F; }

  friend bool operator==(const Exposure&, const Exposure&) = default;

  // Copied by value when its entity is cloned.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Exposure>();
  }
};

struct CameraMainTextureUsages {
  // Drawn into, sampled by later passes and copied out of.
  platform::gpu::TextureUsages field0 = platform::gpu::TextureUsages::RENDER_ATTACHMENT |
                                        platform::gpu::TextureUsages::TEXTURE_BINDING |
                                        platform::gpu::TextureUsages::COPY_SRC;

  friend bool operator==(const CameraMainTextureUsages&, const CameraMainTextureUsages&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CameraMainTextureUsages>();
  }
};

// Width and height in physical pixels. Its entity clones it through the cloner's default handler.
struct MainPassResolutionOverride {
  vecmath::UVec2 field0;

  friend bool operator==(const MainPassResolutionOverride&, const MainPassResolutionOverride&) = default;
};

}  // namespace kelvra_camera::camera
