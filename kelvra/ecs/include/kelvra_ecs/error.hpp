#pragma once

#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "platform/base/panic.hpp"

#include <fmt/format.h>

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra_ecs {

// The common interface of every error value a KelvraError holds.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  [[nodiscard]] virtual std::string to_string() const = 0;
  [[nodiscard]] virtual std::string debug_string() const = 0;
  // The error that caused this one, if any.
  [[nodiscard]] virtual const ErrorObject* source() const noexcept { return nullptr; }
  [[nodiscard]] virtual TypeId type() const noexcept = 0;
  [[nodiscard]] virtual const void* value() const noexcept = 0;
};

// A backtrace as rendered text: one frame name per line, each followed by its
// location lines ("             at file:line"). Either captured or not.
class Backtrace {
 public:
  // Captures the current stack. This build links no stack-walking facility
  // (see docs/errors.md), so the result is always not captured.
  [[nodiscard]] static Backtrace capture();
  [[nodiscard]] static Backtrace not_captured() { return Backtrace{}; }
  // A backtrace whose frames are already rendered.
  [[nodiscard]] static Backtrace from_rendered(std::string text) { return Backtrace{std::move(text)}; }

  [[nodiscard]] bool captured() const noexcept { return captured_; }
  [[nodiscard]] const std::string& rendered() const noexcept { return text_; }

 private:
  Backtrace() = default;
  explicit Backtrace(std::string text) : text_(std::move(text)), captured_(true) {}

  std::string text_;
  bool captured_ = false;
};

class KelvraError;

namespace error_detail {

template <class E>
concept HasToString = requires(const E& e) {
  { e.to_string() } -> std::convertible_to<std::string>;
};
template <class E>
concept HasDebugString = requires(const E& e) {
  { e.debug_string() } -> std::convertible_to<std::string>;
};

// Text is kept as an owned string, whatever form it arrives in.
template <class E>
using Stored = std::conditional_t<std::is_convertible_v<const std::remove_cvref_t<E>&, std::string_view>,
                                  std::string, std::remove_cvref_t<E>>;

template <class E>
class ErrorModel final : public ErrorObject {
 public:
  template <class U>
  explicit ErrorModel(U&& value) : value_(std::forward<U>(value)) {}

  [[nodiscard]] std::string to_string() const override {
    if constexpr (HasToString<E>) {
      return value_.to_string();
    } else {
      return fmt::format("{}", value_);
    }
  }
  [[nodiscard]] std::string debug_string() const override {
    if constexpr (HasDebugString<E>) {
      return value_.debug_string();
    } else {
      return to_string();
    }
  }
  [[nodiscard]] TypeId type() const noexcept override { return type_id<E>(); }
  [[nodiscard]] const void* value() const noexcept override { return &value_; }

 private:
  E value_;
};

}  // namespace error_detail

// Any value with a text form: a `to_string() const` member or a fmt formatter.
// A `debug_string() const` member gives the debug form; else it is the text.
template <class E>
concept ErrorValue = !std::same_as<std::remove_cvref_t<E>, KelvraError> &&
                     std::move_constructible<error_detail::Stored<E>> &&
                     (error_detail::HasToString<error_detail::Stored<E>> ||
                      fmt::is_formattable<error_detail::Stored<E>>::value);

// The error returned by fallible systems, run conditions, commands and
// observers: one pointer to an owned error object and the backtrace captured
// where the error was made.
class KelvraError {
 public:
  // Moves `value` into an owned error object and captures a backtrace.
  template <class E>
    requires ErrorValue<E>
  KelvraError(E&& value)
      : KelvraError(make_object(std::forward<E>(value)), Backtrace::capture()) {}

  // `value` with a given backtrace in place of a captured one.
  template <class E>
    requires ErrorValue<E>
  [[nodiscard]] static KelvraError with_backtrace(E&& value, Backtrace backtrace) {
    return KelvraError(make_object(std::forward<E>(value)), std::move(backtrace));
  }

  KelvraError(KelvraError&&) noexcept;
  KelvraError& operator=(KelvraError&&) noexcept;
  ~KelvraError();

  [[nodiscard]] const ErrorObject& error() const noexcept;
  [[nodiscard]] const Backtrace& backtrace() const noexcept;

  // The held error when it is an E.
  template <class E>
  [[nodiscard]] const E* downcast_ref() const noexcept {
    const ErrorObject& object = error();
    return object.type() == type_id<E>() ? static_cast<const E*>(object.value()) : nullptr;
  }
  template <class E>
  [[nodiscard]] bool is() const noexcept {
    return downcast_ref<E>() != nullptr;
  }

  // The error's text form, a line feed, then the filtered backtrace.
  [[nodiscard]] std::string to_string() const;
  // The error's debug form, a line feed, then the filtered backtrace.
  [[nodiscard]] std::string debug_string() const;
  // Appends the backtrace without the error machinery's own frames; nothing
  // when no backtrace was captured. KELVRA_BACKTRACE=full keeps every frame.
  void format_backtrace(std::string& out) const;

 private:
  struct Inner;

  KelvraError(std::unique_ptr<ErrorObject> error, Backtrace backtrace);

  template <class E>
  static std::unique_ptr<ErrorObject> make_object(E&& value) {
    using S = error_detail::Stored<E>;
    return std::make_unique<error_detail::ErrorModel<S>>(std::forward<E>(value));
  }

  std::unique_ptr<Inner> inner_;
};

// What a handler is told about the failing code.
class ErrorOrigin {
 public:
  enum class Kind { System, RunCondition, Command, Observer };

  struct System {
    DebugName name;
    Tick last_run;
  };
  struct RunCondition {
    DebugName name;
    Tick last_run;
    // The system whose run the condition decides.
    DebugName system;
    // True when the condition belongs to a system set, not to the system.
    bool on_set = false;
  };
  struct Command {
    DebugName name;
  };
  struct Observer {
    DebugName name;
  };

  using Value = std::variant<System, RunCondition, Command, Observer>;

  ErrorOrigin(System origin) : value_(origin) {}
  ErrorOrigin(RunCondition origin) : value_(origin) {}
  ErrorOrigin(Command origin) : value_(origin) {}
  ErrorOrigin(Observer origin) : value_(origin) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  // "system", "run condition", "command" or "observer".
  [[nodiscard]] std::string_view kind_text() const noexcept;
  [[nodiscard]] DebugName name() const noexcept;
  [[nodiscard]] const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

// Decides what happens to an error returned by a system, condition, command
// or observer.
using ErrorHandler = void (*)(KelvraError error, ErrorOrigin origin);

namespace error::handler {
// Aborts with "Encountered an error in {kind} `{name}`: {error}".
void panic(KelvraError error, ErrorOrigin origin);
// Logs the same text as a warning (target kelvra_ecs::error::handler) and
// drops the error.
void warn(KelvraError error, ErrorOrigin origin);
}  // namespace error::handler

// Resource: the error handler of a world.
struct DefaultErrorHandler {
  ErrorHandler handler = &error::handler::panic;
};

// The handler in force when a world holds no DefaultErrorHandler resource. The
// world resolves its resource first, falling back to this.
[[nodiscard]] constexpr ErrorHandler default_error_handler() noexcept { return &error::handler::panic; }

// Set when an abort message already carries a filtered backtrace, so the next
// abort report on this thread prints the message alone. False at thread start.
extern thread_local bool SKIP_NORMAL_BACKTRACE;

// Receives each abort report with its message: the process's panic hook.
using AbortHook = platform::base::PanicHook;

// Wraps `previous`: a report whose message already carries a filtered
// backtrace is written to standard output alone; every other report goes to
// `previous` unchanged.
[[nodiscard]] AbortHook kelvra_error_panic_hook(AbortHook previous);

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::KelvraError> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const kelvra_ecs::KelvraError& error, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", error.to_string());
  }
};
