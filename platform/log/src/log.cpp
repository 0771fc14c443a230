#include "platform/log/log.hpp"

#include "facade_state.hpp"
#include "platform/log/logger.hpp"

#include <platform/base/escape.hpp>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <platform/base/never_destroyed.hpp>
#include <shared_mutex>
#include <string>
#include <thread>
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
constexpr std::size_t LEVEL_COUNT = 5;

constexpr std::size_t level_index(Level level) { return static_cast<std::size_t>(level); }

// One kept record and its place in the order of arrival.
struct Kept {
  std::uint64_t order;
  Record record;
};

// The kept records by level, each level's in the order written. Within the bounds every record is
// kept; past them a record evicts the latest kept one of the most verbose level below its own
// (trace first), and a record that finds nothing below it to evict is dropped. A level that lost a
// record takes no more: what is kept of each level is the first of its records, and the records a
// log shows most are the last to go.
struct EarlyRecords {
  std::mutex lock;
  std::array<std::vector<Kept>, LEVEL_COUNT> kept;
  std::array<std::size_t, LEVEL_COUNT> bytes_of{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  std::uint64_t next_order = 0;
};

// Until the log is set up. Cleared under the lock of the kept records once they were handed over,
// so a record written meanwhile waits for the lock and follows them. Constant-initialised flags
// outside the records, so that asking them costs one load, no guard of a static.
std::atomic<bool> early_open{true};
// The levels that lost a record (bit 1 << level), whose later records are turned away by `enabled`
// before they are formatted. Set under the lock of the kept records.
std::atomic<std::uint8_t> early_closed{0};
// The records of each level that were dropped or evicted. Counted without the lock when `enabled`
// turns one away.
std::array<std::atomic<std::uint64_t>, LEVEL_COUNT> early_dropped{};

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

std::size_t size_of(const Record& record) { return record.target.size() + record.message.size(); }

// Under the lock: `level` loses a record, and takes no more.
void drop_one(Level level) {
  early_dropped[level_index(level)].fetch_add(1, std::memory_order_relaxed);
  early_closed.fetch_or(static_cast<std::uint8_t>(1U << level_index(level)), std::memory_order_relaxed);
}

// Under the lock: makes room for `size` bytes of a record of `level` by evicting the latest kept
// records of the levels below it, most verbose first; false, evicting nothing, when even all of
// them would not make room.
bool make_room(EarlyRecords& e, Level level, std::size_t size) {
  std::size_t below_count = 0;
  std::size_t below_bytes = 0;
  for (std::size_t l = level_index(level) + 1; l < LEVEL_COUNT; ++l) {
    below_count += e.kept[l].size();
    below_bytes += e.bytes_of[l];
  }
  if (size > EARLY_BYTE_LIMIT || e.count - below_count >= EARLY_RECORD_LIMIT ||
      e.bytes - below_bytes > EARLY_BYTE_LIMIT - size) {
    return false;
  }
  for (std::size_t l = LEVEL_COUNT - 1;
       l > level_index(level) && (e.count >= EARLY_RECORD_LIMIT || e.bytes > EARLY_BYTE_LIMIT - size); --l) {
    std::vector<Kept>& of_level = e.kept[l];
    while (!of_level.empty() && (e.count >= EARLY_RECORD_LIMIT || e.bytes > EARLY_BYTE_LIMIT - size)) {
      const std::size_t evicted = size_of(of_level.back().record);
      e.bytes_of[l] -= evicted;
      e.bytes -= evicted;
      --e.count;
      of_level.pop_back();
      drop_one(static_cast<Level>(l));
    }
  }
  return true;
}

// Held: kept, or dropped past the bounds; Gone: the log is set up, the record goes to it.
enum class Early : std::uint8_t { Held, Gone };

// Keeps `record` for the log to come while the bounds allow, stamped with the time and thread of
// its writing; past them it takes the place of a more verbose one, or is dropped.
Early keep_early(Record& record) {
  EarlyRecords& e = early();
  if (handing_over) return Early::Gone;
  std::lock_guard guard(e.lock);
  if (!early_open.load(std::memory_order_relaxed)) return Early::Gone;
  const Level level = record.level;
  const std::size_t size = size_of(record);
  const bool closed = (early_closed.load(std::memory_order_relaxed) >> level_index(level) & 1U) != 0;
  const bool fits =
      e.count < EARLY_RECORD_LIMIT && size <= EARLY_BYTE_LIMIT && e.bytes <= EARLY_BYTE_LIMIT - size;
  if (closed || (!fits && !make_room(e, level, size))) {
    drop_one(level);
    return Early::Held;
  }
  record.time = std::chrono::system_clock::now();
  record.thread = std::this_thread::get_id();
  e.kept[level_index(level)].push_back(Kept{e.next_order++, std::move(record)});
  e.bytes_of[level_index(level)] += size;
  e.bytes += size;
  ++e.count;
  return Early::Held;
}

// "(dropped: 503 debug, 1500 trace)", the levels that lost records, most severe first.
std::string dropped_by_level(const std::array<std::uint64_t, LEVEL_COUNT>& dropped) {
  std::string text = "(dropped:";
  const char* separator = " ";
  for (std::size_t l = 0; l < LEVEL_COUNT; ++l) {
    if (dropped[l] == 0) continue;
    text += fmt::format("{}{} {}", separator, dropped[l], level_filter_name(up_to(static_cast<Level>(l))));
    separator = ", ";
  }
  return text + ")";
}

// The log is set up once a logger that can enable anything is installed: the kept records go to
// it in the order written, each as the facade would have sent it, then, when some were dropped, a
// line on how many were kept and how many of each level were dropped. Once only.
void hand_over_early(Logger& logger) {
  if (!early_open.load(std::memory_order_acquire)) return;
  EarlyRecords& e = early();
  std::lock_guard guard(e.lock);
  if (!early_open.load(std::memory_order_relaxed)) return;
  handing_over = true;
  // The levels' lists merged back into the order of arrival.
  std::array<std::size_t, LEVEL_COUNT> next{};
  for (;;) {
    std::size_t from = LEVEL_COUNT;
    for (std::size_t l = 0; l < LEVEL_COUNT; ++l) {
      if (next[l] < e.kept[l].size() &&
          (from == LEVEL_COUNT || e.kept[l][next[l]].order < e.kept[from][next[from]].order)) {
        from = l;
      }
    }
    if (from == LEVEL_COUNT) break;
    const Record& record = e.kept[from][next[from]++].record;
    if (logger.enabled(record.level, record.target)) logger.log(record);
  }
  // `enabled` counts the calls it turns away without the lock: one turned away while the records
  // are handed over may be missing from the count.
  std::array<std::uint64_t, LEVEL_COUNT> dropped{};
  std::uint64_t dropped_in_all = 0;
  for (std::size_t l = 0; l < LEVEL_COUNT; ++l) {
    dropped[l] = early_dropped[l].load(std::memory_order_relaxed);
    dropped_in_all += dropped[l];
  }
  if (dropped_in_all != 0 && logger.enabled(Level::Warn, "platform::log")) {
    logger.log(Record{Level::Warn, "platform::log",
                      fmt::format("Only {} of the {} records written before the log was set up were kept {}",
                                  e.count, e.count + dropped_in_all, dropped_by_level(dropped))});
  }
  handing_over = false;
  for (std::vector<Kept>& of_level : e.kept) std::vector<Kept>().swap(of_level);
  e.bytes_of = {};
  e.count = 0;
  e.bytes = 0;
  early_open.store(false, std::memory_order_release);
}

// Whether `record` was taken by the records kept for the log to come (kept or dropped). Out of
// line: the start of a program only.
[[gnu::noinline]] bool held_for_the_log(Record& record) { return keep_early(record) == Early::Held; }

// Whether a call of `level` may go on to be written while the log is not set up: no once its
// level lost a record, and the call counts as one more dropped. Out of line, like the keeping.
[[gnu::noinline]] bool early_enabled(Level level) {
  if ((early_closed.load(std::memory_order_relaxed) >> level_index(level) & 1U) == 0) return true;
  early_dropped[level_index(level)].fetch_add(1, std::memory_order_relaxed);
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
  if (o.filter || !o.captures.empty() || early_open.load(std::memory_order_acquire)) {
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
  // The thread handing the kept records over asks its logger.
  if (early_open.load(std::memory_order_acquire) && !handing_over) [[unlikely]]
    return early_enabled(level);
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
