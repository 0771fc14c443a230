#pragma once

// A face whose loading never ends, for tests of what a window does while its face is still being
// read, tried and built: the loading prints "loading the face" on standard output, then waits for
// ever, as the work of a face too costly to draw would go on.

#include "platform/gui/shell.hpp"

#include <string>

namespace platform::gui::testing {

inline constexpr const char* LOADING_THE_FACE = "loading the face";

[[nodiscard]] FaceSource held_face(std::string name);

}  // namespace platform::gui::testing
