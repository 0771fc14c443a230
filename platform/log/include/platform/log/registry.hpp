#pragma once

#include "platform/log/layer.hpp"
#include "platform/log/subscriber.hpp"

#include <cstddef>
#include <vector>

namespace platform::log {

// A subscriber made of layers in the order they were added. A record is
// enabled when every layer enables it, and then goes to every layer in order.
// Layers are added before the registry is shared; afterwards it is read-only.
class Registry final : public Subscriber {
 public:
  Registry() = default;

  // Appends a layer; a null one is skipped.
  Registry& with(LayerBox layer);
  [[nodiscard]] std::size_t layer_count() const noexcept { return layers_.size(); }

  [[nodiscard]] bool enabled(Level level, std::string_view target) const override;
  [[nodiscard]] LevelFilter max_level_hint() const override;
  void record(const Record& record) override;

 private:
  std::vector<LayerBox> layers_;
};

}  // namespace platform::log
