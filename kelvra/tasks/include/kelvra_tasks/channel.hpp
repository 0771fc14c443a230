#pragma once

// `bounded<T>(capacity)`: a first-in first-out channel of at most `capacity`
// values between any number of senders and receivers, on any threads.
//
// - Sending waits while the channel is full (`send_blocking`) or fails at once
//   (`try_send`); a send fails, handing its value back, once every receiver
//   is gone.
// - Receiving waits on the thread (`recv_blocking`), fails at once
//   (`try_recv`), or is a future (`recv`) whose task waits without holding a
//   thread and is woken by the next send or by the channel closing.
// - Senders and receivers are copied to share a side. The channel closes for
//   receivers when the last sender is gone (what is buffered can still be
//   received) and for senders when the last receiver is gone; the values
//   still buffered are then dropped at once, on the thread that dropped that
//   receiver.
//
// The buffer and the waiting threads sit behind one lock; a value moves in
// and out under it. The core is type-erased (channel.cpp); only the slots
// are typed. Every end holds a shared reference to it.

#include "kelvra_tasks/future.hpp"

#include <platform/base/expected.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace kelvra_tasks {

// Why a receive gave no value.
enum class RecvError : std::uint8_t {
  // `try_recv` only: nothing is buffered, and a sender is left.
  Empty,
  // Nothing is buffered and every sender is gone.
  Disconnected,
};

// Why a send did not take its value.
enum class SendErrorKind : std::uint8_t {
  // `try_send` only: every slot is taken.
  Full,
  // Every receiver is gone.
  Disconnected,
};

// A failed send, with the value it did not take.
template <class T>
struct SendError {
  SendErrorKind kind;
  T value;
};

namespace detail {

// The untyped part of a channel: the counts of its ends, the ring positions
// of the buffer, the threads and tasks waiting, and the lock. The element
// slots are the typed subclass's; the core moves values through `put`, `take`
// and `discard` at the slot index it chose, with the lock held (`discard`:
// with the buffer unreachable to every other thread).
class ChannelCore {
 public:
  enum class Status : std::uint8_t { Done, Full, Empty, Disconnected };

  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;
  virtual ~ChannelCore();

  // One more end of a side (copying an end). The core starts with one of each.
  void add_sender() noexcept;
  void add_receiver() noexcept;
  // One end fewer. The last sender closes the channel for receivers, the last
  // receiver for senders, dropping what is buffered.
  void drop_sender() noexcept;
  void drop_receiver() noexcept;

  // Moves *value in (Done), or leaves it (Full, Disconnected). With `wait`,
  // waits while the channel is full and receivers are left.
  Status send(void* value, bool wait);
  // Moves the oldest value to `out` (Done), or gives Empty or Disconnected.
  // With `wait`, waits while the channel is empty and senders are left.
  Status receive(void* out, bool wait);
  // As `receive` without waiting; when it gives Empty, `waker` is woken by the
  // next send or the closing. `key` names this waiter (0: none yet): a later
  // poll with the same key replaces its waker instead of adding one.
  Status poll_receive(void* out, const Waker& waker, std::uint64_t& key);
  // Removes the waiter named by `key`, if it is still registered.
  void forget_waiter(std::uint64_t key) noexcept;

  [[nodiscard]] bool closed_for_senders() const noexcept;
  [[nodiscard]] bool closed_for_receivers() const noexcept;
  [[nodiscard]] std::size_t len() const noexcept;
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 protected:
  // Panics with "a channel needs at least one slot" when capacity is 0.
  explicit ChannelCore(std::size_t capacity);

  // Moves the T at `value` into the empty slot `index`.
  virtual void put(std::size_t index, void* value) = 0;
  // Moves the value of slot `index` into the empty std::optional<T> at `out`.
  virtual void take(std::size_t index, void* out) = 0;
  // Destroys the value of slot `index`.
  virtual void discard(std::size_t index) noexcept = 0;

 private:
  struct Sync;

  const std::size_t capacity_;
  std::unique_ptr<Sync> sync_;
};

template <class T>
class ChannelState final : public ChannelCore {
 public:
  explicit ChannelState(std::size_t capacity)
      : ChannelCore(capacity), slots_(std::make_unique<Slot[]>(capacity)) {}
  // Every slot is empty by now: the last receiver discards what is left.
  ~ChannelState() override = default;

 private:
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
    T* get() noexcept { return std::launder(reinterpret_cast<T*>(bytes)); }
  };

  void put(std::size_t index, void* value) override {
    ::new (static_cast<void*>(slots_[index].bytes)) T(std::move(*static_cast<T*>(value)));
  }
  void take(std::size_t index, void* out) override {
    T* slot = slots_[index].get();
    static_cast<std::optional<T>*>(out)->emplace(std::move(*slot));
    slot->~T();
  }
  void discard(std::size_t index) noexcept override { slots_[index].get()->~T(); }

  std::unique_ptr<Slot[]> slots_;
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
class RecvFuture;
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity);

// The sending side of a channel. Copies share the side; the side closes when
// the last copy is gone.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) noexcept : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (core_) core_->drop_sender();
  }

  // Queues the value, waiting while the channel is full. Fails with
  // Disconnected, handing the value back, once every receiver is gone.
  platform::base::Expected<void, SendError<T>> send_blocking(T value) const {
    return send(std::move(value), true);
  }
  // Queues the value when a slot is free; fails with Full or Disconnected.
  platform::base::Expected<void, SendError<T>> try_send(T value) const {
    return send(std::move(value), false);
  }

  // True once every receiver is gone.
  [[nodiscard]] bool is_closed() const noexcept { return core_->closed_for_senders(); }
  [[nodiscard]] std::size_t len() const noexcept { return core_->len(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return core_->capacity(); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> bounded<T>(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> core) noexcept : core_(std::move(core)) {}

  platform::base::Expected<void, SendError<T>> send(T value, bool wait) const {
    using Status = detail::ChannelCore::Status;
    switch (core_->send(&value, wait)) {
      case Status::Done:
        return {};
      case Status::Full:
        return platform::base::Unexpected(SendError<T>{SendErrorKind::Full, std::move(value)});
      default:
        return platform::base::Unexpected(SendError<T>{SendErrorKind::Disconnected, std::move(value)});
    }
  }

  std::shared_ptr<detail::ChannelState<T>> core_;
};

// The receiving side of a channel. Copies share the side; the side closes
// when the last copy (and the last pending `recv` future) is gone.
template <class T>
class Receiver {
 public:
  Receiver(const Receiver& other) noexcept : core_(other.core_) {
    if (core_) core_->add_receiver();
  }
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Receiver() {
    if (core_) core_->drop_receiver();
  }

  // The oldest value, waiting while the channel is empty; Disconnected once
  // it is empty and every sender is gone.
  platform::base::Expected<T, RecvError> recv_blocking() const { return receive(true); }
  // The oldest value, or Empty, or Disconnected; never waits.
  platform::base::Expected<T, RecvError> try_recv() const { return receive(false); }
  // A future of the oldest value (or Disconnected). It holds a receiver of its
  // own until it is ready or dropped, so it may outlive this one.
  [[nodiscard]] RecvFuture<T> recv() const { return RecvFuture<T>(core_); }

  // True once every sender is gone (values may still be buffered).
  [[nodiscard]] bool is_closed() const noexcept { return core_->closed_for_receivers(); }
  [[nodiscard]] std::size_t len() const noexcept { return core_->len(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return core_->capacity(); }

 private:
  friend std::pair<Sender<T>, Receiver<T>> bounded<T>(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> core) noexcept : core_(std::move(core)) {}

  platform::base::Expected<T, RecvError> receive(bool wait) const {
    std::optional<T> out;
    switch (core_->receive(&out, wait)) {
      case detail::ChannelCore::Status::Done:
        return std::move(*out);
      case detail::ChannelCore::Status::Empty:
        return platform::base::Unexpected(RecvError::Empty);
      default:
        return platform::base::Unexpected(RecvError::Disconnected);
    }
  }

  std::shared_ptr<detail::ChannelState<T>> core_;
};

// The future of one receive: ready with the oldest value, or with
// Disconnected once the channel is empty and every sender is gone. Between
// polls it keeps its task's waker with the channel.
template <class T>
class RecvFuture {
 public:
  using Output = platform::base::Expected<T, RecvError>;

  RecvFuture(RecvFuture&& other) noexcept
      : core_(std::move(other.core_)), key_(std::exchange(other.key_, 0)) {}
  RecvFuture& operator=(RecvFuture&&) = delete;
  RecvFuture(const RecvFuture&) = delete;
  RecvFuture& operator=(const RecvFuture&) = delete;
  ~RecvFuture() { reset(); }

  Poll<Output> poll(Context& cx) {
    assert(core_ && "a future was polled after it was ready");
    std::optional<T> out;
    const detail::ChannelCore::Status status = core_->poll_receive(&out, cx.waker(), key_);
    if (status == detail::ChannelCore::Status::Empty) return PENDING;
    reset();
    if (status == detail::ChannelCore::Status::Done) return Poll<Output>(Output(std::move(*out)));
    return Poll<Output>(Output(platform::base::Unexpected(RecvError::Disconnected)));
  }

 private:
  friend class Receiver<T>;
  explicit RecvFuture(std::shared_ptr<detail::ChannelState<T>> core) noexcept : core_(std::move(core)) {
    core_->add_receiver();
  }

  void reset() noexcept {
    if (!core_) return;
    if (key_ != 0) core_->forget_waiter(std::exchange(key_, 0));
    core_->drop_receiver();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> core_;
  std::uint64_t key_ = 0;
};

// A channel of `capacity` slots (at least one: 0 panics) with one sender and
// one receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelState<T>>(capacity);
  // The core starts with one end of each side.
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace kelvra_tasks
