#pragma once

// Checks a shader module before it is written for the GPU: handles, types and their memory layouts,
// constants, globals and bindings, functions, expressions and statements, the uniformity that
// derivatives and barriers need, entry points and the device capabilities the module uses.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/shader/error.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/ir/typifier.hpp"

namespace platform::shader::valid {

// Which checks run; a bit set.
struct ValidationFlags {
  static constexpr std::uint8_t EXPRESSIONS = 1;
  static constexpr std::uint8_t BLOCKS = 2;
  static constexpr std::uint8_t CONTROL_FLOW_UNIFORMITY = 4;
  static constexpr std::uint8_t STRUCT_LAYOUTS = 8;
  static constexpr std::uint8_t CONSTANTS = 16;
  static constexpr std::uint8_t BINDINGS = 32;
  static constexpr std::uint8_t ALL = 63;
  std::uint8_t bits = ALL;

  friend bool operator==(ValidationFlags, ValidationFlags) = default;
};

// What the device lets shaders use; a 32-bit set.
struct Capabilities {
  static constexpr std::uint32_t PUSH_CONSTANT = 1U << 0;
  static constexpr std::uint32_t FLOAT64 = 1U << 1;
  static constexpr std::uint32_t PRIMITIVE_INDEX = 1U << 2;
  static constexpr std::uint32_t SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING = 1U << 3;
  static constexpr std::uint32_t STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING = 1U << 4;
  static constexpr std::uint32_t UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING = 1U << 5;
  static constexpr std::uint32_t SAMPLER_NON_UNIFORM_INDEXING = 1U << 6;
  static constexpr std::uint32_t CLIP_DISTANCE = 1U << 7;
  static constexpr std::uint32_t CULL_DISTANCE = 1U << 8;
  static constexpr std::uint32_t STORAGE_TEXTURE_16BIT_NORM_FORMATS = 1U << 9;
  static constexpr std::uint32_t MULTIVIEW = 1U << 10;
  static constexpr std::uint32_t EARLY_DEPTH_TEST = 1U << 11;
  static constexpr std::uint32_t MULTISAMPLED_SHADING = 1U << 12;
  static constexpr std::uint32_t RAY_QUERY = 1U << 13;
  static constexpr std::uint32_t DUAL_SOURCE_BLENDING = 1U << 14;
  static constexpr std::uint32_t CUBE_ARRAY_TEXTURES = 1U << 15;
  static constexpr std::uint32_t SHADER_INT64 = 1U << 16;
  static constexpr std::uint32_t SUBGROUP = 1U << 17;
  static constexpr std::uint32_t SUBGROUP_BARRIER = 1U << 18;
  static constexpr std::uint32_t SUBGROUP_VERTEX_STAGE = 1U << 19;
  static constexpr std::uint32_t SHADER_INT64_ATOMIC_MIN_MAX = 1U << 20;
  static constexpr std::uint32_t SHADER_INT64_ATOMIC_ALL_OPS = 1U << 21;
  static constexpr std::uint32_t SHADER_FLOAT32_ATOMIC = 1U << 22;
  static constexpr std::uint32_t TEXTURE_ATOMIC = 1U << 23;
  static constexpr std::uint32_t TEXTURE_INT64_ATOMIC = 1U << 24;
  // What every device offers: multisampled shading and cube array textures.
  static constexpr std::uint32_t DEFAULT = MULTISAMPLED_SHADING | CUBE_ARRAY_TEXTURES;
  static constexpr std::uint32_t ALL = (1U << 25) - 1;

  std::uint32_t bits = DEFAULT;

  [[nodiscard]] constexpr bool contains(std::uint32_t flags) const noexcept { return (bits & flags) == flags; }
  friend bool operator==(Capabilities, Capabilities) = default;
};

// Why a module is invalid. `chain` runs from the outermost context to the root cause, e.g.
// "Function [1] 'shade' is invalid", "Expression [7] is invalid", "The expression has no type",
// "Index 4 lies outside expression [3]"; `spans` are the places of the source involved, each
// with what it is.
struct ValidationError {
  std::vector<SpanLabel> spans;
  std::vector<std::string> chain;

  // The outermost message.
  [[nodiscard]] const std::string& message() const { return chain.front(); }
  // The whole chain as one text: each message on a line of its own.
  [[nodiscard]] std::string describe() const;
};

// What validation found out about a module, for the writers.
struct FunctionInfo {
  ir::Typifier expressions;     // the type of each expression
  std::vector<bool> global_uses;  // per global variable: whether the function or its callees use it
  bool uses_derivatives = false;
};

struct ModuleInfo {
  ir::Typifier global_expressions;
  std::vector<FunctionInfo> functions;     // per function, in arena order
  std::vector<FunctionInfo> entry_points;  // per entry point, in module order
};

[[nodiscard]] base::Expected<ModuleInfo, ValidationError> validate(const ir::Module& module,
                                                                   ValidationFlags flags = {},
                                                                   Capabilities capabilities = {});

}  // namespace platform::shader::valid
