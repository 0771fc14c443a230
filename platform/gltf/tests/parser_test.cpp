/*
 * Checks the glTF parser by writing a document with the project's own writer and reading it back,
 * and by parsing short JSON texts written by hand. The order in which rich_document() adds
 * accessors, nodes and other objects fixes their indices, and ReadsWhatTheImportNeeds states those
 * indices as plain numbers, so the two must change together. The extension and extras strings are
 * shared constants, which lets the tests compare the parsed text with exactly what went into the
 * writer. Each test builds its own document, so none depends on another having run.
 */
#include "platform/gltf/parser.hpp"

#include <gtest/gtest.h>
#include <platform/gltf_writer/glb.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parser_test {

namespace gltf = platform::gltf;
namespace writer = platform::gltf_writer;

// The span borrows the characters of `text` and copies nothing, so the text must outlive it. A
// temporary string passed inside a call such as gltf::parse(bytes_of("\n  " + text)) lives until
// that full statement ends, which is long enough for the parse but not for keeping the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Extras as a person writes them: spaces, line breaks, escapes and numbers the JSON writer would
// spell differently.
constexpr std::string_view NODE_EXTRAS = "{ \"spawn\" : [1, 2.50, -0e0],\n  \"tag\": \"caf\\u00e9\" }";
// The extras constants cover an object, an array, a string and a number, because glTF lets extras
// be any JSON value. The odd spacing is deliberate: a parser that re-serialised the value would
// lose it and fail the comparison.
constexpr std::string_view MESH_EXTRAS = "[ true ,null ]";
constexpr std::string_view PRIMITIVE_EXTRAS = "\"lod \\\"0\\\"\"";
constexpr std::string_view MATERIAL_EXTRAS = "{\"wet\" :1e3}";
constexpr std::string_view SCENE_EXTRAS = "{ }";
constexpr std::string_view LIGHT_EXTRAS = "7.250";
// The texture index inside this extension is part of the raw text. The tests expect the extension
// back as the same string, not as a resolved texture reference.
constexpr std::string_view CLEARCOAT = "{ \"clearcoatFactor\": 0.5, \"clearcoatTexture\": {\"index\": 0} }";
constexpr std::string_view TRANSFORM = "{\"offset\":[0.5, 0], \"scale\" : [2,2]}";

// One document with something of every kind the parser reads: a skinned, morphing mesh with a
// textured material, a camera, a spot light, an animation and a scene.
writer::Document rich_document() {
  // Accessors are numbered in the order they are added: position 0, normal 1, uv 2, moved 3,
  // indices 4, joints 5, weights 6, inverse_binds 7, times 8 and turns 9. Inserting one in the
  // middle shifts the later numbers that the tests expect.
  writer::Document doc;
  const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::uint32_t position = doc.add_floats(positions, writer::AccessorType::Vec3, true);
  const std::uint32_t normal =
      doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, writer::AccessorType::Vec3, false);
  const std::uint32_t uv =
      doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1}, writer::AccessorType::Vec2, false);
  const std::uint32_t moved =
      doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, writer::AccessorType::Vec3, true);
  const std::uint32_t indices = doc.add_indices(std::vector<std::uint32_t>{0, 1, 2});
  const std::uint32_t joints = doc.add_joints(std::vector<std::uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
  const std::uint32_t weights = doc.add_floats(std::vector<float>{1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0},
                                               writer::AccessorType::Vec4, false);
  // Two 4x4 identity matrices, one for each joint of the skin. The diagonal of a 16-element matrix
  // sits at steps of 5, so the loop sets elements 0, 5, 10 and 15 of the first matrix and 16, 21,
  // 26 and 31 of the second.
  std::vector<float> binds(32, 0.0f);
  for (int i = 0; i < 4; ++i)
    binds[static_cast<std::size_t>(i * 5)] = binds[static_cast<std::size_t>(16 + i * 5)] = 1;
  const std::uint32_t inverse_binds =
      doc.add_floats(binds, writer::AccessorType::Mat4, false, writer::ViewTarget::None);
  const std::uint32_t times =
      doc.add_floats(std::vector<float>{0, 1}, writer::AccessorType::Scalar, true, writer::ViewTarget::None);
  const std::uint32_t turns = doc.add_floats(std::vector<float>{0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f},
                                             writer::AccessorType::Vec4, false, writer::ViewTarget::None);
  // A few leading bytes are enough here, because the tests look at the image's name, MIME type and
  // storage and do not decode its pixels.
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(png, "stone"));

  writer::Material material;
  material.name = "stone";
  material.base_color = {0.5f, 0.25f, 1, 1};
  // The values set on the material differ from the glTF defaults, for example metallic 0 where the
  // default is 1. A parser that skipped the member would therefore be noticed.
  material.metallic = 0;
  material.roughness = 0.75f;
  material.base_color_texture = texture;
  material.double_sided = true;
  const std::uint32_t stone = doc.add_material(material);
  // A reference into `doc`, so the assignments below change the stored material directly. They add
  // what the plain writer::Material above was not given, such as the extensions, the alpha mode
  // and the extras.
  writer::MaterialDetail& detail = doc.material_detail(stone);
  detail.base_color_tex_coord = 1;
  detail.base_color_texture_extensions = {{"KHR_texture_transform", std::string(TRANSFORM)}};
  detail.normal_texture = texture;
  detail.emissive_texture = texture;
  detail.emissive = {1, 0.5f, 0};
  detail.alpha_mode = writer::AlphaMode::Mask;
  detail.alpha_cutoff = 0.25f;
  detail.extensions = {{"KHR_materials_clearcoat", std::string(CLEARCOAT)},
                       {"KHR_materials_emissive_strength", "{\"emissiveStrength\":4}"}};
  detail.extras = MATERIAL_EXTRAS;

  writer::Primitive primitive;
  primitive.attributes = {{"POSITION", position},
                          {"NORMAL", normal},
                          {"TEXCOORD_1", uv},
                          {"JOINTS_0", joints},
                          {"WEIGHTS_0", weights}};
  primitive.indices = indices;
  primitive.material = stone;
  const std::uint32_t mesh = doc.add_mesh({"plate", {primitive}});
  writer::MeshDetail& plate = doc.mesh_detail(mesh);
  plate.weights = {0.25f};
  plate.extras = MESH_EXTRAS;
  // One entry for the one primitive of the mesh: a single morph target that moves POSITION,
  // followed by the primitive's extras.
  plate.primitives = {{{{{"POSITION", moved}}}, std::string(PRIMITIVE_EXTRAS)}};

  writer::Camera camera;
  camera.name = "eye";
  camera.aspect_ratio = 1.5f;
  camera.zfar = 500;
  const std::uint32_t eye = doc.add_camera(camera);
  // The second camera has no name and no node refers to it, so it shows that an unused
  // orthographic camera is still read.
  writer::Camera ortho;
  ortho.orthographic = true;
  ortho.xmag = 4;
  ortho.ymag = 3;
  doc.add_camera(ortho);
  writer::Light light;
  light.name = "lamp";
  light.type = writer::LightType::Spot;
  light.color = {1, 0.9f, 0.8f};
  light.intensity = 40;
  light.range = 12;
  light.inner_cone_angle = 0.1f;
  light.outer_cone_angle = 0.6f;
  light.extras = LIGHT_EXTRAS;
  const std::uint32_t lamp = doc.add_light(light);

  writer::Node root;
  root.name = "root";
  root.translation = std::array<float, 3>{1, 2, 3};
  root.rotation = std::array<float, 4>{0, 0.7071068f, 0, 0.7071068f};
  root.scale = std::array<float, 3>{2, 2, 2};
  const std::uint32_t root_index = doc.add_node(root);
  doc.node_detail(root_index).extras = NODE_EXTRAS;
  writer::Node body;
  body.name = "body";
  body.mesh = mesh;
  // Refers forward to the first skin, which is added further down because it needs the indices of
  // the root and bone nodes. Adding another skin before that one would make this index wrong.
  body.skin = 0;
  const std::uint32_t body_index = doc.add_node(body);
  doc.node_detail(body_index).weights = {0.5f};
  writer::Node bone;
  bone.name = "bone";
  const std::uint32_t bone_index = doc.add_node(bone);
  // The matrix is stored column by column, so element 13 is the translation along y, here 1. The
  // bone has a matrix while the root has separate translation, rotation and scale, which covers
  // both ways of placing a node.
  doc.node_detail(bone_index).matrix = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
  // Added without a name, as is the lit node below, so that the reading test can tell an absent
  // name from an empty one.
  const std::uint32_t viewer_index = doc.add_node({});
  doc.node_detail(viewer_index).camera = eye;
  const std::uint32_t lit_index = doc.add_node({});
  doc.node_detail(lit_index).light = lamp;
  // The list order becomes the order of the root's children, 1, 2, 3, 4, which the reading test
  // compares exactly.
  for (const std::uint32_t child : {body_index, bone_index, viewer_index, lit_index})
    doc.add_child(root_index, child);
  doc.skin_extras(doc.add_skin({"rig", {root_index, bone_index}, inverse_binds, root_index})) = "{\"rig\":1}";

  writer::Animation animation;
  animation.name = "turn";
  // Step is chosen because glTF assumes linear interpolation when the member is absent, so a
  // parser that ignored it would give a different value.
  animation.samplers = {{times, turns, writer::Interpolation::Step}};
  animation.channels = {{0, bone_index, writer::TargetPath::Rotation}};
  doc.add_animation(animation);
  doc.scene_extras(doc.add_scene({"main", {root_index}})) = SCENE_EXTRAS;
  doc.extras() = "{\"level\": \"harbour\"}";
  return doc;
}

TEST(GltfParser, JsonAndGlbFormsOfOneDocumentParseEqual) {
  const writer::Document doc = rich_document();
  const std::string text = doc.json();
  const std::vector<std::uint8_t> glb = doc.write_glb();

  auto from_json = gltf::parse_json(text);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(from_json) << from_json.error().message;
  auto from_glb = gltf::parse_glb(glb);
  ASSERT_TRUE(from_glb) << from_glb.error().message;
  EXPECT_EQ(from_glb->document, *from_json);
  ASSERT_TRUE(from_glb->bin.has_value());
  // GLB chunks are padded to a multiple of four bytes. The chunk may therefore be longer than the
  // byteLength the JSON states, which is why the sizes are compared with "at most" and not for
  // equality.
  EXPECT_EQ(from_glb->bin->size() % 4, 0U);
  ASSERT_EQ(from_json->buffers.size(), 1U);
  EXPECT_LE(from_json->buffers[0].byte_length, from_glb->bin->size());
  // A buffer without a uri is the one whose bytes are in the GLB's binary chunk. In the JSON form
  // nothing supplies those bytes, so `bin` is expected to be absent there.
  EXPECT_FALSE(from_json->buffers[0].uri.has_value());

  // parse() tells the two forms apart by their first byte.
  auto sniffed_json = gltf::parse(bytes_of("\n  " + text));
  ASSERT_TRUE(sniffed_json) << sniffed_json.error().message;
  EXPECT_EQ(sniffed_json->document, *from_json);
  EXPECT_FALSE(sniffed_json->bin.has_value());
  auto sniffed_glb = gltf::parse(glb);
  ASSERT_TRUE(sniffed_glb);
  EXPECT_EQ(*sniffed_glb, *from_glb);
}

// JSON text may begin with a UTF-8 byte-order mark, which either entry skips; anywhere else it is
// not white space.
TEST(GltfParser, ALeadingByteOrderMarkIsSkipped) {
  const std::string text = rich_document().json();
  const auto plain = gltf::parse_json(text);
  ASSERT_TRUE(plain) << plain.error().message;
  const std::string bom = "\xEF\xBB\xBF";
  // The second variant puts ordinary white space after the mark, which must still be skipped
  // before the first brace.
  for (const std::string& marked : {bom + text, bom + "\r\n " + text}) {
    auto sniffed = gltf::parse(bytes_of(marked));
    ASSERT_TRUE(sniffed) << sniffed.error().message;
    EXPECT_EQ(sniffed->document, *plain);
    EXPECT_FALSE(sniffed->bin.has_value());
    auto direct = gltf::parse_json(marked);
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(*direct, *plain);
  }
  auto twice = gltf::parse(bytes_of(bom + bom + text));  // a second mark is no white space: a container
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "GLB header: bad magic");
  // parse_json() does not guess the form, so a mark after a space is reported as a JSON error.
  // parse() picks the form first, and what does not look like JSON is reported as a container
  // error, as with the doubled mark above and the lone mark below.
  auto inside = gltf::parse_json(" " + bom + text);
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind, gltf::ErrorKind::Json);
  auto alone = gltf::parse(bytes_of(bom));
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().kind, gltf::ErrorKind::Container);
}

TEST(GltfParser, ReadsWhatTheImportNeeds) {
  // The JSON string is a temporary that is gone after this statement, so the checks below also
  // rely on the parsed document owning its strings.
  auto parsed = gltf::parse_json(rich_document().json());
  ASSERT_TRUE(parsed) << parsed.error().message;
  const gltf::Document& doc = *parsed;

  EXPECT_EQ(doc.asset.version, "2.0");
  EXPECT_EQ(doc.scene, 0U);
  // The list is compared in order, with the light extension after the material and texture ones,
  // so a change in the order in which the writer lists extensions fails here too.
  EXPECT_EQ(doc.extensions_used,
            (std::vector<std::string>{"KHR_materials_clearcoat", "KHR_materials_emissive_strength",
                                      "KHR_texture_transform", "KHR_lights_punctual"}));
  ASSERT_EQ(doc.scenes.size(), 1U);
  EXPECT_EQ(doc.scenes[0].name, "main");
  EXPECT_EQ(doc.scenes[0].nodes, std::vector<gltf::Index>{0});

  ASSERT_EQ(doc.nodes.size(), 5U);
  const gltf::Node& root = doc.nodes[0];
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.children, (std::vector<gltf::Index>{1, 2, 3, 4}));
  EXPECT_FALSE(root.matrix.has_value());
  EXPECT_EQ(root.translation, (std::array<float, 3>{1, 2, 3}));
  // Compared exactly and not within a tolerance: the writer's decimal text must lead back to the
  // same float.
  EXPECT_EQ(root.rotation, (std::array<float, 4>{0, 0.7071068f, 0, 0.7071068f}));
  EXPECT_EQ(root.scale, (std::array<float, 3>{2, 2, 2}));
  EXPECT_EQ(doc.nodes[1].mesh, 0U);
  EXPECT_EQ(doc.nodes[1].skin, 0U);
  EXPECT_EQ(doc.nodes[1].weights, std::vector<float>{0.5f});
  ASSERT_TRUE(doc.nodes[2].matrix.has_value());
  EXPECT_EQ((*doc.nodes[2].matrix)[13], 1.0f);
  // A node given as a matrix keeps the identity defaults in its separate transform members; the
  // matrix is not split into them.
  EXPECT_EQ(doc.nodes[2].translation, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(doc.nodes[2].rotation, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(doc.nodes[3].camera, 0U);
  EXPECT_EQ(doc.nodes[4].light, 0U);
  EXPECT_FALSE(doc.nodes[4].name.has_value());

  ASSERT_EQ(doc.meshes.size(), 1U);
  EXPECT_EQ(doc.meshes[0].name, "plate");
  EXPECT_EQ(doc.meshes[0].weights, std::vector<float>{0.25f});
  ASSERT_EQ(doc.meshes[0].primitives.size(), 1U);
  const gltf::Primitive& primitive = doc.meshes[0].primitives[0];
  ASSERT_EQ(primitive.attributes.size(), 5U);
  // Attributes keep the order in which they were written, so TEXCOORD_1 is third, and it refers to
  // accessor 2.
  EXPECT_EQ(primitive.attributes[2], (gltf::Attribute{"TEXCOORD_1", 2}));
  EXPECT_EQ(primitive.indices, 4U);
  EXPECT_EQ(primitive.material, 0U);
  // The primitive was given no mode, so triangles are expected.
  EXPECT_EQ(primitive.mode, gltf::PrimitiveMode::Triangles);
  ASSERT_EQ(primitive.targets.size(), 1U);
  EXPECT_EQ(primitive.targets[0], std::vector<gltf::Attribute>{(gltf::Attribute{"POSITION", 3})});

  ASSERT_EQ(doc.materials.size(), 1U);
  const gltf::Material& material = doc.materials[0];
  EXPECT_EQ(material.name, "stone");
  EXPECT_EQ(material.pbr.base_color_factor, (std::array<float, 4>{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(material.pbr.metallic_factor, 0.0f);
  EXPECT_EQ(material.pbr.roughness_factor, 0.75f);
  ASSERT_TRUE(material.pbr.base_color_texture.has_value());
  EXPECT_EQ(material.pbr.base_color_texture->tex_coord, 1U);
  EXPECT_EQ(material.pbr.base_color_texture->extensions,
            (gltf::RawExtensions{{"KHR_texture_transform", std::string(TRANSFORM)}}));
  EXPECT_TRUE(material.normal_texture.has_value());
  EXPECT_FALSE(material.occlusion_texture.has_value());
  EXPECT_TRUE(material.emissive_texture.has_value());
  EXPECT_EQ(material.emissive_factor, (std::array<float, 3>{1, 0.5f, 0}));
  EXPECT_EQ(material.alpha_mode, gltf::AlphaMode::Mask);
  EXPECT_EQ(material.alpha_cutoff, 0.25f);
  EXPECT_TRUE(material.double_sided);
  // Checked for null before the pointer is followed; the lookup for an extension the material does
  // not have, a few lines below, is expected to return null.
  ASSERT_NE(material.extension("KHR_materials_clearcoat"), nullptr);
  EXPECT_EQ(material.extension("KHR_materials_clearcoat")->json, CLEARCOAT);
  EXPECT_EQ(material.extension("KHR_materials_emissive_strength")->json, "{\"emissiveStrength\":4}");
  EXPECT_EQ(material.extension("KHR_materials_sheen"), nullptr);

  ASSERT_EQ(doc.textures.size(), 1U);
  EXPECT_EQ(doc.textures[0].sampler, 0U);
  EXPECT_EQ(doc.textures[0].source, 0U);
  // rich_document() never describes a sampler; this one came from the writer along with the
  // texture.
  ASSERT_EQ(doc.samplers.size(), 1U);
  EXPECT_EQ(doc.samplers[0].mag_filter, 9729U);
  EXPECT_EQ(doc.samplers[0].min_filter, 9987U);
  ASSERT_EQ(doc.images.size(), 1U);
  EXPECT_EQ(doc.images[0].name, "stone");
  EXPECT_EQ(doc.images[0].mime_type, "image/png");
  EXPECT_TRUE(doc.images[0].buffer_view.has_value());
  EXPECT_FALSE(doc.images[0].uri.has_value());

  ASSERT_EQ(doc.accessors.size(), 10U);
  const gltf::Accessor& positions = doc.accessors[0];
  EXPECT_EQ(positions.component_type, gltf::ComponentType::Float);
  EXPECT_EQ(positions.type, gltf::AccessorType::Vec3);
  EXPECT_EQ(positions.count, 3U);
  // Taken per component over the points (0,0,0), (1,0,0) and (0,1,0), which gives a minimum of
  // (0,0,0) and a maximum of (1,1,0).
  EXPECT_EQ(positions.min, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(positions.max, (std::vector<double>{1, 1, 0}));
  EXPECT_EQ(doc.accessors[4].component_type, gltf::ComponentType::UnsignedShort);
  EXPECT_EQ(doc.accessors[7].type, gltf::AccessorType::Mat4);
  ASSERT_EQ(doc.buffer_views.size(), 11U);  // the accessors' and the image's
  // Three positions of three 4-byte floats: 3 * 3 * 4 = 36 bytes.
  EXPECT_EQ(doc.buffer_views[0].byte_length, 36U);
  EXPECT_EQ(doc.buffer_views[0].target, 34962U);

  ASSERT_EQ(doc.skins.size(), 1U);
  // The skin's joints are node indices: root is node 0 and bone is node 2, because body was added
  // between them.
  EXPECT_EQ(doc.skins[0].joints, (std::vector<gltf::Index>{0, 2}));
  EXPECT_EQ(doc.skins[0].inverse_bind_matrices, 7U);
  EXPECT_EQ(doc.skins[0].skeleton, 0U);
  EXPECT_EQ(doc.skins[0].extras, "{\"rig\":1}");

  ASSERT_EQ(doc.animations.size(), 1U);
  const gltf::Animation& animation = doc.animations[0];
  EXPECT_EQ(animation.name, "turn");
  ASSERT_EQ(animation.channels.size(), 1U);
  EXPECT_EQ(animation.channels[0].node, 2U);
  EXPECT_EQ(animation.channels[0].path, gltf::TargetPath::Rotation);
  ASSERT_EQ(animation.samplers.size(), 1U);
  EXPECT_EQ(animation.samplers[0].input, 8U);
  EXPECT_EQ(animation.samplers[0].output, 9U);
  EXPECT_EQ(animation.samplers[0].interpolation, gltf::Interpolation::Step);

  ASSERT_EQ(doc.cameras.size(), 2U);
  EXPECT_EQ(doc.cameras[0].type, gltf::CameraType::Perspective);
  ASSERT_TRUE(doc.cameras[0].perspective.has_value());
  EXPECT_EQ(doc.cameras[0].perspective->aspect_ratio, 1.5f);
  EXPECT_EQ(doc.cameras[0].perspective->zfar, 500.0f);
  EXPECT_EQ(doc.cameras[1].type, gltf::CameraType::Orthographic);
  ASSERT_TRUE(doc.cameras[1].orthographic.has_value());
  EXPECT_EQ(doc.cameras[1].orthographic->xmag, 4.0f);

  ASSERT_EQ(doc.lights.size(), 1U);
  const gltf::Light& lamp = doc.lights[0];
  EXPECT_EQ(lamp.name, "lamp");
  EXPECT_EQ(lamp.type, gltf::LightType::Spot);
  EXPECT_EQ(lamp.color, (std::array<float, 3>{1, 0.9f, 0.8f}));
  EXPECT_EQ(lamp.intensity, 40.0f);
  EXPECT_EQ(lamp.range, 12.0f);
  EXPECT_EQ(lamp.inner_cone_angle, 0.1f);
  EXPECT_EQ(lamp.outer_cone_angle, 0.6f);
}

TEST(GltfParser, ExtrasKeepTheirTextByteForByte) {
  const writer::Document doc = rich_document();
  for (const bool glb : {false, true}) {
    // Both calls return the same type, which the conditional needs. The bytes and the text are
    // temporaries destroyed at the end of this statement, so the extras compared below must be
    // held by the result and not point into the input.
    auto parsed = glb ? gltf::parse_glb(doc.write_glb()) : gltf::parse(bytes_of(doc.json()));
    ASSERT_TRUE(parsed) << parsed.error().message;
    const gltf::Document& d = parsed->document;
    EXPECT_EQ(d.nodes[0].extras, NODE_EXTRAS);
    EXPECT_EQ(d.meshes[0].extras, MESH_EXTRAS);
    EXPECT_EQ(d.meshes[0].primitives[0].extras, PRIMITIVE_EXTRAS);
    EXPECT_EQ(d.materials[0].extras, MATERIAL_EXTRAS);
    EXPECT_EQ(d.scenes[0].extras, SCENE_EXTRAS);
    EXPECT_EQ(d.lights[0].extras, LIGHT_EXTRAS);
    EXPECT_EQ(d.extras, "{\"level\": \"harbour\"}");
    // Absent is not empty.
    EXPECT_FALSE(d.nodes[1].extras.has_value());
    EXPECT_FALSE(d.cameras[0].extras.has_value());
  }
}

TEST(GltfParser, DefaultsOfMembersLeftOut) {
  // Each object holds no more than the parser demands: the light needs its type and the primitive
  // its attributes, which may be an empty object.
  auto parsed = gltf::parse_json(
      R"({"asset":{"version":"2.0"},"nodes":[{}],"materials":[{}],"samplers":[{}],)"
      R"("meshes":[{"primitives":[{"attributes":{}}]}],"extensions":{"KHR_lights_punctual":{"lights":[{"type":"spot"}]}}})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Equality with a default-constructed record ties the parser's defaults to the member
  // initialisers, so a changed default shows up for whole objects at once.
  EXPECT_EQ(parsed->nodes[0], gltf::Node{});
  EXPECT_EQ(parsed->materials[0], gltf::Material{});
  EXPECT_EQ(parsed->materials[0].alpha_cutoff, 0.5f);
  EXPECT_EQ(parsed->samplers[0].wrap_s, 10497U);
  EXPECT_EQ(parsed->meshes[0].primitives[0].mode, gltf::PrimitiveMode::Triangles);
  EXPECT_FALSE(parsed->scene.has_value());
  EXPECT_EQ(parsed->lights[0].intensity, 1.0f);
  EXPECT_FLOAT_EQ(parsed->lights[0].outer_cone_angle, 0.78539816f);
}

// A member named twice takes the later value, lists included, so that no array grows by being
// named again and indices keep meaning what the last text says.
TEST(GltfParser, ARepeatedMemberTakesTheLaterValue) {
  // The second nodes array has one node, and its first children list names node 1, which would
  // then be out of range. Parsing succeeds only if the later, empty list replaces the earlier one
  // before references are checked. The three accessors are there so that the attribute index 2 is
  // valid.
  auto parsed = gltf::parse_json(
      R"({"asset":{"version":"1.0"},"asset":{"version":"2.0"},"nodes":[{},{}],"nodes":[{"children":[1],"children":[]}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"POSITION":2}}]}],)"
      R"("materials":[{"extensions":{"A":1,"B":2,"A":[3]}}],"extras":1,"extras":{"x":2},)"
      R"("accessors":[{"componentType":5126,"count":1,"type":"VEC3"},{"componentType":5126,"count":1,"type":"VEC3"},)"
      R"({"componentType":5126,"count":1,"type":"VEC3"}]})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->asset.version, "2.0");
  ASSERT_EQ(parsed->nodes.size(), 1U);
  EXPECT_TRUE(parsed->nodes[0].children.empty());
  // A repeated name keeps its first place and takes the last value: POSITION stays ahead of NORMAL
  // but now refers to accessor 2. The repeated extension A below behaves the same way.
  EXPECT_EQ(parsed->meshes[0].primitives[0].attributes,
            (std::vector<gltf::Attribute>{{"POSITION", 2}, {"NORMAL", 1}}));
  EXPECT_EQ(parsed->materials[0].extensions, (gltf::RawExtensions{{"A", "[3]"}, {"B", "2"}}));
  EXPECT_EQ(parsed->extras, "{\"x\":2}");
}

}  // namespace parser_test
