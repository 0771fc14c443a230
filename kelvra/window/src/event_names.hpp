#pragma once

// The variant names of `AppLifecycle` and `WindowEvent`, shared by their debug texts and their
// reflection.

#include "kelvra_window/event/messages.hpp"

#include <cstddef>
#include <string_view>

namespace kelvra_window::event::event_reflect {

// "Idle", "Running", "WillSuspend", "Suspended", "WillResume".
std::string_view app_lifecycle_name(AppLifecycle value);
// The name of the variant at this index, "AppLifecycle" ... "KeyboardFocusLost".
std::string_view window_event_variant_name(std::size_t index);

}  // namespace kelvra_window::event::event_reflect
