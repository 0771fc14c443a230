#pragma once

// The sample count a camera's `Msaa` asks for is one the device takes for the camera's main and
// depth textures, or it falls back: a main-world system of the view plugin, in `PostUpdate`.

#include <cstdint>
#include <optional>
#include <tuple>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include "kelvra_render/view/msaa.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view {

// The sample counts (bit n: 2^n samples, of 1, 2, 4 and 8) the device takes for the main texture
// of each dynamic range, found once for the run.
struct MsaaCounts {
  std::optional<std::uint8_t> sdr;
  std::optional<std::uint8_t> hdr;
};

using MsaaCamerasQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<Msaa>, kelvra_ecs::Has<Hdr>>,
    kelvra_ecs::With<kelvra_camera::camera::Camera>>;

// A camera whose `Msaa` the device does not take, for its main texture (Rgba16Float with `Hdr`,
// Rgba8UnormSrgb without) and its depth texture (Depth32Float), is set to the highest count the
// device takes for both, with one warning naming the camera, the count asked for and the one used.
// Without a device nothing changes.
void fall_back_to_supported_msaa(std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device,
                                 MsaaCamerasQuery cameras, kelvra_ecs::Local<MsaaCounts> counts);

}  // namespace kelvra_render::view
