#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Per-thread values of one type: each thread that asks gets its own T, made
// with T's default on the thread's first use and kept for the life of the
// container. A thread borrows its value exclusively; other threads' values
// are reached only through `for_each`, which must not overlap any borrow.
//
//   Parallel<std::vector<Entity>> outboxes;
//   {
//     auto outbox = outboxes.borrow_local_mut();
//     outbox->push_back(entity);
//   }
//   outboxes.for_each([](std::vector<Entity>& outbox) { flush(outbox); });
namespace kelvra_tasks {

namespace detail {
// Stops the program: the calling thread's value is already borrowed.
[[noreturn]] void panic_parallel_already_borrowed();
}  // namespace detail

template <class T>
class Parallel {
  struct Slot {
    T value{};
    bool borrowed = false;
  };

 public:
  // The exclusive borrow of one thread's value; releases it on destruction.
  class Borrow {
   public:
    Borrow(Borrow&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
    Borrow& operator=(Borrow&&) = delete;
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() {
      if (slot_ != nullptr) slot_->borrowed = false;
    }

    [[nodiscard]] T& get() const noexcept { return slot_->value; }
    [[nodiscard]] T& operator*() const noexcept { return slot_->value; }
    [[nodiscard]] T* operator->() const noexcept { return &slot_->value; }

   private:
    friend class Parallel;
    explicit Borrow(Slot* slot) noexcept : slot_(slot) {}
    Slot* slot_;
  };

  Parallel() = default;
  Parallel(const Parallel&) = delete;
  Parallel& operator=(const Parallel&) = delete;
  // Takes over every thread's value; no borrow of `other` may be open.
  Parallel(Parallel&& other) noexcept {
    const std::lock_guard lock(other.mutex_);
    slots_ = std::move(other.slots_);
  }
  Parallel& operator=(Parallel&&) = delete;

  // The calling thread's value, made on its first use. Stops the program when
  // this thread already holds an open borrow of it.
  [[nodiscard]] Borrow borrow_local_mut() {
    Slot& slot = local_slot();
    if (slot.borrowed) detail::panic_parallel_already_borrowed();
    slot.borrowed = true;
    return Borrow(&slot);
  }

  // Calls `f(T&)` with every thread's value, in the order the threads first
  // used the container. No borrow may be open meanwhile.
  template <class F>
  void for_each(F&& f) {
    const std::lock_guard lock(mutex_);
    for (auto& entry : slots_) f(entry.second->value);
  }

  // How many threads have a value.
  [[nodiscard]] std::size_t len() const {
    const std::lock_guard lock(mutex_);
    return slots_.size();
  }

 private:
  Slot& local_slot() {
    const std::thread::id self = std::this_thread::get_id();
    const std::lock_guard lock(mutex_);
    for (auto& entry : slots_) {
      if (entry.first == self) return *entry.second;
    }
    slots_.emplace_back(self, std::make_unique<Slot>());
    return *slots_.back().second;
  }

  mutable std::mutex mutex_;
  // Few threads take part, so a list searched in order beats a hash map; the
  // values live behind pointers so that growing the list never moves them.
  std::vector<std::pair<std::thread::id, std::unique_ptr<Slot>>> slots_;
};

}  // namespace kelvra_tasks
