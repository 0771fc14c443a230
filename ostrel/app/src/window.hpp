#pragma once

#include "platform/gui/shell.hpp"

namespace ostrel_app {

// The launcher's window over the face `face` gives: what main() runs with the platform's UI face.
int run_window(platform::gui::FaceSource face);

}  // namespace ostrel_app
