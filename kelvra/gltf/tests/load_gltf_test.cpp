#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "kelvra_gltf/loader/extension_support.hpp"
#include "kelvra_gltf/loader/import_cost.hpp"

#include "counting_allocator.hpp"
#include "gltf_app_support.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_animation/graph.hpp>
#include <kelvra_animation/player.hpp>
#include <kelvra_asset/io/file.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server/info.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_loader.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_tasks/future.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/concat.hpp>
#include <platform/gltf/parser.hpp>
#include <platform/gltf_writer/base64.hpp>
#include <platform/gltf_writer/glb.hpp>
#include <platform/gltf_writer/png.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/death_test.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Writer records with the members a test names; the rest keep their defaults.
writer::Node node(std::string name, std::optional<std::uint32_t> mesh = {}, std::optional<std::uint32_t> skin = {}) {
  writer::Node out;
  out.name = std::move(name);
  out.mesh = mesh;
  out.skin = skin;
  return out;
}
writer::Node placed(std::string name, std::array<float, 3> translation) {
  writer::Node out = node(std::move(name));
  out.translation = translation;
  return out;
}
writer::Material textured(std::string name, std::uint32_t texture) {
  writer::Material out;
  out.name = std::move(name);
  out.base_color_texture = texture;
  return out;
}
writer::Skin skin_of(std::string name, std::vector<std::uint32_t> joints, std::uint32_t bindposes) {
  writer::Skin out;
  out.name = std::move(name);
  out.joints = std::move(joints);
  out.inverse_bind_matrices = bindposes;
  return out;
}
writer::AnimationSampler linear(std::uint32_t input, std::uint32_t output) {
  writer::AnimationSampler out;
  out.input = input;
  out.output = output;
  return out;
}
writer::Light light(std::string name, writer::LightType type, float intensity, std::optional<float> range = {}) {
  writer::Light out;
  out.name = std::move(name);
  out.type = type;
  out.intensity = intensity;
  out.range = range;
  return out;
}

// A small rig: scene 0 holds "Root" with the skinned, textured "Body" and the animated joint "Hips";
// skin 1 ("Spare") is used by no node. With `cycle`, "Hips" also lists "Root" as its child.
std::vector<std::uint8_t> rig_file(bool cycle = false) {
  writer::Document doc;
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(writer::encode_png(2, 2, writer::PngChannels::Rgba, pixels)));
  const std::uint32_t material = doc.add_material(textured("Skin", texture));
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
  doc.add_skin(skin_of("Main", {2}, bindposes));
  doc.add_skin(skin_of("Spare", {2}, bindposes));
  doc.add_node(node("Root"));
  doc.add_node(node("Body", mesh, 0));
  doc.add_node(node("Hips"));
  doc.add_child(0, 1);
  doc.add_child(0, 2);
  if (cycle) doc.add_child(2, 0);
  const std::array<float, 2> times{0, 1};
  const std::array<float, 8> rotations{0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f};
  doc.add_animation(
      {.name = "Turn",
       .channels = {{.sampler = 0, .node = 2, .path = writer::TargetPath::Rotation}},
       .samplers = {linear(doc.add_floats(times, writer::AccessorType::Scalar, true, writer::ViewTarget::None),
                           doc.add_floats(rotations, writer::AccessorType::Vec4, false, writer::ViewTarget::None))}});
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
                                                std::uint64_t budget = platform::gltf::ByteBudget::DEFAULT_BYTES) {
    context.emplace(t.server(), AssetPath::parse("models/rig.glb").into_owned(), false, false);
    return kelvra_tasks::block_on(load_gltf(loader, bytes, *context, settings, budget));
  }
  // The import drawing from `budget`; `on_start` runs right before it starts.
  template <class OnStart>
  platform::base::Expected<Gltf, GltfError> run_under(std::span<const std::uint8_t> bytes,
                                                      platform::gltf::ByteBudget& budget, OnStart&& on_start) {
    context.reset();
    context.emplace(t.server(), AssetPath::parse("models/rig.glb").into_owned(), false, false);
    const GltfLoaderSettings settings;
    auto importing = load_gltf(loader, bytes, *context, settings, budget);
    on_start();
    return kelvra_tasks::block_on(std::move(importing));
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
  // The sub-asset stored as `label`, when it is an A.
  template <class A>
  [[nodiscard]] const A* asset(std::string_view label) const {
    for (const auto& [text, labeled] : context->parts_by_label()) {
      if (text.view() == label) return labeled.loaded().template get<A>();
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
      if (const GltfNode* record = labeled.loaded().get<GltfNode>()) {
        EXPECT_FALSE(record->animation_root) << text.view();
      }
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

// An import draws every decoded byte from one budget: a file that needs more fails with a message
// (here the picture, the first thing decoded), however small the budget.
TEST(GltfImport, AFileOverItsBudgetFailsWithAMessage) {
  const std::vector<std::uint8_t> bytes = rig_file();
  for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{40}, std::uint64_t{200}}) {
    SCOPED_TRACE(budget);
    DirectImport load;
    auto gltf = load.run(bytes, {}, budget);
    ASSERT_FALSE(gltf.has_value());
    EXPECT_FALSE(gltf.error().to_string().empty());
  }
  // The file's records, its sub-assets (a scene world among them) and its decoded data fit in 256 KiB.
  DirectImport load;
  EXPECT_TRUE(load.run(bytes, {}, std::uint64_t{1} << 18).has_value());
}

// Loads `path` through the server; the loader's error, or none when the load succeeded.
std::optional<GltfError> server_load_error(GltfApp& t, std::string_view path, std::span<const std::uint8_t> bytes) {
  t.write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const Handle<Gltf> handle = t.server().load<Gltf>(std::string(path));
  std::optional<GltfError> error;
  EXPECT_TRUE(kelvra_asset::testing::await_load(
      t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { error = kelvra_asset::testing::loader_error_of<GltfError>(e); }));
  return error;
}

TEST(GltfImport, APathThatIsNotUtf8FailsThoughTheFileIsValid) {
  ImportApp a;
  const std::vector<std::uint8_t> bytes = rig_file();
  const std::optional<GltfError> error = server_load_error(a.t, "\xff\xfe.glb", bytes);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), GltfError::Kind::Gltf);
  EXPECT_EQ(error->to_string(), "invalid glTF file: Gltf file name invalid");
  EXPECT_NE(error->debug_string().find("InvalidInput"), std::string::npos) << error->debug_string();
  EXPECT_FALSE(server_load_error(a.t, "plain.glb", bytes).has_value());
}

// Whether `text` holds a control character raw: a C0 control (the line feed too), DEL or a C1 control.
bool holds_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Names from outside (the file's own name, a buffer's URI, an extension's name in the document)
// that hold control characters reach the load's records escaped, each record on one line, so that
// a file can neither clear the terminal nor write a line that passes for a record of its own; an
// ordinary name stays as it is.
TEST(GltfImport, NamesFromOutsideReachTheLoadsRecordsEscaped) {
  const struct {
    std::string file;  // the file's name, without ".gltf"
    std::string uri;   // the buffer's URI as written, percent-encoded, without ".bin"
    std::string json;  // the extension's name as written in the document, after "EXT_"
    std::string shown;
  } cases[] = {
      {"tree", "tree", "tree", "tree"},
      {"a\x1B[2J", "a%1B%5B2J", "a\\u001b[2J", "a\\u{1b}[2J"},
      {"one\ntwo", "one%0Atwo", "one\\ntwo", "one\\ntwo"},
      {"tab\tcr\r", "tab%09cr%0D", "tab\\tcr\\r", "tab\\tcr\\r"},
      {"del\x7F c1\xC2\x9B", "del%7F%20c1%C2%9B", "del\\u007f c1\\u009b", "del\\u{7f} c1\\u{9b}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ImportApp a;
    const std::string text = R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_)" + c.json +
                             R"("],"buffers":[{"uri":")" + c.uri + R"(.bin","byteLength":4}]})";
    const platform::log::CaptureLogs logs;
    const std::optional<GltfError> error = server_load_error(
        a.t, c.file + ".gltf", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(error.has_value());
    // The load's task writes its failure's record after it has told the world, so the record may
    // come a moment after the handle is seen to fail.
    const auto holds_error = [&] {
      for (const auto& record : logs.records()) {
        if (record.level == platform::log::Level::Error) return true;
      }
      return false;
    };
    ASSERT_TRUE(platform::testing::wait_until(holds_error)) << "the load's failure was never written";
    std::vector<std::string> warned;
    std::vector<std::string> failed;
    for (const auto& record : logs.records()) {
      EXPECT_FALSE(holds_raw_control(record.message)) << record.message;
      if (record.level == platform::log::Level::Warn) warned.push_back(record.message);
      if (record.level == platform::log::Level::Error) failed.push_back(record.message);
    }
    EXPECT_EQ(warned, (std::vector<std::string>{"The glTF extension EXT_" + c.shown +
                                                " is not supported; the file loads without it"}));
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_TRUE(failed[0].starts_with("Failed to load asset '" + c.shown + ".gltf' with asset loader '"))
        << failed[0];
    EXPECT_NE(failed[0].find(c.shown + ".bin"), std::string::npos) << failed[0];
  }
  // A NUL byte, which no file name holds, in the URI and the extension's name.
  ImportApp a;
  const std::string text =
      R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_a\u0000b"],"buffers":[{"uri":"a%00b.bin","byteLength":4}]})";
  const platform::log::CaptureLogs logs;
  const std::optional<GltfError> error = server_load_error(
      a.t, "nul.gltf", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), GltfError::Kind::InvalidBufferUri);
  std::vector<std::string> messages;
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.message.find('\0'), std::string::npos) << record.message;
    messages.push_back(record.message);
  }
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[0], "The glTF extension EXT_a\\0b is not supported; the file loads without it");
  EXPECT_NE(messages[1].find("invalid buffer uri: a\\0b.bin"), std::string::npos) << messages[1];
}

// A load through the server that fails late (the cycle check comes after the meshes and materials
// are made) publishes nothing of what it made.
TEST(GltfImport, AFailedImportPublishesNone) {
  ImportApp a;
  const std::optional<GltfError> error = server_load_error(a.t, "cycle.glb", rig_file(true));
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


// ---- Pictures in files of their own ---------------------------------------------------------------

// A unit box whose material's base colour is the picture file `picture`, and one more texture, of
// the file `spare`: with `clearcoat` the material names it only in its KHR_materials_clearcoat
// extension (whose textures the import does not read), else no material names it.
std::vector<std::uint8_t> box_file(const std::string& picture, const std::string& spare, bool clearcoat) {
  writer::Document doc;
  const std::uint32_t texture = doc.add_texture(doc.add_image_file(picture));
  const std::uint32_t spare_texture = doc.add_texture(doc.add_image_file(spare));
  const std::uint32_t material = doc.add_material(textured("Crate", texture));
  if (clearcoat) {
    doc.material_detail(material).extensions = {
        {"KHR_materials_clearcoat",
         R"({"clearcoatFactor": 1, "clearcoatTexture": {"index": )" + std::to_string(spare_texture) + "}}"}};
  }
  std::vector<float> positions, uvs;
  for (std::uint32_t corner = 0; corner < 8; ++corner) {
    positions.insert(positions.end(), {static_cast<float>(corner & 1), static_cast<float>((corner >> 1) & 1),
                                       static_cast<float>((corner >> 2) & 1)});
    uvs.insert(uvs.end(), {static_cast<float>(corner & 1), static_cast<float>((corner >> 1) & 1)});
  }
  const std::vector<std::uint32_t> indices{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  const std::uint32_t mesh = doc.add_mesh(
      {.name = "Box",
       .primitives = {{.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)},
                                      {"TEXCOORD_0", doc.add_floats(uvs, writer::AccessorType::Vec2, false)}},
                       .indices = doc.add_indices(indices),
                       .material = material}}});
  doc.add_scene({.name = "Crate", .nodes = {doc.add_node(node("Box", mesh))}});
  return doc.write_glb();
}

// The import app with the image loader, so that picture files load.
struct PictureFilesApp {
  explicit PictureFilesApp(kelvra_app::TaskPoolOptions pools = {}) : t({}, std::move(pools)) {
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<StandardMaterial>(t.app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(t.app);
    kelvra_asset::init_asset<kelvra_animation::AnimationClip>(t.app);
    kelvra_asset::init_asset<kelvra_scene::scene::Scene>(t.app);
    t.server().register_loader(kelvra_image::image_loader::ImageLoader(kelvra_image::image::CompressedFormatSupport()));
    t.app.finish();
  }
  GltfApp t;
};

// Loads box files (a texture no material uses, and one only an unread extension names) `rounds`
// times each, every round under new file names; each reaches loaded-with-dependencies, its
// material's picture loaded, and nothing ever asked for the spare picture. The first failed check
// is returned, else none.
std::optional<std::string> load_boxes(PictureFilesApp& a, int rounds) {
  const std::vector<std::uint8_t> png = writer::encode_png(2, 2, writer::PngChannels::Rgba, std::vector<std::uint8_t>(16, 77));
  const std::string_view png_text(reinterpret_cast<const char*>(png.data()), png.size());
  std::filesystem::create_directories(a.t.folder / "crates");
  for (int round = 0; round < rounds; ++round) {
    for (const bool clearcoat : {false, true}) {
      const std::string name = "crates/box" + std::to_string(round) + (clearcoat ? "c" : "u");
      a.t.write(name + ".png", png_text);
      a.t.write(name + "-spare.png", png_text);
      const std::vector<std::uint8_t> box =
          box_file("box" + std::to_string(round) + (clearcoat ? "c" : "u") + ".png",
                   "box" + std::to_string(round) + (clearcoat ? "c" : "u") + "-spare.png", clearcoat);
      a.t.write(name + ".glb", std::string_view(reinterpret_cast<const char*>(box.data()), box.size()));
      const Handle<Gltf> handle = a.t.server().load<Gltf>(name + ".glb");
      if (!a.t.run_until([&] { return a.t.server().is_loaded_with_dependencies(handle.id()); }))
        return name + " never reached loaded-with-dependencies";
      const Gltf& gltf = *a.t.assets<Gltf>().get(handle);
      const StandardMaterial* material = a.t.assets<StandardMaterial>().get(gltf.materials.at(0));
      if (material == nullptr || !material->base_color_texture) return name + ": no material picture";
      if (!a.t.server().is_loaded_with_dependencies(material->base_color_texture->id()))
        return name + ": the material's picture is not loaded";
      if (!a.t.server().get_handles_untyped(AssetPath::parse(name + "-spare.png")).empty())
        return name + ": a load of the spare picture was started";
    }
  }
  return std::nullopt;
}

TEST(GltfImport, TexturesNoMaterialReadsStartNoLoadAndTheFileLoadsWithItsDependencies) {
  PictureFilesApp a;
  const std::optional<std::string> failed = load_boxes(a, 10);
  EXPECT_FALSE(failed.has_value()) << *failed;
}

// Every dependency an import records is still held when it returns: a dependency whose handle went
// with the import (a picture load started for a texture no material keeps) would be forgotten by
// the server while the file waited on it. So the box files record their material's picture and not
// the spare one, and each dependency outlives the frame that handles dropped handles.
TEST(GltfImport, EveryDependencyOfAnImportIsHeld) {
  for (const bool clearcoat : {false, true}) {
    SCOPED_TRACE(clearcoat);
    DirectImport load;
    auto gltf = load.run(box_file("crate.png", "spare.png", clearcoat));
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    load.t.app.update();
    EXPECT_FALSE(load.context->dependency_ids().empty());
    for (const kelvra_asset::UntypedAssetId& id : load.context->dependency_ids()) {
      EXPECT_TRUE(load.t.server().get_load_states(id).has_value()) << id.to_string();
    }
    EXPECT_TRUE(load.t.server().get_handles_untyped(AssetPath::parse("models/spare.png")).empty());
    const auto crate = load.t.server().get_handles_untyped(AssetPath::parse("models/crate.png"));
    ASSERT_EQ(crate.size(), 1U);
    EXPECT_TRUE(load.context->dependency_ids().contains(crate[0].id()));
  }
}

// The same on one IO worker (the race the dropped loads ran showed most there), in a process of its
// own since the pools are made once per process.
using GltfImportDeathTest = platform::testing::IsolatedTest;

void load_boxes_on_one_worker() {
  kelvra_app::TaskPoolOptions pools;
  pools.total_min = pools.total_max = 1;
  pools.io = {1, 1, 1.0f};
  PictureFilesApp a(pools);
  if (kelvra_tasks::IoTaskPool::get().worker_count() != 1) platform::testing::child_fail("one IO worker");
  if (const std::optional<std::string> failed = load_boxes(a, 10)) platform::testing::child_fail(failed->c_str());
  std::exit(0);
}

TEST_F(GltfImportDeathTest, TexturesNoMaterialReadsStartNoLoadOnOneWorker) {
  EXPECT_EXIT(load_boxes_on_one_worker(), ::testing::ExitedWithCode(0), "");
}

// ---- Decoded bytes charged before they are spent ---------------------------------------------------

// The markers of a baseline colour JPEG of this size up to its scan, and no picture data: enough
// for its header to be read, not for it to decode.
std::vector<std::uint8_t> jpeg_header(std::uint16_t width, std::uint16_t height) {
  const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  return {0xFF, 0xD8,                                                                       // SOI
          0xFF, 0xC0, 0x00, 0x11, 8, hi(height), lo(height), hi(width), lo(width), 3,       // SOF0
          1,    0x11, 0,    2,    0x11, 0, 3, 0x11, 0,                                      //
          0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0,                            // SOS
          0xFF, 0xD9};                                                                      // EOI
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A .gltf text whose only texture is the picture `picture` in a data URI of `mime_type`.
std::string one_picture_file(std::span<const std::uint8_t> picture, std::string_view mime_type) {
  return R"({"asset":{"version":"2.0"},"textures":[{"source":0}],"images":[{"uri":"data:)" + std::string(mime_type) +
         ";base64," + writer::encode_base64(picture) + R"("}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})";
}

// A picture is charged from its header before it is decoded, so a JPEG claiming 8192 x 8192
// pixels (256 MiB once decoded) or 6000 x 6000 (144 MB), both within what one image may take, is
// refused under a budget of 64 MiB, naming the image and both sizes, without a pixel decoded (these
// have no picture data: decoding them would fail otherwise). One within the budget gets past the
// charge to the decoder; one past the limit of one image says that limit.
TEST(GltfImport, APictureIsRefusedFromItsHeaderBeforeDecoding) {
  constexpr std::uint64_t BUDGET = std::uint64_t{64} << 20;
  for (const std::uint16_t side : {std::uint16_t{8192}, std::uint16_t{6000}}) {
    SCOPED_TRACE(side);
    DirectImport load;
    auto gltf = load.run(bytes_of(one_picture_file(jpeg_header(side, side), "image/jpeg")), {}, BUDGET);
    ASSERT_FALSE(gltf.has_value());
    EXPECT_EQ(gltf.error().kind(), GltfError::Kind::OverBudget);
    // What remains is the budget less the document's few records and the charge for what the
    // import makes of them (a texture, an image, a scene).
    const std::string message = gltf.error().to_string();
    EXPECT_TRUE(
        message.starts_with(fmt::format("the decoded pixels of image 0 would exceed the load's memory "
                                        "budget: it takes {} bytes, and the load may still hold ",
                                        std::uint64_t{side} * side * 4)))
        << message;
    const auto* refusal = gltf.error().get_if<GltfError::OverBudget>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_GT(refusal->remaining, BUDGET - (std::uint64_t{64} << 10));
    EXPECT_LT(refusal->remaining, BUDGET);
    EXPECT_TRUE(message.ends_with(fmt::format(" {} bytes", refusal->remaining))) << message;
  }
  DirectImport load;
  auto small = load.run(bytes_of(one_picture_file(jpeg_header(1024, 1024), "image/jpeg")), {}, BUDGET);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().kind(), GltfError::Kind::ImageError);
  EXPECT_EQ(small.error().to_string().find("memory budget"), std::string::npos) << small.error().to_string();

  DirectImport huge;
  auto over = huge.run(bytes_of(one_picture_file(jpeg_header(16384, 16384), "image/jpeg")), {}, BUDGET);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(
      over.error().to_string(),
      "image 0 would exceed the memory limit of one image: it decodes to 1073741824 bytes, more than the "
      "536870912 bytes an image may take");
}

// The parser's records draw from the same budget: a compact array of nodes is refused naming the
// node where the budget ran out, as a malformed file.
TEST(GltfImport, TheDocumentsRecordsAreChargedToTheBudget) {
  std::string nodes;
  for (int i = 0; i < 5000; ++i) nodes += i == 0 ? "{}" : ",{}";
  const std::string text = R"({"asset":{"version":"2.0"},"nodes":[)" + nodes + "]}";
  DirectImport load;
  auto refused = load.run(bytes_of(text), {}, std::uint64_t{256} << 10);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), GltfError::Kind::Gltf);
  EXPECT_TRUE(refused.error().to_string().starts_with("invalid glTF file: node ")) << refused.error().to_string();
  EXPECT_TRUE(refused.error().to_string().ends_with(
      ": the document's records would take more than the load may still hold"))
      << refused.error().to_string();
  DirectImport roomy;
  auto read = roomy.run(bytes_of(text));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->nodes.size(), 5000U);
}

// `count` copies of `item` (each "#" in it replaced by the copy's number), comma-separated.
std::string repeated(std::string_view item, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    for (const char c : item) {
      if (c == '#') {
        out += std::to_string(i);
      } else {
        out += c;
      }
    }
  }
  return out;
}

// Files of a few thousand empty objects of one kind. What the import makes for them (sub-assets,
// records, scene entities) is charged before the first of it is made: under a budget that holds the
// parser's records and half of that, each fails with the budget's error naming the counts, having
// added no sub-asset; under the default budget each loads.
TEST(GltfImport, WhatTheImportMakesPerObjectIsChargedBeforeAnyOfItIsMade) {
  constexpr std::size_t N = 2000;
  const std::string accessor = R"({"componentType":5126,"count":1,"type":"SCALAR"})";
  const struct Case {
    const char* name;
    std::string members;
  } cases[] = {
      {"nodes", R"("nodes":[)" + repeated("{}", N) + "]"},
      {"materials", R"("materials":[)" + repeated("{}", N) + "]"},
      {"meshes", R"("meshes":[)" + repeated(R"({"primitives":[{"attributes":{}}]})", N) + "]"},
      {"primitives", R"("meshes":[{"primitives":[)" + repeated(R"({"attributes":{}})", N) + "]}]"},
      {"accessors", R"("meshes":[{"primitives":[{"attributes":{)" + repeated(R"("_A#":#)", N) +
                        R"(}}]}],"accessors":[)" + repeated(accessor, N) + "]"},
      {"scene children", R"("nodes":[{}],"scenes":[{"nodes":[)" + repeated("0", N) + "]}]"},
      {"scenes", R"("scenes":[)" + repeated("{}", N) + "]"},
      {"skins", R"("nodes":[{}],"skins":[)" + repeated(R"({"joints":[0]})", N) + "]"},
      {"animations", R"("animations":[)" + repeated(R"({"channels":[],"samplers":[]})", N) + "]"},
  };
  platform::log::CaptureLogs logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = R"({"asset":{"version":"2.0"},)" + c.members + "}";
    platform::gltf::ByteBudget measure(platform::gltf::ByteBudget::DEFAULT_BYTES);
    auto document = platform::gltf::parse_json(text, measure);
    ASSERT_TRUE(document) << document.error().message;
    const std::uint64_t records = platform::gltf::ByteBudget::DEFAULT_BYTES - measure.remaining();
    const std::uint64_t made = import_record_bytes(*document, {});
    // Each object costs the import more than its parsed record.
    EXPECT_GE(made, N * ATTRIBUTE_BYTES);

    DirectImport load;
    auto refused = load.run(bytes_of(text), {}, records + made / 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
    const std::string message = refused.error().to_string();
    EXPECT_TRUE(message.starts_with("the sub-assets and records of ")) << message;
    EXPECT_TRUE(message.ends_with(fmt::format(" would exceed the load's memory budget: it takes {} bytes, and "
                                              "the load may still hold {} bytes",
                                              made, made / 2)))
        << message;
    EXPECT_TRUE(load.context->parts_by_label().empty());

    DirectImport roomy;
    auto read = roomy.run(bytes_of(text));
    EXPECT_TRUE(read.has_value()) << read.error().to_string();
  }
}

// Loads a file of as many empty objects as KELVRA_GLTF_EMPTY_COUNT says (2,000,000 by default) of
// the kind KELVRA_GLTF_EMPTY_KIND names (nodes by default; materials, meshes, scenes) through the
// asset server, for measuring the peak memory and time of such a load by hand:
//   KELVRA_GLTF_EMPTY_COUNT=300000 /usr/bin/time -v kelvra_gltf_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_ALoadOfManyEmptyObjects*'
TEST(GltfImport, DISABLED_ALoadOfManyEmptyObjects) {
  const char* count_text = std::getenv("KELVRA_GLTF_EMPTY_COUNT");
  const char* kind_text = std::getenv("KELVRA_GLTF_EMPTY_KIND");
  const std::size_t count = count_text != nullptr ? std::strtoull(count_text, nullptr, 10) : 2000000;
  const std::string kind = kind_text != nullptr ? kind_text : "nodes";
  const std::string item = kind == "meshes" ? R"({"primitives":[{"attributes":{}}]})" : "{}";
  const std::string text = R"({"asset":{"version":"2.0"},")" + kind + R"(":[)" + repeated(item, count) + "]}";
  std::uint64_t records = 0;
  std::uint64_t made = 0;
  {
    platform::gltf::ByteBudget measure(platform::gltf::ByteBudget::DEFAULT_BYTES);
    if (auto document = platform::gltf::parse_json(text, measure)) {
      records = platform::gltf::ByteBudget::DEFAULT_BYTES - measure.remaining();
      made = import_record_bytes(*document, {});
    }
  }
  ImportApp a;
  a.t.write("many.gltf", text);
  const Handle<Gltf> handle = a.t.server().load<Gltf>(std::string("many.gltf"));
  std::string outcome = "loaded";
  EXPECT_TRUE(kelvra_asset::testing::await_load(
      a.t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { outcome = e.to_string(); }));
  std::printf("%zu empty %s (%zu bytes of text; records %llu bytes, import estimate %llu bytes): %s\n", count,
              kind.c_str(), text.size(), static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(made), outcome.c_str());
}

// A generated file of one hostile shape: the glTF file and the files beside it (by name).
struct HostileFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::string, std::string>> beside;
};

// A buffer of `bytes` zeros (a multiple of 3) as a data URI.
std::string zeros_buffer(std::size_t bytes) {
  return fmt::format(R"({{"byteLength":{},"uri":"data:application/octet-stream;base64,{}"}})", bytes,
                     std::string(bytes / 3 * 4, 'A'));
}

std::string gltf_text(std::string_view members) {
  return R"({"asset":{"version":"2.0"},)" + std::string(members) + "}";
}

// `json` and `bin` in a binary container.
std::vector<std::uint8_t> glb_of(std::string json, std::size_t bin_bytes) {
  json.resize((json.size() + 3) / 4 * 4, ' ');
  bin_bytes = (bin_bytes + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::size_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put(0x46546C67U);
  put(2);
  put(12 + 8 + json.size() + 8 + bin_bytes);
  put(json.size());
  put(0x4E4F534AU);
  out.insert(out.end(), json.begin(), json.end());
  put(bin_bytes);
  put(0x004E4942U);
  out.resize(out.size() + bin_bytes, 0);
  return out;
}

// One triangle's positions in buffer `buffer`, as accessor 0 over view 0.
constexpr std::string_view TRIANGLE_ACCESSOR =
    R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}])";

// n buffers of `buffer` (each on one source of 5 KiB x n), the last read by a mesh of one triangle.
std::string buffers_read_by_one_mesh(const std::string& buffer, std::size_t n) {
  return fmt::format(
      R"("buffers":[{}],"bufferViews":[{{"buffer":{},"byteLength":36}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}}],"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}])",
      repeated(buffer, n), n - 1);
}

bool one_triangle_mesh(const Gltf& gltf, const DirectImport& load, std::size_t) {
  const auto* mesh = load.asset<kelvra_mesh::Mesh>("Mesh0/Primitive0");
  return gltf.meshes.size() == 1 && mesh != nullptr && mesh->count_vertices() == 3;
}

// Whether each of the n primitives of mesh 0 was made and `holds` for it.
template <class Holds>
bool every_primitive(const DirectImport& load, std::size_t n, Holds holds) {
  for (std::size_t p = 0; p < n; ++p) {
    const auto* mesh = load.asset<kelvra_mesh::Mesh>(fmt::format("Mesh0/Primitive{}", p));
    if (mesh == nullptr || !holds(*mesh)) return false;
  }
  return true;
}

// A 4 x 4 picture carrying a private chunk of `bytes` zeros before its pixels, as a data URI's
// base64 payload: a large file of a small image.
std::string png_with_private_chunk(std::size_t bytes) {
  std::vector<std::uint8_t> png =
      writer::encode_png(4, 4, writer::PngChannels::Rgb, std::vector<std::uint8_t>(48, 200));
  std::vector<std::uint8_t> chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(bytes >> shift));
  for (const char c : std::string_view("prVt")) chunk.push_back(static_cast<std::uint8_t>(c));
  chunk.resize(chunk.size() + bytes, 0);
  const std::uint32_t crc = writer::crc32(std::span(chunk).subspan(4));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  constexpr std::size_t AFTER_HEADER = 8 + 25;
  png.insert(png.begin() + AFTER_HEADER, chunk.begin(), chunk.end());
  return writer::encode_base64(png);
}

// `pictures` images, each a data URI `uri` of its own, and a texture of each.
std::string pictures_of(std::size_t pictures, const std::string& uri) {
  std::string textures;
  for (std::size_t i = 0; i < pictures; ++i) textures += fmt::format(R"({}{{"source":{}}})", i == 0 ? "" : ",", i);
  return gltf_text(fmt::format(R"("images":[{}],"textures":[{}])",
                               repeated(R"({"uri":")" + uri + R"("})", pictures), textures));
}

bool every_picture(const DirectImport& load, std::size_t pictures) {
  for (std::size_t i = 0; i < pictures; ++i) {
    const auto* image = load.asset<kelvra_image::Image>(fmt::format("Texture{}", i));
    if (image == nullptr || image->texture_descriptor.size.width != 4) return false;
  }
  return true;
}

// Each shape at scale n, as a file a hostile or careless writer may give: a few bytes of file
// whose counts would make the import hold many times the budget if it copied, or read again, what
// several parts share. The primitives that share a list are points, which keep their indices and
// vertices as the file gives them (a triangle list without normals is un-indexed).
const struct HostileShape {
  const char* name;
  HostileFile (*make)(std::size_t n);
  // The scale of the test below, and whether that scale fits a budget of 8 MiB.
  std::size_t test_scale;
  bool fits_small_budget;
  // What an intact load of scale n holds: every primitive with what its file gives it.
  bool (*intact)(const Gltf& gltf, const DirectImport& load, std::size_t n);
} HOSTILE_SHAPES[] = {
    {"buffers on one data chunk",
     [](std::size_t n) {
       return HostileFile{
           glb_of(gltf_text(buffers_read_by_one_mesh(fmt::format(R"({{"byteLength":{}}})", 5120 * n), n)),
                  5120 * n),
           {}};
     },
     64, true, one_triangle_mesh},
    {"buffers on one file",
     [](std::size_t n) {
       const std::string buffer = fmt::format(R"({{"byteLength":{},"uri":"shared.bin"}})", 5120 * n);
       return HostileFile{bytes_of(gltf_text(buffers_read_by_one_mesh(buffer, n))),
                          {{"shared.bin", std::string(5120 * n, '\0')}}};
     },
     64, true, one_triangle_mesh},
    {"morph target names every primitive shares",
     [](std::size_t n) {
       // n primitives with a morph target each, on a mesh naming n targets of 32 letters.
       const std::string members = fmt::format(
           R"("buffers":[{}],{},"meshes":[{{"extras":{{"targetNames":[{}]}},"primitives":[{}]}}])",
           zeros_buffer(36), TRIANGLE_ACCESSOR, repeated(R"(")" + std::string(32, 'n') + R"(")", n),
           repeated(R"({"attributes":{"POSITION":0},"targets":[{"POSITION":0}]})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     400, false,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(load, n, [n](const kelvra_mesh::Mesh& mesh) {
         return mesh.morph_target_names() && mesh.morph_target_names()->size() == n;
       });
     }},
    {"many small scenes",
     [](std::size_t n) {
       // n scenes, each of the same two nodes with a mesh.
       const std::string members = fmt::format(
           R"("buffers":[{}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}],"nodes":[{{"mesh":0}},{{"mesh":0}}],"scenes":[{}])",
           zeros_buffer(36), TRIANGLE_ACCESSOR, repeated(R"({"nodes":[0,1]})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     400, false,
     [](const Gltf& gltf, const DirectImport& load, std::size_t n) {
       return gltf.scenes.size() == n && count_with<kelvra_mesh::Mesh3d>(load.scene_world("Scene0")) == 2 &&
              count_with<kelvra_mesh::Mesh3d>(load.scene_world(fmt::format("Scene{}", n - 1))) == 2;
     }},
    {"primitives sharing one index accessor",
     [](std::size_t n) {
       // n primitives on one list of 1500 x n indices.
       const std::size_t count = 1500 * n;
       const std::string members = fmt::format(
           R"("buffers":[{},{}],"bufferViews":[{{"buffer":0,"byteLength":36}},{{"buffer":1,"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}},{{"bufferView":1,"componentType":5125,"count":{},"type":"SCALAR"}}],"meshes":[{{"primitives":[{}]}}])",
           zeros_buffer(36), zeros_buffer(4 * count), 4 * count, count,
           repeated(R"({"attributes":{"POSITION":0},"indices":1,"mode":0})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     64, false,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(load, n, [n](const kelvra_mesh::Mesh& mesh) {
         return mesh.indices() && mesh.indices()->len() == 1500 * n;
       });
     }},
    {"primitives sharing one position accessor",
     [](std::size_t n) {
       // n primitives on one list of 500 x n positions.
       const std::size_t count = 500 * n;
       const std::string members = fmt::format(
           R"("buffers":[{}],"bufferViews":[{{"buffer":0,"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}}],"meshes":[{{"primitives":[{}]}}])",
           zeros_buffer(12 * count), 12 * count, count,
           repeated(R"({"attributes":{"POSITION":0},"mode":0})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     40, false,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(
           load, n, [n](const kelvra_mesh::Mesh& mesh) { return mesh.count_vertices() == 500 * n; });
     }},
    {"one scene of many nodes",
     [](std::size_t n) {
       // The other side of the scenes' charge: one scene of n nodes with a mesh, as a large level is.
       const std::string members = fmt::format(
           R"("buffers":[{}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}],"nodes":[{}],"scenes":[{{"nodes":[{}]}}])",
           zeros_buffer(36), TRIANGLE_ACCESSOR, repeated(R"({"mesh":0})", n), repeated("#", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     200, true,
     [](const Gltf& gltf, const DirectImport& load, std::size_t n) {
       return gltf.scenes.size() == 1 && count_with<kelvra_mesh::Mesh3d>(load.scene_world("Scene0")) == n;
     }},
    {"a huge sparse count",
     [](std::size_t n) {
       // Positions of 200,000 x n vertices from one sparse entry.
       const std::string members = fmt::format(
           R"("buffers":[{}],"bufferViews":[{{"buffer":0,"byteLength":4}},{{"buffer":0,"byteOffset":4,"byteLength":12}}],"accessors":[{{"componentType":5126,"count":{},"type":"VEC3","sparse":{{"count":1,"indices":{{"bufferView":0,"componentType":5125}},"values":{{"bufferView":1}}}}}}],"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"mode":0}}]}}])",
           zeros_buffer(18), 200000 * n);
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     4, false,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       const auto* mesh = load.asset<kelvra_mesh::Mesh>("Mesh0/Primitive0");
       return mesh != nullptr && mesh->count_vertices() == 200000 * n;
     }},
    {"triangles sharing one position accessor, without normals",
     [](std::size_t n) {
       // n triangle lists on one list of 600 x n positions: each computes its flat normals.
       const std::size_t count = 600 * n;
       const std::string members = fmt::format(
           R"("buffers":[{}],"bufferViews":[{{"buffer":0,"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}}],"meshes":[{{"primitives":[{}]}}])",
           zeros_buffer(12 * count), 12 * count, count, repeated(R"({"attributes":{"POSITION":0}})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     40, false,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(load, n, [n](const kelvra_mesh::Mesh& mesh) {
         return mesh.count_vertices() == 600 * n && mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_NORMAL) != nullptr;
       });
     }},
    {"triangles with a normal texture and no tangents",
     [](std::size_t n) {
       // n triangle lists on shared positions, normals and texture coordinates of 300 x n vertices,
       // whose material has a normal texture: each generates its tangents.
       const std::size_t count = 300 * n;
       const std::string png = writer::encode_base64(
           writer::encode_png(1, 1, writer::PngChannels::Rgb, std::vector<std::uint8_t>{128, 128, 255}));
       const std::string members = fmt::format(
           R"("buffers":[{}],"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC2"}}],"images":[{{"uri":"data:image/png;base64,{}"}}],"textures":[{{"source":0}}],"materials":[{{"normalTexture":{{"index":0}}}}],"meshes":[{{"primitives":[{}]}}])",
           zeros_buffer(12 * count), 12 * count, 8 * count, count, count, png,
           repeated(R"({"attributes":{"POSITION":0,"NORMAL":0,"TEXCOORD_0":1},"material":0})", n));
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     // The generation's lists go back to the budget after each primitive: the copies fit.
     16, true,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(load, n, [](const kelvra_mesh::Mesh& mesh) {
         return mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_TANGENT) != nullptr;
       });
     }},
    {"a file naming a large buffer file",
     [](std::size_t n) {
       // A few hundred bytes of text naming a file of n MiB.
       const std::string members = fmt::format(
           R"("buffers":[{{"byteLength":{},"uri":"large.bin"}}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}])",
           n << 20, TRIANGLE_ACCESSOR);
       return HostileFile{bytes_of(gltf_text(members)), {{"large.bin", std::string(n << 20, '\0')}}};
     },
     16, false, one_triangle_mesh},
    {"a binary chunk of many mebibytes",
     [](std::size_t n) {
       // A container whose data chunk of n MiB holds one triangle: the chunk is the file's own.
       const std::string members = fmt::format(
           R"("buffers":[{{"byteLength":{}}}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}])",
           n << 20, TRIANGLE_ACCESSOR);
       return HostileFile{glb_of(gltf_text(members), n << 20), {}};
     },
     16, true, one_triangle_mesh},
    {"a picture in a data URI with a large private chunk",
     [](std::size_t n) {
       // The only texture, a picture of 4 x 4 pixels in a file of n x 16 KiB.
       return HostileFile{
           bytes_of(pictures_of(1, "data:image/png;base64," + png_with_private_chunk(n << 14))), {}};
     },
     64, true, [](const Gltf&, const DirectImport& load, std::size_t) { return every_picture(load, 1); }},
    {"pictures in data URIs, each with a large private chunk",
     [](std::size_t n) {
       // Three pictures of 4 x 4 pixels, each in a file of n x 16 KiB: decoded from their text
       // once each, and held only while the pixels are made.
       return HostileFile{
           bytes_of(pictures_of(3, "data:image/png;base64," + png_with_private_chunk(n << 14))), {}};
     },
     64, true, [](const Gltf&, const DirectImport& load, std::size_t) { return every_picture(load, 3); }},
    {"a picture in a data URI with escapes and a large private chunk",
     [](std::size_t n) {
       // The only texture, whose URI of n x 20 KiB must be unescaped into a copy first.
       const std::string payload = png_with_private_chunk(n * 20480);
       const std::string uri = fmt::format("data:image/png;base64,%{:02X}{}", payload[0], payload.substr(1));
       return HostileFile{bytes_of(pictures_of(1, uri)), {}};
     },
     64, true, [](const Gltf&, const DirectImport& load, std::size_t) { return every_picture(load, 1); }},
    {"animation channels sharing one key list",
     [](std::size_t n) {
       // n nodes, each moved by a channel of its own over one list of 999 key times and values.
       constexpr std::size_t KEYS = 999;
       std::string channels;
       for (std::size_t i = 0; i < n; ++i) {
         channels += fmt::format(R"({}{{"sampler":0,"target":{{"node":{},"path":"translation"}}}})",
                                 i == 0 ? "" : ",", i);
       }
       const std::string members = fmt::format(
           R"("buffers":[{}],"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"SCALAR"}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}}],"nodes":[{}],"scenes":[{{"nodes":[{}]}}],"animations":[{{"channels":[{}],"samplers":[{{"input":0,"output":1}}]}}])",
           zeros_buffer(16 * KEYS), 4 * KEYS, 4 * KEYS, 12 * KEYS, KEYS, KEYS, repeated(R"({"name":"n#"})", n),
           repeated("#", n), channels);
       return HostileFile{bytes_of(gltf_text(members)), {}};
     },
     // Every channel's curve is refused (its key times do not rise), and each gives its lists back.
     400, true,
     [](const Gltf& gltf, const DirectImport& load, std::size_t) {
       const auto* clip = load.asset<kelvra_animation::AnimationClip>("Animation0");
       return gltf.animations.size() == 1 && clip != nullptr;
     }},
};

// Appends `value`'s bytes to `out`.
template <class T>
void put_bytes(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The 1x1 picture of a flat normal, as a data URI's payload.
std::string flat_normal_png() {
  return writer::encode_base64(
      writer::encode_png(1, 1, writer::PngChannels::Rgb, std::vector<std::uint8_t>{128, 128, 255}));
}

// Ordinary large files, not hostile: each step holds working memory for a while (the tangent
// generator's lists, the copy of a shared list, the indexed lists that un-indexing replaces) that the
// import frees before the next one, so the sum of what the steps ever made is many times what the
// import holds at one time. Their data is in a file beside them, "shapes.bin".
const struct OrdinaryShape {
  const char* name;
  HostileFile (*make)(std::size_t n);
  std::size_t test_scale;
  bool (*intact)(const Gltf& gltf, const DirectImport& load, std::size_t n);
} ORDINARY_SHAPES[] = {
    {"meshes of a grid each, with a normal texture and no tangents",
     [](std::size_t n) {
       // n meshes, each of its own accessors on one grid of 100 x 100 vertices (positions, normals,
       // texture coordinates and 16-bit indices), whose material has a normal texture.
       constexpr std::size_t SIDE = 100;
       constexpr std::size_t VERTICES = SIDE * SIDE;
       constexpr std::size_t CORNERS = (SIDE - 1) * (SIDE - 1) * 6;
       std::string bin;
       for (std::size_t z = 0; z < SIDE; ++z) {
         for (std::size_t x = 0; x < SIDE; ++x) {
           for (const float v : {static_cast<float>(x), 0.0f, static_cast<float>(z)}) put_bytes(bin, v);
         }
       }
       for (std::size_t i = 0; i < VERTICES; ++i) {
         for (const float v : {0.0f, 1.0f, 0.0f}) put_bytes(bin, v);
       }
       for (std::size_t z = 0; z < SIDE; ++z) {
         for (std::size_t x = 0; x < SIDE; ++x) {
           for (const float v : {static_cast<float>(x) / SIDE, static_cast<float>(z) / SIDE}) put_bytes(bin, v);
         }
       }
       for (std::size_t z = 0; z + 1 < SIDE; ++z) {
         for (std::size_t x = 0; x + 1 < SIDE; ++x) {
           const auto at = [](std::size_t cx, std::size_t cz) { return static_cast<std::uint16_t>(cz * SIDE + cx); };
           for (const std::uint16_t i : {at(x, z), at(x, z + 1), at(x + 1, z), at(x + 1, z), at(x, z + 1),
                                         at(x + 1, z + 1)}) {
             put_bytes(bin, i);
           }
         }
       }
       std::string accessors;
       std::string meshes;
       for (std::size_t m = 0; m < n; ++m) {
         accessors += fmt::format(
             R"({}{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}},{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC3"}},{{"bufferView":2,"componentType":5126,"count":{},"type":"VEC2"}},{{"bufferView":3,"componentType":5123,"count":{},"type":"SCALAR"}})",
             m == 0 ? "" : ",", VERTICES, VERTICES, VERTICES, CORNERS);
         meshes += fmt::format(
             R"({}{{"primitives":[{{"attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}},"indices":{},"material":0}}]}})",
             m == 0 ? "" : ",", 4 * m, 4 * m + 1, 4 * m + 2, 4 * m + 3);
       }
       const std::string members = fmt::format(
           R"("buffers":[{{"byteLength":{},"uri":"shapes.bin"}}],"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],"accessors":[{}],"images":[{{"uri":"data:image/png;base64,{}"}}],"textures":[{{"source":0}}],"materials":[{{"normalTexture":{{"index":0}}}}],"meshes":[{}])",
           bin.size(), 12 * VERTICES, 12 * VERTICES, 12 * VERTICES, 24 * VERTICES, 8 * VERTICES, 32 * VERTICES,
           2 * CORNERS, accessors, flat_normal_png(), meshes);
       return HostileFile{bytes_of(gltf_text(members)), {{"shapes.bin", std::move(bin)}}};
     },
     12,
     [](const Gltf& gltf, const DirectImport& load, std::size_t n) {
       if (gltf.meshes.size() != n) return false;
       for (std::size_t m = 0; m < n; ++m) {
         const auto* mesh = load.asset<kelvra_mesh::Mesh>(fmt::format("Mesh{}/Primitive0", m));
         if (mesh == nullptr || mesh->attribute(kelvra_mesh::Mesh::ATTRIBUTE_TANGENT) == nullptr) return false;
       }
       return true;
     }},
    {"primitives sharing their position and index lists, without normals",
     [](std::size_t n) {
       // 12 triangle lists on one list of 2,700 x n 32-bit indices into up to 60,000 positions:
       // each copies the lists, un-indexes them and computes its flat normals.
       const std::size_t corners = 2700 * n;
       const std::size_t vertices = std::min<std::size_t>(corners, 60000);
       std::string bin;
       for (std::size_t v = 0; v < vertices; ++v) {
         for (const float c : {static_cast<float>(v % 300), static_cast<float>(v / 300), static_cast<float>(v % 7)})
           put_bytes(bin, c);
       }
       for (std::size_t i = 0; i < corners; ++i) put_bytes(bin, static_cast<std::uint32_t>(i % vertices));
       const std::string members = fmt::format(
           R"("buffers":[{{"byteLength":{},"uri":"shapes.bin"}}],"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}},{{"bufferView":1,"componentType":5125,"count":{},"type":"SCALAR"}}],"meshes":[{{"primitives":[{}]}}])",
           bin.size(), 12 * vertices, 12 * vertices, 4 * corners, vertices, corners,
           repeated(R"({"attributes":{"POSITION":0},"indices":1})", 12));
       return HostileFile{bytes_of(gltf_text(members)), {{"shapes.bin", std::move(bin)}}};
     },
     10,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       return every_primitive(load, 12, [n](const kelvra_mesh::Mesh& mesh) {
         return mesh.count_vertices() == 2700 * n && mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_NORMAL) != nullptr;
       });
     }},
    {"one large indexed triangle list without normals",
     [](std::size_t n) {
       // One triangle list of 100,000 x n 16-bit indices into 60,000 positions: un-indexed into as
       // many vertices, with flat normals.
       constexpr std::size_t VERTICES = 60000;
       const std::size_t corners = 100002 * n;
       std::string bin;
       for (std::size_t v = 0; v < VERTICES; ++v) {
         for (const float c : {static_cast<float>(v % 300), static_cast<float>(v / 300), static_cast<float>(v % 7)})
           put_bytes(bin, c);
       }
       for (std::size_t i = 0; i < corners; ++i) put_bytes(bin, static_cast<std::uint16_t>(i % VERTICES));
       const std::string members = fmt::format(
           R"("buffers":[{{"byteLength":{},"uri":"shapes.bin"}}],"bufferViews":[{{"buffer":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}}],"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3"}},{{"bufferView":1,"componentType":5123,"count":{},"type":"SCALAR"}}],"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"indices":1}}]}}])",
           bin.size(), 12 * VERTICES, 12 * VERTICES, 2 * corners, VERTICES, corners);
       return HostileFile{bytes_of(gltf_text(members)), {{"shapes.bin", std::move(bin)}}};
     },
     2,
     [](const Gltf&, const DirectImport& load, std::size_t n) {
       const auto* mesh = load.asset<kelvra_mesh::Mesh>("Mesh0/Primitive0");
       return mesh != nullptr && mesh->count_vertices() == 100002 * n &&
              mesh->attribute(kelvra_mesh::Mesh::ATTRIBUTE_NORMAL) != nullptr;
     }},
};

// Every shape either loads whole or is refused with the budget's message, naming the part that did
// not fit; never loads with a part left out. Under a budget of 8 MiB the shapes that share data are
// refused where the copies outgrow it, and those that share a source load, as the source is read
// once; under the default budget each loads whole.
TEST(GltfImport, HostileShapesLoadWholeOrAreRefusedByTheBudget) {
  constexpr std::uint64_t SMALL = std::uint64_t{8} << 20;
  platform::log::CaptureLogs logs;
  for (const HostileShape& shape : HOSTILE_SHAPES) {
    SCOPED_TRACE(shape.name);
    const HostileFile file = shape.make(shape.test_scale);
    for (const std::uint64_t budget : {SMALL, platform::gltf::ByteBudget::DEFAULT_BYTES}) {
      SCOPED_TRACE(budget);
      DirectImport load;
      std::filesystem::create_directories(load.t.folder / "models");
      for (const auto& [name, bytes] : file.beside) load.t.write("models/" + name, bytes);
      auto gltf = load.run(file.bytes, {}, budget);
      if (budget == SMALL && !shape.fits_small_budget) {
        ASSERT_FALSE(gltf.has_value());
        EXPECT_EQ(gltf.error().kind(), GltfError::Kind::OverBudget);
        EXPECT_NE(gltf.error().to_string().find(" would exceed the load's memory budget: it takes "),
                  std::string::npos)
            << gltf.error().to_string();
        continue;
      }
      ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
      EXPECT_TRUE(shape.intact(*gltf, load, shape.test_scale));
    }
  }
}

// What an import really holds, counted by the test program's allocator (every block from operator
// new, on every thread), against what it charged, both ways:
// - from the start of the import to its end, loads and refusals alike, it never holds more than
//   the budget charged, plus a small fixed slack for what is not the file's data (the load
//   context's tables, the task machinery, the messages): so an allocation no step charged fails
//   here whichever step makes it;
// - at the end of each step (and of each primitive) and at the import's end, what is still charged
//   is no more than what is still held, plus the slack: so a charge that is not given back when its
//   data is freed (an over-charge, which refuses files that fit) fails here too.
// The records estimate (`import_record_bytes`) is charged whole before the first record is made
// and measured on whole loads through the server (the server's own records of each sub-asset
// included), so it counts as held from its charge to the end of a load, and not at the end of a
// refused one, which gives it back.
// Each shape is measured under budgets that refuse it at several places and under one that loads
// it; then every glTF file of the game's own assets.
constexpr std::int64_t UNCHARGED_SLACK = std::int64_t{256} << 10;

struct Held {
  // The most held and the most charged at one time.
  std::int64_t peak = 0;
  std::int64_t charged = 0;
  std::string outcome;
  // The most that was charged past what was held at a step's end or the import's end, and where.
  std::int64_t over_charged = 0;
  std::string over_charged_at;
};

struct WatchedBudget {
  platform::gltf::ByteBudget budget;
  std::uint64_t bytes;
  static std::int64_t charged(const void* self) noexcept {
    const auto* watched = static_cast<const WatchedBudget*>(self);
    return static_cast<std::int64_t>(watched->bytes - watched->budget.remaining());
  }
};

Held measure_import(DirectImport& load, std::span<const std::uint8_t> bytes, std::uint64_t budget_bytes) {
  std::int64_t records = 0;
  {
    platform::gltf::ByteBudget scratch(platform::gltf::ByteBudget::DEFAULT_BYTES);
    if (auto parsed = platform::gltf::parse_view(bytes, scratch))
      records = static_cast<std::int64_t>(import_record_bytes(parsed->document, {}));
  }
  WatchedBudget watched{platform::gltf::ByteBudget(budget_bytes), budget_bytes};
  Held held;
  std::int64_t base = 0;
  bool records_charged = false;
  const auto compare = [&](std::string_view at) {
    const std::int64_t reserved = records_charged ? records : 0;
    records_charged = true;  // from the end of the parse on
    const std::int64_t over =
        WatchedBudget::charged(&watched) - reserved - (counting_allocator::live_bytes() - base);
    if (over > held.over_charged) {
      held.over_charged = over;
      held.over_charged_at = at;
    }
  };
  watched.budget.watch_steps(compare);
  auto gltf = load.run_under(bytes, watched.budget, [&] {
    counting_allocator::reset_peak();
    base = counting_allocator::live_bytes();
    counting_allocator::watch_charged(WatchedBudget::charged, &watched);
  });
  counting_allocator::stop_watching_charged();
  records_charged = records_charged && gltf.has_value();
  compare("the import's end");
  held.peak = counting_allocator::peak_above_reset();
  held.charged = counting_allocator::peak_charged();
  held.outcome = gltf ? std::string("loaded") : gltf.error().to_string();
  return held;
}

void expect_within_charge(const Held& held, std::uint64_t budget) {
  EXPECT_LE(held.peak, held.charged + UNCHARGED_SLACK)
      << held.peak << " bytes held, " << held.charged << " charged: " << held.outcome;
  EXPECT_LE(held.peak, static_cast<std::int64_t>(budget) + UNCHARGED_SLACK) << held.outcome;
  EXPECT_LE(held.over_charged, UNCHARGED_SLACK)
      << held.over_charged << " bytes more charged than held at " << held.over_charged_at << ": " << held.outcome;
}

TEST(GltfImport, WhatAnImportHoldsNeverPassesWhatItCharged) {
  platform::log::CaptureLogs logs;
  for (const HostileShape& shape : HOSTILE_SHAPES) {
    SCOPED_TRACE(shape.name);
    const HostileFile file = shape.make(shape.test_scale);
    DirectImport load;
    std::filesystem::create_directories(load.t.folder / "models");
    for (const auto& [name, bytes] : file.beside) load.t.write("models/" + name, bytes);
    for (const std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{3} << 20, std::uint64_t{8} << 20,
                                       platform::gltf::ByteBudget::DEFAULT_BYTES}) {
      SCOPED_TRACE(budget);
      const Held held = measure_import(load, file.bytes, budget);
      expect_within_charge(held, budget);
      if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
        std::printf("%s under %llu: %lld held, %lld charged, %lld over at %s: %s\n", shape.name,
                    static_cast<unsigned long long>(budget), static_cast<long long>(held.peak),
                    static_cast<long long>(held.charged), static_cast<long long>(held.over_charged),
                    held.over_charged_at.c_str(), held.outcome.c_str());
      }
    }
  }
}

// Each ordinary shape loads whole under a budget of one and a half times what it really holds at
// its peak (counted under the default budget), plus the slack, though the working memory of its
// steps adds up to several times that: what a step frees goes back to the budget.
TEST(GltfImport, OrdinaryLargeFilesLoadWithinABudgetNearTheirPeak) {
  platform::log::CaptureLogs logs;
  for (const OrdinaryShape& shape : ORDINARY_SHAPES) {
    SCOPED_TRACE(shape.name);
    const HostileFile file = shape.make(shape.test_scale);
    const auto fresh_import = [&file] {
      auto load = std::make_unique<DirectImport>();
      std::filesystem::create_directories(load->t.folder / "models");
      for (const auto& [name, bytes] : file.beside) load->t.write("models/" + name, bytes);
      return load;
    };
    const Held roomy = measure_import(*fresh_import(), file.bytes, platform::gltf::ByteBudget::DEFAULT_BYTES);
    ASSERT_EQ(roomy.outcome, "loaded");
    expect_within_charge(roomy, platform::gltf::ByteBudget::DEFAULT_BYTES);
    const auto budget = static_cast<std::uint64_t>(roomy.peak + roomy.peak / 2 + UNCHARGED_SLACK);
    SCOPED_TRACE(budget);
    const std::unique_ptr<DirectImport> load = fresh_import();
    const Held held = measure_import(*load, file.bytes, budget);
    EXPECT_EQ(held.outcome, "loaded");
    expect_within_charge(held, budget);
    platform::gltf::ByteBudget again(budget);
    auto gltf = load->run_under(file.bytes, again, [] {});
    ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
    EXPECT_TRUE(shape.intact(*gltf, *load, shape.test_scale));
    if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
      std::printf("%s under %llu: %lld held, %lld charged, %lld over at %s: %s\n", shape.name,
                  static_cast<unsigned long long>(budget), static_cast<long long>(held.peak),
                  static_cast<long long>(held.charged), static_cast<long long>(held.over_charged),
                  held.over_charged_at.c_str(), held.outcome.c_str());
    }
  }
}

// The glTF files of the game's generated assets (the build's small set, or the folder
// KELVRA_GLTF_GAME_ASSETS names).
std::vector<std::filesystem::path> game_gltf_files() {
  const char* named = std::getenv("KELVRA_GLTF_GAME_ASSETS");
  const std::filesystem::path folder = named != nullptr ? named : KELVRA_GLTF_GAME_ASSETS;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (ext == ".glb" || ext == ".gltf") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(GltfImport, WhatAGameAssetsImportHoldsNeverPassesWhatItCharged) {
  const std::vector<std::filesystem::path> files = game_gltf_files();
  if (files.empty()) GTEST_SKIP() << "no generated game assets in " << KELVRA_GLTF_GAME_ASSETS;
  platform::log::CaptureLogs logs;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DirectImport load;
    const Held held = measure_import(load, bytes, platform::gltf::ByteBudget::DEFAULT_BYTES);
    EXPECT_EQ(held.outcome, "loaded");
    expect_within_charge(held, platform::gltf::ByteBudget::DEFAULT_BYTES);
    if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
      std::printf("%s: %zu bytes, %lld held, %lld charged, %lld over at %s\n", path.filename().c_str(),
                  bytes.size(), static_cast<long long>(held.peak), static_cast<long long>(held.charged),
                  static_cast<long long>(held.over_charged), held.over_charged_at.c_str());
    }
  }
}

// A file with one part of each kind that reads an accessor or decodes a picture, any one of which
// can be made to fail: picture `broken_picture` cut off after its header (which still says its full
// size), or accessor `broken_accessor` counting more elements than its view holds. Three RGB
// pictures of 384 x 384 (576 KiB each as RGBA) are used by three, one and two textures; mesh 0 is a
// grid of 110 x 110 vertices with positions, normals, texture coordinates and indices, mesh 1 the
// same positions with an index list of its own (and flat normals); an animation moves a joint
// that a skin binds. What a picture's textures or a primitive's lists hold passes the measure's slack.
struct PartsFile {
  static constexpr std::uint32_t PICTURES = 3;
  static constexpr std::uint32_t ACCESSORS = 8;
  std::optional<std::uint32_t> broken_picture;
  std::optional<std::uint32_t> broken_accessor;

  [[nodiscard]] std::vector<std::uint8_t> write() const {
    writer::Document doc;
    constexpr std::uint32_t SIDE = 384;
    std::vector<std::uint32_t> textures;
    for (std::uint32_t p = 0; p < PICTURES; ++p) {
      std::vector<std::uint8_t> pixels(std::size_t{SIDE} * SIDE * 3);
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + p * 31);
      std::vector<std::uint8_t> png = writer::encode_png(SIDE, SIDE, writer::PngChannels::Rgb, pixels);
      if (broken_picture == p) png.resize(png.size() / 2);
      const std::uint32_t image = doc.add_png_image(png);
      for (std::uint32_t t = 0; t < std::array{3U, 1U, 2U}[p]; ++t)
        textures.push_back(doc.add_texture(image));
    }
    const std::uint32_t material = doc.add_material(textured("Grid", textures[0]));

    constexpr std::size_t GRID = 110;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    for (std::size_t z = 0; z < GRID; ++z) {
      for (std::size_t x = 0; x < GRID; ++x) {
        positions.insert(positions.end(), {static_cast<float>(x), 0.0f, static_cast<float>(z)});
        normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
        uvs.insert(uvs.end(), {static_cast<float>(x) / GRID, static_cast<float>(z) / GRID});
      }
    }
    std::vector<std::uint16_t> corners;
    for (std::size_t z = 0; z + 1 < GRID; ++z) {
      for (std::size_t x = 0; x + 1 < GRID; ++x) {
        const auto at = [](std::size_t cx, std::size_t cz) {
          return static_cast<std::uint16_t>(cz * GRID + cx);
        };
        corners.insert(corners.end(),
                       {at(x, z), at(x, z + 1), at(x + 1, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
      }
    }
    const std::array<float, 2> times{0, 1};
    const std::array<float, 6> moves{0, 0, 0, 0, 1, 0};
    // Each accessor in the order of ACCESSORS: 0-2 the grid's vertex lists, 3 and 4 the index lists,
    // 5 and 6 the key frames, 7 the inverse bind matrices.
    std::uint32_t next = 0;
    const auto add = [&]<class T>(std::span<const T> values, writer::ComponentType component,
                                  writer::AccessorType type, std::uint32_t per_element,
                                  writer::ViewTarget target) {
      const std::uint32_t count = static_cast<std::uint32_t>(values.size() / per_element);
      writer::Accessor accessor{
          .buffer_view = doc.add_buffer_view(
              std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()), target),
          .component = component,
          .type = type,
          .count = count,
          .normalized = false,
          .min = {},
          .max = {}};
      if (next == 0) {
        accessor.min = {0, 0, 0};
        accessor.max = {GRID - 1, 0, GRID - 1};
      }
      ++next;
      return doc.add_accessor(std::move(accessor));
    };
    using C = writer::ComponentType;
    using A = writer::AccessorType;
    using V = writer::ViewTarget;
    const std::uint32_t position = add(std::span<const float>(positions), C::Float, A::Vec3, 3, V::Vertices);
    const std::uint32_t normal = add(std::span<const float>(normals), C::Float, A::Vec3, 3, V::Vertices);
    const std::uint32_t uv = add(std::span<const float>(uvs), C::Float, A::Vec2, 2, V::Vertices);
    const std::uint32_t indices =
        add(std::span<const std::uint16_t>(corners), C::UnsignedShort, A::Scalar, 1, V::Indices);
    const std::vector<std::uint16_t> strip(corners.begin(), corners.begin() + corners.size() / 2);
    const std::uint32_t other =
        add(std::span<const std::uint16_t>(strip), C::UnsignedShort, A::Scalar, 1, V::Indices);
    const std::uint32_t input = add(std::span<const float>(times), C::Float, A::Scalar, 1, V::None);
    const std::uint32_t output = add(std::span<const float>(moves), C::Float, A::Vec3, 3, V::None);
    const std::uint32_t bindposes = add(std::span<const float>(IDENTITY), C::Float, A::Mat4, 16, V::None);
    const std::uint32_t grid = doc.add_mesh(
        {.name = "Grid",
         .primitives = {{.attributes = {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}},
                         .indices = indices,
                         .material = material}}});
    const std::uint32_t half = doc.add_mesh(
        {.name = "Half",
         .primitives = {
             {.attributes = {{"POSITION", position}}, .indices = other, .material = std::nullopt}}});
    doc.add_skin(skin_of("Main", {2}, bindposes));
    doc.add_node(node("Root"));
    doc.add_node(node("Body", grid, 0));
    doc.add_node(node("Hips"));
    doc.add_node(node("Half", half));
    for (const std::uint32_t child : {1U, 2U, 3U}) doc.add_child(0, child);
    doc.add_animation({.name = "Move",
                       .channels = {{.sampler = 0, .node = 2, .path = writer::TargetPath::Translation}},
                       .samplers = {linear(input, output)}});
    doc.add_scene({.name = "Main", .nodes = {0}});
    if (!broken_accessor) return doc.write_glb();
    // The writer holds an accessor to its view: the count is made larger in the text it wrote.
    std::string json = doc.json();
    std::size_t at = json.find("\"accessors\":[");
    for (std::uint32_t a = 0; a <= *broken_accessor; ++a) at = json.find("\"count\":", at + 1);
    at += 8;
    const std::size_t end = json.find_first_not_of("0123456789", at);
    json.replace(at, end - at, std::to_string(2 * std::stoull(json.substr(at, end - at)) + 1));
    const std::vector<std::uint8_t> written = doc.write_glb();
    std::uint32_t json_bytes = 0;
    std::memcpy(&json_bytes, written.data() + 12, 4);
    std::vector<std::uint8_t> out = glb_of(json, 0);
    out.resize(out.size() - 8);  // its empty data chunk, for the written one
    out.insert(out.end(), written.begin() + 20 + json_bytes, written.end());
    const auto total = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + 8, &total, 4);
    return out;
  }
};

// Every way out of a step that reads a picture or an accessor gives back what it charged for what
// it no longer holds: each picture's decode fails in turn (its textures skipped with a warning, the
// others loaded), and each accessor's read (an attribute left out, a primitive left out for its
// indices, bind matrices missing; key frames that cannot be read fail the import), and after each
// step and at the import's end what is still charged is what the loaded assets hold, counted by the
// test program's allocator, both ways (see `expect_within_charge`), under the default budget and
// under ones that refuse the file in its textures (3 MiB) and in its meshes (4.75 MiB).
TEST(GltfImport, WhatAnImportHoldsAfterAFailedReadIsWhatItStillCharges) {
  platform::log::CaptureLogs logs;
  std::vector<PartsFile> files{PartsFile{}};
  for (std::uint32_t p = 0; p < PartsFile::PICTURES; ++p)
    files.push_back({.broken_picture = p, .broken_accessor = std::nullopt});
  for (std::uint32_t a = 0; a < PartsFile::ACCESSORS; ++a)
    files.push_back({.broken_picture = std::nullopt, .broken_accessor = a});
  std::size_t loaded = 0;
  for (const PartsFile& file : files) {
    SCOPED_TRACE(fmt::format("picture {} broken, accessor {} broken", file.broken_picture.value_or(99),
                             file.broken_accessor.value_or(99)));
    const std::vector<std::uint8_t> bytes = file.write();
    // Key frames that cannot be read fail the import; every other failed read is left out.
    const bool keys = file.broken_accessor == 5 || file.broken_accessor == 6;
    for (const std::uint64_t budget :
         {std::uint64_t{3} << 20, std::uint64_t{19} << 18, platform::gltf::ByteBudget::DEFAULT_BYTES}) {
      SCOPED_TRACE(budget);
      DirectImport load;
      const Held held = measure_import(load, bytes, budget);
      expect_within_charge(held, budget);
      if (budget == platform::gltf::ByteBudget::DEFAULT_BYTES) {
        EXPECT_EQ(held.outcome, keys ? "Missing sampler for animation 0" : "loaded");
        loaded += held.outcome == "loaded" ? 1 : 0;
      }
      if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
        std::printf("picture %u, accessor %u under %llu: %lld held, %lld charged, %lld over at %s: %s\n",
                    file.broken_picture.value_or(99), file.broken_accessor.value_or(99),
                    static_cast<unsigned long long>(budget), static_cast<long long>(held.peak),
                    static_cast<long long>(held.charged), static_cast<long long>(held.over_charged),
                    held.over_charged_at.c_str(), held.outcome.c_str());
      }
    }
  }
  EXPECT_EQ(loaded, files.size() - 2);
}

// Many textures on one picture whose header says it is large and whose data does not decode take
// nothing from the budget once the decode fails: a mesh of 3.6 MB that loads alone under a budget
// still loads beside 40 such textures (10 MiB by their header) under the same budget less 2 MiB
// more than they take.
TEST(GltfImport, TexturesOfAPictureThatDoesNotDecodeLeaveTheBudgetToTheRest) {
  constexpr std::uint32_t SIDE = 256;
  constexpr std::uint32_t TEXTURES = 40;
  const auto file = [](bool textures) {
    writer::Document doc;
    if (textures) {
      std::vector<std::uint8_t> png = writer::encode_png(SIDE, SIDE, writer::PngChannels::Rgba,
                                                         std::vector<std::uint8_t>(SIDE * SIDE * 4, 9));
      png.resize(64);  // its header, and no pixel
      const std::uint32_t image = doc.add_png_image(png);
      for (std::uint32_t t = 0; t < TEXTURES; ++t) static_cast<void>(doc.add_texture(image));
    }
    std::vector<float> positions;
    for (std::size_t v = 0; v < 3 * 100000; ++v)
      positions.insert(positions.end(), {static_cast<float>(v % 300), static_cast<float>(v / 300), 0.0f});
    const std::uint32_t mesh = doc.add_mesh(
        {.name = "Cloud",
         .primitives = {
             {.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)}},
              .indices = std::nullopt,
              .material = std::nullopt}}});
    doc.add_node(node("Cloud", mesh));
    doc.add_scene({.name = "Main", .nodes = {0}});
    return doc.write_glb();
  };
  platform::log::CaptureLogs logs;
  DirectImport alone;
  const std::vector<std::uint8_t> mesh_only = file(false);
  const Held roomy = measure_import(alone, mesh_only, platform::gltf::ByteBudget::DEFAULT_BYTES);
  ASSERT_EQ(roomy.outcome, "loaded");
  const std::vector<std::uint8_t> with_textures = file(true);
  // Room for the mesh and half the picture's charge, which the forty textures share and which is
  // taken before its one decode: the mesh fits once it is given back, not beside it.
  constexpr std::uint64_t PICTURE = std::uint64_t{SIDE} * SIDE * 4;
  const std::uint64_t budget = static_cast<std::uint64_t>(roomy.charged) + PICTURE / 2;
  DirectImport load;
  const Held held = measure_import(load, with_textures, budget);
  EXPECT_EQ(held.outcome, "loaded");
  expect_within_charge(held, budget);
  ASSERT_NE(load.asset<kelvra_mesh::Mesh>("Mesh0/Primitive0"), nullptr);
  EXPECT_FALSE(load.has_label("Texture0"));
}

// A large textured import holds its stored images and little more: three RGB pictures of 1024 x 1024
// (12 MiB as RGBA), each used by two textures, decode once each straight into the RGBA layout the
// images keep, so at no time does a picture's decoded buffer live beside a converted copy of it, nor
// a second decode of it beside the first; the two textures of a picture share its pixels. The peak is counted by the test program's allocator from
// the start of the import to its end (the file's bytes were read before).
TEST(GltfImport, ALargeTexturedImportHoldsItsImagesAndLittleMore) {
  constexpr std::uint32_t SIDE = 1024;
  constexpr std::uint32_t PICTURES = 3;
  writer::Document doc;
  for (std::uint32_t p = 0; p < PICTURES; ++p) {
    std::vector<std::uint8_t> pixels(std::size_t{SIDE} * SIDE * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      std::uint32_t hash = static_cast<std::uint32_t>(i) * 2654435761U ^ p * 40503U;
      hash ^= hash >> 15;
      pixels[i] = static_cast<std::uint8_t>((i / 3 % SIDE) / 8 + hash % 8);
    }
    const std::uint32_t image = doc.add_png_image(writer::encode_png(SIDE, SIDE, writer::PngChannels::Rgb, pixels));
    for (int use = 0; use < 2; ++use) doc.add_material(textured("M", doc.add_texture(image)));
  }
  const std::array<float, 9> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint32_t mesh = doc.add_mesh(
      {.name = "Tri",
       .primitives = {{.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)}},
                       .indices = std::nullopt,
                       .material = 0}}});
  doc.add_node(node("Tri", mesh));
  doc.add_scene({.name = "Main", .nodes = {0}});
  const std::vector<std::uint8_t> bytes = doc.write_glb();

  DirectImport load;
  const Held held = measure_import(load, bytes, platform::gltf::ByteBudget::DEFAULT_BYTES);
  ASSERT_EQ(held.outcome, "loaded");
  std::int64_t stored = 0;
  for (std::uint32_t t = 0; t < 2 * PICTURES; ++t) {
    const auto* image = load.asset<kelvra_image::Image>("Texture" + std::to_string(t));
    ASSERT_NE(image, nullptr) << t;
    ASSERT_TRUE(image->data.has_value()) << t;
    EXPECT_EQ(image->data->size(), std::size_t{SIDE} * SIDE * 4) << t;
    if (t % 2 == 1) {
      EXPECT_TRUE(image->data.shares_with(load.asset<kelvra_image::Image>("Texture" + std::to_string(t - 1))->data))
          << t;
      continue;
    }
    stored += static_cast<std::int64_t>(image->data->capacity());
  }
  EXPECT_LE(held.peak, stored + UNCHARGED_SLACK) << held.peak << " bytes held at the peak, " << stored
                                                 << " in the stored images";
  if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
    std::printf("large textured import: %lld held at the peak, %lld stored in images\n",
                static_cast<long long>(held.peak), static_cast<long long>(stored));
  }
}

// The tangent step's working memory is bounded: a 160 x 160 quad grid with a normal texture and
// no TANGENT holds, at the import's peak, at most 112 bytes a face vertex more than the same grid
// whose file carries its tangents (the stored mesh is the same size either way), where the step's
// stage lists once all lay on top of one another (about 145 bytes a face vertex).
TEST(GltfImport, TheTangentStepHoldsABoundedScratchPerFaceVertex) {
  constexpr std::uint32_t SIDE = 160;
  constexpr std::int64_t CORNERS = std::int64_t{SIDE} * SIDE * 6;
  const auto grid_file = [&](bool with_tangents) {
    writer::Document doc;
    const std::vector<std::uint8_t> pixels(4, 200);
    const std::uint32_t normal = doc.add_texture(doc.add_png_image(writer::encode_png(1, 1, writer::PngChannels::Rgba, pixels)));
    const std::uint32_t material = doc.add_material(writer::Material{});
    doc.material_detail(material).normal_texture = normal;
    std::vector<float> positions, normals, uvs, tangents;
    for (std::uint32_t r = 0; r <= SIDE; ++r) {
      for (std::uint32_t c = 0; c <= SIDE; ++c) {
        const float x = static_cast<float>(c) / SIDE;
        const float y = static_cast<float>(r) / SIDE;
        positions.insert(positions.end(), {x, y, 0.05f * std::sin(7 * x) * std::cos(5 * y)});
        normals.insert(normals.end(), {0, 0, 1});
        uvs.insert(uvs.end(), {2 * x, 3 * y});
        tangents.insert(tangents.end(), {1, 0, 0, 1});
      }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t r = 0; r < SIDE; ++r) {
      for (std::uint32_t c = 0; c < SIDE; ++c) {
        const std::uint32_t a = r * (SIDE + 1) + c;
        const std::uint32_t b = a + SIDE + 1;
        indices.insert(indices.end(), {a, a + 1, b, b, a + 1, b + 1});
      }
    }
    writer::Primitive primitive{.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)},
                                               {"NORMAL", doc.add_floats(normals, writer::AccessorType::Vec3, false)},
                                               {"TEXCOORD_0", doc.add_floats(uvs, writer::AccessorType::Vec2, false)}},
                                .indices = doc.add_indices(indices),
                                .material = material};
    if (with_tangents)
      primitive.attributes.emplace_back("TANGENT", doc.add_floats(tangents, writer::AccessorType::Vec4, false));
    doc.add_node(node("Grid", doc.add_mesh({.name = "Grid", .primitives = {primitive}})));
    doc.add_scene({.name = "Main", .nodes = {0}});
    return doc.write_glb();
  };
  std::int64_t peaks[2] = {0, 0};
  for (const bool with_tangents : {true, false}) {
    const std::vector<std::uint8_t> bytes = grid_file(with_tangents);
    DirectImport load;
    const Held held = measure_import(load, bytes, platform::gltf::ByteBudget::DEFAULT_BYTES);
    ASSERT_EQ(held.outcome, "loaded");
    peaks[with_tangents ? 0 : 1] = held.peak;
  }
  const std::int64_t step = peaks[1] - peaks[0];
  EXPECT_LE(step, 112 * CORNERS) << step << " bytes for " << CORNERS << " face vertices";
  if (std::getenv("KELVRA_GLTF_PRINT_HELD") != nullptr) {
    std::printf("tangent step: %lld bytes over %lld face vertices (%.1f a face vertex)\n", static_cast<long long>(step),
                static_cast<long long>(CORNERS), static_cast<double>(step) / static_cast<double>(CORNERS));
  }
}

// A primitive whose index accessor cannot be read (the data chunk is shorter than its buffer) is
// left out with a warning naming it and the accessor, never made without its indices; the other
// primitives of the file load.
TEST(GltfImport, APrimitiveWhoseIndicesCannotBeReadIsLeftOutWithAWarning) {
  const std::string members =
      R"("buffers":[{"byteLength":1000}],"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":600}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":0},{"attributes":{"POSITION":0},"mode":0}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])";
  platform::log::CaptureLogs logs;
  DirectImport load;
  auto gltf = load.run(glb_of(gltf_text(members), 36));
  ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
  EXPECT_FALSE(load.has_label("Mesh0/Primitive0"));
  ASSERT_NE(load.asset<kelvra_mesh::Mesh>("Mesh0/Primitive1"), nullptr);
  bool warned = false;
  for (const auto& record : logs.records()) {
    warned = warned || (record.level == platform::log::Level::Warn &&
                        record.message == "Mesh0/Primitive0: index accessor 1 cannot be read; the primitive is left out");
  }
  EXPECT_TRUE(warned);
  EXPECT_EQ(count_with<kelvra_mesh::Mesh3d>(load.scene_world("Scene0")), 1U);
}

// A buffer file that is not a regular file is refused at once, the error naming it: a FIFO
// without a writer (whose open would wait for one) and a device that never ends (/dev/zero, which
// would be read until the budget ran out). The load's wait for its outcome is bounded; were the
// open to block, the FIFO gets a writer so that it ends, and the case fails. Pictures are read
// through the same file reader, which the asset tests cover.
TEST(GltfImport, ABufferFileThatIsNotARegularFileIsRefusedAtOnce) {
  const struct Case {
    const char* name;
    const char* kind;
  } cases[] = {{"pipe.bin", "a FIFO"}, {"zero.bin", "a character device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportApp a;
    const std::filesystem::path special = std::filesystem::path(a.t.folder.path()) / c.name;
    if (std::string_view(c.name) == "pipe.bin") {
      ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", special);
    }
    const std::string members = fmt::format(
        R"("buffers":[{{"byteLength":36,"uri":"{}"}}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}])",
        c.name, TRIANGLE_ACCESSOR);
    a.t.write("special.gltf", gltf_text(members));
    const Handle<Gltf> handle = a.t.server().load<Gltf>(std::string("special.gltf"));
    std::optional<GltfError> error;
    const bool ended = kelvra_asset::testing::await_load(
        a.t.app, handle, [](const Gltf&) {},
        [&](const kelvra_asset::AssetLoadError& e) { error = kelvra_asset::testing::loader_error_of<GltfError>(e); });
    if (!ended) {
      const int writer = ::open(special.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    ASSERT_TRUE(ended) << "the load did not end";
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), GltfError::Kind::ReadAssetBytesError);
    EXPECT_NE(error->to_string().find(fmt::format("{}\" names {}, not a regular file", c.name, c.kind)),
              std::string::npos)
        << error->to_string();
  }
}

// A file longer than the budget, a binary container whose data chunk passes it, is refused by its
// length before any of it is read: the container's header declares a data chunk of 1.5 GiB and the
// file is that long (sparse), and the load takes a few mebibytes of memory at most.
TEST(GltfImport, AContainerWhoseDataChunkPassesTheBudgetIsRefusedBeforeItIsRead) {
  constexpr std::uint64_t CHUNK = std::uint64_t{3} << 29;
  std::string json = gltf_text(fmt::format(
      R"("buffers":[{{"byteLength":{}}}],{},"meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}}}}]}}])",
      CHUNK, TRIANGLE_ACCESSOR));
  json.resize((json.size() + 3) / 4 * 4, ' ');
  std::string head;
  const auto put = [&head](std::uint64_t v) {
    for (int shift = 0; shift < 32; shift += 8) head.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  const std::uint64_t total = 12 + 8 + json.size() + 8 + CHUNK;
  put(0x46546C67U);
  put(2);
  put(total);
  put(json.size());
  put(0x4E4F534AU);
  head += json;
  put(CHUNK);
  put(0x004E4942U);
  ImportApp a;
  a.t.write("huge.glb", head);
  std::filesystem::resize_file(std::filesystem::path(a.t.folder.path()) / "huge.glb", total);
  platform::log::CaptureLogs logs;
  counting_allocator::reset_peak();
  const Handle<Gltf> handle = a.t.server().load<Gltf>(std::string("huge.glb"));
  std::optional<GltfError> error;
  ASSERT_TRUE(kelvra_asset::testing::await_load(
      a.t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { error = kelvra_asset::testing::loader_error_of<GltfError>(e); }));
  EXPECT_LT(counting_allocator::peak_above_reset(), std::int64_t{16} << 20);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), GltfError::Kind::OverBudget);
  EXPECT_EQ(error->to_string(),
            fmt::format("the file's own bytes would exceed the load's memory budget: it takes {} bytes, and the "
                        "load may still hold {} bytes",
                        total, platform::gltf::ByteBudget::DEFAULT_BYTES));
}

// A file that grows while it is read: each bounded read of it (each `read_at_most`) first appends
// `step` bytes to it, until `growth` bytes were added in all; the rest is the file's own reader.
class GrowsWhileRead final : public kelvra_asset::io::Reader {
 public:
  GrowsWhileRead(kelvra_asset::io::file::FileReader& inner, std::filesystem::path path, std::size_t step,
                 std::size_t growth)
      : inner_(&inner), path_(std::move(path)), step_(step), left_(growth) {}

  kelvra_tasks::Poll<kelvra_asset::io::IoResult<std::size_t>> poll_read(
      kelvra_tasks::Context& cx, std::span<std::uint8_t> buffer) override {
    return inner_->poll_read(cx, buffer);
  }
  kelvra_tasks::Poll<kelvra_asset::io::IoResult<std::uint64_t>> poll_seek_forward(
      kelvra_tasks::Context& cx, std::uint64_t offset) override {
    return inner_->poll_seek_forward(cx, offset);
  }
  kelvra_asset::io::ReadToEndFuture read_at_most(std::vector<std::uint8_t>& buffer,
                                                 std::uint64_t limit) override {
    const std::size_t now = std::min(step_, left_);
    left_ -= now;
    if (now != 0) std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(now, 'g');
    return inner_->read_at_most(buffer, limit);
  }
  std::optional<std::uint64_t> remaining_length() override { return inner_->remaining_length(); }

 private:
  kelvra_asset::io::file::FileReader* inner_;
  std::filesystem::path path_;
  std::size_t step_;
  std::size_t left_;
};

// The bounded read the loader reads its file and its buffer files with holds no more than its bound
// and one chunk of the read on the way to refusing a file that grows while it is read, counted by
// the test program's allocator: a 6 MiB file under a bound of 8 MiB, growing by 2 MiB at each read
// (faster than the read's chunks), or by 512 KiB at each read, 1 MiB in all, within the bound. The
// file reader refuses a file that changed while it was read by its path, at the read that sees the
// change, and no byte of it is kept.
TEST(GltfImport, AFileThatGrowsWhileItIsReadIsRefusedHoldingNoMoreThanItsBound) {
  constexpr std::size_t LENGTH = std::size_t{6} << 20;
  constexpr std::uint64_t BOUND = std::uint64_t{8} << 20;
  const struct Case {
    const char* name;
    std::size_t step;
    std::size_t growth;
  } cases[] = {{"grows past the bound", std::size_t{2} << 20, std::size_t{64} << 20},
               {"grows within the bound", std::size_t{512} << 10, std::size_t{1} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::testing::TempFolder folder;
    const std::filesystem::path path = folder / "grows.bin";
    std::ofstream(path, std::ios::binary) << std::string(LENGTH, 'x');
    const kelvra_asset::io::file::FileAssetReader files(folder.path());
    auto opened = kelvra_tasks::block_on(files.read("grows.bin"));
    ASSERT_TRUE(opened.has_value());
    GrowsWhileRead growing(*opened, path, c.step, c.growth);
    std::vector<std::uint8_t> bytes;
    counting_allocator::reset_peak();
    auto read = kelvra_tasks::block_on(kelvra_asset::io::read_within(growing, bytes, BOUND));
    const std::int64_t peak = counting_allocator::peak_above_reset();
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().to_string().find("grows.bin\" changed while it was read"), std::string::npos)
        << read.error().to_string();
    EXPECT_TRUE(bytes.empty());
    EXPECT_LE(peak, static_cast<std::int64_t>(BOUND + kelvra_asset::io::READ_WITHIN_CHUNK) + UNCHARGED_SLACK);
  }
}

// Loads the shape KELVRA_GLTF_HOSTILE_SHAPE names (its number in the table above), or the
// ordinary one KELVRA_GLTF_ORDINARY_SHAPE names, at the scale KELVRA_GLTF_HOSTILE_SCALE gives
// through the asset server, for measuring the peak memory of such a load by hand (with
// KELVRA_GLTF_WRITE_TO, the file and the files beside it are written to that folder instead):
//   KELVRA_GLTF_HOSTILE_SHAPE=4 KELVRA_GLTF_HOSTILE_SCALE=2000 /usr/bin/time -v kelvra_gltf_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_ALoadOfAHostileShape*'
TEST(GltfImport, DISABLED_ALoadOfAHostileShape) {
  const char* shape_text = std::getenv("KELVRA_GLTF_HOSTILE_SHAPE");
  const char* ordinary_text = std::getenv("KELVRA_GLTF_ORDINARY_SHAPE");
  const char* scale_text = std::getenv("KELVRA_GLTF_HOSTILE_SCALE");
  const char* name = nullptr;
  std::size_t scale = 0;
  HostileFile file;
  if (ordinary_text != nullptr) {
    const std::size_t index = std::strtoull(ordinary_text, nullptr, 10);
    ASSERT_LT(index, std::size(ORDINARY_SHAPES));
    const OrdinaryShape& shape = ORDINARY_SHAPES[index];
    scale = scale_text != nullptr ? std::strtoull(scale_text, nullptr, 10) : shape.test_scale;
    name = shape.name;
    file = shape.make(scale);
  } else {
    const std::size_t index = shape_text != nullptr ? std::strtoull(shape_text, nullptr, 10) : 0;
    ASSERT_LT(index, std::size(HOSTILE_SHAPES));
    const HostileShape& shape = HOSTILE_SHAPES[index];
    scale = scale_text != nullptr ? std::strtoull(scale_text, nullptr, 10) : shape.test_scale;
    name = shape.name;
    file = shape.make(scale);
  }
  if (const char* folder = std::getenv("KELVRA_GLTF_WRITE_TO")) {
    // Only written, to be loaded by another build with DISABLED_ALoadOfAFileOnDisk.
    std::filesystem::create_directories(folder);
    for (const auto& [beside, bytes] : file.beside) std::ofstream(std::filesystem::path(folder) / beside, std::ios::binary) << bytes;
    std::ofstream(std::filesystem::path(folder) / "shape.gltf", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    return;
  }
  ImportApp a;
  for (const auto& [name, bytes] : file.beside) a.t.write(name, bytes);
  a.t.write("hostile.gltf",
            std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
  const Handle<Gltf> handle = a.t.server().load<Gltf>(std::string("hostile.gltf"));
  std::string outcome = "loaded";
  EXPECT_TRUE(kelvra_asset::testing::await_load(
      a.t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { outcome = e.to_string(); }));
  std::printf("%s at scale %zu (%zu bytes of file): %s\n", name, scale, file.bytes.size(), outcome.c_str());
}

// Loads the file KELVRA_GLTF_LOAD_FILE names through the asset server, its folder's entries linked
// into the server's folder, and prints the outcome, for measuring the peak memory of a load of a
// file on disk (a sparse buffer file of gigabytes, say) by hand:
//   KELVRA_GLTF_LOAD_FILE=/tmp/big/big.gltf /usr/bin/time -v kelvra_gltf_tests
//     --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_ALoadOfAFileOnDisk*'
TEST(GltfImport, DISABLED_ALoadOfAFileOnDisk) {
  const char* named = std::getenv("KELVRA_GLTF_LOAD_FILE");
  ASSERT_NE(named, nullptr);
  const std::filesystem::path file(named);
  ImportApp a;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    std::filesystem::create_symlink(entry.path(), std::filesystem::path(a.t.folder.path()) / entry.path().filename());
  }
  const Handle<Gltf> handle = a.t.server().load<Gltf>(file.filename().string());
  std::string outcome = "loaded";
  EXPECT_TRUE(kelvra_asset::testing::await_load(
      a.t.app, handle, [](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) { outcome = e.to_string(); }));
  std::printf("%s: %s\n", file.filename().c_str(), outcome.c_str());
}

// A .gltf file may begin with a UTF-8 byte-order mark.
TEST(GltfImport, ATextFileWithAByteOrderMarkLoads) {
  ImportApp a;
  const std::string text = "\xEF\xBB\xBF" + one_picture_file(writer::encode_png(1, 1, writer::PngChannels::Rgb,
                                                                               std::vector<std::uint8_t>{1, 2, 3}),
                                                             "image/png");
  EXPECT_FALSE(server_load_error(a.t, "marked.gltf", bytes_of(text)).has_value());
}

// ---- Extensions ----------------------------------------------------------------------------------

// A file that requires an extension the import does not implement fails naming it, before any of
// its data is read: its buffer and picture files do not exist, which would fail it otherwise. A
// required KHR_texture_basisu is refused so, not as a texture without a picture.
TEST(GltfImport, AFileRequiringAnUnsupportedExtensionFailsBeforeItsDataIsRead) {
  const std::string data = R"("buffers":[{"uri":"missing.bin","byteLength":12}],)"
                           R"("bufferViews":[{"buffer":0,"byteLength":12}],)"
                           R"("accessors":[{"bufferView":0,"componentType":5126,"count":1,"type":"VEC3"}],)"
                           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
                           R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                           R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])";
  const struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"made up", R"({"asset":{"version":"2.0"},"extensionsRequired":["EXT_made_up_required"],)" + data +
                      R"(,"textures":[{"source":0}],"images":[{"uri":"missing.png"}]})",
       "the file requires glTF extensions that are not supported: EXT_made_up_required"},
      {"compressed meshes",
       R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression","KHR_mesh_quantization"],)"
       R"("extensionsRequired":["KHR_draco_mesh_compression","KHR_materials_unlit","KHR_mesh_quantization"],)" +
           data + R"(,"textures":[{"source":0}],"images":[{"uri":"missing.png"}]})",
       "the file requires glTF extensions that are not supported: KHR_draco_mesh_compression, KHR_mesh_quantization"},
      {"basis universal textures",
       R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_texture_basisu"],"extensionsRequired":["KHR_texture_basisu"],)" +
           data + R"(,"textures":[{"extensions":{"KHR_texture_basisu":{"source":0}}}],"images":[{"uri":"missing.ktx2"}]})",
       "the file requires glTF extensions that are not supported: KHR_texture_basisu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportApp a;
    const std::optional<GltfError> error = server_load_error(a.t, "required.gltf", bytes_of(c.text));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), GltfError::Kind::UnsupportedRequiredExtensions);
    EXPECT_EQ(error->to_string(), c.message);
  }
}

// A file that requires every extension the import implements, and uses each, loads with them.
TEST(GltfImport, EveryExtensionTheImportImplementsPassesWhenRequired) {
  writer::Document doc;
  const std::uint32_t texture =
      doc.add_texture(doc.add_png_image(writer::encode_png(1, 1, writer::PngChannels::Rgb, std::vector<std::uint8_t>{1, 2, 3})));
  const std::uint32_t material = doc.add_material(textured("Coated", texture));
  writer::MaterialDetail& detail = doc.material_detail(material);
  detail.base_color_texture_extensions = {{"KHR_texture_transform", R"({"offset":[0.5,0]})"}};
  detail.extensions = {{"KHR_materials_anisotropy", R"({"anisotropyStrength":0.25})"},
                       {"KHR_materials_clearcoat", R"({"clearcoatFactor":0.5})"},
                       {"KHR_materials_emissive_strength", R"({"emissiveStrength":3})"},
                       {"KHR_materials_ior", R"({"ior":1.25})"},
                       {"KHR_materials_specular", R"({"specularFactor":0.6})"},
                       {"KHR_materials_transmission", R"({"transmissionFactor":0.75})"},
                       {"KHR_materials_unlit", "{}"},
                       {"KHR_materials_volume", R"({"thicknessFactor":2})"}};
  const std::uint32_t lamp = doc.add_node(node("Lamp"));
  doc.node_detail(lamp).light = doc.add_light(light("Lamp", writer::LightType::Point, 1));
  doc.add_scene({.name = "Lit", .nodes = {lamp}});
  for (const std::string_view name : SUPPORTED_EXTENSIONS) doc.extensions_required().emplace_back(name);

  DirectImport load;
  const platform::log::CaptureLogs logs;
  auto gltf = load.run(doc.write_glb());
  ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
  for (const auto& record : logs.records()) EXPECT_NE(record.level, platform::log::Level::Warn) << record.message;
  const StandardMaterial* coated = load.asset<StandardMaterial>("Material0");
  ASSERT_NE(coated, nullptr);
  EXPECT_TRUE(coated->unlit);
  EXPECT_FLOAT_EQ(coated->clearcoat, 0.5f);
  EXPECT_FLOAT_EQ(coated->anisotropy_strength, 0.25f);
  EXPECT_FLOAT_EQ(coated->emissive.alpha, 3.0f);
  EXPECT_FLOAT_EQ(coated->ior, 1.25f);
  EXPECT_FLOAT_EQ(coated->reflectance, 0.3f);
  EXPECT_FLOAT_EQ(coated->specular_transmission, 0.75f);
  EXPECT_FLOAT_EQ(coated->thickness, 2.0f);
  EXPECT_FLOAT_EQ(coated->uv_transform.translation.x, 0.5f);
  EXPECT_EQ(count_with<kelvra_light::PointLight>(load.scene_world("Scene0")), 1U);
}

// Extensions a file uses without requiring them are left out with one warning each per file,
// however often the file names them.
TEST(GltfImport, OptionalUnsupportedExtensionsWarnOncePerFile) {
  writer::Document doc;
  for (const char* name : {"Velvet", "Satin"}) {
    writer::Material plain;
    plain.name = name;
    const std::uint32_t material = doc.add_material(plain);
    doc.material_detail(material).extensions = {{"KHR_materials_sheen", R"({"sheenColorFactor":[1,0,0]})"},
                                                {"KHR_materials_unlit", "{}"}};
  }
  DirectImport load;
  const platform::log::CaptureLogs logs;
  auto gltf = load.run(doc.write_glb());
  ASSERT_TRUE(gltf.has_value()) << gltf.error().to_string();
  EXPECT_EQ(gltf->materials.size(), 2U);
  std::vector<std::string> warned;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) warned.push_back(record.message);
  }
  EXPECT_EQ(warned,
            (std::vector<std::string>{"The glTF extension KHR_materials_sheen is not supported; the file loads without it"}));
}

// ---- End to end ----------------------------------------------------------------------------------

constexpr std::uint32_t JOINTS = 60;
// The walk's keys: at 0, 0.5 and 1 s; the middle key of joint j turns it about z by this angle.
float walk_angle(std::uint32_t joint) { return 0.02f * static_cast<float>(joint + 1); }
std::array<float, 4> about_z(float angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

// "Hero": a root "Armature" holding a chain of 60 joints ("J0" first), the skinned "Body" (a strip of
// 60 quads, one per joint, with two morph targets and a material with a base colour and a normal
// texture), a camera and two lights; clips "Idle" and "Walk" (rotations of every joint, a
// translation of "J0").
std::vector<std::uint8_t> hero_file() {
  writer::Document doc;
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 90);
  const std::uint32_t base = doc.add_texture(doc.add_png_image(writer::encode_png(4, 4, writer::PngChannels::Rgba, pixels)));
  const std::uint32_t normal = doc.add_texture(doc.add_png_image(writer::encode_png(4, 4, writer::PngChannels::Rgba, pixels)));
  const std::uint32_t material = doc.add_material(textured("Skin", base));
  doc.material_detail(material).normal_texture = normal;

  std::vector<float> positions, normals, uvs, weights, offsets;
  std::vector<std::uint16_t> joints;
  std::vector<std::uint32_t> indices;
  for (std::uint32_t row = 0; row <= JOINTS; ++row) {
    for (std::uint32_t side = 0; side < 2; ++side) {
      positions.insert(positions.end(), {static_cast<float>(side), static_cast<float>(row), 0});
      normals.insert(normals.end(), {0, 0, 1});
      uvs.insert(uvs.end(), {static_cast<float>(side), static_cast<float>(row) / JOINTS});
      const auto joint = static_cast<std::uint16_t>(std::min(row, JOINTS - 1));
      joints.insert(joints.end(), {joint, 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
      offsets.insert(offsets.end(), {0, 0, 0.1f});
    }
    if (row < JOINTS) {
      const std::uint32_t a = row * 2;
      indices.insert(indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    }
  }
  const std::uint32_t mesh = doc.add_mesh(
      {.name = "Body",
       .primitives = {{.attributes = {{"POSITION", doc.add_floats(positions, writer::AccessorType::Vec3, true)},
                                      {"NORMAL", doc.add_floats(normals, writer::AccessorType::Vec3, false)},
                                      {"TEXCOORD_0", doc.add_floats(uvs, writer::AccessorType::Vec2, false)},
                                      {"JOINTS_0", doc.add_joints(joints)},
                                      {"WEIGHTS_0", doc.add_floats(weights, writer::AccessorType::Vec4, false)}},
                       .indices = doc.add_indices(indices),
                       .material = material}}});
  const std::uint32_t target = doc.add_floats(offsets, writer::AccessorType::Vec3, true);
  doc.mesh_detail(mesh).weights = {0.25f, 0.5f};
  doc.mesh_detail(mesh).primitives.resize(1);
  doc.mesh_detail(mesh).primitives[0].targets = {{{"POSITION", target}}, {{"POSITION", target}}};
  doc.mesh_detail(mesh).extras = R"({"targetNames": ["Smile", "Blink"]})";

  const std::uint32_t armature = doc.add_node(node("Armature"));
  std::vector<std::uint32_t> joint_nodes;
  std::vector<float> bindposes;
  for (std::uint32_t j = 0; j < JOINTS; ++j) {
    joint_nodes.push_back(doc.add_node(placed(platform::base::concat("J", std::to_string(j)), {0, 1, 0})));
    doc.add_child(j == 0 ? armature : joint_nodes[j - 1], joint_nodes[j]);
    std::array<float, 16> inverse = IDENTITY;
    inverse[13] = -static_cast<float>(j + 1);
    bindposes.insert(bindposes.end(), inverse.begin(), inverse.end());
  }
  const std::uint32_t skin = doc.add_skin(
      skin_of("Rig", joint_nodes, doc.add_floats(bindposes, writer::AccessorType::Mat4, false, writer::ViewTarget::None)));
  doc.add_child(armature, doc.add_node(node("Body", mesh, skin)));
  const std::uint32_t camera = doc.add_node(placed("Eye", {0, 30, 50}));
  writer::Camera eye;
  eye.name = "Eye";
  eye.aspect_ratio = 1.5f;
  eye.zfar = 500;
  doc.node_detail(camera).camera = doc.add_camera(eye);
  doc.add_child(armature, camera);
  const std::uint32_t sun = doc.add_node(node("Sun"));
  doc.node_detail(sun).light = doc.add_light(light("Sun", writer::LightType::Directional, 3));
  doc.add_child(armature, sun);
  const std::uint32_t lamp = doc.add_node(placed("Lamp", {2, 2, 2}));
  doc.node_detail(lamp).light = doc.add_light(light("Lamp", writer::LightType::Point, 1, 20));
  doc.add_child(armature, lamp);

  const auto floats = [&](std::span<const float> values, writer::AccessorType type) {
    return doc.add_floats(values, type, type == writer::AccessorType::Scalar, writer::ViewTarget::None);
  };
  const std::array<float, 3> times{0, 0.5f, 1};
  const std::uint32_t time_accessor = floats(times, writer::AccessorType::Scalar);
  writer::Animation walk;
  walk.name = "Walk";
  for (std::uint32_t j = 0; j < JOINTS; ++j) {
    std::vector<float> keys;
    for (const float angle : {0.0f, walk_angle(j), 0.0f}) {
      const auto q = about_z(angle);
      keys.insert(keys.end(), q.begin(), q.end());
    }
    walk.samplers.push_back(linear(time_accessor, floats(keys, writer::AccessorType::Vec4)));
    walk.channels.push_back({.sampler = j, .node = joint_nodes[j], .path = writer::TargetPath::Rotation});
  }
  const std::array<float, 9> strides{0, 1, 0, 0.5f, 1.25f, 0, 0, 1, 0};
  walk.samplers.push_back(linear(time_accessor, floats(strides, writer::AccessorType::Vec3)));
  walk.channels.push_back({.sampler = JOINTS, .node = joint_nodes[0], .path = writer::TargetPath::Translation});
  const std::array<float, 8> still{0, 0, 0, 1, 0, 0, 0, 1};
  const std::array<float, 2> idle_times{0, 2};
  doc.add_animation({.name = "Idle",
                     .channels = {{.sampler = 0, .node = joint_nodes[1], .path = writer::TargetPath::Rotation}},
                     .samplers = {linear(floats(idle_times, writer::AccessorType::Scalar),
                                         floats(still, writer::AccessorType::Vec4))}});
  doc.add_animation(std::move(walk));
  doc.add_scene({.name = "Hero", .nodes = {armature}});
  return doc.write_glb();
}

// The plugins a scene of the file needs to be spawned and played: scenes, transforms, animation, and
// the reflection of the standard material's mesh component (the light, camera and mesh components
// are reflected by the start-up registrations).
struct SpawnApp {
  SpawnApp() {
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<StandardMaterial>(t.app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(t.app);
    t.app.add_plugins(kelvra_scene::ScenePlugin{}, kelvra_transform::TransformPlugin{},
                      kelvra_animation::AnimationPlugin{});
    t.app.world().insert_resource(kelvra_time::Time<>{});
    // What the standard material's plugin registers, without its render machinery.
    kelvra_pbr::mesh_material::register_mesh_material_reflection<StandardMaterial>(
        *t.app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().write());
    t.app.finish();
  }
  // The entity named `name`, if any.
  std::optional<kelvra_ecs::Entity> named(std::string_view name) {
    kelvra_ecs::World& world = t.app.world();
    const std::optional<kelvra_ecs::ComponentId> id = world.component_id<kelvra_ecs::Name>();
    if (!id) return std::nullopt;
    for (const kelvra_ecs::Archetype& archetype : world.archetypes()) {
      if (!archetype.contains(*id)) continue;
      for (const kelvra_ecs::ArchetypeEntity& entry : archetype.entities()) {
        if (world.get<kelvra_ecs::Name>(entry.entity)->as_str() == name) return entry.entity;
      }
    }
    return std::nullopt;
  }
  GltfApp t;
};

TEST(GltfImport, ASkinnedAnimatedFileLoadsSpawnsAndPlays) {
  SpawnApp a;
  const std::vector<std::uint8_t> bytes = hero_file();
  a.t.write("hero.glb", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const Handle<Gltf> handle = a.t.server().load<Gltf>("hero.glb");
  ASSERT_TRUE(a.t.run_until([&] { return a.t.server().is_loaded_with_dependencies(handle.id()); }));
  const Gltf& gltf = *a.t.assets<Gltf>().get(handle);
  EXPECT_EQ(gltf.nodes.size(), JOINTS + 5);
  EXPECT_EQ(gltf.skins.size(), 1U);
  ASSERT_EQ(gltf.animations.size(), 2U);
  ASSERT_TRUE(gltf.animations_by_name.contains("Walk"));
  ASSERT_EQ(gltf.scenes.size(), 1U);

  // Every component of the scene world can be copied into the app's world.
  {
    const kelvra_ecs::World& scene = a.t.assets<kelvra_scene::scene::Scene>().get(gltf.scenes[0])->world();
    const auto registry = a.t.app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    std::size_t components = 0;
    for (const kelvra_ecs::Archetype& archetype : scene.archetypes()) {
      for (const kelvra_ecs::ComponentId id : archetype.components()) {
        const kelvra_ecs::ComponentInfo& info = *scene.components().get_info(id);
        ++components;
        if (info.clone_behavior().is_ignored()) continue;
        ASSERT_TRUE(info.reflect_type_id().has_value());
        const auto* registration = registry->get(*info.reflect_type_id());
        ASSERT_NE(registration, nullptr);
        EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>())
            << registration->type_info().type_path();
      }
    }
    EXPECT_GT(components, 0U);
  }

  const kelvra_ecs::Entity holder =
      a.t.app.world().spawn(kelvra_scene::SceneRoot{a.t.server().load<kelvra_scene::scene::Scene>("hero.glb#Scene0")}).id();
  ASSERT_TRUE(a.t.run_until([&] { return a.named("J59").has_value(); }));
  (void)holder;
  const std::optional<kelvra_ecs::Entity> root = a.named("Armature");
  ASSERT_TRUE(root.has_value());
  kelvra_ecs::World& world = a.t.app.world();
  ASSERT_NE(world.get<kelvra_animation::player::AnimationPlayer>(*root), nullptr);

  // Walk played for 0.5 s: every joint at its middle key.
  kelvra_animation::graph::AnimationGraph graph = kelvra_animation::graph::AnimationGraph::make();
  const auto walk = graph.add_clip(gltf.animations_by_name.at("Walk"), 1.0f, graph.root);
  world.entity_mut(*root).insert(kelvra_animation::graph::AnimationGraphHandle{
      world.resource_mut<kelvra_asset::Assets<kelvra_animation::graph::AnimationGraph>>().add(std::move(graph))});
  a.t.app.update();  // the graph is threaded
  world.get_mut<kelvra_animation::player::AnimationPlayer>(*root)->start(walk);
  a.t.app.update();  // the first advance of a started animation
  world.resource_mut<kelvra_time::Time<>>().advance_clock(platform::base::Duration::from_millis(500));
  a.t.app.update();
  for (std::uint32_t j = 0; j < JOINTS; ++j) {
    SCOPED_TRACE(j);
    const std::optional<kelvra_ecs::Entity> joint = a.named("J" + std::to_string(j));
    ASSERT_TRUE(joint.has_value());
    const kelvra_transform::Transform& pose = *world.get<kelvra_transform::Transform>(*joint);
    const auto key = about_z(walk_angle(j));
    EXPECT_NEAR(pose.rotation.z, key[2], 1e-5f);
    EXPECT_NEAR(pose.rotation.w, key[3], 1e-5f);
    EXPECT_NEAR(pose.translation.x, j == 0 ? 0.5f : 0.0f, 1e-5f);
    EXPECT_NEAR(pose.translation.y, j == 0 ? 1.25f : 1.0f, 1e-5f);
  }
}

// ---------------------------------------------------------------- labels asked for through the server

// One of each label kind an import makes: a textured material and the default one, each also in the
// copy for a mirrored node, a primitive with a morph target, a skin, an animation. Node 1 ("Body")
// is skinned by skin 0 over the animated joint node 2; node 3 ("Mirror") shows the mesh mirrored.
std::vector<std::uint8_t> every_label_file() {
  writer::Document doc;
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const std::uint32_t texture =
      doc.add_texture(doc.add_png_image(writer::encode_png(2, 2, writer::PngChannels::Rgba, pixels)));
  const std::uint32_t material = doc.add_material(textured("Skin", texture));
  const std::array<float, 9> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::array<float, 9> lift{0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::uint32_t position = doc.add_floats(positions, writer::AccessorType::Vec3, true);
  writer::Primitive with_material;
  with_material.attributes = {{"POSITION", position}};
  with_material.material = material;
  writer::Primitive without_material;
  without_material.attributes = {{"POSITION", position}};
  const std::uint32_t mesh = doc.add_mesh({.name = "Body", .primitives = {with_material, without_material}});
  doc.mesh_detail(mesh).primitives.resize(2);
  doc.mesh_detail(mesh).primitives[1].targets = {
      {{"POSITION", doc.add_floats(lift, writer::AccessorType::Vec3, true)}}};
  doc.mesh_detail(mesh).weights = {0};
  const std::uint32_t bindposes =
      doc.add_floats(IDENTITY, writer::AccessorType::Mat4, false, writer::ViewTarget::None);
  doc.add_skin(skin_of("Main", {2}, bindposes));
  doc.add_node(node("Root"));
  doc.add_node(node("Body", mesh, 0));
  doc.add_node(node("Hips"));
  writer::Node mirror = node("Mirror", mesh);
  mirror.scale = std::array<float, 3>{-1, 1, 1};
  doc.add_node(std::move(mirror));
  for (std::uint32_t child : {1U, 2U, 3U}) doc.add_child(0, child);
  const std::array<float, 2> times{0, 1};
  const std::array<float, 8> rotations{0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f};
  doc.add_animation(
      {.name = "Turn",
       .channels = {{.sampler = 0, .node = 2, .path = writer::TargetPath::Rotation}},
       .samplers = {
           linear(doc.add_floats(times, writer::AccessorType::Scalar, true, writer::ViewTarget::None),
                  doc.add_floats(rotations, writer::AccessorType::Vec4, false, writer::ViewTarget::None))}});
  doc.add_scene({.name = "Main", .nodes = {0}});
  return doc.write_glb();
}

// Asks the server for `path` as an A and waits for the outcome: nothing when the asset arrived,
// else what went wrong.
template <class A>
std::optional<std::string> ask_for(GltfApp& t, const std::string& path) {
  const Handle<A> handle = t.server().load<A>(path);
  const auto state = [&] { return t.server().get_load_states(handle.id().untyped()).value().state; };
  if (!t.run_until([&] { return state().is_loaded() || state().is_failed(); })) return path + " never loaded";
  if (state().is_failed()) return path + ": " + state().error()->to_string();
  if (t.assets<A>().get(handle.id()) == nullptr) return path + " loaded, but nothing is stored";
  return std::nullopt;
}

// Every label the import makes can be asked for once the file's own asset is gone and only another
// of its sub-assets is held, the materials the scene makes for its meshes as much as the rest: the
// file is read again for it. A label the file lacks fails with a list of every label.
TEST(GltfImport, EveryLabelCanBeAskedForWithOnlyAnotherSubAssetHeld) {
  using Ask = std::optional<std::string> (*)(GltfApp&, const std::string&);
  struct Case {
    const char* label;
    Ask ask;
  };
  const Case cases[] = {
      {"Scene0", ask_for<kelvra_scene::scene::Scene>},
      {"Node0", ask_for<assets::GltfNode>},
      {"Node1", ask_for<assets::GltfNode>},
      {"Node2", ask_for<assets::GltfNode>},
      {"Node3", ask_for<assets::GltfNode>},
      {"Mesh0", ask_for<assets::GltfMesh>},
      {"Mesh0/Primitive0", ask_for<kelvra_mesh::Mesh>},
      {"Mesh0/Primitive1", ask_for<kelvra_mesh::Mesh>},
      {"Mesh0/Primitive1/MorphTargets", ask_for<kelvra_image::Image>},
      {"Texture0", ask_for<kelvra_image::Image>},
      {"Material0", ask_for<StandardMaterial>},
      {"Material0 (inverted)", ask_for<StandardMaterial>},
      {"DefaultMaterial", ask_for<StandardMaterial>},
      {"DefaultMaterial (inverted)", ask_for<StandardMaterial>},
      {"Animation0", ask_for<kelvra_animation::AnimationClip>},
      {"Skin0", ask_for<assets::GltfSkin>},
      {"Skin0/InverseBindMatrices", ask_for<kelvra_mesh::SkinnedMeshInverseBindposes>},
  };
  const std::vector<std::uint8_t> bytes = every_label_file();
  const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The app with one sub-asset of the file held, its own asset and `asked` gone from the server's
  // bookkeeping (they go a frame after what held them).
  const auto holding = [&](ImportApp& a, std::string_view held,
                           std::string_view asked) -> std::optional<Handle<kelvra_mesh::Mesh>> {
    a.t.write("every.glb", file);
    Handle<kelvra_mesh::Mesh> kept = a.t.server().load<kelvra_mesh::Mesh>("every.glb#" + std::string(held));
    const auto known = [&](const std::string& path) {
      return a.t.server().read_infos([&](const kelvra_asset::AssetInfos& infos) {
        return !infos.get_path_ids(AssetPath::parse(path)).empty();
      });
    };
    if (!a.t.run_until([&] {
          return a.t.server().is_loaded_with_dependencies(kept.id()) && !known("every.glb") &&
                 !known("every.glb#" + std::string(asked));
        }))
      return std::nullopt;
    return kept;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ImportApp a;
    const std::string_view held =
        std::string_view(c.label) == "Mesh0/Primitive0" ? "Mesh0/Primitive1" : "Mesh0/Primitive0";
    const auto kept = holding(a, held, c.label);
    ASSERT_TRUE(kept.has_value()) << held << " never loaded, or the file's asset or the asked-for one stayed";
    const std::optional<std::string> failed = c.ask(a.t, "every.glb#" + std::string(c.label));
    EXPECT_FALSE(failed.has_value()) << *failed;
  }

  ImportApp a;
  const auto kept = holding(a, "Mesh0/Primitive0", "Material9");
  ASSERT_TRUE(kept.has_value());
  std::vector<std::string> labels;
  for (const Case& c : cases) labels.emplace_back(c.label);
  std::sort(labels.begin(), labels.end());
  std::string listed;
  for (const std::string& label : labels) listed += (listed.empty() ? "'" : ", '") + label + "'";
  EXPECT_EQ(ask_for<StandardMaterial>(a.t, "every.glb#Material9"),
            fmt::format("every.glb#Material9: The file at 'every.glb' does not contain the labeled asset "
                        "'Material9'; it contains the following {} assets: {}",
                        labels.size(), listed));
}

}  // namespace kelvra_gltf::loader::load_gltf_test
