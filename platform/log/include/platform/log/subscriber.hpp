#pragma once

#include "platform/log/level.hpp"
#include "platform/log/record.hpp"

#include <string_view>

namespace platform::log {

// The receiver of structured records. Shared by every thread that logs.
class Subscriber {
 public:
  virtual ~Subscriber() = default;

  [[nodiscard]] virtual bool enabled(Level level, std::string_view target) const = 0;
  // The most verbose level this subscriber can enable for any target.
  [[nodiscard]] virtual LevelFilter max_level_hint() const = 0;
  // Takes a record that `enabled` accepted.
  virtual void record(const Record& record) = 0;
};

}  // namespace platform::log
