#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One player of the shared world as a snapshot reports it.
namespace ostrel_protocol {

// The avatar models a player can wear; there is one.
enum class AvatarId : std::uint8_t { LorvinHumanVbndV01 };

// The text an avatar id has on the wire.
[[nodiscard]] std::string_view avatar_name(AvatarId avatar) noexcept;

// World coordinates, y up.
struct Position {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend bool operator==(const Position&, const Position&) = default;
};

struct PlayerState {
  std::string id;
  Position position;
  // Sequence of the last "move" the server applied for this player.
  std::uint64_t last_sequence = 0;
  float yaw = 0.0f;  // radians
  // Sequence of the last "look" the server applied.
  std::uint64_t last_look_sequence = 0;
  AvatarId avatar = AvatarId::LorvinHumanVbndV01;

  friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

}  // namespace ostrel_protocol
