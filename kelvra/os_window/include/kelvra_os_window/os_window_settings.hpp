#pragma once

// How eagerly the window runner updates the app, while a window has keyboard focus and while none
// has. The runner's plugin inserts `OsWindowSettings` with its default; the runner's event-loop
// handler is its only reader.

#include <platform/base/duration.hpp>

#include <cstdint>
#include <variant>

namespace kelvra_os_window {

namespace os_update_mode {

// Update the app on every iteration of the OS event loop.
struct EveryFrame {
  friend constexpr bool operator==(const EveryFrame&, const EveryFrame&) = default;
};

// Let the OS event loop sleep for at most `wait`, and update the app when that time has run out or
// when an event of a kind whose flag is set has arrived. Device events are the raw input-device
// events (such as relative mouse motion), user events are `WakeUp` events, window events everything
// the OS reports about a window (keyboard and pointer input delivered to it included).
struct OnDemand {
  platform::base::Duration wait;
  bool on_device_events = false;
  bool on_user_events = false;
  bool on_window_events = false;

  friend bool operator==(const OnDemand&, const OnDemand&) = default;
};

}  // namespace os_update_mode

// How the runner paces updates. Equal when both are `EveryFrame`, or both `OnDemand` with equal
// fields.
struct OsUpdateMode : std::variant<os_update_mode::EveryFrame, os_update_mode::OnDemand> {
  using EveryFrame = os_update_mode::EveryFrame;
  using OnDemand = os_update_mode::OnDemand;
  using variant::variant;

  friend bool operator==(const OsUpdateMode& a, const OsUpdateMode& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// One sixtieth of a second, rounded to a whole nanosecond.
inline constexpr std::uint32_t SIXTIETH_OF_A_SECOND_NANOS = 16'666'667;

struct OsWindowSettings {
  // In force while at least one window entity has `focused` set.
  OsUpdateMode while_focused = OsUpdateMode::EveryFrame{};
  // In force while no window entity has `focused` set: wakes about sixty times a second, or for a
  // window event or a `WakeUp`, but not for raw device events.
  OsUpdateMode while_unfocused = OsUpdateMode::OnDemand{
      platform::base::Duration::from_nanos(SIXTIETH_OF_A_SECOND_NANOS), false, true, true};

  friend bool operator==(const OsWindowSettings&, const OsWindowSettings&) = default;
};

}  // namespace kelvra_os_window
