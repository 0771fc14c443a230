#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace platform::gltf {

// The bytes one load may hold at one time beyond the file itself. Every reader of file data charges
// what it is about to allocate before it allocates it (the parser's records, the buffers read from
// data URIs and files, the element lists of accessors, index lists, vertex data, morph images and
// names, matrices, key frames, decoded images, scene worlds, a step's working lists) and refuses the
// data when the charge does not fit, so a few bytes of file that declare a huge count, or a compact
// array of many small objects, cannot make a load allocate without bound. Shared by the tasks of
// one load: charges are atomic.
//
// What the loaded assets keep stays charged. What a step frees goes back: a working list is held
// under a `Charge`, which gives its bytes back when it ends, and a `Scope` gives back what was
// charged inside it when the data made there is dropped (a refused primitive's lists). So the
// budget bounds what the import holds at one time, not the sum of everything it ever made.
//
// The first refusal is kept, so that a reader which can only answer "no data" cannot turn a refusal
// into a file with something missing: the import asks `refusal()` after each part it reads and
// fails with it.
class ByteBudget {
 public:
  // What an import may hold: 1 GiB.
  static constexpr std::uint64_t DEFAULT_BYTES = std::uint64_t{1} << 30;

  // The first charge refused: the bytes it asked for (the largest count when the product does not
  // fit 64 bits) and what remained when it was asked.
  struct Refusal {
    std::uint64_t bytes = 0;
    std::uint64_t remaining = 0;
  };

  class Charge;
  class Scope;

  explicit ByteBudget(std::uint64_t bytes) noexcept : remaining_(bytes) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `count` x `size` bytes when they fit in what remains (the product computed without
  // overflow); false, taking nothing, when they do not. The first false is kept as the refusal.
  // The bytes stay taken: for what the import keeps.
  [[nodiscard]] bool charge(std::uint64_t count, std::uint64_t size) noexcept;
  // As `charge`, the bytes held by the answer and given back when it ends: for a working list,
  // which lives no longer than the answer. None, taking nothing, when they do not fit.
  [[nodiscard]] std::optional<Charge> hold(std::uint64_t count, std::uint64_t size) noexcept;
  // Gives back `bytes` that an earlier charge took, once what they paid for is freed.
  void give_back(std::uint64_t bytes) noexcept;

  [[nodiscard]] std::uint64_t remaining() const noexcept {
    return remaining_.load(std::memory_order_relaxed);
  }
  // The first refused charge, none while every charge was taken. Read it where the charging tasks
  // have joined the reader.
  [[nodiscard]] std::optional<Refusal> refusal() const noexcept;

  // The import calls `step_ended` at the end of each of its steps (and of each primitive), named,
  // once the step's working lists are freed and given back; a watch set here sees each call. For
  // measuring what an import holds against what it has charged.
  void watch_steps(std::function<void(std::string_view step)> watch) { watch_ = std::move(watch); }
  void step_ended(std::string_view step) const {
    if (watch_) watch_(step);
  }

 private:
  std::atomic<std::uint64_t> remaining_;
  std::atomic<bool> refused_{false};
  std::atomic<std::uint64_t> refused_bytes_{0};
  std::atomic<std::uint64_t> refused_remaining_{0};
  std::function<void(std::string_view)> watch_;
};

// Bytes taken from a budget and given back when the charge ends (or `release` is called), unless
// `keep` made them stay taken. Movable; a moved-from or default charge holds nothing.
class ByteBudget::Charge {
 public:
  Charge() noexcept = default;
  // Holds `bytes` already taken from `budget`.
  Charge(ByteBudget& budget, std::uint64_t bytes) noexcept : budget_(&budget), bytes_(bytes) {}
  Charge(Charge&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  Charge& operator=(Charge&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::exchange(other.budget_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() { release(); }

  [[nodiscard]] std::uint64_t bytes() const noexcept { return bytes_; }
  // Gives the bytes back now.
  void release() noexcept {
    if (budget_ != nullptr && bytes_ != 0) budget_->give_back(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
  }
  // Gives back `bytes` of the charge now (all of it when it holds fewer); the rest stays held.
  void release(std::uint64_t bytes) noexcept {
    bytes = bytes < bytes_ ? bytes : bytes_;
    if (budget_ != nullptr && bytes != 0) budget_->give_back(bytes);
    bytes_ -= bytes;
  }
  // The bytes stay taken: what they paid for passed to what the import keeps.
  void keep() noexcept {
    budget_ = nullptr;
    bytes_ = 0;
  }
  // Adds `other`'s bytes to this charge (both of one budget, or this one empty).
  void absorb(Charge&& other) noexcept {
    if (other.bytes_ == 0) return;
    if (budget_ == nullptr) budget_ = other.budget_;
    bytes_ += std::exchange(other.bytes_, 0);
    other.budget_ = nullptr;
  }

 private:
  ByteBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

// What a budget took, net of what it gave back, from the scope's start: given back when the scope
// ends, unless `keep` or `take` was called first. For the charges of a part made by many readers
// (a primitive, the parser's records) whose data is dropped whole when the part fails. Only the
// part's own charges may fall inside the scope: no other task charges the budget meanwhile.
class ByteBudget::Scope {
 public:
  explicit Scope(ByteBudget& budget) noexcept : budget_(&budget), start_(budget.remaining()) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { take().release(); }

  // The net bytes taken so far.
  [[nodiscard]] std::uint64_t taken() const noexcept {
    const std::uint64_t now = budget_ != nullptr ? budget_->remaining() : start_;
    return now < start_ ? start_ - now : 0;
  }
  // The bytes taken so far, as a charge of their own; the scope holds nothing after.
  [[nodiscard]] Charge take() noexcept {
    if (budget_ == nullptr) return {};
    Charge out(*budget_, taken());
    budget_ = nullptr;
    return out;
  }
  // The bytes taken stay taken.
  void keep() noexcept { budget_ = nullptr; }

 private:
  ByteBudget* budget_;
  std::uint64_t start_;
};

}  // namespace platform::gltf
