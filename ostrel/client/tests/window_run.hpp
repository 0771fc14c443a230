#pragma once

// What the tests that start a client program with a real window share: a local port that nothing
// listens on, and the environment for a run under a private X server on the software Vulkan
// driver, with the leak checker told about the libraries that keep allocations to the end.

#include "platform/gui/testing/x_display.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace ostrel_client::window_run {

inline constexpr const char* VULKAN_DRIVER = "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so";
inline constexpr const char* VULKAN_DRIVER_FILE = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// A loopback TCP port that was free a moment ago (9 when none could be found).
[[nodiscard]] int closed_local_port();

// The environment of a program with a window on `display`, its leak-checker suppressions written
// into `folder` when the leak checker runs.
[[nodiscard]] std::map<std::string, std::string> window_run_environment(const std::string& display,
                                                                        const std::filesystem::path& folder);

}  // namespace ostrel_client::window_run
