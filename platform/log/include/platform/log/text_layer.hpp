#pragma once

#include "platform/log/layer.hpp"

#include <cstdio>

// The formatted-text output: one line per record,
//
//   2025-03-01T12:00:00.123456Z  WARN kelvra_ecs::world: message
//
// with the time in UTC, the level padded to five columns, the record's target
// and its message. With ANSI colours the level is coloured by severity; the
// codes are written whether or not the output is a terminal.
namespace platform::log {

// Writes to standard error.
[[nodiscard]] LayerBox stderr_text_layer(bool ansi);
// Writes to `out`, which must outlive the layer.
[[nodiscard]] LayerBox text_layer(std::FILE* out, bool ansi);

// False when the environment variable NO_COLOR is set to a non-empty value.
[[nodiscard]] bool ansi_from_env();

}  // namespace platform::log
