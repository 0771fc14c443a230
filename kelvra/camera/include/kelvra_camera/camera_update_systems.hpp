#pragma once

// `CameraUpdateSystems`: the system set in which the render side updates cameras each frame (their
// projections and computed values); systems that read a camera's computed values order themselves
// after it. The camera module puts no system into it. Every value names the same set; its text is
// "CameraUpdateSystems".

#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_camera {

struct CameraUpdateSystems : kelvra_ecs::SystemSetBase<CameraUpdateSystems> {
  static constexpr std::string_view NAME = "CameraUpdateSystems";
};

}  // namespace kelvra_camera
