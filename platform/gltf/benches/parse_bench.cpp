// The glTF parser against the document parse of the JSON reader over the same text: a generated
// model of 50,000 triangles in 500 meshes of 100, each mesh with positions, normals, texture
// coordinates and indices, its own node under one root, one of 20 materials, and extras on the
// nodes. The parser builds typed records and checks references; the goal is within twice the time
// of building the plain document tree.
#include "platform/gltf/parser.hpp"
#include "platform/gltf_writer/glb.hpp"
#include "platform/json/value.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace gw = platform::gltf_writer;

constexpr int MESHES = 500;
constexpr int TRIANGLES_PER_MESH = 100;  // 50,000 in all
constexpr int MATERIALS = 20;

const std::string& model_text() {
  static const std::string text = [] {
    gw::Document doc;
    std::vector<std::uint32_t> materials;
    for (int m = 0; m < MATERIALS; ++m) {
      const float shade = static_cast<float>(m) / MATERIALS;
      materials.push_back(doc.add_material(
          {"material " + std::to_string(m), {shade, 0.5f, 1 - shade, 1}, 0, 0.8f, {}, false}));
    }
    gw::Node root;
    root.name = "root";
    const std::uint32_t root_index = doc.add_node(root);
    constexpr int VERTICES = TRIANGLES_PER_MESH + 2;  // a strip of triangles, indexed as a list
    for (int m = 0; m < MESHES; ++m) {
      std::vector<float> positions;
      std::vector<float> normals;
      std::vector<float> uvs;
      for (int v = 0; v < VERTICES; ++v) {
        positions.insert(positions.end(),
                         {static_cast<float>(v / 2), static_cast<float>(v % 2), static_cast<float>(m)});
        normals.insert(normals.end(), {0, 0, 1});
        uvs.insert(uvs.end(), {static_cast<float>(v) / VERTICES, static_cast<float>(v % 2)});
      }
      std::vector<std::uint32_t> indices;
      for (int t = 0; t < TRIANGLES_PER_MESH; ++t) {
        indices.insert(indices.end(), {static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t + 1),
                                       static_cast<std::uint32_t>(t + 2)});
      }
      gw::Primitive primitive;
      primitive.attributes = {{"POSITION", doc.add_floats(positions, gw::AccessorType::Vec3, true)},
                              {"NORMAL", doc.add_floats(normals, gw::AccessorType::Vec3, false)},
                              {"TEXCOORD_0", doc.add_floats(uvs, gw::AccessorType::Vec2, false)}};
      primitive.indices = doc.add_indices(indices);
      primitive.material = materials[static_cast<std::size_t>(m % MATERIALS)];
      gw::Node node;
      node.name = "part " + std::to_string(m);
      node.mesh = doc.add_mesh({"part " + std::to_string(m), {primitive}});
      node.translation = std::array<float, 3>{static_cast<float>(m) * 0.5f, 0, 0};
      const std::uint32_t index = doc.add_node(node);
      doc.node_detail(index).extras =
          "{\"part\": " + std::to_string(m) + ", \"tags\": [\"static\", \"lod0\"]}";
      doc.add_child(root_index, index);
    }
    doc.add_scene({"model", {root_index}});
    return doc.json();
  }();
  return text;
}

void BM_GltfParseJson(benchmark::State& state) {
  const std::string& text = model_text();
  for (auto _ : state) {
    auto doc = platform::gltf::parse_json(text);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GltfParseJson)->Unit(benchmark::kMicrosecond);

void BM_JsonDocumentParse(benchmark::State& state) {
  const std::string& text = model_text();
  for (auto _ : state) {
    auto doc = platform::json::parse(text);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonDocumentParse)->Unit(benchmark::kMicrosecond);

}  // namespace
