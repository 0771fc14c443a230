// The start-up registration nodes of the accessibility types, in the order their constructors run.

#include "kelvra_a11y/reflect/accessibility.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_a11y::AccessibilityRequested);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_a11y::AccessibilitySystems);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_a11y::ManageAccessibilityUpdates);
