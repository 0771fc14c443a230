#pragma once

#include "platform/base/expected.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace platform::gui {

// The sizes the launcher's texts are drawn in, all from one face.
struct Faces {
  ImFont* body;     // 13 px, the toolkit's default size; the context's default font
  ImFont* small;    // 11 px
  ImFont* heading;  // 20 px
  ImFont* large;    // 24 px, the status word
};

// Adds the face in `bytes` to the current context's font atlas at the four sizes, body first so
// that it becomes the default font, each with glyph_ranges(), and builds the atlas through the
// FreeType rasteriser, which bounds every read of the face and answers one it cannot use with an
// error. The atlas owns a copy of the bytes and frees it once.
//
// A face is refused, and the atlas cleared, when check_font() finds it too costly to draw, when the
// rasteriser cannot open it, finds no Unicode character map in it or cannot scale it, when its
// outlines are neither in the TrueType nor in the CFF form, when a UI glyph's CFF charstring comes
// to more work than CharstringWork allows (counted before the glyph is loaded), when at some
// size it yields none of the UI's characters, or a glyph larger than the atlas can hold, or when the
// atlas cannot be built or leaves a font without glyphs. The reason is a sentence without the path:
// "the rasteriser cannot read the face (unknown file format)", "the face has none of the characters
// the launcher draws", ...
platform::base::Expected<Faces, std::string> add_faces(std::span<const std::uint8_t> bytes);
// The same into `atlas`, which need belong to no context; the default font is left as it is. Touches
// no context when none is current.
platform::base::Expected<Faces, std::string> add_faces(ImFontAtlas& atlas,
                                                       std::span<const std::uint8_t> bytes);

// Reads the whole face file and adds it with add_faces(). A missing or unreadable file gives the
// system's description of the failure, prefixed with the path ("<path>: No such file or
// directory"); a file larger than 64 MiB, an empty one, or a face add_faces() refuses gives its
// reason the same way ("<path>: the file is empty"). The atlas is left untouched when the file
// cannot be read, and empty when the face is refused.
platform::base::Expected<Faces, std::string> load_faces(const std::filesystem::path& file);
platform::base::Expected<Faces, std::string> load_faces(ImFontAtlas& atlas,
                                                        const std::filesystem::path& file);

// The four sizes of one face in an atlas of their own, built apart from any context: a context made
// over the atlas draws with them. The faces point into the atlas.
struct FaceAtlas {
  std::unique_ptr<ImFontAtlas> atlas;
  Faces faces;
};

// Reads the face file into an atlas of its own as load_faces() does, with the same reasons. While no
// context is current it touches nothing shared with other threads, so it may run off the window's
// thread.
platform::base::Expected<FaceAtlas, std::string> load_face_atlas(const std::filesystem::path& file);

}  // namespace platform::gui
