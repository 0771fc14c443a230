#pragma once

#include "ostrel_protocol/read.hpp"
#include "platform/base/expected.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The launcher's machine preferences: two weekly time windows, an intensity
// and the computing switch, with their validation and the exact text of the
// preferences file.
namespace ostrel_protocol {

// The last minute of a day, 23:59.
inline constexpr std::uint16_t LAST_MINUTE_OF_DAY = 1439;
// The weekday bits of `Schedule::days`: bit 0 Monday to bit 6 Sunday.
inline constexpr std::uint8_t WEEKDAY_BITS = 0x7F;

// One weekly time window. A start later than the end, or equal to it, is kept
// as it is.
struct Schedule {
  std::uint8_t days = 0;           // bit 0 Monday ... bit 6 Sunday
  std::uint16_t start_minute = 0;  // minute of the day, 0 = 00:00 to 1439 = 23:59
  std::uint16_t end_minute = 0;

  // Both minutes at most 1439 and only the weekday bits of `days` kept.
  [[nodiscard]] Schedule clamped() const noexcept;

  friend bool operator==(const Schedule&, const Schedule&) = default;
};

enum class Intensity : std::uint8_t { Low, Medium, High };

struct MachineSettings {
  bool printers_on = false;  // the computing switch
  Schedule printer_schedule;
  Schedule currency_generator_schedule;
  Intensity intensity = Intensity::Low;

  // Both schedules clamped; the switch and the intensity pass through.
  [[nodiscard]] MachineSettings validated() const noexcept;

  friend bool operator==(const MachineSettings&, const MachineSettings&) = default;
};

// The file text of the settings, fields as given: keys one per line, two
// spaces of indentation per level, no newline after the final brace.
[[nodiscard]] std::string write_machine_settings(const MachineSettings& settings);

// Reads a settings file text strictly: well-formed UTF-8 holding one object
// with every known key exactly once (unknown keys are skipped at both levels),
// numbers as plain non-negative integers within range ("days" up to 255, the
// minutes up to 65535), the intensity as "low", "medium" or "high", and only
// whitespace after the closing brace. The values come back as read, not yet
// validated.
[[nodiscard]] platform::base::Expected<MachineSettings, ReadError> read_machine_settings(
    std::string_view text);

}  // namespace ostrel_protocol
