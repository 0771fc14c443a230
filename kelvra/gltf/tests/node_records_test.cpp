/*
 * Runs the two steps that turn a glTF document's nodes into labeled asset records, then inspects
 * what the load context holds. node_handles_by_label first gives a handle for each node, and
 * add_node_records then fills in the records, using those handles for children and joints, and
 * makes skins as nodes refer to them. The tests check the links between records, the by-name maps,
 * and the warning for skins with too many joints. Results are read in two ways, from the returned
 * NodeRecords and by label from the context, and both must agree.
 */
#include "kelvra_gltf/loader/node_records.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::node_records_test {

using assets::GltfMesh;
using assets::GltfNode;
using assets::GltfSkin;
using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::LoadContext;
using kelvra_mesh::SkinnedMeshInverseBindposes;

// Leaving out the name with nullopt matters to the tests: an unnamed node is given a generated
// name.
platform::gltf::Node node_named(std::optional<std::string> name,
                                std::vector<platform::gltf::Index> children = {}) {
  platform::gltf::Node node;
  node.name = std::move(name);
  node.children = std::move(children);
  return node;
}

// One load of "models/rig.gltf" on the test app's server.
struct NodeLoad {
  // Has to precede context, which is constructed from this app's server.
  GltfApp t;
  LoadContext context{t.server(), AssetPath::parse("models/rig.gltf").into_owned(), false, false};

  // The record stored under `label`, or null.
  template <class A>
  const A* record(std::string_view label) const {
    // A linear search by label text. A is the type the caller expects under that label, and the
    // pointer stays owned by the context.
    for (const auto& [text, labeled] : context.parts_by_label()) {
      if (text.view() == label) return labeled.loaded().template get<A>();
    }
    return nullptr;
  }
  bool has_label(std::string_view label) const { return record<GltfNode>(label) || record<GltfSkin>(label); }

  // Adds count default-made pose sets, one per skin, so that element i belongs to skin i. Their
  // content is irrelevant; the tests only compare handles.
  std::vector<kelvra_asset::Handle<SkinnedMeshInverseBindposes>> bindposes(std::size_t count) {
    std::vector<kelvra_asset::Handle<SkinnedMeshInverseBindposes>> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back(context.add_labeled_asset<SkinnedMeshInverseBindposes>(
          "Skin" + std::to_string(i) + "/IBM", SkinnedMeshInverseBindposes()));
    }
    return out;
  }
};

TEST(GltfNodeRecords, NodesInIndexOrderWithChildrenMeshesAndNames) {
  NodeLoad load;
  platform::gltf::Document document;
  // The root lists its children as 3 then 1, neither ascending nor yet recorded when the root is.
  // The record must keep that order.
  document.nodes = {node_named("Root", {3, 1}), node_named(std::nullopt), node_named("Arm"),
                    node_named("Arm")};
  document.nodes[0].mesh = 0;
  document.nodes[1].mesh = 1;  // past the meshes the load made: no mesh
  document.nodes[2].translation = {1, 2, 3};
  document.nodes[3].extras = "{\"hand\": true}";
  const kelvra_asset::Handle<GltfMesh> mesh = load.context.add_labeled_asset<GltfMesh>("Mesh0", GltfMesh{});
  platform::base::FixedBitSet animated(4);
  // One bit per node; only node 2 is marked as an animation root.
  animated.insert(2);

  // All handles exist before any record does, which lets a node point to one with a higher index.
  // Asking for them also registers them as dependencies of the load, as checked below.
  NodeHandles handles = node_handles_by_label(document, load.context);
  ASSERT_EQ(handles.size(), 4U);
  EXPECT_TRUE(load.context.dependency_ids().contains(handles[3].id().untyped()));
  const NodeRecords records = add_node_records(
      document, handles,
      {.meshes = std::span(&mesh, 1), .animated_roots = &animated, .convert_coordinates = true},
      load.context);

  ASSERT_EQ(records.nodes.size(), 4U);
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(records.nodes[n], handles[n]) << n;
  const GltfNode* root = load.record<GltfNode>("Node0");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "Root");
  EXPECT_EQ(root->children, (std::vector{handles[3], handles[1]}));
  EXPECT_EQ(root->mesh, mesh);
  EXPECT_FALSE(root->animation_root);
  // An unnamed node is called "GltfNode" plus its index. That name stays out of nodes_by_name,
  // whose two entries are "Root" and "Arm".
  EXPECT_EQ(load.record<GltfNode>("Node1")->name, "GltfNode1");
  EXPECT_EQ(load.record<GltfNode>("Node1")->mesh, std::nullopt);
  EXPECT_TRUE(load.record<GltfNode>("Node2")->animation_root);
  // Coordinate conversion negates x and z, so (1, 2, 3) is recorded as (-1, 2, -3).
  EXPECT_EQ(load.record<GltfNode>("Node2")->transform.translation, vecmath::Vec3(-1, 2, -3));
  EXPECT_EQ(load.record<GltfNode>("Node3")->extras, assets::GltfExtras{"{\"hand\": true}"});
  // The later of two nodes of one name is the one found by name.
  EXPECT_EQ(records.nodes_by_name.size(), 2U);
  EXPECT_EQ(records.nodes_by_name.at("Arm"), handles[3]);
  EXPECT_TRUE(records.skins.empty());
}

TEST(GltfNodeRecords, ASkinIsMadeOnceOnItsFirstUseAndAnUnusedOneNever) {
  NodeLoad load;
  platform::gltf::Document document;
  document.nodes = {node_named("a"), node_named("b"), node_named("c")};
  // Nodes use skins 2, 0 and 2 in turn, and none uses skin 1. Skin 2 is therefore made first, skin
  // 0 second, and the third node reuses the first result.
  document.nodes[0].skin = 2;
  document.nodes[1].skin = 0;
  document.nodes[2].skin = 2;
  document.skins.resize(3);
  document.skins[0].name = "Rig";
  document.skins[0].joints = {2, 0};
  document.skins[1].joints = {1};
  document.skins[2].name = "Rig";
  document.skins[2].joints = {1};
  document.skins[2].extras = "[1]";
  const auto bindposes = load.bindposes(3);

  const NodeHandles handles = node_handles_by_label(document, load.context);
  const NodeRecords records =
      add_node_records(document, handles, {.inverse_bindposes = bindposes}, load.context);

  // In the order nodes first use them, not by skin index.
  ASSERT_EQ(records.skins.size(), 2U);
  // Skin 1 has joints and a pose set, yet no record is made because no node refers to it.
  EXPECT_FALSE(load.has_label("Skin1"));
  const GltfSkin* first = load.record<GltfSkin>("Skin2");
  const GltfSkin* second = load.record<GltfSkin>("Skin0");
  ASSERT_TRUE(first && second);
  // The record keeps the document's index, 2, although it is entry 0 of records.skins. The two
  // numberings must not be mixed.
  EXPECT_EQ(first->index, 2U);
  EXPECT_EQ(first->extras, assets::GltfExtras{"[1]"});
  EXPECT_EQ(first->inverse_bindposes, bindposes[2]);
  // Joints are held as ids, not handles, in the skin's own order. Joint 2 is a node recorded after
  // this skin's first user, which again relies on the handles being made beforehand.
  EXPECT_EQ(second->joints, (std::vector{handles[2].id(), handles[0].id()}));
  EXPECT_EQ(load.record<GltfNode>("Node0")->skin, records.skins[0]);
  EXPECT_EQ(load.record<GltfNode>("Node2")->skin, records.skins[0]);
  EXPECT_EQ(load.record<GltfNode>("Node1")->skin, records.skins[1]);
  // Of two skins of one name, the one made last.
  EXPECT_EQ(records.skins_by_name.at("Rig"), records.skins[1]);
}

TEST(GltfNodeRecords, ASkinOfMoreJointsThanSupportedWarnsOnceAndKeepsThemAll) {
  NodeLoad load;
  platform::gltf::Document document;
  // Joints 0 to 256 need 257 nodes; the last one is added so that two nodes can share skin 0.
  document.nodes.resize(258);
  document.nodes[0].skin = 1;
  // Two nodes use the oversized skin, so a warning given per node instead of per skin would appear
  // twice.
  document.nodes[256].skin = 0;
  document.nodes[257].skin = 0;
  document.skins.resize(2);
  document.skins[0].joints.resize(257);
  std::iota(document.skins[0].joints.begin(), document.skins[0].joints.end(), 0U);
  document.skins[1].name = "Hand";
  // Exactly at the limit of 256, which must not warn.
  document.skins[1].joints.resize(256);
  std::iota(document.skins[1].joints.begin(), document.skins[1].joints.end(), 0U);
  const auto bindposes = load.bindposes(2);

  // Has to exist before add_node_records runs, or the warning would not be captured.
  const platform::log::CaptureLogs logs;
  const NodeRecords records = add_node_records(document, node_handles_by_label(document, load.context),
                                               {.inverse_bindposes = bindposes}, load.context);
  std::vector<std::string> warnings;
  // Only warnings are collected, so messages at other levels do not affect the comparison.
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"The glTF skin 0 has 257 joints, but the maximum supported is 256"}));
  // The limit only triggers the warning; the list is not cut to 256.
  EXPECT_EQ(load.record<GltfSkin>("Skin0")->joints.size(), 257U);
  EXPECT_EQ(load.record<GltfSkin>("Skin1")->joints.size(), 256U);
  EXPECT_EQ(records.skins.size(), 2U);
}

}  // namespace kelvra_gltf::loader::node_records_test
