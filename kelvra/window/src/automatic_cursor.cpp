// The start-up registration nodes of the cursor types, in the order their constructors run.

#include "kelvra_window/reflect/cursor.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::cursor::SystemCursorIcon);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::cursor::CursorIcon);
