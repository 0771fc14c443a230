/*
 * Formats the messages for two arena failures, a handle out of range and a full arena, and passes
 * them to base::panic.
 */
#include "platform/shader/ir/arena.hpp"

#include <fmt/format.h>

namespace platform::shader::ir::arena_detail {

void bad_handle(const char* arena, std::uint32_t index, std::size_t size) {
  base::panic(
      fmt::format("shader IR {} handle {} is out of range: the arena holds {} items", arena, index, size));
}

void full(const char* arena) { base::panic(fmt::format("shader IR {} is full", arena)); }

}  // namespace platform::shader::ir::arena_detail
