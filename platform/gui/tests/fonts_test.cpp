#include "platform/gui/fonts.hpp"

#include "platform/gui/font_check.hpp"
#include "platform/gui/system_font.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts_test {

namespace fs = std::filesystem;
using platform::gui::load_faces;

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  // Destroying the context frees the face bytes; a second free or a leak fails under the sanitizers.
  void TearDown() override { ImGui::DestroyContext(context_); }

  ImGuiContext* context_ = nullptr;
};

TEST_F(FontsTest, LoadsFourSizesOfTheSystemFaceWithBodyAsTheDefault) {
  const fs::path face = platform::gui::system_font_path();
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";

  auto faces = load_faces(face);
  ASSERT_TRUE(faces.has_value()) << faces.error();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, 4);
  EXPECT_EQ(atlas.Fonts[0], faces->body);
  EXPECT_EQ(ImGui::GetIO().FontDefault, faces->body);

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  ASSERT_TRUE(atlas.IsBuilt());

  const struct {
    ImFont* font;
    float size;
  } sizes[] = {{faces->body, 13}, {faces->small, 11}, {faces->heading, 20}, {faces->large, 24}};
  // Letters, Latin-1, and the punctuation the launcher's sentences use: en dash, apostrophe, ellipsis.
  const ImWchar needed[] = {u'A', u'z', u'0', u'\u00B7', u'\u00E9', u'\u2013', u'\u2019', u'\u2026'};
  for (const auto& [font, size] : sizes) {
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontSize, size);
    for (const ImWchar glyph : needed) {
      EXPECT_NE(font->FindGlyphNoFallback(glyph), nullptr) << "U+" << std::hex << glyph << " at " << size;
    }
  }
}

TEST_F(FontsTest, UnreadableFilesGiveTheSystemsErrorAndLeaveTheAtlasAlone) {
  const fs::path folder = fs::temp_directory_path() / ("gui-fonts-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "empty.ttf").close();

  struct Case {
    fs::path file;
    std::string error;
  };
  const Case cases[] = {
      {folder / "missing.ttf", ": No such file or directory"},
      {folder / "missing-folder" / "face.ttf", ": No such file or directory"},
      {folder, ": a folder, not a regular file"},
      {"/dev/zero", ": a character device, not a regular file"},
      {folder / "empty.ttf", ": the file is empty"},
  };
  for (const Case& c : cases) {
    auto faces = load_faces(c.file);
    ASSERT_FALSE(faces.has_value()) << c.file;
    EXPECT_EQ(faces.error(), c.file.string() + c.error);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0) << c.file;
  }
  fs::remove_all(folder);
}

// The face's bytes and where its tables lie, for damaging it on purpose.
struct FaceFile {
  std::vector<std::uint8_t> bytes;

  [[nodiscard]] std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  }
  [[nodiscard]] std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
  }
  void put16(std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
  }
  void put32(std::size_t at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value >> 16));
    put16(at + 2, static_cast<std::uint16_t>(value));
  }
  // The directory record of table `tag` (its offset is at +8, its length at +12).
  [[nodiscard]] std::size_t record(std::string_view tag) const {
    for (std::size_t i = 0; i < u16(4); ++i) {
      const std::size_t at = 12 + 16 * i;
      if (std::string_view(reinterpret_cast<const char*>(&bytes[at]), 4) == tag) return at;
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
  }
  [[nodiscard]] std::size_t table(std::string_view tag) const { return u32(record(tag) + 8); }
  [[nodiscard]] bool long_locations() const { return u16(table("head") + 50) == 1; }
  [[nodiscard]] std::uint32_t location(std::uint32_t glyph) const {
    const std::size_t loca = table("loca");
    return long_locations() ? u32(loca + 4 * glyph) : std::uint32_t{u16(loca + 2 * glyph)} * 2;
  }
  [[nodiscard]] std::uint32_t glyphs() const { return u16(table("maxp") + 4); }
  // The offset of the first glyph built from components (or of outlines), and its number.
  [[nodiscard]] std::pair<std::size_t, std::uint32_t> first_glyph(bool composite) const {
    for (std::uint32_t g = 0; g < glyphs(); ++g) {
      const std::size_t at = table("glyf") + location(g);
      const auto contours = static_cast<std::int16_t>(u16(at));
      if (location(g + 1) > location(g) && (composite ? contours < 0 : contours > 0)) return {at, g};
    }
    ADD_FAILURE() << "no such glyph";
    return {0, 0};
  }
  // The character map subtable the rasteriser reads (the last Unicode one).
  [[nodiscard]] std::size_t unicode_subtable() const {
    const std::size_t cmap = table("cmap");
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < u16(cmap + 2); ++i) {
      const std::size_t at = cmap + 4 + 8 * i;
      if (u16(at) == 0 || (u16(at) == 3 && (u16(at + 2) == 1 || u16(at + 2) == 10)))
        chosen = cmap + u32(at + 4);
    }
    return chosen;
  }
};

// A damaged face ends the load with its path and the reason, before the atlas's rasteriser sees a
// byte of it: cut short, emptied, replaced by other bytes, or with one field made to point
// elsewhere. Each of these crashed or aborted the program when the atlas was built.
TEST_F(FontsTest, DamagedFacesAreRefusedWithThePathAndTheReason) {
  const fs::path face = platform::gui::system_font_path();
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";
  const platform::testing::TempFolder folder("gui-damaged-fonts");
  FaceFile real{platform::fs::read_file_bytes(face).value_or(std::vector<std::uint8_t>())};
  ASSERT_GT(real.bytes.size(), 100'000U);
  const std::size_t size = real.bytes.size();

  std::mt19937 random(206);
  std::vector<std::uint8_t> noise(size);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  const auto cut = [&](std::size_t length) {
    return std::vector<std::uint8_t>(real.bytes.begin(),
                                     real.bytes.begin() + static_cast<std::ptrdiff_t>(length));
  };
  const auto changed = [&](const std::function<void(FaceFile&)>& change) {
    FaceFile copy = real;
    change(copy);
    return copy.bytes;
  };
  const std::size_t composite_at = real.first_glyph(true).first;
  const std::uint32_t composite = real.first_glyph(true).second;
  const std::size_t outline_at = real.first_glyph(false).first;
  const std::size_t segments_at = real.unicode_subtable();
  ASSERT_EQ(real.u16(segments_at), 4) << "the face's Unicode map is of format 4";

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {"cut to a half", cut(size / 2), "lies outside the file"},
      {"cut to a tenth", cut(size / 10), "lies outside the file"},
      {"the header only", cut(12), "the table directory is cut short"},
      {"too short for a header", cut(6), "too short for a font (6 bytes)"},
      {"zeros", std::vector<std::uint8_t>(size, 0), "not a TrueType font"},
      {"random bytes", noise, "not a TrueType font"},
      {"1 MiB of spaces", std::vector<std::uint8_t>(1 << 20, ' '), "not a TrueType font"},
      {"a table past the end", changed([](FaceFile& f) {
         f.put32(f.record("glyf") + 12, static_cast<std::uint32_t>(f.bytes.size()));
       }),
       "the table \"glyf\" lies outside the file"},
      {"no character map", changed([](FaceFile& f) { f.bytes[f.record("cmap")] = 'x'; }),
       "no \"cmap\" table"},
      {"a glyph location past the glyph table", changed([](FaceFile& f) {
         const std::size_t loca = f.table("loca");
         if (f.long_locations()) {
           f.put32(loca + 4 * 10, 0x7FFFFFF0);
         } else {
           f.put16(loca + 2 * 10, 0xFFF0);
         }
       }),
       "lies past the glyph table"},
      {"a glyph built from itself",
       changed([&](FaceFile& f) { f.put16(composite_at + 12, static_cast<std::uint16_t>(composite)); }),
       "is built from itself"},
      {"a component placed by matching points",
       changed([&](FaceFile& f) { f.put16(composite_at + 10, f.u16(composite_at + 10) & ~0x0002); }),
       "places a component by matching points"},
      {"a component that is no glyph",
       changed([&](FaceFile& f) { f.put16(composite_at + 12, static_cast<std::uint16_t>(f.glyphs())); }),
       "is built from glyph"},
      {"a glyph with more contours than bytes", changed([&](FaceFile& f) { f.put16(outline_at, 0x7FFF); }),
       "is cut short"},
      {"no horizontal metrics", changed([](FaceFile& f) { f.put16(f.table("hhea") + 34, 0); }),
       "0 horizontal metrics for"},
      {"more glyphs than locations", changed([](FaceFile& f) { f.put16(f.table("maxp") + 4, 0xFFFF); }),
       "the table \"hmtx\" is cut short"},
      {"no units per em", changed([](FaceFile& f) { f.put16(f.table("head") + 18, 0); }),
       "0 units per em, not 16 to 16384"},
      {"an unknown location format", changed([](FaceFile& f) { f.put16(f.table("head") + 50, 7); }),
       "unknown glyph location format 7"},
      {"no height", changed([](FaceFile& f) {
         f.put16(f.table("hhea") + 4, 0);
         f.put16(f.table("hhea") + 6, 0);
       }),
       "leave it no height"},
      {"a character map subtable outside its table", changed([](FaceFile& f) {
         const std::size_t cmap = f.table("cmap");
         for (std::size_t i = 0; i < f.u16(cmap + 2); ++i) f.put32(cmap + 4 + 8 * i + 4, 0x7FFFFFF0);
       }),
       "the character map's subtable lies outside the table"},
      {"a search that would leave the segments",
       changed([&](FaceFile& f) { f.put16(segments_at + 10, 0xFFFF); }),
       "the character map's search fields do not match its segments"},
      {"a glyph array outside the table", changed([&](FaceFile& f) {
         const std::size_t segments = f.u16(segments_at + 6) / 2;
         f.put16(segments_at + 14 + 6 * segments + 2, 0xFFF0);
       }),
       "the character map"},
      {"an unsupported map format", changed([&](FaceFile& f) { f.put16(segments_at, 2); }),
       "the character map's format 2 is not supported"},
      {"outlines in the CFF form", changed([](FaceFile& f) { f.put32(0, 0x4F54544F); }),
       "outlines in the CFF form are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".ttf");
    folder.write(file.filename().string(), std::span<const std::uint8_t>(c.bytes));
    auto faces = load_faces(file);
    ASSERT_FALSE(faces.has_value());
    EXPECT_TRUE(faces.error().starts_with(file.string() + ": ")) << faces.error();
    EXPECT_NE(faces.error().find(c.reason), std::string::npos) << faces.error();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
  }
}

// Random damage to the real face, within its tables and in its length: a face the check accepts is
// one the atlas builds, under the sanitizers, without reading outside its bytes.
TEST_F(FontsTest, AFaceTheCheckAcceptsIsOneTheAtlasBuilds) {
  const fs::path face = platform::gui::system_font_path();
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";
  const platform::testing::TempFolder folder("gui-mutated-fonts");
  const FaceFile real{platform::fs::read_file_bytes(face).value_or(std::vector<std::uint8_t>())};
  ASSERT_GT(real.bytes.size(), 100'000U);
  // The tables the rasteriser reads, where damage matters most.
  std::vector<std::pair<std::size_t, std::size_t>> tables;
  for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"})
    tables.emplace_back(real.table(tag), real.u32(real.record(tag) + 12));

  std::mt19937 random(2061);
  int accepted = 0;
  constexpr int CASES = 100;
  for (int i = 0; i < CASES; ++i) {
    FaceFile damaged = real;
    const auto& [start, length] = tables[random() % tables.size()];
    for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips)
      damaged.bytes[start + random() % length] = static_cast<std::uint8_t>(random());
    if (i % 10 == 9) damaged.bytes.resize(random() % damaged.bytes.size());
    folder.write("damaged.ttf", std::span<const std::uint8_t>(damaged.bytes));

    ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
    auto faces = load_faces(folder / "damaged.ttf");
    if (!faces) {
      EXPECT_TRUE(faces.error().starts_with(folder / "damaged.ttf: ")) << faces.error();
      continue;
    }
    ++accepted;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt()) << i;
  }
  // Damage to glyph outlines and metrics is mostly accepted: the sweep builds atlases too.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, CASES);
}

// The check refuses no face the system has installed in the TrueType form (the launcher's own and
// the others beside it, large ones with thousands of glyphs among them): what loaded before the
// check still loads.
TEST_F(FontsTest, EveryInstalledTrueTypeFacePassesTheCheck) {
  const fs::path root = "/usr/share/fonts";
  std::error_code error;
  int faces = 0;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& file = it->path();
    if (file.extension() != ".ttf" && file.extension() != ".ttc") continue;
    SCOPED_TRACE(file);
    const auto bytes = platform::fs::read_file_bytes(file, std::size_t{64} << 20);
    if (!bytes) continue;
    auto checked = platform::gui::check_font(*bytes);
    EXPECT_TRUE(checked.has_value()) << checked.error();
    ++faces;
  }
  if (faces == 0) GTEST_SKIP() << "no TrueType face under " << root;
}

}  // namespace fonts_test
