/*
 * Keeps either a value or an error in one union, with a flag that tells which member is alive.
 * Constructors set the flag and build that member in place; copying, moving, assignment and
 * destruction read the flag to choose the member they act on. Failures enter through a wrapper
 * type, which sets them apart from values even when both have the same type. Callers test the
 * result before dereferencing it or reading its error, since those accessors check nothing, while
 * value() throws. A specialisation for void stores just the error.
 */
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// A value or an error: the engine's result type. It has the shape and names
// of the standard one (has_value, value, error, operator*, operator->), which
// not every compiler this code builds with offers yet.
namespace platform::base {

template <class E>
class Unexpected {
 public:
  // The default for Err lets a braced initialiser work as the argument, since braces give nothing
  // to deduce from.
  template <class Err = E>
    requires std::is_constructible_v<E, Err&&>
  constexpr explicit Unexpected(Err&& error) : error_(std::forward<Err>(error)) {}

  [[nodiscard]] constexpr E& error() & noexcept { return error_; }
  [[nodiscard]] constexpr const E& error() const& noexcept { return error_; }
  [[nodiscard]] constexpr E&& error() && noexcept { return std::move(error_); }

 private:
  E error_;
};

// Takes its argument by value, so references and arrays decay: Unexpected("bad") becomes
// Unexpected<const char*>.
template <class E>
Unexpected(E) -> Unexpected<E>;

// Thrown by value() of a result that holds an error.
class BadExpectedAccess : public std::exception {
 public:
  // The exception does not carry the stored error; a handler that needs it must read error() from
  // the result.
  [[nodiscard]] const char* what() const noexcept override { return "bad access to an expected without a value"; }
};

template <class T, class E>
class Expected {
 public:
  using value_type = T;
  using error_type = E;

  constexpr Expected()
    requires std::is_default_constructible_v<T>
      : has_value_(true) {
    // Value-initialises, so a default-constructed Expected<int, E> holds 0.
    std::construct_at(&value_);
  }
  // The two exclusions keep this greedy template away from other constructors: without the first,
  // copying a non-const Expected would match U&& better than const Expected&.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>> && std::is_constructible_v<T, U &&>)
  constexpr Expected(U&& value) : has_value_(true) {  // NOLINT: implicit like the standard one
    std::construct_at(&value_, std::forward<U>(value));
  }
  // G may differ from E: a function returning Expected<int, std::string> can return
  // Unexpected("bad"), and the string is built here from the const char*.
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr Expected(const Unexpected<G>& error) : has_value_(false) {  // NOLINT
    std::construct_at(&error_, error.error());
  }
  template <class G>
    requires std::is_constructible_v<E, G &&>
  constexpr Expected(Unexpected<G>&& error) : has_value_(false) {  // NOLINT
    // Moving the wrapper selects its && overload of error(), so the error is moved rather than
    // copied.
    std::construct_at(&error_, std::move(error).error());
  }

  constexpr Expected(const Expected& other) : has_value_(other.has_value_) {
    if (has_value_) {
      std::construct_at(&value_, other.value_);
    } else {
      std::construct_at(&error_, other.error_);
    }
  }
  // The source keeps its flag and a moved-from member, which its own destructor still destroys.
  constexpr Expected(Expected&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                                std::is_nothrow_move_constructible_v<E>)
      : has_value_(other.has_value_) {
    if (has_value_) {
// GCC 12 at -O3 takes the value of an `Expected` that holds an error as read here (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      std::construct_at(&value_, std::move(other.value_));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    } else {
      std::construct_at(&error_, std::move(other.error_));
    }
  }
  // The parameter is already a separate object when the body starts, so self-assignment never
  // reads the member destroyed here, and a copy that throws does so before this object is touched.
  constexpr Expected& operator=(Expected other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                                         std::is_nothrow_move_constructible_v<E>) {
    destroy();
    has_value_ = other.has_value_;
    if (has_value_) {
      std::construct_at(&value_, std::move(other.value_));
    } else {
      std::construct_at(&error_, std::move(other.error_));
    }
    return *this;
  }
  constexpr ~Expected() { destroy(); }

  [[nodiscard]] constexpr bool has_value() const noexcept { return has_value_; }
  constexpr explicit operator bool() const noexcept { return has_value_; }

  [[nodiscard]] constexpr T& operator*() & noexcept { return value_; }
  [[nodiscard]] constexpr const T& operator*() const& noexcept { return value_; }
  [[nodiscard]] constexpr T&& operator*() && noexcept { return std::move(value_); }
  [[nodiscard]] constexpr T* operator->() noexcept { return std::addressof(value_); }
  [[nodiscard]] constexpr const T* operator->() const noexcept { return std::addressof(value_); }

  [[nodiscard]] constexpr T& value() & {
    if (!has_value_) throw BadExpectedAccess();
    return value_;
  }
  [[nodiscard]] constexpr const T& value() const& {
    if (!has_value_) throw BadExpectedAccess();
    return value_;
  }
  [[nodiscard]] constexpr T&& value() && {
    if (!has_value_) throw BadExpectedAccess();
    return std::move(value_);
  }
  // Copies the stored value even from a temporary result. With 7 stored, value_or(0) gives 7; with
  // an error it gives 0.
  template <class U>
  [[nodiscard]] constexpr T value_or(U&& fallback) const& {
    return has_value_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }

  // Requires has_value() to be false, as error_ is not alive otherwise.
  [[nodiscard]] constexpr E& error() & noexcept { return error_; }
  [[nodiscard]] constexpr const E& error() const& noexcept { return error_; }
  [[nodiscard]] constexpr E&& error() && noexcept { return std::move(error_); }

  template <class... Args>
  constexpr T& emplace(Args&&... args) {
    destroy();
    std::construct_at(&value_, std::forward<Args>(args)...);
    has_value_ = true;
    return value_;
  }

 private:
  // Leaves has_value_ unchanged, so except in the destructor the caller must build a new member
  // and set the flag to match.
  constexpr void destroy() noexcept {
    if (has_value_) {
      std::destroy_at(&value_);
    } else {
      std::destroy_at(&error_);
    }
  }

  // The union neither constructs nor destroys its members by itself, hence the explicit
  // construct_at and destroy_at calls.
  union {
    T value_;
    E error_;
  };
  bool has_value_;
};

// A union cannot have a void member, so success is the flag alone and no member is alive then.
template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr Expected() noexcept : has_value_(true) {}
  template <class G>
    requires std::is_constructible_v<E, const G&>
  constexpr Expected(const Unexpected<G>& error) : has_value_(false) {  // NOLINT
    std::construct_at(&error_, error.error());
  }
  template <class G>
    requires std::is_constructible_v<E, G &&>
  constexpr Expected(Unexpected<G>&& error) : has_value_(false) {  // NOLINT
    std::construct_at(&error_, std::move(error).error());
  }
  constexpr Expected(const Expected& other) : has_value_(other.has_value_) {
    if (!has_value_) std::construct_at(&error_, other.error_);
  }
  constexpr Expected(Expected&& other) noexcept(std::is_nothrow_move_constructible_v<E>)
      : has_value_(other.has_value_) {
    if (!has_value_) std::construct_at(&error_, std::move(other.error_));
  }
  // Going from error to success destroys error_ and builds nothing; going from success to error
  // only builds.
  constexpr Expected& operator=(Expected other) noexcept(std::is_nothrow_move_constructible_v<E>) {
    if (!has_value_) std::destroy_at(&error_);
    has_value_ = other.has_value_;
    if (!has_value_) std::construct_at(&error_, std::move(other.error_));
    return *this;
  }
  constexpr ~Expected() {
    if (!has_value_) std::destroy_at(&error_);
  }

  [[nodiscard]] constexpr bool has_value() const noexcept { return has_value_; }
  constexpr explicit operator bool() const noexcept { return has_value_; }
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (!has_value_) throw BadExpectedAccess();
  }

  [[nodiscard]] constexpr E& error() & noexcept { return error_; }
  [[nodiscard]] constexpr const E& error() const& noexcept { return error_; }
  [[nodiscard]] constexpr E&& error() && noexcept { return std::move(error_); }

 private:
  // Wrapping the single member in a union leaves it unconstructed on success, so E needs no
  // default constructor.
  union {
    E error_;
  };
  bool has_value_;
};

}  // namespace platform::base
