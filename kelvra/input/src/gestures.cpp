// The debug texts of the gesture messages.

#include "kelvra_input/gestures.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/debug.hpp>

namespace kelvra_input::gestures {

using kelvra_reflect::Formatter;

// Writes a gesture message as its type name, followed by the value in parentheses where the
// message prints one; the double tap is its name alone.
GestureDebugResult PinchGesture::debug(Formatter& f) const {
  return f.debug_tuple("PinchGesture").field(value).finish();
}

GestureDebugResult RotationGesture::debug(Formatter& f) const {
  return f.debug_tuple("RotationGesture").field(value).finish();
}

GestureDebugResult DoubleTapGesture::debug(Formatter& f) const { return f.write_str("DoubleTapGesture"); }

// The vector is printed through its reflected form, which writes straight into the formatter
// handed to the callback.
GestureDebugResult PanGesture::debug(Formatter& f) const {
  return f.debug_tuple("PanGesture")
      .field_with([&](Formatter& out) { return kelvra_reflect::as_partial_reflect(value).debug(out); })
      .finish();
}

}  // namespace kelvra_input::gestures
