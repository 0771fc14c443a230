#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// An unbounded channel between the launcher's background threads and its window. Each background
// operation owns a Sender and sends its one result; the window polls the Receiver once per frame
// and never waits. Sending to a channel whose Receiver is gone does nothing and says so; the
// Receiver learns when every Sender is gone.
namespace ostrel_app {

template <class T>
class Receiver;

namespace channel_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::deque<T> queue;
  int senders = 1;
  bool receiver = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }

  // False when the receiving end has been dropped; the value is then discarded.
  bool send(T value) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return false;
    state_->queue.push_back(std::move(value));
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The oldest value sent and not yet taken, without waiting.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // True when nothing is queued and no Sender is left, so nothing will ever arrive.
  [[nodiscard]] bool disconnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && state_->senders == 0;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver = false;
    state_->queue.clear();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ostrel_app
