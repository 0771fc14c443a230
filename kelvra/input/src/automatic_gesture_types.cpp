// The start-up registration nodes of the gesture messages, in this order: pinch, double tap, pan,
// rotation.

#include "kelvra_input/reflect/gestures.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gestures::PinchGesture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gestures::DoubleTapGesture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gestures::PanGesture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gestures::RotationGesture);
