#pragma once

#include "ostrel_protocol/player_state.hpp"
#include "ostrel_protocol/version.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// What the server sends the client: one message per WebSocket text frame.
namespace ostrel_protocol {

struct ServerMessage {
  // The server accepted the hello; `player_id` names this client in snapshots.
  struct Ok {
    std::string player_id;
    std::string world_id;
    VersionInfo version;

    friend bool operator==(const Ok&, const Ok&) = default;
  };
  // The server refuses this client's version.
  struct UpdateRequired {
    std::uint32_t protocol_version = 0;
    std::uint32_t minimum_client_version = 0;

    friend bool operator==(const UpdateRequired&, const UpdateRequired&) = default;
  };
  // The shared world at one server tick, this client's own player included.
  struct Snapshot {
    std::string world_id;
    std::uint64_t tick = 0;
    float door_angle = 0.0f;  // radians
    std::vector<PlayerState> players;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // A failure the server reports; `code` is its text for it.
  struct Error {
    std::string code;

    friend bool operator==(const Error&, const Error&) = default;
  };

  std::variant<Ok, UpdateRequired, Snapshot, Error> value;

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

}  // namespace ostrel_protocol
