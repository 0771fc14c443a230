/*
 * Turns a FaceDesign into the bytes of a TrueType or CFF font, held in memory. build_face()
 * measures the glyphs' boxes first, since several tables need them, then fills each table in a map
 * ordered by tag, and last writes the directory and the table bodies with offsets that have to
 * agree. The put functions append big-endian values to the end of a buffer, while the methods of
 * BuiltFace find and overwrite values in a finished face. small_face() and the glyph helpers make
 * designs for build_face(), and draw_every_character() draws one toolkit frame with fonts already
 * added to the atlas.
 */
#include "platform/gui/testing/face_builder.hpp"

#include "platform/gui/system_font.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace platform::gui::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the low eight bits only; put16() relies on that to write its low byte without a mask.
void put8(Bytes& out, unsigned value) { out.push_back(static_cast<std::uint8_t>(value)); }
void put16(Bytes& out, unsigned value) {
  put8(out, value >> 8);
  put8(out, value);
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}
void put_tag(Bytes& out, std::string_view tag) {
  for (const char c : tag) put8(out, static_cast<unsigned char>(c));
}

using Box = FaceBox;

// The box of each glyph's own points, or of its components placed; a component that loops back to
// a glyph being worked out adds nothing.
std::vector<Box> boxes_of(const FaceDesign& design) {
  // An inside-out box: the first point added replaces all four sides, and a left side beyond the
  // right one means that nothing was added.
  constexpr Box NONE{INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
  // Boxes already worked out, so a glyph shared by many composites is measured once.
  std::vector<std::optional<Box>> done(design.glyphs.size());
  std::vector<bool> visiting(design.glyphs.size());
  // A lambda cannot name itself, so it is handed itself as the first argument to recurse into
  // components.
  const auto box_of = [&](const auto& self, std::size_t index) -> Box {
    if (done[index]) return *done[index];
    const FaceGlyph& glyph = design.glyphs[index];
    // A box given by the design wins over the points, and composites that use this glyph build on
    // it too. That lets a design declare a box its outline does not match.
    if (glyph.box) return *(done[index] = glyph.box);
    Box box = NONE;
    // The sums are compared as int and then narrowed to the 16 bits a glyph header holds.
    const auto add = [&box](int x0, int y0, int x1, int y1) {
      box[0] = static_cast<std::int16_t>(std::min<int>(box[0], x0));
      box[1] = static_cast<std::int16_t>(std::min<int>(box[1], y0));
      box[2] = static_cast<std::int16_t>(std::max<int>(box[2], x1));
      box[3] = static_cast<std::int16_t>(std::max<int>(box[3], y1));
    };
    for (const auto& contour : glyph.contours)
      for (const FacePoint& p : contour) add(p.x, p.y, p.x, p.y);
    // Marked only while its components are walked: without the mark, a glyph that reaches itself
    // through its components would recurse without end.
    visiting[index] = true;
    for (const FaceComponent& c : glyph.components) {
      if (c.glyph >= design.glyphs.size() || visiting[c.glyph]) continue;
      const Box inner = self(self, c.glyph);
      // Passes over a given box that is inside out. A measured glyph without points has become 0,
      // 0, 0, 0 by now, so it still counts as one point at the component's offset.
      if (inner[0] > inner[2]) continue;
      add(inner[0] + c.dx, inner[1] + c.dy, inner[2] + c.dx, inner[3] + c.dy);
    }
    visiting[index] = false;
    if (box[0] > box[2]) box = Box{0, 0, 0, 0};
    return *(done[index] = box);
  };
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < design.glyphs.size(); ++i) boxes.push_back(box_of(box_of, i));
  return boxes;
}

// One glyph's record, padded to a multiple of four bytes. A glyph with no contours, components or
// header_only gives no bytes at all, so its start and end in "loca" are equal, which is how the
// format marks a glyph without an outline.
Bytes glyph_bytes(const FaceDesign& design, std::uint16_t index, const Box& box) {
  const FaceGlyph& glyph = design.glyphs[index];
  Bytes out;
  if (glyph.contours.empty() && glyph.components.empty() && !glyph.header_only) return out;
  // A contour count of -1 marks a composite. When a glyph has both components and contours, only
  // the components are written, though its measured box covers both.
  put16(out, glyph.components.empty() ? static_cast<unsigned>(glyph.contours.size()) : 0xFFFF);
  for (const std::int16_t v : box) put16(out, static_cast<std::uint16_t>(v));
  if (!glyph.components.empty()) {
    for (std::size_t i = 0; i < glyph.components.size(); ++i) {
      const FaceComponent& c = glyph.components[i];
      // Offsets as words, placed by offsets, more to follow but after the last.
      put16(out, 0x0001 | 0x0002 | (i + 1 < glyph.components.size() ? 0x0020 : 0));
      put16(out, c.glyph);
      put16(out, static_cast<std::uint16_t>(c.dx));
      put16(out, static_cast<std::uint16_t>(c.dy));
    }
  } else if (!glyph.contours.empty()) {
    unsigned end = 0;
    for (const auto& contour : glyph.contours) {
      end += static_cast<unsigned>(contour.size());
      // The format wants the index of each contour's last point, counted over the whole glyph: two
      // contours of four points give 3 and 7.
      put16(out, end - 1);
    }
    if (design.hinted) {
      // The length of the instructions comes before them; an unhinted glyph writes a length of 0
      // instead.
      put16(out, 3);
      for (const unsigned op : {0xB0U, 0x00U, 0x2FU}) put8(out, op);  // PUSHB 0, MDAP[round]
    } else {
      put16(out, 0);
    }
    // Flags, runs of equal ones folded with the repeat flag; a coordinate that stays the same takes
    // no bytes, any other two.
    std::vector<std::uint8_t> flags;
    Bytes xs, ys;
    int x = 0, y = 0;
    for (const auto& contour : glyph.contours) {
      for (const FacePoint& p : contour) {
        // Coordinates are stored as steps from the previous point, and the position carries over
        // from one contour to the next. For points 50, 50, 450 the x steps are 50, 0, 400, and the
        // 0 is told by flag 0x10 alone.
        const int dx = p.x - x, dy = p.y - y;
        x = p.x;
        y = p.y;
        flags.push_back(
            static_cast<std::uint8_t>((p.on_curve ? 0x01 : 0) | (dx == 0 ? 0x10 : 0) | (dy == 0 ? 0x20 : 0)));
        if (dx != 0) put16(xs, static_cast<std::uint16_t>(dx));
        if (dy != 0) put16(ys, static_cast<std::uint16_t>(dy));
      }
    }
    for (std::size_t i = 0; i < flags.size();) {
      // A run stops at 256 because the repeat byte holds the run less one. Five equal flags become
      // the flag with 0x08 set, then 4.
      std::size_t run = 1;
      while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256) ++run;
      if (run > 1) {
        put8(out, flags[i] | 0x08);
        put8(out, static_cast<unsigned>(run - 1));
      } else {
        put8(out, flags[i]);
      }
      i += run;
    }
    // All x steps come before all y steps, which is why they were gathered apart.
    out.insert(out.end(), xs.begin(), xs.end());
    out.insert(out.end(), ys.begin(), ys.end());
  }
  while (out.size() % 4 != 0) put8(out, 0);
  return out;
}

// A "cmap" table with a single subtable. The design's characters must be in ascending order
// without duplicates: the runs below are joined only between neighbours, and readers search them
// as sorted. A raw_map is written as it stands, whatever the format says.
Bytes character_map(const FaceDesign& design) {
  Bytes sub;
  if (design.raw_map) {
    sub = *design.raw_map;
  } else {
    switch (design.format) {
      case MapFormat::Bytes: {
        put16(sub, 0);
        // Six bytes of header and one byte for each of 256 characters. Characters from 256 up are
        // left out, and a glyph index keeps only its low byte.
        put16(sub, 262);
        put16(sub, 0);
        Bytes glyphs(256, 0);
        for (const auto& [c, g] : design.characters)
          if (c < 256) glyphs[c] = static_cast<std::uint8_t>(g);
        sub.insert(sub.end(), glyphs.begin(), glyphs.end());
        break;
      }
      case MapFormat::Segments: {
        // A segment per run of characters whose glyphs follow each other, by delta, and the last.
        std::vector<std::array<unsigned, 3>> segments;  // start, end, glyph of start
        for (const auto& [c, g] : design.characters) {
          // 0xFFFF is kept for the closing segment, and larger characters do not fit this format's
          // 16-bit fields.
          if (c >= 0xFFFF) continue;
          // Characters 0x41 and 0x42 with glyphs 2 and 3 share a segment; 0x43 with glyph 7 then
          // starts another, as 2 + (0x43 - 0x41) is 4.
          if (!segments.empty() && segments.back()[1] + 1 == c &&
              segments.back()[2] + (c - segments.back()[0]) == g) {
            segments.back()[1] = c;
          } else {
            segments.push_back({c, c, g});
          }
        }
        segments.push_back({0xFFFF, 0xFFFF, 0});
        const unsigned n = static_cast<unsigned>(segments.size());
        // The largest power of two not above the segment count, and its exponent, for the binary
        // search fields: five segments give 4 and 2, written as 8, 2 and a remainder of 2.
        unsigned power = 1, selector = 0;
        while (power * 2 <= n) {
          power *= 2;
          ++selector;
        }
        put16(sub, 4);
        // Fourteen bytes of header, two of padding between the arrays, and four arrays of two
        // bytes per segment.
        put16(sub, 16 + 8 * n);
        put16(sub, 0);
        put16(sub, 2 * n);
        put16(sub, 2 * power);
        put16(sub, selector);
        put16(sub, 2 * n - 2 * power);
        for (const auto& s : segments) put16(sub, s[1]);
        put16(sub, 0);
        for (const auto& s : segments) put16(sub, s[0]);
        // The delta is added to the character modulo 65536: start 0x41 with glyph 2 gives 0xFFC1.
        // The closing segment's delta of 1 takes 0xFFFF round to glyph 0, the missing glyph.
        for (const auto& s : segments) put16(sub, s[0] == 0xFFFF ? 1 : (s[2] - s[0]) & 0xFFFF);
        // A range offset of zero tells the reader to use the delta, so no glyph array follows.
        for (std::size_t i = 0; i < segments.size(); ++i) put16(sub, 0);
        break;
      }
      case MapFormat::Trimmed: {
        const unsigned first = design.characters.empty() ? 0 : design.characters.front().first;
        const unsigned last = design.characters.empty() ? 0 : design.characters.back().first;
        // The array spans the first to the last character, so the ends of the list must be its
        // lowest and highest: any other order would index outside it. Characters 0x20 to 0x7E give
        // 95 entries and a length of 200; gaps stay glyph 0.
        const unsigned count = design.characters.empty() ? 0 : last - first + 1;
        put16(sub, 6);
        put16(sub, 10 + 2 * count);
        put16(sub, 0);
        put16(sub, first);
        put16(sub, count);
        std::vector<unsigned> glyphs(count, 0);
        for (const auto& [c, g] : design.characters) glyphs[c - first] = g;
        for (const unsigned g : glyphs) put16(sub, g);
        break;
      }
      case MapFormat::Groups: {
        std::vector<std::array<std::uint32_t, 3>> groups;
        for (const auto& [c, g] : design.characters) {
          if (!groups.empty() && groups.back()[1] + 1 == c &&
              groups.back()[2] + (c - groups.back()[0]) == g) {
            groups.back()[1] = c;
          } else {
            groups.push_back({c, c, g});
          }
        }
        // This format has 32-bit lengths and characters, so it is the one here that reaches beyond
        // U+FFFF. The second field is reserved; each group takes twelve bytes after a header of
        // sixteen.
        put16(sub, 12);
        put16(sub, 0);
        put32(sub, static_cast<std::uint32_t>(16 + 12 * groups.size()));
        put32(sub, 0);
        put32(sub, static_cast<std::uint32_t>(groups.size()));
        for (const auto& g : groups)
          for (const std::uint32_t v : g) put32(sub, v);
        break;
      }
    }
  }
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 3);
  // Under platform 3, encoding 10 stands for the full Unicode range and 1 for its first 65536
  // characters. A raw map is announced as 1.
  put16(out, design.format == MapFormat::Groups && !design.raw_map ? 10 : 1);
  // The subtable starts right after the four-byte header and this one eight-byte record.
  put32(out, 12);
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

// A CFF number operand in its five-byte form, so that offsets can be written before they are known.
void cff_long(Bytes& out, std::int32_t value) {
  // This prefix means a number only in a dictionary. In a charstring the same byte is callgsubr,
  // so charstrings must use cff_number().
  put8(out, 29);
  put32(out, static_cast<std::uint32_t>(value));
}
// The shortest form of an integer, valid in dictionaries and charstrings alike. 100 becomes the
// byte 239; 500 becomes 248, 136, as 392 is 1 * 256 + 136; -500 becomes 252, 136. Anything else
// takes a prefix and two bytes, so it must fit in 16 bits.
void cff_number(Bytes& out, int value) {
  if (value >= -107 && value <= 107) {
    put8(out, static_cast<unsigned>(value + 139));
  } else if (value >= 108 && value <= 1131) {
    put8(out, static_cast<unsigned>((value - 108) / 256 + 247));
    put8(out, static_cast<unsigned>((value - 108) % 256));
  } else if (value <= -108 && value >= -1131) {
    put8(out, static_cast<unsigned>((-value - 108) / 256 + 251));
    put8(out, static_cast<unsigned>((-value - 108) % 256));
  } else {
    put8(out, 28);
    put16(out, static_cast<std::uint16_t>(value));
  }
}
// An INDEX of the given objects with 4-byte offsets.
void cff_index(Bytes& out, const std::vector<Bytes>& objects) {
  put16(out, static_cast<unsigned>(objects.size()));
  // An empty INDEX is its two-byte count alone, with no offset size and no offsets.
  if (objects.empty()) return;
  put8(out, 4);
  // Offsets count from the byte before the data, so the first is 1, and one more than there are
  // objects is written to give the last its end: objects of 3 and 5 bytes give 1, 4, 9.
  std::uint32_t offset = 1;
  put32(out, offset);
  for (const Bytes& o : objects) put32(out, offset += static_cast<std::uint32_t>(o.size()));
  for (const Bytes& o : objects) out.insert(out.end(), o.begin(), o.end());
}

// The calls of a subroutine tree's level (numbered from 0), each of a global subroutine numbered
// less the bias of a small count.
Bytes calls_of_level(int level, int width) {
  Bytes calls;
  for (int i = 0; i < width; ++i) {
    // The reader adds 107 to the operand when there are fewer than 1240 subroutines, so level 0 is
    // called as -107.
    cff_number(calls, level - 107);
    put8(calls, 29);  // callgsubr
  }
  return calls;
}

// The whole "CFF " table. Contours are drawn as straight lines whatever their on_curve flags say,
// and components are not written.
Bytes cff_table(const FaceDesign& design) {
  std::vector<Bytes> global_subroutines;
  if (design.subroutine_tree) {
    const auto [width, depth] = *design.subroutine_tree;
    for (int level = 0; level < depth; ++level) {
      // Each level calls the next one width times and the deepest only returns, so a few bytes
      // cause much work: width 2 and depth 3 make 2 + 4 + 8 = 14 calls for each drawn glyph.
      Bytes subroutine = level + 1 < depth ? calls_of_level(level + 1, width) : Bytes{};
      put8(subroutine, 11);  // return
      global_subroutines.push_back(std::move(subroutine));
    }
  }
  std::vector<Bytes> charstrings;
  for (const FaceGlyph& glyph : design.glyphs) {
    Bytes cs;
    const bool drawn = !glyph.contours.empty() || glyph.accented;
    if (design.subroutine_tree && drawn) cs = calls_of_level(0, design.subroutine_tree->first);
    if (glyph.accented) {
      // With four operands endchar composes two glyphs: the accent's x and y offset, then the
      // base's and the accent's codes in the standard encoding. The glyph's own contours are
      // skipped.
      for (const int operand : {0, 0, int{glyph.accented->first}, int{glyph.accented->second}})
        cff_number(cs, operand);
      put8(cs, 14);  // endchar, of an accented glyph
      charstrings.push_back(std::move(cs));
      continue;
    }
    int x = 0, y = 0;
    for (const auto& contour : glyph.contours) {
      for (std::size_t i = 0; i < contour.size(); ++i) {
        const FacePoint& p = contour[i];
        // Charstrings move relative to the current point, so the position is kept across contours,
        // as in glyph_bytes().
        cff_number(cs, p.x - x);
        cff_number(cs, p.y - y);
        put8(cs, i == 0 ? 21 : 5);  // rmoveto, rlineto
        x = p.x;
        y = p.y;
      }
    }
    put8(cs, 14);  // endchar
    charstrings.push_back(std::move(cs));
  }
  Bytes private_dict;
  cff_number(private_dict, 0);
  put8(private_dict, 21);  // nominalWidthX
  Bytes name{'F', 'a', 'c', 'e'};

  // Header, names, top dictionary (of fixed size), strings, global subroutines, glyphs, private.
  Bytes head{1, 0, 4, 4};
  Bytes names;
  cff_index(names, {name});
  // Built twice: once with zeros for its size, then with the real offsets. This works because each
  // offset takes five bytes whatever its value.
  const auto top_dict = [&](std::int32_t charstrings_at, std::int32_t private_at) {
    Bytes top;
    cff_long(top, charstrings_at);
    put8(top, 17);
    cff_long(top, static_cast<std::int32_t>(private_dict.size()));
    cff_long(top, private_at);
    put8(top, 18);
    Bytes index;
    cff_index(index, {top});
    return index;
  };
  Bytes empty_index{0, 0};
  Bytes globals;
  cff_index(globals, global_subroutines);
  // The dictionary is 17 bytes and its INDEX adds 11, so this is 28 for any offsets.
  const std::size_t top_size = top_dict(0, 0).size();
  // Offsets count from the start of the table. The order of this sum must match the order of the
  // inserts below.
  const std::size_t charstrings_at =
      head.size() + names.size() + top_size + empty_index.size() + globals.size();
  Bytes glyphs;
  cff_index(glyphs, charstrings);
  const std::size_t private_at = charstrings_at + glyphs.size();

  // GCC 12 at -O3 reads the inlined inserts into a copy of the 4-byte header as reads and writes past
  // its end (-Warray-bounds, -Wstringop-overflow, -Wstringop-overread).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  Bytes out = head;
  out.insert(out.end(), names.begin(), names.end());
  const Bytes top =
      top_dict(static_cast<std::int32_t>(charstrings_at), static_cast<std::int32_t>(private_at));
  out.insert(out.end(), top.begin(), top.end());
  out.insert(out.end(), empty_index.begin(), empty_index.end());  // strings
  out.insert(out.end(), globals.begin(), globals.end());
  out.insert(out.end(), glyphs.begin(), glyphs.end());
  out.insert(out.end(), private_dict.begin(), private_dict.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  return out;
}

// The sum of the table's big-endian 32-bit words, wrapping on overflow, with missing bytes at the
// end read as zero: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t checksum(const Bytes& table) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < table.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) word = word << 8 | (i + j < table.size() ? table[i + j] : 0);
    sum += word;
  }
  return sum;
}

// Where the table directory starts: after the sixteen-byte collection header that build_face()
// writes, or at the very start.
std::size_t directory_at(const Bytes& bytes) {
  if (bytes.size() >= 16 && bytes[0] == 't' && bytes[1] == 't' && bytes[2] == 'c' && bytes[3] == 'f')
    return 16;
  return 0;
}

// The caller must make sure that four bytes are there from this position on.
std::uint32_t read32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         b[at + 3];
}

}  // namespace

// Finds a table's sixteen-byte directory record by reading the bytes as they are now, so earlier
// changes to the count or the tags show. Zero can mean "none" because the first record lies at 12
// or later.
std::size_t BuiltFace::record(std::string_view tag) const {
  const std::size_t at = directory_at(bytes);
  const std::size_t tables = std::size_t{bytes[at + 4]} << 8 | bytes[at + 5];
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t r = at + 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(&bytes[r]), 4) == tag) return r;
  }
  return 0;
}

std::pair<std::size_t, std::size_t> BuiltFace::table(std::string_view tag) const {
  const std::size_t r = record(tag);
  if (r == 0) return {0, 0};
  // The offset and length follow the record's tag and checksum; the offset counts from the start
  // of the bytes, also in a collection.
  return {read32(bytes, r + 8), read32(bytes, r + 12)};
}

// Overwrites in place without changing the size; the position and the one after it must exist. The
// table's checksum in the directory stays as it was built.
void BuiltFace::put16(std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void BuiltFace::put32(std::size_t at, std::uint32_t value) {
  put16(at, static_cast<std::uint16_t>(value >> 16));
  put16(at + 2, static_cast<std::uint16_t>(value));
}

BuiltFace build_face(const FaceDesign& design) {
  const auto n = static_cast<unsigned>(design.glyphs.size());
  // References to its entries stay valid while more tables are added, as a std::map does not move
  // its elements.
  std::map<std::string, Bytes> tables;  // ordered by tag, as the directory must be

  const std::vector<Box> boxes = boxes_of(design);
  // Starts at the origin, so the face's box contains the origin even if no glyph does.
  Box face_box{0, 0, 0, 0};
  unsigned max_points = 0, max_contours = 0, max_components = 0;
  for (unsigned g = 0; g < n; ++g) {
    const Box& b = boxes[g];
    for (int i = 0; i < 2; ++i) face_box[i] = std::min(face_box[i], b[i]);
    for (int i = 2; i < 4; ++i) face_box[i] = std::max(face_box[i], b[i]);
    unsigned points = 0;
    for (const auto& contour : design.glyphs[g].contours) points += static_cast<unsigned>(contour.size());
    max_points = std::max(max_points, points);
    max_contours = std::max(max_contours, static_cast<unsigned>(design.glyphs[g].contours.size()));
    max_components = std::max(max_components, static_cast<unsigned>(design.glyphs[g].components.size()));
  }

  Bytes& head = tables["head"];
  put32(head, 0x00010000);
  put32(head, 0x00010000);
  // The adjustment for the whole file's checksum is left at zero.
  put32(head, 0);
  put32(head, 0x5F0F3CF5);
  put16(head, 0x000B);
  put16(head, design.units_per_em);
  for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
  for (const std::int16_t v : face_box) put16(head, static_cast<std::uint16_t>(v));
  put16(head, 0);  // style
  put16(head, 8);  // smallest readable size
  put16(head, 2);
  put16(head, 1);  // long glyph locations
  put16(head, 0);

  Bytes& hhea = tables["hhea"];
  put32(hhea, 0x00010000);
  put16(hhea, static_cast<std::uint16_t>(design.ascent));
  put16(hhea, static_cast<std::uint16_t>(design.descent));
  put16(hhea, 0);
  unsigned widest = 0;
  for (const FaceGlyph& g : design.glyphs) widest = std::max<unsigned>(widest, g.advance);
  put16(hhea, widest);
  for (int i = 0; i < 3; ++i) put16(hhea, 0);  // bearings and extent
  put16(hhea, 1);                              // upright caret
  for (int i = 0; i < 7; ++i) put16(hhea, 0);
  // As many advance and bearing pairs as glyphs, which "hmtx" has to match.
  put16(hhea, n);

  Bytes& hmtx = tables["hmtx"];
  for (unsigned g = 0; g < n; ++g) {
    put16(hmtx, design.glyphs[g].advance);
    // The left bearing is the box's left side, so the outline is placed where its coordinates say.
    put16(hmtx, static_cast<std::uint16_t>(boxes[g][0]));
  }

  Bytes& maxp = tables["maxp"];
  // A CFF face takes the short version, with the glyph count alone; the limits below concern
  // TrueType outlines and programs.
  if (design.cff) {
    put32(maxp, 0x00005000);
    put16(maxp, n);
  } else {
    put32(maxp, 0x00010000);
    put16(maxp, n);
    put16(maxp, std::min(max_points, 0xFFFFU));
    put16(maxp, max_contours);
    put16(maxp, 0xFFFF);  // composite points
    put16(maxp, 0xFFFF);  // composite contours
    put16(maxp, 2);
    put16(maxp, 0);                      // twilight points
    put16(maxp, 0);                      // storage
    put16(maxp, design.hinted ? 1 : 0);  // functions
    put16(maxp, 0);                      // instruction definitions
    put16(maxp, design.hinted ? 8 : 0);  // stack
    put16(maxp, design.hinted ? 5 : 0);  // the longest program
    put16(maxp, max_components);
    put16(maxp, max_components > 0 ? 8 : 0);
  }

  tables["cmap"] = character_map(design);
  Bytes& name = tables["name"];
  put16(name, 0);
  put16(name, 0);
  // No names, and the text area begins right after these six bytes.
  put16(name, 6);
  Bytes& post = tables["post"];
  // Version 3 carries no glyph names, so the header is the whole table.
  put32(post, 0x00030000);
  for (int i = 0; i < 7; ++i) put32(post, 0);

  if (design.hinted && !design.cff) {
    // The font program defines function 0 and the "prep" program calls it, so both run before any
    // glyph's own instructions. A CFF face gets none of this even when the design is hinted.
    tables["fpgm"] = {0xB0, 0x00, 0x2C, 0x01, 0x2D};  // PUSHB 0, FDEF, SVTCA[x], ENDF
    tables["prep"] = {0xB0, 0x00, 0x2B};              // PUSHB 0, CALL
    Bytes& cvt = tables["cvt "];
    // The last value is -200 as a signed 16-bit number.
    for (const unsigned v : {0U, 500U, 700U, 0xFF38U}) put16(cvt, v);
  }
  if (design.cff) {
    tables["CFF "] = cff_table(design);
  } else {
    Bytes& glyf = tables["glyf"];
    Bytes& loca = tables["loca"];
    for (unsigned g = 0; g < n; ++g) {
      // Each glyph's start, then the end of the last one after the loop: a glyph's length is the
      // next offset less its own. The 32-bit offsets go with the long format announced in "head".
      put32(loca, static_cast<std::uint32_t>(glyf.size()));
      const Bytes bytes = glyph_bytes(design, static_cast<std::uint16_t>(g), boxes[g]);
      glyf.insert(glyf.end(), bytes.begin(), bytes.end());
    }
    put32(loca, static_cast<std::uint32_t>(glyf.size()));
  }

  BuiltFace face;
  Bytes& out = face.bytes;
  // Table offsets count from the start of the file, not of the directory, so a collection's header
  // shifts them all.
  const std::size_t base = design.collection ? 16 : 0;
  if (design.collection) {
    // The design gives the version and the number of faces, but one directory offset is written
    // whatever that number is.
    put_tag(out, "ttcf");
    put32(out, design.collection->first);
    put32(out, design.collection->second);
    put32(out, 16);
  }
  const auto count = static_cast<unsigned>(tables.size());
  // The same search fields as in the character map, here in units of sixteen-byte records: nine
  // tables give 128, 3 and 16.
  unsigned power = 1, selector = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++selector;
  }
  put32(out, design.cff ? 0x4F54544F : 0x00010000);
  put16(out, count);
  put16(out, 16 * power);
  put16(out, selector);
  put16(out, 16 * count - 16 * power);
  // The first body follows the twelve-byte header and the records: with nine tables and no
  // collection, at 156.
  std::size_t at = base + 12 + 16 * std::size_t{count};
  for (const auto& [tag, bytes] : tables) {
    put_tag(out, tag);
    put32(out, checksum(bytes));
    put32(out, static_cast<std::uint32_t>(at));
    // The length leaves out the padding, while the next offset counts it: a table of 6 bytes moves
    // it on by 8. The loop below must pad the same way and keep the same order, or the offsets
    // would miss their tables.
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    at += (bytes.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, bytes] : tables) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    while (out.size() % 4 != 0) put8(out, 0);
  }
  return face;
}

// Draws one frame without a window or a renderer. It needs a current toolkit context whose atlas
// holds the four fonts.
void draw_every_character(const Faces& faces) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // With no platform back end to set them, the display size and the frame time have to be given by
  // hand.
  io.DisplaySize = ImVec2(940, 650);
  io.DeltaTime = 1.0F / 60;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Asking for the pixels builds the atlas if that has not been done, which NewFrame() requires;
  // the pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  std::string text;
  for (const ImWchar* range = glyph_ranges(); range[0] != 0; range += 2) {
    for (unsigned c = range[0]; c <= range[1]; ++c) {
      // UTF-8 of one, two or three bytes: the ranges lie below U+FFFF.
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        // U+00E9 becomes C3 A9.
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        // U+2026 becomes E2 80 A6.
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  ImGui::NewFrame();
  ImGui::Begin("faces");
  for (ImFont* font : {faces.body, faces.small, faces.heading, faces.large}) {
    ImGui::PushFont(font);
    // Passed as an argument, since the text itself contains a percent sign.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopFont();
  }
  ImGui::End();
  ImGui::Render();
}

FaceGlyph outline_glyph(std::vector<std::vector<FacePoint>> contours, std::optional<FaceBox> box) {
  FaceGlyph glyph;
  glyph.contours = std::move(contours);
  glyph.box = box;
  return glyph;
}

FaceGlyph composite_glyph(std::vector<FaceComponent> components) {
  FaceGlyph glyph;
  glyph.components = std::move(components);
  return glyph;
}

// A glyph with a header but no contours: its record is ten bytes padded to twelve, where a plain
// empty glyph has none.
FaceGlyph header_only_glyph(std::optional<FaceBox> box) {
  FaceGlyph glyph;
  glyph.box = box;
  glyph.header_only = true;
  return glyph;
}

// Four points on the curve, going up, right and down, which is clockwise as TrueType fills its
// outer contours. The far corners are narrowed to 16 bits.
std::vector<FacePoint> square(std::int16_t x, std::int16_t y, std::int16_t size) {
  const auto far_x = static_cast<std::int16_t>(x + size);
  const auto far_y = static_cast<std::int16_t>(y + size);
  return {{x, y, true}, {x, far_y, true}, {far_x, far_y, true}, {far_x, y, true}};
}

// A small face covering the printable ASCII characters. Glyph 0 stands for missing characters and
// glyph 1 is the space, without an outline; the rest are shapes shared among the characters.
FaceDesign small_face(MapFormat format, bool cff) {
  FaceDesign design;
  design.format = format;
  design.cff = cff;
  design.glyphs.push_back(outline_glyph({square(50, 0, 400)}));  // the missing glyph
  FaceGlyph space;
  space.advance = 250;
  design.glyphs.push_back(space);
  design.glyphs.push_back(outline_glyph({square(50, 0, 600), square(150, 100, 400)}));
  // The top point is off the curve in a TrueType face, which makes a curved side; the CFF form
  // draws lines only, so there it is a corner.
  design.glyphs.push_back(outline_glyph({{{50, 0, true}, {300, 900, cff}, {550, 0, true}}}));
  design.glyphs.push_back(outline_glyph({square(100, -200, 300)}));
  // Glyphs 3 and 4 together, the second moved right by 200. It is left out of a CFF face, whose
  // table has no components.
  if (!cff) design.glyphs.push_back(composite_glyph({{3, 0, 0}, {4, 200, 0}}));
  const auto shapes = static_cast<std::uint16_t>(design.glyphs.size() - 2);
  // Ascending, as character_map() needs. There are 4 shapes in a TrueType face and 3 in a CFF one,
  // so 0x41 gets glyph 2 + 65 % 4 = 3 or 2 + 65 % 3 = 4.
  for (std::uint32_t c = 0x20; c < 0x7F; ++c)
    design.characters.emplace_back(c, c == 0x20 ? 1 : static_cast<std::uint16_t>(2 + (c % shapes)));
  return design;
}

}  // namespace platform::gui::testing
