#pragma once

#include "platform/log/level.hpp"
#include "platform/log/record.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The engine's logging facade: every record carries a level and the target of
// the module that writes it (for example "kelvra_ecs::entity"). Messages are
// formatted only when their level is enabled for their target. Records go to
// the installed logger (logger.hpp); until the log is set up they are kept for
// it, within bounds (logger.hpp says which).
namespace platform::log {

namespace detail {
// The most verbose level anything can enable right now, as a LevelFilter value:
// the installed logger's, or trace while a filter override or a capture is in
// place or while records are kept for the log to come (from the program's
// start, set by log.cpp). Calls above it are turned away with one relaxed load.
inline std::atomic<std::uint8_t> max_level{0};
[[nodiscard]] bool enabled_slow(Level level, std::string_view target);
}  // namespace detail

[[nodiscard]] inline bool enabled(Level level, std::string_view target) {
  if (static_cast<std::uint8_t>(level) >= detail::max_level.load(std::memory_order_relaxed)) return false;
  return detail::enabled_slow(level, target);
}

// Delivers a record without asking `enabled`; the helpers below ask first.
void write(Level level, std::string_view target, std::string message);

// Overrides, for tests: a filter replaces the installed logger's decisions and
// a sink receives the records in its place. Each returns the override it
// replaces; an empty function removes the override.
using FilterFn = std::function<bool(Level, std::string_view target)>;
using SinkFn = std::function<void(const Record&)>;
FilterFn set_filter(FilterFn filter);
SinkFn set_subscriber(SinkFn sink);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

namespace detail {
struct CaptureState;
}  // namespace detail

// Collects the records written while it lives, with every level enabled,
// whatever logger, filter or sink is in place; while any capture lives, records
// go to the captures only. Captures may overlap, on one thread or several, and
// end in any order: each collects every record written during its life, and
// the facade is back as it was once the last one ends. For tests.
class CaptureLogs {
 public:
  CaptureLogs();
  ~CaptureLogs();
  CaptureLogs(const CaptureLogs&) = delete;
  CaptureLogs& operator=(const CaptureLogs&) = delete;

  [[nodiscard]] std::vector<Record> records() const;

 private:
  std::shared_ptr<detail::CaptureState> state_;
};

}  // namespace platform::log
