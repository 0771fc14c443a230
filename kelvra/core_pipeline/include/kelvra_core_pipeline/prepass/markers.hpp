#pragma once

// The markers a 3D camera carries to ask for a prepass, module `kelvra_core_pipeline::prepass`.
// Put on main-world cameras with `Camera3d`; the core 3D extraction mirrors them onto the camera's
// render-world view every frame.
//
// | Marker                | Phases of the view                        | Prepass textures of the view      |
// |-----------------------|-------------------------------------------|-----------------------------------|
// | `DepthPrepass`        | `Opaque3dPrepass`, `AlphaMask3dPrepass`   | `depth`                           |
// | `NormalPrepass`       | `Opaque3dPrepass`, `AlphaMask3dPrepass`   | `normal`                          |
// | `MotionVectorPrepass` | `Opaque3dPrepass`, `AlphaMask3dPrepass`   | `motion_vectors`                  |
// | `DeferredPrepass`     | `Opaque3dDeferred`, `AlphaMask3dDeferred` | `deferred`, `deferred_lighting_pass_id` |
//
// `DepthPrepass` also gives the view's main depth texture copy-source usage; `DeferredPrepass`
// turns the camera's `Msaa` off.
//
// All four are table components without hooks or required components. The first three are copied
// when their entity is cloned (`clone_behavior`, defined with their reflection);
// `DeferredPrepass` declares no clone function and is cloned by the world's default rule. Their
// reflection is prepass/markers_reflect.hpp.

namespace kelvra_ecs {
struct ComponentCloneBehavior;
}  // namespace kelvra_ecs

namespace kelvra_core_pipeline::prepass {

struct DepthPrepass {
  friend constexpr bool operator==(DepthPrepass, DepthPrepass) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

struct NormalPrepass {
  friend constexpr bool operator==(NormalPrepass, NormalPrepass) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

struct MotionVectorPrepass {
  friend constexpr bool operator==(MotionVectorPrepass, MotionVectorPrepass) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

struct DeferredPrepass {
  friend constexpr bool operator==(DeferredPrepass, DeferredPrepass) noexcept = default;
};

}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_core_pipeline::deferred {
using prepass::DeferredPrepass;
}  // namespace kelvra_core_pipeline::deferred
