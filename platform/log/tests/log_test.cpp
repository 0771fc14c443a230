/*
 * Tests the path of a record from the logging call through the filter to the subscriber or to a
 * capture. Filters and subscribers set by a test outlast it unless replaced, so each test keeps
 * what the setters return and puts it back. Captures undo themselves when destroyed, and the tests
 * check that they do so when nested, overlapping or spread over threads.
 */
#include "platform/log/log.hpp"

#include "platform/log/escaped.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
namespace log_test {

TEST(Log, FormatsOnlyEnabledRecords) {
  int formatted = 0;
  auto previous_filter = set_filter([](Level level, std::string_view target) {
    // The info call below fails on its level and the call to "quiet" on its target, so one record
    // is left.
    return level <= Level::Warn && target != "quiet";
  });
  std::vector<Record> seen;
  auto previous_subscriber = set_subscriber([&](const Record& r) { seen.push_back(r); });
  warn("kelvra_ecs::entity", "row {}", 7);
  info("kelvra_ecs::entity", "not shown {}", ++formatted);
  warn("quiet", "not shown {}", ++formatted);
  // Restored before the first ASSERT, which may return early and would leave a subscriber
  // installed that refers to the local vector.
  set_filter(std::move(previous_filter));
  set_subscriber(std::move(previous_subscriber));

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].level, Level::Warn);
  EXPECT_EQ(seen[0].target, "kelvra_ecs::entity");
  EXPECT_EQ(seen[0].message, "row 7");
  // Arguments are still evaluated; only the formatting is skipped.
  EXPECT_EQ(formatted, 2);
}

TEST(Log, CaptureSeesEveryLevelAndRestores) {
  // Nothing is installed in this process: every level is enabled, for the records kept for the log
  // to come (no test here writes one outside a capture or a sink).
  EXPECT_TRUE(enabled(Level::Trace, "t"));
  auto previous = set_filter([](Level level, std::string_view) { return level <= Level::Info; });
  {
    CaptureLogs capture;
    // The filter set above stops at info, yet the capture must still get this trace record.
    trace("t", "deep");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "deep");
  }
  // Once the capture is gone the same filter is back in force: trace is refused and info allowed.
  EXPECT_FALSE(enabled(Level::Trace, "t"));
  EXPECT_TRUE(enabled(Level::Info, "t"));
  set_filter(std::move(previous));
  EXPECT_TRUE(enabled(Level::Trace, "t"));
}

// Whatever a record's arguments hold, no control character but the record's own line breaks and
// tabs reaches a layer or a capture; an argument wrapped as outside text cannot break the line.
TEST(Log, ControlCharactersReachNoRecordRaw) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and the text after it in the name. \xC2\x9B is the UTF-8 form of
  // U+009B and is shown as a code point, while a lone \x9B is not valid UTF-8 and is shown as a
  // byte. A carriage return is escaped in both columns; line breaks and tabs only in the wrapped
  // one.
  const struct {
    std::string name;
    std::string plain;    // "{}"
    std::string wrapped;  // "{}" with escaped()
  } cases[] = {
      {"models/tree.gltf", "models/tree.gltf", "models/tree.gltf"},
      {"r\u00f6ck.png", "r\u00f6ck.png", "r\u00f6ck.png"},
      {"a\x1B[2J.bin", "a\\u{1b}[2J.bin", "a\\u{1b}[2J.bin"},
      {"a.bin\0.png"s, "a.bin\\0.png", "a.bin\\0.png"},
      {"x\ny 2027-01-01T00:00:00Z ERROR forged", "x\ny 2027-01-01T00:00:00Z ERROR forged",
       "x\\ny 2027-01-01T00:00:00Z ERROR forged"},
      {"cr\rtab\t", "cr\\rtab\t", "cr\\rtab\\t"},
      {"del\x7F c1\xC2\x9B stray\x9B", "del\\u{7f} c1\\u{9b} stray\\x9B", "del\\u{7f} c1\\u{9b} stray\\x9B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    CaptureLogs capture;
    // The line break and tab in the format string itself must come through unchanged.
    error("t", "plain {}\n\tsecond line", c.name);
    error("t", "wrapped {}", escaped(c.name));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "plain " + c.plain + "\n\tsecond line");
    EXPECT_EQ(records[1].message, "wrapped " + c.wrapped);
  }
}

std::vector<std::string> messages(const CaptureLogs& capture) {
  std::vector<std::string> out;
  for (const Record& record : capture.records()) out.push_back(record.message);
  return out;
}

TEST(Log, CapturesMayOverlapAndEndInAnyOrder) {
  using Messages = std::vector<std::string>;
  // Held in optionals so that the outer capture can end before the inner one, which plain scopes
  // would not allow.
  std::optional<CaptureLogs> outer;
  std::optional<CaptureLogs> inner;
  outer.emplace();
  trace("t", "one");
  inner.emplace();
  trace("t", "two");
  // The inner capture does not take records away from the outer one: "two" reaches both.
  EXPECT_EQ(messages(*outer), (Messages{"one", "two"})) << "each capture sees what is written while it lives";
  outer.reset();
  trace("t", "three");
  EXPECT_EQ(messages(*inner), (Messages{"two", "three"}));
  inner.reset();
  // No capture left behind: the sink below gets the record.

  std::vector<Record> seen;
  auto previous = set_subscriber([&](const Record& r) { seen.push_back(r); });
  auto previous_filter = set_filter([](Level level, std::string_view) { return level == Level::Error; });
  error("t", "to the sink");
  // Filter and subscriber are put back before the ASSERT, so a failure cannot leave the sink
  // pointing at a dead vector.
  set_filter(std::move(previous_filter));
  set_subscriber(std::move(previous));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, "to the sink");
}

TEST(Log, CapturesOnSeveralThreadsKeepTheirOwnRecords) {
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 200;
  // One slot per thread, so the threads count without a lock; the slots are read only after all
  // have been joined.
  std::vector<int> missed(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t, &missed] {
      const std::string target = "thread" + std::to_string(t);
      for (int round = 0; round < ROUNDS; ++round) {
        // A new capture each round means that captures start and end on one thread while others
        // are in use, 800 times in all.
        const CaptureLogs capture;
        info(target, "{}", round);
        bool found = false;
        for (const Record& record : capture.records()) {
          // Searches for the thread's own record instead of counting, so a record from another
          // thread would not by itself fail the round.
          found = found || (record.target == target && record.message == std::to_string(round));
        }
        if (!found) ++missed[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missed, std::vector<int>(THREADS, 0));
  const CaptureLogs after;
  info("t", "after");
  // The capture declared just above must hold this one record and nothing from the threads before
  // it.
  EXPECT_EQ(after.records().size(), 1u) << "every capture took itself away";
}

}  // namespace log_test
}  // namespace platform::log
