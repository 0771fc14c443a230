#include "platform/log/repeated_warnings.hpp"

#include "platform/log/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::log {
namespace repeated_warnings_test {

using Say = RepeatedWarnings::Say;
using Lines = std::vector<std::string>;

Lines warnings_in(const CaptureLogs& logs) {
  Lines out;
  for (const Record& record : logs.records()) {
    EXPECT_EQ(record.level, Level::Warn);
    EXPECT_EQ(record.target, "t");
    out.push_back(record.message);
  }
  return out;
}

// Keys said in the order they first came, each once, with the count of the parts that gave it;
// the line is the first one given for its key, on one line.
TEST(RepeatedWarnings, EachKeyIsSaidOnceWithItsCount) {
  const CaptureLogs logs;
  {
    RepeatedWarnings warnings("t", "parts");
    warnings.add("b", "bee");
    warnings.add("a", "ay\nthen");
    warnings.add("b", "bee again");
    warnings.add("b", "bee");
    EXPECT_TRUE(warnings_in(logs).empty()) << "nothing before the flush";
    warnings.flush();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(warnings_in(logs), (Lines{"bee (3 parts in all)", "ay\\nthen"}));
    warnings.add("b", "bee");
  }
  EXPECT_EQ(warnings_in(logs), (Lines{"bee (3 parts in all)", "ay\\nthen", "bee"})) << "the end flushes";
}

// The first line of a key at once; the flush says only the keys that came again, with the count.
TEST(RepeatedWarnings, FirstAtOnceSaysTheFirstWhenItComes) {
  const CaptureLogs logs;
  RepeatedWarnings warnings("t", "frames", Say::FirstAtOnce);
  warnings.add("x", "ex");
  EXPECT_EQ(warnings_in(logs), (Lines{"ex"}));
  warnings.add("y", "why");
  for (int i = 0; i < 999; ++i) warnings.add("x", "ex");
  EXPECT_EQ(warnings_in(logs), (Lines{"ex", "why"}));
  warnings.flush();
  EXPECT_EQ(warnings_in(logs), (Lines{"ex", "why", "ex (1000 frames in all)"}));
  warnings.flush();
  warnings.add("x", "ex");
  EXPECT_EQ(warnings_in(logs), (Lines{"ex", "why", "ex (1000 frames in all)", "ex"})) << "a new run";
}

}  // namespace repeated_warnings_test
}  // namespace platform::log
