#pragma once
// `Async<T>`: a coroutine that is a future. A function returning `Async<T>`
// may `co_await` any future (a `Task`, a `BoxFuture`, a reader's future, another
// `Async`) and `co_return` its value; polling the `Async` runs the body up to
// its next suspension. So a procedure with several waits reads as straight
// code instead of a hand-written state machine.
//
//   Async<int> twice(Task<int> task) {
//     int value = co_await std::move(task);
//     co_return value * 2;
//   }
//
// Semantics:
// - The body starts at the first poll, not at the call.
// - `co_await f` polls `f` at once with the polling context; a ready future
//   goes on without suspending. A pending one suspends the body; later polls
//   poll `f` again and resume the body once it is ready.
// - An exception leaving the body is raised from the poll that ran it. An
//   exception raised by an awaited future's poll reaches the body at its
//   `co_await`, where a `try` around it catches it.
// - Dropping an `Async` that has not finished destroys its frame at the
//   suspension point: locals (and the awaited future) are destroyed, nothing
//   more of the body runs. That is how a task is cancelled.
//
// Arguments are copied into the frame when they are taken by value; take
// views and references only to what outlives the future. Lambdas with
// captures must not be coroutines (the frame keeps a reference to the
// lambda object, not a copy of it).
#include "kelvra_tasks/future.hpp"

#include <cassert>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvra_tasks {

template <class T>
class Async;

namespace async_detail {

// What the body and its awaiters share: the context of the poll that runs it
// and, while suspended, the awaiter to poll before resuming.
struct PromiseBase {
  Context* cx = nullptr;
  void* awaiter = nullptr;
  bool (*poll_awaiter)(void* awaiter, Context& cx) = nullptr;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <Future F>
class Awaiter {
 public:
  using Output = typename F::Output;

  Awaiter(F future, PromiseBase& promise) : future_(std::move(future)), promise_(&promise) {}

  bool await_ready() { return poll_once(*promise_->cx); }
  void await_suspend(std::coroutine_handle<>) noexcept {
    promise_->awaiter = this;
    promise_->poll_awaiter = &Awaiter::poll_stored;
  }
  Output await_resume() {
    if (error_) std::rethrow_exception(std::move(error_));
    assert(result_.has_value() && result_->is_ready());
    if constexpr (std::is_void_v<Output>) {
      return;
    } else {
      return result_->take();
    }
  }

 private:
  // True once the future is ready (or threw, which is ready too: the body
  // sees the exception at its co_await).
  bool poll_once(Context& cx) {
    if constexpr (std::is_void_v<Output>) {
      try {
        if (future_.poll(cx).is_ready()) result_.emplace(Poll<void>::ready());
      } catch (...) {
        error_ = std::current_exception();
        return true;
      }
    } else {
      try {
        Poll<Output> poll = future_.poll(cx);
        if (poll.is_ready()) result_.emplace(std::move(poll));
      } catch (...) {
        error_ = std::current_exception();
        return true;
      }
    }
    return result_.has_value();
  }
  static bool poll_stored(void* self, Context& cx) { return static_cast<Awaiter*>(self)->poll_once(cx); }

  F future_;
  PromiseBase* promise_;
  std::optional<Poll<Output>> result_;
  std::exception_ptr error_;
};

template <class T, class Promise>
struct PromiseOf : PromiseBase {
  template <class F>
  requires Future<std::remove_cvref_t<F>>
  Awaiter<std::remove_cvref_t<F>> await_transform(F&& future) {
    return Awaiter<std::remove_cvref_t<F>>(std::forward<F>(future), *this);
  }

  Async<T> get_return_object() noexcept;
};

template <class T>
struct Promise : PromiseOf<T, Promise<T>> {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseOf<void, Promise<void>> {
  void return_void() noexcept {}
};

}  // namespace async_detail

template <class T>
class [[nodiscard]] Async {
 public:
  using Output = T;
  using promise_type = async_detail::Promise<T>;

  Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Async& operator=(Async&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Async(const Async&) = delete;
  Async& operator=(const Async&) = delete;
  ~Async() { reset(); }

  Poll<T> poll(Context& cx) {
    assert(handle_ && !handle_.done() && "an Async was polled after it was ready");
    promise_type& promise = handle_.promise();
    if (promise.poll_awaiter != nullptr) {
      if (!promise.poll_awaiter(promise.awaiter, cx)) return PENDING;
      promise.poll_awaiter = nullptr;
      promise.awaiter = nullptr;
    }
    promise.cx = &cx;
    handle_.resume();
    promise.cx = nullptr;
    if (!handle_.done()) return PENDING;
    if (promise.error) {
      std::exception_ptr error = std::move(promise.error);
      reset();
      std::rethrow_exception(std::move(error));
    }
    if constexpr (std::is_void_v<T>) {
      reset();
      return Poll<void>::ready();
    } else {
      T value = std::move(*promise.value);
      reset();
      return Poll<T>(std::move(value));
    }
  }

 private:
  friend struct async_detail::PromiseOf<T, promise_type>;
  explicit Async(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  void reset() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

template <class T, class Promise>
Async<T> async_detail::PromiseOf<T, Promise>::get_return_object() noexcept {
  return Async<T>(std::coroutine_handle<Promise>::from_promise(static_cast<Promise&>(*this)));
}

}  // namespace kelvra_tasks
