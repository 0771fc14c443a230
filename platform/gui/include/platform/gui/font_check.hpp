#pragma once

#include "platform/base/expected.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace platform::gui {

// Whether `bytes` hold a TrueType face (or a collection whose first face is one) that the font
// atlas's rasteriser can read without leaving the bytes, recursing for ever or allocating without
// bound. The rasteriser trusts every offset and count in the file, so they are checked here, before
// the bytes are handed over: the table directory and each table within the file; the tables it
// needs ("cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp") present and long enough for their
// counts; every glyph location within the glyph table, and every glyph's contours, points and
// components within the glyph, each component an existing glyph, no glyph built from itself; the
// character map subtable the rasteriser uses within its table, its search fields consistent and its
// glyph numbers existing; glyph boxes upright and of a size the atlas can pack. Outlines in the CFF
// form are refused: none of their bytes are checked.
//
// The reason, without the path, when the face cannot be used: "not a TrueType font", "the table
// \"glyf\" lies outside the file", "glyph 12 is cut short", ...
[[nodiscard]] platform::base::Expected<void, std::string> check_font(std::span<const std::uint8_t> bytes);

}  // namespace platform::gui
