// Submission: every command buffer and what its commands use is checked first, so a refused
// submission runs nothing; then the back end runs the buffers and finished mappings complete.

#include <algorithm>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace {

// Why the command buffer cannot be submitted, or empty. Called under the device's mutex.
std::string submit_problem(const detail::DeviceState& device, const detail::CommandBufferState& buffer) {
  // A lambda, so the name is formatted only when there is a problem to report.
  const auto name = [&] { return detail::describe_object("CommandBuffer", buffer.label); };
  if (!buffer.valid()) return fmt::format("{} is invalid", name());
  if (buffer.device.get() != &device) return fmt::format("{} belongs to another device", name());
  // Catches a buffer from an earlier submission. A repeat within one call is found by
  // Queue::submit, because the flag is set only after the whole span has passed.
  if (buffer.submitted) return fmt::format("{} is submitted twice", name());
  // Looked at now and not only at recording, since a buffer can be mapped or destroyed between the
  // two.
  for (const auto* used : buffer.list.used_buffers) {
    const auto buffer_name = [&] { return detail::describe_object("Buffer", used->label); };
    if (used->destroyed) return fmt::format("{} uses {}, which is destroyed", name(), buffer_name());
    if (used->map_state == MapState::Mapped) return fmt::format("{} uses {}, which is mapped", name(), buffer_name());
    if (used->map_state == MapState::Pending) {
      return fmt::format("{} uses {}, which has a mapping pending", name(), buffer_name());
    }
  }
  for (const auto* used : buffer.list.used_textures) {
    if (used->destroyed) {
      return fmt::format("{} uses {}, which is destroyed", name(), detail::describe_object("Texture", used->label));
    }
  }
  return {};
}

}  // namespace

SubmissionIndex Queue::submit(std::span<const CommandBuffer> command_buffers) const {
  auto& device = *state_;
  std::vector<detail::CommandBufferState*> buffers;
  buffers.reserve(command_buffers.size());
  std::string problem;
  SubmissionIndex index = 0;
  {
    // Held from the first check until the buffers are marked submitted, so no other holder of this
    // mutex can change what was checked before the back end gets it.
    const std::scoped_lock lock(device.mutex);
    for (const auto& command_buffer : command_buffers) {
      auto* state = command_buffer.state();
      if (state == nullptr) {
        problem = "a command buffer is null";
      } else if (std::find(buffers.begin(), buffers.end(), state) != buffers.end()) {
        // `buffers` holds the ones already accepted from this span, whose submitted flag is still
        // false.
        problem = fmt::format("{} is submitted twice", detail::describe_object("CommandBuffer", state->label));
      } else {
        problem = submit_problem(device, *state);
      }
      // The first problem ends the loop, and nothing has been marked or numbered by then.
      if (!problem.empty()) break;
      buffers.push_back(state);
    }
    if (problem.empty()) {
      // If the last index was 7, this submission is 8. An empty span also takes a new index and
      // reaches the back end.
      index = ++device.last_submitted;
      for (auto* buffer : buffers) {
        // Each used buffer records the newest submission that touches it, before the back end
        // starts the work.
        for (auto* used : buffer->list.used_buffers) used->last_use.store(index, std::memory_order_release);
      }
      device.backend->submit(index, buffers);
      for (auto* buffer : buffers) buffer->submitted = true;
    } else {
      // A refused submission uses up no index: the caller gets the last accepted one, still 7.
      index = device.last_submitted;
    }
  }
  // Reported outside the locked block, so an error handler does not run with the device's mutex
  // held.
  if (!problem.empty()) {
    detail::validation_error(device, fmt::format("submit: {}; nothing of the submission runs", problem));
    return index;
  }
  // Also outside the lock, and only after an accepted submission.
  detail::run_completed_maps(device);
  return index;
}

// Views the one buffer as a span, so both forms follow the same checks.
SubmissionIndex Queue::submit(const CommandBuffer& command_buffer) const {
  return submit(std::span<const CommandBuffer>(&command_buffer, 1));
}

float Queue::get_timestamp_period() const {
  const std::scoped_lock lock(state_->mutex);
  return state_->backend->timestamp_period();
}

}  // namespace platform::gpu
