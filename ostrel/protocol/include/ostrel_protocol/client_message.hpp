#pragma once

#include "ostrel_protocol/player_state.hpp"
#include "ostrel_protocol/version.hpp"

#include <cstdint>
#include <string>
#include <variant>

// What the client sends the server: one message per WebSocket text frame.
namespace ostrel_protocol {

struct ClientMessage {
  // The first message after connecting. Always this client's own identity.
  struct Hello {
    std::uint32_t protocol_version = PROTOCOL_VERSION;
    std::uint32_t client_version = CLIENT_VERSION;
    std::uint32_t layout_revision = LAYOUT_REVISION;
    std::uint32_t catalog_revision = CATALOG_REVISION;
  };
  // The view yaw of one tick; `sequence` is shared with that tick's Move.
  struct Look {
    std::uint64_t sequence = 0;
    float yaw = 0.0f;
  };
  // A choice of avatar model (never sent by this client).
  struct SelectAvatar {
    AvatarId avatar = AvatarId::LorvinHumanVbndV01;
  };
  // Asks the server to open or close the entrance door.
  struct ToggleDoor {};
  // The movement input of one tick on the ground plane.
  struct Move {
    std::uint64_t sequence = 0;
    float x = 0.0f;
    float z = 0.0f;
  };

  std::variant<Hello, Look, SelectAvatar, ToggleDoor, Move> value;
};

// The compact JSON text of a message: "type" first, then the fields in their
// declared order, no whitespace. Floats in their shortest form, null when not
// finite.
[[nodiscard]] std::string write(const ClientMessage& message);

}  // namespace ostrel_protocol
