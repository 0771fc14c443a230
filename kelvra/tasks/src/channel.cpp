#include "kelvra_tasks/channel.hpp"

#include <platform/base/panic.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace kelvra_tasks::detail {

struct ChannelCore::Sync {
  std::mutex mutex;
  // Senders waiting for a free slot, receivers waiting for a value.
  std::condition_variable not_full;
  std::condition_variable not_empty;
  std::size_t senders = 1;
  std::size_t receivers = 1;
  // The ring: `len` values from slot `head` on.
  std::size_t head = 0;
  std::size_t len = 0;
  // The tasks whose receive is pending, each under its key. A send or the
  // closing wakes them all and clears the list: the one that finds the value
  // takes it, the others register again.
  std::vector<std::pair<std::uint64_t, Waker>> waiting;
  std::uint64_t next_key = 1;
};

namespace channel_core {

void wake_all(std::vector<std::pair<std::uint64_t, Waker>>& waiting) noexcept {
  for (auto& [key, waker] : waiting) std::move(waker).wake();
}

}  // namespace channel_core

ChannelCore::ChannelCore(std::size_t capacity) : capacity_(capacity), sync_(std::make_unique<Sync>()) {
  if (capacity == 0) platform::base::panic("a channel needs at least one slot");
}

ChannelCore::~ChannelCore() = default;

void ChannelCore::add_sender() noexcept {
  const std::lock_guard lock(sync_->mutex);
  ++sync_->senders;
}

void ChannelCore::add_receiver() noexcept {
  const std::lock_guard lock(sync_->mutex);
  ++sync_->receivers;
}

void ChannelCore::drop_sender() noexcept {
  std::vector<std::pair<std::uint64_t, Waker>> waiting;
  {
    const std::lock_guard lock(sync_->mutex);
    if (--sync_->senders != 0) return;
    waiting.swap(sync_->waiting);
  }
  sync_->not_empty.notify_all();
  channel_core::wake_all(waiting);
}

void ChannelCore::drop_receiver() noexcept {
  std::size_t head;
  std::size_t len;
  {
    const std::lock_guard lock(sync_->mutex);
    if (--sync_->receivers != 0) return;
    head = sync_->head;
    len = std::exchange(sync_->len, 0);
  }
  sync_->not_full.notify_all();
  // No receiver is left, so no thread reaches the buffer any more (a send
  // now fails before it looks at a slot): drop what it holds here, outside
  // the lock, since a value's destructor may do anything.
  for (std::size_t i = 0; i < len; ++i) discard((head + i) % capacity_);
}

ChannelCore::Status ChannelCore::send(void* value, bool wait) {
  std::vector<std::pair<std::uint64_t, Waker>> waiting;
  {
    std::unique_lock lock(sync_->mutex);
    for (;;) {
      if (sync_->receivers == 0) return Status::Disconnected;
      if (sync_->len < capacity_) break;
      if (!wait) return Status::Full;
      sync_->not_full.wait(lock);
    }
    put((sync_->head + sync_->len) % capacity_, value);
    ++sync_->len;
    waiting.swap(sync_->waiting);
  }
  sync_->not_empty.notify_one();
  channel_core::wake_all(waiting);
  return Status::Done;
}

ChannelCore::Status ChannelCore::receive(void* out, bool wait) {
  {
    std::unique_lock lock(sync_->mutex);
    for (;;) {
      if (sync_->len > 0) break;
      if (sync_->senders == 0) return Status::Disconnected;
      if (!wait) return Status::Empty;
      sync_->not_empty.wait(lock);
    }
    take(sync_->head, out);
    sync_->head = (sync_->head + 1) % capacity_;
    --sync_->len;
  }
  sync_->not_full.notify_one();
  return Status::Done;
}

ChannelCore::Status ChannelCore::poll_receive(void* out, const Waker& waker, std::uint64_t& key) {
  {
    const std::lock_guard lock(sync_->mutex);
    if (sync_->len == 0) {
      if (sync_->senders == 0) return Status::Disconnected;
      auto& waiting = sync_->waiting;
      auto it =
          std::find_if(waiting.begin(), waiting.end(), [&](const auto& entry) { return entry.first == key; });
      if (key != 0 && it != waiting.end()) {
        if (!it->second.will_wake(waker)) it->second = waker;
      } else {
        key = sync_->next_key++;
        waiting.emplace_back(key, waker);
      }
      return Status::Empty;
    }
    take(sync_->head, out);
    sync_->head = (sync_->head + 1) % capacity_;
    --sync_->len;
  }
  sync_->not_full.notify_one();
  return Status::Done;
}

void ChannelCore::forget_waiter(std::uint64_t key) noexcept {
  Waker dropped;
  const std::lock_guard lock(sync_->mutex);
  auto& waiting = sync_->waiting;
  auto it =
      std::find_if(waiting.begin(), waiting.end(), [&](const auto& entry) { return entry.first == key; });
  if (it == waiting.end()) return;
  // The waker is dropped after the lock is released (declared before it).
  dropped = std::move(it->second);
  waiting.erase(it);
}

bool ChannelCore::closed_for_senders() const noexcept {
  const std::lock_guard lock(sync_->mutex);
  return sync_->receivers == 0;
}

bool ChannelCore::closed_for_receivers() const noexcept {
  const std::lock_guard lock(sync_->mutex);
  return sync_->senders == 0;
}

std::size_t ChannelCore::len() const noexcept {
  const std::lock_guard lock(sync_->mutex);
  return sync_->len;
}

}  // namespace kelvra_tasks::detail
