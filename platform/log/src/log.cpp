#include "platform/log/log.hpp"

#include "facade_state.hpp"
#include "platform/log/logger.hpp"

#include <platform/base/escape.hpp>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>
#include <platform/base/never_destroyed.hpp>

namespace platform::log {

namespace detail {
struct CaptureState {
  mutable std::mutex lock;
  std::vector<Record> records;
};
}  // namespace detail

namespace {

using platform::base::Expected;
using platform::base::Unexpected;

// Installed once and never destroyed, so records written while the process
// shuts down still find it.
std::atomic<Logger*> the_logger{nullptr};

struct Overrides {
  std::shared_mutex lock;
  FilterFn filter;
  SinkFn sink;
  // The live captures, oldest first. Each one is taken out by itself, so
  // captures need not end in the order they began.
  std::vector<std::shared_ptr<detail::CaptureState>> captures;
  std::atomic<bool> has_filter{false};
  std::atomic<bool> has_sink{false};
  std::atomic<bool> has_captures{false};
};

Overrides& overrides() {
  static platform::base::NeverDestroyed<Overrides> instance;
  return instance.get();
}

}  // namespace

LevelFilter Logger::max_level() const { return LevelFilter::Trace; }

Expected<void, InstallError> install_logger(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  if (!the_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
    return Unexpected(InstallError::AlreadyInstalled);
  }
  (void)logger.release();  // owned by the_logger from now on
  detail::refresh_max_level();
  return {};
}

Logger* installed_logger() noexcept { return the_logger.load(std::memory_order_acquire); }

namespace detail {

void refresh_max_level() {
  auto& o = overrides();
  std::unique_lock guard(o.lock);
  LevelFilter ceiling = LevelFilter::Off;
  if (o.filter || !o.captures.empty()) {
    ceiling = LevelFilter::Trace;
  } else if (Logger* logger = installed_logger()) {
    ceiling = logger->max_level();
  }
  max_level.store(static_cast<std::uint8_t>(ceiling), std::memory_order_relaxed);
}

bool enabled_slow(Level level, std::string_view target) {
  auto& o = overrides();
  if (o.has_captures.load(std::memory_order_acquire)) {
    std::shared_lock guard(o.lock);
    if (!o.captures.empty()) return true;
  }
  if (o.has_filter.load(std::memory_order_acquire)) {
    std::shared_lock guard(o.lock);
    if (o.filter) return o.filter(level, target);
  }
  Logger* logger = installed_logger();
  return logger != nullptr && logger->enabled(level, target);
}

}  // namespace detail

void write(Level level, std::string_view target, std::string message) {
  // No record carries a control character but its own line breaks and tabs to a terminal or a
  // capture, whatever text its arguments held (outside text escapes those too: escaped.hpp).
  if (base::needs_escape(message, base::Escape::KeepLines)) {
    message = base::escaped(message, base::Escape::KeepLines);
  }
  Record record{level, std::string(target), std::move(message)};
  auto& o = overrides();
  if (o.has_captures.load(std::memory_order_acquire)) {
    std::shared_lock guard(o.lock);
    if (!o.captures.empty()) {
      for (const auto& capture : o.captures) {
        std::lock_guard capture_guard(capture->lock);
        capture->records.push_back(record);
      }
      return;
    }
  }
  if (o.has_sink.load(std::memory_order_acquire)) {
    SinkFn sink;
    {
      std::shared_lock guard(o.lock);
      sink = o.sink;
    }
    if (sink) {
      sink(record);
      return;
    }
  }
  if (Logger* logger = installed_logger()) logger->log(record);
}

FilterFn set_filter(FilterFn filter) {
  auto& o = overrides();
  FilterFn previous;
  {
    std::unique_lock guard(o.lock);
    previous = std::exchange(o.filter, std::move(filter));
    o.has_filter.store(static_cast<bool>(o.filter), std::memory_order_release);
  }
  detail::refresh_max_level();
  return previous;
}

SinkFn set_subscriber(SinkFn sink) {
  auto& o = overrides();
  std::unique_lock guard(o.lock);
  SinkFn previous = std::exchange(o.sink, std::move(sink));
  o.has_sink.store(static_cast<bool>(o.sink), std::memory_order_release);
  return previous;
}

CaptureLogs::CaptureLogs() : state_(std::make_shared<detail::CaptureState>()) {
  auto& o = overrides();
  {
    std::unique_lock guard(o.lock);
    o.captures.push_back(state_);
    o.has_captures.store(true, std::memory_order_release);
  }
  detail::refresh_max_level();
}

CaptureLogs::~CaptureLogs() {
  auto& o = overrides();
  {
    std::unique_lock guard(o.lock);
    std::erase(o.captures, state_);
    o.has_captures.store(!o.captures.empty(), std::memory_order_release);
  }
  detail::refresh_max_level();
}

std::vector<Record> CaptureLogs::records() const {
  std::lock_guard guard(state_->lock);
  return state_->records;
}

}  // namespace platform::log
