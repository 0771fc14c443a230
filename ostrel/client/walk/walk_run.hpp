#pragma once

// The walk itself, run inside the child process that has the private X display: the client's app
// as `main` builds it on the small asset set, at 1/60 s a frame, against an in-process server with
// still walkers, driven by SDL events for its window.

#include <filesystem>
#include <string>

namespace ostrel_client_walk {

struct WalkArguments {
  std::string display;               // the X display the window opens on
  std::filesystem::path assets;      // the asset root
  std::filesystem::path goldens;     // the golden pictures' folder
  std::filesystem::path out;         // where screenshots and mismatches go
  bool update_goldens = false;       // write the golden pictures instead of comparing
};

// Runs the four steps in order; prints each check as it passes and the first failure. 0 when every
// check passed, 1 on a failure, 6 when no Vulkan device can be made.
[[nodiscard]] int run_walk(const WalkArguments& arguments);

}  // namespace ostrel_client_walk
