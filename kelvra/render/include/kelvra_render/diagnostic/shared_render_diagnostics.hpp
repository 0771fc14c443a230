#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kelvra_render/diagnostic/internal.hpp"

namespace kelvra_render::diagnostic {

// Render-world resource: the latest frame diagnostics the recorder delivered, in a slot shared
// with the delivery callbacks of the frames still being read back. Copies share the slot.
class SharedRenderDiagnostics {
 public:
  // A copy of the latest diagnostics; none before the first delivery.
  [[nodiscard]] std::optional<internal::RenderDiagnostics> latest() const {
    const std::lock_guard lock(slot_->mutex);
    return slot_->diagnostics;
  }
  // Replaces the content with one frame's diagnostics.
  void replace(internal::RenderDiagnostics diagnostics) const {
    const std::lock_guard lock(slot_->mutex);
    slot_->diagnostics = std::move(diagnostics);
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<internal::RenderDiagnostics> diagnostics;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace kelvra_render::diagnostic
