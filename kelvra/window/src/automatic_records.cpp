// The start-up registration nodes of the window records, the primary-window marker and the
// resolved window reference.

#include "kelvra_window/reflect/records.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::PrimaryWindow);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::NormalizedWindowRef);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowResizeConstraints);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowResolution);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::InternalWindowState);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::EnabledButtons);
