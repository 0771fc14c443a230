#pragma once

// How eagerly the window runner updates the app, while a window has keyboard focus and while none
// has. The runner's plugin inserts `OsWindowSettings` with its default; the runner's event-loop
// handler is its only reader.

#include <platform/base/duration.hpp>

#include <cstdint>
#include <variant>

namespace kelvra_os_window {

namespace update_policy {

// Update the app on every iteration of the OS event loop.
struct Continuous {
  friend constexpr bool operator==(const Continuous&, const Continuous&) = default;
};

// Let the OS event loop sleep for at most `wait`, and update the app when that time has run out or
// when an event of a kind whose flag is set has arrived. Device events are the raw input-device
// events (such as relative mouse motion), user events are `WakeUp` events, window events everything
// the OS reports about a window (keyboard and pointer input delivered to it included).
struct Reactive {
  platform::base::Duration wait;
  bool on_device_events = false;
  bool on_user_events = false;
  bool on_window_events = false;

  friend bool operator==(const Reactive&, const Reactive&) = default;
};

}  // namespace update_policy

// How the runner paces updates. Equal when both are `Continuous`, or both `Reactive` with equal
// fields.
struct UpdatePolicy : std::variant<update_policy::Continuous, update_policy::Reactive> {
  using Continuous = update_policy::Continuous;
  using Reactive = update_policy::Reactive;
  using variant::variant;

  friend bool operator==(const UpdatePolicy& a, const UpdatePolicy& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// One sixtieth of a second, rounded to a whole nanosecond.
inline constexpr std::uint32_t SIXTIETH_OF_A_SECOND_NANOS = 16'666'667;

struct OsWindowSettings {
  // In force while at least one window entity has `focused` set.
  UpdatePolicy when_focused = UpdatePolicy::Continuous{};
  // In force while no window entity has `focused` set: wakes about sixty times a second, or for a
  // window event or a `WakeUp`, but not for raw device events.
  UpdatePolicy when_unfocused = UpdatePolicy::Reactive{
      platform::base::Duration::from_nanos(SIXTIETH_OF_A_SECOND_NANOS), false, true, true};

  friend bool operator==(const OsWindowSettings&, const OsWindowSettings&) = default;
};

}  // namespace kelvra_os_window
