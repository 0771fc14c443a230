/*
 * Generates the avatar as a binary glTF file, reads it back through glb_check and compares its
 * skeleton, meshes, names and clips with what the world expects. The root and joint list are found
 * first, since the later checks on weights and animation targets lean on them. References between
 * glTF parts are plain array indices, so most steps look up one index and follow it into another
 * array.
 */
#include "world_gen/avatar.hpp"

#include "glb_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace avatar_test {

using glb_check::array;
using glb_check::member;

// Null or a value that is not a string gives an empty string, so a missing name shows up as a
// failed comparison instead of a null dereference.
std::string text(const platform::json::Value* value) {
  return value != nullptr && value->as_string() ? std::string(*value->as_string()) : std::string();
}

// Skinned, rooted at the armature, 1.75 m tall on its feet, facing -Z, with the outfit's material
// names, the nine hidden parts and five clips on named joints.
TEST(WorldGenAvatar, SkeletonOutfitAndClips) {
  const std::vector<std::uint8_t> file = world_gen::avatar_glb();
  const glb_check::Glb glb = glb_check::read(file);
  const auto nodes = array(member(glb.doc, "nodes"));
  const auto scene_roots = array(member(array(member(glb.doc, "scenes"))[0], "nodes"));
  ASSERT_EQ(scene_roots.size(), 1U);
  const std::uint64_t root = (*scene_roots[0].as_number()).u;

  const auto skins = array(member(glb.doc, "skins"));
  ASSERT_EQ(skins.size(), 1U);
  const auto joints = array(member(skins[0], "joints"));
  EXPECT_EQ(glb_check::uint_at(skins[0], "skeleton"), root);
  const glb_check::AccessorData binds = glb_check::accessor(glb, glb_check::uint_at(skins[0], "inverseBindMatrices"));
  EXPECT_EQ(binds.type, "MAT4");
  EXPECT_EQ(binds.count, joints.size());
  // Every joint lies below the root.
  std::set<std::uint64_t> below;
  // Depth-first walk with its own stack. The root is the starting point and is not itself
  // inserted, so a joint list that named the root would fail the check below.
  std::vector<std::uint64_t> pending = {root};
  while (!pending.empty()) {
    const std::uint64_t next = pending.back();
    pending.pop_back();
    for (const auto& child : array(member(nodes[next], "children"))) {
      below.insert((*child.as_number()).u);
      pending.push_back((*child.as_number()).u);
    }
  }
  for (const auto& joint : joints) EXPECT_TRUE(below.count((*joint.as_number()).u) == 1);

  // Every mesh is skinned: joints and weights beside the positions, whose bounds give the height.
  float low_y = 1e9F, high_y = -1e9F, front_z = 1e9F;
  for (const auto& mesh : array(member(glb.doc, "meshes"))) {
    for (const auto& primitive : array(member(mesh, "primitives"))) {
      const auto* attributes = member(primitive, "attributes");
      EXPECT_NE(member(*attributes, "JOINTS_0"), nullptr);
      EXPECT_NE(member(*attributes, "WEIGHTS_0"), nullptr);
      const glb_check::AccessorData joints_data = glb_check::accessor(glb, glb_check::uint_at(*attributes, "JOINTS_0"));
      // Each vertex has four joint indices, read as 16-bit little-endian values: bytes 5 and 1
      // give 5 + 256 = 261. They index the skin's joint list, not the node array, hence the limit
      // joints.size().
      for (std::size_t i = 0; i < joints_data.count * 4; ++i) {
        EXPECT_LT(std::uint32_t{joints_data.data[2 * i]} | (std::uint32_t{joints_data.data[2 * i + 1]} << 8U), joints.size());
      }
      // The declared bounds can stand in for the vertices here because glb_check::read has already
      // compared them with the data. Elements 1 and 2 are y and z.
      const auto& accessor = array(member(glb.doc, "accessors"))[glb_check::uint_at(*attributes, "POSITION")];
      low_y = std::min(low_y, static_cast<float>((*array(member(accessor, "min"))[1].as_number()).d));
      high_y = std::max(high_y, static_cast<float>((*array(member(accessor, "max"))[1].as_number()).d));
      front_z = std::min(front_z, static_cast<float>((*array(member(accessor, "min"))[2].as_number()).d));
    }
  }
  EXPECT_FLOAT_EQ(low_y, 0.0F);
  EXPECT_NEAR(high_y, world_gen::AVATAR_HEIGHT, 0.01F);
  EXPECT_LT(front_z, -0.1F);  // the shoes' toes and the face point to -Z

  std::set<std::string> materials;
  for (const auto& material : array(member(glb.doc, "materials"))) materials.insert(text(member(material, "name")));
  for (const char* name : {"Hair01", "Hair02", "Eyebrows", "Top01", "Top02", "Trousers", "Shoes", "Skin"}) {
    EXPECT_EQ(materials.count(name), 1U) << name;
  }
  std::set<std::string> node_names;
  for (const auto& node : nodes) node_names.insert(text(member(node, "name")));
  for (const char* name : {"top02", "hair02", "skin_palette", "body_covered_01", "body_covered_03", "body_covered_04",
                           "body_covered_06", "body_covered_08", "body_covered_0c"}) {
    EXPECT_EQ(node_names.count(name), 1U) << name;
  }

  const auto animations = array(member(glb.doc, "animations"));
  ASSERT_EQ(animations.size(), 5U);
  for (std::size_t i = 0; i < animations.size(); ++i) {
    // Order counts as well as names: the checks further down pick clips by the indices 0 and 4.
    EXPECT_EQ(text(member(animations[i], "name")), world_gen::AVATAR_CLIPS[i]);
    for (const auto& channel : array(member(animations[i], "channels"))) {
      const std::uint64_t target = glb_check::uint_at(*member(channel, "target"), "node");
      EXPECT_FALSE(text(member(nodes[target], "name")).empty());
      // A channel names a node index, which must be among the skin's joints; a clip that moved
      // some other node would fail here.
      EXPECT_TRUE(std::any_of(joints.begin(), joints.end(), [&](const auto& j) { return (*j.as_number()).u == target; }));
    }
  }
  // The idle is slow; the walk swings both thighs.
  const auto idle_input = glb_check::uint_at(array(member(animations[0], "samplers"))[0], "input");
  // The largest input of a glTF sampler is its last key time in seconds, so this asks for a clip
  // of at least three seconds.
  EXPECT_GE((*array(member(array(member(glb.doc, "accessors"))[idle_input], "max"))[0].as_number()).d, 3.0);
  std::set<std::string> walked;
  for (const auto& channel : array(member(animations[4], "channels"))) {
    walked.insert(text(member(nodes[glb_check::uint_at(*member(channel, "target"), "node")], "name")));
  }
  EXPECT_EQ(walked.count("Thigh.L") + walked.count("Thigh.R"), 2U);
  // Builds the avatar a second time: generation has to be repeatable byte for byte.
  EXPECT_EQ(world_gen::avatar_glb(), file);
}

}  // namespace avatar_test
