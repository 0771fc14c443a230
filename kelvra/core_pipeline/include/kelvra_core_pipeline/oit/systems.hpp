#pragma once

// The systems of order-independent transparency, module `kelvra_core_pipeline::oit`, each built
// once in the library; `OrderIndependentTransparencyPlugin` schedules them.
//
// Main world:
// - `check_msaa` (`Update`): a camera with `OrderIndependentTransparencySettings` whose `Msaa` is
//   not `Off` stops the program with "MSAA is not supported when using
//   OrderIndependentTransparency" (the component's default is 4 samples, so OIT cameras need
//   `Msaa::Off` set).
// - `configure_depth_texture_usages` (`Last`): in a frame in which 3D cameras were added, each new
//   3D camera whose normalized target is also the target of some camera with OIT settings keeps only
//   the depth-texture usage bits the GPU layer knows and gains TEXTURE_BINDING and RENDER_ATTACHMENT,
//   so that the target's depth texture can be bound by the resolve. Cameras added earlier are never
//   changed.
//
// Render world: `init_oit_buffers` and `prepare_oit_buffers`, see buffers.hpp.

#include <kelvra_ecs/schedule/schedule_config.hpp>

namespace kelvra_core_pipeline::oit {

[[nodiscard]] kelvra_ecs::SystemConfigs check_msaa_system();
[[nodiscard]] kelvra_ecs::SystemConfigs configure_depth_texture_usages_system();
[[nodiscard]] kelvra_ecs::SystemConfigs init_oit_buffers_system();
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_oit_buffers_system();

}  // namespace kelvra_core_pipeline::oit
