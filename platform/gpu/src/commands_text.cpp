// The text form of recorded commands, one line per command.

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace detail {

std::vector<std::string> describe_commands(const CommandList& list) {
  std::vector<std::string> lines;
  lines.reserve(list.commands.size());
  for (const auto& command : list.commands) lines.push_back(fmt::format("op {}", static_cast<int>(command.op)));
  return lines;
}

}  // namespace detail

std::vector<std::string> CommandBuffer::describe() const {
  if (state_ == nullptr) return {};
  return detail::describe_commands(state_->list);
}

}  // namespace platform::gpu
