// The logger and the global subscriber are process-wide and installed once, so
// every case here runs in a child process of its own. No test of this program
// writes a record outside a capture or a sink, so a child starts with no
// record kept for the log to come.
#include "platform/log/filter_layer.hpp"
#include "platform/log/global_subscriber.hpp"
#include "platform/log/log.hpp"
#include "platform/log/logger.hpp"
#include "platform/log/registry.hpp"

#include <gtest/gtest.h>
#include <platform/base/concat.hpp>
#include <platform/testing/isolated.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::log {
namespace install_test {

using platform::testing::ChildRun;
using platform::testing::run_isolated;

struct Seen {
  std::mutex lock;
  std::vector<std::string> lines;
  std::atomic<int> asked{0};

  void add(const Record& record) {
    std::lock_guard guard(lock);
    lines.push_back(std::string(level_name(record.level)) + " " + record.target + ": " + record.message);
  }
  std::vector<std::string> take() {
    std::lock_guard guard(lock);
    return std::exchange(lines, {});
  }
};

class SeenLogger final : public Logger {
 public:
  SeenLogger(Seen& seen, LevelFilter max) : seen_(seen), max_(max) {}
  bool enabled(Level, std::string_view) const override {
    ++seen_.asked;
    return true;
  }
  void log(const Record& record) override { seen_.add(record); }
  LevelFilter max_level() const override { return max_; }

 private:
  Seen& seen_;
  LevelFilter max_;
};

class SeenLayer final : public Layer {
 public:
  explicit SeenLayer(Seen& seen) : seen_(seen) {}
  void on_record(const Record& record) override { seen_.add(record); }

 private:
  Seen& seen_;
};

using Lines = std::vector<std::string>;

void expect_ok(const ChildRun& run) { EXPECT_EQ(run.exit_code, 0) << run.stderr_text; }

TEST(LogInstall, TheFirstLoggerStaysAndTheCeilingSparesItTheQuestion) {
  expect_ok(run_isolated([] {
    EXPECT_EQ(installed_logger(), nullptr);
    EXPECT_TRUE(enabled(Level::Trace, "a")) << "kept for the log to come";
    error("a", "before anything is installed");

    static Seen first;
    static Seen second;
    EXPECT_TRUE(install_logger(std::make_unique<SeenLogger>(first, LevelFilter::Info)).has_value());
    EXPECT_EQ(first.take(), (Lines{"ERROR a: before anything is installed"}));
    const auto again = install_logger(std::make_unique<SeenLogger>(second, LevelFilter::Trace));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), InstallError::AlreadyInstalled);

    info("a", "x {}", 1);
    debug("a", "above the ceiling");
    EXPECT_EQ(first.take(), (Lines{"INFO a: x 1"}));
    EXPECT_EQ(first.asked.load(), 2) << "the kept record, then the info call; the debug call was turned away";
    EXPECT_TRUE(second.take().empty());
  }));
}

// Records written before the log is set up, on any thread, reach it when it is: in the order they
// were written, through its filter, and before any written after.
TEST(LogInstall, RecordsWrittenBeforeTheLogReachItOnceItIsSetUp) {
  expect_ok(run_isolated([] {
    info("kelvra_app::app", "first");
    std::thread([] { warn("ostrel_client::network", "Offline: {}", "refused"); }).join();
    trace("kelvra_app::app", "filtered out later");
    ASSERT_TRUE(install_logger(subscriber_bridge()).has_value());
    EXPECT_TRUE(enabled(Level::Error, "a")) << "no subscriber yet: still kept";
    error("noisy", "between the two installs");

    static Seen seen;
    auto registry = std::make_unique<Registry>();
    registry->with(std::make_unique<FilterLayer>(EnvFilter::parse_lossy("info,noisy=error")))
        .with(std::make_unique<SeenLayer>(seen));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop.load()) info("writer", "during");
    });
    ASSERT_TRUE(install_global_subscriber(std::move(registry)).has_value());
    info("kelvra_app::app", "after");
    stop.store(true);
    writer.join();
    Lines lines = seen.take();
    std::erase(lines, "INFO writer: during");
    // A writer that gets far before the install (a loaded machine) floods the bound, and the line on
    // the bound says so; none of the records above it give way to a flood of info records.
    std::erase_if(lines,
                  [](const std::string& line) { return line.starts_with("WARN platform::log: Only "); });
    EXPECT_EQ(lines, (Lines{"INFO kelvra_app::app: first", "WARN ostrel_client::network: Offline: refused",
                            "ERROR noisy: between the two installs", "INFO kelvra_app::app: after"}));
    EXPECT_FALSE(enabled(Level::Debug, "kelvra_app::app")) << "the log's own filter decides from now on";
  }));
}

Lines numbered(std::string_view prefix, int from, int to) {
  Lines lines;
  for (int i = from; i < to; ++i) lines.push_back(std::string(prefix) + std::to_string(i));
  return lines;
}

Lines joined(std::initializer_list<Lines> parts) {
  Lines lines;
  for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

std::string bound_line(std::size_t kept, std::size_t written, std::string_view dropped) {
  return "WARN platform::log: Only " + std::to_string(kept) + " of the " + std::to_string(written) +
         " records written before the log was set up were kept (dropped: " + std::string(dropped) + ")";
}

// What is kept before the log is bounded, in records and in bytes. Past a bound a record takes the
// place of the latest kept one of the most verbose level below its own, so floods of verbose records
// cannot push out the ones a log shows; a level that lost a record keeps its first ones and takes
// no more (`enabled` turns its calls away, counted, before they are formatted). The log is told how
// many records of each level were dropped.
TEST(LogInstall, TheRecordsKeptBeforeTheLogAreBoundedAndFloodsGiveWay) {
  const std::string kilobyte(1000, 'k');
  const std::string big(600'000, 'x');
  const struct {
    const char* what;
    std::function<void()> write;
    Lines expected;
  } cases[] = {
      {"a flood of one level keeps its first records",
       [] {
         for (int i = 0; i < 1500; ++i) warn("a", "w{}", i);
       },
       joined({numbered("WARN a: w", 0, 1000), {bound_line(1000, 1500, "500 warn")}})},
      {"by bytes",
       [&] {
         for (int i = 0; i < 3; ++i) warn("a", "{}", big);
       },
       {"WARN a: " + big, bound_line(1, 3, "2 warn")}},
      {"within both",
       [] {
         for (int i = 0; i < 1000; ++i) warn("a", "w{}", i);
       },
       numbered("WARN a: w", 0, 1000)},
      {"trace and debug floods give way to a warning, an error and an info record",
       [] {
         for (int i = 0; i < 1200; ++i) trace("a", "t{}", i);
         warn("a", "w");
         for (int i = 0; i < 1200; ++i) debug("a", "d{}", i);
         error("a", "e");
         info("a", "i");
       },
       // Each debug record took a trace record's place, latest first; the 1000th found none left.
       joined({{"WARN a: w"},
               numbered("DEBUG a: d", 0, 997),
               {"ERROR a: e", "INFO a: i"},
               {bound_line(1000, 2403, "203 debug, 1200 trace")}})},
      {"a large record evicts as many verbose ones as its size needs",
       [&] {
         for (int i = 0; i < 900; ++i) debug("a", "{}", kilobyte);
         error("a", "{}", big.substr(0, 300'000));
       },
       joined({Lines(747, "DEBUG a: " + kilobyte),
               {"ERROR a: " + big.substr(0, 300'000)},
               {bound_line(748, 901, "153 debug")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_ok(run_isolated([&] {
      c.write();
      static Seen seen;
      ASSERT_TRUE(install_logger(std::make_unique<SeenLogger>(seen, LevelFilter::Trace)).has_value());
      const Lines lines = seen.take();
      EXPECT_EQ(lines.size(), c.expected.size());
      EXPECT_TRUE(lines == c.expected)
          << "first difference at line "
          << std::distance(
                 lines.begin(),
                 std::mismatch(lines.begin(), lines.end(), c.expected.begin(), c.expected.end()).first);
      info("a", "after");
      EXPECT_EQ(seen.take(), (Lines{"INFO a: after"}));
    }));
  }
}

// A kept record reaches the log with the time and the thread of its writing, not those of the hand
// over; a record delivered as it is written carries neither (it is written now, by the caller).
TEST(LogInstall, AKeptRecordCarriesTheTimeAndThreadOfItsWriting) {
  expect_ok(run_isolated([] {
    using Clock = std::chrono::system_clock;
    struct Written {
      std::thread::id thread;
      Clock::time_point before, after;
    };
    std::vector<Written> written;
    const auto write_one = [&](int i) {
      const Clock::time_point before = Clock::now();
      warn("a", "r{}", i);
      written.push_back({std::this_thread::get_id(), before, Clock::now()});
    };
    write_one(0);
    std::thread([&] { write_one(1); }).join();
    write_one(2);

    static std::vector<Record> seen;
    struct Keeping final : Logger {
      bool enabled(Level, std::string_view) const override { return true; }
      void log(const Record& record) override { seen.push_back(record); }
    };
    ASSERT_TRUE(install_logger(std::make_unique<Keeping>()).has_value());
    const Clock::time_point handed_over = Clock::now();
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].message, platform::base::concat("r", std::to_string(i)));
      EXPECT_EQ(seen[i].thread, written[i].thread);
      EXPECT_EQ(written_on(seen[i]), written[i].thread);
      EXPECT_GE(seen[i].time, written[i].before);
      EXPECT_LE(seen[i].time, written[i].after);
      EXPECT_EQ(written_at(seen[i]), seen[i].time);
    }
    EXPECT_NE(seen[1].thread, seen[0].thread);

    warn("a", "after");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].time, Clock::time_point{});
    EXPECT_EQ(seen[3].thread, std::thread::id{});
    EXPECT_GE(written_at(seen[3]), handed_over);
    EXPECT_EQ(written_on(seen[3]), std::this_thread::get_id());
  }));
}

TEST(LogInstall, TheBridgeRoutesIntoTheGlobalSubscriberOnceItIsThere) {
  expect_ok(run_isolated([] {
    ASSERT_TRUE(install_logger(subscriber_bridge()).has_value());
    EXPECT_TRUE(enabled(Level::Error, "a")) << "no subscriber yet: records are kept for it";

    static Seen seen;
    static Seen late;
    auto registry = std::make_unique<Registry>();
    registry->with(std::make_unique<FilterLayer>(EnvFilter::parse_lossy("info,noisy=error")))
        .with(std::make_unique<SeenLayer>(seen));
    ASSERT_TRUE(install_global_subscriber(std::move(registry)).has_value());
    auto other = std::make_unique<Registry>();
    other->with(std::make_unique<SeenLayer>(late));
    const auto again = install_global_subscriber(std::move(other));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), InstallError::AlreadyInstalled);

    info("kelvra_app::app", "hello {}", 1);
    debug("kelvra_app::app", "too verbose");
    warn("noisy::inner", "suppressed");
    error("noisy", "shown");
    EXPECT_EQ(seen.take(), (Lines{"INFO kelvra_app::app: hello 1", "ERROR noisy: shown"}));
    EXPECT_TRUE(late.take().empty());
  }));
}

TEST(LogInstall, CaptureOverridesTheInstalledSubscriberAndRestoresIt) {
  expect_ok(run_isolated([] {
    static Seen seen;
    auto registry = std::make_unique<Registry>();
    registry->with(std::make_unique<FilterLayer>(EnvFilter::parse_lossy("error")))
        .with(std::make_unique<SeenLayer>(seen));
    ASSERT_TRUE(install_global_subscriber(std::move(registry)).has_value());
    ASSERT_TRUE(install_logger(subscriber_bridge()).has_value());
    {
      CaptureLogs capture;
      trace("a", "captured");
      ASSERT_EQ(capture.records().size(), 1u);
      EXPECT_EQ(capture.records()[0].message, "captured");
    }
    EXPECT_TRUE(seen.take().empty()) << "the capture took the record";
    EXPECT_FALSE(enabled(Level::Warn, "a"));
    error("a", "back");
    EXPECT_EQ(seen.take(), (Lines{"ERROR a: back"}));
  }));
}

TEST(LogInstall, ConcurrentInstallsLeaveExactlyOneInForce) {
  expect_ok(run_isolated([] {
    static Seen seen[4];
    std::atomic<int> installed{0};
    std::vector<std::thread> threads;
    for (Seen& s : seen) {
      threads.emplace_back([&s, &installed] {
        if (install_logger(std::make_unique<SeenLogger>(s, LevelFilter::Trace))) ++installed;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(installed.load(), 1);
    info("a", "once");
    int receivers = 0;
    for (Seen& s : seen) receivers += static_cast<int>(s.take().size());
    EXPECT_EQ(receivers, 1);
  }));
}

}  // namespace install_test
}  // namespace platform::log
