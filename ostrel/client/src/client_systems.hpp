#pragma once

// The client's own systems as the app runs them: `setup` and `setup_animations` in `Startup`, the `Update`
// chain of the game systems, and beside it in `Update` the end of a run whose world scenes cannot load.

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace ostrel_client {

void add_client_systems(kelvra_app::App& app);

}  // namespace ostrel_client
