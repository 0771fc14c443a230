/*
 * Carries instants from a sending end to a receiving end through a shared queue of two, answering
 * with a status instead of waiting when the queue is full or empty. Both ends hold the same
 * Channel by shared pointer, so it lives until the last one lets go. An end clears its own alive
 * flag when it is destroyed or replaced, and the other end reads that flag to report Disconnected.
 * A moved-from end has no channel and reports Disconnected itself.
 */
#include "kelvra_time/time_channel.hpp"

#include <atomic>
#include <cstddef>

namespace kelvra_time {
namespace time_channel_detail {

// A bounded queue of two cells, safe for any number of senders and receivers
// without a lock. Each cell's sequence number says whose turn it is: equal to
// the write position when the cell is free for that write, one past the read
// position when it holds that read's instant.
struct Channel {
  // Two is the least this scheme allows: with one cell, the number that marks write 0 as readable,
  // 1, would also mark the cell free for write 1.
  static constexpr std::size_t CAPACITY = 2;

  struct Cell {
    std::atomic<std::size_t> sequence;
    Instant instant;
  };

  Channel() noexcept {
    for (std::size_t i = 0; i < CAPACITY; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
  }

  bool push(Instant instant) noexcept {
    std::size_t pos = write_pos.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells[pos % CAPACITY];
      const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
      // The signed difference stays right when the counters wrap. With both cells unread, write 2
      // looks at cell 0, finds sequence 1 and gets -1. A positive value means another sender took
      // this position first.
      const auto turn = static_cast<std::ptrdiff_t>(sequence - pos);
      if (turn == 0) {
        if (write_pos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.instant = instant;
          // Stored after the instant is written; the release pairs with the acquire load in pop,
          // so a receiver that sees pos + 1 also sees the instant.
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (turn < 0) {
        return false;  // the cell still holds an unread instant: full
      } else {
        pos = write_pos.load(std::memory_order_relaxed);
      }
    }
  }

  bool pop(Instant& out) noexcept {
    std::size_t pos = read_pos.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells[pos % CAPACITY];
      const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto turn = static_cast<std::ptrdiff_t>(sequence - (pos + 1));
      if (turn == 0) {
        if (read_pos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          out = cell.instant;
          // Hands the cell to the write one lap later: after read 0, cell 0 is free for write 2.
          cell.sequence.store(pos + CAPACITY, std::memory_order_release);
          return true;
        }
      } else if (turn < 0) {
        return false;  // nothing written there yet: empty
      } else {
        pos = read_pos.load(std::memory_order_relaxed);
      }
    }
  }

  Cell cells[CAPACITY];
  std::atomic<std::size_t> write_pos{0};
  std::atomic<std::size_t> read_pos{0};
  std::atomic<bool> sender_alive{true};
  std::atomic<bool> receiver_alive{true};
};

}  // namespace time_channel_detail

using time_channel_detail::Channel;

TimeSender::TimeSender(std::shared_ptr<Channel> channel) noexcept : channel_(std::move(channel)) {}

TimeSender& TimeSender::operator=(TimeSender&& other) noexcept {
  // Without this check, self-assignment would mark the live channel as abandoned.
  if (this != &other) {
    if (channel_) channel_->sender_alive.store(false, std::memory_order_release);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

TimeSender::~TimeSender() {
  if (channel_) channel_->sender_alive.store(false, std::memory_order_release);
}

TrySendStatus TimeSender::try_send(Instant instant) const noexcept {
  if (!channel_ || !channel_->receiver_alive.load(std::memory_order_acquire))
    return TrySendStatus::Disconnected;
  return channel_->push(instant) ? TrySendStatus::Sent : TrySendStatus::Full;
}

TimeReceiver::TimeReceiver(std::shared_ptr<Channel> channel) noexcept : channel_(std::move(channel)) {}

TimeReceiver& TimeReceiver::operator=(TimeReceiver&& other) noexcept {
  if (this != &other) {
    if (channel_) channel_->receiver_alive.store(false, std::memory_order_release);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

TimeReceiver::~TimeReceiver() {
  if (channel_) channel_->receiver_alive.store(false, std::memory_order_release);
}

platform::base::Expected<Instant, TryRecvError> TimeReceiver::try_recv() const noexcept {
  using platform::base::Unexpected;
  if (!channel_) return Unexpected(TryRecvError::Disconnected);
  Instant instant;
  if (channel_->pop(instant)) return instant;
  // A sender may push and then go between the failed pop and this load. The acquire pairs with its
  // release store, so once the flag reads false the second pop can see what was sent.
  if (channel_->sender_alive.load(std::memory_order_acquire)) return Unexpected(TryRecvError::Empty);
  // Instants sent before the sender went are still delivered.
  if (channel_->pop(instant)) return instant;
  return Unexpected(TryRecvError::Disconnected);
}

std::pair<TimeSender, TimeReceiver> create_time_channels() {
  auto channel = std::make_shared<Channel>();
  return {TimeSender(channel), TimeReceiver(channel)};
}

}  // namespace kelvra_time
