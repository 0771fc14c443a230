#pragma once

// Poll-based asynchronous values: `Poll`, `Waker`, `Context`, the `Future`
// concept, the type-erased `BoxFuture` (one heap block) and `InlineFuture`
// (a fixed inline buffer, never the heap), `ready`, `poll_fn` and `block_on`.
//
// A future is a move-only object with `using Output = ...;` and
// `Poll<Output> poll(Context&)`. Polling either answers the output (ready) or
// pending; a future that answers pending has arranged for the context's waker
// to be woken once polling again may make progress. A future must not be
// polled again after it answered ready (the type-erased futures here check it
// in debug builds).
//
// This header is included by every reader of asynchronous input: keep it free
// of heavy includes.

#include <cassert>
#include <concepts>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvra_tasks {

// The pending state of a `Poll`: `return PENDING;`.
struct Pending {
  explicit constexpr Pending() = default;
};
inline constexpr Pending PENDING{};

// The answer of one poll: ready with a value, or pending. `Poll<T>` converts
// from a `T` (ready) and from `PENDING`.
template <class T>
class [[nodiscard]] Poll {
 public:
  using value_type = T;

  // Both conversions are implicit: `return PENDING;` and `return value;`.
  Poll(Pending) noexcept {}
  Poll(T value) noexcept(std::is_nothrow_move_constructible_v<T>) : ready_(true) {
    ::new (static_cast<void*>(&value_)) T(std::move(value));
  }
  static Poll ready(T value) { return Poll(std::move(value)); }

  Poll(Poll&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ready_(other.ready_) {
    if (ready_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
  }
  Poll(const Poll& other) requires std::copy_constructible<T> : ready_(other.ready_) {
    if (ready_) ::new (static_cast<void*>(&value_)) T(other.value_);
  }
  Poll& operator=(Poll&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      clear();
      if (other.ready_) {
        ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
        ready_ = true;
      }
    }
    return *this;
  }
  Poll& operator=(const Poll& other) requires std::copy_constructible<T> {
    if (this != &other) {
      clear();
      if (other.ready_) {
        ::new (static_cast<void*>(&value_)) T(other.value_);
        ready_ = true;
      }
    }
    return *this;
  }
  ~Poll() { clear(); }

  [[nodiscard]] bool is_ready() const noexcept { return ready_; }
  [[nodiscard]] bool is_pending() const noexcept { return !ready_; }

  // The value of a ready poll.
  [[nodiscard]] T& value() & noexcept {
    assert(ready_ && "the poll is pending");
    return value_;
  }
  [[nodiscard]] const T& value() const& noexcept {
    assert(ready_ && "the poll is pending");
    return value_;
  }
  // Moves the value of a ready poll out.
  [[nodiscard]] T take() {
    assert(ready_ && "the poll is pending");
    return std::move(value_);
  }

 private:
  void clear() noexcept {
    if (ready_) {
      value_.~T();
      ready_ = false;
    }
  }

  bool ready_ = false;
  union {
    T value_;
  };
};

template <>
class [[nodiscard]] Poll<void> {
 public:
  using value_type = void;

  constexpr Poll(Pending) noexcept {}
  static constexpr Poll ready() noexcept { return Poll(true); }

  [[nodiscard]] constexpr bool is_ready() const noexcept { return ready_; }
  [[nodiscard]] constexpr bool is_pending() const noexcept { return !ready_; }
  constexpr void take() const noexcept { assert(ready_ && "the poll is pending"); }

 private:
  explicit constexpr Poll(bool ready) noexcept : ready_(ready) {}
  bool ready_ = false;
};

// The operations behind a `Waker`. Every function receives the waker's data
// pointer. `clone` answers the data of a new waker for the same thing (often
// the same pointer with one more reference); `wake` wakes and gives up the
// waker's reference; `wake_by_ref` wakes and keeps it; `drop` gives it up.
// Every operation may be called from any thread.
struct WakerVTable {
  void* (*clone)(void* data) noexcept;
  void (*wake)(void* data) noexcept;
  void (*wake_by_ref)(void* data) noexcept;
  void (*drop)(void* data) noexcept;
};

namespace detail {
inline void* noop_waker_clone(void* data) noexcept { return data; }
inline void noop_waker_wake(void*) noexcept {}
inline constexpr WakerVTable NOOP_WAKER_VTABLE{&noop_waker_clone, &noop_waker_wake, &noop_waker_wake,
                                               &noop_waker_wake};
}  // namespace detail

// A handle that wakes the task waiting on a future: a data pointer and the
// operations on it. Copying clones, destroying drops. A default or moved-from
// waker wakes nothing.
class Waker {
 public:
  Waker() noexcept = default;
  // Adopts `data`, which holds one reference in the sense of `vtable`.
  Waker(const WakerVTable* vtable, void* data) noexcept : vtable_(vtable), data_(data) {}
  Waker(const Waker& other) noexcept : vtable_(other.vtable_), data_(other.vtable_->clone(other.data_)) {}
  Waker(Waker&& other) noexcept
      : vtable_(std::exchange(other.vtable_, &detail::NOOP_WAKER_VTABLE)),
        data_(std::exchange(other.data_, nullptr)) {}
  Waker& operator=(const Waker& other) noexcept {
    if (this != &other) *this = Waker(other);
    return *this;
  }
  Waker& operator=(Waker&& other) noexcept {
    if (this != &other) {
      vtable_->drop(data_);
      vtable_ = std::exchange(other.vtable_, &detail::NOOP_WAKER_VTABLE);
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  ~Waker() { vtable_->drop(data_); }

  // A waker that wakes nothing.
  [[nodiscard]] static Waker noop() noexcept { return Waker(); }

  // Wakes, giving up this waker: `std::move(waker).wake()`.
  void wake() && noexcept {
    const WakerVTable* vtable = std::exchange(vtable_, &detail::NOOP_WAKER_VTABLE);
    vtable->wake(std::exchange(data_, nullptr));
  }
  void wake_by_ref() const noexcept { vtable_->wake_by_ref(data_); }

  // True when both wake the same thing (same operations and data), so that a
  // stored waker need not be replaced.
  [[nodiscard]] bool will_wake(const Waker& other) const noexcept {
    return vtable_ == other.vtable_ && data_ == other.data_;
  }

  [[nodiscard]] const WakerVTable* vtable() const noexcept { return vtable_; }
  [[nodiscard]] void* data() const noexcept { return data_; }

 private:
  const WakerVTable* vtable_ = &detail::NOOP_WAKER_VTABLE;
  void* data_ = nullptr;
};

// What a poll is given: the waker of the task that polls.
class Context {
 public:
  explicit Context(const Waker& waker) noexcept : waker_(&waker) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  [[nodiscard]] const Waker& waker() const noexcept { return *waker_; }

 private:
  const Waker* waker_;
};

template <class F>
concept Future = std::is_object_v<F> && std::move_constructible<F> && requires(F& f, Context& cx) {
  typename F::Output;
  { f.poll(cx) } -> std::same_as<Poll<typename F::Output>>;
};

// A future that is ready at its first poll.
template <class T>
class Ready {
 public:
  using Output = T;
  explicit Ready(T value) : value_(std::move(value)) {}
  Poll<T> poll(Context&) {
    assert(!polled_ && "a future was polled after it was ready");
    polled_ = true;
    return Poll<T>(std::move(value_));
  }

 private:
  T value_;
  bool polled_ = false;
};

template <>
class Ready<void> {
 public:
  using Output = void;
  Poll<void> poll(Context&) {
    assert(!polled_ && "a future was polled after it was ready");
    polled_ = true;
    return Poll<void>::ready();
  }

 private:
  bool polled_ = false;
};

template <class T>
[[nodiscard]] Ready<std::decay_t<T>> ready(T&& value) {
  return Ready<std::decay_t<T>>(std::forward<T>(value));
}
[[nodiscard]] inline Ready<void> ready() { return {}; }

// A future whose poll is the callable `f(Context&) -> Poll<T>`.
template <class F>
class PollFn {
 public:
  using Output = typename std::invoke_result_t<F&, Context&>::value_type;
  explicit PollFn(F f) : f_(std::move(f)) {}
  Poll<Output> poll(Context& cx) { return f_(cx); }

 private:
  F f_;
};

template <class F>
[[nodiscard]] PollFn<std::decay_t<F>> poll_fn(F&& f) {
  return PollFn<std::decay_t<F>>(std::forward<F>(f));
}

namespace detail {
// A concrete future of T that an erased future `Erased` can take over. The
// exclusion of `Erased` itself comes first: checking `Future` on it asks
// whether it is move constructible, which would consider its converting
// constructor again.
template <class F, class Erased, class T>
concept ErasableFuture =
    !std::same_as<std::remove_cvref_t<F>, Erased> && Future<F> && std::same_as<typename F::Output, T>;
}  // namespace detail

// A future of T held on the heap behind its operations: one allocation when it
// is made from a concrete future, none when moved. The concrete future is
// destroyed as soon as it answers ready.
template <class T>
class BoxFuture {
 public:
  using Output = T;

  template <detail::ErasableFuture<BoxFuture, T> F>
  BoxFuture(F future) : data_(new F(std::move(future))), ops_(&OPS<F>) {}
  BoxFuture(BoxFuture&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), ops_(std::exchange(other.ops_, nullptr)) {}
  BoxFuture& operator=(BoxFuture&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      ops_ = std::exchange(other.ops_, nullptr);
    }
    return *this;
  }
  BoxFuture(const BoxFuture&) = delete;
  BoxFuture& operator=(const BoxFuture&) = delete;
  ~BoxFuture() { reset(); }

  // False once moved from or ready.
  [[nodiscard]] bool valid() const noexcept { return ops_ != nullptr; }

  Poll<T> poll(Context& cx) {
    assert(ops_ && "a future was polled after it was ready or moved");
    Poll<T> result = ops_->poll(data_, cx);
    if (result.is_ready()) reset();
    return result;
  }

 private:
  struct Ops {
    Poll<T> (*poll)(void* future, Context& cx);
    void (*drop)(void* future) noexcept;
  };
  template <class F>
  static constexpr Ops OPS{[](void* f, Context& cx) { return static_cast<F*>(f)->poll(cx); },
                           [](void* f) noexcept { delete static_cast<F*>(f); }};

  void reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->drop(std::exchange(data_, nullptr));
  }

  void* data_;
  const Ops* ops_;
};

namespace detail {
template <class F, std::size_t Bytes, std::size_t Align>
inline constexpr bool FITS_BUFFER = sizeof(F) <= Bytes && alignof(F) <= Align;
}  // namespace detail

// Whether a concrete future can live in the inline buffer of an
// `InlineFuture<T, Bytes, Align>`: it fits the size and the alignment, and it
// moves without throwing (a move relocates it from buffer to buffer).
template <class F, std::size_t Bytes, std::size_t Align>
concept FitsInline =
    Future<F> && std::is_nothrow_move_constructible_v<F> && detail::FITS_BUFFER<F, Bytes, Align>;

namespace detail {
template <class F, class Erased, class T, std::size_t Bytes, std::size_t Align>
concept InlineErasableFuture = ErasableFuture<F, Erased, T> && FitsInline<F, Bytes, Align>;
}  // namespace detail

// A future of T held in a fixed inline buffer of `Bytes` bytes aligned to
// `Align`: never a heap allocation. A concrete future that does not fit is
// refused at compile time (the constructor's constraint). The concrete
// future is destroyed as soon as it answers ready.
template <class T, std::size_t Bytes, std::size_t Align = alignof(void*)>
class InlineFuture {
 public:
  using Output = T;
  static constexpr std::size_t CAPACITY = Bytes;

  template <detail::InlineErasableFuture<InlineFuture, T, Bytes, Align> F>
  InlineFuture(F future) noexcept : ops_(&OPS<F>) {
    ::new (static_cast<void*>(storage_)) F(std::move(future));
  }
  InlineFuture(InlineFuture&& other) noexcept : ops_(std::exchange(other.ops_, nullptr)) {
    if (ops_) ops_->relocate(other.storage_, storage_);
  }
  InlineFuture& operator=(InlineFuture&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = std::exchange(other.ops_, nullptr);
      if (ops_) ops_->relocate(other.storage_, storage_);
    }
    return *this;
  }
  InlineFuture(const InlineFuture&) = delete;
  InlineFuture& operator=(const InlineFuture&) = delete;
  ~InlineFuture() { reset(); }

  // False once moved from or ready.
  [[nodiscard]] bool valid() const noexcept { return ops_ != nullptr; }

  Poll<T> poll(Context& cx) {
    assert(ops_ && "a future was polled after it was ready or moved");
    Poll<T> result = ops_->poll(storage_, cx);
    if (result.is_ready()) reset();
    return result;
  }

 private:
  struct Ops {
    Poll<T> (*poll)(void* future, Context& cx);
    // Moves the future from one buffer to the other and destroys the source.
    void (*relocate)(void* from, void* to) noexcept;
    void (*drop)(void* future) noexcept;
  };
  template <class F>
  static constexpr Ops OPS{[](void* f, Context& cx) { return std::launder(static_cast<F*>(f))->poll(cx); },
                           [](void* from, void* to) noexcept {
                             F* source = std::launder(static_cast<F*>(from));
                             ::new (to) F(std::move(*source));
                             source->~F();
                           },
                           [](void* f) noexcept { std::launder(static_cast<F*>(f))->~F(); }};

  void reset() noexcept {
    if (ops_) std::exchange(ops_, nullptr)->drop(storage_);
  }

  alignas(Align) unsigned char storage_[Bytes];
  const Ops* ops_;
};

namespace detail {
// Polls through `poll(state, cx)` on the calling thread until it answers true,
// sleeping on the thread's parker between wake-ups.
void block_on_erased(void* state, bool (*poll)(void* state, Context& cx));
}  // namespace detail

// Polls the future on the calling thread until it is ready, sleeping between
// wake-ups, and answers its output (an exception thrown by a poll leaves
// here). Never call it on a pool worker: the worker would wait instead of
// running the tasks the future may depend on.
template <Future F>
typename F::Output block_on(F future) {
  using T = typename F::Output;
  struct State {
    F* future;
    Poll<T> result;
  } state{&future, PENDING};
  detail::block_on_erased(&state, [](void* s, Context& cx) {
    auto& st = *static_cast<State*>(s);
    st.result = st.future->poll(cx);
    return st.result.is_ready();
  });
  return state.result.take();
}

}  // namespace kelvra_tasks
