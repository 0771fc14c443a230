#pragma once

// Hashes of the IR items the derived module deduplicates, for the first-equal-element index.

#include <cstdint>

#include "platform/shader/ir/module.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace shadeloom::derive::detail {

namespace ir = platform::shader::ir;

// Hashes that agree with the IR's equality: equal items hash alike. Float literals hash +0 and -0
// alike; a NaN equals nothing, so its hash does not matter.
[[nodiscard]] std::uint64_t hash_expression(const ir::Expression& expression) noexcept;
[[nodiscard]] std::uint64_t hash_constant(const ir::Constant& constant) noexcept;
[[nodiscard]] std::uint64_t hash_override(const ir::Override& override_) noexcept;
[[nodiscard]] std::uint64_t hash_global(const ir::GlobalVariable& global) noexcept;

}  // namespace shadeloom::derive::detail
