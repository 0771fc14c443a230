#pragma once

#include "platform/log/layer.hpp"

#include <cstdio>

// The formatted-text output: one line per record,
//
//   2025-03-01T12:00:00.123456Z  WARN kelvra_ecs::world: message
//
// with the time in UTC, the level padded to five columns, the record's target
// and its message. With ANSI colours the level is coloured by severity; the
// layer writes the codes whenever it is told to, so callers that write to a
// stream of the process decide with `ansi_for`.
namespace platform::log {

// Writes to standard error.
[[nodiscard]] LayerBox stderr_text_layer(bool ansi);
// Writes to `out`, which must outlive the layer.
[[nodiscard]] LayerBox text_layer(std::FILE* out, bool ansi);

// Whether text for `out` should carry colours: only when `out` is a terminal,
// and the environment variable NO_COLOR is unset or empty. A file or a pipe
// gets plain text.
[[nodiscard]] bool ansi_for(std::FILE* out);

}  // namespace platform::log
