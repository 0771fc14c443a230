/*
 * Builds small glTF documents, writes them and reads the result back to check container bytes,
 * JSON content and panic messages. One helper makes a textured quad; another splits a binary file
 * into JSON text, binary chunk and parsed tree while checking its framing, and short lookup
 * helpers walk that tree. Indices returned by the add calls are used to find the matching entries
 * in the written arrays. The last test searches the JSON text itself, since parsing would hide
 * whether raw text kept its spacing.
 */
#include "platform/gltf_writer/glb.hpp"
#include "platform/gltf_writer/png.hpp"

#include <gtest/gtest.h>
#include <platform/json/value.hpp>
#include <platform/testing/panic_text.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace glb_test {

using namespace platform::gltf_writer;
namespace json = platform::json;

// Reads through at(), so a file that ends too early throws and fails the test instead of reading
// past the end. The bytes 2, 0, 0, 0 give 2.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
  return value;
}

// The parts of a file, checked against the container's rules on the way.
struct Parsed {
  // Keeps the trailing padding, which the parsed tree cannot show.
  std::string text;
  // Includes any padding at the end, and stays empty when the file has no binary chunk.
  std::vector<std::uint8_t> bin;
  json::Value doc;
};

// Expects a 12-byte file header, then an 8-byte chunk header, so the JSON starts at byte 20. The
// checks are EXPECT because ASSERT returns without a value and cannot be used in a function that
// returns one.
Parsed parse_glb(const std::vector<std::uint8_t>& glb) {
  Parsed out;
  EXPECT_EQ(le32(glb, 0), 0x46546C67U);
  EXPECT_EQ(le32(glb, 4), 2U);
  EXPECT_EQ(le32(glb, 8), glb.size());
  const std::uint32_t json_length = le32(glb, 12);
  EXPECT_EQ(le32(glb, 16), 0x4E4F534AU);
  EXPECT_EQ(json_length % 4, 0U);
  out.text.assign(reinterpret_cast<const char*>(glb.data()) + 20, json_length);
  // With a JSON length of 400, the second chunk header is at 420 and its data at 428.
  const std::size_t bin_at = 20 + json_length;
  if (bin_at < glb.size()) {
    const std::uint32_t bin_length = le32(glb, bin_at);
    EXPECT_EQ(le32(glb, bin_at + 4), 0x004E4942U);
    EXPECT_EQ(bin_length % 4, 0U);
    // The binary chunk must end exactly where the file does, so nothing may follow it.
    EXPECT_EQ(bin_at + 8 + bin_length, glb.size());
    out.bin.assign(glb.begin() + static_cast<std::ptrdiff_t>(bin_at + 8), glb.end());
  }
  auto doc = json::parse(out.text);
  EXPECT_TRUE(doc) << out.text;
  if (doc) out.doc = std::move(*doc);
  return out;
}

// A missing key is recorded as a failure and yields an empty value. That value is static so the
// returned reference outlives the call.
const json::Value& at(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  EXPECT_NE(found, nullptr) << key;
  static const json::Value none;
  return found != nullptr ? *found : none;
}

// The value must be an array and the index within it: the array is dereferenced at once, and
// EXPECT_LT reports a bad index without stopping.
const json::Value& element(const json::Value& value, std::size_t index) {
  const auto elements = *value.as_array();
  EXPECT_LT(index, elements.size());
  return elements[index];
}

// Both number helpers dereference the result directly, so the value passed must be a JSON number.
std::uint64_t uint_of(const json::Value& value) { return (*value.as_number()).u; }
double number_of(const json::Value& value) { return (*value.as_number()).d; }

// Adds things in order of dependence, since each add call returns the index the next one needs:
// image, texture, material, mesh, node, scene.
Document textured_quad() {
  Document doc;
  const std::vector<float> positions = {-1, 0, -2, 1, 0, -2, 1, 3, -2, -1, 3, -2};
  const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::vector<float> uvs = {0, 1, 1, 1, 1, 0, 0, 0};
  // Two triangles share the diagonal from corner 0 to corner 2.
  const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(encode_png(2, 2, PngChannels::Rgba, pixels), "floor"));
  Material material;
  material.name = "Floor";
  // These factors are exact in binary, so the tests can compare them for equality after the trip
  // through float, text and double.
  material.base_color = {0.5F, 0.25F, 1, 1};
  material.metallic = 0;
  material.roughness = 0.75F;
  material.base_color_texture = texture;
  // Braced lists are evaluated left to right, so positions, normals, texture coordinates and
  // indices are added in that order. The container test relies on it when it takes accessor 1 for
  // the normals.
  const std::uint32_t mesh = doc.add_mesh(Mesh{"quad",
                                                {Primitive{{{"POSITION", doc.add_floats(positions, AccessorType::Vec3, true)},
                                                            {"NORMAL", doc.add_floats(normals, AccessorType::Vec3, false)},
                                                            {"TEXCOORD_0", doc.add_floats(uvs, AccessorType::Vec2, false)}},
                                                           doc.add_indices(indices),
                                                           doc.add_material(material)}}});
  Node node;
  node.name = "floor";
  node.mesh = mesh;
  node.translation = {{0, 0.5F, 0}};
  doc.add_scene(Scene{"main", {doc.add_node(node)}});
  return doc;
}

TEST(GltfWriterGlb, ContainerChunksAndReferences) {
  const std::vector<std::uint8_t> glb = textured_quad().write_glb();
  EXPECT_EQ(glb.size() % 4, 0U);
  const Parsed parsed = parse_glb(glb);
  const json::Value& doc = parsed.doc;
  EXPECT_EQ(*at(at(doc, "asset"), "version").as_string(), "2.0");
  EXPECT_EQ(uint_of(at(doc, "scene")), 0U);
  // This depends on the quad's JSON length: if an edit to its names or numbers left no padding to
  // add, the last character would be the closing brace.
  EXPECT_EQ(parsed.text.back(), ' ');  // the JSON chunk is padded with spaces

  // The buffer is the binary chunk without its padding; every view lies inside it, 4-aligned.
  const std::uint64_t buffer_length = uint_of(at(element(at(doc, "buffers"), 0), "byteLength"));
  // Together the two bounds allow zero to three bytes of padding. A buffer of 205 bytes fits a
  // chunk of 208, but not one of 212.
  EXPECT_LE(buffer_length, parsed.bin.size());
  EXPECT_GT(buffer_length + 4, parsed.bin.size());
  for (const json::Value& view : *at(doc, "bufferViews").as_array()) {
    const std::uint64_t offset = uint_of(at(view, "byteOffset"));
    EXPECT_EQ(offset % 4, 0U);
    EXPECT_LE(offset + uint_of(at(view, "byteLength")), buffer_length);
  }

  const json::Value& primitive = element(at(element(at(doc, "meshes"), 0), "primitives"), 0);
  const json::Value& accessors = at(doc, "accessors");
  const json::Value& position = element(accessors, uint_of(at(at(primitive, "attributes"), "POSITION")));
  EXPECT_EQ(*at(position, "type").as_string(), "VEC3");
  // The count is in whole vectors: 12 floats make 4 positions. Below, component 2 of the minimum
  // is z, which is -2 at every corner, and component 1 of the maximum is y, which reaches 3.
  EXPECT_EQ(uint_of(at(position, "count")), 4U);
  EXPECT_EQ(number_of(element(at(position, "min"), 2)), -2.0);
  EXPECT_EQ(number_of(element(at(position, "max"), 1)), 3.0);
  EXPECT_EQ(element(accessors, 1).find("min"), nullptr);  // normals carry no bounds
  const json::Value& indices = element(accessors, uint_of(at(primitive, "indices")));
  // The largest index here is 3. The test with index 70000, which does not fit in 16 bits, expects
  // a different component type.
  EXPECT_EQ(uint_of(at(indices, "componentType")), 5123U);
  EXPECT_EQ(uint_of(element(at(indices, "max"), 0)), 3U);
  EXPECT_EQ(uint_of(at(element(at(doc, "bufferViews"), uint_of(at(indices, "bufferView"))), "target")), 34963U);

  const json::Value& material = element(at(doc, "materials"), 0);
  EXPECT_EQ(*at(material, "name").as_string(), "Floor");
  const json::Value& pbr = at(material, "pbrMetallicRoughness");
  EXPECT_EQ(number_of(element(at(pbr, "baseColorFactor"), 1)), 0.25);
  EXPECT_EQ(number_of(at(pbr, "roughnessFactor")), 0.75);
  EXPECT_EQ(number_of(at(pbr, "metallicFactor")), 0.0);

  // The embedded picture's bytes are those the PNG writer gave.
  const json::Value& image = element(at(doc, "images"), 0);
  EXPECT_EQ(*at(image, "mimeType").as_string(), "image/png");
  const json::Value& view = element(at(doc, "bufferViews"), uint_of(at(image, "bufferView")));
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  const std::vector<std::uint8_t> png = encode_png(2, 2, PngChannels::Rgba, pixels);
  // ASSERT stops the test on a size mismatch, so memcmp below compares only equal lengths.
  ASSERT_EQ(uint_of(at(view, "byteLength")), png.size());
  EXPECT_EQ(std::memcmp(parsed.bin.data() + uint_of(at(view, "byteOffset")), png.data(), png.size()), 0);

  EXPECT_EQ(*at(element(at(doc, "nodes"), 0), "name").as_string(), "floor");
  // Building and writing the same document again must give identical bytes.
  EXPECT_EQ(textured_quad().write_glb(), glb);
}

TEST(GltfWriterGlb, WideIndicesSkinsAndAnimations) {
  Document doc;
  // The vector starts zeroed, so the indices are 0, 0 and 70000.
  std::vector<std::uint32_t> indices(3);
  indices[2] = 70000;
  const std::uint32_t wide = doc.add_indices(indices);
  // One 4 x 4 matrix of 16 floats serves the skin's single joint.
  const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::uint32_t binds = doc.add_floats(identity, AccessorType::Mat4, false, ViewTarget::None);
  // The node and the skin refer to each other. The node is added first so that the skin can name
  // it as a joint, and the skin's index is stored in the node afterwards.
  const std::uint32_t root = doc.add_node(Node{"root", {}, {}, {}, {}, {}, {}});
  const std::uint32_t skin = doc.add_skin(Skin{"body", {root}, binds, root});
  const std::vector<float> times = {0, 0.5F, 1};
  // Three quaternions of four floats, one for each time. The middle one turns 60 degrees about y,
  // as 0.5 is the sine of half that angle and 0.8660254 its cosine.
  const std::vector<float> turns = {0, 0, 0, 1, 0, 0.5F, 0, 0.8660254F, 0, 0, 0, 1};
  const std::uint32_t input = doc.add_floats(times, AccessorType::Scalar, true, ViewTarget::None);
  const std::uint32_t output = doc.add_floats(turns, AccessorType::Vec4, false, ViewTarget::None);
  doc.add_animation(Animation{"idle", {{0, root, TargetPath::Rotation}}, {{input, output, Interpolation::Step}}});
  doc.node(root).skin = skin;

  const Parsed parsed = parse_glb(doc.write_glb());
  const json::Value& accessors = at(parsed.doc, "accessors");
  EXPECT_EQ(uint_of(at(element(accessors, wide), "componentType")), 5125U);
  EXPECT_EQ(uint_of(element(at(element(accessors, wide), "max"), 0)), 70000U);
  EXPECT_EQ(*at(element(accessors, binds), "type").as_string(), "MAT4");
  const json::Value& written_skin = element(at(parsed.doc, "skins"), 0);
  EXPECT_EQ(uint_of(at(written_skin, "inverseBindMatrices")), binds);
  EXPECT_EQ(uint_of(element(at(written_skin, "joints"), 0)), root);
  const json::Value& animation = element(at(parsed.doc, "animations"), 0);
  EXPECT_EQ(*at(at(element(at(animation, "channels"), 0), "target"), "path").as_string(), "rotation");
  EXPECT_EQ(*at(element(at(animation, "samplers"), 0), "interpolation").as_string(), "STEP");
  EXPECT_EQ(number_of(element(at(element(accessors, input), "max"), 0)), 1.0);
  // With no scene added, the key is left out altogether, not written as an empty array.
  EXPECT_EQ(parsed.doc.find("scenes"), nullptr);
}

// A bad reference is accepted when the node is added and panics only on writing, whereas a wrong
// size panics in the add call itself.
TEST(GltfWriterGlb, BrokenReferencesAndSizesPanic) {
  Document doc;
  Node node;
  node.mesh = 3;
  doc.add_node(node);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)doc.write_glb(); }), "glb: node's mesh 3 names none of 0");
  const std::vector<float> five(5);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)doc.add_floats(five, AccessorType::Vec3, true); }),
            "glb: 5 floats are no whole number of VEC3");
  // One Vec3 of floats takes 12 bytes and the view has 8. The check asks only that some panic
  // occurs and leaves its wording open.
  const std::uint32_t view = doc.add_buffer_view(std::vector<std::uint8_t>(8));
  EXPECT_NE(platform::testing::panic_text([&] {
              (void)doc.add_accessor(Accessor{view, ComponentType::Float, AccessorType::Vec3, 1, false, {}, {}});
            }),
            "<no panic>");
}

TEST(GltfWriterGlb, DetailsCamerasAndLightsWithRawTextAsGiven) {
  Document doc;
  const std::uint32_t material = doc.add_material({});
  MaterialDetail& look = doc.material_detail(material);
  look.alpha_mode = AlphaMode::Blend;
  // The odd spacing here and in the extras matters: text that was parsed and printed afresh would
  // lose it and fail the search below.
  look.extensions = {{"KHR_materials_sheen", "{ \"sheenRoughnessFactor\" : 0.5 }"}};
  look.extras = "[1,  2]";
  Camera camera;
  camera.orthographic = true;
  const std::uint32_t eye = doc.add_camera(camera);
  Light light;
  light.type = LightType::Directional;
  const std::uint32_t sun = doc.add_light(light);
  const std::uint32_t node = doc.add_node({});
  doc.node_detail(node).camera = eye;
  doc.node_detail(node).light = sun;
  doc.node_detail(node).extras = "{\"a\" : null}";
  doc.scene_extras(doc.add_scene({"main", {node}})) = "\"s\"";
  doc.extras() = "{}";

  const std::string text = doc.json();
  // Each piece spans neighbouring keys, so key order and the lack of spaces in the writer's own
  // output are checked too. The first piece also fixes the order of the used extensions: the
  // material's comes before the one for lights.
  for (const std::string_view piece :
       {R"("extensionsUsed":["KHR_materials_sheen","KHR_lights_punctual"])", R"("alphaMode":"BLEND")",
        R"("extensions":{"KHR_materials_sheen":{ "sheenRoughnessFactor" : 0.5 }},"extras":[1,  2]})",
        R"("camera":0,"extensions":{"KHR_lights_punctual":{"light":0}},"extras":{"a" : null}})",
        R"("nodes":[0],"extras":"s"})", R"("type":"orthographic","orthographic":{"xmag":1.0,)",
        R"("KHR_lights_punctual":{"lights":[{"type":"directional","color":[1.0,1.0,1.0],"intensity":1.0}]}},"extras":{}})"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
  }
  // Raw text is inserted as it stands, so this confirms that the whole is still valid JSON.
  EXPECT_TRUE(json::parse(text).has_value());

  // Only light 0 exists. The bad index is stored without complaint and found when the JSON is
  // made, while asking for the details of node 9 panics at once.
  doc.node_detail(node).light = 4;
  EXPECT_EQ(platform::testing::panic_text([&] { (void)doc.json(); }), "glb: node's light 4 names none of 1");
  EXPECT_EQ(platform::testing::panic_text([&] { (void)doc.node_detail(9); }), "glb: detailed node 9 names none of 1");
}

}  // namespace glb_test
