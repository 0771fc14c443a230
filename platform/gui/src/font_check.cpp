#include "platform/gui/font_check.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace platform::gui {
namespace {

using platform::base::Unexpected;
using Bytes = std::span<const std::uint8_t>;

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

// The glyph tables of the first face, each cut to the bytes of the file; none when the face has no
// outlines in the TrueType form or its directory cannot be read (the rasteriser refuses it then).
struct GlyphTables {
  Bytes glyf, loca;
  std::uint32_t glyphs = 0;
  bool long_locations = false;
};

std::optional<GlyphTables> glyph_tables(Bytes file) {
  if (file.size() < 12) return std::nullopt;
  std::size_t face_at = 0;
  if (u32(file, 0) == tag("ttcf")) {
    if (!fits(file, 0, 16)) return std::nullopt;
    face_at = u32(file, 12);
  }
  if (!fits(file, face_at, 12)) return std::nullopt;
  const std::size_t tables = u16(file, face_at + 4);
  std::optional<Bytes> glyf, loca, head, maxp;
  for (std::size_t i = 0; i < tables && fits(file, face_at + 12 + 16 * i, 16); ++i) {
    const std::size_t at = face_at + 12 + 16 * i;
    const std::uint32_t name = u32(file, at);
    const std::uint64_t offset = u32(file, at + 8);
    if (offset > file.size()) continue;
    const Bytes table =
        file.subspan(offset, std::min<std::uint64_t>(u32(file, at + 12), file.size() - offset));
    // The first table of a name is the one that is read.
    for (auto [wanted, slot] : {std::pair{tag("glyf"), &glyf}, std::pair{tag("loca"), &loca},
                                std::pair{tag("head"), &head}, std::pair{tag("maxp"), &maxp}}) {
      if (name == wanted && !*slot) *slot = table;
    }
  }
  if (!glyf || !loca || !head || !maxp || head->size() < 54 || maxp->size() < 6) return std::nullopt;
  return GlyphTables{*glyf, *loca, u16(*maxp, 4), s16(*head, 50) != 0};
}

// The bytes of glyph `index`, as far as they lie within the glyph table.
Bytes glyph_bytes(const GlyphTables& face, std::uint32_t index) {
  const std::size_t size = face.long_locations ? 4 : 2;
  if (!fits(face.loca, std::uint64_t{index + 1} * size, size)) return {};
  const auto location = [&](std::uint32_t i) -> std::uint64_t {
    return face.long_locations ? u32(face.loca, i * 4) : std::uint64_t{u16(face.loca, i * 2)} * 2;
  };
  const std::uint64_t start = location(index);
  const std::uint64_t end = std::min<std::uint64_t>(location(index + 1), face.glyf.size());
  if (start >= end) return {};
  return face.glyf.subspan(start, end - start);
}

struct Glyph {
  std::uint64_t points = 0;               // of its own outline, as its contour ends say
  std::vector<std::uint16_t> components;  // the glyphs it is built from
};

// What a glyph says it holds, read no further than its header and component list: a glyph cut
// short costs the rasteriser no more than it claims.
Glyph read_glyph(const GlyphTables& face, std::uint32_t index) {
  const Bytes g = glyph_bytes(face, index);
  Glyph glyph;
  if (g.size() < 10) return glyph;
  const int contours = s16(g, 0);
  if (contours > 0) {
    const std::size_t last = 10 + 2 * (static_cast<std::size_t>(contours) - 1);
    if (fits(g, last, 2)) glyph.points = std::uint64_t{u16(g, last)} + 1;
    return glyph;
  }
  if (contours == 0) return glyph;
  // Components: flags, glyph, two arguments of one or two bytes each, and a scale of none, one, two
  // or four numbers, for as long as the flags say more follow.
  std::size_t at = 10;
  for (bool more = true; more && fits(g, at, 4);) {
    const std::uint16_t flags = u16(g, at);
    glyph.components.push_back(u16(g, at + 2));
    at += 4 + ((flags & 0x0001) != 0 ? 4 : 2);
    if ((flags & 0x0008) != 0) {
      at += 2;
    } else if ((flags & 0x0040) != 0) {
      at += 4;
    } else if ((flags & 0x0080) != 0) {
      at += 8;
    }
    more = (flags & 0x0020) != 0;
  }
  return glyph;
}

}  // namespace

platform::base::Expected<void, std::string> check_font(std::span<const std::uint8_t> bytes) {
  const std::optional<GlyphTables> face = glyph_tables(bytes);
  if (!face) return {};

  std::vector<Glyph> glyphs(face->glyphs);
  for (std::uint32_t i = 0; i < face->glyphs; ++i) glyphs[i] = read_glyph(*face, i);
  // The work each glyph expands to (its points, its components' and one for each component
  // loaded) and its depth, worked out once per glyph with a stack of its own, so that neither the
  // depth of the check nor its time grows with a hostile face. A component that is no glyph costs
  // nothing: the rasteriser stops at it.
  constexpr std::uint64_t UNKNOWN = ~std::uint64_t{0};
  std::vector<std::uint64_t> work(face->glyphs, UNKNOWN);
  std::vector<std::uint8_t> depth(face->glyphs, 0);
  struct Step {
    std::uint32_t glyph;
    std::size_t next;  // the component to look at next
  };
  std::vector<Step> stack;
  for (std::uint32_t root = 0; root < face->glyphs; ++root) {
    if (work[root] != UNKNOWN) continue;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      Step& step = stack.back();
      const Glyph& glyph = glyphs[step.glyph];
      if (step.next < glyph.components.size()) {
        const std::uint16_t component = glyph.components[step.next++];
        if (component >= face->glyphs || work[component] != UNKNOWN) continue;
        if (stack.size() > MAX_COMPONENT_DEPTH) {
          return Unexpected(
              fmt::format("glyph {} nests its components more than {} deep, or is built from itself", root,
                          MAX_COMPONENT_DEPTH));
        }
        stack.push_back({component, 0});
        continue;
      }
      std::uint64_t total = glyph.points;
      std::uint8_t deepest = 0;
      for (const std::uint16_t component : glyph.components) {
        if (component >= face->glyphs) continue;
        total += 1 + work[component];
        deepest = std::max<std::uint8_t>(deepest, static_cast<std::uint8_t>(depth[component] + 1));
        if (total > MAX_GLYPH_WORK) break;
      }
      if (total > MAX_GLYPH_WORK) {
        return Unexpected(
            fmt::format("glyph {} comes to more than {} points and components", step.glyph, MAX_GLYPH_WORK));
      }
      if (deepest > MAX_COMPONENT_DEPTH) {
        return Unexpected(
            fmt::format("glyph {} nests its components more than {} deep", step.glyph, MAX_COMPONENT_DEPTH));
      }
      work[step.glyph] = total;
      depth[step.glyph] = deepest;
      stack.pop_back();
    }
  }
  return {};
}

}  // namespace platform::gui
