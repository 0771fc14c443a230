/*
 * Checks the glTF node helpers on documents mostly built in code: the cycle check, the split of a
 * node into a transform, node names, path collection, tangent generation and the axis flip.
 * graph() and chain() turn child lists into documents, and cycle_of() reduces the check to a
 * string that tables of cases can compare. The path tests hold collect_paths() against
 * paths_root_by_root(), which calls collect_path() once per listed root, and the two must agree
 * entry by entry. Some helpers work on bit sets owned by the caller, and the state those sets are
 * left in is tested as well.
 */
#include "kelvra_gltf/loader/gltf_ext.hpp"

#include "kelvra_gltf/convert_coordinates.hpp"

#include <kelvra_mesh/mesh.hpp>

#include <platform/base/concat.hpp>
#include <platform/gltf/parser.hpp>
#include <platform/log/log.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader::gltf_ext_test {

namespace gltf = platform::gltf;
using gltf_ext::NodeIndex;
using gltf_ext::NodePath;
using gltf_ext::NodePaths;
using platform::base::FixedBitSet;
using ::testing::EndsWith;

// A document with one node per entry of `children` (node i lists children[i]) and one scene per
// entry of `scenes`, listing those roots.
gltf::Document graph(const std::vector<std::vector<gltf::Index>>& children,
                     const std::vector<std::vector<gltf::Index>>& scenes) {
  // Indices are stored as given, so a case can name a child or root past the node array, list one
  // twice or give a node two parents.
  gltf::Document document;
  for (const auto& list : children) {
    gltf::Node node;
    node.children = list;
    document.nodes.push_back(std::move(node));
  }
  for (const auto& roots : scenes) {
    gltf::Scene scene;
    scene.nodes = roots;
    document.scenes.push_back(std::move(scene));
  }
  return document;
}

// The cycle text of the check's error; empty when the check passes.
std::string cycle_of(const gltf::Document& document) {
  const auto checked = gltf_ext::check_for_cycles(document);
  if (checked) return {};
  // An error of another kind comes back with a prefix that no case expects, so the comparison
  // fails and prints that error instead of going through a null pointer.
  const auto* circular = checked.error().get_if<GltfError::CircularChildren>();
  return circular != nullptr ? circular->cycle : "not CircularChildren: " + checked.error().to_string();
}

// A chain 0 -> 1 -> ... -> count - 1 under the root 0.
gltf::Document chain(std::size_t count) {
  gltf::Document document;
  document.nodes.resize(count);
  // Writing i + 1 < count keeps the unsigned bound from wrapping when count is 0. With count 3
  // this sets 0 -> 1 and 1 -> 2, and node 2 stays a leaf.
  for (std::size_t i = 0; i + 1 < count; ++i) document.nodes[i].children = {static_cast<gltf::Index>(i + 1)};
  document.scenes.emplace_back().nodes = {0};
  return document;
}

std::vector<std::string> name_texts(const std::vector<kelvra_ecs::Name>& names) {
  std::vector<std::string> out;
  for (const kelvra_ecs::Name& name : names) out.emplace_back(name.as_str());
  return out;
}

TEST(GltfExtCycles, ErrorFromAFileQuotesTheCycle) {
  // Each node has exactly one parent here, so the parser accepts the ring and it is left to the
  // cycle check to reject it.
  const auto document = gltf::parse_json(
      R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
          "nodes": [{"children": [1]}, {"children": [0]}]})");
  ASSERT_TRUE(document.has_value()) << document.error().message;
  const auto checked = gltf_ext::check_for_cycles(*document);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind(), GltfError::Kind::CircularChildren);
  EXPECT_EQ(checked.error().to_string(),
            "GLTF model must be a tree, found cycle instead at node indices: \"glTF nodes form a cycle: 0 -> "
            "1 -> 0\"");
  EXPECT_THAT(checked.error().to_string(), EndsWith("0 -> 1 -> 0\""));
}

// The path is kept as a set of bits, so everything before the last arrow is in ascending order and
// not in the order of the walk; the last number is the node that was met again. In the first case
// the walk goes 2, 0, 1 and meets 2, which prints as 0 -> 1 -> 2 and then 2.
TEST(GltfExtCycles, MessageListsThePathInAscendingOrder) {
  struct Case {
    const char* name;
    gltf::Document document;
    std::string cycle;  // the text after "glTF nodes form a cycle: "
  };
  // The expected texts pin the order of the walk. With roots {3, 1} the walk from 1 comes first
  // and gives 1 -> 2 -> 1; starting at 3 would have put 3 on the path too and given 1 -> 2 -> 3 ->
  // 1. In the last case a plain walk by node index would have reported the ring of 0 and 1 before
  // the root 3.
  const Case cases[] = {
      {"path 2, 0, 1 back to 2", graph({{1}, {2}, {0}}, {{2}}), "0 -> 1 -> 2 -> 2"},
      {"a node its own child", graph({{}, {}, {}, {}, {4}}, {{0, 1, 2, 3, 4}}), "4 -> 4"},
      {"children in the node's order", graph({{2, 1}, {1}, {2}}, {{0}}), "0 -> 2 -> 2"},
      {"roots in ascending index, not scene order", graph({{}, {2}, {1}, {3}}, {{3, 1}}), "1 -> 2 -> 1"},
      {"roots of every scene", graph({{}, {1}}, {{0}, {1}}), "1 -> 1"},
      // A walk that meets a node an earlier root finished goes past it, and still finds the cycle
      // below its own path.
      {"past a finished node", graph({{1}, {}, {1, 3}, {4}, {3}}, {{0, 2}}), "2 -> 3 -> 4 -> 3"},
      // Nodes no scene lists are walked after the roots: a cycle among them fails as well.
      {"cycle outside every scene", graph({{}, {2}, {1}}, {{0}}), "1 -> 2 -> 1"},
      // The same with scenes that list no nodes at all: this check now fails such a file, where a
      // walk from the scene roots alone would have let it through.
      {"scenes listing no nodes", graph({{1}, {0}}, {{}, {}}), "0 -> 1 -> 0"},
      {"no scenes", graph({{}, {}, {}, {4}, {3}}, {}), "3 -> 4 -> 3"},
      {"roots before the rest", graph({{1}, {0}, {}, {3}}, {{3}}), "3 -> 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cycle_of(c.document), "glTF nodes form a cycle: " + c.cycle);
  }
}

// Meeting a node twice is no cycle as long as it is not on the current path. In the diamond, 3 is
// finished below 1 before 2 reaches it, so it is passed over. Indices without a node, such as 7
// and 9 in a document of two, are ignored as well.
TEST(GltfExtCycles, ForestsAndSharedChildrenPass) {
  struct Case {
    const char* name;
    gltf::Document document;
  };
  const Case cases[] = {
      {"empty", graph({}, {})},
      // Two parents share one child: the parser refuses this, a document built in code may not.
      {"diamond", graph({{1, 2}, {3}, {3}, {}}, {{0}})},
      {"diamond below two roots", graph({{2}, {2}, {}}, {{0, 1}})},
      {"forest with unlisted nodes", graph({{1}, {}, {3}, {}}, {{0}})},
      {"indices past the node array", graph({{7}, {}}, {{0, 9}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cycle_of(c.document), "");
  }
}

TEST(GltfExtCycles, StepReportsThePathAsItStandsAndKeepsIt) {
  const gltf::Document document = graph({{1}, {}, {}, {0}}, {});
  FixedBitSet on_path(4);
  FixedBitSet done(4);
  // Node 2 plays an ancestor that the caller is still walking. It has to be on the path after the
  // call, and it must not be marked done, since only its caller can finish it.
  on_path.insert(2);
  ASSERT_TRUE(gltf_ext::check_is_part_of_cycle(document, 0, on_path, done).has_value());
  EXPECT_EQ(on_path.ones(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(done.ones(), (std::vector<std::size_t>{0, 1}));

  // A walk that meets a node of the caller's path fails naming the whole path.
  const gltf::Document back = graph({{1}, {2}, {}}, {});
  // Node 1 was finished by the first walk and would be passed over, hiding the way to 2, so this
  // walk needs a new set. on_path is reused on purpose and still holds 2.
  done = FixedBitSet(3);
  const auto failed = gltf_ext::check_is_part_of_cycle(back, 0, on_path, done);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().get_if<GltfError::CircularChildren>()->cycle,
            "glTF nodes form a cycle: 0 -> 1 -> 2 -> 2");
  // The walk takes its own nodes 0 and 1 off the path on failure too, so the caller gets its set
  // back unchanged either way.
  EXPECT_EQ(on_path.ones(), (std::vector<std::size_t>{2}));
  // A node that is on the path already.
  EXPECT_FALSE(gltf_ext::check_is_part_of_cycle(back, 2, on_path, done).has_value());
}

TEST(GltfExtCycles, LongChainNeitherOverflowsNorFails) {
  // At this depth one call frame per node could exhaust the stack, so the walk has to keep its
  // path in storage of its own.
  constexpr std::size_t COUNT = 100'000;
  gltf::Document document = chain(COUNT);
  EXPECT_EQ(cycle_of(document), "");
  // Closing the chain back to its second node: the whole chain is on the path.
  document.nodes.back().children = {1};
  const std::string cycle = cycle_of(document);
  EXPECT_THAT(cycle, ::testing::StartsWith("glTF nodes form a cycle: 0 -> 1 -> 2 -> "));
  // The path holds all nodes from 0 to 99999, and the closing 1 is the node the last one leads
  // back to.
  EXPECT_THAT(cycle, EndsWith(" -> 99998 -> 99999 -> 1"));
}

// The sixteen values run column by column, so the translation sits at indices 12 to 14.
gltf::Node matrix_node(const std::array<float, 16>& matrix) {
  gltf::Node node;
  node.matrix = matrix;
  return node;
}

void expect_near(const vecmath::Vec3& actual, const vecmath::Vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6F);
  EXPECT_NEAR(actual.y, expected.y, 1e-6F);
  EXPECT_NEAR(actual.z, expected.z, 1e-6F);
}

// Components are compared one by one, so q and -q differ here although they describe the same
// rotation. The sign that the split produces is therefore part of what is tested.
void expect_near(const vecmath::Quat& actual, const vecmath::Quat& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6F);
  EXPECT_NEAR(actual.y, expected.y, 1e-6F);
  EXPECT_NEAR(actual.z, expected.z, 1e-6F);
  EXPECT_NEAR(actual.w, expected.w, 1e-6F);
}

TEST(GltfExtNodeTransform, MatrixIsSplitIntoScaleRotationTranslation) {
  const auto identity =
      gltf_ext::node_transform(matrix_node({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false);
  EXPECT_EQ(identity, kelvra_transform::Transform{});

  // A mirror in x: negative determinant, so the x scale is negative and the rest positive.
  const auto mirrored =
      gltf_ext::node_transform(matrix_node({-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}), false);
  // The determinant is -2 * 3 * 4 = -24, so the x column's length 2 becomes the scale -2. Dividing
  // that column by -2 gives (1, 0, 0) and leaves a pure rotation; dividing by +2 would leave a
  // mirror, which no quaternion can express.
  EXPECT_EQ(mirrored.scale, (vecmath::Vec3{-2, 3, 4}));
  expect_near(mirrored.rotation, vecmath::Quat::IDENTITY);
  EXPECT_EQ(mirrored.translation, (vecmath::Vec3{5, 6, 7}));

  // A quarter turn about z with scale 2: the rotation comes out of the scaled columns.
  const auto turned =
      gltf_ext::node_transform(matrix_node({0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}), false);
  expect_near(turned.scale, vecmath::Vec3{2, 2, 2});
  // The first column (0, 2, 0) divided by its length 2 is (0, 1, 0): x is carried to y, a positive
  // quarter turn about z.
  expect_near(turned.rotation, vecmath::Quat::from_rotation_z(std::numbers::pi_v<float> / 2));

  // Column lengths count all four components.
  const auto projective =
      gltf_ext::node_transform(matrix_node({3, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false);
  // The length is sqrt(3 * 3 + 4 * 4) = 5; the first three components alone would give 3.
  EXPECT_FLOAT_EQ(projective.scale.x, 5);
}

TEST(GltfExtNodeTransform, TranslationRotationScaleAreTakenAsGiven) {
  gltf::Node node;
  node.translation = {1, 2, 3};
  node.rotation = {0.5F, 0.5F, 0.5F, 0.5F};
  node.scale = {4, 5, 6};
  // With the flag off no axis is flipped, and the parts are not recomputed through a matrix, so
  // the comparisons can be exact.
  const auto transform = gltf_ext::node_transform(node, false);
  EXPECT_EQ(transform.translation, (vecmath::Vec3{1, 2, 3}));
  EXPECT_EQ(transform.rotation, vecmath::Quat::from_xyzw(0.5F, 0.5F, 0.5F, 0.5F));
  EXPECT_EQ(transform.scale, (vecmath::Vec3{4, 5, 6}));
}

TEST(GltfExtNodeTransform, ModelForwardTurnsNodesHalfAboutY) {
  gltf::Node mesh_node;
  mesh_node.mesh = 0;
  const auto mesh = gltf_ext::node_transform(mesh_node, true);
  // Equality holds because -0.0 compares equal to 0.0. Only the sign bits below show that x and z
  // were really negated, for the rotation and the translation alike.
  EXPECT_EQ(mesh.rotation, vecmath::Quat::IDENTITY);
  EXPECT_TRUE(std::signbit(mesh.rotation.x));
  EXPECT_FALSE(std::signbit(mesh.rotation.y));
  EXPECT_TRUE(std::signbit(mesh.rotation.z));
  EXPECT_TRUE(std::signbit(mesh.translation.x));
  EXPECT_FALSE(std::signbit(mesh.translation.y));
  EXPECT_TRUE(std::signbit(mesh.translation.z));
  EXPECT_EQ(mesh.scale, (vecmath::Vec3{1, 1, 1}));
  // Reversing an axis does not change the factor along it, so scale is the one part left
  // unconverted.
  EXPECT_FALSE(std::signbit(mesh.scale.x) || std::signbit(mesh.scale.z));

  gltf::Node light_node;
  light_node.light = 0;
  const auto light = gltf_ext::node_transform(light_node, true);
  // A half turn about y is (0, sin(pi/2), 0, cos(pi/2)). The float nearest to pi lies slightly
  // above it, so the cosine comes out as a tiny negative number and not as 0.
  EXPECT_EQ(light.rotation.x, 0);
  EXPECT_EQ(light.rotation.y, 1);
  EXPECT_EQ(light.rotation.z, 0);
  EXPECT_FLOAT_EQ(light.rotation.w, -4.371139e-8F);

  // A turned camera: the half turn goes on the left; translation flips, scale stays.
  gltf::Node camera_node;
  camera_node.camera = 0;
  camera_node.translation = {1, 2, 3};
  camera_node.rotation = {0, 0, 0.6F, 0.8F};
  camera_node.scale = {2, 3, 4};
  const auto camera = gltf_ext::node_transform(camera_node, true);
  const vecmath::Quat q = vecmath::Quat::from_xyzw(0, 0, 0.6F, 0.8F);
  // Flipping x and z of q equals T * q * inverse(T), where T is the half turn about y. A camera
  // gets one more T on the right, which cancels the inverse and leaves T * q.
  EXPECT_EQ(camera.rotation, vecmath::Quat::from_rotation_y(std::numbers::pi_v<float>) * q);
  EXPECT_EQ(camera.translation, (vecmath::Vec3{-1, 2, -3}));
  EXPECT_EQ(camera.scale, (vecmath::Vec3{2, 3, 4}));

  // The same node without a camera: the rotation's x and z flip.
  camera_node.camera.reset();
  EXPECT_EQ(gltf_ext::node_transform(camera_node, true).rotation,
            vecmath::Quat::from_xyzw(-0.0F, 0, -0.6F, 0.8F));

  // A matrix is split first, then converted.
  const auto from_matrix =
      gltf_ext::node_transform(matrix_node({-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}), true);
  EXPECT_EQ(from_matrix.translation, (vecmath::Vec3{-5, 6, -7}));
  EXPECT_EQ(from_matrix.scale, (vecmath::Vec3{-2, 3, 4}));
}

TEST(GltfExtNodeName, NameOrIndex) {
  gltf::Node node;
  EXPECT_EQ(gltf_ext::node_name(node, 7).as_str(), "GltfNode7");
  // An empty name still counts as a name; only an absent one falls back to the index.
  node.name = "";
  EXPECT_EQ(gltf_ext::node_name(node, 7).as_str(), "");
  node.name = "Arm";
  EXPECT_EQ(gltf_ext::node_name(node, 7), kelvra_ecs::Name("Arm"));
}

// Node i of `graph` named "n{i}".
gltf::Document named(gltf::Document document) {
  for (std::size_t i = 0; i < document.nodes.size(); ++i)
    document.nodes[i].name = platform::base::concat("n", std::to_string(i));
  return document;
}

TEST(GltfExtPaths, CollectPathKeepsTheLastRootAndSkipsVisitedChildren) {
  // 0 and 1 both list 2 (built by hand: the parser refuses two parents); 2 lists 3.
  const gltf::Document document = named(graph({{2}, {2}, {3}, {}, {}}, {}));
  NodePaths paths(document.nodes.size());
  for (const NodeIndex root : {NodeIndex{0}, NodeIndex{1}}) {
    // A set shared between the roots would still hold 2 from the first walk, and the walk from 1
    // would stop there. With a new set it goes on to 2 and 3 and replaces their entries, so the
    // path of 3 changes from n0, n2, n3 to n1, n2, n3.
    FixedBitSet visited(document.nodes.size());
    // The walk begins at the root itself, so the root is passed both as the node to enter and as
    // the root to record, with no parent.
    gltf_ext::collect_path(document, root, std::nullopt, paths, root, visited);
  }
  EXPECT_EQ(name_texts(paths.names(3)), (std::vector<std::string>{"n1", "n2", "n3"}));
  EXPECT_EQ(paths.find(3)->root, 1u);
  EXPECT_EQ(name_texts(paths.names(0)), (std::vector<std::string>{"n0"}));
  // No root leads to 4, so it has no entry and its list of names is empty. An index past the
  // array, such as 99, gives an empty list too.
  EXPECT_EQ(paths.find(4), nullptr);
  EXPECT_TRUE(paths.names(4).empty());
  EXPECT_TRUE(paths.names(99).empty());

  // A child visited before the walk reaches it is not descended: 2 and 3 get no entries.
  NodePaths fresh(document.nodes.size());
  FixedBitSet visited(document.nodes.size());
  visited.insert(2);
  gltf_ext::collect_path(document, 0, std::nullopt, fresh, 0, visited);
  EXPECT_NE(fresh.find(0), nullptr);
  EXPECT_EQ(fresh.find(2), nullptr);
  EXPECT_EQ(fresh.find(3), nullptr);

  // Within one walk, a node met again below a later child keeps the path it was entered by.
  const gltf::Document diamond = named(graph({{1, 2}, {3}, {3}, {}}, {}));
  NodePaths under_one(4);
  FixedBitSet seen(4);
  gltf_ext::collect_path(diamond, 0, std::nullopt, under_one, 0, seen);
  EXPECT_EQ(name_texts(under_one.names(3)), (std::vector<std::string>{"n0", "n1", "n3"}));
  EXPECT_EQ(seen.ones(), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// The entries of walking each root of each scene in document order with a fresh visited set.
NodePaths paths_root_by_root(const gltf::Document& document) {
  // This is the reference result: scenes and roots are taken strictly in order, and the last walk
  // to reach a node decides its entry.
  NodePaths paths(document.nodes.size());
  for (const gltf::Scene& scene : document.scenes) {
    for (const gltf::Index root : scene.nodes) {
      FixedBitSet visited(document.nodes.size());
      gltf_ext::collect_path(document, root, std::nullopt, paths, root, visited);
    }
  }
  return paths;
}

void expect_same_paths(const NodePaths& actual, const NodePaths& expected) {
  ASSERT_EQ(actual.node_count(), expected.node_count());
  for (NodeIndex node = 0; node < expected.node_count(); ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    const NodePath* a = actual.find(node);
    const NodePath* e = expected.find(node);
    // Once this holds, testing e for null settles a as well. A failed ASSERT leaves only this
    // function, so the caller has to look for failures itself.
    ASSERT_EQ(a == nullptr, e == nullptr);
    if (e == nullptr) continue;
    EXPECT_EQ(a->root, e->root);
    EXPECT_EQ(a->parent, e->parent);
    EXPECT_EQ(a->name, e->name);
  }
}

TEST(GltfExtPaths, CollectPathsMatchesTheRootByRootWalk) {
  struct Case {
    const char* name;
    gltf::Document document;
  };
  // In the first case the walk from 2 records 0 as a child of 2, and the second listing of 0 then
  // makes it a root again, while 2 keeps its own entry. A collector that dropped repeated roots by
  // keeping their first listing would get this wrong.
  const Case cases[] = {
      {"root listed twice", graph({{1}, {}, {0}}, {{0, 2, 0}})},
      {"overlapping scenes", graph({{2}, {2}, {3}, {}}, {{0, 1}, {1}, {0}})},
      {"root that is another root's child", graph({{1}, {2}, {}}, {{1, 0}, {2}})},
      {"cycle", graph({{1}, {2}, {0, 3}, {}}, {{1}, {0}})},
      {"diamond", graph({{1, 2}, {3}, {3}, {4}, {}}, {{2, 0}})},
      {"indices past the node array", graph({{5}, {}}, {{9, 0}, {1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_paths(gltf_ext::collect_paths(c.document), paths_root_by_root(c.document));
  }

  // And on many small random graphs, children and roots repeated and out of range.
  std::mt19937 random(107);
  for (int round = 0; round < 300; ++round) {
    const std::size_t count = 1 + random() % 8;
    // The range is one wider than the array: with count 3 it yields 0 to 3, and 3 has no node.
    // Nothing rules out cycles or repeats either.
    const auto any_index = [&] { return static_cast<gltf::Index>(random() % (count + 1)); };
    std::vector<std::vector<gltf::Index>> children(count);
    for (auto& list : children) {
      for (std::size_t k = random() % 4; k > 0; --k) list.push_back(any_index());
    }
    std::vector<std::vector<gltf::Index>> scenes(random() % 4);
    for (auto& roots : scenes) {
      for (std::size_t k = random() % 4; k > 0; --k) roots.push_back(any_index());
    }
    const gltf::Document document = graph(children, scenes);
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same_paths(gltf_ext::collect_paths(document), paths_root_by_root(document));
    // Stops at the first graph that fails, so one mistake does not report hundreds of rounds. A
    // failure in the table above counts too and ends the loop after its first round.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(GltfExtPaths, NamesStopOnABrokenMap) {
  // The entries name each other as parent, so following parents never arrives at a root. names()
  // has to end anyway, after giving each of the two nodes once.
  NodePaths ring(2);
  ring.insert(0, NodePath{0, 1, kelvra_ecs::Name("a")});
  ring.insert(1, NodePath{0, 0, kelvra_ecs::Name("b")});
  EXPECT_EQ(ring.names(0).size(), 2u);
  NodePaths dangling(2);
  // The parent 1 has no entry. The names gathered up to that point are returned, here just that of
  // node 0 itself.
  dangling.insert(0, NodePath{0, 1, kelvra_ecs::Name("a")});
  EXPECT_EQ(name_texts(dangling.names(0)), (std::vector<std::string>{"a"}));
}

TEST(GltfExtPaths, LongChainIsWalkedWithoutRecursion) {
  constexpr std::size_t COUNT = 100'000;
  gltf::Document document = chain(COUNT);
  document.nodes.back().children = {0};  // a ring: the walk must still end
  const NodePaths paths = gltf_ext::collect_paths(document);
  // The parent links lead from the last node through 99998 and so on down to 0, and the list comes
  // back with the root first.
  const std::vector<kelvra_ecs::Name> names = paths.names(COUNT - 1);
  ASSERT_EQ(names.size(), COUNT);
  EXPECT_EQ(names.front().as_str(), "GltfNode0");
  EXPECT_EQ(names.back().as_str(), "GltfNode99999");
  EXPECT_EQ(paths.find(COUNT - 1)->parent, COUNT - 2);
}

kelvra_mesh::Mesh triangle_without_uvs() {
  using Float3 = std::array<float, 3>;
  // Positions and normals are present, so the UVs are the one attribute the warning can name as
  // missing.
  return kelvra_mesh::Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages())
      .with_inserted_attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION,
                               std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
      .with_inserted_attribute(kelvra_mesh::Mesh::ATTRIBUTE_NORMAL, std::vector<Float3>(3, Float3{0, 0, 1}));
}

TEST(GltfExtTangents, FailureIsAWarning) {
  kelvra_mesh::Mesh mesh = triangle_without_uvs();
  // The capture has to exist before the call whose records it is to hold.
  const platform::log::CaptureLogs logs;
  gltf_ext::generate_tangents(mesh);
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::Warn);
  EXPECT_EQ(records[0].target, "kelvra_gltf::loader");
  EXPECT_EQ(records[0].message,
            "Failed to generate vertex tangents using the mikktspace algorithm: missing vertex attributes "
            "'Vertex_Uv'");
  // A failed generation must leave the mesh as it was, with no partly written attribute.
  EXPECT_TRUE(mesh == triangle_without_uvs());

  using Float2 = std::array<float, 2>;
  mesh.insert_attribute(kelvra_mesh::Mesh::ATTRIBUTE_UV_0, std::vector<Float2>{{0, 0}, {1, 0}, {0, 1}});
  // A second capture is needed because the first already holds the warning.
  const platform::log::CaptureLogs quiet;
  gltf_ext::generate_tangents(mesh);
  EXPECT_TRUE(quiet.records().empty());
  EXPECT_NE(mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_TANGENT), nullptr);
}

TEST(ConvertCoordinates, NegatesXAndZBySignBit) {
  const vecmath::Vec3 v = ConvertCoordinates::convert(vecmath::Vec3{0, 0, 0});
  // The sign must come from a true negation: computing 0 - x would turn 0 into +0, and the sign
  // bits of x and z would stay clear.
  EXPECT_TRUE(std::signbit(v.x) && !std::signbit(v.y) && std::signbit(v.z));
  EXPECT_EQ(ConvertCoordinates::convert(vecmath::Vec3{1, 2, 3}), (vecmath::Vec3{-1, 2, -3}));
  EXPECT_EQ(ConvertCoordinates::convert(vecmath::Vec4{1, 2, 3, 4}), (vecmath::Vec4{-1, 2, -3, 4}));
  EXPECT_EQ(ConvertCoordinates::convert(vecmath::Quat::from_xyzw(1, 2, 3, 4)),
            vecmath::Quat::from_xyzw(-1, 2, -3, 4));
  EXPECT_EQ(ConvertCoordinates::convert(std::array<float, 3>{1, 2, 3}), (std::array<float, 3>{-1, 2, -3}));
  EXPECT_EQ(ConvertCoordinates::convert(std::array<float, 4>{1, 2, 3, 4}),
            (std::array<float, 4>{-1, 2, -3, 4}));
  const auto q = ConvertCoordinates::convert(vecmath::Quat::from_xyzw(0, 0, 0, 0));
  EXPECT_TRUE(std::signbit(q.x) && !std::signbit(q.y) && std::signbit(q.z) && !std::signbit(q.w));
  const auto a = ConvertCoordinates::convert(std::array<float, 4>{0, 0, 0, 0});
  EXPECT_TRUE(std::signbit(a[0]) && !std::signbit(a[1]) && std::signbit(a[2]) && !std::signbit(a[3]));
  // A NaN keeps its payload, only its sign flips.
  const float nan = std::nanf("7");
  const vecmath::Vec3 flipped =
      ConvertCoordinates::convert(ConvertCoordinates::convert(vecmath::Vec3{nan, 0, 0}));
  // A NaN is not equal to itself, so the bits are compared. Two conversions flip the sign twice
  // and must give back exactly the pattern that went in.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(flipped.x), std::bit_cast<std::uint32_t>(nan));
}

TEST(ConvertCoordinates, MatrixIsConjugatedByTheFlip) {
  // Filled with 1 to 16, so no two elements agree and one that is swapped or transposed shows up.
  vecmath::Mat4 m;
  float value = 1;
  for (vecmath::Vec4* column : {&m.x_axis, &m.y_axis, &m.z_axis, &m.w_axis}) {
    *column = vecmath::Vec4{value, value + 1, value + 2, value + 3};
    value += 4;
  }
  // The flip is its own inverse, so c * m * c expresses m in the flipped axes. Each element is
  // multiplied by the signs of its row and its column: row 0, column 1 gets -1 * 1 and changes
  // sign, while row 0, column 2 gets -1 * -1 and keeps it.
  const vecmath::Mat4 c = vecmath::Mat4::from_diagonal(vecmath::Vec4{-1, 1, -1, 1});
  EXPECT_EQ(ConvertCoordinates::convert(m), c * m * c);

  // On a zero matrix the sign bits show which elements are negated: row or column 0 or 2, not both.
  const vecmath::Mat4 zero = ConvertCoordinates::convert(vecmath::Mat4::ZERO);
  const vecmath::Vec4 columns[] = {zero.x_axis, zero.y_axis, zero.z_axis, zero.w_axis};
  for (int col = 0; col < 4; ++col) {
    const float rows[] = {columns[col].x, columns[col].y, columns[col].z, columns[col].w};
    for (int row = 0; row < 4; ++row) {
      const bool flipped_row = row == 0 || row == 2;
      const bool flipped_col = col == 0 || col == 2;
      EXPECT_EQ(std::signbit(rows[row]), flipped_row != flipped_col) << "row " << row << ", column " << col;
    }
  }
}

}  // namespace kelvra_gltf::loader::gltf_ext_test
