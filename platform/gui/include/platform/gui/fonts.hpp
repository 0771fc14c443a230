#pragma once

#include "platform/base/expected.hpp"

#include <imgui.h>

#include <filesystem>
#include <string>

namespace platform::gui {

// The sizes the launcher's texts are drawn in, all from one face.
struct Faces {
  ImFont* body;     // 13 px, the toolkit's default size; the context's default font
  ImFont* small;    // 11 px
  ImFont* heading;  // 20 px
  ImFont* large;    // 24 px, the status word
};

// Reads the whole face file and adds it to the current context's font atlas at the four sizes, body
// first so that it becomes the default font, each with glyph_ranges(). The atlas owns the bytes and
// frees them once. A missing or unreadable file gives the system's description of the failure,
// prefixed with the path ("<path>: No such file or directory"); a file larger than 64 MiB, or one
// check_font() refuses, gives its reason the same way ("<path>: not a TrueType font"). The atlas is
// left untouched then.
platform::base::Expected<Faces, std::string> load_faces(const std::filesystem::path& file);

}  // namespace platform::gui
