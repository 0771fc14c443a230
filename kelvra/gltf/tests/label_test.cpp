// The sub-asset labels: their texts and the asset paths built from them.

#include "kelvra_gltf/label.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace label_test {

using kelvra_gltf::GltfAssetLabel;

TEST(GltfLabel, TextForms) {
  struct Case {
    GltfAssetLabel label;
    std::string text;
  };
  const std::vector<Case> cases{
      {GltfAssetLabel::Scene{0}, "Scene0"},
      {GltfAssetLabel::Node{7}, "Node7"},
      {GltfAssetLabel::Mesh{2}, "Mesh2"},
      {GltfAssetLabel::Primitive{3, 0}, "Mesh3/Primitive0"},
      {GltfAssetLabel::Primitive{0, 0}, "Mesh0/Primitive0"},
      {GltfAssetLabel::MorphTarget{0, 0}, "Mesh0/Primitive0/MorphTargets"},
      {GltfAssetLabel::MorphTarget{10, 21}, "Mesh10/Primitive21/MorphTargets"},
      {GltfAssetLabel::Texture{4}, "Texture4"},
      {GltfAssetLabel::Material{5, false}, "Material5"},
      {GltfAssetLabel::Material{5, true}, "Material5 (inverted)"},
      {GltfAssetLabel::Material{12, true}, "Material12 (inverted)"},
      {GltfAssetLabel::DefaultMaterial{}, "DefaultMaterial"},
      {GltfAssetLabel::DefaultMaterial{true}, "DefaultMaterial (inverted)"},
      {GltfAssetLabel::Animation{2}, "Animation2"},
      {GltfAssetLabel::Skin{1}, "Skin1"},
      {GltfAssetLabel::InverseBindMatrices{1}, "Skin1/InverseBindMatrices"},
      // Indices are full machine words, written without sign, padding or grouping.
      {GltfAssetLabel::Node{4294967296u}, "Node4294967296"},
      {GltfAssetLabel::Primitive{std::numeric_limits<std::size_t>::max(), 0},
       "Mesh18446744073709551615/Primitive0"},
  };
  // Three routes lead to the text (the method, fmt and a stream), and all must agree, since any of
  // them may end up building an asset path.
  for (const Case& c : cases) {
    EXPECT_EQ(c.label.to_string(), c.text);
    EXPECT_EQ(fmt::format("{}", c.label), c.text);
    std::ostringstream streamed;
    streamed << c.label;
    EXPECT_EQ(streamed.str(), c.text);
  }
  std::string out = "model.glb#";
  // Appends to what the string already holds, so a caller can write the path and the separator
  // first.
  GltfAssetLabel(GltfAssetLabel::Skin{3}).append_to(out);
  EXPECT_EQ(out, "model.glb#Skin3");
}

TEST(GltfLabel, KindsWithTheSameNumbersDiffer) {
  // Equality takes the kind into account: both labels hold only the number 1, yet they name
  // different sub-assets.
  EXPECT_NE(GltfAssetLabel(GltfAssetLabel::Skin{1}), GltfAssetLabel(GltfAssetLabel::InverseBindMatrices{1}));
  EXPECT_NE(GltfAssetLabel(GltfAssetLabel::Material{1, false}), GltfAssetLabel(GltfAssetLabel::Material{1, true}));
  EXPECT_NE(GltfAssetLabel(GltfAssetLabel::DefaultMaterial{false}),
            GltfAssetLabel(GltfAssetLabel::DefaultMaterial{true}));
  EXPECT_EQ(GltfAssetLabel(GltfAssetLabel::Primitive{1, 2}), GltfAssetLabel(GltfAssetLabel::Primitive{1, 2}));
}

TEST(GltfLabel, FromAssetSetsTheLabel) {
  struct Case {
    GltfAssetLabel label;
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases{
      {GltfAssetLabel::Scene{0}, "trees/oak.glb", "trees/oak.glb#Scene0"},
      {GltfAssetLabel::Animation{2}, "avatars/body.glb", "avatars/body.glb#Animation2"},
      // A label the text carried is replaced, not extended.
      {GltfAssetLabel::Scene{0}, "trees/oak.glb#Mesh3/Primitive0", "trees/oak.glb#Scene0"},
      {GltfAssetLabel::Material{1, true}, "packs://a/b.gltf#Old", "packs://a/b.gltf#Material1 (inverted)"},
      {GltfAssetLabel::DefaultMaterial{}, "", "#DefaultMaterial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The path is parsed before the label is set, so the result can be an error; it is checked
    // before use. An empty path is valid and gives just the label, as in "#DefaultMaterial".
    const auto path = c.label.from_asset(c.path);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(path->to_string(), c.text);
    // The view refers to a temporary string, which lives until this comparison is done; it must
    // not be stored for later.
    EXPECT_EQ(path->label(), std::optional<std::string_view>(c.label.to_string()));
    EXPECT_TRUE(path->is_owned());
  }
  // The result owns its texts: it outlives the text it was parsed from.
  std::string text = "source://levels/one.gltf";
  const auto owned = GltfAssetLabel(GltfAssetLabel::Node{1}).from_asset(text);
  // Overwrites the characters in place at the same length. A result still viewing this buffer
  // would now read as a row of x.
  text.assign(text.size(), 'x');
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->to_string(), "source://levels/one.gltf#Node1");
}

TEST(GltfLabel, FromAssetAnswersAMalformedPathWithItsError) {
  using kelvra_asset::ParseAssetPathError;
  struct Case {
    std::string path;
    ParseAssetPathError error;
  };
  // One case for each way to be malformed: a "#" before the "://", a "://" inside the label,
  // nothing before the "://", and nothing after the "#". The last one fails even though the label
  // would have been replaced, because the given text must be valid by itself.
  const std::vector<Case> cases{
      {"a#b://c.glb", ParseAssetPathError::InvalidSourceSyntax},
      {"pack://models/a.glb#x://y", ParseAssetPathError::InvalidLabelSyntax},
      {"://a.glb", ParseAssetPathError::MissingSource},
      {"models/a.glb#", ParseAssetPathError::MissingLabel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto path = GltfAssetLabel(GltfAssetLabel::Scene{0}).from_asset(c.path);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), c.error);
    // Each error must also have a readable text; its wording is left open here.
    EXPECT_FALSE(kelvra_asset::to_string(path.error()).empty());
  }
}

}  // namespace label_test
