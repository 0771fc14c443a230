#pragma once

#include <imgui.h>

#include <filesystem>

namespace platform::gui {

// The one place that knows where the platform's UI face lives: a sans face whose metrics match the
// launcher's layout.
std::filesystem::path system_font_path();

// The glyph ranges every launcher text needs: Basic Latin and Latin-1, and General Punctuation for
// the ellipsis, the typographic apostrophe and the dashes. Zero-terminated, in static storage: the
// font atlas keeps the pointer.
const ImWchar* glyph_ranges();

}  // namespace platform::gui
