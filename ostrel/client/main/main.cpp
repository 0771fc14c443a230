// The game client: checks its asset files and the descriptors it may open, starts the connection and runs the game until its
// window closes. Command-line arguments are ignored.

#include "ostrel_client/client_app.hpp"

#include <kelvra_app/app.hpp>
#include <platform/base/program.hpp>

#include <cstdio>

int main() {
  return platform::base::run_program("ostrel-client", [] {
    ostrel_client::ClientSettings settings = ostrel_client::settings_from_environment();
    const std::filesystem::path given_root = settings.asset_root;
    settings.asset_root = ostrel_client::resolve_asset_root(given_root);
    if (const auto missing = ostrel_client::missing_asset_message(settings.asset_root, given_root)) {
      std::fwrite(missing->data(), 1, missing->size(), stderr);
      return 1;
    }
    if (const auto short_of = ostrel_client::descriptor_shortage_message()) {
      std::fwrite(short_of->data(), 1, short_of->size(), stderr);
      return 1;
    }
    kelvra_app::App app = ostrel_client::build_app(settings);
    // An error exit: a scene of the world that cannot load, or a run the engine ended in failure.
    return app.run().exit_code();
  });
}
