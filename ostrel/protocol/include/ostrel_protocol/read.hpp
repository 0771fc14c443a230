#pragma once

#include "ostrel_protocol/server_message.hpp"
#include "ostrel_protocol/version.hpp"
#include "platform/base/expected.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The strict readers of what a server sends. A failure is one text, which the
// client shows the player as the reason its connection ended.
//
// A message is one JSON object whose "type" member names the variant, or an
// array of the tag and then the fields in order; records inside may likewise
// be objects or arrays. Members may come in any order, unknown members are
// ignored, and nothing is coerced: a field must hold a value of its own kind.
//
// Faults of the JSON text itself, of the top-level value and of the "type"
// member end in " at line L column C", where the reader stopped. Faults of the
// fields are found only once the whole message has been read, so a broken
// text anywhere wins over them, and they carry no position. A version record
// read on its own carries the position on every fault.
namespace ostrel_protocol {

struct ReadError {
  std::string text;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

[[nodiscard]] platform::base::Expected<ServerMessage, ReadError> read_server_message(std::string_view text);

// The body of a "/version" reply: one version record and nothing but
// whitespace after it.
[[nodiscard]] platform::base::Expected<VersionInfo, ReadError> read_version_info(std::string_view text);
[[nodiscard]] platform::base::Expected<VersionInfo, ReadError> read_version_info(
    std::span<const std::uint8_t> bytes);

}  // namespace ostrel_protocol
