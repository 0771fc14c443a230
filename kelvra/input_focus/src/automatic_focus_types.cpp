// The start-up registration nodes of the focus types, in this order: the tab components, the focus
// resources, the autofocus marker, the navigation record and the navigation resource. The optional
// entity, the neighbour array and the entity map enter as field types.

#include "kelvra_input_focus/reflect/autofocus.hpp"
#include "kelvra_input_focus/reflect/directional_navigation.hpp"
#include "kelvra_input_focus/reflect/input_focus.hpp"
#include "kelvra_input_focus/reflect/tab_navigation.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::TabIndex);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::TabGroup);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::InputFocus);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::InputFocusVisible);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::AutoFocus);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::NavNeighbors);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input_focus::DirectionalNavigationMap);
