#pragma once

// Small font faces made in code, for tests and fuzz seeds: a few glyphs, a character map and the
// tables a face needs, in the TrueType form or with CFF outlines, optionally inside a collection.
// Hostile faces start from a sound one and change a field: `BuiltFace::table` says where each
// table lies.

#include "platform/gui/fonts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gui::testing {

struct FacePoint {
  std::int16_t x = 0, y = 0;
  bool on_curve = true;
};

struct FaceComponent {
  std::uint16_t glyph = 0;
  std::int16_t dx = 0, dy = 0;
};

using FaceBox = std::array<std::int16_t, 4>;  // x min, y min, x max, y max

struct FaceGlyph {
  // An outline of contours, or a list of components, or neither (an empty glyph).
  std::vector<std::vector<FacePoint>> contours;
  std::vector<FaceComponent> components;
  // The box the glyph's header declares; by default the points' own.
  std::optional<FaceBox> box;
  // Writes the 10-byte header even without contours (an empty glyph has no bytes at all).
  bool header_only = false;
  // With CFF outlines: an accented glyph, in place of the contours, of the glyphs the standard
  // encoding gives these two character codes (base, accent).
  std::optional<std::pair<std::uint8_t, std::uint8_t>> accented;
  std::uint16_t advance = 500;
};

[[nodiscard]] FaceGlyph outline_glyph(std::vector<std::vector<FacePoint>> contours,
                                      std::optional<FaceBox> box = std::nullopt);
[[nodiscard]] FaceGlyph composite_glyph(std::vector<FaceComponent> components);
// A glyph of a header that declares no contours and `box`.
[[nodiscard]] FaceGlyph header_only_glyph(std::optional<FaceBox> box = std::nullopt);

enum class MapFormat : std::uint16_t { Bytes = 0, Segments = 4, Trimmed = 6, Groups = 12 };

struct FaceDesign {
  // Glyph 0 is the missing-glyph glyph.
  std::vector<FaceGlyph> glyphs;
  // Characters and the glyphs they map to, ascending.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> characters;
  MapFormat format = MapFormat::Segments;
  // The character map's one subtable as given, in place of one made from `characters`.
  std::optional<std::vector<std::uint8_t>> raw_map;
  std::uint16_t units_per_em = 1000;
  std::int16_t ascent = 800, descent = -200;
  // Hinting programs: a font program of one function, a control value program calling it, a few
  // control values, and each outlined glyph moving its first point.
  bool hinted = false;
  // Outlines in the CFF form (only contours of on-curve points; components are not written).
  bool cff = false;
  // With CFF outlines: every outlined glyph first calls a tree of global subroutines, `first` calls
  // at each of `second` levels, whose last level draws nothing.
  std::optional<std::pair<int, int>> subroutine_tree;
  // Wraps the face into a collection header of this version and face count.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> collection;
};

struct BuiltFace {
  std::vector<std::uint8_t> bytes;

  // Where table `tag` starts (its offset within the file) and its length; {0, 0} when absent.
  [[nodiscard]] std::pair<std::size_t, std::size_t> table(std::string_view tag) const;
  // Where the table directory record of `tag` starts (its offset is 8 bytes in, its length 12).
  [[nodiscard]] std::size_t record(std::string_view tag) const;
  void put16(std::size_t at, std::uint16_t value);
  void put32(std::size_t at, std::uint32_t value);
};

[[nodiscard]] BuiltFace build_face(const FaceDesign& design);

// A face of a few glyphs (boxes and a triangle with an off-curve point, one glyph made of two
// others) mapping every printable ASCII character, in the given map format and outline form.
[[nodiscard]] FaceDesign small_face(MapFormat format = MapFormat::Segments, bool cff = false);

// One frame of the current context drawing every UI character in each of the four fonts, as the
// launcher's first frame would: the toolkit stops the program on a font it cannot draw with.
void draw_every_character(const Faces& faces);

// A square contour from (x, y) with sides of `size`.
[[nodiscard]] std::vector<FacePoint> square(std::int16_t x, std::int16_t y, std::int16_t size);

}  // namespace platform::gui::testing
