#include "kelvra_os_window/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvra_os_window::state {

using kelvra_window::window::Window;

void react_to_resize(kelvra_ecs::Entity window_entity, kelvra_ecs::Mut<Window>& window, std::uint32_t width,
                     std::uint32_t height,
                     kelvra_ecs::MessageWriter<kelvra_window::event::WindowResized>& window_resized) {
  window->resolution.set_physical_resolution(width, height);
  const float factor = window.get().resolution.effective_scale_factor();
  window_resized.write(kelvra_window::event::WindowResized{
      .window = window_entity,
      .width = static_cast<float>(width) / factor,
      .height = static_cast<float>(height) / factor,
  });
}

void react_to_scale_factor_change(
    kelvra_ecs::Entity window_entity, kelvra_ecs::Mut<Window>& window, double scale_factor,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowBackendScaleFactorChanged>& backend_changed,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowScaleFactorChanged>& changed) {
  const float prior = window.get().resolution.effective_scale_factor();
  const float narrowed = static_cast<float>(scale_factor);
  window->resolution.set_scale_factor(narrowed);
  backend_changed.write(kelvra_window::event::WindowBackendScaleFactorChanged{window_entity, scale_factor});
  if (!window.get().resolution.scale_factor_override.has_value() &&
      !scale_factors_relatively_equal(narrowed, prior)) {
    changed.write(kelvra_window::event::WindowScaleFactorChanged{window_entity, scale_factor});
  }
}

bool scale_factors_relatively_equal(float a, float b) noexcept {
  if (a == b) return true;
  if (std::isinf(a) || std::isinf(b)) return false;
  constexpr float EPSILON = std::numeric_limits<float>::epsilon();
  const float difference = std::fabs(a - b);
  return difference <= EPSILON || difference <= std::max(std::fabs(a), std::fabs(b)) * EPSILON;
}

}  // namespace kelvra_os_window::state
