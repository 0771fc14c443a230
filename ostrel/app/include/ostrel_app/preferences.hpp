#pragma once

#include "ostrel_protocol/machine_settings.hpp"
#include "platform/base/expected.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The machine preferences file "machines.json": where it lives, its reading
// at start, its atomic save and its reset. The computing switch is never
// stored as on: every save writes it off and every load returns it off.
namespace ostrel_app::preferences {

// A failed save or reset: the system's error, or "Missing preferences
// directory" for a path without a parent folder.
struct Error {
  std::error_code code;
  std::string text;

  friend bool operator==(const Error&, const Error&) = default;
};

// The largest file that is read; anything longer gives the defaults.
inline constexpr std::size_t MAX_FILE_BYTES = 65536;

// "$HOME/Library/Application Support/Quenlow/Ostrel Kestry/machines.json"
// (HOME used as it is, so an empty value gives a relative path), or the
// system's temporary folder joined with "Quenlow/Ostrel Kestry/machines.json"
// when HOME is not set.
[[nodiscard]] std::filesystem::path preferences_path();

// The settings a file text holds, validated and with computing off; the
// defaults for any text that does not read.
[[nodiscard]] ostrel_protocol::MachineSettings from_text(std::string_view text);

// What reading the file gave: the settings to edit and, when a file is there
// but cannot be used, why, in the reader's words ("Permission denied", "the
// file is larger than 65536 bytes", "missing key \"intensity\"" ...). A
// missing file is no problem.
struct Reading {
  ostrel_protocol::MachineSettings settings;
  std::optional<std::string> problem;
};

// Never fails: a missing, unreadable, too large or invalid file gives the
// defaults, and all but a missing one say why.
[[nodiscard]] Reading read(const std::filesystem::path& path);

// `read` without the reason.
[[nodiscard]] ostrel_protocol::MachineSettings load(const std::filesystem::path& path);

// Where an unreadable file is kept: "machines.json.unreadable" beside it.
[[nodiscard]] std::filesystem::path unreadable_path(const std::filesystem::path& path);

// Renames the file at `path` to `unreadable_path`, replacing an earlier copy
// there, so that nothing the player wrote is lost when the launcher replaces
// or removes a file it could not read. Nothing at `path` counts as kept.
[[nodiscard]] platform::base::Expected<void, Error> keep_unreadable(const std::filesystem::path& path);

// Writes the validated settings, computing off, to a new temporary file in the
// same folder, synchronises it to storage and renames it over `path`, creating
// the folder first when needed. On failure the temporary file is removed and
// the file at `path` is left as it was.
[[nodiscard]] platform::base::Expected<void, Error> save(const std::filesystem::path& path,
                                                         const ostrel_protocol::MachineSettings& settings);

// Removes the file; a file that does not exist counts as removed.
[[nodiscard]] platform::base::Expected<void, Error> clear(const std::filesystem::path& path);

}  // namespace ostrel_app::preferences

namespace ostrel_app {
using preferences::preferences_path;
}  // namespace ostrel_app
