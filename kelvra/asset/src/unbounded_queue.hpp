#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kelvra_asset::asset_queue {

// A first-in-first-out queue without a size limit that any number of threads
// push to and pop from at once, without a lock.
//
// The values live in a chain of rings. Each ring is a fixed array of slots
// with a sequence number per slot: 2p when the slot is free for the push at
// position p, 2p + 1 once that push has written it. A push claims a position
// with one compare-and-swap on the ring's tail, a pop with one on its head.
// A push that finds its ring full closes the ring (a flag in the tail word,
// after which no push claims a position in it), links a ring of twice the
// size behind it and goes on there; pops drain a closed ring to its last
// claimed position and then move on to the next. Rings are reused round and
// round while they do not fill up, so a queue that is drained regularly
// settles on one ring and allocates nothing more.
//
// Closed rings are kept (empty) until the queue is destroyed: no thread can
// hold on to a ring that is freed under it. They are at most as many as the
// doublings needed for the largest backlog ever held, and together no larger
// than the last ring.
//
// A pop that meets a position claimed by a push that is still writing it
// answers "empty" while the ring is open (the value is there on the next
// pop); in a closed ring it waits for the write, which is a few instructions
// away, since every later value sits behind it.
template <class T>
class UnboundedQueue {
  static_assert(std::is_nothrow_move_constructible_v<T>, "queued values must move without throwing");

 public:
  UnboundedQueue() : first_(new Ring(FIRST_CAPACITY)) {
    head_ring_.store(first_, std::memory_order_relaxed);
    tail_ring_.store(first_, std::memory_order_relaxed);
  }
  UnboundedQueue(const UnboundedQueue&) = delete;
  UnboundedQueue& operator=(const UnboundedQueue&) = delete;
  ~UnboundedQueue() {
    Ring* ring = first_;
    while (ring != nullptr) {
      Ring* next = ring->next.load(std::memory_order_relaxed);
      delete ring;
      ring = next;
    }
  }

  void push(T value) {
    Ring* ring = tail_ring_.load(std::memory_order_acquire);
    for (;;) {
      if (ring->push(value)) return;
      // Closed: go on in the ring behind it, linking one if nobody has yet.
      Ring* next = ring->next.load(std::memory_order_acquire);
      if (next == nullptr) {
        auto* fresh = new Ring(ring->capacity * 2);
        if (ring->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
          next = fresh;
        } else {
          delete fresh;
        }
      }
      Ring* expected = ring;
      tail_ring_.compare_exchange_strong(expected, next, std::memory_order_acq_rel,
                                         std::memory_order_relaxed);
      ring = next;
    }
  }

  // Takes the oldest value, or nothing when none is ready.
  [[nodiscard]] std::optional<T> try_pop() {
    Ring* ring = head_ring_.load(std::memory_order_acquire);
    for (;;) {
      std::optional<T> out;
      switch (ring->pop(out)) {
        case PopStatus::Taken:
          return out;
        case PopStatus::Empty:
          return std::nullopt;
        case PopStatus::Exhausted: {
          // The closing push links the next ring right after closing this
          // one; until it has, nothing was pushed behind it.
          Ring* next = ring->next.load(std::memory_order_acquire);
          if (next == nullptr) return std::nullopt;
          Ring* expected = ring;
          head_ring_.compare_exchange_strong(expected, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed);
          ring = next;
          break;
        }
      }
    }
  }

 private:
  static constexpr std::size_t FIRST_CAPACITY = 32;
  static constexpr std::size_t CLOSED = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  static constexpr std::size_t CACHE_LINE = 64;

  enum class PopStatus { Taken, Empty, Exhausted };

  struct Slot {
    std::atomic<std::size_t> sequence;
    alignas(T) unsigned char storage[sizeof(T)];
    T* value() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
  };

  struct Ring {
    explicit Ring(std::size_t size) : capacity(size), slots(std::make_unique<Slot[]>(size)) {
      for (std::size_t i = 0; i < capacity; ++i) slots[i].sequence.store(2 * i, std::memory_order_relaxed);
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
      // No thread works on the queue any more: every claimed position is written.
      const std::size_t end = tail.load(std::memory_order_relaxed) & ~CLOSED;
      for (std::size_t pos = head.load(std::memory_order_relaxed); pos < end; ++pos) {
        slots[pos % capacity].value()->~T();
      }
    }

    // Moves `value` in and answers true, or answers false (leaving `value`
    // alone) once the ring is closed.
    bool push(T& value) {
      std::size_t pos = tail.load(std::memory_order_relaxed);
      for (;;) {
        if ((pos & CLOSED) != 0) return false;
        Slot& slot = slots[pos % capacity];
        const auto diff =
            static_cast<std::ptrdiff_t>(slot.sequence.load(std::memory_order_acquire) - 2 * pos);
        if (diff == 0) {
          if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
            ::new (static_cast<void*>(slot.storage)) T(std::move(value));
            slot.sequence.store(2 * pos + 1, std::memory_order_release);
            return true;
          }
        } else if (diff < 0) {
          // The slot still holds the value of the previous round: full.
          if (tail.compare_exchange_weak(pos, pos | CLOSED, std::memory_order_relaxed)) return false;
        } else {
          pos = tail.load(std::memory_order_relaxed);
        }
      }
    }

    PopStatus pop(std::optional<T>& out) {
      std::size_t pos = head.load(std::memory_order_relaxed);
      for (;;) {
        Slot& slot = slots[pos % capacity];
        const auto diff =
            static_cast<std::ptrdiff_t>(slot.sequence.load(std::memory_order_acquire) - (2 * pos + 1));
        if (diff == 0) {
          if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
            out.emplace(std::move(*slot.value()));
            slot.value()->~T();
            slot.sequence.store(2 * (pos + capacity), std::memory_order_release);
            return PopStatus::Taken;
          }
        } else if (diff < 0) {
          // Nothing written at `pos` in this round yet.
          const std::size_t end = tail.load(std::memory_order_acquire);
          if ((end & CLOSED) == 0) return PopStatus::Empty;
          if ((end & ~CLOSED) == pos) return PopStatus::Exhausted;
          // Claimed before the ring closed and still being written.
          std::this_thread::yield();
          pos = head.load(std::memory_order_relaxed);
        } else {
          pos = head.load(std::memory_order_relaxed);
        }
      }
    }

    const std::size_t capacity;
    std::unique_ptr<Slot[]> slots;
    alignas(CACHE_LINE) std::atomic<std::size_t> head{0};
    alignas(CACHE_LINE) std::atomic<std::size_t> tail{0};
    std::atomic<Ring*> next{nullptr};
  };

  Ring* first_;
  alignas(CACHE_LINE) std::atomic<Ring*> head_ring_{nullptr};
  alignas(CACHE_LINE) std::atomic<Ring*> tail_ring_{nullptr};
};

}  // namespace kelvra_asset::asset_queue
