#pragma once

// Writes a shader IR module as a SPIR-V binary for the Vulkan back end. The module should have passed
// validation; the writer still refuses what it cannot express with a WriteError instead of writing a
// binary the driver would reject.

#include <cstdint>
#include <optional>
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
  // Workgroup variables start as zero: the first invocation of each workgroup clears them and the
  // workgroup waits for it before the body runs.
  bool zero_initialize_workgroup_memory = true;
  // Workgroup sizes set by overrides are given by id (needs a device that accepts it); otherwise
  // they are a specialised size constant of the module. One such constant serves every compute entry
  // point, so when the written ones differ in size, the overrides that set sizes keep their defaults.
  bool local_size_id = false;
  // Computed indices into binding arrays are marked as possibly differing between invocations (needs
  // the device's non-uniform descriptor indexing); off, they must be the same across the draw.
  bool non_uniform_indexing = true;
  // Only the entry point of this name, when set: written alone, a compute entry point sized by
  // overrides keeps them specialisable even when the module's other entry points differ in size.
  std::optional<std::string> entry_point;
};

struct WriteError {
  std::string message;

  friend bool operator==(const WriteError&, const WriteError&) = default;
};

[[nodiscard]] base::Expected<std::vector<std::uint32_t>, WriteError> write_module(
    const ir::Module& module, const WriterOptions& options = {});

}  // namespace platform::shader::spirv
