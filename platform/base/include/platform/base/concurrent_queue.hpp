#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::base {

// A first-in-first-out queue that any number of threads may push to and pop
// from at the same time.
//
// Bounded form (`ConcurrentQueue<T>(capacity)`): a fixed ring of `capacity`
// slots, lock-free for producers and consumers. Each slot carries a sequence
// number: 2p when it is free for the push at position p, 2p + 1 once that push
// has written it (and the pop at position p may take it). A push or pop is one
// compare-and-swap on the shared position plus one store on the slot;
// `push_bulk` and `pop_bulk` claim a run of slots with a single
// compare-and-swap.
// `push` fails when every slot is full.
//
// A push and `empty` are sequentially consistent: when one thread pushes and
// then reads some atomic flag, and another thread writes that flag
// (sequentially consistent) and then calls `empty`, at least one of them sees
// the other's write. Sleep/wake protocols rely on this.
//
// Unbounded form (`ConcurrentQueue<T>()`): a mutex-protected deque; `push`
// always succeeds.
//
// Construction, destruction and move assignment are not concurrent
// operations: the owner replaces a queue only while no thread uses it.
template <class T>
class ConcurrentQueue {
  static_assert(std::is_nothrow_move_constructible_v<T>, "queued values must move without throwing");

 public:
  // An unbounded queue.
  ConcurrentQueue() : unbounded_(std::make_unique<Unbounded>()) {}

  // A bounded queue of `capacity` slots (at least one).
  explicit ConcurrentQueue(std::size_t capacity) : bounded_(std::make_unique<Bounded>(capacity)) {}

  ConcurrentQueue(ConcurrentQueue&&) noexcept = default;
  ConcurrentQueue& operator=(ConcurrentQueue&&) noexcept = default;
  ConcurrentQueue(const ConcurrentQueue&) = delete;
  ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;
  ~ConcurrentQueue() = default;

  [[nodiscard]] bool is_bounded() const noexcept { return bounded_ != nullptr; }

  // The slot count of a bounded queue; nothing for an unbounded one.
  [[nodiscard]] std::optional<std::size_t> capacity() const noexcept {
    if (bounded_) return bounded_->capacity;
    return std::nullopt;
  }

  // Appends `value`. Answers false, leaving `value` untouched, when the queue
  // is bounded and full.
  [[nodiscard]] bool push(T&& value) {
    if (bounded_) return bounded_->push(value);
    std::lock_guard lock(unbounded_->mutex);
    unbounded_->items.push_back(std::move(value));
    return true;
  }

  [[nodiscard]] bool push(const T& value) {
    T copy(value);
    return push(std::move(copy));
  }

  // Appends up to `count` values, each taken from `in()` (which must not
  // throw) as its slot is filled; answers how many it appended (fewer when a
  // bounded queue fills up; `in` is then not called for the rest). The
  // bounded form claims the slots with one compare-and-swap.
  template <class In>
  std::size_t push_bulk(std::size_t count, In&& in) {
    if (bounded_) return bounded_->push_bulk(count, in);
    std::lock_guard lock(unbounded_->mutex);
    for (std::size_t i = 0; i < count; ++i) unbounded_->items.push_back(in());
    return count;
  }

  // Takes the oldest value, or nothing when the queue is empty.
  [[nodiscard]] std::optional<T> pop() {
    if (bounded_) return bounded_->pop();
    std::lock_guard lock(unbounded_->mutex);
    if (unbounded_->items.empty()) return std::nullopt;
    std::optional<T> out(std::move(unbounded_->items.front()));
    unbounded_->items.pop_front();
    return out;
  }

  // Takes up to `max` of the oldest values, handing each to `out` (oldest
  // first); answers how many it took. The bounded form claims them with one
  // compare-and-swap.
  template <class Out>
  std::size_t pop_bulk(std::size_t max, Out&& out) {
    if (bounded_) return bounded_->pop_bulk(max, out);
    std::lock_guard lock(unbounded_->mutex);
    std::size_t n = 0;
    for (; n < max && !unbounded_->items.empty(); ++n) {
      out(std::move(unbounded_->items.front()));
      unbounded_->items.pop_front();
    }
    return n;
  }

  // A snapshot: exact only when no other thread pushes or pops meanwhile.
  [[nodiscard]] bool empty() const {
    if (bounded_) return bounded_->empty();
    std::lock_guard lock(unbounded_->mutex);
    return unbounded_->items.empty();
  }

 private:
  static constexpr std::size_t CACHE_LINE = 64;

  struct Slot {
    std::atomic<std::size_t> sequence;
    alignas(T) unsigned char storage[sizeof(T)];
    T* value() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
  };

  struct Bounded {
    explicit Bounded(std::size_t cap)
        : capacity(cap == 0 ? 1 : cap), slots(std::make_unique<Slot[]>(capacity)) {
      for (std::size_t i = 0; i < capacity; ++i) slots[i].sequence.store(2 * i, std::memory_order_relaxed);
    }
    Bounded(const Bounded&) = delete;
    Bounded& operator=(const Bounded&) = delete;
    ~Bounded() {
      while (pop()) {
      }
    }

    bool push(T& value) {
      std::size_t pos = tail.load(std::memory_order_relaxed);
      for (;;) {
        Slot& slot = slots[pos % capacity];
        const auto diff =
            static_cast<std::ptrdiff_t>(slot.sequence.load(std::memory_order_acquire) - 2 * pos);
        if (diff == 0) {
          // Free for this round: claim it by moving the tail past it.
          if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
            ::new (static_cast<void*>(slot.storage)) T(std::move(value));
            slot.sequence.store(2 * pos + 1, std::memory_order_seq_cst);
            return true;
          }
        } else if (diff < 0) {
          // Still holds the value of the previous round: full.
          return false;
        } else {
          pos = tail.load(std::memory_order_relaxed);
        }
      }
    }

    template <class In>
    std::size_t push_bulk(std::size_t count, In& in) {
      if (count == 0) return 0;
      std::size_t pos = tail.load(std::memory_order_relaxed);
      for (;;) {
        // The run of free slots from `pos`; they stay free until a push
        // moves the tail past them, which the claim below rules out.
        std::size_t n = 0;
        std::ptrdiff_t first_diff = 0;
        while (n < count && n < capacity) {
          const std::size_t at = pos + n;
          const auto diff = static_cast<std::ptrdiff_t>(
              slots[at % capacity].sequence.load(std::memory_order_acquire) - 2 * at);
          if (n == 0) first_diff = diff;
          if (diff != 0) break;
          ++n;
        }
        if (n == 0) {
          if (first_diff < 0) return 0;
          pos = tail.load(std::memory_order_relaxed);
          continue;
        }
        if (tail.compare_exchange_weak(pos, pos + n, std::memory_order_relaxed)) {
          for (std::size_t i = 0; i < n; ++i) {
            Slot& slot = slots[(pos + i) % capacity];
            ::new (static_cast<void*>(slot.storage)) T(in());
            slot.sequence.store(2 * (pos + i) + 1, std::memory_order_seq_cst);
          }
          return n;
        }
      }
    }

    std::optional<T> pop() {
      std::size_t pos = head.load(std::memory_order_relaxed);
      for (;;) {
        Slot& slot = slots[pos % capacity];
        const auto diff =
            static_cast<std::ptrdiff_t>(slot.sequence.load(std::memory_order_acquire) - (2 * pos + 1));
        if (diff == 0) {
          if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
            std::optional<T> out(std::move(*slot.value()));
            slot.value()->~T();
            slot.sequence.store(2 * (pos + capacity), std::memory_order_release);
            return out;
          }
        } else if (diff < 0) {
          // Not yet written for this round: empty.
          return std::nullopt;
        } else {
          pos = head.load(std::memory_order_relaxed);
        }
      }
    }

    template <class Out>
    std::size_t pop_bulk(std::size_t max, Out& out) {
      if (max == 0) return 0;
      std::size_t pos = head.load(std::memory_order_relaxed);
      for (;;) {
        // The run of written slots from `pos`. They stay written until a pop
        // moves the head past them, which the claim below rules out.
        std::size_t n = 0;
        std::ptrdiff_t first_diff = 0;
        while (n < max && n < capacity) {
          const std::size_t at = pos + n;
          const auto diff = static_cast<std::ptrdiff_t>(
              slots[at % capacity].sequence.load(std::memory_order_acquire) - (2 * at + 1));
          if (n == 0) first_diff = diff;
          if (diff != 0) break;
          ++n;
        }
        if (n == 0) {
          if (first_diff < 0) return 0;
          pos = head.load(std::memory_order_relaxed);
          continue;
        }
        if (head.compare_exchange_weak(pos, pos + n, std::memory_order_relaxed)) {
          for (std::size_t i = 0; i < n; ++i) {
            Slot& slot = slots[(pos + i) % capacity];
            out(std::move(*slot.value()));
            slot.value()->~T();
            slot.sequence.store(2 * (pos + i + capacity), std::memory_order_release);
          }
          return n;
        }
      }
    }

    bool empty() const {
      std::size_t pos = head.load(std::memory_order_seq_cst);
      for (;;) {
        const auto diff = static_cast<std::ptrdiff_t>(
            slots[pos % capacity].sequence.load(std::memory_order_seq_cst) - (2 * pos + 1));
        if (diff == 0) return false;
        if (diff < 0) return true;
        // Taken since `pos` was read: look at the new head.
        pos = head.load(std::memory_order_seq_cst);
      }
    }

    const std::size_t capacity;
    std::unique_ptr<Slot[]> slots;
    alignas(CACHE_LINE) std::atomic<std::size_t> head{0};
    alignas(CACHE_LINE) std::atomic<std::size_t> tail{0};
  };

  struct Unbounded {
    mutable std::mutex mutex;
    std::deque<T> items;
  };

  std::unique_ptr<Bounded> bounded_;
  std::unique_ptr<Unbounded> unbounded_;
};

}  // namespace platform::base
