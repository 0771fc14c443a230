/*
 * Adapts an EnvFilter to the Layer interface: both level queries are answered by the filter, and
 * on_record keeps the base's behaviour.
 */
#pragma once

#include "platform/log/env_filter.hpp"
#include "platform/log/layer.hpp"

namespace platform::log {

// The layer that applies an EnvFilter to every record.
class FilterLayer final : public Layer {
 public:
  explicit FilterLayer(EnvFilter filter) : filter_(std::move(filter)) {}

  [[nodiscard]] bool enabled(Level level, std::string_view target) const override {
    return filter_.enabled(level, target);
  }
  [[nodiscard]] LevelFilter max_level_hint() const override { return filter_.max_level(); }

  [[nodiscard]] const EnvFilter& filter() const noexcept { return filter_; }

 private:
  // No method changes it after construction, so threads sharing the layer read it without a lock.
  EnvFilter filter_;
};

}  // namespace platform::log
