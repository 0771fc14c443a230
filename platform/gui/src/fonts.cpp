#include "platform/gui/fonts.hpp"

#include "platform/gui/font_check.hpp"
#include "platform/gui/system_font.hpp"

#include "platform/fs/read_file.hpp"

#include <fmt/core.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::gui {
namespace {

using platform::base::Unexpected;

// The four sizes, in the order of `Faces`.
constexpr std::array<float, 4> SIZES{13.0F, 11.0F, 20.0F, 24.0F};

// A glyph's bitmap may be this many times the font's size wide and high. Real UI glyphs stay within
// two; a larger one would not fit the atlas, which the atlas build does not survive.
constexpr long MAX_GLYPH_IN_SIZES = 4;

constexpr const char* NO_CHARACTERS = "the face has none of the characters the launcher draws";
constexpr const char* EMPTY_GLYPHS = "the face's glyphs of the characters the launcher draws are all empty";

// A face larger than any UI face is refused before it is read.
constexpr std::size_t MAX_FACE_BYTES = std::size_t{64} << 20;

// The rasteriser's description of one of its error codes.
std::string describe(FT_Error error) {
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST }
  static constexpr struct {
    int code;
    const char* text;
  } ERRORS[] =
#include FT_ERRORS_H
      ;
  for (const auto& e : ERRORS)
    if (e.code == error) return e.text;
  return fmt::format("error {}", error);
}

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_Library(library); }
};

// The rasteriser's memory: the C heap. The library is made as the atlas build makes its own, with
// the default modules and without the properties FT_Init_FreeType would read from the environment,
// so that both see the face alike.
FT_MemoryRec_ MEMORY{
    nullptr,
    [](FT_Memory, long size) { return std::malloc(static_cast<std::size_t>(size)); },
    [](FT_Memory, void* block) { std::free(block); },
    [](FT_Memory, long, long size, void* block) {
      return std::realloc(block, static_cast<std::size_t>(size));
    },
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// What the atlas build will do with the face, done first with the rasteriser alone: open it, pick
// its Unicode map, and load and render every UI character at each size the way the build does. The
// build skips a glyph that does not load or render, but it aborts on one too large to pack, so the
// sizes are bounded here; and a size that yields no glyph at all leaves a font the build itself
// aborts on. A face cut short often still loads, with every glyph empty: it would draw no text.
platform::base::Expected<void, std::string> try_faces(std::span<const std::uint8_t> bytes) {
  FT_Library raw_library = nullptr;
  if (const FT_Error error = FT_New_Library(&MEMORY, &raw_library); error != 0)
    return Unexpected(fmt::format("the rasteriser cannot start ({})", describe(error)));
  const std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);
  FT_Add_Default_Modules(library.get());
  FT_Face raw_face = nullptr;
  if (const FT_Error error =
          FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &raw_face);
      error != 0)
    return Unexpected(fmt::format("the rasteriser cannot read the face ({})", describe(error)));
  const std::unique_ptr<FT_FaceRec_, FaceDone> face(raw_face);
  if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0)
    return Unexpected(std::string("the face has no Unicode character map"));
  // The work of each glyph's outline is bounded before it is loaded: check_font() has bounded the
  // TrueType form's for the whole face, the CFF form's charstrings are counted glyph by glyph. The
  // other outline forms have no such count, and are not drawn.
  std::optional<CharstringWork> charstrings;
  if (const std::string_view format = FT_Get_Font_Format(face.get()); format == "CFF") {
    auto work = CharstringWork::of(bytes);
    if (!work) return Unexpected(std::move(work.error()));
    charstrings.emplace(std::move(*work));
  } else if (format != "TrueType") {
    return Unexpected(
        fmt::format("the face's outlines are in the {} form, which the launcher does not draw", format));
  }

  for (const float size : SIZES) {
    const auto pixels = static_cast<long>(size);
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = pixels * 64;
    if (const FT_Error error = FT_Request_Size(face.get(), &request); error != 0)
      return Unexpected(
          fmt::format("the rasteriser cannot scale the face to {} px ({})", pixels, describe(error)));
    int loaded = 0;
    int outlined = 0;
    for (const ImWchar* range = glyph_ranges(); range[0] != 0; range += 2) {
      for (FT_ULong c = range[0]; c <= range[1]; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face.get(), c);
        if (index == 0) continue;
        if (charstrings) {
          if (auto bounded = charstrings->check(index); !bounded)
            return Unexpected(std::move(bounded.error()));
        }
        if (FT_Load_Glyph(face.get(), index, FT_LOAD_NO_BITMAP) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
          return Unexpected(fmt::format("the glyph of U+{:04X} is not an outline", c));
        // Bounded before it is rendered: the build renders it too, into a bitmap of that size.
        FT_BBox box{};
        FT_Outline_Get_CBox(&slot->outline, &box);
        const long width = (box.xMax - box.xMin) / 64 + 2;
        const long height = (box.yMax - box.yMin) / 64 + 2;
        if (width > MAX_GLYPH_IN_SIZES * pixels || height > MAX_GLYPH_IN_SIZES * pixels)
          return Unexpected(fmt::format("the glyph of U+{:04X} is {} x {} px at {} px, too large to draw", c,
                                        width, height, pixels));
        // The build keeps only the glyphs that render.
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        ++loaded;
        if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) ++outlined;
      }
    }
    if (loaded == 0) return Unexpected(std::string(NO_CHARACTERS));
    if (outlined == 0) return Unexpected(std::string(EMPTY_GLYPHS));
  }
  return {};
}

}  // namespace

platform::base::Expected<Faces, std::string> add_faces(ImFontAtlas& atlas,
                                                       std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Unexpected(std::string("the file is empty"));
  if (bytes.size() > MAX_FACE_BYTES) return Unexpected(std::string("the face is larger than 64 MiB"));
  if (auto bounded = check_font(bytes); !bounded) return Unexpected(std::move(bounded.error()));
  if (auto drawn = try_faces(bytes); !drawn) return Unexpected(std::move(drawn.error()));

  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  // The four sizes share one copy of the bytes: the first font's configuration owns it and the
  // atlas frees it with that configuration; the others only point into it.
  void* data = ImGui::MemAlloc(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  std::array<ImFont*, SIZES.size()> fonts{};
  for (std::size_t i = 0; i < SIZES.size(); ++i) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = i == 0;
    std::snprintf(config.Name, sizeof(config.Name), "system, %.0fpx", static_cast<double>(SIZES[i]));
    fonts[i] =
        atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), SIZES[i], &config, glyph_ranges());
  }
  const auto refuse = [&atlas](const char* reason) {
    atlas.Clear();
    return Unexpected(std::string(reason));
  };
  if (!atlas.Build()) return refuse("the font atlas cannot be built from the face");
  // Every font loaded, with something to show: a font the build left without glyphs stops the
  // toolkit's first frame.
  for (const ImFont* font : fonts) {
    if (font == nullptr || !font->IsLoaded() || font->Glyphs.empty()) return refuse(NO_CHARACTERS);
    if (std::none_of(font->Glyphs.begin(), font->Glyphs.end(),
                     [](const ImFontGlyph& g) { return g.Visible != 0; }))
      return refuse(EMPTY_GLYPHS);
  }
  return Faces{fonts[0], fonts[1], fonts[2], fonts[3]};
}

platform::base::Expected<Faces, std::string> add_faces(std::span<const std::uint8_t> bytes) {
  auto faces = add_faces(*ImGui::GetIO().Fonts, bytes);
  if (faces) ImGui::GetIO().FontDefault = faces->body;
  return faces;
}

platform::base::Expected<Faces, std::string> load_faces(ImFontAtlas& atlas,
                                                        const std::filesystem::path& file) {
  // Read the checked way: a FIFO or a device in the font's place is refused at once, not waited on.
  auto bytes = platform::fs::read_file_bytes(file, MAX_FACE_BYTES);
  if (!bytes) return Unexpected(bytes.error().message());
  auto faces = add_faces(atlas, *bytes);
  if (!faces) return Unexpected(file.string() + ": " + faces.error());
  return faces;
}

platform::base::Expected<Faces, std::string> load_faces(const std::filesystem::path& file) {
  auto faces = load_faces(*ImGui::GetIO().Fonts, file);
  if (faces) ImGui::GetIO().FontDefault = faces->body;
  return faces;
}

platform::base::Expected<FaceAtlas, std::string> load_face_atlas(const std::filesystem::path& file) {
  auto atlas = std::make_unique<ImFontAtlas>();
  auto faces = load_faces(*atlas, file);
  if (!faces) return Unexpected(std::move(faces.error()));
  return FaceAtlas{std::move(atlas), *faces};
}

}  // namespace platform::gui
