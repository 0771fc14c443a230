#pragma once

#include "ostrel_protocol/machine_settings.hpp"
#include "platform/base/expected.hpp"

#include <cstddef>
#include <filesystem>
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

// Never fails: a missing, unreadable, too large or invalid file gives the
// defaults.
[[nodiscard]] ostrel_protocol::MachineSettings load(const std::filesystem::path& path);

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
