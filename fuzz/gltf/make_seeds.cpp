// Writes the gltf_fuzz target's starting corpus into the folder given as the only argument:
// documents built with the glTF writer, each as JSON text and as a binary container, from the
// smallest valid one to one with an object of every kind the parser reads; for every extension the
// import implements a file that requires and uses it, and files that require ones it does not;
// and files the import's byte budget refuses: a compact array whose records pass it, and pictures
// whose headers claim more pixels than it holds.
#include "../seed_files.hpp"

#include "platform/base/program.hpp"
#include "platform/gltf/document.hpp"
#include "platform/gltf_writer/base64.hpp"
#include "platform/gltf_writer/glb.hpp"
#include "platform/gltf_writer/png.hpp"

#include <array>
#include <span>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace gw = platform::gltf_writer;

gw::Document triangle() {
  gw::Document doc;
  const std::uint32_t position =
      doc.add_floats(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, gw::AccessorType::Vec3, true);
  const std::uint32_t indices = doc.add_indices(std::vector<std::uint32_t>{0, 1, 2});
  const std::uint32_t material = doc.add_material({"plain", {1, 1, 1, 1}, 0, 1, {}, false});
  const std::uint32_t mesh = doc.add_mesh({"tri", {{{{"POSITION", position}}, indices, material}}});
  gw::Node node;
  node.mesh = mesh;
  doc.add_scene({"main", {doc.add_node(node)}});
  return doc;
}

gw::Document everything() {
  gw::Document doc;
  const std::uint32_t position =
      doc.add_floats(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, gw::AccessorType::Vec3, true);
  const std::uint32_t moved =
      doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, gw::AccessorType::Vec3, true);
  const std::uint32_t uv =
      doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1}, gw::AccessorType::Vec2, false);
  const std::uint32_t joints = doc.add_joints(std::vector<std::uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
  const std::uint32_t weights =
      doc.add_floats(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, gw::AccessorType::Vec4, false);
  const std::uint32_t indices = doc.add_indices(std::vector<std::uint32_t>{0, 1, 2});
  std::vector<float> binds(32, 0.0f);
  for (std::size_t i = 0; i < 4; ++i) binds[i * 5] = binds[16 + i * 5] = 1;
  const std::uint32_t inverse = doc.add_floats(binds, gw::AccessorType::Mat4, false, gw::ViewTarget::None);
  const std::uint32_t times =
      doc.add_floats(std::vector<float>{0, 1}, gw::AccessorType::Scalar, true, gw::ViewTarget::None);
  const std::uint32_t turns = doc.add_floats(std::vector<float>{0, 0, 0, 1, 0, 1, 0, 0},
                                             gw::AccessorType::Vec4, false, gw::ViewTarget::None);
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(png, "tile"));
  const std::uint32_t material = doc.add_material({"tile", {1, 0.5f, 0.5f, 1}, 0, 0.5f, texture, true});
  gw::MaterialDetail& detail = doc.material_detail(material);
  detail.base_color_tex_coord = 1;
  detail.base_color_texture_extensions = {{"KHR_texture_transform", "{\"offset\": [0.5, 0]}"}};
  detail.normal_texture = texture;
  detail.alpha_mode = gw::AlphaMode::Blend;
  detail.extensions = {{"KHR_materials_clearcoat", "{\"clearcoatFactor\": 1}"}};
  detail.extras = "{\"wet\": true}";
  const std::uint32_t mesh = doc.add_mesh(
      {"body",
       {{{{"POSITION", position}, {"TEXCOORD_1", uv}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}},
         indices,
         material}}});
  gw::MeshDetail& mesh_detail = doc.mesh_detail(mesh);
  mesh_detail.weights = {0};
  mesh_detail.primitives = {{{{{"POSITION", moved}}}, "[1, 2]"}};
  gw::Camera camera;
  camera.aspect_ratio = 1.5f;
  const std::uint32_t eye = doc.add_camera(camera);
  gw::Light light;
  light.type = gw::LightType::Spot;
  light.range = 10;
  const std::uint32_t lamp = doc.add_light(light);

  gw::Node root;
  root.name = "root";
  root.translation = std::array<float, 3>{1, 2, 3};
  const std::uint32_t root_index = doc.add_node(root);
  doc.node_detail(root_index).extras = "{ \"spawn\" : 1 }";
  gw::Node body;
  body.mesh = mesh;
  body.skin = 0;
  const std::uint32_t body_index = doc.add_node(body);
  const std::uint32_t bone = doc.add_node({});
  doc.node_detail(bone).matrix = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::uint32_t viewer = doc.add_node({});
  doc.node_detail(viewer).camera = eye;
  const std::uint32_t lit = doc.add_node({});
  doc.node_detail(lit).light = lamp;
  for (const std::uint32_t child : {body_index, bone, viewer, lit}) doc.add_child(root_index, child);
  doc.add_skin({"rig", {root_index, bone}, inverse, root_index});
  gw::Animation animation;
  animation.samplers = {{times, turns, gw::Interpolation::CubicSpline}};
  animation.channels = {{0, bone, gw::TargetPath::Rotation}};
  doc.add_animation(animation);
  doc.scene_extras(doc.add_scene({"main", {root_index}})) = "{}";
  doc.extras() = "\"top\"";
  return doc;
}

// Sparse accessors, with and without a base view, over one small buffer: as JSON text with the
// buffer in a data URI, and as a binary container with it in the data chunk.
constexpr const char* SPARSE_JSON_HEAD = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":28)";
constexpr const char* SPARSE_DATA_URI =
    R"(,"uri":"data:application/octet-stream;base64,AQMAAAAAgD8AAABAAABAQAAAgEAAAKBAAADAQA==")";
constexpr const char* SPARSE_JSON_TAIL =
    R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":2},{"buffer":0,"byteOffset":4,"byteLength":24}],)"
    R"("accessors":[{"componentType":5126,"count":4,"type":"VEC3","sparse":{"count":2,)"
    R"("indices":{"bufferView":0,"componentType":5121},"values":{"bufferView":1}}},)"
    R"({"bufferView":1,"componentType":5126,"count":2,"type":"VEC3","sparse":{"count":1,)"
    R"("indices":{"bufferView":0,"componentType":5121},"values":{"bufferView":1,"byteOffset":12}}}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"targets":[{"POSITION":1}]}]}],)"
    R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";

void put_word(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A binary container of `json` (padded with spaces) and `bin` (padded with zeros).
std::vector<std::uint8_t> glb(std::string json, std::vector<std::uint8_t> bin) {
  json.resize((json.size() + 3) & ~std::size_t{3}, ' ');
  bin.resize((bin.size() + 3) & ~std::size_t{3}, 0);
  std::vector<std::uint8_t> out;
  put_word(out, 0x46546C67U);
  put_word(out, 2);
  put_word(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put_word(out, static_cast<std::uint32_t>(json.size()));
  put_word(out, 0x4E4F534AU);
  out.insert(out.end(), json.begin(), json.end());
  put_word(out, static_cast<std::uint32_t>(bin.size()));
  put_word(out, 0x004E4942U);
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

void add_sparse(std::vector<seed_files::Seed>& out) {
  const std::string text = std::string(SPARSE_JSON_HEAD) + SPARSE_DATA_URI + SPARSE_JSON_TAIL;
  out.push_back({"sparse.gltf", {text.begin(), text.end()}});
  const std::vector<std::uint8_t> bin = {1, 3,    0,    0,    0,    0,    0x80, 0x3F, 0,    0,
                                         0, 0x40, 0,    0,    0x40, 0x40, 0,    0,    0x80, 0x40,
                                         0, 0,    0xA0, 0x40, 0,    0,    0xC0, 0x40};
  out.push_back({"sparse.glb", glb(std::string(SPARSE_JSON_HEAD) + SPARSE_JSON_TAIL, bin)});
}

void add(std::vector<seed_files::Seed>& out, const std::string& name, const gw::Document& doc) {
  const std::string text = doc.json();
  out.push_back({name + ".gltf", {text.begin(), text.end()}});
  out.push_back({name + ".glb", doc.write_glb()});
}

void add_text(std::vector<seed_files::Seed>& out, const std::string& name, const std::string& text) {
  out.push_back({name, {text.begin(), text.end()}});
}

// A triangle whose material has a base colour texture (a 2 x 2 picture in the buffer) and a light.
gw::Document lit_textured_triangle() {
  gw::Document doc;
  const std::uint32_t position =
      doc.add_floats(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, gw::AccessorType::Vec3, true);
  const std::uint32_t uv = doc.add_floats(std::vector<float>{0, 0, 1, 0, 0, 1}, gw::AccessorType::Vec2, false);
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 180);
  const std::uint32_t texture = doc.add_texture(doc.add_png_image(gw::encode_png(2, 2, gw::PngChannels::Rgba, pixels)));
  const std::uint32_t material = doc.add_material({"coated", {1, 1, 1, 1}, 0, 0.5f, texture, false});
  const std::uint32_t mesh = doc.add_mesh(
      {"tri", {{{{"POSITION", position}, {"TEXCOORD_0", uv}}, doc.add_indices(std::vector<std::uint32_t>{0, 1, 2}),
                material}}});
  gw::Node node;
  node.mesh = mesh;
  doc.add_scene({"main", {doc.add_node(node)}});
  return doc;
}

// For every extension the import implements, a file that requires it and uses it; then files that
// require extensions it does not implement (one made up, and the ones real files require most).
void add_extensions(std::vector<seed_files::Seed>& out) {
  const std::pair<const char*, const char*> material_extensions[] = {
      {"KHR_materials_anisotropy", R"({"anisotropyStrength": 0.5, "anisotropyRotation": 1, "anisotropyTexture": {"index": 0}})"},
      {"KHR_materials_clearcoat", R"({"clearcoatFactor": 1, "clearcoatRoughnessFactor": 0.25, "clearcoatTexture": {"index": 0}})"},
      {"KHR_materials_emissive_strength", R"({"emissiveStrength": 4})"},
      {"KHR_materials_ior", R"({"ior": 1.4})"},
      {"KHR_materials_specular", R"({"specularFactor": 0.6, "specularColorFactor": [1, 0.5, 0.25]})"},
      {"KHR_materials_transmission", R"({"transmissionFactor": 0.5})"},
      {"KHR_materials_unlit", "{}"},
      {"KHR_materials_volume", R"({"thicknessFactor": 1, "attenuationDistance": 2, "attenuationColor": [1, 1, 0.5]})"},
  };
  for (const auto& [name, value] : material_extensions) {
    gw::Document doc = lit_textured_triangle();
    doc.material_detail(0).extensions = {{name, value}};
    doc.extensions_required() = {name};
    add(out, std::string("requires-") + name, doc);
  }
  gw::Document transform = lit_textured_triangle();
  transform.material_detail(0).base_color_texture_extensions = {
      {"KHR_texture_transform", R"({"offset": [0.5, 0], "rotation": 1.5, "scale": [2, 2], "texCoord": 0})"}};
  transform.extensions_required() = {"KHR_texture_transform"};
  add(out, "requires-KHR_texture_transform", transform);
  gw::Document lights = lit_textured_triangle();
  gw::Light spot;
  spot.type = gw::LightType::Spot;
  spot.range = 5;
  gw::Node lamp;
  lamp.name = "lamp";
  const std::uint32_t lamp_index = lights.add_node(lamp);
  lights.node_detail(lamp_index).light = lights.add_light(spot);
  lights.add_scene({"lit", {lamp_index}});
  lights.extensions_required() = {"KHR_lights_punctual"};
  add(out, "requires-KHR_lights_punctual", lights);

  gw::Document made_up = lit_textured_triangle();
  made_up.extensions_required() = {"EXT_made_up_required"};
  add(out, "requires-EXT_made_up_required", made_up);
  gw::Document compressed = lit_textured_triangle();
  compressed.extensions_required() = {"KHR_draco_mesh_compression", "KHR_materials_unlit", "KHR_mesh_quantization"};
  add(out, "requires-compressed-meshes", compressed);
  add_text(out, "requires-KHR_texture_basisu.gltf",
           R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_texture_basisu"],"extensionsRequired":["KHR_texture_basisu"],)"
           R"("textures":[{"extensions":{"KHR_texture_basisu":{"source":0}}}],"images":[{"uri":"t.ktx2"}],)"
           R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}]})");
  add_text(out, "uses-unsupported.gltf",
           R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_materials_sheen","EXT_texture_webp"],)"
           R"("materials":[{"extensions":{"KHR_materials_sheen":{"sheenColorFactor":[1,0,0],"sheenColorTexture":{"index":0}}}}],)"
           R"("textures":[{"source":0,"extensions":{"EXT_texture_webp":{"source":0}}}],"images":[{"uri":"t.png"}]})");
}

// Files the byte budget of the fuzz target's import (16 MiB) refuses before the memory is spent: a
// compact array of materials whose records pass it, and a picture whose header claims more than it
// holds (a JPEG of 4096 x 4096 pixels up to its scan, with no picture data), beside one whose header
// claims more than one image may take (a PNG of 2^20 x 2^20 pixels).
void add_budget(std::vector<seed_files::Seed>& out) {
  std::string materials;
  const std::size_t count = (std::size_t{16} << 20) / sizeof(platform::gltf::Material) + 1;
  for (std::size_t i = 0; i < count; ++i) materials += i == 0 ? "{}" : ",{}";
  add_text(out, "compact-materials.gltf", R"({"asset":{"version":"2.0"},"materials":[)" + materials + "]}");

  const std::vector<std::uint8_t> jpeg = {
      0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 8, 0x10, 0, 0x10, 0, 3, 1, 0x11, 0,  2, 0x11, 0,   3,
      0x11, 0,    0xFF, 0xDA, 0x00, 0x0C, 3, 1,    0, 2,    0, 3, 0, 0,    63, 0, 0xFF, 0xD9};
  std::vector<std::uint8_t> png = gw::encode_png(1, 1, gw::PngChannels::Rgba, std::vector<std::uint8_t>{1, 2, 3, 4});
  for (const std::size_t at : {std::size_t{16}, std::size_t{20}}) {  // IHDR's width and height: 2^20
    png[at] = 0;
    png[at + 1] = 0x10;
    png[at + 2] = 0;
    png[at + 3] = 0;
  }
  const std::uint32_t crc = gw::crc32(std::span<const std::uint8_t>(png).subspan(12, 17));
  for (std::size_t i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  add_text(out, "huge-pictures.gltf",
           R"({"asset":{"version":"2.0"},"textures":[{"source":0},{"source":1}],"images":[)"
           R"({"uri":"data:image/jpeg;base64,)" + gw::encode_base64(jpeg) + R"("},{"uri":"data:image/png;base64,)" + gw::encode_base64(png) +
               R"("}],"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}},"normalTexture":{"index":1}}]})");
}

// `item` `count` times, comma-separated.
std::string repeated(const std::string& item, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += item;
  }
  return out;
}

// The mesh step's charges: primitives sharing one accessor (each reader but the last a copy), a
// mesh's morph target names copied to each primitive, and flat normals, each once within the fuzz
// target's budgets and once past them. A sparse accessor without a view makes its many vertices
// from a few bytes of file.
void add_mesh_budget(std::vector<seed_files::Seed>& out) {
  const auto file = [](const std::string& accessor, const std::string& extras, const std::string& primitives) {
    return std::string(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":16,"uri":"data:application/octet-stream;base64,AAAAAAAAgD8AAAAAAAAAAA=="}],)"
                       R"("bufferViews":[{"buffer":0,"byteLength":4},{"buffer":0,"byteOffset":4,"byteLength":12}],"accessors":[)") +
           accessor +
           R"(,{"bufferView":0,"componentType":5125,"count":1,"type":"SCALAR"}],"meshes":[{)" + extras +
           R"("primitives":[)" + primitives + R"(]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}]})";
  };
  const auto sparse = [](std::size_t count) {
    return R"({"componentType":5126,"type":"VEC3","count":)" + std::to_string(count) +
           R"(,"sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},"values":{"bufferView":1}}})";
  };
  const std::string points = R"({"attributes":{"POSITION":0},"indices":1,"mode":0})";
  add_text(out, "shared-accessors.gltf", file(sparse(3), "", repeated(points, 3)));
  // Each copy 2.4 MB: the copies pass 16 MiB at the seventh primitive.
  add_text(out, "shared-accessors-over-budget.gltf", file(sparse(200000), "", repeated(points, 10)));
  const std::string morphed = R"({"attributes":{"POSITION":0},"mode":0,"targets":[{"POSITION":0}]})";
  add_text(out, "morph-names.gltf",
           file(sparse(3), R"("extras":{"targetNames":["smile","frown"]},)", repeated(morphed, 2)));
  // 2,000 names of 40 letters held by each primitive: 146 kB a copy, past 16 MiB at 115 primitives.
  add_text(out, "morph-names-over-budget.gltf",
           file(sparse(3),
                R"("extras":{"targetNames":[)" + repeated("\"" + std::string(40, 'n') + "\"", 2000) + "]},",
                repeated(morphed, 120)));
  // Triangle lists without normals: un-indexed, then flat normals of 7.2 MB each.
  const std::string triangles = R"({"attributes":{"POSITION":0}})";
  add_text(out, "flat-normals.gltf", file(sparse(3), "", repeated(triangles, 2)));
  add_text(out, "flat-normals-over-budget.gltf", file(sparse(600000), "", repeated(triangles, 3)));
}

// Files whose positions lie in the buffer file "fuzz.bin", which the fuzz target writes with the
// input's own bytes, each ending in a byte that picks one of the target's budgets: the whole import's
// (a closing brace), half the input's length ('\t': the file refused by its length), one and a half
// times it ('\r': the file fits, the buffer file does not) and twice it ('\v' in a container's
// past a container's end: both fit). One binary container's data chunk is its buffer 0, the
// other's buffer names the file.
void add_buffer_files(std::vector<seed_files::Seed>& out) {
  const std::string members =
      R"("buffers":[{"byteLength":36,"uri":"fuzz.bin"}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
      R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
      R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}])";
  const std::string text = R"({"asset":{"version":"2.0"},)" + members + "}";
  for (const char* end : {"", "\t", "\r"}) {
    const std::string seed = text + end;
    out.push_back({std::string("buffer-file") +
                       (*end == '\t'   ? "-half"
                        : *end == '\r' ? "-tight"
                                       : "") +
                       ".gltf",
                   {seed.begin(), seed.end()}});
  }
  // The last byte lies past the length the container's header gives, which the reader leaves out.
  std::vector<std::uint8_t> inside = triangle().write_glb();
  inside.push_back('\v');
  out.push_back({"triangle-roomy.glb", inside});
  std::vector<std::uint8_t> named = glb(text, {});
  named.push_back('\v');
  out.push_back({"buffer-file-roomy.glb", named});
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("gltf_seeds", [&] {
    std::vector<seed_files::Seed> seeds;
    const std::string smallest = R"({"asset":{"version":"2.0"}})";
    seeds.push_back({"smallest.gltf", {smallest.begin(), smallest.end()}});
    add(seeds, "triangle", triangle());
    add(seeds, "everything", everything());
    add_sparse(seeds);
    add_extensions(seeds);
    add_budget(seeds);
    add_mesh_budget(seeds);
    add_buffer_files(seeds);
    return seed_files::write_all(argc, argv, seeds);
  });
}
