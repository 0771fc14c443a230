/*
 * Defaults for plugins that only build: ready at once and unique.
 */
#include "kelvra_app/plugin.hpp"

namespace kelvra_app {

bool Plugin::ready(App&) { return true; }
void Plugin::finish(App&) {}
void Plugin::cleanup(App&) {}
bool Plugin::is_unique() const { return true; }

}  // namespace kelvra_app
