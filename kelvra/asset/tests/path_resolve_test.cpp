/*
 * Exercises the path arithmetic of AssetPath, mostly with tables of input and expected text run
 * through a loop. The largest part covers resolve_embed, which combines a base path with a
 * reference found inside that asset and returns either a path or a ParseAssetPathError. The other
 * tests cover ownership of the resulting source, detection of paths that leave the root, the full
 * file extension, and the name of the meta file. Each loop traces its input, so a failure names
 * the case it came from.
 */
#include "kelvra_asset/path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace path_resolve_test {

using kelvra_asset::AssetPath;
using kelvra_asset::AssetSourceId;
using kelvra_asset::CowText;
using kelvra_asset::ParseAssetPathError;

// The views point at string literals, which live for the whole program, so cases can be copied
// freely. The expected text is the full form with source and label.
struct ResolveCase {
  std::string_view base;
  std::string_view reference;
  std::string_view expected;
};

TEST(AssetPathResolve, ReferencesResolveAgainstTheFolderOfTheBase) {
  // The base loses its file name and label, then the reference is appended and dots are folded.
  // For "a/b/tree.gltf" with "../../../bark.png", the folder a/b absorbs two ".." and the third
  // stays, giving "../bark.png". A leading slash drops the base folder but keeps its source, while
  // a reference with its own source ignores the base. An empty reference yields the folder itself.
  const ResolveCase cases[] = {
      {"models/tree.gltf", "bark.png", "models/bark.png"},
      {"models/", "bark.png", "models/bark.png"},
      {"tree.gltf", "bark.png", "bark.png"},
      {"", "bark.png", "bark.png"},
      {"models/tree.gltf", "./tex/../bark.png", "models/bark.png"},
      {"other://models/tree.gltf", "/textures/bark.png", "other://textures/bark.png"},
      {"models/tree.gltf", "pack://bark.png", "pack://bark.png"},
      {"models/tree.gltf", "pack://../x/./bark.png", "pack://../x/bark.png"},
      {"tree.gltf", "../../bark.png", "../../bark.png"},
      {"a/b/tree.gltf", "../../x/../bark.png", "bark.png"},
      {"a/b/tree.gltf", "../../../bark.png", "../bark.png"},
      {"a//b/./tree.gltf", "c//d/", "a/b/c/d"},
      {"a/../b/tree.gltf", "x.png", "b/x.png"},
      {"models/tree.gltf#Mesh0", "bark.png", "models/bark.png"},
      {"models/tree.gltf", "bark.png#Layer", "models/bark.png#Layer"},
      {"models/tree.gltf", "", "models"},
      {"models/tree.gltf", "pack://", "pack://"},
      // An absolute base keeps its root; ".." cannot climb above it.
      {"/abs/tree.gltf", "../../x.png", "/../x.png"},
      {"/", "x.png", "/x.png"},
      {"remote://tree.gltf", "bark.png", "remote://bark.png"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.reference));
    const AssetPath base = AssetPath::parse(c.base);
    auto resolved = base.resolve_embed(c.reference);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->to_string(), c.expected);
    EXPECT_TRUE(resolved->is_owned());
  }
}

TEST(AssetPathResolve, AHashReferenceReplacesOnlyTheLabel) {
  // A reference starting with '#' takes a separate route: the file name tree.gltf is kept, whereas
  // other references replace it.
  const AssetPath base = AssetPath::parse("models/tree.gltf#Mesh0");
  auto scene = base.resolve_embed("#Scene0");
  ASSERT_TRUE(scene.has_value());
  EXPECT_EQ(scene->to_string(), "models/tree.gltf#Scene0");
  EXPECT_TRUE(scene->is_owned());
  // No further checks: a lone '#' gives an empty label, a label may hold "://".
  auto empty = base.resolve_embed("#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->label(), "");
  EXPECT_EQ(empty->to_string(), "models/tree.gltf#");
  // Everything after the first '#' is the label, including the later '#' and the "://" that the
  // ordinary parser would reject.
  auto odd = base.resolve_embed("#a://b#c");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->label(), "a://b#c");
  EXPECT_EQ(odd->path(), "models/tree.gltf");
}

TEST(AssetPathResolve, TheSourceIsTheReferencesOrAnOwnedCopyOfTheBases) {
  std::string name = "remote";
  const AssetPath base(AssetSourceId::Name(CowText::borrowed(name)),
                       CowText::from_static("models/tree.gltf"));
  auto resolved = base.resolve_embed("bark.png");
  ASSERT_TRUE(resolved.has_value());
  // The new text has the same length, so it overwrites the buffer that the base borrowed. A result
  // still viewing that buffer would now read "zzzzzz".
  name = "zzzzzz";
  EXPECT_EQ(resolved->source().name(), "remote");
  EXPECT_TRUE(resolved->source().name_text().is_shared());

  const AssetPath literal = AssetPath::parse_static("embedded://models/tree.gltf");
  auto kept = literal.resolve_embed("bark.png");
  ASSERT_TRUE(kept.has_value());
  // A source name from a literal can stay static, as it needs no copy to outlive the base.
  EXPECT_TRUE(kept->source().name_text().is_static());

  // The base is a temporary that is gone after this statement, and the result is still usable.
  auto defaulted = AssetPath::parse("a/b.gltf").resolve_embed("c.png");
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_TRUE(defaulted->source().is_default());
}

TEST(AssetPathResolve, MalformedReferencesAreErrorsNotPanics) {
  const AssetPath base = AssetPath::parse("models/tree.gltf");
  const std::pair<std::string_view, ParseAssetPathError> cases[] = {
      {"a#b://c", ParseAssetPathError::InvalidSourceSyntax},
      {"s://a#b://c", ParseAssetPathError::InvalidLabelSyntax},
      {"://bark.png", ParseAssetPathError::MissingSource},
      {"bark.png#", ParseAssetPathError::MissingLabel},
      // A glTF URI "a.bin%00.png" decodes to this: the file system would read "a.bin".
      {std::string_view("a.bin\0.png", 10), ParseAssetPathError::NulByte},
      {std::string_view("#Mesh\0", 6), ParseAssetPathError::NulByte},
  };
  for (const auto& [reference, error] : cases) {
    SCOPED_TRACE(std::string(reference));
    auto resolved = base.resolve_embed(reference);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), error);
  }
}

TEST(AssetPathResolve, UnapprovedPathsAreAbsoluteOrClimbAboveTheRoot) {
  // Depth is what counts: "a/../../b" goes 1, 0, then below the root, so it is flagged although it
  // ends in a name. Empty and "." parts do not change the depth, a source does not excuse
  // climbing, and dots in a label are ignored.
  const std::pair<std::string_view, bool> cases[] = {
      {"a/../b", false},   {"./a", false},      {"", false},     {"a/b/../../c", false}, {"s://../x", true},
      {"../b", true},      {"a/../../b", true}, {"/a", true},    {"//a", true},          {"a/./../..", true},
      {"a//..//b", false}, {"#..", false},      {"a/..", false}, {"..", true},
  };
  for (const auto& [text, unapproved] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(AssetPath::parse(text).is_unapproved(), unapproved);
  }
}

TEST(AssetPathResolve, TheFullExtensionFollowsTheFirstDotOfTheFileName) {
  // An empty extension and a missing one differ: "a/b." has a dot with nothing after it, "noext"
  // has no dot. Text from '?' on is cut before the search, so the dot in "x=1.2" does not count. A
  // trailing "/" or "/." is skipped to find the file name, and bytes that are not UTF-8 give no
  // extension.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"a/b.tile.glb", "tile.glb"},
      {"bark.png?v=2", "png"},
      {"a/b.tar.gz?x=1.2", "tar.gz"},
      {".hidden", "hidden"},
      {"a/b.", ""},
      {"noext", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"a.d/file", std::nullopt},
      {"a/b.png/", "png"},
      {"a/b.png/.", "png"},
      {"s://x.scn.ron#Scene", "scn.ron"},
      {"a/b.\xff", std::nullopt},
  };
  for (const auto& [text, extension] : cases) {
    SCOPED_TRACE(std::string(text));
    const std::optional<std::string> found = AssetPath::parse(text).get_full_extension();
    EXPECT_EQ(found.has_value(), extension.has_value());
    // Guards the dereference, since the check above records a mismatch without leaving the loop.
    if (found && extension) {
      EXPECT_EQ(*found, *extension);
    }
  }
}

TEST(AssetPathResolve, TheMetaPathAppendsMetaToTheFileName) {
  // The suffix is added after the existing extension, so wall.png and a wall.jpg beside it would
  // get different meta files. A trailing slash is dropped first, and a path with no file name,
  // such as "" or "a/..", comes back unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"textures/wall.png", "textures/wall.png.meta"},
      {"archive.tar.gz", "archive.tar.gz.meta"},
      {"data/noext", "data/noext.meta"},
      {".hidden", ".hidden.meta"},
      {"a/b.", "a/b..meta"},
      {"a/b/", "a/b.meta"},
      {"", ""},
      {"a/..", "a/.."},
  };
  for (const auto& [path, meta] : cases) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(kelvra_asset::get_meta_path(path), meta);
  }
}

}  // namespace path_resolve_test
