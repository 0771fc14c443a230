#pragma once

#include <filesystem>
#include <optional>

namespace platform::process {

// The absolute path of the running program's file, or nothing when the system cannot tell.
[[nodiscard]] std::optional<std::filesystem::path> current_executable();

}  // namespace platform::process
