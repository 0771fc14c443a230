// The registrations of the gesture messages: the pointer views, then conversion from reflected
// data.

#include "kelvra_input/reflect/gestures.hpp"

#include <kelvra_reflect/type/type_data.hpp>

// Defines the registration function of one gesture by forwarding to its DeclaredRegistration. The
// names are fully qualified because the expansions stand at global scope, outside both namespaces,
// where a member of a declared specialisation may still be defined.
#define KELVRA_INPUT_GESTURE_REGISTRATION_BODY(TYPE)                                                    \
  kelvra_reflect::TypeRegistration                                                                      \
  kelvra_reflect::GetTypeRegistration<kelvra_input::gestures::TYPE>::get_type_registration() {          \
    return kelvra_reflect::DeclaredRegistration<kelvra_input::gestures::TYPE>::get_type_registration(); \
  }

KELVRA_INPUT_GESTURE_REGISTRATION_BODY(PinchGesture)
KELVRA_INPUT_GESTURE_REGISTRATION_BODY(RotationGesture)
KELVRA_INPUT_GESTURE_REGISTRATION_BODY(DoubleTapGesture)
KELVRA_INPUT_GESTURE_REGISTRATION_BODY(PanGesture)

#undef KELVRA_INPUT_GESTURE_REGISTRATION_BODY
