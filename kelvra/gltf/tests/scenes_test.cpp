/*
 * Tests build_scenes, which turns the node trees of a glTF document into one entity world per
 * scene. Documents come from short JSON texts or are filled in directly; no buffer data is passed,
 * so meshes and materials are compared by their label handles. A SceneLoad holds the app, the load
 * context and the step's inputs; a test sets the inputs, calls build, then walks the world stored
 * under Scene0, Scene1 and so on, going from the root entity through Children and Name. Inputs
 * such as animation_roots and bindposes must be set before build.
 */
#include "kelvra_gltf/loader/scenes.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_animation/animation_target.hpp>
#include <kelvra_animation/animation_target_id.hpp>
#include <kelvra_animation/player.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/assets/extras.hpp>
#include <kelvra_gltf/loader/material.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/gltf/parser.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_gltf::loader::scenes_test {

using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::LoadContext;
using kelvra_ecs::Entity;
using kelvra_ecs::Name;
using kelvra_ecs::World;
using kelvra_mesh::SkinnedMeshInverseBindposes;

// body is a list of JSON members without the outer braces, added after the asset entry. A text
// that does not parse is recorded as a failure and gives an empty document, so the calling test
// goes on instead of reading an absent value.
platform::gltf::Document scene_document(std::string_view body) {
  const std::string text = std::string(R"({"asset": {"version": "2.0"}, )") + std::string(body) + "}";
  auto parsed = platform::gltf::parse_json(text);
  if (!parsed) ADD_FAILURE() << parsed.error().to_string();
  return parsed ? std::move(*parsed) : platform::gltf::Document{};
}

// A POSITION accessor of three vertices with these bounds, for meshes that need one.
constexpr std::string_view POSITIONS =
    R"("accessors": [{"count": 3, "componentType": 5126, "type": "VEC3", "min": [1, 2, 3], "max": [4, 5, 6]}])";

// One build of the scenes of "models/scene.gltf" on the test app's server.
struct SceneLoad {
  GltfApp t;
  LoadContext context{t.server(), AssetPath::parse("models/scene.gltf").into_owned(), false, false};
  GltfLoaderSettings settings;
  // One bit per node index. Left empty it names no animation root; a test that uses it first sizes
  // it to the document's node count.
  platform::base::FixedBitSet animation_roots;
  std::vector<kelvra_asset::Handle<SkinnedMeshInverseBindposes>> bindposes;
  bool convert = false;

  SceneLoad() {
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<StandardMaterial>(t.app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(t.app);
    kelvra_asset::init_asset<kelvra_scene::Scene>(t.app);
  }

  // The budget starts afresh with this call, but context stays: labels added to it before, such as
  // Material0 from load_material, are visible to the build.
  platform::base::Expected<SceneStepOutput, GltfError> build(const platform::gltf::Document& document,
                                                             std::uint64_t budget_bytes = platform::gltf::ByteBudget::DEFAULT_BYTES) {
    platform::gltf::ByteBudget budget(budget_bytes);
    return build_scenes({.document = document, .settings = settings, .convert_coordinates = convert,
                         .animation_roots = animation_roots, .inverse_bindposes = bindposes},
                        context, budget);
  }

  // Null means the context has no part of that label, which is also how a test shows that a failed
  // build leaves no scene behind.
  const kelvra_asset::ErasedLoadedAsset* labeled(std::string_view label) const {
    for (const auto& [text, entry] : context.parts_by_label()) {
      if (text.view() == label) return &entry.loaded();
    }
    return nullptr;
  }
  // The world of "Scene{n}"; the tests read it through the world's lookups, which take it mutably.
  World& world(std::size_t n) const {
    const kelvra_asset::ErasedLoadedAsset* entry = labeled("Scene" + std::to_string(n));
    EXPECT_NE(entry, nullptr);
    return const_cast<kelvra_scene::Scene*>(entry->get<kelvra_scene::Scene>())->world();
  }
};

platform::gltf::Scene scene_of(std::vector<platform::gltf::Index> nodes) {
  platform::gltf::Scene scene;
  scene.nodes = std::move(nodes);
  return scene;
}

// The first entity of a scene world is its root.
Entity root_of(World&) { return Entity::from_index(0); }

std::vector<Entity> children_of(World& world, Entity entity) {
  // Returns a copy, so callers can go on querying the world while they loop. An entity without a
  // Children component gives an empty list.
  const kelvra_ecs::Children* children = world.get<kelvra_ecs::Children>(entity);
  if (!children) return {};
  return {children->begin(), children->end()};
}

std::vector<std::string> child_names(World& world, Entity entity) {
  std::vector<std::string> out;
  for (Entity child : children_of(world, entity)) {
    const Name* name = world.get<Name>(child);
    out.emplace_back(name ? name->as_str() : "<none>");
  }
  return out;
}

// The entity of the child named `name`, searched depth first from `from`.
Entity find_named(World& world, Entity from, std::string_view name) {
  // The explicit stack keeps long chains from using up the call stack. The search covers from
  // itself, and as the last child pushed is popped first, the later of two same-named siblings
  // would be found. On a miss the failure is recorded and from is returned, which gives the caller
  // an entity to go on with.
  std::vector<Entity> stack{from};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const Name* n = world.get<Name>(e); n && n->as_str() == name) return e;
    for (Entity child : children_of(world, e)) stack.push_back(child);
  }
  ADD_FAILURE() << "no entity named " << name;
  return from;
}

TEST(GltfScenes, ChildrenArePrimitivesThenTheLightThenChildNodes) {
  SceneLoad load;
  // Node 0 has primitives, a light and child nodes at once, so the order of its children can be
  // seen. The second primitive has no material, and node 2 has no name.
  const auto document = scene_document(std::string(POSITIONS) + R"(,
      "extensionsUsed": ["KHR_lights_punctual"],
      "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "name": "Bulb"}]}},
      "materials": [{"name": "Brass", "extras": {"shine": 1}}],
      "meshes": [{"name": "Body", "extras": {"m": 2}, "primitives": [
          {"attributes": {"POSITION": 0}, "material": 0, "extras": {"p": 3}},
          {"attributes": {"POSITION": 0}}]}],
      "nodes": [{"name": "Lamp", "mesh": 0, "children": [1, 2], "extras": {"n": 4},
                 "extensions": {"KHR_lights_punctual": {"light": 0}}},
                {"name": "A"}, {}],
      "scenes": [{"name": "Main", "nodes": [0], "extras": {"s": 5}}, {"name": "Empty", "nodes": []},
                 {"name": "Main", "nodes": [1]}])");
  auto out = load.build(document);
  ASSERT_TRUE(out) << out.error().to_string();
  ASSERT_EQ(out->scenes.size(), 3U);
  EXPECT_EQ(out->scenes[0], load.context.get_label_handle<kelvra_scene::Scene>("Scene0"));
  // A repeated scene name keeps the later scene.
  EXPECT_EQ(out->scenes_by_name.at("Main"), out->scenes[2]);
  EXPECT_EQ(out->scenes_by_name.at("Empty"), out->scenes[1]);

  World& world = load.world(0);
  const Entity root = root_of(world);
  // The scene root is an entity made for the scene, not one of the file's nodes: it has no parent,
  // a default transform and inherited visibility, and the file's root nodes hang below it.
  EXPECT_EQ(world.get<kelvra_ecs::ChildOf>(root), nullptr);
  EXPECT_EQ(*world.get<kelvra_transform::Transform>(root), kelvra_transform::Transform{});
  EXPECT_EQ(*world.get<kelvra_camera::visibility::Visibility>(root), kelvra_camera::visibility::Visibility::Inherited);
  EXPECT_EQ(world.get<assets::GltfSceneExtras>(root)->value, R"({"s": 5})");
  EXPECT_EQ(child_names(world, root), std::vector<std::string>{"Lamp"});

  const Entity lamp = children_of(world, root).at(0);
  EXPECT_EQ(world.get<assets::GltfExtras>(lamp)->value, R"({"n": 4})");
  // A primitive is named after its mesh, with the material's name added when it has one; the light
  // uses its own name, and the nameless node 2 falls back to its index.
  EXPECT_EQ(child_names(world, lamp), (std::vector<std::string>{"Body.Brass", "Body", "Bulb", "A", "GltfNode2"}));

  const std::vector<Entity> parts = children_of(world, lamp);
  const Entity brass = parts.at(0);
  // No mesh step ran in this test, so the scene refers to the mesh by label alone; the handle has
  // to equal the one the context gives for that label.
  EXPECT_EQ(world.get<kelvra_mesh::Mesh3d>(brass)->handle,
            load.context.get_label_handle<kelvra_mesh::Mesh>("Mesh0/Primitive0"));
  EXPECT_EQ(world.get<kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>>(brass)->handle,
            load.context.get_label_handle<StandardMaterial>("Material0"));
  EXPECT_EQ(world.get<assets::GltfExtras>(brass)->value, R"({"p": 3})");
  EXPECT_EQ(world.get<assets::GltfMeshExtras>(brass)->value, R"({"m": 2})");
  EXPECT_EQ(world.get<assets::GltfMaterialExtras>(brass)->value, R"({"shine": 1})");
  EXPECT_EQ(world.get<assets::GltfMeshName>(brass)->name, "Body");
  EXPECT_EQ(world.get<assets::GltfMaterialName>(brass)->name, "Brass");
  // The default material has no name and no extras.
  const Entity plain = parts.at(1);
  EXPECT_EQ(world.get<kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>>(plain)->handle,
            load.context.get_label_handle<StandardMaterial>("DefaultMaterial"));
  EXPECT_EQ(world.get<assets::GltfMaterialExtras>(plain), nullptr);
  EXPECT_EQ(world.get<assets::GltfMaterialName>(plain), nullptr);
  EXPECT_EQ(world.get<assets::GltfExtras>(plain), nullptr);
  EXPECT_EQ(world.get<kelvra_mesh::MeshMorphWeights>(plain), nullptr);
  EXPECT_NE(world.get<kelvra_light::PointLight>(parts.at(2)), nullptr);
  EXPECT_EQ(world.get<kelvra_ecs::ChildOf>(parts.at(2))->parent(), lamp);

  // A scene without root nodes is its root entity alone.
  World& empty = load.world(1);
  EXPECT_TRUE(children_of(empty, root_of(empty)).empty());
  EXPECT_EQ(empty.get<assets::GltfSceneExtras>(root_of(empty)), nullptr);
}

TEST(GltfScenes, MirroredScalesPickTheMaterialCopy) {
  SceneLoad load;
  // Negative scale factors multiply down the tree. Mirror has -1, so its own mesh and the unscaled
  // MirrorPlain below it are mirrored; Twice adds another -1, and (-1) * (-1) = 1 makes it
  // ordinary again. Plain and PlainMat are the unmirrored counterparts.
  const auto document = scene_document(std::string(POSITIONS) + R"(,
      "materials": [{}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]},
                 {"primitives": [{"attributes": {"POSITION": 0}}]}],
      "nodes": [{"name": "Mirror", "scale": [-1, 1, 1], "mesh": 0, "children": [1, 2]},
                {"name": "Twice", "scale": [1, -1, 1], "mesh": 0},
                {"name": "MirrorPlain", "mesh": 1},
                {"name": "Plain", "mesh": 1},
                {"name": "PlainMat", "mesh": 0}],
      "scenes": [{"nodes": [0, 3, 4]}])");
  // The import's material step made the plain "Material0" already; the scene makes the rest.
  (void)load_material(document, 0, false, load.context);
  auto out = load.build(document);
  ASSERT_TRUE(out) << out.error().to_string();
  World& world = load.world(0);
  const kelvra_asset::ErasedLoadedAsset& scene = *load.labeled("Scene0");

  struct Case {
    std::string_view node;
    std::string_view label;
    std::optional<platform::gpu::Face> cull;
  };
  for (const Case& c : {Case{"Mirror", "Material0 (inverted)", platform::gpu::Face::Front},
                        Case{"Twice", "Material0", platform::gpu::Face::Back},
                        Case{"MirrorPlain", "DefaultMaterial (inverted)", platform::gpu::Face::Front},
                        Case{"Plain", "DefaultMaterial", platform::gpu::Face::Back},
                        Case{"PlainMat", "Material0", platform::gpu::Face::Back}}) {
    SCOPED_TRACE(c.node);
    const Entity node = find_named(world, root_of(world), c.node);
    // Primitives come before child nodes, so the first child is the node's primitive even for
    // Mirror, which has child nodes too.
    const Entity primitive = children_of(world, node).at(0);
    EXPECT_EQ(world.get<kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>>(primitive)->handle,
              load.context.get_label_handle<StandardMaterial>(c.label));
    const kelvra_asset::ErasedLoadedAsset* made = scene.get_labeled(c.label);
    // The lookup in the scene finds what its own build made. Material0 was in the context before
    // that, so it must be absent here, and its cull mode is not compared.
    if (c.label == "Material0") {
      EXPECT_EQ(made, nullptr) << "made again although the load had it";
      continue;
    }
    ASSERT_NE(made, nullptr);
    // Mirroring reverses the winding of the triangles, so the inverted copy culls front faces
    // where the ordinary one culls back faces.
    EXPECT_EQ(made->get<StandardMaterial>()->cull_mode, c.cull);
  }
}

TEST(GltfScenes, OnlyTheFilesFirstReachedCameraIsActive) {
  // Node 0 has a camera but belongs to no scene, so it must not use up the one active place. Scene
  // 0 reaches First and then Second; Third is the first camera of scene 1, yet stays inactive
  // because the choice spans the whole file.
  const auto document = scene_document(R"(
      "cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 0.1}},
                  {"type": "orthographic", "orthographic": {"xmag": 1, "ymag": 1, "znear": 0, "zfar": 9}}],
      "nodes": [{"name": "Unused", "camera": 0}, {"name": "First", "camera": 1},
                {"name": "Second", "camera": 0}, {"name": "Third", "camera": 1}],
      "scenes": [{"nodes": [1, 2]}, {"nodes": [3]}])");
  {
    SceneLoad load;
    ASSERT_TRUE(load.build(document));
    World& first = load.world(0);
    World& second = load.world(1);
    auto active = [](World& world, std::string_view name) {
      return world.get<kelvra_camera::camera::Camera>(find_named(world, root_of(world), name))->is_active;
    };
    EXPECT_TRUE(active(first, "First"));
    EXPECT_FALSE(active(first, "Second"));
    EXPECT_FALSE(active(second, "Third"));
  }
  SceneLoad load;
  // With cameras switched off the node is still spawned, and find_named reaches it; just the
  // Camera component is missing.
  load.settings.load_cameras = false;
  ASSERT_TRUE(load.build(document));
  World& world = load.world(0);
  EXPECT_EQ(world.get<kelvra_camera::camera::Camera>(find_named(world, root_of(world), "First")), nullptr);
}

TEST(GltfScenes, AnimationTargetsFollowTheNamePathAndPlayersSitOnAnimatedSceneRoots) {
  SceneLoad load;
  const auto document = scene_document(R"(
      "nodes": [{"name": "Root", "children": [1]}, {"name": "Hips"},
                {"name": "Body", "children": [3]}, {"name": "Arm", "children": [4]}, {"name": "Hand"}],
      "scenes": [{"nodes": [0, 2]}])");
  load.animation_roots = platform::base::FixedBitSet(5);
  load.animation_roots.insert(0);
  load.animation_roots.insert(3);  // not a scene root: a context of its own, no player
  ASSERT_TRUE(load.build(document));
  World& world = load.world(0);
  const Entity root = find_named(world, root_of(world), "Root");
  const Entity hips = find_named(world, root_of(world), "Hips");
  const Entity body = find_named(world, root_of(world), "Body");
  const Entity arm = find_named(world, root_of(world), "Arm");
  const Entity hand = find_named(world, root_of(world), "Hand");
  using kelvra_animation::AnimationTarget;
  using kelvra_animation::AnimationTargetId;
  using kelvra_animation::player::AnimationPlayer;

  // A player needs an animation root that is also a root node of the scene. Body is a scene root
  // without animation, and so has no target either; Arm is an animation root further down.
  EXPECT_NE(world.get<AnimationPlayer>(root), nullptr);
  EXPECT_EQ(world.get<AnimationPlayer>(arm), nullptr);
  EXPECT_EQ(world.get<AnimationPlayer>(body), nullptr);
  EXPECT_EQ(world.get<AnimationTarget>(body), nullptr);

  const AnimationTarget* hips_target = world.get<AnimationTarget>(hips);
  ASSERT_NE(hips_target, nullptr);
  EXPECT_EQ(hips_target->player, root);
  // The id is pinned as a constant, so a change in how name paths are hashed shows here; an
  // expectation made with from_names, as below, would change along with it.
  EXPECT_EQ(hips_target->id.uuid, *platform::base::Uuid::parse("11789c6f-ae5f-5d73-9ef7-8fdab98f419e"));
  const std::string_view root_path[] = {"Root"};
  EXPECT_EQ(world.get<AnimationTarget>(root)->id, AnimationTargetId::from_names(root_path));
  // The path starts at the animation root, not at the scene root: Body is left out, giving Arm,
  // Hand. The target names arm as its player entity even though no AnimationPlayer was placed
  // there.
  const std::string_view hand_path[] = {"Arm", "Hand"};
  EXPECT_EQ(*world.get<AnimationTarget>(hand), (AnimationTarget{AnimationTargetId::from_names(hand_path), arm}));
}

TEST(GltfScenes, SkinnedMeshJointsInJointOrderAndOnlyWhereTheSceneReachesThem) {
  SceneLoad load;
  // The joints are listed as 2, 1, against node order, so a result sorted by node would be
  // noticed. Scene 1 holds a node with the same skin but without the joint nodes.
  const auto document = scene_document(std::string(POSITIONS) + R"(,
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}, {"attributes": {"POSITION": 0}}]}],
      "skins": [{"name": "Rig", "joints": [2, 1]}],
      "nodes": [{"name": "Body", "mesh": 0, "skin": 0, "children": [1, 2]}, {"name": "J1"}, {"name": "J2"},
                {"name": "Elsewhere", "mesh": 0, "skin": 0}],
      "scenes": [{"nodes": [0]}, {"nodes": [3]}])");
  // The list is indexed by skin, so this handle becomes that of skin 0; it must be in place before
  // build.
  load.bindposes.push_back(
      load.context.add_labeled_asset("Skin0/InverseBindMatrices", SkinnedMeshInverseBindposes()));
  platform::log::CaptureLogs logs;
  ASSERT_TRUE(load.build(document));

  World& world = load.world(0);
  const Entity body = find_named(world, root_of(world), "Body");
  const std::vector<Entity> joints{find_named(world, body, "J2"), find_named(world, body, "J1")};
  for (std::size_t p = 0; p < 2; ++p) {
    const auto* skinned = world.get<kelvra_mesh::SkinnedMesh>(children_of(world, body).at(p));
    ASSERT_NE(skinned, nullptr) << p;
    EXPECT_EQ(skinned->joints, joints);
    EXPECT_EQ(skinned->inverse_bindposes, load.bindposes[0]);
  }

  World& other = load.world(1);
  const Entity elsewhere = find_named(other, root_of(other), "Elsewhere");
  // Joint entities of another scene's world cannot serve here, so these primitives go without
  // SkinnedMesh altogether.
  for (Entity primitive : children_of(other, elsewhere))
    EXPECT_EQ(other.get<kelvra_mesh::SkinnedMesh>(primitive), nullptr);
  std::vector<std::string> warnings;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
  }
  // One warning for the skin in that scene, though two primitives are affected; it names joint
  // node 2, the first in the skin's list.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "The glTF skin Rig has joint node 2, which scene 1 does not reach: its meshes there are "
                          "not skinned"});
}

TEST(GltfScenes, MorphWeightsOnPrimitivesAndTheirNode) {
  // The targets go on the second primitive alone, so the mesh has one part with morphs and one
  // without.
  const std::string targets = R"("targets": [{"POSITION": 0}, {"POSITION": 0}])";
  auto document_with = [&](std::string_view weights) {
    return scene_document(std::string(POSITIONS) + R"(,
        "meshes": [{)" + std::string(weights) + R"("primitives": [{"attributes": {"POSITION": 0}}, {"attributes": {"POSITION": 0}, )" +
                          targets + R"(}]}],
        "nodes": [{"name": "Face", "mesh": 0}], "scenes": [{"nodes": [0]}])");
  };
  struct Case {
    std::string weights;
    std::vector<float> expected;
  };
  // A weight list longer than the targets is used as it is; without one, a zero per target.
  for (const Case& c : {Case{R"("weights": [0.5, 0.25, 0.125], )", {0.5F, 0.25F, 0.125F}}, Case{"", {0.0F, 0.0F}}}) {
    SCOPED_TRACE(c.weights);
    SceneLoad load;
    ASSERT_TRUE(load.build(document_with(c.weights)));
    World& world = load.world(0);
    const Entity face = find_named(world, root_of(world), "Face");
    const auto* node_weights = world.get<kelvra_mesh::MorphWeights>(face);
    ASSERT_NE(node_weights, nullptr);
    EXPECT_EQ(node_weights->weights, c.expected);
    // first_mesh is Primitive0 although that primitive has no targets: it is the mesh's first
    // primitive, not the first with morphs.
    EXPECT_EQ(node_weights->first_mesh, load.context.get_label_handle<kelvra_mesh::Mesh>("Mesh0/Primitive0"));
    const std::vector<Entity> parts = children_of(world, face);
    EXPECT_EQ(world.get<kelvra_mesh::MeshMorphWeights>(parts.at(0)), nullptr);
    EXPECT_EQ(world.get<kelvra_mesh::MeshMorphWeights>(parts.at(1))->weights, c.expected);
  }

  // One zero here and 64 from the loop make 65 weights, one past the limit. The mesh still has two
  // targets, so it is the length of the weight list that fails the build.
  std::string many = R"("weights": [0)";
  for (int i = 1; i < 65; ++i) many += ", 0";
  SceneLoad load;
  auto out = load.build(document_with(many + "], "));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(),
            "failed to generate morph targets: Kelvra only supports up to 64 morph targets (individual poses), tried "
            "to create a model with 65 morph targets");
  EXPECT_EQ(load.labeled("Scene0"), nullptr);
}

TEST(GltfScenes, AabbFromThePositionBoundsMirroredWithTheCoordinates) {
  const auto document = scene_document(std::string(POSITIONS) + R"(,
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
      "nodes": [{"name": "Box", "mesh": 0}], "scenes": [{"nodes": [0]}])");
  struct Case {
    bool convert;
    vecmath::Vec3A center;
  };
  // Bounds (1, 2, 3) to (4, 5, 6) have the centre (2.5, 3.5, 4.5) and half extents of 1.5.
  // Conversion negates x and z of the centre; the half extents stay, as they are lengths.
  for (const Case& c : {Case{false, {2.5F, 3.5F, 4.5F}}, Case{true, {-2.5F, 3.5F, -4.5F}}}) {
    SceneLoad load;
    load.convert = c.convert;
    ASSERT_TRUE(load.build(document));
    World& world = load.world(0);
    const Entity box = children_of(world, find_named(world, root_of(world), "Box")).at(0);
    EXPECT_EQ(*world.get<kelvra_camera::primitives::Aabb>(box),
              (kelvra_camera::primitives::Aabb{c.center, {1.5F, 1.5F, 1.5F}}))
        << c.convert;
  }
}

TEST(GltfScenes, AHundredThousandNodeChainBuildsWithoutDeepRecursion) {
  constexpr std::size_t COUNT = 100000;
  platform::gltf::Document document;
  document.nodes.resize(COUNT);
  // Each node has the next as its one child, and n + 1 < COUNT leaves the last a leaf. Recursing
  // one level per node would need 100000 nested calls.
  for (std::size_t n = 0; n + 1 < COUNT; ++n) document.nodes[n].children = {static_cast<platform::gltf::Index>(n + 1)};
  document.scenes.push_back(scene_of({0}));
  SceneLoad load;
  load.animation_roots = platform::base::FixedBitSet(COUNT);
  load.animation_roots.insert(0);
  ASSERT_TRUE(load.build(document));

  World& world = load.world(0);
  // Takes the names one at a time on the way down, so the walk needs no list of 100000 names. The
  // nodes are unnamed, hence the index-based names pushed below.
  kelvra_animation::AnimationTargetIdHasher hasher;
  Entity entity = children_of(world, root_of(world)).at(0);
  const Entity player = entity;
  for (std::size_t n = 0;; ++n) {
    hasher.push("GltfNode" + std::to_string(n));
    const std::vector<Entity> next = children_of(world, entity);
    if (next.empty()) {
      // A chain cut short would end here too, so the leaf has to be node 99999.
      EXPECT_EQ(n + 1, COUNT);
      break;
    }
    entity = next[0];
  }
  EXPECT_EQ(*world.get<kelvra_animation::AnimationTarget>(entity),
            (kelvra_animation::AnimationTarget{hasher.finish(), player}));
}

TEST(GltfScenes, SpawnedEntitiesAndTheirTextsCountAgainstTheBudget) {
  // A tree that doubles at every level (each node lists its child twice): 2^40 entities.
  platform::gltf::Document doubling;
  doubling.nodes.resize(40);
  // Level k holds 2^k entities, from 1 for node 0 to 2^39 for node 39. The build has to be refused
  // while it is spawning, as it could not run to the end.
  for (platform::gltf::Index n = 0; n + 1 < 40; ++n) doubling.nodes[n].children = {n + 1, n + 1};
  doubling.scenes.push_back(scene_of({0}));
  // One node with a large extras text listed by many scenes.
  platform::gltf::Document shared;
  shared.nodes.resize(1);
  // About 100,000 bytes for each of 50 scenes: ten copies nearly fill the 1,048,576 bytes given
  // below, and the eleventh cannot fit. The document stores the text once, but it counts again for
  // each scene that spawns the node.
  shared.nodes[0].extras = "\"" + std::string(100000, 'x') + "\"";
  shared.scenes.assign(50, scene_of({0}));

  for (const platform::gltf::Document* document : {&doubling, &shared}) {
    SceneLoad load;
    auto out = load.build(*document, std::uint64_t{1} << 20);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), GltfError::Kind::OverBudget);
    EXPECT_TRUE(out.error().to_string().starts_with("the entities, names and extras of scene "))
        << out.error().to_string();
    EXPECT_NE(out.error().to_string().find(") would exceed the load's memory budget: it takes "),
              std::string::npos)
        << out.error().to_string();
  }
}

TEST(GltfScenes, IndicesPastTheirArraysArePassedOver) {
  platform::gltf::Document document;
  document.meshes.resize(1);
  document.meshes[0].primitives.resize(1);
  // The indices 7, 9, 5, 3, 2, 4 and 8 set here point past arrays of at most one entry; the
  // document is filled in directly and does not go through the parser. Mesh 0 and the scene's node
  // 0 are valid and must still be spawned.
  document.meshes[0].primitives[0].material = 7;
  document.meshes[0].primitives[0].attributes = {platform::gltf::Attribute{"POSITION", 9}};
  document.nodes.resize(1);
  document.nodes[0].children = {5};
  document.nodes[0].mesh = 0;
  document.nodes[0].skin = 3;
  document.nodes[0].camera = 2;
  document.nodes[0].light = 4;
  document.scenes.push_back(scene_of({8, 0}));
  SceneLoad load;
  auto out = load.build(document);
  ASSERT_TRUE(out) << out.error().to_string();
  World& world = load.world(0);
  const Entity node = find_named(world, root_of(world), "GltfNode0");
  EXPECT_EQ(child_names(world, root_of(world)), std::vector<std::string>{"GltfNode0"});
  // The primitive alone: no light, no child; the default material, no box, no skin.
  const std::vector<Entity> parts = children_of(world, node);
  ASSERT_EQ(parts.size(), 1U);
  EXPECT_EQ(world.get<kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>>(parts[0])->handle,
            load.context.get_label_handle<StandardMaterial>("DefaultMaterial"));
  // Accessor 9 does not exist, so there are no bounds to make a box from.
  EXPECT_EQ(world.get<kelvra_camera::primitives::Aabb>(parts[0]), nullptr);
  EXPECT_EQ(world.get<kelvra_mesh::SkinnedMesh>(parts[0]), nullptr);
  EXPECT_EQ(world.get<kelvra_camera::camera::Camera>(node), nullptr);
}

}  // namespace kelvra_gltf::loader::scenes_test
