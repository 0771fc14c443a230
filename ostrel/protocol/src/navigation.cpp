#include "ostrel_protocol/navigation.hpp"

#include <cmath>

namespace ostrel_protocol::navigation {

namespace {

constexpr float HINGE_TO_CENTRE = 0.6875f;  // half a leaf's width
constexpr float HINGE_X = 1.379f;           // hinges at -HINGE_X (leaf 0) and +HINGE_X (leaf 1)
constexpr float DOOR_PLANE_Z = -329.26f;    // z of both hinges

}  // namespace

std::array<DoorLeafPose, 2> door_leaves(float angle) noexcept {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float z = DOOR_PLANE_Z - HINGE_TO_CENTRE * s;
  return {DoorLeafPose{HINGE_TO_CENTRE * c - HINGE_X, z, angle},
          DoorLeafPose{HINGE_X - HINGE_TO_CENTRE * c, z, -angle}};
}

}  // namespace ostrel_protocol::navigation
