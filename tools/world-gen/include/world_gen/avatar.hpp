#pragma once

// The avatar model: a human 1.75 m tall, feet at the origin, facing -Z, skinned to a skeleton whose
// root is scene 0's one root node, dressed in the outfit materials the client tints, with the parts
// it hides, and five animation clips on named joints (0 a slow idle, 4 a walk).

#include <cstdint>
#include <string_view>
#include <vector>

namespace world_gen {

inline constexpr float AVATAR_HEIGHT = 1.75F;

// The clips in file order.
inline constexpr std::string_view AVATAR_CLIPS[] = {"idle", "wave", "look_around", "stretch", "walk"};

[[nodiscard]] std::vector<std::uint8_t> avatar_glb();

}  // namespace world_gen
