// Writes the gltf_fuzz target's starting corpus into the folder given as the only argument:
// documents built with the glTF writer, each as JSON text and as a binary container, from the
// smallest valid one to one with an object of every kind the parser reads.
#include "../seed_files.hpp"

#include "platform/gltf_writer/glb.hpp"

#include <array>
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

void add(std::vector<seed_files::Seed>& out, const std::string& name, const gw::Document& doc) {
  const std::string text = doc.json();
  out.push_back({name + ".gltf", {text.begin(), text.end()}});
  out.push_back({name + ".glb", doc.write_glb()});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<seed_files::Seed> seeds;
  const std::string smallest = R"({"asset":{"version":"2.0"}})";
  seeds.push_back({"smallest.gltf", {smallest.begin(), smallest.end()}});
  add(seeds, "triangle", triangle());
  add(seeds, "everything", everything());
  return seed_files::write_all(argc, argv, seeds);
}
