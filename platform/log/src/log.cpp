#include "platform/log/log.hpp"

#include "facade_state.hpp"
#include "platform/log/logger.hpp"

#include <platform/base/escape.hpp>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <platform/base/never_destroyed.hpp>
#include <shared_mutex>
#include <vector>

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

// What is written before the log is set up, kept for it: as many records as fit the bounds, so that
// a program that never sets one up holds no more than that.
constexpr std::size_t EARLY_RECORD_LIMIT = 1000;
constexpr std::size_t EARLY_BYTE_LIMIT = std::size_t{1} << 20;

struct EarlyRecords {
  std::mutex lock;
  std::vector<Record> records;
  std::size_t bytes = 0;
  // A record came that did not fit.
  bool overflowed = false;
};

// Until the log is set up. Cleared under the lock of the kept records once they were handed over,
// so a record written meanwhile waits for the lock and follows them. Constant-initialised flags
// outside the records, so that asking them costs one load, no guard of a static.
std::atomic<bool> early_open{true};
// Neither bound reached yet: records are still taken (and so enabled) while the log is not set up.
std::atomic<bool> early_taking{true};

EarlyRecords& early() {
  static platform::base::NeverDestroyed<EarlyRecords> instance;
  return instance.get();
}

// The facade's ceiling starts at trace, so that what is written before the log is set up is kept for
// it; set while the program's statics are made.
[[maybe_unused]] const bool early_ceiling = [] {
  detail::max_level.store(static_cast<std::uint8_t>(LevelFilter::Trace), std::memory_order_relaxed);
  return true;
}();

// Set on the thread that hands the kept records over, whose logger's own records go straight on.
thread_local bool handing_over = false;

// Held: kept, or dropped past the bounds; FirstDropped: the first record dropped; Gone: the log is
// set up, the record goes to it.
enum class Early : std::uint8_t { Held, FirstDropped, Gone };

// Keeps `record` for the log to come while both bounds allow; a record past them is dropped.
Early keep_early(Record& record) {
  EarlyRecords& e = early();
  if (handing_over) return Early::Gone;
  std::lock_guard guard(e.lock);
  if (!early_open.load(std::memory_order_relaxed)) return Early::Gone;
  const std::size_t size = record.target.size() + record.message.size();
  if (!e.overflowed && e.records.size() < EARLY_RECORD_LIMIT && e.bytes + size <= EARLY_BYTE_LIMIT) {
    e.bytes += size;
    e.records.push_back(std::move(record));
    return Early::Held;
  }
  if (e.overflowed) return Early::Held;
  e.overflowed = true;
  early_taking.store(false, std::memory_order_release);
  return Early::FirstDropped;
}

// Whether `record` was taken by the records kept for the log to come (kept or dropped); the first
// one dropped turns the facade's ceiling down. Out of line: the start of a program only.
[[gnu::noinline]] bool held_for_the_log(Record& record);

// The log is set up once a logger that can enable anything is installed: the kept records go to
// it, each as the facade would have sent it, then a line on how many were kept when some did not
// fit. Once only.
void hand_over_early(Logger& logger) {
  if (!early_open.load(std::memory_order_acquire)) return;
  EarlyRecords& e = early();
  std::lock_guard guard(e.lock);
  if (!early_open.load(std::memory_order_relaxed)) return;
  handing_over = true;
  for (const Record& record : e.records) {
    if (logger.enabled(record.level, record.target)) logger.log(record);
  }
  if (e.overflowed && logger.enabled(Level::Warn, "platform::log")) {
    logger.log(Record{Level::Warn, "platform::log",
                      fmt::format("Only the first {} records written before the log was set up were kept",
                                  e.records.size())});
  }
  handing_over = false;
  std::vector<Record>().swap(e.records);
  e.bytes = 0;
  early_taking.store(false, std::memory_order_release);
  early_open.store(false, std::memory_order_release);
}

bool held_for_the_log(Record& record) {
  switch (keep_early(record)) {
    case Early::Held:
      return true;
    case Early::FirstDropped:
      detail::refresh_max_level();
      return true;
    case Early::Gone:
      break;
  }
  return false;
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
  if (Logger* logger = installed_logger(); logger != nullptr && logger->max_level() != LevelFilter::Off) {
    hand_over_early(*logger);
  }
  auto& o = overrides();
  std::unique_lock guard(o.lock);
  // Read again under the lock: of two refreshes at once, the later one sees what the earlier saw.
  LevelFilter ceiling = LevelFilter::Off;
  if (o.filter || !o.captures.empty() || early_taking.load(std::memory_order_acquire)) {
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
  if (early_taking.load(std::memory_order_acquire)) return true;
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
  if (early_open.load(std::memory_order_acquire)) [[unlikely]] {
    if (held_for_the_log(record)) return;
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
