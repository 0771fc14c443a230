/*
 * Builds a face source whose loader announces itself on stdout, flushed at once, and then waits on
 * a promise that is never fulfilled, so loading never finishes.
 */
#include "platform/gui/testing/held_face.hpp"

#include <cstdio>
#include <future>
#include <utility>

namespace platform::gui::testing {

FaceSource held_face(std::string name) {
  return {std::move(name), []() -> platform::base::Expected<FaceAtlas, std::string> {
            std::printf("%s\n", LOADING_THE_FACE);
            std::fflush(stdout);
            std::promise<void> never;
            never.get_future().wait();
            return platform::base::Unexpected(std::string("the face was let go"));
          }};
}

}  // namespace platform::gui::testing
