#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace platform::gui {

// The most work one glyph's outline may come to: in the TrueType form its points and component loads
// once its components are expanded, in the CFF form the numbers and operators its charstring and
// the subroutines it calls run to; and the deepest nesting of components. The rasteriser bounds
// what it reads of a face, but not the work a face may ask of it: every character of the UI is
// loaded at each size, and a glyph that repeats a large one many times over, or nests components or
// subroutine calls in a wide tree, would keep the face from being ready for minutes. The faces the
// system ships stay far below both.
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

// The work of loading glyphs of a face whose outlines are in the CFF form, counted as the rasteriser
// would run their charstrings, before it does: subroutines call one another in trees of any width,
// and the rasteriser bounds only their depth. Each glyph is counted once, up to MAX_GLYPH_WORK; an
// accented glyph made of two others (the charstring's four-number end) counts the costliest glyph
// of a standard name twice. A charstring that computes with its numbers (the arithmetic and storage
// operators, which no face made by a font tool uses) is refused, since where its calls go is not
// known before it runs.
class CharstringWork {
 public:
  // Reads the face's CFF data: the first face's "CFF " table, or the whole file when it is CFF data
  // itself, no further than its bytes. The reason when it cannot be read: "the face's CFF outlines
  // cannot be read (no glyph index)", "the face's outlines are in the CFF2 form, which the launcher
  // does not draw", ...
  [[nodiscard]] static platform::base::Expected<CharstringWork, std::string> of(
      std::span<const std::uint8_t> face);

  // Whether glyph `glyph` stays within MAX_GLYPH_WORK: "glyph 36 comes to more than 8192
  // charstring operations", "glyph 36 computes with its charstring's numbers". A glyph the face
  // lacks, or one the rasteriser would stop at, costs what is run before the stop.
  [[nodiscard]] platform::base::Expected<void, std::string> check(std::uint32_t glyph);

  struct Data;

 private:
  explicit CharstringWork(std::shared_ptr<Data> data) : data_(std::move(data)) {}
  std::shared_ptr<Data> data_;
};

}  // namespace platform::gui
