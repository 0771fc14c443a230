#pragma once

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The engine's structured-logging facade: every record carries a level and the
// target of the module that writes it (for example "kelvra_ecs::entity").
// Messages are formatted only when their level is enabled for their target.
namespace platform::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3, Trace = 4 };

struct Record {
  Level level;
  std::string target;
  std::string message;
};

// Receives every enabled record. The default subscriber writes through spdlog.
using Subscriber = std::function<void(const Record&)>;

// The filter decides per target; the default lets error, warn and info pass.
using Filter = std::function<bool(Level, std::string_view target)>;

[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message);

// Installs a filter or subscriber; returns the one it replaces. An empty
// function restores the default.
Filter set_filter(Filter filter);
Subscriber set_subscriber(Subscriber subscriber);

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

// Collects the records written while it lives, with every level enabled; it
// restores the previous filter and subscriber when destroyed. For tests.
class CaptureLogs {
 public:
  CaptureLogs();
  ~CaptureLogs();
  CaptureLogs(const CaptureLogs&) = delete;
  CaptureLogs& operator=(const CaptureLogs&) = delete;

  [[nodiscard]] std::vector<Record> records() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  Filter previous_filter_;
  Subscriber previous_subscriber_;
};

}  // namespace platform::log
