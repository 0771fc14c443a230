/*
 * Builds the binary glTF of an avatar made of boxes: a 17-joint skeleton, the meshes dressed on it
 * and five looping clips. The `JOINTS` table drives it all: its row numbers tie the skin, the
 * boxes and the animation tracks to the same joints, and its offsets place both the nodes and the
 * boxes. `avatar_glb` fills one document in dependency order, since later steps use indices that
 * earlier ones returned: nodes, skin, materials, meshes, clips, then the scene. Boxes pass through
 * `MeshBuilder` in model space, each vertex following a single joint.
 */
#include "world_gen/avatar.hpp"

#include "angles.hpp"
#include "world_gen/mesh_builder.hpp"

#include <platform/gltf_writer/glb.hpp>

#include <array>
#include <string>
#include <utility>

namespace world_gen {

namespace {

namespace gw = platform::gltf_writer;

// The skeleton in its rest pose: each joint's parent (or -1 under the armature root) and its
// offset from that parent. No joint is rotated at rest, so a joint's bind position is the sum of
// the offsets up its chain. The character's left is -X.
struct Joint {
  const char* name;
  int parent;
  Vec3 offset;
};

// Row numbers double as the skin's joint numbers and appear as literals in the parents, pieces and
// tracks, so a row inserted in the middle would shift them onto other joints.
constexpr Joint JOINTS[] = {
    {"Hips", -1, {0, 0.95F, 0}},          // 0
    {"Spine", 0, {0, 0.15F, 0}},          // 1
    {"Chest", 1, {0, 0.2F, 0}},           // 2
    {"Neck", 2, {0, 0.2F, 0}},            // 3
    {"Head", 3, {0, 0.06F, 0}},           // 4
    {"UpperArm.L", 2, {-0.21F, 0.17F, 0}},  // 5
    {"Forearm.L", 5, {0, -0.29F, 0}},     // 6
    {"Hand.L", 6, {0, -0.25F, 0}},        // 7
    {"UpperArm.R", 2, {0.21F, 0.17F, 0}},   // 8
    {"Forearm.R", 8, {0, -0.29F, 0}},     // 9
    {"Hand.R", 9, {0, -0.25F, 0}},        // 10
    {"Thigh.L", 0, {-0.1F, -0.05F, 0}},   // 11
    {"Shin.L", 11, {0, -0.42F, 0}},       // 12
    {"Foot.L", 12, {0, -0.4F, 0}},        // 13
    {"Thigh.R", 0, {0.1F, -0.05F, 0}},    // 14
    {"Shin.R", 14, {0, -0.42F, 0}},       // 15
    {"Foot.R", 15, {0, -0.4F, 0}},        // 16
};
constexpr std::size_t JOINT_COUNT = std::size(JOINTS);

Vec3 bind_position(std::size_t joint) {
  Vec3 at{0, 0, 0};
  for (int j = static_cast<int>(joint); j >= 0; j = JOINTS[j].parent) {
    for (std::size_t c = 0; c < 3; ++c) at[c] += JOINTS[j].offset[c];
  }
  return at;
}

// A box bound to `joint`, given relative to its bind position.
struct Piece {
  std::uint16_t joint;
  Vec3 low;
  Vec3 high;
};

void add_pieces(MeshBuilder& mesh, std::initializer_list<Piece> pieces) {
  for (const Piece& piece : pieces) {
    const Vec3 at = bind_position(piece.joint);
    mesh.bind_to(piece.joint);
    mesh.add_box({at[0] + piece.low[0], at[1] + piece.low[1], at[2] + piece.low[2]},
                 {at[0] + piece.high[0], at[1] + piece.high[1], at[2] + piece.high[2]});
  }
}

// Limbs hang from their joint: a box of half width `w` down to `length` below it.
Piece limb(std::uint16_t joint, float w, float length) { return {joint, {-w, -length, -w}, {w, 0, w}}; }

// Unit quaternions in glTF's order x, y, z, w, hence the half angle: `about_z(2.6)` gives z = sin
// 1.3, about 0.96, and w = cos 1.3, about 0.27.
std::array<float, 4> about_x(double angle) {
  return {static_cast<float>(angles::sin(angle / 2)), 0, 0, static_cast<float>(angles::cos(angle / 2))};
}
std::array<float, 4> about_y(double angle) {
  return {0, static_cast<float>(angles::sin(angle / 2)), 0, static_cast<float>(angles::cos(angle / 2))};
}
std::array<float, 4> about_z(double angle) {
  return {0, 0, static_cast<float>(angles::sin(angle / 2)), static_cast<float>(angles::cos(angle / 2))};
}

// One looping clip: `keys` + 1 evenly spaced keys over `period` seconds (the last equal to the
// first), each joint's rotation a function of the phase 0 to 2π.
struct Track {
  std::uint16_t joint;
  std::array<float, 4> (*rotation)(double phase);
};

// Writes the key times once for the samplers of all tracks to share, then gives each track its own
// rotation values. With a period of 4 and 8 keys, nine times run from 0 to 4 s, half a second
// apart. `keys` must be above zero, as it is both a divisor and a modulus.
gw::Animation clip(gw::Document& doc, const std::vector<std::uint32_t>& joint_nodes, std::string name, double period,
                   std::size_t keys, std::initializer_list<Track> tracks) {
  std::vector<float> times;
  for (std::size_t k = 0; k <= keys; ++k) times.push_back(static_cast<float>(period * static_cast<double>(k) / static_cast<double>(keys)));
  const std::uint32_t input = doc.add_floats(times, gw::AccessorType::Scalar, true, gw::ViewTarget::None);
  gw::Animation animation;
  animation.name = std::move(name);
  for (const Track& track : tracks) {
    std::vector<float> values;
    for (std::size_t k = 0; k <= keys; ++k) {
      // The modulo sends the last key back to phase 0, so it repeats the first key's floats
      // exactly and the loop closes without a jump; a phase of 2π could round differently.
      const auto q = track.rotation(2 * angles::PI * static_cast<double>(k % keys) / static_cast<double>(keys));
      values.insert(values.end(), q.begin(), q.end());
    }
    const auto sampler = static_cast<std::uint32_t>(animation.samplers.size());
    animation.samplers.push_back({input, doc.add_floats(values, gw::AccessorType::Vec4, false, gw::ViewTarget::None),
                                  gw::Interpolation::Linear});
    // A channel targets a node, whereas a vertex names a skin joint; `joint_nodes` translates the
    // row number.
    animation.channels.push_back({sampler, joint_nodes[track.joint], gw::TargetPath::Rotation});
  }
  return animation;
}

}  // namespace

std::vector<std::uint8_t> avatar_glb() {
  gw::Document doc;
  // Node 0 is the armature root; the joints follow it in skeleton order, the dressed meshes after.
  const std::uint32_t root = doc.add_node(gw::Node{"lorvin_armature", {}, {}, {}, {}, {}, {}});
  std::vector<std::uint32_t> joint_nodes;
  for (const Joint& joint : JOINTS) {
    gw::Node node;
    node.name = joint.name;
    node.translation = joint.offset;
    joint_nodes.push_back(doc.add_node(std::move(node)));
  }
  for (std::size_t j = 0; j < JOINT_COUNT; ++j) {
    const std::uint32_t parent = JOINTS[j].parent < 0 ? root : joint_nodes[static_cast<std::size_t>(JOINTS[j].parent)];
    doc.add_child(parent, joint_nodes[j]);
  }
  // Inverse bind matrices: translations back from each joint's bind position (column-major).
  std::vector<float> inverse_binds;
  for (std::size_t j = 0; j < JOINT_COUNT; ++j) {
    const Vec3 at = bind_position(j);
    // The last column holds the translation: Foot.L, bound at (-0.1, 0.08, 0), gets (0.1, -0.08,
    // 0). The matrices follow the order of `joint_nodes`, as glTF pairs the two lists by position.
    inverse_binds.insert(inverse_binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1});
  }
  const std::uint32_t skin = doc.add_skin(
      gw::Skin{"lorvin_skin", joint_nodes, doc.add_floats(inverse_binds, gw::AccessorType::Mat4, false, gw::ViewTarget::None), root});

  const std::uint32_t skin_material = doc.add_material(plain_material("Skin", 0.78F, 0.6F, 0.5F, 0.7F));
  const std::uint32_t hair01 = doc.add_material(plain_material("Hair01", 0.3F, 0.2F, 0.15F, 0.8F));
  const std::uint32_t hair02 = doc.add_material(plain_material("Hair02", 0.3F, 0.2F, 0.15F, 0.8F));
  const std::uint32_t eyebrows = doc.add_material(plain_material("Eyebrows", 0.25F, 0.17F, 0.12F, 0.8F));
  const std::uint32_t top01 = doc.add_material(plain_material("Top01", 0.6F, 0.65F, 0.55F, 0.9F));
  const std::uint32_t top02 = doc.add_material(plain_material("Top02", 0.6F, 0.65F, 0.55F, 0.9F));
  const std::uint32_t trousers = doc.add_material(plain_material("Trousers", 0.2F, 0.25F, 0.3F, 0.9F));
  const std::uint32_t shoes = doc.add_material(plain_material("Shoes", 0.35F, 0.28F, 0.2F, 0.6F));

  // Makes one mesh with one primitive and hangs its skinned node under the armature root. The
  // boxes already stand at their bind positions, so the node is given no translation.
  const auto dressed = [&](const char* name, std::uint32_t material, std::initializer_list<Piece> pieces) {
    MeshBuilder mesh;
    add_pieces(mesh, pieces);
    gw::Node node;
    node.name = name;
    node.mesh = doc.add_mesh(gw::Mesh{name, {mesh.write(doc, material)}});
    node.skin = skin;
    const std::uint32_t index = doc.add_node(std::move(node));
    doc.add_child(root, index);
  };
  // The head's front is -Z: the eyebrows sit there.
  dressed("body_head", skin_material, {{4, {-0.09F, 0, -0.1F}, {0.09F, 0.17F, 0.1F}}, {3, {-0.05F, 0, -0.05F}, {0.05F, 0.08F, 0.05F}}});
  dressed("body_hands", skin_material, {limb(7, 0.04F, 0.1F), limb(10, 0.04F, 0.1F)});
  dressed("hair01", hair01, {{4, {-0.1F, 0.12F, -0.06F}, {0.1F, 0.19F, 0.11F}}});
  dressed("hair02", hair02, {{4, {-0.1F, 0.11F, -0.04F}, {0.1F, 0.19F, 0.13F}}});
  dressed("eyebrows", eyebrows, {{4, {-0.07F, 0.1F, -0.105F}, {-0.02F, 0.11F, -0.1F}}, {4, {0.02F, 0.1F, -0.105F}, {0.07F, 0.11F, -0.1F}}});
  dressed("top01", top01,
          {{2, {-0.19F, -0.2F, -0.11F}, {0.19F, 0.2F, 0.11F}}, {1, {-0.17F, -0.05F, -0.1F}, {0.17F, 0.2F, 0.1F}},
           limb(5, 0.055F, 0.29F), limb(8, 0.055F, 0.29F), limb(6, 0.045F, 0.25F), limb(9, 0.045F, 0.25F)});
  dressed("top02", top02, {{2, {-0.2F, -0.2F, -0.12F}, {0.2F, 0.21F, 0.12F}}, {1, {-0.18F, -0.05F, -0.11F}, {0.18F, 0.2F, 0.11F}}});
  dressed("trousers", trousers,
          {{0, {-0.18F, -0.1F, -0.1F}, {0.18F, 0.15F, 0.1F}}, limb(11, 0.07F, 0.42F), limb(14, 0.07F, 0.42F),
           limb(12, 0.06F, 0.34F), limb(15, 0.06F, 0.34F)});
  // The soles stand on the ground: y 0 exactly.
  const float sole = -bind_position(13)[1];
  // With the foot joint at height 0.08, `sole` is -0.08. The right foot can share it because both
  // legs add up the same heights; changing one leg alone would lift or sink its shoe. The toes
  // reach to -0.17, toward the front.
  dressed("shoes", shoes, {{13, {-0.05F, sole, -0.17F}, {0.05F, 0.04F, 0.05F}}, {16, {-0.05F, sole, -0.17F}, {0.05F, 0.04F, 0.05F}}});
  // Skin under the clothes, and the skin colour swatch: all hidden on every avatar.
  dressed("skin_palette", skin_material, {{4, {0.11F, 0.16F, 0}, {0.12F, 0.17F, 0.01F}}});
  // The covered boxes are slightly smaller than the garment box on the same joint, here 1 cm
  // inside `top01` on each side, so their sides do not coincide with the cloth.
  dressed("body_covered_01", skin_material, {{2, {-0.18F, -0.19F, -0.1F}, {0.18F, 0.19F, 0.1F}}});
  dressed("body_covered_03", skin_material, {{1, {-0.16F, -0.04F, -0.09F}, {0.16F, 0.19F, 0.09F}}});
  dressed("body_covered_04", skin_material, {limb(5, 0.05F, 0.28F), limb(8, 0.05F, 0.28F)});
  dressed("body_covered_06", skin_material, {limb(11, 0.065F, 0.41F), limb(14, 0.065F, 0.41F)});
  dressed("body_covered_08", skin_material, {limb(12, 0.055F, 0.33F), limb(15, 0.055F, 0.33F)});
  dressed("body_covered_0c", skin_material, {{0, {-0.17F, -0.09F, -0.09F}, {0.17F, 0.14F, 0.09F}}});

  // The clips. Positive rotation about X swings a hanging limb forward (toward -Z).
  doc.add_animation(clip(doc, joint_nodes, "idle", 4.0, 8,
                         {{2, [](double p) { return about_x(0.03 * angles::sin(p)); }},
                          {4, [](double p) { return about_x(-0.02 * angles::sin(p)); }}}));
  // The upper arm holds one pose: 2.6 rad (about 149°) about Z takes the hanging right arm outward
  // to +X and up, while the forearm sways by 0.4 rad either way.
  doc.add_animation(clip(doc, joint_nodes, "wave", 1.6, 8,
                         {{8, [](double) { return about_z(2.6); }},
                          {9, [](double p) { return about_z(0.4 * angles::sin(p)); }}}));
  doc.add_animation(clip(doc, joint_nodes, "look_around", 3.0, 12,
                         {{4, [](double p) { return about_y(0.6 * angles::sin(p)); }},
                          {3, [](double p) { return about_y(0.2 * angles::sin(p)); }}}));
  // The raised cosine 0.5 - 0.5 cos p climbs from 0 to 1 at half the period and returns, so the
  // arms start and end at rest. Opposite signs about Z send both outward, to about 80° from
  // hanging.
  doc.add_animation(clip(doc, joint_nodes, "stretch", 2.4, 8,
                         {{5, [](double p) { return about_z(-1.4 * (0.5 - 0.5 * angles::cos(p))); }},
                          {8, [](double p) { return about_z(1.4 * (0.5 - 0.5 * angles::cos(p))); }},
                          {2, [](double p) { return about_x(-0.1 * (0.5 - 0.5 * angles::cos(p))); }}}));
  // Thighs swing in opposition, and each arm against the thigh on its own side: at a quarter of
  // the cycle the left thigh and the right arm are both forward, by 0.5 and 0.35 rad. The shin
  // angles stay between -0.35 and 0, so the knees bend backward and not forward, half a cycle
  // apart.
  doc.add_animation(clip(doc, joint_nodes, "walk", 1.0, 8,
                         {{11, [](double p) { return about_x(0.5 * angles::sin(p)); }},
                          {14, [](double p) { return about_x(-0.5 * angles::sin(p)); }},
                          {12, [](double p) { return about_x(-0.35 * (0.5 - 0.5 * angles::cos(p))); }},
                          {15, [](double p) { return about_x(-0.35 * (0.5 + 0.5 * angles::cos(p))); }},
                          {5, [](double p) { return about_x(-0.35 * angles::sin(p)); }},
                          {8, [](double p) { return about_x(0.35 * angles::sin(p)); }},
                          {1, [](double p) { return about_y(0.06 * angles::sin(p)); }}}));

  doc.add_scene(gw::Scene{"lorvin", {root}});
  return doc.write_glb();
}

}  // namespace world_gen
