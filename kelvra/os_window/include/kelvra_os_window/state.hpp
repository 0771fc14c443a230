#pragma once

// How a new physical size or a new OS scale factor reaches a window, module
// kelvra_os_window::state. The OS event translation calls both functions, inside the event loop's
// callback on the main thread; the window change application calls `react_to_resize` too.

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/window/window.hpp>

#include <cstdint>

namespace kelvra_os_window::state {

// Stores the physical size in the window (marking it changed) and writes `WindowResized` with the
// logical size: each dimension divided by the window's effective scale factor, in single precision.
void react_to_resize(kelvra_ecs::Entity window_entity, kelvra_ecs::Mut<kelvra_window::window::Window>& window,
                     std::uint32_t width, std::uint32_t height,
                     kelvra_ecs::MessageWriter<kelvra_window::event::WindowResized>& window_resized);

// Stores the new OS factor, narrowed to single precision, as the window's `scale_factor` and writes
// `WindowBackendScaleFactorChanged` with the factor as received. When the window has no override and
// the narrowed factor is not relatively equal to the effective factor before the change, it also
// writes `WindowScaleFactorChanged`: a window with an override keeps its effective factor.
void react_to_scale_factor_change(
    kelvra_ecs::Entity window_entity, kelvra_ecs::Mut<kelvra_window::window::Window>& window,
    double scale_factor,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowBackendScaleFactorChanged>& backend_changed,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowScaleFactorChanged>& changed);

// Whether two factors are relatively equal: identical; or, when neither is infinite, apart by at
// most the single-precision machine epsilon, absolutely or relative to the larger magnitude. A NaN
// is equal to nothing.
[[nodiscard]] bool scale_factors_relatively_equal(float a, float b) noexcept;

}  // namespace kelvra_os_window::state
