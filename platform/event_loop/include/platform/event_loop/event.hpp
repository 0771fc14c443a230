#pragma once

// What the event loop delivers to its handler: why a batch started, the events of one window, the
// events of input devices, and the wake-up sent through a proxy.

#include "platform/event_loop/geometry.hpp"
#include "platform/event_loop/keyboard.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform::event_loop {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Names one window of the loop for as long as the loop lives; never reused.
struct WindowId {
  std::uint64_t value = 0;
  friend bool operator==(const WindowId&, const WindowId&) = default;
  friend auto operator<=>(const WindowId&, const WindowId&) = default;
};

// Names one input device (a mouse, a keyboard, a touch surface).
struct DeviceId {
  std::uint64_t value = 0;
  friend bool operator==(const DeviceId&, const DeviceId&) = default;
};

// The one user event: an empty value sent through a proxy.
struct WakeUp {
  friend bool operator==(const WakeUp&, const WakeUp&) = default;
};

// ---- Why a batch of events started ----

namespace start_cause {
// The loop waited until an instant and that instant came.
struct ResumeTimeReached {
  Instant start;
  Instant requested_resume;
  friend bool operator==(const ResumeTimeReached&, const ResumeTimeReached&) = default;
};
// An event ended a wait early; `requested_resume` is the instant the wait was to end at, none for a
// wait without end.
struct WaitCancelled {
  Instant start;
  std::optional<Instant> requested_resume;
  friend bool operator==(const WaitCancelled&, const WaitCancelled&) = default;
};
// The loop polls: it did not wait.
struct Poll {
  friend bool operator==(const Poll&, const Poll&) = default;
};
// The first batch of a run.
struct Init {
  friend bool operator==(const Init&, const Init&) = default;
};
}  // namespace start_cause

using StartCause = std::variant<start_cause::ResumeTimeReached, start_cause::WaitCancelled, start_cause::Poll,
                                start_cause::Init>;

// ---- Events of one window ----

enum class MouseButtonKind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
struct MouseButton {
  MouseButtonKind kind = MouseButtonKind::Left;
  std::uint16_t other = 0;  // the platform's button number, for `Other`
  friend bool operator==(const MouseButton&, const MouseButton&) = default;
};

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };
// Phase of a scroll or gesture; this layer reports `Moved` for every step.
using GesturePhase = TouchPhase;

enum class Theme : std::uint8_t { Light, Dark };

// Force of a touch: a reading against the device's calibration, or a value from 0 to 1.
struct CalibratedForce {
  double force = 0;
  double max_possible_force = 0;
  std::optional<double> altitude_angle;
  friend bool operator==(const CalibratedForce&, const CalibratedForce&) = default;
};
struct NormalizedForce {
  double value = 0;
  friend bool operator==(const NormalizedForce&, const NormalizedForce&) = default;
};
using Force = std::variant<CalibratedForce, NormalizedForce>;

// A scroll step in lines (the usual wheel) or in pixels (a touchpad).
struct LineDelta {
  float x = 0, y = 0;
  friend bool operator==(const LineDelta&, const LineDelta&) = default;
};
struct PixelDelta {
  PhysicalPosition<double> delta;
  friend bool operator==(const PixelDelta&, const PixelDelta&) = default;
};
using MouseScrollDelta = std::variant<LineDelta, PixelDelta>;

namespace ime {
struct Enabled {
  friend bool operator==(const Enabled&, const Enabled&) = default;
};
// Text being composed, with the selection in it as byte offsets (start, end), none to hide it.
struct Preedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  friend bool operator==(const Preedit&, const Preedit&) = default;
};
struct Commit {
  std::string text;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct Disabled {
  friend bool operator==(const Disabled&, const Disabled&) = default;
};
}  // namespace ime
using Ime = std::variant<ime::Enabled, ime::Preedit, ime::Commit, ime::Disabled>;

namespace window_event {
struct Resized {
  PhysicalSize<std::uint32_t> size;
  friend bool operator==(const Resized&, const Resized&) = default;
};
struct Moved {
  PhysicalPosition<std::int32_t> position;
  friend bool operator==(const Moved&, const Moved&) = default;
};
struct CloseRequested {
  friend bool operator==(const CloseRequested&, const CloseRequested&) = default;
};
// The OS window is gone (its last handle was dropped).
struct Destroyed {
  friend bool operator==(const Destroyed&, const Destroyed&) = default;
};
// A file dropped on the window. The path is kept as the platform's bytes, not checked as text.
struct DroppedFile {
  std::string path;
  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};
struct HoveredFile {
  std::string path;
  friend bool operator==(const HoveredFile&, const HoveredFile&) = default;
};
struct HoveredFileCancelled {
  friend bool operator==(const HoveredFileCancelled&, const HoveredFileCancelled&) = default;
};
struct Focused {
  bool focused = false;
  friend bool operator==(const Focused&, const Focused&) = default;
};
struct KeyboardInput {
  DeviceId device;
  KeyEvent event;
  // Made up by the platform (for keys already held when the window gained focus), not typed.
  bool is_synthetic = false;
  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};
struct ModifiersChanged {
  Modifiers modifiers;
  friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
};
struct ImeEvent {
  Ime ime;
  friend bool operator==(const ImeEvent&, const ImeEvent&) = default;
};
struct CursorMoved {
  DeviceId device;
  PhysicalPosition<double> position;
  friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
struct CursorEntered {
  DeviceId device;
  friend bool operator==(const CursorEntered&, const CursorEntered&) = default;
};
struct CursorLeft {
  DeviceId device;
  friend bool operator==(const CursorLeft&, const CursorLeft&) = default;
};
struct MouseWheel {
  DeviceId device;
  MouseScrollDelta delta;
  TouchPhase phase = TouchPhase::Moved;
  friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
};
struct MouseInput {
  DeviceId device;
  ElementState state = ElementState::Pressed;
  MouseButton button;
  friend bool operator==(const MouseInput&, const MouseInput&) = default;
};
struct PinchGesture {
  DeviceId device;
  double delta = 0;
  TouchPhase phase = TouchPhase::Moved;
  friend bool operator==(const PinchGesture&, const PinchGesture&) = default;
};
struct PanGesture {
  DeviceId device;
  PhysicalPosition<float> delta;
  TouchPhase phase = TouchPhase::Moved;
  friend bool operator==(const PanGesture&, const PanGesture&) = default;
};
struct DoubleTapGesture {
  DeviceId device;
  friend bool operator==(const DoubleTapGesture&, const DoubleTapGesture&) = default;
};
// Rotation in degrees, counter-clockwise positive.
struct RotationGesture {
  DeviceId device;
  float delta = 0;
  TouchPhase phase = TouchPhase::Moved;
  friend bool operator==(const RotationGesture&, const RotationGesture&) = default;
};
struct TouchpadPressure {
  DeviceId device;
  float pressure = 0;
  std::int64_t stage = 0;
  friend bool operator==(const TouchpadPressure&, const TouchpadPressure&) = default;
};
struct AxisMotion {
  DeviceId device;
  std::uint32_t axis = 0;
  double value = 0;
  friend bool operator==(const AxisMotion&, const AxisMotion&) = default;
};
struct Touch {
  DeviceId device;
  TouchPhase phase = TouchPhase::Started;
  PhysicalPosition<double> location;
  std::optional<Force> force;
  std::uint64_t id = 0;
  friend bool operator==(const Touch&, const Touch&) = default;
};
// The window's scale factor changed; `suggested_inner_size` is the size the platform offers for it.
struct ScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize<std::uint32_t> suggested_inner_size;
  friend bool operator==(const ScaleFactorChanged&, const ScaleFactorChanged&) = default;
};
struct ThemeChanged {
  Theme theme = Theme::Light;
  friend bool operator==(const ThemeChanged&, const ThemeChanged&) = default;
};
struct Occluded {
  bool occluded = false;
  friend bool operator==(const Occluded&, const Occluded&) = default;
};
// The window is to be drawn: asked by the window (`Window::request_redraw`) or by the platform.
struct RedrawRequested {
  friend bool operator==(const RedrawRequested&, const RedrawRequested&) = default;
};
struct ActivationTokenDone {
  std::uint64_t serial = 0;
  std::string token;
  friend bool operator==(const ActivationTokenDone&, const ActivationTokenDone&) = default;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::DroppedFile, window_event::HoveredFile,
                 window_event::HoveredFileCancelled, window_event::Focused, window_event::KeyboardInput,
                 window_event::ModifiersChanged, window_event::ImeEvent, window_event::CursorMoved,
                 window_event::CursorEntered, window_event::CursorLeft, window_event::MouseWheel,
                 window_event::MouseInput, window_event::PinchGesture, window_event::PanGesture,
                 window_event::DoubleTapGesture, window_event::RotationGesture,
                 window_event::TouchpadPressure, window_event::AxisMotion, window_event::Touch,
                 window_event::ScaleFactorChanged, window_event::ThemeChanged, window_event::Occluded,
                 window_event::RedrawRequested, window_event::ActivationTokenDone>;

// The debug form of an event, for log lines: "Resized { width: 640, height: 480 }".
std::string debug_string(const WindowEvent& event);

// ---- Events of input devices, not tied to a window ----

namespace device_event {
// Raw relative motion of a mouse, unaccelerated where the platform allows.
struct MouseMotion {
  double dx = 0, dy = 0;
  friend bool operator==(const MouseMotion&, const MouseMotion&) = default;
};
struct MouseWheel {
  MouseScrollDelta delta;
  friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
};
struct Button {
  std::uint32_t button = 0;
  ElementState state = ElementState::Pressed;
  friend bool operator==(const Button&, const Button&) = default;
};
struct Key {
  PhysicalKey physical_key = KeyCode::KeyA;
  ElementState state = ElementState::Pressed;
  friend bool operator==(const Key&, const Key&) = default;
};
}  // namespace device_event

using DeviceEvent = std::variant<device_event::MouseMotion, device_event::MouseWheel, device_event::Button,
                                 device_event::Key>;

}  // namespace platform::event_loop
