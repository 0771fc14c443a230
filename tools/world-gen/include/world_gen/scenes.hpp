#pragma once

// The world's glTF scenes as binary glTF files: the lobby, the three exterior scenes, the arrival
// scene and the gaming room, which the client places at (0, -0.24, -369.5) (all but the arrival
// with a half turn about +Y), the avatar model and the cypress models.

#include <cstdint>
#include <vector>

namespace world_gen {

// Where the client puts the world scenes, and the half turn most of them get.
inline constexpr float SCENE_X = 0.0F;
inline constexpr float SCENE_Y = -0.24F;
inline constexpr float SCENE_Z = -369.5F;

// The lobby's floor top, world y; the camera starts 1.81 above it.
inline constexpr float LOBBY_FLOOR_Y = 8.76F;

[[nodiscard]] std::vector<std::uint8_t> lobby_glb();
// Exterior `part` 0, 1 or 2.
[[nodiscard]] std::vector<std::uint8_t> exterior_glb(int part);
[[nodiscard]] std::vector<std::uint8_t> arrival_glb();
[[nodiscard]] std::vector<std::uint8_t> gaming_glb();

}  // namespace world_gen
