/*
 * Couples an error value with a backtrace, renders both as text, and offers handlers that turn an
 * error and its origin into a panic or a log warning. A captured backtrace follows the error's own
 * text, trimmed unless KELVRA_BACKTRACE asks for all of it. The formatter and the abort hook
 * communicate through a thread-local flag: writing a trimmed backtrace into an abort's message
 * sets it, and the hook then clears it and prints the message alone instead of calling the
 * previous hook.
 */
#include "kelvra_ecs/error.hpp"

#include "backtrace_filter.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>

namespace kelvra_ecs {

// Kept per thread, so an abort message formatted on one thread does not change how another
// thread's abort is reported.
thread_local bool SKIP_NORMAL_BACKTRACE = false;

namespace {

// Frames of the error machinery itself: backtrace capture and the
// conversions of an error value into a KelvraError.
constexpr std::string_view MACHINERY_FRAMES[] = {
    "kelvra_ecs::Backtrace::capture",
    "std::basic_stacktrace",
    "std::__stacktrace_impl",
    "__glibcxx_backtrace",
    "backtrace_full",
    "backtrace_simple",
    "kelvra_ecs::KelvraError::KelvraError",
    "kelvra_ecs::KelvraError::with_backtrace",
    "kelvra_ecs::error_detail::ErrorModel",
    "platform::base::Unexpected<kelvra_ecs::KelvraError>::unexpected",
};

// Frames below which only start-up code follows.
constexpr std::string_view START_UP_FRAMES[] = {
    "__libc_start_call_main",
    "__libc_start_main",
    "execute_native_thread_routine",
};

constexpr std::string_view LOCATION_PREFIX = "             at";
constexpr std::string_view OBSERVER_INVOKE = "kelvra_ecs::Observers::invoke";
constexpr std::string_view CLOSURE = "{lambda";

bool contains_any(std::string_view line, std::span<const std::string_view> patterns) {
  for (std::string_view pattern : patterns) {
    if (line.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

// The closure text counts only at or after the invoke name, because the second search starts
// there; a lambda named earlier in the line does not end the trace.
bool ends_short_backtrace(std::string_view line) {
  if (contains_any(line, START_UP_FRAMES)) return true;
  const std::size_t invoke = line.find(OBSERVER_INVOKE);
  return invoke != std::string_view::npos && line.find(CLOSURE, invoke) != std::string_view::npos;
}

// Nonzero while the panic handler formats the message it aborts with: the
// message is the abort's, as if the thread were already unwinding.
thread_local int formatting_abort_message = 0;

// The counter is needed because the panic handler formats its message before it panics, when no
// exception need be in flight and uncaught_exceptions() may still be zero.
bool unwinding_from_abort() { return formatting_abort_message > 0 || std::uncaught_exceptions() > 0; }

// The environment is read at each call; an unset variable or a value other than exactly "full"
// gives the trimmed form.
bool full_backtrace_requested() {
  const char* value = std::getenv("KELVRA_BACKTRACE");
  return value != nullptr && std::string_view(value) == "full";
}

}  // namespace

namespace error_detail {

// Given a machinery frame, its location line, a user frame with its location line and then
// __libc_start_main, the trimmed form keeps just the two user lines and adds the note. With `full`
// set each line is copied and no note follows.
std::string filter_backtrace(std::string_view rendered, bool full) {
  std::string out;
  bool skip_location = false;
  while (!rendered.empty()) {
    const std::size_t end = rendered.find('\n');
    const std::string_view line = rendered.substr(0, end);
    // A last line without a newline leaves nothing to scan, which ends the loop; it still gets a
    // newline in the output.
    rendered = end == std::string_view::npos ? std::string_view{} : rendered.substr(end + 1);

    if (!full) {
      // A location line belongs to the frame above it, so it is dropped only while skip_location
      // says that frame was dropped.
      if (skip_location && line.starts_with(LOCATION_PREFIX)) continue;
      if (contains_any(line, MACHINERY_FRAMES)) {
        skip_location = true;
        continue;
      }
      // The line that ends the trace is left out too, along with everything after it.
      if (ends_short_backtrace(line)) break;
      skip_location = false;
    }
    out.append(line);
    out.push_back('\n');
  }
  if (!full) {
    out.append(FILTERED_NOTE);
    out.push_back('\n');
  }
  return out;
}

}  // namespace error_detail

Backtrace Backtrace::capture() { return not_captured(); }

struct KelvraError::Inner {
  // Declared first so the error object is destroyed before the backtrace.
  Backtrace backtrace;
  std::unique_ptr<ErrorObject> error;
};

KelvraError::KelvraError(std::unique_ptr<ErrorObject> error, Backtrace backtrace)
    : inner_(std::make_unique<Inner>(Inner{std::move(backtrace), std::move(error)})) {}

// The move operations and the destructor are defined here because Inner is a complete type only in
// this file. The accessors dereference inner_ unchecked, so a moved-from error must not be read.
KelvraError::KelvraError(KelvraError&&) noexcept = default;
KelvraError& KelvraError::operator=(KelvraError&&) noexcept = default;
KelvraError::~KelvraError() = default;

const ErrorObject& KelvraError::error() const noexcept { return *inner_->error; }
const Backtrace& KelvraError::backtrace() const noexcept { return inner_->backtrace; }

std::string KelvraError::to_string() const {
  std::string out = inner_->error->to_string();
  out.push_back('\n');
  format_backtrace(out);
  return out;
}

std::string KelvraError::debug_string() const {
  std::string out = inner_->error->debug_string();
  out.push_back('\n');
  format_backtrace(out);
  return out;
}

// Appends nothing and leaves the flag alone when there is no captured backtrace; the caller has
// already added the newline that separates it from the error text.
void KelvraError::format_backtrace(std::string& out) const {
  const Backtrace& backtrace = inner_->backtrace;
  if (!backtrace.captured()) return;
  const bool full = full_backtrace_requested();
  out.append(error_detail::filter_backtrace(backtrace.rendered(), full));
  // Set only for trimmed text: with the full form the previous hook still runs and reports the
  // abort in its own way.
  if (!full && unwinding_from_abort()) SKIP_NORMAL_BACKTRACE = true;
}

std::string_view ErrorOrigin::kind_text() const noexcept {
  switch (kind()) {
    case Kind::System:
      return "system";
    case Kind::RunCondition:
      return "run condition";
    case Kind::Command:
      return "command";
    case Kind::Observer:
      return "observer";
  }
  // Reached only if kind() yields a value outside the four enumerators.
  return "system";
}

// The generic lambda requires each alternative of the variant to have a `name` that converts to
// DebugName.
DebugName ErrorOrigin::name() const noexcept {
  return std::visit([](const auto& origin) { return origin.name; }, value_);
}

namespace error::handler {

namespace {
constexpr std::string_view TARGET = "kelvra_ecs::error::handler";
}  // namespace

// Formatting comes first, inside a scope that raises the counter, so that format_backtrace knows
// the text is for an abort. Restore lowers the counter before the panic starts, and also if
// formatting throws.
void panic(KelvraError error, ErrorOrigin origin) {
  std::string message;
  {
    ++formatting_abort_message;
    struct Restore {
      ~Restore() { --formatting_abort_message; }
    } restore;
    message = fmt::format("Encountered an error in {} `{}`: {}", origin.kind_text(), origin.name(), error);
  }
  platform::base::panic(std::move(message));
}

void warn(KelvraError error, ErrorOrigin origin) {
  // Tested first so that a disabled level costs no formatting, which could include filtering a
  // whole backtrace.
  if (!platform::log::enabled(platform::log::Level::Warn, TARGET)) return;
  platform::log::warn(TARGET, "Encountered an error in {} `{}`: {}", origin.kind_text(), origin.name(), error);
}

}  // namespace error::handler

AbortHook kelvra_error_panic_hook(AbortHook previous) {
  return [previous = std::move(previous)](const std::string& message) {
    // The exchange clears the flag while reading it, so one formatted message suppresses one call
    // of the previous hook and a later abort on this thread is reported normally.
    if (std::exchange(SKIP_NORMAL_BACKTRACE, false)) {
      // The message already ends with the filtered backtrace.
      std::fwrite(message.data(), 1, message.size(), stdout);
      std::fputc('\n', stdout);
      return;
    }
    if (previous) previous(message);
  };
}

}  // namespace kelvra_ecs
