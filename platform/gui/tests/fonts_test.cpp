/*
 * Feeds load_faces real, generated and damaged font files and checks that it either puts usable
 * fonts into the current ImGui context or returns an error that opens with the file's path.
 * Generated faces start as a FaceDesign, go through build_face, may then have single bytes
 * overwritten, and reach load_faces as files in a temporary folder. Faces that load go on to
 * draw_every_character; refused ones are judged by their error text and, in the tests with fixed
 * cases, by an atlas that still holds no fonts. The fixture owns the ImGui context, and a test
 * whose loads may succeed replaces it before each load, so one face's fonts never count for the
 * next.
 */
#include "platform/gui/fonts.hpp"

#include "platform/gui/font_check.hpp"
#include "platform/gui/system_font.hpp"
#include "platform/gui/testing/face_builder.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts_test {

namespace fs = std::filesystem;
using platform::gui::load_faces;
using namespace platform::gui::testing;

// Holds one ImGui context per test. ImGui::GetIO() reads the current context, so the tests find
// the atlas there and need a context before they load anything.
class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  // Destroying the context frees the face bytes; a second free or a leak fails under the sanitizers.
  void TearDown() override { ImGui::DestroyContext(context_); }

  // Gives a loop an empty atlas in the middle of a test. The old context must go first:
  // CreateContext makes the new one current only when no other is, so creating before destroying
  // would leave no current context afterwards.
  void fresh_context() {
    ImGui::DestroyContext(context_);
    context_ = ImGui::CreateContext();
  }

  // Owned by the fixture. fresh_context stores each replacement here, so TearDown destroys the
  // newest context and each context is destroyed once.
  ImGuiContext* context_ = nullptr;
};

TEST_F(FontsTest, LoadsFourSizesOfTheSystemFaceWithBodyAsTheDefault) {
  const fs::path face = platform::gui::system_font_path();
  // A machine without the font package skips the test instead of failing it.
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";

  auto faces = load_faces(face);
  ASSERT_TRUE(faces.has_value()) << faces.error();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Fatal on a mismatch, because the next check indexes Fonts[0].
  ASSERT_EQ(atlas.Fonts.Size, 4);
  EXPECT_EQ(atlas.Fonts[0], faces->body);
  // ImGui falls back to Fonts[0] when FontDefault is null. Checking both pins body as the default
  // by either route.
  EXPECT_EQ(ImGui::GetIO().FontDefault, faces->body);
  ASSERT_TRUE(atlas.IsBuilt());

  const struct {
    ImFont* font;
    float size;
  } sizes[] = {{faces->body, 13}, {faces->small, 11}, {faces->heading, 20}, {faces->large, 24}};
  // Letters, Latin-1, and the punctuation the launcher's sentences use: en dash, apostrophe, ellipsis.
  const ImWchar needed[] = {u'A', u'z', u'0', u'\u00B7', u'\u00E9', u'\u2013', u'\u2019', u'\u2026'};
  for (const auto& [font, size] : sizes) {
    ASSERT_NE(font, nullptr);
    // Whole numbers this small are exact in a float, so plain equality holds.
    EXPECT_EQ(font->FontSize, size);
    for (const ImWchar glyph : needed) {
      // FindGlyph would hand back the fallback glyph for a missing character and hide the gap;
      // this variant returns null.
      const ImFontGlyph* found = font->FindGlyphNoFallback(glyph);
      ASSERT_NE(found, nullptr) << "U+" << std::hex << glyph << " at " << size;
      // A glyph can be in the font and still have nothing to draw, so presence alone is not
      // enough.
      EXPECT_TRUE(found->Visible) << "U+" << std::hex << glyph << " at " << size;
    }
  }
  draw_every_character(*faces);
}

TEST_F(FontsTest, UnreadableFilesGiveTheSystemsErrorAndLeaveTheAtlasAlone) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("gui-fonts-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Opening and closing the stream leaves a file of zero bytes, which exists and opens but has no
  // content.
  std::ofstream(folder / "empty.ttf").close();

  struct Case {
    fs::path file;
    std::string error;
  };
  // Each text follows the path directly, so the expected message is the path plus the text, with
  // nothing before or after. /dev/zero has no end, so it has to be refused by its kind and not by
  // reading it through.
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
    // The context is the same for all the cases, so a font left behind by one of them would show
    // here.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0) << c.file;
  }
  fs::remove_all(folder);
}

// A face whose every UI character maps to `glyph`, glyph 1, beside a box as the missing glyph.
FaceDesign every_character_as(std::vector<FaceGlyph> glyphs, std::uint16_t glyph) {
  FaceDesign design;
  // Glyph 0 is the one a font shows for characters it lacks. Adding the box first makes the
  // caller's glyphs start at number 1.
  design.glyphs.push_back(outline_glyph({square(50, 0, 400)}));
  for (FaceGlyph& g : glyphs) design.glyphs.push_back(std::move(g));
  // The list follows ImGui's form: pairs of first and last character, both included, ended by a
  // zero. The character counter has 32 bits, so it can pass a range that ends at 0xFFFF, where a
  // 16-bit counter would wrap and loop for ever.
  for (const ImWchar* range = platform::gui::glyph_ranges(); range[0] != 0; range += 2)
    for (std::uint32_t c = range[0]; c <= range[1]; ++c) design.characters.emplace_back(c, glyph);
  return design;
}

// A format 4 map of one segment of printable ASCII through the glyph array, every entry `entry`,
// with `delta` added, and the closing segment.
std::vector<std::uint8_t> segments_through_array(std::uint16_t entry, std::uint16_t delta) {
  std::vector<std::uint8_t> s;
  // Font files store numbers with the high byte first, whatever the machine's own order.
  const auto put = [&s](unsigned v) {
    s.push_back(static_cast<std::uint8_t>(v >> 8));
    s.push_back(static_cast<std::uint8_t>(v));
  };
  // Both ends count: 0x7E - 0x20 + 1 is 95 characters.
  const unsigned count = 0x7E - 0x20 + 1;
  // The seven header fields are format, length, language, twice the segment count, and three
  // values for a binary search. The fixed parts take 32 bytes and the array 2 * 95 = 190, so the
  // length is 222.
  for (const unsigned v : {4U, 16 + 16 + 2 * count, 0U, 4U, 4U, 1U, 0U}) put(v);
  put(0x7E);
  put(0xFFFF);  // ends
  put(0);
  put(0x20);
  put(0xFFFF);  // starts
  // The delta is added modulo 65,536 to an entry that is not zero. With 0xFFF0 and 0x0013 the sum
  // 0x10003 wraps to glyph 3; 0x1234 and 0x4321 give 0x5555, glyph 21,845, which the small face
  // does not have.
  put(delta);
  // The closing segment holds only 0xFFFF, and 0xFFFF + 1 wraps to 0, the missing glyph.
  put(1);  // deltas
  // A range offset counts bytes from its own position: 4 bytes on, past itself and the second
  // offset, the array begins.
  put(4);
  put(0);  // the first segment's array follows the two range offsets
  for (unsigned i = 0; i < count; ++i) put(entry);
  return s;
}

// Faces made to hit each fault the toolkit's own rasteriser had: each one is drawn, or refused
// with its path and the reason, within seconds and without a read outside its bytes.
TEST_F(FontsTest, HostileFacesAreDrawnOrRefusedWithThePathAndTheReason) {
  const platform::testing::TempFolder folder("gui-hostile-fonts");
  // Damages a face after it is built, so the change reaches the file as written. A table record is
  // a tag, a checksum, an offset and a length of four bytes each, which is why the cases write at
  // +8 to move a table and at +12 to shorten one.
  const auto changed = [](FaceDesign design, const std::function<void(BuiltFace&)>& change) {
    BuiltFace face = build_face(design);
    change(face);
    return face.bytes;
  };
  // Replaces one glyph of an otherwise unchanged small face, so a refusal can only come from that
  // glyph.
  const auto with_glyph_2 = [](FaceGlyph glyph) {
    FaceDesign design = small_face();
    design.glyphs[2] = std::move(glyph);
    return build_face(design).bytes;
  };
  // Puts the given bytes in place of the character map that the design would otherwise produce.
  const auto with_map = [](std::vector<std::uint8_t> map) {
    FaceDesign design = small_face();
    design.raw_map = std::move(map);
    return build_face(design).bytes;
  };
  const auto in_collection = [](std::uint32_t version, std::uint32_t faces) {
    FaceDesign design = small_face();
    design.collection = {{version, faces}};
    return build_face(design).bytes;
  };
  // A format 0 map: format 0, length 0xFFFF, language 0, then one glyph number for each of 256
  // byte values. It really holds 6 + 256 = 262 bytes, so the stated length of 65,535 runs far past
  // its end.
  std::vector<std::uint8_t> bytes_map = {0, 0, 0xFF, 0xFF, 0, 0};
  for (int c = 0; c < 256; ++c) bytes_map.push_back(c < 0x20 ? 0 : 2);
  // 65,533 points, all in one place, and a glyph of 16 of it.
  const FaceGlyph many_points = outline_glyph({std::vector<FacePoint>(65533, FacePoint{100, 100, true})});
  // Its component is glyph 1, the place many_points takes in every_character_as, so the copies add
  // up to 16 * 65,533 = 1,048,528 points. The refusal names glyph 1, since that glyph alone is
  // already over 8192.
  const FaceGlyph sixteen_copies = composite_glyph(std::vector<FaceComponent>(16, FaceComponent{1, 0, 0}));
  // A tree of components 5 deep and 16 wide over an empty glyph: no points, but 16^5 loads of a
  // glyph for each character, which the rasteriser does not bound (minutes).
  std::vector<FaceGlyph> tree{header_only_glyph()};
  // The glyph made at a level takes number level + 1 in the face and is built from glyph number
  // level. Components counted with all they contain come to 16, 272, 4368 and 69,904 for glyphs 2
  // to 5, so glyph 5 is the first above 8192 and the one the refusal names, although the
  // characters map to glyph 6.
  for (std::uint16_t level = 1; level <= 5; ++level)
    tree.push_back(composite_glyph(std::vector<FaceComponent>(16, FaceComponent{level, 0, 0})));
  // CFF outlines calling a tree of subroutines: 9^8 calls a glyph took the rasteriser a minute.
  const auto subroutine_tree = [](int width, int depth) {
    FaceDesign design = small_face(MapFormat::Segments, true);
    // Width is the number of calls each subroutine makes and depth the number of levels: 2 wide
    // and 4 deep is 2 + 4 + 8 + 16 = 30 calls, while 9 wide and 6 deep has 531,441 at the last
    // level alone.
    design.subroutine_tree = {{width, depth}};
    return build_face(design).bytes;
  };
  // The same, with glyph 2 an accented glyph of 'A' and the acute accent.
  const auto accented_over_tree = [](int width, int depth) {
    FaceDesign design = small_face(MapFormat::Segments, true);
    design.subroutine_tree = {{width, depth}};
    // Clears the glyph's own outline first, so that the accented pair alone describes it.
    design.glyphs[2] = FaceGlyph{};
    design.glyphs[2].accented = {{65, 194}};
    return build_face(design).bytes;
  };
  // Table tags are four characters long, hence the space that ends "CFF ".
  const auto cff_changed = [&](const std::function<void(BuiltFace&, std::size_t)>& change) {
    BuiltFace face = build_face(small_face(MapFormat::Segments, true));
    change(face, face.table("CFF ").first);
    return face.bytes;
  };

  // One row for each face. The refusal is searched for inside the error, so it may leave out the
  // parts that vary, such as a glyph number; an empty optional means the face must load and draw.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> refusal;  // none: drawn
  } cases[] = {
      {"each map format (bytes)", build_face(small_face(MapFormat::Bytes)).bytes, {}},
      {"each map format (segments)", build_face(small_face(MapFormat::Segments)).bytes, {}},
      {"each map format (trimmed)", build_face(small_face(MapFormat::Trimmed)).bytes, {}},
      {"each map format (groups)", build_face(small_face(MapFormat::Groups)).bytes, {}},
      {"CFF outlines", build_face(small_face(MapFormat::Segments, true)).bytes, {}},
      {"hinting programs",
       [] {
         FaceDesign design = small_face();
         // Adds the hinting programs and leaves the rest of the small face as it is, so the face
         // must still draw.
         design.hinted = true;
         return build_face(design).bytes;
       }(),
       {}},
      {"a glyph with no contours and an inverted box",
       with_glyph_2(header_only_glyph(FaceBox{600, 700, 100, 0})),
       {}},
      {"a map of no UI character",
       [] {
         FaceDesign design = small_face();
         // The map is sound and leads to a real glyph, but U+4E00 is a Chinese character the
         // launcher does not draw. The face is therefore refused for its characters and not for a
         // broken map.
         design.characters = {{0x4E00, 2}};
         return build_face(design).bytes;
       }(),
       "the face has none of the characters the launcher draws"},
      {"the glyph table at offset 0",
       changed(small_face(), [](BuiltFace& f) { f.put32(f.record("glyf") + 8, 0); }),
       "the face's glyphs of the characters the launcher draws are all empty"},
      {"the character map at offset 0",
       changed(small_face(), [](BuiltFace& f) { f.put32(f.record("cmap") + 8, 0); }),
       "the face has no Unicode character map"},
      {"the header at offset 0",
       changed(small_face(), [](BuiltFace& f) { f.put32(f.record("head") + 8, 0); }),
       {}},
      {"a collection header of version 3", in_collection(0x00030000, 1), {}},
      {"a collection header of 2^31 faces", in_collection(0x00010000, 0x80000000U),
       "the rasteriser cannot read the face (array allocation size too large)"},
      {"points outside the declared box",
       with_glyph_2(outline_glyph({square(-300, -300, 1500)}, FaceBox{0, 0, 10, 10})),
       {}},
      {"points far outside any glyph",
       [] {
         FaceDesign design = small_face();
         // With 16 units to the em, and 12 + 4 = 16 from ascent to descent, 13 px gives 13/16 of a
         // pixel to a unit. A square of 30,000 units would be 24,375 px wide, while its declared
         // box claims only 10 units.
         design.units_per_em = 16;
         design.ascent = 12;
         design.descent = -4;
         design.glyphs[2] = outline_glyph({square(0, 0, 30000)}, FaceBox{0, 0, 10, 10});
         return build_face(design).bytes;
       }(),
       "px at 13 px, too large to draw"},
      {"format 4 with a delta through the glyph array", with_map(segments_through_array(0xFFF0, 0x0013)), {}},
      {"format 4 whose array and delta name no glyph", with_map(segments_through_array(0x1234, 0x4321)),
       "the face has none of the characters the launcher draws"},
      {"format 0 of length 65535", with_map(bytes_map), "the face has no Unicode character map"},
      {"a contour of one off-curve point", with_glyph_2(outline_glyph({{{300, 300, false}}})), {}},
      {"16 copies of a 65,533-point glyph",
       build_face(every_character_as({many_points, sixteen_copies}, 2)).bytes,
       "glyph 1 comes to more than 8192 points and components"},
      {"a wide tree of components", build_face(every_character_as(tree, 6)).bytes,
       "glyph 5 comes to more than 8192 points and components"},
      {"a glyph built from itself", build_face(every_character_as({composite_glyph({{1, 10, 0}})}, 1)).bytes,
       "glyph 1 nests its components more than 8 deep, or is built from itself"},
      {"a tree of subroutines 2 wide and 4 deep", subroutine_tree(2, 4), {}},
      {"a tree of subroutines 9 wide and 6 deep", subroutine_tree(9, 6),
       "comes to more than 8192 charstring operations"},
      {"a tree of subroutines 9 wide and 8 deep", subroutine_tree(9, 8),
       "comes to more than 8192 charstring operations"},
      {"a tree of subroutines 9 wide and 10 deep", subroutine_tree(9, 10),
       "comes to more than 8192 charstring operations"},
      // 10 + 100 + 1,000 calls a glyph, about 3,300 operations; an accented glyph counts its own and
      // twice the costliest glyph it may be made of.
      {"a tree of subroutines 10 wide and 3 deep", subroutine_tree(10, 3), {}},
      {"an accented glyph over a tree of subroutines 10 wide and 3 deep", accented_over_tree(10, 3),
       "glyph 2 comes to more than 8192 charstring operations"},
      {"a bitmap face in the text form",
       [] {
         // A complete bitmap font with a Unicode registry and one 8 by 8 letter 'A', so its form
         // is the ground for refusing it, not a missing character map.
         const std::string_view text =
             "STARTFONT 2.1\nFONT test\nSIZE 13 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 4\n"
             "FONT_ASCENT 8\nFONT_DESCENT 0\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
             "ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\n"
             "BITMAP\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nENDCHAR\nENDFONT\n";
         // Copying through the view leaves out the zero byte that ends the literal.
         return std::vector<std::uint8_t>(text.begin(), text.end());
       }(),
       "the face's outlines are in the BDF form, which the launcher does not draw"},
      {"a subroutine numbered by a sum",
       [] {
         // Each glyph's calls, "-107 callgsubr" twice, made "-107 add -107 callgsubr".
         FaceDesign design = small_face(MapFormat::Segments, true);
         design.subroutine_tree = {{2, 1}};
         std::vector<std::uint8_t> bytes = build_face(design).bytes;
         // In a charstring the byte 32 stands for 32 - 139 = -107, and 29 is callgsubr. The bias
         // for a small set of subroutines is 107, so -107 calls subroutine 0.
         const std::uint8_t calls[] = {32, 29, 32, 29};
         for (auto at = bytes.begin();
              (at = std::search(at, bytes.end(), std::begin(calls), std::end(calls))) != bytes.end();) {
           // 12 and 10 together are the add operator. Overwriting two bytes in place keeps the
           // length, so the offsets in the file stay right. The changed bytes no longer match the
           // pattern, so the next search moves on even though it starts at the same place.
           at[1] = 12;
           at[2] = 10;
         }
         return bytes;
       }(),
       "computes with its charstring's numbers"},
      {"a CFF table cut to its header",
       cff_changed([](BuiltFace& f, std::size_t) { f.put32(f.record("CFF ") + 12, 4); }),
       "the face's CFF outlines cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A face drawn in an earlier case leaves its fonts in the atlas, and the check for an empty
    // atlas below would count them.
    fresh_context();
    const std::string file = folder / "face.ttf";
    folder.write("face.ttf", std::span<const std::uint8_t>(c.bytes));
    auto faces = load_faces(file);
    if (!c.refusal) {
      EXPECT_TRUE(faces.has_value()) << faces.error();
      // EXPECT_TRUE does not end the test, so a refused face still gets here and must not be
      // dereferenced.
      if (faces) draw_every_character(*faces);
      continue;
    }
    // An unexpected success has no error to read, so it is recorded as a failure and the remaining
    // cases still run.
    if (faces) {
      ADD_FAILURE() << "drawn";
      continue;
    }
    // The prefix and the reason are checked apart, as text may stand between them.
    EXPECT_TRUE(faces.error().starts_with(file + ": ")) << faces.error();
    EXPECT_NE(faces.error().find(*c.refusal), std::string::npos) << faces.error();
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
  }
}

// The installed face damaged as a file is: cut short, emptied, or replaced by other bytes.
TEST_F(FontsTest, DamagedFacesAreRefusedWithThePathAndTheReason) {
  const fs::path face = platform::gui::system_font_path();
  if (!fs::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";
  const platform::testing::TempFolder folder("gui-damaged-fonts");
  // A failed read becomes an empty vector, which the size check below turns into a test failure.
  const std::vector<std::uint8_t> real =
      platform::fs::read_file_bytes(face).value_or(std::vector<std::uint8_t>());
  ASSERT_GT(real.size(), 100'000U);
  const std::size_t size = real.size();

  // The seed is fixed and the standard defines this generator's output, so the noise is the same
  // in every run.
  std::mt19937 random(206);
  std::vector<std::uint8_t> noise(size);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  // The length must not exceed the size of the real face, or the end iterator would pass the end
  // of the vector.
  const auto cut = [&](std::size_t length) {
    return std::vector<std::uint8_t>(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(length));
  };
  const std::string empty = "the face's glyphs of the characters the launcher draws are all empty";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {"cut to a half", cut(size / 2), empty},
      {"cut to a tenth", cut(size / 10), empty},
      {"the header only", cut(12), "the rasteriser cannot read the face (invalid stream operation)"},
      {"too short for a header", cut(6), "the rasteriser cannot read the face (invalid stream operation)"},
      {"zeros", std::vector<std::uint8_t>(size, 0),
       "the rasteriser cannot read the face (unknown file format)"},
      {"random bytes", noise, "the rasteriser cannot read the face (unknown file format)"},
      {"1 MiB of spaces", std::vector<std::uint8_t>(1 << 20, ' '),
       "the rasteriser cannot read the face (unknown file format)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name is also the file name, as in "cut to a half.ttf", so each case has a file of
    // its own.
    const fs::path file = folder / (std::string(c.name) + ".ttf");
    folder.write(file.filename().string(), std::span<const std::uint8_t>(c.bytes));
    auto faces = load_faces(file);
    ASSERT_FALSE(faces.has_value());
    // The whole message must match here, unlike in the generated cases, where part of it is
    // enough.
    EXPECT_EQ(faces.error(), file.string() + ": " + c.reason);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
  }
}

// Random damage to faces, the installed one and small ones of each kind, within their tables and in
// their length: each is drawn or refused by name, under the sanitizers, without reading outside
// its bytes.
TEST_F(FontsTest, RandomlyDamagedFacesAreDrawnOrRefusedByName) {
  const platform::testing::TempFolder folder("gui-mutated-fonts");
  std::vector<std::vector<std::uint8_t>> originals;
  for (const auto format : {MapFormat::Bytes, MapFormat::Segments, MapFormat::Trimmed, MapFormat::Groups})
    originals.push_back(build_face(small_face(format)).bytes);
  originals.push_back(build_face(small_face(MapFormat::Segments, true)).bytes);
  const fs::path installed = platform::gui::system_font_path();
  // Added last on purpose of order: the random numbers are drawn in sequence, so the small faces
  // get the same damage whether or not this face is installed.
  if (fs::exists(installed)) originals.push_back(platform::fs::read_file_bytes(installed).value());

  std::mt19937 random(2061);
  int drawn = 0;
  int refused = 0;
  for (const std::vector<std::uint8_t>& original : originals) {
    // Five small faces give 200 damaged files, and the installed one brings that to 240.
    for (int i = 0; i < 40; ++i) {
      std::vector<std::uint8_t> damaged = original;
      // Between 1 and 8 bytes are replaced. A place may be hit twice or receive the value it
      // already had, so a copy can come out unchanged.
      for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips)
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      // Rounds 9, 19, 29 and 39 also cut the file, to between 1 byte and its full length, so it is
      // never empty.
      if (i % 10 == 9) damaged.resize(1 + random() % damaged.size());
      folder.write("damaged.ttf", std::span<const std::uint8_t>(damaged));

      fresh_context();
      auto faces = load_faces(folder / "damaged.ttf");
      if (!faces) {
        EXPECT_TRUE(faces.error().starts_with(folder / "damaged.ttf: ")) << faces.error();
        ++refused;
        continue;
      }
      ++drawn;
      draw_every_character(*faces);
    }
  }
  // Most damage leaves a face that draws; the sweep refuses some too.
  EXPECT_GT(drawn, 0);
  // Both counts must be above zero, so a loader that accepted or refused everything would not
  // pass.
  EXPECT_GT(refused, 0);
}

// Every face installed on the machine is drawn or refused by name. Run by hand after installing
// font packages (with --gtest_also_run_disabled_tests); it prints the counts.
TEST_F(FontsTest, DISABLED_EveryInstalledFaceIsDrawnOrRefusedByName) {
  const fs::path root = "/usr/share/fonts";
  std::error_code error;
  int drawn = 0;
  int refused = 0;
  // The error_code forms do not throw. A missing root folder sets the error and the loop ends
  // before its first round, leaving both counts at 0.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // This reference belongs to the iterator's current entry and is good only until the next
    // increment, so it stays inside the loop body.
    const fs::path& file = it->path();
    // The comparison respects case: a file ending in ".TTF" is passed over.
    if (file.extension() != ".ttf" && file.extension() != ".ttc" && file.extension() != ".otf") continue;
    SCOPED_TRACE(file);
    fresh_context();
    auto faces = load_faces(file);
    if (faces) {
      draw_every_character(*faces);
      ++drawn;
      continue;
    }
    EXPECT_TRUE(faces.error().starts_with(file.string() + ": ")) << faces.error();
    std::printf("refused: %s\n", faces.error().c_str());
    ++refused;
  }
  std::printf("%d faces drawn, %d refused\n", drawn, refused);
}

}  // namespace fonts_test
