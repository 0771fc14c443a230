#pragma once

// The gesture messages of a touch surface, one per event, as the operating system reports it:
// each carries the change of one event, not a running total. No state is built from them; a system
// that wants them reads the messages itself. Reflection: reflect/gestures.hpp.

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::gestures {

using GestureDebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// The change of magnification of one pinch event. Equal by float equality; "PinchGesture(0.5)".
struct PinchGesture {
  float value = 0.0F;

  friend bool operator==(const PinchGesture&, const PinchGesture&) = default;
  GestureDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The change of rotation angle of one rotation event. Equal by float equality;
// "RotationGesture(0.5)".
struct RotationGesture {
  float value = 0.0F;

  friend bool operator==(const RotationGesture&, const RotationGesture&) = default;
  GestureDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// One double tap. All values are equal; "DoubleTapGesture".
struct DoubleTapGesture {
  friend bool operator==(const DoubleTapGesture&, const DoubleTapGesture&) = default;
  GestureDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The change of the pan of one pan event, x then y, not scaled by the window's scale factor.
// Equal when both components are; "PanGesture(Vec2(1.0, 2.0))".
struct PanGesture {
  vecmath::Vec2 value{0.0F, 0.0F};

  friend bool operator==(const PanGesture&, const PanGesture&) = default;
  GestureDebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input::gestures

namespace kelvra_input {
using gestures::DoubleTapGesture;
using gestures::PanGesture;
using gestures::PinchGesture;
using gestures::RotationGesture;
}  // namespace kelvra_input
