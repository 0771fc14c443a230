/*
 * Tests the clamping of machine settings and the round trip between the record and its JSON file
 * text. SAMPLE and SAMPLE_TEXT are two forms of one record, so a change to one must be made in the
 * other. sample_with derives most accepted and refused texts from SAMPLE_TEXT by a single edit.
 * Reading does not clamp: large minutes come through as written until validated() is called.
 */
#include "ostrel_protocol/machine_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine_settings_test {

using namespace ostrel_protocol;

// 0x15 is 21 and 0x60 is 96 in the text below. The second schedule starts at 23:00 and ends at
// 01:00, so a start later than its end has to survive the round trip.
const MachineSettings SAMPLE{true, Schedule{0x15, 480, 1020}, Schedule{0x60, 1380, 60}, Intensity::Medium};

// Compared byte for byte with the writer's output, so the indentation, the member order and the
// missing final newline all count.
const char* const SAMPLE_TEXT = R"({
  "printers_on": true,
  "printer_schedule": {
    "days": 21,
    "start_minute": 480,
    "end_minute": 1020
  },
  "currency_generator_schedule": {
    "days": 96,
    "start_minute": 1380,
    "end_minute": 60
  },
  "intensity": "medium"
})";

// A valid file text with `replace` substituted for the first `find`.
std::string sample_with(const std::string& find, const std::string& replace) {
  std::string text = SAMPLE_TEXT;
  const auto at = text.find(find);
  // Reports an edit that no longer matches the sample; the check on the next line keeps replace
  // from throwing on npos.
  EXPECT_NE(at, std::string::npos) << find;
  if (at != std::string::npos) text.replace(at, find.size(), replace);
  return text;
}

TEST(ProtocolMachineSettings, ValidationFileTextAndStrictReading) {
  // Validation: minutes clamp to 23:59, days keep the weekday bits, order of start and end is kept.
  struct ClampCase {
    Schedule in;
    Schedule out;
  };
  // Days are masked, not capped: 128 has just the eighth bit and becomes 0, while 255 becomes 127.
  // Minutes are capped at 1439, each on its own, so 900 to 300 is neither swapped nor widened.
  const std::vector<ClampCase> clamps = {
      {{0, 0, 0}, {0, 0, 0}},
      {{127, 1439, 1439}, {127, 1439, 1439}},
      {{128, 1440, 1440}, {0, 1439, 1439}},
      {{255, 2000, 65535}, {127, 1439, 1439}},
      {{0x81, 900, 300}, {0x01, 900, 300}},
      {{0x40, 600, 600}, {0x40, 600, 600}},
  };
  for (const auto& c : clamps) {
    EXPECT_EQ(c.in.clamped(), c.out) << int(c.in.days) << " " << c.in.start_minute << " " << c.in.end_minute;
  }
  // 200 is 128 + 64 + 8, so dropping the top bit leaves 72. The switch and the intensity pass
  // through unchanged.
  const MachineSettings raw{true, Schedule{200, 5000, 3}, Schedule{7, 1, 1500}, Intensity::High};
  EXPECT_EQ(raw.validated(),
            (MachineSettings{true, Schedule{72, 1439, 3}, Schedule{7, 1, 1439}, Intensity::High}));
  EXPECT_EQ(MachineSettings{},
            (MachineSettings{false, Schedule{0, 0, 0}, Schedule{0, 0, 0}, Intensity::Low}));

  // The exact file text, and it reads back to the same record.
  EXPECT_EQ(write_machine_settings(SAMPLE), SAMPLE_TEXT);
  auto back = read_machine_settings(SAMPLE_TEXT);
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(*back, SAMPLE);
  // Medium is already covered by SAMPLE.
  for (const auto& [level, word] :
       {std::pair{Intensity::Low, "\"low\""}, std::pair{Intensity::High, "\"high\""}}) {
    MachineSettings s = SAMPLE;
    s.intensity = level;
    const std::string text = write_machine_settings(s);
    // The closing brace in the pattern also pins intensity as the last member.
    EXPECT_NE(text.find(std::string("\"intensity\": ") + word + "\n}"), std::string::npos) << text;
    EXPECT_EQ(read_machine_settings(text).value(), s);
  }

  // Texts that read, and what they read as (values unvalidated).
  struct Good {
    std::string text;
    MachineSettings expected;
  };
  // Fits the integer widths but not the clamped ranges, which shows that reading keeps such
  // values.
  MachineSettings big = SAMPLE;
  big.printer_schedule = Schedule{255, 65535, 2000};
  MachineSettings off = SAMPLE;
  off.printers_on = false;
  const std::vector<Good> good = {
      {sample_with("\"days\": 21,\n    \"start_minute\": 480,\n    \"end_minute\": 1020",
                   "\"days\": 255, \"start_minute\": 65535, \"end_minute\": 2000"),
       big},
      {sample_with("true", "false"), off},
      // keys in another order, unknown keys at both levels, compact, whitespace after the brace
      {R"({"intensity":"medium","extra":[1,{"a":null}],"currency_generator_schedule":{"end_minute":60,)"
       R"("start_minute":1380,"note":"x","days":96},"printer_schedule":{"start_minute":480,"days":21,)"
       R"("end_minute":1020},"printers_on":true})"
       " \t\r\n",
       SAMPLE},
      // an escaped key names the same field
      {sample_with("\"intensity\"", "\"intens\\u0069ty\""), SAMPLE},
  };
  for (const auto& g : good) {
    auto read = read_machine_settings(g.text);
    ASSERT_TRUE(read.has_value()) << g.text << "\n -> " << read.error().text;
    EXPECT_EQ(*read, g.expected) << g.text;
  }

  // Texts that never read: broken, wrong kinds, out of range, missing, repeated, trailing, not UTF-8.
  const std::vector<std::string> bad = {
      "",
      "   ",
      "[]",
      "null",
      "\"text\"",
      "{}",
      std::string(SAMPLE_TEXT).substr(0, std::string(SAMPLE_TEXT).size() - 1),
      std::string(SAMPLE_TEXT).substr(0, 40),
      sample_with("\"days\": 21", "\"days\": 256"),
      sample_with("\"days\": 21", "\"days\": -1"),
      sample_with("\"days\": 21", "\"days\": -0"),
      sample_with("\"start_minute\": 480", "\"start_minute\": 65536"),
      sample_with("\"start_minute\": 480", "\"start_minute\": 70000"),
      sample_with("\"start_minute\": 480", "\"start_minute\": 480.0"),
      sample_with("\"start_minute\": 480", "\"start_minute\": 4.8e2"),
      sample_with("\"start_minute\": 480", "\"start_minute\": 18446744073709551616"),
      sample_with("\"start_minute\": 480", "\"start_minute\": \"480\""),
      sample_with("\"end_minute\": 1020", "\"end_minute\": null"),
      sample_with("\"printers_on\": true", "\"printers_on\": 1"),
      sample_with("\"medium\"", "\"Medium\""),
      sample_with("\"medium\"", "\"Low\""),
      sample_with("\"medium\"", "\"medium \""),
      sample_with("\"medium\"", "2"),
      sample_with("\"printer_schedule\": {", "\"printer_schedule\": [], \"x\": {"),
      sample_with(",\n  \"intensity\": \"medium\"", ""),
      sample_with("\"days\": 21,", ""),
      sample_with("\"days\": 21,", "\"days\": 21, \"days\": 21,"),
      sample_with("\"printers_on\": true,", "\"printers_on\": true, \"printers_on\": false,"),
      std::string(SAMPLE_TEXT) + "x",
      std::string(SAMPLE_TEXT) + " {}",
      std::string(SAMPLE_TEXT) + "\f",
      sample_with("\"medium\"", "\"m\xC3\""),
      sample_with("{\n  \"printers_on\"", "{\"\xFF\": 0, \"printers_on\""),
      sample_with("{\n  \"printers_on\"", "{\"\xED\xA0\x80\": 0, \"printers_on\""),
      sample_with("{\n  \"printers_on\"", "{\"\xC0\xAF\": 0, \"printers_on\""),
      "\xEF\xBB\xBF" + std::string(SAMPLE_TEXT),
      sample_with("{\n  \"printers_on\"", "{\"deep\": " + std::string(100000, '[') + ", \"printers_on\""),
      sample_with("{\n  \"printers_on\"",
                  "{\"deep\": " + std::string(200, '[') + std::string(200, ']') + ", \"printers_on\""),
  };
  // Some of these are well-formed JSON and fail for a narrower reason: 65536 is one past 16 bits,
  // 480.0 and 4.8e2 are not written as integers, and 200 balanced brackets under an unknown key
  // nest too deep. Unknown keys are skipped but still checked, so bad UTF-8 in them is refused
  // too.
  for (const auto& text : bad) {
    auto read = read_machine_settings(text);
    // Cut short because one text holds 100000 brackets.
    EXPECT_FALSE(read.has_value()) << text.substr(0, 200);
    if (!read) {
      EXPECT_FALSE(read.error().text.empty());
    }
  }
}

}  // namespace machine_settings_test
