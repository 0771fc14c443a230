#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_animation/player.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_tasks/future.hpp>
#include <platform/gltf_writer/glb.hpp>
#include <platform/gltf_writer/png.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader::load_gltf_test {

namespace writer = platform::gltf_writer;
using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::Handle;
using kelvra_asset::LoadContext;
using kelvra_pbr::pbr_material::StandardMaterial;
using MaterialOfMesh = kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>;

constexpr std::array<float, 16> IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A small rig: scene 0 holds "Root" with the skinned, textured "Body" and the animated joint "Hips";
// skin 1 ("Spare") is used by no node. With `cycle`, "Hips" also lists "Root" as its child.
std::vector<std::uint8_t> rig_file(bool cycle = false) {
  writer::Document doc;
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(writer::encode_png(2, 2, writer::PngChannels::Rgba, pixels)));
  const std::uint32_t material = doc.add_material({.name = "Skin", .base_color_texture = texture});
  const std::array<float, 9> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::array<float, 9> normals{0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::array<float, 6> uvs{0, 0, 1, 0, 0, 1};
  const std::array<std::uint32_t, 3> indices{0, 1, 2};
  const std::uint32_t mesh = doc.add_mesh(
      {.name = "Body",
       .primitives = {{.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)},
                                      {"NORMAL", doc.add_floats(normals, writer::AccessorType::Vec3, false)},
                                      {"TEXCOORD_0", doc.add_floats(uvs, writer::AccessorType::Vec2, false)}},
                       .indices = doc.add_indices(indices),
                       .material = material}}});
  const std::uint32_t bindposes =
      doc.add_floats(IDENTITY, writer::AccessorType::Mat4, false, writer::ViewTarget::None);
  doc.add_skin({.name = "Main", .joints = {2}, .inverse_bind_matrices = bindposes});
  doc.add_skin({.name = "Spare", .joints = {2}, .inverse_bind_matrices = bindposes});
  doc.add_node({.name = "Root", .children = {1, 2}});
  doc.add_node({.name = "Body", .mesh = mesh, .skin = 0});
  doc.add_node({.name = "Hips"});
  if (cycle) doc.add_child(2, 0);
  const std::array<float, 2> times{0, 1};
  const std::array<float, 8> rotations{0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f};
  doc.add_animation(
      {.name = "Turn",
       .channels = {{.sampler = 0, .node = 2, .path = writer::TargetPath::Rotation}},
       .samplers = {{.input = doc.add_floats(times, writer::AccessorType::Scalar, true, writer::ViewTarget::None),
                     .output = doc.add_floats(rotations, writer::AccessorType::Vec4, false, writer::ViewTarget::None)}}});
  doc.add_scene({.name = "Main", .nodes = {0}});
  return doc.write_glb();
}

// The asset types a whole import adds, on the glTF test app (finished, so the loader is there).
struct ImportApp {
  ImportApp() {
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<StandardMaterial>(t.app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(t.app);
    kelvra_asset::init_asset<kelvra_animation::AnimationClip>(t.app);
    kelvra_asset::init_asset<kelvra_scene::scene::Scene>(t.app);
    t.app.finish();
  }
  GltfApp t;
};

// One import run on its own load context, so that its labels can be read back.
struct DirectImport : ImportApp {
  GltfLoader loader{{}, std::make_shared<SharedSamplerCell>(ImageSamplerDescriptor{}), {}, false};
  std::optional<LoadContext> context;

  platform::base::Expected<Gltf, GltfError> run(std::span<const std::uint8_t> bytes,
                                                const GltfLoaderSettings& settings = {},
                                                std::string_view path = "models/rig.glb") {
    context.emplace(t.server(), AssetPath::parse(std::string(path)).into_owned(), false, false);
    return kelvra_tasks::block_on(load_gltf(loader, bytes, *context, settings));
  }
  // The scene world stored as `label`.
  [[nodiscard]] const kelvra_ecs::World* scene_world(std::string_view label) const {
    for (const auto& [text, labeled] : context->parts_by_label()) {
      if (text.view() != label) continue;
      const auto* scene = labeled.loaded().get<kelvra_scene::scene::Scene>();
      return scene != nullptr ? &scene->world() : nullptr;
    }
    return nullptr;
  }
  [[nodiscard]] bool has_label(std::string_view label) const {
    for (const auto& [text, labeled] : context->parts_by_label()) {
      if (text.view() == label) return true;
    }
    return false;
  }
};

// The entities of `world` that have a C.
template <class C>
std::size_t count_with(const kelvra_ecs::World* world) {
  if (world == nullptr) return 0;
  const std::optional<kelvra_ecs::ComponentId> id = world->component_id<C>();
  if (!id) return 0;
  std::size_t count = 0;
  for (const kelvra_ecs::Archetype& archetype : world->archetypes()) {
    if (archetype.contains(*id)) count += archetype.len();
  }
  return count;
}

TEST(GltfImport, RecordsAndLabelsOfAWholeFile) {
  DirectImport load;
  const std::vector<std::uint8_t> bytes = rig_file();
  auto gltf = load.run(bytes);
  ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
  EXPECT_EQ(gltf->nodes.size(), 3U);
  EXPECT_TRUE(gltf->nodes_by_name.contains("Hips"));
  EXPECT_EQ(gltf->meshes.size(), 1U);
  ASSERT_EQ(gltf->materials.size(), 1U);
  EXPECT_EQ(gltf->materials_by_name.at("Skin"), gltf->materials[0]);
  EXPECT_FALSE(gltf->source_document.has_value());
  ASSERT_EQ(gltf->scenes.size(), 1U);
  EXPECT_EQ(gltf->default_scene, gltf->scenes[0]);
  EXPECT_EQ(gltf->scenes_by_name.at("Main"), gltf->scenes[0]);
  // A skin no node uses: its matrices, but no record.
  EXPECT_EQ(gltf->skins.size(), 1U);
  EXPECT_TRUE(gltf->skins_by_name.contains("Main"));
  EXPECT_FALSE(gltf->skins_by_name.contains("Spare"));
  for (std::string_view label : {"Skin0", "Skin0/InverseBindMatrices", "Skin1/InverseBindMatrices", "Material0",
                                 "Texture0", "Mesh0", "Mesh0/Primitive0", "Node0", "Node2"})
    EXPECT_TRUE(load.has_label(label)) << label;
  EXPECT_FALSE(load.has_label("Skin1"));
}

// What each setting leaves out.
TEST(GltfImport, SettingsGateTheirSteps) {
  const std::vector<std::uint8_t> bytes = rig_file();
  {
    DirectImport load;
    GltfLoaderSettings settings;
    settings.load_animations = false;
    auto gltf = load.run(bytes, settings);
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    EXPECT_TRUE(gltf->animations.empty());
    EXPECT_TRUE(gltf->animations_by_name.empty());
    EXPECT_FALSE(load.has_label("Animation0"));
    EXPECT_EQ(count_with<kelvra_animation::player::AnimationPlayer>(load.scene_world("Scene0")), 0U);
    for (const auto& [text, labeled] : load.context->parts_by_label()) {
      if (const GltfNode* node = labeled.loaded().get<GltfNode>()) EXPECT_FALSE(node->animation_root) << text.view();
    }
  }
  {
    DirectImport load;
    GltfLoaderSettings settings;
    settings.load_materials = kelvra_asset::RenderAssetUsages::empty();
    settings.include_source = true;
    auto gltf = load.run(bytes, settings);
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    EXPECT_TRUE(gltf->materials.empty());
    EXPECT_TRUE(gltf->materials_by_name.empty());
    EXPECT_FALSE(load.has_label("Material0"));
    // The scene makes the material its mesh names all the same.
    EXPECT_EQ(count_with<MaterialOfMesh>(load.scene_world("Scene0")), 1U);
    ASSERT_TRUE(gltf->source_document.has_value());
    EXPECT_EQ(gltf->source_document->document.nodes.size(), 3U);
    EXPECT_TRUE(gltf->source_document->bin.has_value());
  }
  {
    DirectImport load;
    GltfLoaderSettings settings;
    settings.load_meshes = kelvra_asset::RenderAssetUsages::empty();
    auto gltf = load.run(bytes, settings);
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    EXPECT_EQ(gltf->meshes.size(), 1U);  // the records are made all the same
    ASSERT_NE(load.scene_world("Scene0"), nullptr);
    EXPECT_EQ(count_with<kelvra_mesh::Mesh3d>(load.scene_world("Scene0")), 0U);
  }
  {
    DirectImport load;
    auto gltf = load.run(bytes);
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    EXPECT_EQ(count_with<kelvra_mesh::Mesh3d>(load.scene_world("Scene0")), 1U);
    EXPECT_EQ(count_with<MaterialOfMesh>(load.scene_world("Scene0")), 1U);
    EXPECT_EQ(count_with<kelvra_animation::player::AnimationPlayer>(load.scene_world("Scene0")), 1U);
  }
}

TEST(GltfImport, APathThatIsNotUtf8FailsThoughTheFileIsValid) {
  DirectImport load;
  const std::vector<std::uint8_t> bytes = rig_file();
  auto gltf = load.run(bytes, {}, "models/\xff\xfe.glb");
  ASSERT_FALSE(gltf.has_value());
  EXPECT_EQ(gltf.error().kind(), GltfError::Kind::Gltf);
  EXPECT_EQ(gltf.error().to_string(), "invalid glTF file: Gltf file name invalid");
  EXPECT_NE(gltf.error().debug_string().find("InvalidInput"), std::string::npos) << gltf.error().debug_string();
}

// A load through the server that fails late (the cycle check comes after the meshes and materials
// are made) publishes nothing of what it made.
TEST(GltfImport, AFailedImportPublishesNone) {
  ImportApp a;
  const std::vector<std::uint8_t> bytes = rig_file(true);
  a.t.write("cycle.glb", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const Handle<Gltf> handle = a.t.server().load<Gltf>("cycle.glb");
  std::optional<GltfError> error;
  ASSERT_TRUE(kelvra_asset::testing::await_load(
      a.t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { error = kelvra_asset::testing::loader_error_of<GltfError>(e); }));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), GltfError::Kind::CircularChildren);
  for (int frame = 0; frame < 3; ++frame) a.t.app.update();
  EXPECT_EQ(a.t.assets<Gltf>().len(), 0U);
  EXPECT_EQ(a.t.assets<GltfMesh>().len(), 0U);
  EXPECT_EQ(a.t.assets<GltfNode>().len(), 0U);
  EXPECT_EQ(a.t.assets<StandardMaterial>().len(), 0U);
  EXPECT_EQ(a.t.assets<kelvra_mesh::Mesh>().len(), 0U);
  EXPECT_EQ(a.t.assets<kelvra_image::Image>().len(), 0U);
  EXPECT_EQ(a.t.assets<kelvra_mesh::SkinnedMeshInverseBindposes>().len(), 0U);
}

}  // namespace kelvra_gltf::loader::load_gltf_test
