#include "platform/gui/font_check.hpp"

#include <fmt/core.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::gui {
namespace {

using platform::base::Unexpected;
using Bytes = std::span<const std::uint8_t>;
using Check = platform::base::Expected<void, std::string>;

// Composite glyphs nest a few levels in real faces; deeper nesting is refused, and with it every
// loop of components.
constexpr int MAX_COMPONENT_DEPTH = 16;
// The points one glyph may come to once its components are expanded: the rasteriser holds them all
// at once.
constexpr std::uint64_t MAX_GLYPH_POINTS = std::uint64_t{1} << 20;
// A glyph box may span this many times the face's height (ascent less descent): wider boxes would
// make the atlas allocate bitmaps of any size.
constexpr std::int64_t MAX_BOX_IN_HEIGHTS = 8;

// Big-endian reads; the caller has checked the bounds.
std::uint16_t u16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::int16_t s16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

// Whether `size` bytes from `at` lie within `b`.
bool fits(Bytes b, std::uint64_t at, std::uint64_t size) { return at <= b.size() && size <= b.size() - at; }

constexpr std::uint32_t tag(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// A table's tag as text, a byte that is not printable shown as '?'.
std::string tag_text(std::uint32_t value) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>(value >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7F) text[static_cast<std::size_t>(i)] = c;
  }
  return text;
}

Unexpected<std::string> refuse(std::string reason) { return Unexpected(std::move(reason)); }

struct Face {
  Bytes cmap, glyf, head, hhea, hmtx, loca, maxp;
  std::uint32_t glyphs = 0;
  bool long_locations = false;
  std::int64_t height = 0;  // ascent less descent, in font units
};

// Where glyph `index` lies in the glyph table; the locations are checked beforehand.
Bytes glyph_bytes(const Face& face, std::uint32_t index) {
  const std::size_t start =
      face.long_locations ? u32(face.loca, index * 4) : std::size_t{u16(face.loca, index * 2)} * 2;
  const std::size_t end = face.long_locations ? u32(face.loca, (index + 1) * 4)
                                              : std::size_t{u16(face.loca, (index + 1) * 2)} * 2;
  return face.glyf.subspan(start, end - start);
}

struct Glyph {
  std::uint64_t points = 0;               // of its own outline
  std::vector<std::uint16_t> components;  // the glyphs it is built from
};

// One glyph's header, outline or component list, all within its bytes.
platform::base::Expected<Glyph, std::string> read_glyph(const Face& face, std::uint32_t index) {
  const Bytes g = glyph_bytes(face, index);
  Glyph glyph;
  if (g.empty()) return glyph;
  const auto cut_short = [index] { return refuse(fmt::format("glyph {} is cut short", index)); };
  if (g.size() < 10) return cut_short();
  const int contours = s16(g, 0);
  if (contours == 0) return glyph;
  const std::int64_t width = std::int64_t{s16(g, 6)} - s16(g, 2);
  const std::int64_t height = std::int64_t{s16(g, 8)} - s16(g, 4);
  if (width < 0 || height < 0) return refuse(fmt::format("glyph {} has an inverted box", index));
  if (width > MAX_BOX_IN_HEIGHTS * face.height || height > MAX_BOX_IN_HEIGHTS * face.height)
    return refuse(
        fmt::format("glyph {} has a box of {} x {} units, far larger than the face", index, width, height));

  if (contours > 0) {
    const std::size_t n_contours = static_cast<std::size_t>(contours);
    std::size_t at = 10 + 2 * n_contours;
    if (!fits(g, at, 2)) return cut_short();
    // Each contour ends after the one before: the rasteriser walks them by these ends.
    std::uint32_t previous_end = 0;
    for (std::size_t c = 0; c < n_contours; ++c) {
      const std::uint32_t end = u16(g, 10 + 2 * c);
      if (c > 0 && end <= previous_end)
        return refuse(fmt::format("glyph {} has contours out of order", index));
      previous_end = end;
    }
    const std::uint64_t points = std::uint64_t{previous_end} + 1;
    at += 2 + u16(g, at);  // the instructions
    if (at > g.size()) return cut_short();
    // The flags, a repeated flag counting for as many points as it says, then one or two bytes per
    // coordinate unless the flag says it repeats the last.
    std::uint64_t coordinate_bytes = 0;
    for (std::uint64_t point = 0; point < points;) {
      if (at >= g.size()) return cut_short();
      const std::uint8_t flag = g[at++];
      std::uint64_t count = 1;
      if ((flag & 0x08) != 0) {
        if (at >= g.size()) return cut_short();
        count += g[at++];
      }
      if (count > points - point) count = points - point;
      const std::uint64_t x = (flag & 0x02) != 0 ? 1 : (flag & 0x10) != 0 ? 0 : 2;
      const std::uint64_t y = (flag & 0x04) != 0 ? 1 : (flag & 0x20) != 0 ? 0 : 2;
      coordinate_bytes += count * (x + y);
      point += count;
    }
    if (!fits(g, at, coordinate_bytes)) return cut_short();
    glyph.points = points + 2 * n_contours;
    return glyph;
  }

  // Components: flags, glyph, two arguments of one or two bytes each, and a scale of none, one, two
  // or four numbers, for as long as the flags say more follow.
  std::size_t at = 10;
  for (bool more = true; more;) {
    if (!fits(g, at, 4)) return cut_short();
    const std::uint16_t flags = u16(g, at);
    const std::uint16_t component = u16(g, at + 2);
    // The rasteriser places a component only by its offsets, and aborts on one placed by matching
    // points.
    if ((flags & 0x0002) == 0)
      return refuse(
          fmt::format("glyph {} places a component by matching points, which is not supported", index));
    at += 4 + ((flags & 0x0001) != 0 ? 4 : 2);
    if ((flags & 0x0008) != 0) {
      at += 2;
    } else if ((flags & 0x0040) != 0) {
      at += 4;
    } else if ((flags & 0x0080) != 0) {
      at += 8;
    }
    if (at > g.size()) return cut_short();
    if (component >= face.glyphs)
      return refuse(
          fmt::format("glyph {} is built from glyph {}, of {} glyphs", index, component, face.glyphs));
    glyph.components.push_back(component);
    more = (flags & 0x0020) != 0;
  }
  return glyph;
}

// Every glyph readable, and its components expanded to a bounded number of points at a bounded
// depth: no glyph is built from itself.
Check check_glyphs(const Face& face) {
  const std::size_t location_bytes = face.long_locations ? 4 : 2;
  if (face.loca.size() / location_bytes < std::uint64_t{face.glyphs} + 1)
    return refuse("the glyph locations are cut short");
  std::uint64_t previous = 0;
  for (std::uint32_t i = 0; i <= face.glyphs; ++i) {
    const std::uint64_t location =
        face.long_locations ? u32(face.loca, i * 4) : std::uint64_t{u16(face.loca, i * 2)} * 2;
    if (location < previous) return refuse(fmt::format("the glyph locations go back at glyph {}", i));
    if (location > face.glyf.size())
      return refuse(fmt::format("glyph {} lies past the glyph table", i == 0 ? 0 : i - 1));
    previous = location;
  }

  std::vector<Glyph> glyphs(face.glyphs);
  for (std::uint32_t i = 0; i < face.glyphs; ++i) {
    auto glyph = read_glyph(face, i);
    if (!glyph) return Unexpected(std::move(glyph.error()));
    glyphs[i] = std::move(*glyph);
  }
  // The points each glyph expands to, and its depth, worked out once per glyph with a stack of
  // its own, so that neither the depth of the check nor its time grows with a hostile face.
  constexpr std::uint64_t UNKNOWN = ~std::uint64_t{0};
  std::vector<std::uint64_t> points(face.glyphs, UNKNOWN);
  std::vector<std::uint8_t> depth(face.glyphs, 0);
  struct Step {
    std::uint32_t glyph;
    std::size_t next;  // the component to look at next
  };
  std::vector<Step> stack;
  for (std::uint32_t root = 0; root < face.glyphs; ++root) {
    if (points[root] != UNKNOWN) continue;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      Step& step = stack.back();
      const Glyph& glyph = glyphs[step.glyph];
      if (step.next < glyph.components.size()) {
        const std::uint16_t component = glyph.components[step.next++];
        if (points[component] != UNKNOWN) continue;
        if (stack.size() >= MAX_COMPONENT_DEPTH) {
          return refuse(
              fmt::format("glyph {} nests its components more than {} deep, or is built from itself", root,
                          MAX_COMPONENT_DEPTH));
        }
        stack.push_back({component, 0});
        continue;
      }
      std::uint64_t total = glyph.points;
      std::uint8_t deepest = 0;
      for (const std::uint16_t component : glyph.components) {
        total += points[component];
        deepest = std::max<std::uint8_t>(deepest, static_cast<std::uint8_t>(depth[component] + 1));
        if (total > MAX_GLYPH_POINTS)
          return refuse(fmt::format("glyph {} expands to more than {} points", step.glyph, MAX_GLYPH_POINTS));
      }
      if (deepest > MAX_COMPONENT_DEPTH)
        return refuse(
            fmt::format("glyph {} nests its components more than {} deep", step.glyph, MAX_COMPONENT_DEPTH));
      points[step.glyph] = total;
      depth[step.glyph] = deepest;
      stack.pop_back();
    }
  }
  return {};
}

Check glyph_number(const Face& face, std::uint32_t glyph) {
  if (glyph >= face.glyphs)
    return refuse(fmt::format("the character map names glyph {}, of {} glyphs", glyph, face.glyphs));
  return {};
}

// A subtable of format 4: segments of characters, sorted, each mapped by a delta or through the
// glyph array; the search fields the rasteriser's binary search follows must be the ones the
// segment count gives.
Check check_segments(const Face& face, Bytes s) {
  const auto damaged = [] { return refuse("the character map's segments are damaged"); };
  if (!fits(s, 0, 14)) return damaged();
  const std::uint16_t twice_segments = u16(s, 6);
  if (twice_segments == 0 || twice_segments % 2 != 0) return damaged();
  const std::size_t segments = twice_segments / 2;
  std::size_t power = 1;
  std::uint16_t selector = 0;
  while (power * 2 <= segments) {
    power *= 2;
    ++selector;
  }
  if (u16(s, 8) != 2 * power || u16(s, 10) != selector || u16(s, 12) != twice_segments - 2 * power)
    return refuse("the character map's search fields do not match its segments");
  const std::size_t ends = 14;
  const std::size_t starts = ends + 2 * segments + 2;
  const std::size_t deltas = starts + 2 * segments;
  const std::size_t ranges = deltas + 2 * segments;
  if (!fits(s, ranges, 2 * segments)) return damaged();
  std::uint32_t previous_end = 0;
  for (std::size_t i = 0; i < segments; ++i) {
    const std::uint32_t end = u16(s, ends + 2 * i);
    const std::uint32_t start = u16(s, starts + 2 * i);
    if (start > end || (i > 0 && start <= previous_end))
      return refuse("the character map's segments overlap or are out of order");
    previous_end = end;
    const std::uint16_t delta = u16(s, deltas + 2 * i);
    const std::size_t range_at = ranges + 2 * i;
    const std::uint16_t range = u16(s, range_at);
    for (std::uint32_t c = start; c <= end; ++c) {
      std::uint32_t glyph = 0;
      if (range == 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        const std::uint64_t at = range_at + std::uint64_t{range} + 2 * std::uint64_t{c - start};
        if (!fits(s, at, 2)) return refuse("the character map's glyph array lies outside the table");
        glyph = u16(s, static_cast<std::size_t>(at));
        if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
      }
      // The segment that ends the map is often mapped to a glyph past the last, and never asked for.
      if (c == 0xFFFF) continue;
      if (auto named = glyph_number(face, glyph); !named) return named;
    }
  }
  return {};
}

// The subtable the rasteriser reads: the last of the Unicode platform, or of the Windows platform
// in its Unicode encodings.
Check check_character_map(const Face& face) {
  const Bytes cmap = face.cmap;
  if (!fits(cmap, 0, 4)) return refuse("the character map is cut short");
  const std::size_t records = u16(cmap, 2);
  if (!fits(cmap, 4, 8 * records)) return refuse("the character map is cut short");
  std::optional<std::uint32_t> chosen;
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t at = 4 + 8 * i;
    const std::uint16_t platform = u16(cmap, at);
    const std::uint16_t encoding = u16(cmap, at + 2);
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) chosen = u32(cmap, at + 4);
  }
  if (!chosen) return refuse("the character map has no Unicode subtable");
  if (!fits(cmap, *chosen, 2)) return refuse("the character map's subtable lies outside the table");
  const Bytes s = cmap.subspan(*chosen);
  const std::uint16_t format = u16(s, 0);
  switch (format) {
    case 0: {
      if (!fits(s, 6, 256)) return refuse("the character map's subtable is cut short");
      for (std::size_t c = 0; c < 256; ++c)
        if (auto named = glyph_number(face, s[6 + c]); !named) return named;
      return {};
    }
    case 4:
      return check_segments(face, s);
    case 6: {
      if (!fits(s, 0, 10)) return refuse("the character map's subtable is cut short");
      const std::size_t count = u16(s, 8);
      if (!fits(s, 10, 2 * count)) return refuse("the character map's subtable is cut short");
      for (std::size_t c = 0; c < count; ++c)
        if (auto named = glyph_number(face, u16(s, 10 + 2 * c)); !named) return named;
      return {};
    }
    case 12:
    case 13: {
      if (!fits(s, 0, 16)) return refuse("the character map's subtable is cut short");
      const std::uint64_t groups = u32(s, 12);
      if (!fits(s, 16, 12 * groups)) return refuse("the character map's subtable is cut short");
      for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t at = 16 + 12 * static_cast<std::size_t>(g);
        const std::uint64_t first = u32(s, at);
        const std::uint64_t last = u32(s, at + 4);
        const std::uint64_t glyph = u32(s, at + 8);
        if (first > last) return refuse("the character map's groups are damaged");
        const std::uint64_t highest = format == 12 ? glyph + (last - first) : glyph;
        if (highest >= face.glyphs)
          return refuse(fmt::format("the character map names glyph {}, of {} glyphs", highest, face.glyphs));
      }
      return {};
    }
    default:
      return refuse(fmt::format("the character map's format {} is not supported", format));
  }
}

}  // namespace

platform::base::Expected<void, std::string> check_font(std::span<const std::uint8_t> bytes) {
  const Bytes file = bytes;
  if (file.size() < 12) return refuse(fmt::format("too short for a font ({} bytes)", file.size()));
  // A collection: its first face, whose tables lie anywhere in the file.
  std::size_t face_at = 0;
  if (u32(file, 0) == tag("ttcf")) {
    if (!fits(file, 0, 16) || u32(file, 8) == 0) return refuse("the font collection is cut short");
    face_at = u32(file, 12);
    if (!fits(file, face_at, 12)) return refuse("the font collection's first face lies outside the file");
  }
  const std::uint32_t version = u32(file, face_at);
  if (version == tag("OTTO")) return refuse("outlines in the CFF form are not supported");
  if (version != 0x00010000 && version != tag("true")) return refuse("not a TrueType font");
  const std::size_t tables = u16(file, face_at + 4);
  if (!fits(file, face_at + 12, 16 * std::uint64_t{tables}))
    return refuse("the table directory is cut short");

  Face face;
  const std::array<std::pair<std::uint32_t, Bytes*>, 7> wanted{{{tag("cmap"), &face.cmap},
                                                                {tag("glyf"), &face.glyf},
                                                                {tag("head"), &face.head},
                                                                {tag("hhea"), &face.hhea},
                                                                {tag("hmtx"), &face.hmtx},
                                                                {tag("loca"), &face.loca},
                                                                {tag("maxp"), &face.maxp}}};
  std::array<bool, 7> found{};
  bool cff = false;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = face_at + 12 + 16 * i;
    const std::uint32_t name = u32(file, at);
    const std::uint32_t offset = u32(file, at + 8);
    const std::uint32_t length = u32(file, at + 12);
    if (!fits(file, offset, length))
      return refuse(fmt::format("the table \"{}\" lies outside the file", tag_text(name)));
    cff = cff || name == tag("CFF ");
    // The first table of a name is the one that is read.
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (wanted[w].first == name && !found[w]) {
        *wanted[w].second = file.subspan(offset, length);
        found[w] = true;
      }
    }
  }
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (found[w]) continue;
    if (wanted[w].first == tag("glyf") && cff) return refuse("outlines in the CFF form are not supported");
    return refuse(fmt::format("no \"{}\" table", tag_text(wanted[w].first)));
  }

  if (face.maxp.size() < 6) return refuse("the table \"maxp\" is cut short");
  face.glyphs = u16(face.maxp, 4);
  if (face.glyphs == 0) return refuse("the face has no glyphs");
  if (face.head.size() < 54) return refuse("the table \"head\" is cut short");
  const std::uint16_t units = u16(face.head, 18);
  if (units < 16 || units > 16384) return refuse(fmt::format("{} units per em, not 16 to 16384", units));
  const std::int16_t location_format = s16(face.head, 50);
  if (location_format != 0 && location_format != 1)
    return refuse(fmt::format("unknown glyph location format {}", location_format));
  face.long_locations = location_format == 1;
  if (face.hhea.size() < 36) return refuse("the table \"hhea\" is cut short");
  face.height = std::int64_t{s16(face.hhea, 4)} - s16(face.hhea, 6);
  if (face.height <= 0) return refuse("the face's ascent and descent leave it no height");
  const std::uint32_t metrics = u16(face.hhea, 34);
  if (metrics == 0 || metrics > face.glyphs)
    return refuse(fmt::format("{} horizontal metrics for {} glyphs", metrics, face.glyphs));
  if (face.hmtx.size() < 4 * std::uint64_t{metrics} + 2 * std::uint64_t{face.glyphs - metrics})
    return refuse("the table \"hmtx\" is cut short");

  if (auto glyphs = check_glyphs(face); !glyphs) return glyphs;
  return check_character_map(face);
}

}  // namespace platform::gui
