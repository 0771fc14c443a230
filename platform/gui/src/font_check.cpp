#include "platform/gui/font_check.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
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

// The tables of the first face, each cut to the bytes of the file: the first table of each name is
// the one that is read. None when the file is no face of tables or its directory cannot be read.
std::optional<std::vector<std::pair<std::uint32_t, Bytes>>> face_tables(Bytes file) {
  if (file.size() < 12) return std::nullopt;
  std::size_t face_at = 0;
  if (u32(file, 0) == tag("ttcf")) {
    if (!fits(file, 0, 16)) return std::nullopt;
    face_at = u32(file, 12);
  }
  if (!fits(file, face_at, 12)) return std::nullopt;
  const std::size_t count = u16(file, face_at + 4);
  std::vector<std::pair<std::uint32_t, Bytes>> tables;
  for (std::size_t i = 0; i < count && fits(file, face_at + 12 + 16 * i, 16); ++i) {
    const std::size_t at = face_at + 12 + 16 * i;
    const std::uint32_t name = u32(file, at);
    const std::uint64_t offset = u32(file, at + 8);
    if (offset > file.size()) continue;
    if (std::any_of(tables.begin(), tables.end(), [&](const auto& t) { return t.first == name; })) continue;
    tables.emplace_back(
        name, file.subspan(offset, std::min<std::uint64_t>(u32(file, at + 12), file.size() - offset)));
  }
  return tables;
}

std::optional<Bytes> find_table(const std::vector<std::pair<std::uint32_t, Bytes>>& tables,
                                std::uint32_t name) {
  for (const auto& [t, bytes] : tables)
    if (t == name) return bytes;
  return std::nullopt;
}

// The glyph tables of the first face; none when the face has no outlines in the TrueType form or
// its directory cannot be read (the rasteriser refuses it then).
struct GlyphTables {
  Bytes glyf, loca;
  std::uint32_t glyphs = 0;
  bool long_locations = false;
};

std::optional<GlyphTables> glyph_tables(Bytes file) {
  const auto tables = face_tables(file);
  if (!tables) return std::nullopt;
  const auto glyf = find_table(*tables, tag("glyf"));
  const auto loca = find_table(*tables, tag("loca"));
  const auto head = find_table(*tables, tag("head"));
  const auto maxp = find_table(*tables, tag("maxp"));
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

// CFF data: INDEXes of objects, dictionaries of numbers and operators, and charstrings.
namespace cff {

// An INDEX: a count, an offset size, count + 1 offsets and the objects' bytes. An object whose
// offsets run outside the bytes is cut to them, or empty.
struct CffIndex {
  Bytes offsets, data;
  std::uint32_t count = 0;
  std::uint8_t offset_size = 1;
  std::size_t end = 0;  // where the bytes after the INDEX start, within the CFF data

  [[nodiscard]] Bytes object(std::uint32_t i) const {
    if (i >= count) return {};
    const auto offset = [&](std::uint32_t at) {
      std::uint64_t value = 0;
      for (std::size_t b = 0; b < offset_size; ++b) value = value << 8 | offsets[at * offset_size + b];
      return value;
    };
    const std::uint64_t start = offset(i), stop = std::min<std::uint64_t>(offset(i + 1), data.size() + 1);
    if (start < 1 || start >= stop) return {};
    return data.subspan(start - 1, stop - start);
  }
};

}  // namespace cff

namespace {

using cff::CffIndex;

std::optional<CffIndex> read_index(Bytes cff, std::uint64_t at) {
  if (!fits(cff, at, 2)) return std::nullopt;
  CffIndex index;
  index.count = u16(cff, at);
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  if (!fits(cff, at, 3)) return std::nullopt;
  index.offset_size = cff[at + 2];
  if (index.offset_size < 1 || index.offset_size > 4) return std::nullopt;
  const std::uint64_t table = std::uint64_t{index.count + 1} * index.offset_size;
  if (!fits(cff, at + 3, table)) return std::nullopt;
  index.offsets = cff.subspan(at + 3, table);
  std::uint64_t last = 0;
  for (std::size_t b = 0; b < index.offset_size; ++b)
    last = last << 8 | index.offsets[table - index.offset_size + b];
  const std::uint64_t data_at = at + 3 + table;
  const std::uint64_t size = last == 0 ? 0 : last - 1;
  index.data = cff.subspan(data_at, std::min<std::uint64_t>(size, cff.size() - data_at));
  index.end = data_at + size;
  return index;
}

// The operators of a dictionary this check reads, each with its last operands.
struct CffDict {
  std::vector<std::pair<int, std::vector<std::int64_t>>> entries;

  [[nodiscard]] const std::vector<std::int64_t>* find(int op) const {
    for (const auto& [o, operands] : entries)
      if (o == op) return &operands;
    return nullptr;
  }
  [[nodiscard]] std::optional<std::int64_t> number(int op, std::size_t i = 0) const {
    const auto* operands = find(op);
    if (operands == nullptr || operands->size() <= i) return std::nullopt;
    return (*operands)[i];
  }
};

constexpr int escaped(int op) { return 1200 + op; }

// A dictionary's numbers and operators; a real number counts as 0 (no offset or size is one).
std::optional<CffDict> read_dict(Bytes d) {
  CffDict dict;
  std::vector<std::int64_t> operands;
  for (std::size_t at = 0; at < d.size();) {
    const std::uint8_t b = d[at];
    if (b <= 21) {
      int op = b;
      ++at;
      if (b == 12) {
        if (at >= d.size()) return std::nullopt;
        op = escaped(d[at++]);
      }
      dict.entries.emplace_back(op, std::move(operands));
      operands.clear();
    } else if (b == 28) {
      if (!fits(d, at + 1, 2)) return std::nullopt;
      operands.push_back(s16(d, at + 1));
      at += 3;
    } else if (b == 29) {
      if (!fits(d, at + 1, 4)) return std::nullopt;
      operands.push_back(static_cast<std::int32_t>(u32(d, at + 1)));
      at += 5;
    } else if (b == 30) {
      for (++at; at < d.size() && (d[at] & 0x0F) != 0x0F && (d[at] >> 4) != 0x0F;) ++at;
      if (at >= d.size()) return std::nullopt;
      ++at;
      operands.push_back(0);
    } else if (b >= 32 && b <= 246) {
      operands.push_back(b - 139);
      ++at;
    } else if (b >= 247 && b <= 254) {
      if (at + 1 >= d.size()) return std::nullopt;
      const int value = (b - (b <= 250 ? 247 : 251)) * 256 + d[at + 1] + 108;
      operands.push_back(b <= 250 ? value : -value);
      at += 2;
    } else {
      return std::nullopt;
    }
  }
  return dict;
}

constexpr int TOP_CHARSET = 15, TOP_CHARSTRINGS = 17, TOP_PRIVATE = 18, PRIVATE_SUBRS = 19;
constexpr int TOP_CHARSTRING_TYPE = escaped(6), TOP_ROS = escaped(30), TOP_FD_ARRAY = escaped(36),
              TOP_FD_SELECT = escaped(37);
// The rasteriser's deepest nesting of subroutine calls and its operand stack.
constexpr std::size_t MAX_CALL_DEPTH = 16;
constexpr std::size_t MAX_OPERANDS = 48;
// The strings every CFF face shares; the standard encoding an accented glyph names its parts in
// holds only these.
constexpr std::int64_t STANDARD_STRINGS = 391;

// The bias added to a subroutine number, by the count of subroutines.
std::int64_t bias(std::uint32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

}  // namespace

struct CharstringWork::Data {
  CffIndex charstrings, global;
  std::vector<CffIndex> locals;         // per font dictionary; one for a face without them
  std::vector<std::uint8_t> fd_of;      // per glyph, for a face of several font dictionaries
  std::vector<std::uint32_t> standard;  // the glyphs an accented glyph's parts may be
  std::vector<bool> checked;
  std::optional<std::uint64_t> costliest_standard;

  struct Run {
    std::uint64_t work = 0;
    bool computes = false;
  };
  Run run(std::uint32_t glyph, bool in_accent);
};

namespace {

const char* const CFF_UNREADABLE = "the face's CFF outlines cannot be read";

std::string unreadable(const char* what) { return fmt::format("{} ({})", CFF_UNREADABLE, what); }

// The local subroutines of the private dictionary a font dictionary names; none when it names none.
std::optional<CffIndex> local_subroutines(Bytes cff, const CffDict& dict) {
  const auto size = dict.number(TOP_PRIVATE, 0), offset = dict.number(TOP_PRIVATE, 1);
  if (!size || !offset || *size <= 0) return CffIndex{};
  if (*offset < 0 || !fits(cff, static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*size)))
    return std::nullopt;
  const auto priv =
      read_dict(cff.subspan(static_cast<std::size_t>(*offset), static_cast<std::size_t>(*size)));
  if (!priv) return std::nullopt;
  const auto subrs = priv->number(PRIVATE_SUBRS);
  if (!subrs) return CffIndex{};
  if (*subrs <= 0) return CffIndex{};
  return read_index(cff, static_cast<std::uint64_t>(*offset + *subrs));
}

}  // namespace

platform::base::Expected<CharstringWork, std::string> CharstringWork::of(std::span<const std::uint8_t> face) {
  Bytes cff = face;
  bool wrapped = false;
  if (const auto tables = face_tables(face);
      tables && (u32(face, 0) == tag("OTTO") || u32(face, 0) == tag("ttcf") || u32(face, 0) == 0x00010000 ||
                 u32(face, 0) == tag("true"))) {
    if (find_table(*tables, tag("CFF2")) && !find_table(*tables, tag("CFF ")))
      return Unexpected(
          std::string("the face's outlines are in the CFF2 form, which the launcher does not draw"));
    const auto table = find_table(*tables, tag("CFF "));
    if (!table) return Unexpected(unreadable("no CFF table"));
    cff = *table;
    wrapped = true;
  }
  if (cff.size() < 4) return Unexpected(unreadable("no header"));
  if (cff[0] != 1)
    return Unexpected(
        std::string("the face's outlines are in the CFF2 form, which the launcher does not draw"));
  const auto names = read_index(cff, cff[2]);
  const auto tops = names ? read_index(cff, names->end) : std::nullopt;
  const auto strings = tops ? read_index(cff, tops->end) : std::nullopt;
  const auto global = strings ? read_index(cff, strings->end) : std::nullopt;
  if (!global) return Unexpected(unreadable("an index runs outside the data"));
  const auto top = read_dict(tops->object(0));
  if (!top) return Unexpected(unreadable("the top dictionary"));
  if (top->number(TOP_CHARSTRING_TYPE).value_or(2) != 2)
    return Unexpected(unreadable("charstrings of another type"));
  const auto charstrings_at = top->number(TOP_CHARSTRINGS);
  if (!charstrings_at || *charstrings_at <= 0) return Unexpected(unreadable("no glyph index"));
  const auto charstrings = read_index(cff, static_cast<std::uint64_t>(*charstrings_at));
  if (!charstrings) return Unexpected(unreadable("no glyph index"));

  auto data = std::make_shared<Data>();
  data->charstrings = *charstrings;
  data->global = *global;
  data->checked.assign(charstrings->count, false);
  const std::uint32_t glyphs = charstrings->count;

  if (top->find(TOP_ROS) != nullptr) {
    // Several font dictionaries, each with subroutines of its own, and a glyph's dictionary chosen
    // by a table of single glyphs or of ranges; one out of range is the last dictionary.
    if (!wrapped) return Unexpected(unreadable("bare CID-keyed data"));
    const auto fd_array_at = top->number(TOP_FD_ARRAY), fd_select_at = top->number(TOP_FD_SELECT);
    if (!fd_array_at || !fd_select_at || *fd_array_at <= 0 || *fd_select_at <= 0)
      return Unexpected(unreadable("no font dictionaries"));
    const auto fd_array = read_index(cff, static_cast<std::uint64_t>(*fd_array_at));
    if (!fd_array || fd_array->count == 0 || fd_array->count > 256)
      return Unexpected(unreadable("no font dictionaries"));
    for (std::uint32_t i = 0; i < fd_array->count; ++i) {
      const auto dict = read_dict(fd_array->object(i));
      auto locals = dict ? local_subroutines(cff, *dict) : std::nullopt;
      if (!locals) return Unexpected(unreadable("a font dictionary"));
      data->locals.push_back(std::move(*locals));
    }
    const auto select = static_cast<std::uint64_t>(*fd_select_at);
    data->fd_of.assign(glyphs, 0);
    if (!fits(cff, select, 1)) return Unexpected(unreadable("the font dictionary selection"));
    if (cff[select] == 0) {
      if (!fits(cff, select + 1, glyphs)) return Unexpected(unreadable("the font dictionary selection"));
      for (std::uint32_t g = 0; g < glyphs; ++g) data->fd_of[g] = cff[select + 1 + g];
    } else if (cff[select] == 3) {
      if (!fits(cff, select + 1, 2)) return Unexpected(unreadable("the font dictionary selection"));
      const std::size_t ranges = u16(cff, select + 1);
      if (!fits(cff, select + 3, 3 * ranges + 2))
        return Unexpected(unreadable("the font dictionary selection"));
      for (std::size_t r = 0; r < ranges; ++r) {
        const std::size_t at = select + 3 + 3 * r;
        const std::uint32_t first = u16(cff, at), next = u16(cff, at + 3);
        for (std::uint32_t g = first; g < next && g < glyphs; ++g) data->fd_of[g] = cff[at + 2];
      }
    } else {
      return Unexpected(unreadable("the font dictionary selection"));
    }
    for (auto& fd : data->fd_of)
      fd = static_cast<std::uint8_t>(std::min<std::size_t>(fd, data->locals.size() - 1));
  } else {
    auto locals = local_subroutines(cff, *top);
    if (!locals) return Unexpected(unreadable("the private dictionary"));
    data->locals.push_back(std::move(*locals));
  }

  // The glyphs of a standard name, the first of each name: the predefined charsets name glyph i by
  // string i; a charset of its own lists names glyph by glyph or in ranges.
  const std::int64_t charset = top->number(TOP_CHARSET).value_or(0);
  if (charset >= 0 && charset <= 2) {
    for (std::uint32_t g = 0; g < glyphs && g < STANDARD_STRINGS; ++g) data->standard.push_back(g);
  } else {
    std::vector<bool> named(STANDARD_STRINGS, false);
    const auto name_glyph = [&](std::uint32_t g, std::uint64_t sid) {
      if (sid < static_cast<std::uint64_t>(STANDARD_STRINGS) && !named[sid]) {
        named[sid] = true;
        data->standard.push_back(g);
      }
    };
    name_glyph(0, 0);
    const auto at = static_cast<std::uint64_t>(charset);
    if (!fits(cff, at, 1)) return Unexpected(unreadable("the charset"));
    const std::uint8_t format = cff[at];
    std::uint64_t next = at + 1;
    for (std::uint32_t g = 1; g < glyphs;) {
      if (format == 0) {
        if (!fits(cff, next, 2)) return Unexpected(unreadable("the charset"));
        name_glyph(g++, u16(cff, next));
        next += 2;
      } else if (format == 1 || format == 2) {
        const std::uint64_t size = format == 1 ? 3 : 4;
        if (!fits(cff, next, size)) return Unexpected(unreadable("the charset"));
        const std::uint64_t first = u16(cff, next);
        const std::uint64_t left = format == 1 ? cff[next + 2] : u16(cff, next + 2);
        for (std::uint64_t i = 0; i <= left && g < glyphs; ++i) name_glyph(g++, first + i);
        next += size;
      } else {
        return Unexpected(unreadable("the charset"));
      }
    }
  }
  return CharstringWork(std::move(data));
}

CharstringWork::Data::Run CharstringWork::Data::run(std::uint32_t glyph, bool in_accent) {
  Run result;
  if (glyph >= charstrings.count) return result;
  const CffIndex& local = locals[fd_of.empty() ? 0 : fd_of[glyph]];
  struct Operand {
    std::int64_t value;
    bool known;
  };
  std::array<Operand, MAX_OPERANDS> stack{};
  std::size_t operands = 0;
  std::size_t stems = 0;
  bool masked = false;
  struct Frame {
    Bytes code;
    std::size_t at;
  };
  std::vector<Frame> calls{{charstrings.object(glyph), 0}};
  while (!calls.empty()) {
    Frame& frame = calls.back();
    // The end of a subroutine returns from it; the end of the glyph's own charstring ends it.
    if (frame.at >= frame.code.size()) {
      calls.pop_back();
      continue;
    }
    if (++result.work > MAX_GLYPH_WORK) return result;
    const Bytes code = frame.code;
    const std::uint8_t b = code[frame.at];
    // A number, in its one, two, three or five-byte form; one cut short ends the glyph.
    if (b >= 32 || b == 28) {
      const std::size_t length = b == 28 ? 3 : b <= 246 ? 1 : b <= 254 ? 2 : 5;
      if (!fits(code, frame.at, length)) return result;
      Operand value{0, true};
      if (b == 28) {
        value.value = s16(code, frame.at + 1);
      } else if (b <= 246) {
        value.value = b - 139;
      } else if (b <= 250) {
        value.value = (b - 247) * 256 + code[frame.at + 1] + 108;
      } else if (b <= 254) {
        value.value = -(b - 251) * 256 - code[frame.at + 1] - 108;
      } else {
        value.known = false;  // a fixed-point number: no subroutine is numbered by one
      }
      frame.at += length;
      if (operands == MAX_OPERANDS) return result;
      stack[operands++] = value;
      continue;
    }
    ++frame.at;
    switch (b) {
      case 1:
      case 3:
      case 18:
      case 23:  // stems, counted until the first hint mask
        if (!masked) stems += operands / 2;
        operands = 0;
        break;
      case 19:
      case 20: {  // a hint or counter mask: the operands before it are stems, then a bit per stem
        if (!masked) stems += operands / 2;
        if (b == 19) masked = true;
        operands = 0;
        frame.at += (stems + 7) / 8;
        break;
      }
      case 10:
      case 29: {  // a call of a local or global subroutine, numbered by the last operand
        if (operands == 0) return result;
        const Operand number = stack[--operands];
        if (!number.known) {
          result.computes = true;
          return result;
        }
        const CffIndex& subroutines = b == 10 ? local : global;
        const std::int64_t index = number.value + bias(subroutines.count);
        if (index < 0 || index >= subroutines.count || calls.size() > MAX_CALL_DEPTH) return result;
        calls.push_back({subroutines.object(static_cast<std::uint32_t>(index)), 0});
        break;
      }
      case 11:  // return
        if (calls.size() == 1) return result;
        calls.pop_back();
        break;
      case 14:  // the end; with four operands more (a width may precede them), an accented glyph
        if ((operands == 4 || operands == 5) && !in_accent) {
          if (!costliest_standard) {
            std::uint64_t costliest = 0;
            for (const std::uint32_t g : standard) {
              const Run part = run(g, true);
              if (part.computes) {
                result.computes = true;
                return result;
              }
              costliest = std::max(costliest, part.work);
              if (costliest > MAX_GLYPH_WORK) break;
            }
            costliest_standard = costliest;
          }
          result.work += 2 * *costliest_standard;
        }
        return result;
      case 12: {  // the two-byte operators: the flexes are drawn; the rest compute or are reserved
        if (frame.at >= code.size()) return result;
        const std::uint8_t op = code[frame.at++];
        if (op != 0 && op != 34 && op != 35 && op != 36 && op != 37) {
          result.computes = true;
          return result;
        }
        operands = 0;
        break;
      }
      default:  // drawing operators and reserved ones: each clears the operands
        operands = 0;
        break;
    }
  }
  return result;
}

platform::base::Expected<void, std::string> CharstringWork::check(std::uint32_t glyph) {
  if (glyph >= data_->checked.size() || data_->checked[glyph]) return {};
  const Data::Run run = data_->run(glyph, false);
  if (run.computes) return Unexpected(fmt::format("glyph {} computes with its charstring's numbers", glyph));
  if (run.work > MAX_GLYPH_WORK)
    return Unexpected(
        fmt::format("glyph {} comes to more than {} charstring operations", glyph, MAX_GLYPH_WORK));
  data_->checked[glyph] = true;
  return {};
}

}  // namespace platform::gui
