// The start-up registration nodes of the window settings enums, in the order their constructors run.

#include "kelvra_window/reflect/settings_enums.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// Each line stands alone and hands one type to the reflection library's start-up registration.
// Within one source file C++ runs such constructors from top to bottom, so moving a line moves its
// type's turn, while the order against nodes in other source files is not fixed.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::PresentMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowLevel);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowTheme);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::CursorGrabMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowPosition);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::MonitorSelection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::CompositeAlphaMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::VideoModeSelection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::ScreenEdge);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::WindowRef);
