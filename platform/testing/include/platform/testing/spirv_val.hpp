#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// Runs the SPIR-V tools' validator on `words` for the target environment `env` (for example
// "vulkan1.1"); answers its exit status and what it printed. `name` names the scratch file.
inline std::pair<int, std::string> spirv_val(const std::vector<std::uint32_t>& words, const std::string& name,
                                             const std::string& env = "vulkan1.1") {
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                     (name + "_" + env + "_" + std::to_string(::getpid()) + ".spv");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
  }
  const std::string command = "/usr/bin/spirv-val --target-env " + env + " '" + path.string() + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot run " + command};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace platform::testing
