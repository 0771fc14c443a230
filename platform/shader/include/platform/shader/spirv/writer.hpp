#pragma once

// Writes a shader IR module as a SPIR-V binary for the Vulkan back end. The module should have passed
// validation; the writer still refuses what it cannot express with a WriteError instead of writing a
// binary the driver would reject.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::shader::spirv {

struct WriterOptions {
  // The SPIR-V version of the binary, as (major << 16) | (minor << 8): 1.3 by default.
  std::uint32_t version = 0x10300;
  // Checked code: every index into an array, vector, matrix, runtime array or image is clamped into
  // range at run time. Trusted code leaves them as they are.
  bool bounds_checks = true;
  // Checked code: every loop also stops after a fixed, very large number of iterations, so a shader
  // cannot hang the device. Trusted code runs loops as written.
  bool loop_bounding = true;
  // Debug names of types, variables and functions.
  bool debug_names = true;
};

struct WriteError {
  std::string message;

  friend bool operator==(const WriteError&, const WriteError&) = default;
};

[[nodiscard]] base::Expected<std::vector<std::uint32_t>, WriteError> write_module(
    const ir::Module& module, const WriterOptions& options = {});

}  // namespace platform::shader::spirv
