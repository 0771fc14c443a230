#pragma once

#include <platform/base/duration.hpp>
#include <platform/base/expected.hpp>

#include <cstdint>
#include <memory>
#include <utility>

// The channel on which the render side hands each rendered frame's instant to
// the main world: bounded to two instants, oldest first, and neither end ever
// waits: a send on a full channel and a receive on an empty one return at
// once with their status. Each end owns its side; dropping one disconnects
// the channel for the other.
namespace kelvra_time {

using platform::base::Instant;

namespace time_channel_detail {
struct Channel;
}  // namespace time_channel_detail

// What a send did: the instant is queued, or refused because two are waiting
// already, or refused because the receiving end is gone.
enum class TrySendStatus : std::uint8_t { Sent, Full, Disconnected };
// Why a receive gave no instant: none is waiting, or none is waiting and the
// sending end is gone.
enum class TryRecvError : std::uint8_t { Empty, Disconnected };

class TimeReceiver;

// Resource of the render world: the sending end.
class TimeSender {
 public:
  TimeSender(TimeSender&&) noexcept = default;
  TimeSender& operator=(TimeSender&& other) noexcept;
  ~TimeSender();

  TrySendStatus try_send(Instant instant) const noexcept;

 private:
  friend std::pair<TimeSender, TimeReceiver> create_time_channels();
  explicit TimeSender(std::shared_ptr<time_channel_detail::Channel> channel) noexcept;

  std::shared_ptr<time_channel_detail::Channel> channel_;
};

// Resource of the main world: the receiving end.
class TimeReceiver {
 public:
  TimeReceiver(TimeReceiver&&) noexcept = default;
  TimeReceiver& operator=(TimeReceiver&& other) noexcept;
  ~TimeReceiver();

  // The oldest waiting instant.
  platform::base::Expected<Instant, TryRecvError> try_recv() const noexcept;

 private:
  friend std::pair<TimeSender, TimeReceiver> create_time_channels();
  explicit TimeReceiver(std::shared_ptr<time_channel_detail::Channel> channel) noexcept;

  std::shared_ptr<time_channel_detail::Channel> channel_;
};

// The two ends of a new channel of capacity 2.
[[nodiscard]] std::pair<TimeSender, TimeReceiver> create_time_channels();

}  // namespace kelvra_time
