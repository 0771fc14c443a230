#include "platform/log/log.hpp"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

TEST(Log, FormatsOnlyEnabledRecords) {
  int formatted = 0;
  auto previous_filter = set_filter([](Level level, std::string_view target) {
    return level <= Level::Warn && target != "quiet";
  });
  std::vector<Record> seen;
  auto previous_subscriber = set_subscriber([&](const Record& r) { seen.push_back(r); });
  warn("kelvra_ecs::entity", "row {}", 7);
  info("kelvra_ecs::entity", "not shown {}", ++formatted);
  warn("quiet", "not shown {}", ++formatted);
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
  // Nothing is installed in this process: nothing is enabled.
  EXPECT_FALSE(enabled(Level::Error, "t"));
  auto previous = set_filter([](Level level, std::string_view) { return level <= Level::Info; });
  {
    CaptureLogs capture;
    trace("t", "deep");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "deep");
  }
  EXPECT_FALSE(enabled(Level::Trace, "t"));
  EXPECT_TRUE(enabled(Level::Info, "t"));
  set_filter(std::move(previous));
  EXPECT_FALSE(enabled(Level::Error, "t"));
}

}  // namespace
}  // namespace platform::log
