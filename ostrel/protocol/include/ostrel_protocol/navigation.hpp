#pragma once

#include <array>

// Geometry of the world's entrance door, shared by everything that poses it.
namespace ostrel_protocol::navigation {

// A door leaf on the ground plane: its centre and its rotation about +y.
struct DoorLeafPose {
  float x = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;  // radians

  friend bool operator==(const DoorLeafPose&, const DoorLeafPose&) = default;
};

// The two leaves, leaf 0 first, for a door opened by `angle` radians: each
// turns about its own hinge, mirror images of each other; 0 closes the
// doorway and a positive angle swings both leaves towards -z.
[[nodiscard]] std::array<DoorLeafPose, 2> door_leaves(float angle) noexcept;

}  // namespace ostrel_protocol::navigation
