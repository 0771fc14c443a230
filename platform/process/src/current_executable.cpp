/*
 * Finds the running program by reading the /proc/self/exe link, and reports failure as nothing
 * instead of throwing.
 */
#include "platform/process/current_executable.hpp"

#include <system_error>

namespace platform::process {

std::optional<std::filesystem::path> current_executable() {
  std::error_code failed;
  auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed || path.empty()) return std::nullopt;
  return path;
}

}  // namespace platform::process
