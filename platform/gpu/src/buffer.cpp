// Buffer creation: the checks of a buffer descriptor and the buffers made with contents.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace {

// Checks and creates GPU buffers, then drives their life as mapped, unmapped and destroyed
// objects. A mapping request is checked, queued on the device with the submission it must wait
// for, and completed later by a poll, which also runs its callback. Mapping state and the queue
// are shared between threads and guarded by the device's mutex. Code that reports errors or runs
// callbacks first leaves the locked block. Buffers made with contents are created mapped, filled,
// then unmapped before they are returned.
std::optional<std::string> descriptor_problem(const detail::DeviceState& device, const BufferDescriptor& d) {
  using U = BufferUsages;
  if (empty(d.usage)) return "the usage is empty";
  if (contains(d.usage, U::MAP_READ) && contains(d.usage, U::MAP_WRITE)) {
    return "MAP_READ and MAP_WRITE cannot be combined";
  }
  // The feature lifts only the two pairing limits below; MAP_READ together with MAP_WRITE is
  // refused either way.
  const bool primary_mappable = contains(device.features.native, FeaturesNative::MAPPABLE_PRIMARY_BUFFERS);
  if (!primary_mappable) {
    // Masks out the permitted pair and refuses whatever is left: MAP_READ | COPY_DST leaves
    // nothing and passes, while MAP_READ | COPY_SRC leaves COPY_SRC and fails.
    if (contains(d.usage, U::MAP_READ) && !empty(d.usage & ~(U::MAP_READ | U::COPY_DST))) {
      return "MAP_READ may only be combined with COPY_DST without the MAPPABLE_PRIMARY_BUFFERS feature";
    }
    if (contains(d.usage, U::MAP_WRITE) && !empty(d.usage & ~(U::MAP_WRITE | U::COPY_SRC))) {
      return "MAP_WRITE may only be combined with COPY_SRC without the MAPPABLE_PRIMARY_BUFFERS feature";
    }
  }
  if (auto problem = buffer_size_problem(d.size, device.limits)) return problem;
  // Neither mapping usage is asked for here, so a buffer without MAP_WRITE can still be filled at
  // creation.
  if (d.mapped_at_creation && d.size % COPY_BUFFER_ALIGNMENT != 0) {
    return fmt::format("a buffer mapped at creation needs a size that is a multiple of {}, not {}",
                       COPY_BUFFER_ALIGNMENT, d.size);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> buffer_size_problem(std::uint64_t size, const Limits& limits) {
  if (size > limits.max_buffer_size) {
    return fmt::format("the size {} exceeds the limit max_buffer_size ({})", size, limits.max_buffer_size);
  }
  return std::nullopt;
}

// Rounds the size up to the copy alignment, as a buffer mapped at creation requires. If the
// alignment were 4, 5 bytes of contents would give (5 + 3) / 4 * 4 = 8. Empty contents give size 0
// and no mapping, which is why create_buffer_init returns early for them.
BufferDescriptor buffer_init_descriptor(const BufferInitDescriptor& descriptor) {
  const std::uint64_t padded = (descriptor.contents.size() + COPY_BUFFER_ALIGNMENT - 1) /
                               COPY_BUFFER_ALIGNMENT * COPY_BUFFER_ALIGNMENT;
  return {descriptor.label, padded, descriptor.usage, padded != 0};
}

Buffer Device::create_buffer(const BufferDescriptor& descriptor) const {
  auto& device = *state_;
  auto buffer = std::make_shared<detail::BufferState>();
  buffer->label = descriptor.label.value_or("");
  // Device and descriptor are stored before the checks, so that even a refused buffer can answer
  // size(), usage() and map_state().
  buffer->device = state_;
  buffer->descriptor = descriptor;
  if (auto problem = descriptor_problem(device, descriptor)) {
    detail::fail(*buffer, device, "create_buffer", "Buffer", *problem);
    return Buffer(std::move(buffer));
  }
  if (!detail::create_raw(*buffer, device, &detail::BackendDevice::create_buffer)) return Buffer(std::move(buffer));
  if (descriptor.mapped_at_creation) {
    // Set without the lock, because no other thread can hold this buffer yet. The whole buffer is
    // mapped at once, with no pending stage and no callback.
    buffer->map_state = MapState::Mapped;
    buffer->map_mode = MapMode::Write;
    buffer->map_offset = 0;
    buffer->map_size = descriptor.size;
    buffer->mapped = device.backend->map_buffer(*buffer, 0, descriptor.size);
  }
  return Buffer(std::move(buffer));
}

Buffer Device::create_buffer_init(const BufferInitDescriptor& descriptor) const {
  auto buffer = create_buffer(buffer_init_descriptor(descriptor));
  if (descriptor.contents.empty()) return buffer;
  // A buffer that failed creation goes back to the caller as it is; there is no mapping to copy
  // into.
  if (!buffer.is_valid()) return buffer;
  auto bytes = buffer.get_mapped_range_mut();
  std::copy(descriptor.contents.begin(), descriptor.contents.end(), bytes.begin());
  // The mapped range is the padded size, so the bytes behind the contents are zeroed: 5 bytes in a
  // buffer of 8 leave 3 to clear.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(descriptor.contents.size()), bytes.end(), 0);
  buffer.unmap();
  return buffer;
}

Made<Buffer> Device::try_create_buffer(const BufferDescriptor& descriptor) const {
  return detail::made_or_reason<Buffer>([&] { return create_buffer(descriptor); });
}

Made<Buffer> Device::try_create_buffer_init(const BufferInitDescriptor& descriptor) const {
  return detail::made_or_reason<Buffer>([&] { return create_buffer_init(descriptor); });
}

// Reports the size in the stored descriptor, which for create_buffer_init is the padded one, not
// the length of the contents.
std::uint64_t Buffer::size() const noexcept { return state_->descriptor.size; }
BufferUsages Buffer::usage() const noexcept { return state_->descriptor.usage; }

}  // namespace platform::gpu

// ---- Mapping -----------------------------------------------------------------------------------

namespace platform::gpu {

namespace {

// Returns the first reason against the mapping, or an empty string if there is none. The caller
// must hold the device's mutex, since map_state and destroyed are read here.
std::string mapping_problem(const detail::BufferState& buffer, MapMode mode, std::uint64_t offset, std::uint64_t size) {
  using U = BufferUsages;
  if (buffer.destroyed) return "it is destroyed";
  // Refusing a second request while one is pending keeps at most one unfailed queue entry per
  // buffer, so the single stored range is enough.
  if (buffer.map_state != MapState::Unmapped) return "it is already mapped or a mapping is pending";
  const auto needed = mode == MapMode::Read ? U::MAP_READ : U::MAP_WRITE;
  if (!contains(buffer.descriptor.usage, needed)) {
    return mode == MapMode::Read ? "it lacks the usage MAP_READ" : "it lacks the usage MAP_WRITE";
  }
  if (offset % MAP_ALIGNMENT != 0) return fmt::format("the offset {} is not a multiple of {}", offset, MAP_ALIGNMENT);
  if (size % COPY_BUFFER_ALIGNMENT != 0) {
    return fmt::format("the size {} is not a multiple of {}", size, COPY_BUFFER_ALIGNMENT);
  }
  // Compares by subtraction, after offset is known to fit, so that a huge offset plus size cannot
  // wrap round and pass.
  if (offset > buffer.descriptor.size || size > buffer.descriptor.size - offset) {
    return fmt::format("the range {}..{} lies outside the buffer of {} bytes", offset, offset + size,
                       buffer.descriptor.size);
  }
  return {};
}

}  // namespace

MapState Buffer::map_state() const noexcept {
  const std::scoped_lock lock(state_->device->mutex);
  return state_->map_state;
}

// Only queues the request; the callback runs from run_completed_maps, even when the request is
// refused at once. A refusal is reported twice: to the callback and as a validation error raised
// on the device.
void Buffer::map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size,
                       MapCallback callback) const {
  auto& buffer = *state_;
  auto& device = *buffer.device;
  std::optional<Error> error;
  {
    const std::scoped_lock lock(device.mutex);
    // Without a size the mapping runs to the end of the buffer: 16 bytes with offset 8 give 8. An
    // offset past the end gives 0 instead of a wrapped number, and the range check then refuses
    // it.
    const auto length = size.value_or(offset <= buffer.descriptor.size ? buffer.descriptor.size - offset : 0);
    // Fixes the submission to wait for at the moment of the request; later uses of the buffer do
    // not move it.
    detail::PendingMap pending{state_, buffer.last_use.load(std::memory_order_acquire), std::nullopt,
                               std::move(callback)};
    std::string problem = buffer.valid() ? mapping_problem(buffer, mode, offset, length)
                                         : std::string("it is invalid");
    if (!problem.empty()) {
      const auto message = fmt::format("map_async: {} cannot be mapped: {}",
                                       detail::describe_object("Buffer", buffer.label), problem);
      pending.failure = BufferAsyncError{message};
      error = Error{ErrorFilter::Validation, message};
    } else {
      // Reserves the buffer and records the range now; the memory itself is mapped when the entry
      // completes.
      buffer.map_state = MapState::Pending;
      buffer.map_mode = mode;
      buffer.map_offset = offset;
      buffer.map_size = length;
    }
    device.pending_maps.push_back(std::move(pending));
  }
  if (error) detail::raise(device, std::move(*error));
}

std::span<const std::uint8_t> Buffer::get_mapped_range(std::uint64_t offset, std::optional<std::uint64_t> size) const {
  return get_mapped_range_mut(offset, size);
}

// Offsets count from the start of the buffer, not of the mapping. A returned span is usable only
// until unmap or destroy. On failure an error is raised and the span is empty.
std::span<std::uint8_t> Buffer::get_mapped_range_mut(std::uint64_t offset, std::optional<std::uint64_t> size) const {
  auto& buffer = *state_;
  auto& device = *buffer.device;
  std::string problem;
  {
    const std::scoped_lock lock(device.mutex);
    if (buffer.map_state == MapState::Mapped) {
      const auto end = buffer.map_offset + buffer.map_size;
      const auto length = size.value_or(offset <= end ? end - offset : 0);
      // The order matters: offset <= end is tested before end - offset is computed. With 8..24
      // mapped, offset 16 and no size give length 8, taken from position 8 of the mapped span.
      if (offset >= buffer.map_offset && offset <= end && length <= end - offset) {
        return buffer.mapped.subspan(offset - buffer.map_offset, length);
      }
      problem = fmt::format("the range {}..{} lies outside the mapped range {}..{}", offset, offset + length,
                            buffer.map_offset, end);
    } else {
      problem = "it is not mapped";
    }
  }
  detail::raise(device, Error{ErrorFilter::Validation,
                              fmt::format("get_mapped_range: {}: {}", detail::describe_object("Buffer", buffer.label),
                                          problem)});
  return {};
}

// Serves mapped and pending buffers alike and changes nothing on an unmapped one. An aborted
// request stays queued, and its callback is run by a later run_completed_maps.
void Buffer::unmap() const {
  auto& buffer = *state_;
  auto& device = *buffer.device;
  {
    const std::scoped_lock lock(device.mutex);
    if (buffer.map_state == MapState::Mapped) {
      device.backend->unmap_buffer(buffer);
      buffer.mapped = {};
    } else if (buffer.map_state == MapState::Pending) {
      // The pending callback is told the mapping was aborted.
      for (auto& pending : device.pending_maps) {
        // Entries that already carry a failure keep it, which lets the reason set by destroy
        // survive its call to unmap. A dropped buffer locks to null and never matches.
        if (!pending.failure && pending.buffer.lock().get() == &buffer) {
          pending.failure = BufferAsyncError{fmt::format("map_async: the mapping of {} was aborted by unmap",
                                                         detail::describe_object("Buffer", buffer.label))};
        }
      }
    }
    buffer.map_state = MapState::Unmapped;
  }
}

void Buffer::destroy() const {
  auto& buffer = *state_;
  if (!buffer.valid()) return;
  {
    // A pending mapping fails as destroyed, not as aborted by the unmap below.
    const std::scoped_lock lock(buffer.device->mutex);
    if (buffer.map_state == MapState::Pending) {
      for (auto& pending : buffer.device->pending_maps) {
        if (!pending.failure && pending.buffer.lock().get() == &buffer) {
          pending.failure = BufferAsyncError{fmt::format("map_async: {} was destroyed before its mapping completed",
                                                         detail::describe_object("Buffer", buffer.label))};
        }
      }
    }
  }
  // unmap takes the same mutex itself, so the block above has to end first.
  unmap();
  const std::scoped_lock lock(buffer.device->mutex);
  // The mutex was free for a moment, so another thread may have destroyed the buffer meanwhile;
  // this check lets the back end destroy it only once.
  if (buffer.destroyed) return;
  buffer.destroyed = true;
  buffer.device->backend->destroy_buffer(buffer);
}

namespace detail {

void run_completed_maps(DeviceState& device) {
  std::vector<PendingMap> ready;
  {
    const std::scoped_lock lock(device.mutex);
    // Taking the maximum keeps the completed index from going backwards when another thread has
    // already recorded a newer one.
    device.last_completed = std::max(device.last_completed, device.backend->poll(false));
    // In request order: the first mapping still waiting holds back the ones behind it.
    std::size_t count = 0;
    while (count < device.pending_maps.size()) {
      auto& pending = device.pending_maps[count];
      // With entries waiting for 5 and 3 and submission 4 completed, the first stops the loop and
      // both stay queued. A failed entry waits for no submission, but still for the entries before
      // it.
      if (!pending.failure && pending.wait_for > device.last_completed) break;
      // The queue holds buffers weakly; this pointer keeps the buffer alive while it is being
      // mapped.
      const auto alive = pending.buffer.lock();
      if (!pending.failure && alive == nullptr) {
        pending.failure = BufferAsyncError{"map_async: the buffer was dropped before its mapping completed"};
      } else if (!pending.failure) {
        auto& buffer = *alive;
        if (buffer.destroyed) {
          pending.failure = BufferAsyncError{fmt::format("map_async: {} was destroyed before its mapping completed",
                                                         describe_object("Buffer", buffer.label))};
          buffer.map_state = MapState::Unmapped;
        } else {
          buffer.mapped = device.backend->map_buffer(buffer, buffer.map_offset, buffer.map_size);
          buffer.map_state = MapState::Mapped;
        }
      }
      ++count;
    }
    // Moves the finished entries out under the lock, so each callback is run once even if several
    // threads poll.
    ready.assign(std::make_move_iterator(device.pending_maps.begin()),
                 std::make_move_iterator(device.pending_maps.begin() + static_cast<std::ptrdiff_t>(count)));
    device.pending_maps.erase(device.pending_maps.begin(), device.pending_maps.begin() + static_cast<std::ptrdiff_t>(count));
  }
  // Callbacks run without the mutex, since they will typically call get_mapped_range and unmap,
  // which lock it.
  for (auto& pending : ready) {
    if (!pending.callback) continue;
    if (pending.failure) {
      pending.callback(base::Unexpected(std::move(*pending.failure)));
    } else {
      pending.callback(MapResult());
    }
  }
}

}  // namespace detail

namespace {

// Takes in what the back end has finished (after a wait made without the device's lock, so that
// other threads went on creating and recording), runs the completed mappings' callbacks and answers
// whether the queue is empty.
bool finish_completed(detail::DeviceState& device, std::optional<SubmissionIndex> completed) {
  if (completed) {
    const std::scoped_lock lock(device.mutex);
    device.last_completed = std::max(device.last_completed, *completed);
  }
  detail::run_completed_maps(device);
  // Locks again after the callbacks, so work they submitted counts towards the answer.
  const std::scoped_lock lock(device.mutex);
  return device.last_completed >= device.last_submitted;
}

}  // namespace

bool Device::poll(PollType type) const {
  auto& device = *state_;
  // The blocking wait is evaluated as an argument, before finish_completed takes any lock.
  return finish_completed(device, type == PollType::Wait ? std::optional(device.backend->poll(true)) : std::nullopt);
}

// The result tells whether the whole queue is done, not just this index: with 7 submitted and 5
// completed, waiting for 5 answers false.
bool Device::wait_for_submission(SubmissionIndex index) const {
  auto& device = *state_;
  bool nothing_to_wait_for = false;
  {
    // Done already (another poll or a submission saw it finish first), or never submitted.
    const std::scoped_lock lock(device.mutex);
    // An index above last_submitted is not waited for, as nothing submitted so far would complete
    // it.
    nothing_to_wait_for = index <= device.last_completed || index > device.last_submitted;
  }
  // Either way the mappings that have completed meanwhile run now, as after a poll: a submission
  // that finished before this call was made must not leave its mappings for a later one.
  return finish_completed(
      device, nothing_to_wait_for ? std::nullopt : std::optional(device.backend->wait_for(index)));
}

}  // namespace platform::gpu
