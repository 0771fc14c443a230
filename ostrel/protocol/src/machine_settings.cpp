#include "ostrel_protocol/machine_settings.hpp"

#include "platform/base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

namespace ostrel_protocol {

namespace {

namespace json = platform::json;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::size_t NOT_LISTED = static_cast<std::size_t>(-1);

constexpr std::array<std::string_view, 4> SETTINGS_KEYS = {"printers_on", "printer_schedule",
                                                           "currency_generator_schedule", "intensity"};
constexpr std::array<std::string_view, 3> SCHEDULE_KEYS = {"days", "start_minute", "end_minute"};
constexpr std::array<std::string_view, 3> INTENSITY_NAMES = {"low", "medium", "high"};

template <std::size_t N>
std::size_t listed_index(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return NOT_LISTED;
}

Unexpected<ReadError> fail(std::string text) { return Unexpected(ReadError{std::move(text)}); }

Unexpected<ReadError> fail(const json::Error& error) { return fail(json::to_string(error)); }

// A plain non-negative integer of at most `max`.
Expected<std::uint64_t, ReadError> read_integer(json::Reader& reader, std::string_view key,
                                                std::uint64_t max) {
  auto number = reader.read_number();
  if (!number) return fail(number.error());
  if (number->kind != json::NumberKind::Unsigned || number->u > max) {
    return fail("\"" + std::string(key) + "\" must be an integer from 0 to " + std::to_string(max));
  }
  return number->u;
}

Expected<Schedule, ReadError> read_schedule(json::Reader& reader) {
  if (auto opened = reader.begin_object(); !opened) return fail(opened.error());
  Schedule schedule;
  std::array<bool, SCHEDULE_KEYS.size()> seen{};
  while (true) {
    auto name = reader.next_member();
    if (!name) return fail(name.error());
    if (!*name) break;
    const std::size_t index = listed_index(SCHEDULE_KEYS, **name);
    if (index == NOT_LISTED) {
      if (auto skipped = reader.skip_value(); !skipped) return fail(skipped.error());
      continue;
    }
    const std::string_view key = SCHEDULE_KEYS[index];
    if (seen[index]) return fail("duplicate key \"" + std::string(key) + "\"");
    seen[index] = true;
    const std::uint64_t max =
        index == 0 ? std::numeric_limits<std::uint8_t>::max() : std::numeric_limits<std::uint16_t>::max();
    auto value = read_integer(reader, key, max);
    if (!value) return Unexpected(std::move(value.error()));
    if (index == 0) {
      schedule.days = static_cast<std::uint8_t>(*value);
    } else if (index == 1) {
      schedule.start_minute = static_cast<std::uint16_t>(*value);
    } else {
      schedule.end_minute = static_cast<std::uint16_t>(*value);
    }
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return fail("missing key \"" + std::string(SCHEDULE_KEYS[i]) + "\"");
  }
  return schedule;
}

void write_schedule(std::string& out, std::string_view key, const Schedule& schedule) {
  out += "  ";
  json::write_string(out, key);
  out += ": {\n    \"days\": " + std::to_string(schedule.days);
  out += ",\n    \"start_minute\": " + std::to_string(schedule.start_minute);
  out += ",\n    \"end_minute\": " + std::to_string(schedule.end_minute);
  out += "\n  }";
}

}  // namespace

Schedule Schedule::clamped() const noexcept {
  return Schedule{static_cast<std::uint8_t>(days & WEEKDAY_BITS), std::min(start_minute, LAST_MINUTE_OF_DAY),
                  std::min(end_minute, LAST_MINUTE_OF_DAY)};
}

MachineSettings MachineSettings::validated() const noexcept {
  MachineSettings out = *this;
  out.printer_schedule = printer_schedule.clamped();
  out.currency_generator_schedule = currency_generator_schedule.clamped();
  return out;
}

std::string write_machine_settings(const MachineSettings& settings) {
  std::string out = "{\n  \"printers_on\": ";
  out += settings.printers_on ? "true" : "false";
  out += ",\n";
  write_schedule(out, "printer_schedule", settings.printer_schedule);
  out += ",\n";
  write_schedule(out, "currency_generator_schedule", settings.currency_generator_schedule);
  out += ",\n  \"intensity\": ";
  const auto intensity = static_cast<std::size_t>(settings.intensity);
  json::write_string(out, INTENSITY_NAMES[intensity < INTENSITY_NAMES.size() ? intensity : 0]);
  out += "\n}";
  return out;
}

Expected<MachineSettings, ReadError> read_machine_settings(std::string_view text) {
  if (!platform::base::is_utf8(text)) return fail("the text is not UTF-8");
  json::Reader reader(text);
  auto kind = reader.peek();
  if (!kind) return fail(kind.error());
  if (*kind != json::Kind::Object) return fail("the settings must be an object");
  if (auto opened = reader.begin_object(); !opened) return fail(opened.error());

  MachineSettings settings;
  std::array<bool, SETTINGS_KEYS.size()> seen{};
  while (true) {
    auto name = reader.next_member();
    if (!name) return fail(name.error());
    if (!*name) break;
    const std::size_t index = listed_index(SETTINGS_KEYS, **name);
    if (index == NOT_LISTED) {
      if (auto skipped = reader.skip_value(); !skipped) return fail(skipped.error());
      continue;
    }
    const std::string_view key = SETTINGS_KEYS[index];
    if (seen[index]) return fail("duplicate key \"" + std::string(key) + "\"");
    seen[index] = true;
    switch (index) {
      case 0: {
        auto on = reader.read_bool();
        if (!on) return fail(on.error());
        settings.printers_on = *on;
        break;
      }
      case 1:
      case 2: {
        auto schedule = read_schedule(reader);
        if (!schedule) return Unexpected(std::move(schedule.error()));
        (index == 1 ? settings.printer_schedule : settings.currency_generator_schedule) = *schedule;
        break;
      }
      default: {
        auto word = reader.read_string();
        if (!word) return fail(word.error());
        const std::size_t level = listed_index(INTENSITY_NAMES, *word);
        if (level == NOT_LISTED) return fail("\"intensity\" must be \"low\", \"medium\" or \"high\"");
        settings.intensity = static_cast<Intensity>(level);
        break;
      }
    }
  }
  if (auto finished = reader.finish(); !finished) return fail(finished.error());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i]) return fail("missing key \"" + std::string(SETTINGS_KEYS[i]) + "\"");
  }
  return settings;
}

}  // namespace ostrel_protocol
