#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::gui {

// The most points and component loads one glyph may come to once its components are expanded, and
// the deepest nesting of components. The rasteriser bounds what it reads of a face, but not the work
// a face may ask of it: every character of the UI is loaded at each size, and a glyph that repeats
// a large one many times over, or nests components in a wide tree, would keep the window from
// opening for minutes. The faces the system ships stay far below both.
inline constexpr std::uint64_t MAX_GLYPH_WORK = std::uint64_t{1} << 13;
inline constexpr std::size_t MAX_COMPONENT_DEPTH = 8;

// Whether the glyphs of `bytes`, a face in the TrueType form (or a collection whose first face is
// one), stay within those bounds. It reads only the glyph table's headers and component lists, each
// no further than its bytes; whatever else is wrong with a face is the rasteriser's to refuse, and a
// face it cannot read this far (or one with CFF outlines) passes.
//
// The reason, without the path: "glyph 12 comes to more than 8192 points and components",
// "glyph 3 nests its components more than 8 deep, or is built from itself".
[[nodiscard]] platform::base::Expected<void, std::string> check_font(std::span<const std::uint8_t> bytes);

}  // namespace platform::gui
