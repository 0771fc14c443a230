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
#include <platform/testing/isolated.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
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
    EXPECT_EQ(lines, (Lines{"INFO kelvra_app::app: first", "WARN ostrel_client::network: Offline: refused",
                            "ERROR noisy: between the two installs", "INFO kelvra_app::app: after"}));
    EXPECT_FALSE(enabled(Level::Debug, "kelvra_app::app")) << "the log's own filter decides from now on";
  }));
}

// What is kept before the log is bounded, in records and in bytes: past either bound the facade
// enables nothing until the log is set up, which is told how many records were kept.
TEST(LogInstall, TheRecordsKeptBeforeTheLogAreBounded) {
  const struct {
    const char* what;
    std::size_t records;
    std::size_t size;
    std::size_t kept;
  } cases[] = {
      {"by count", 1500, 10, 1000},
      {"by bytes", 3, 600'000, 1},
      {"within both", 1000, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_ok(run_isolated([&] {
      const std::string text(c.size, 'x');
      for (std::size_t i = 0; i < c.records; ++i) warn("a", "{}", text);
      EXPECT_EQ(enabled(Level::Error, "a"), c.kept == c.records);
      static Seen seen;
      ASSERT_TRUE(install_logger(std::make_unique<SeenLogger>(seen, LevelFilter::Trace)).has_value());
      Lines lines = seen.take();
      if (c.kept < c.records) {
        ASSERT_EQ(lines.size(), c.kept + 1);
        EXPECT_EQ(lines.back(), "WARN platform::log: Only the first " + std::to_string(c.kept) +
                                    " records written before the log was set up were kept");
      } else {
        ASSERT_EQ(lines.size(), c.kept);
      }
      EXPECT_EQ(lines.front(), "WARN a: " + text);
      info("a", "after");
      EXPECT_EQ(seen.take(), (Lines{"INFO a: after"}));
    }));
  }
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
