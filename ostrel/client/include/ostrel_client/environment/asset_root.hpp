#pragma once

// The folder that holds every game asset, inserted by the client's start-up before the app runs.
// The asset server reads from the same folder; the environment's systems read files below it
// themselves.

#include <filesystem>

namespace ostrel_client::environment {

struct AssetRoot {
  std::filesystem::path path;
};

}  // namespace ostrel_client::environment
