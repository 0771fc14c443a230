#pragma once

namespace platform::log::detail {

// Recomputes the facade's level ceiling from the installed logger and the
// overrides; called whenever one of them changes.
void refresh_max_level();

}  // namespace platform::log::detail
