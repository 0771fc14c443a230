#pragma once

#include <kelvra_app/app.hpp>

namespace kelvra_os_window {

// The app's runner in the game client. When it starts it finishes and cleans
// up the plugins if they are all ready. Then, on every pass: while the
// plugins are not cleaned up, it finishes and cleans them up once they are
// ready, and otherwise ticks the global task pools on this thread; once they
// are cleaned up it runs one update and asks should_exit, returning the exit
// as soon as there is one.
//
// Stand-in: a plain loop on the calling thread, with no OS event loop, no
// windows and no waiting between passes; it never returns while no AppExit is
// written. The global task pools must exist while plugins are not ready.
kelvra_app::AppExit os_window_runner(kelvra_app::App app);

}  // namespace kelvra_os_window
