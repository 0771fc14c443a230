#include "platform/gui/fonts.hpp"

#include "platform/gui/system_font.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

}  // namespace fonts_test
