#pragma once

#include "platform/log/level.hpp"
#include "platform/log/record.hpp"

#include <memory>
#include <string_view>

namespace platform::log {

// One stage of a subscriber registry: it may veto records before they are
// formatted, and it receives every record that all stages let through. Layers
// are shared by every thread that logs, so each synchronises its own state.
class Layer {
 public:
  virtual ~Layer() = default;

  // Whether a record of this level and target may be written. Default: yes.
  [[nodiscard]] virtual bool enabled(Level level, std::string_view target) const;
  // The most verbose level this layer can let through. Default: trace.
  [[nodiscard]] virtual LevelFilter max_level_hint() const;
  // Receives a record every layer enabled. Default: ignores it.
  virtual void on_record(const Record& record);
};

using LayerBox = std::unique_ptr<Layer>;

}  // namespace platform::log
