#include "kelvra_os_window/cursor.hpp"

namespace kelvra_os_window::cursor {

void OsWindowCursorPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_os_window::cursor
