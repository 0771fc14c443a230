/*
 * Generates a GLB once, writes it to the temporary directory, and times importing it against
 * reading and decoding alone. FileWriter gathers the binary chunk and the JSON fragments side by
 * side, so an index returned by one call can go straight into the JSON of the next. The
 * GeneratedScene constructor drives it and keeps the encoded PNGs for the second benchmark. Both
 * benchmarks take the same instance from scene() before their timed loops, so generation is not
 * measured. Both count triangles as items, which makes their rates comparable.
 */
#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "bench_glb.hpp"
#include "bench_pictures.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_format.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_tasks/future.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A whole import of a generated 50,000-triangle scene (50 meshes of 1,000 triangles with normals,
// tangents and UVs, every other one with 32-bit indices; four embedded 1024 x 1024 PNGs as the base
// colour and normal textures of four materials), read from disk, against the floor of any import of
// it: reading the file's bytes and decoding its four pictures one after the other on one thread.
// The import runs with an IO pool of 1 thread and of 4 (its pictures decode in parallel).
namespace {

constexpr std::uint32_t MESHES = 50;
// Must be even, since a strip is built from quads of two triangles. The vertex count is this value
// plus 2, and the 16-bit index meshes need it to stay below 65,536.
constexpr std::uint32_t TRIANGLES_PER_MESH = 1000;
// Also the number of textures and of materials, so one loop index serves for all three.
constexpr std::uint32_t PICTURES = 4;

using kelvra_gltf::bench_pictures::picture;

// The binary chunk and the JSON text of the file, written out by hand.
class FileWriter {
 public:
  // Appends `bytes` as a buffer view (4-byte aligned); answers its index.
  std::uint32_t view(const void* data, std::size_t size) {
    while (bin_.size() % 4 != 0) bin_.push_back(0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The offset is taken after padding and before the bytes are inserted. After a 6-byte view at
    // offset 0, two zero bytes are added and the next view starts at 8; the padding is not counted
    // in the first view's byteLength.
    append(views_, "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) +
                       ",\"byteLength\":" + std::to_string(size) + "}");
    bin_.insert(bin_.end(), bytes, bytes + size);
    return view_count_++;
  }
  // Here count is in elements, not bytes. The bounds text is pasted in raw before the closing
  // brace, so it must begin with its own comma; when empty it adds nothing.
  std::uint32_t accessor(std::uint32_t view, std::uint32_t component, std::uint32_t count, const char* type,
                         const std::string& bounds = {}) {
    append(accessors_, "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(component) +
                           ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + bounds + "}");
    return accessor_count_++;
  }
  // Puts the comma before every item but the first, so a list can be pasted between brackets at
  // any time without a trailing comma.
  static void append(std::string& list, const std::string& item) {
    if (!list.empty()) list += ',';
    list += item;
  }

  // Comma-separated JSON items filled in by the caller. An item's position is its glTF index, so
  // the order of appending must match the numbers used to refer to it.
  std::string images, textures, materials, meshes, nodes, scene_nodes;

  // Call this last: the buffer's byteLength is the size of the binary data at this moment, and
  // views added later would be absent from the result.
  [[nodiscard]] std::vector<std::uint8_t> glb() const {
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + scene_nodes +
                       "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes + "],\"materials\":[" + materials +
                       "],\"textures\":[" + textures + "],\"images\":[" + images + "],\"accessors\":[" + accessors_ +
                       "],\"bufferViews\":[" + views_ + "],\"buffers\":[{\"byteLength\":" +
                       std::to_string(bin_.size()) + "}]}";
    return kelvra_gltf::bench_glb::glb_file(std::move(json), bin_);
  }

 private:
  std::vector<std::uint8_t> bin_;
  std::string views_, accessors_;
  // Equals the number of items in views_, and so is the index the next view will get;
  // accessor_count_ does the same for accessors_.
  std::uint32_t view_count_ = 0;
  std::uint32_t accessor_count_ = 0;
};

struct GeneratedScene {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvra-gltf-bench";
  std::vector<std::vector<std::uint8_t>> pictures;

  GeneratedScene() {
    FileWriter w;
    for (std::uint32_t p = 0; p < PICTURES; ++p) {
      pictures.push_back(picture(1024, p));
      // view() copies the PNG into the binary chunk, so pictures may reallocate on a later pass
      // without harm.
      FileWriter::append(w.images, "{\"bufferView\":" + std::to_string(w.view(pictures.back().data(), pictures.back().size())) +
                                       ",\"mimeType\":\"image/png\"}");
      FileWriter::append(w.textures, "{\"source\":" + std::to_string(p) + "}");
    }
    for (std::uint32_t m = 0; m < PICTURES; ++m) {
      // The normal map is the next picture, wrapping round: material 0 uses pictures 0 and 1,
      // material 3 uses 3 and 0. Every picture thus serves once as colour and once as normal map,
      // while the import is still expected to yield four images.
      FileWriter::append(w.materials, "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + std::to_string(m) +
                                          "}},\"normalTexture\":{\"index\":" + std::to_string((m + 1) % PICTURES) + "}}");
    }
    // A strip of 500 quads (1,000 triangles): 501 x 2 vertices.
    constexpr std::uint32_t columns = TRIANGLES_PER_MESH / 2 + 1;
    constexpr std::uint32_t vertices = columns * 2;
    for (std::uint32_t mesh = 0; mesh < MESHES; ++mesh) {
      std::vector<float> positions, normals, tangents, uvs;
      for (std::uint32_t c = 0; c < columns; ++c) {
        for (std::uint32_t r = 0; r < 2; ++r) {
          const float x = static_cast<float>(c) * 0.1f;
          // The mesh number shifts the phase of the wave, so the strips differ in shape as well as
          // in depth.
          const float y = static_cast<float>(r) + std::sin(x + static_cast<float>(mesh)) * 0.1f;
          positions.insert(positions.end(), {x, y, static_cast<float>(mesh)});
          normals.insert(normals.end(), {0, 0, 1});
          // The fourth component is the handedness sign. With normal +Z and tangent +X, a value of
          // 1 gives a bitangent along +Y, the direction in which v grows.
          tangents.insert(tangents.end(), {1, 0, 0, 1});
          uvs.insert(uvs.end(), {static_cast<float>(c) / static_cast<float>(columns - 1), static_cast<float>(r)});
        }
      }
      std::vector<std::uint32_t> indices;
      for (std::uint32_t c = 0; c + 1 < columns; ++c) {
        const std::uint32_t a = c * 2;
        // Column c owns vertices 2c (lower) and 2c + 1 (upper). The first quad gives 0, 2, 1 and
        // 1, 2, 3, both counter-clockwise seen from +Z, in agreement with the normals. The last
        // has a = 998 and ends at vertex 1001.
        indices.insert(indices.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
      }
      const std::string bounds = ",\"min\":[0,-1,0],\"max\":[60,2,60]";
      // Sizes are in bytes and counts in elements: 1,002 positions of three 4-byte floats make a
      // view of 12,024 bytes.
      const std::uint32_t pos = w.accessor(w.view(positions.data(), positions.size() * 4), 5126, vertices, "VEC3", bounds);
      const std::uint32_t nor = w.accessor(w.view(normals.data(), normals.size() * 4), 5126, vertices, "VEC3");
      const std::uint32_t tan = w.accessor(w.view(tangents.data(), tangents.size() * 4), 5126, vertices, "VEC4");
      const std::uint32_t uv = w.accessor(w.view(uvs.data(), uvs.size() * 4), 5126, vertices, "VEC2");
      std::uint32_t idx = 0;
      if (mesh % 2 == 0) {
        // The largest index is 1001, so narrowing loses nothing; the 3,000 indices take 6,000
        // bytes here and 12,000 in the other branch.
        const std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
        idx = w.accessor(w.view(narrow.data(), narrow.size() * 2), 5123, static_cast<std::uint32_t>(indices.size()), "SCALAR");
      } else {
        idx = w.accessor(w.view(indices.data(), indices.size() * 4), 5125, static_cast<std::uint32_t>(indices.size()), "SCALAR");
      }
      FileWriter::append(w.meshes, "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                                       ",\"NORMAL\":" + std::to_string(nor) + ",\"TANGENT\":" + std::to_string(tan) +
                                       ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"indices\":" + std::to_string(idx) +
                                       ",\"material\":" + std::to_string(mesh % PICTURES) + "}]}");
      // One node is added per mesh, so the mesh number is also the node's index in scene_nodes.
      FileWriter::append(w.nodes, "{\"name\":\"Strip" + std::to_string(mesh) + "\",\"mesh\":" + std::to_string(mesh) + "}");
      FileWriter::append(w.scene_nodes, std::to_string(mesh));
    }
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> bytes = w.glb();
    // The stream is a temporary, closed and flushed at the end of this statement, so read() finds
    // the complete file.
    std::ofstream(folder / "strips.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  [[nodiscard]] std::vector<std::uint8_t> read() const {
    std::ifstream in(folder / "strips.glb", std::ios::binary);
    // Stream buffer iterators skip no whitespace, which binary data needs. A file that cannot be
    // opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

const GeneratedScene& scene() {
  // Built on the first call and shared by every later run in the process.
  static const GeneratedScene SCENE;
  return SCENE;
}

void BM_LoadGltf(benchmark::State& state) {
  const GeneratedScene& file = scene();
  const auto io_threads = static_cast<std::size_t>(state.range(0));
  kelvra_app::App app;
  kelvra_app::TaskPoolPlugin pools;
  pools.task_pool_options.io = {io_threads, io_threads, 1.0f};
  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = file.folder.string();
  app.add_plugins(std::move(pools), std::move(assets));
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(app);
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_asset::init_asset<kelvra_animation::AnimationClip>(app);
  kelvra_asset::init_asset<kelvra_scene::scene::Scene>(app);
  kelvra_asset::init_asset<kelvra_gltf::Gltf>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfNode>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfPrimitive>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfMesh>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfSkin>(app);
  // Refers into the app's world, so app must outlive the contexts made from it.
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  const kelvra_gltf::GltfLoader loader(
      {}, std::make_shared<kelvra_gltf::loader::SharedSamplerCell>(kelvra_image::image::ImageSamplerDescriptor{}), {},
      false);
  const kelvra_gltf::GltfLoaderSettings settings;
  const auto path = kelvra_asset::AssetPath::parse("strips.glb").into_owned();
  for (auto _ : state) {
    // Read inside the timed loop, as in the floor, so both figures include the disk access.
    const std::vector<std::uint8_t> bytes = file.read();
    kelvra_asset::LoadContext context(server, path.clone_owned(), false, false);
    auto gltf = kelvra_tasks::block_on(kelvra_gltf::loader::load_gltf(loader, bytes, context, settings));
    if (!gltf || gltf->meshes.size() != MESHES) state.SkipWithError("the import failed");
    std::size_t pictures = 0;
    // The comparison adds 1 for a part that holds an Image and 0 for a part of another type.
    for (const auto& [label, part] : context.parts_by_label()) pictures += part.loaded().get<kelvra_image::Image>() != nullptr;
    if (pictures != PICTURES) state.SkipWithError("a picture was not decoded");
    benchmark::DoNotOptimize(gltf);
    // Dropping the context and running the app's update are left out of the time. The file's bytes
    // and gltf are destroyed at the end of the body, after timing resumes, so their release still
    // counts.
    state.PauseTiming();
    { [[maybe_unused]] auto dropped = std::move(context); }
    app.update();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * MESHES * TRIANGLES_PER_MESH);
}
// The argument is the IO thread count. Wall time is used because work done on pool threads does
// not show in the benchmark thread's CPU time.
BENCHMARK(BM_LoadGltf)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the file's bytes read and its four pictures decoded, one after the other.
void BM_ReadBytesAndDecodePictures(benchmark::State& state) {
  const GeneratedScene& file = scene();
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = file.read();
    benchmark::DoNotOptimize(bytes.data());
    // Decodes the PNGs kept in memory, the same bytes that were embedded in the file, so no GLB
    // parsing enters the floor.
    for (const std::vector<std::uint8_t>& png : file.pictures) {
      auto image = kelvra_image::Image::from_buffer(png, kelvra_image::ImageType::mime_type("image/png"), {}, true,
                                                    kelvra_image::image::ImageSampler{},
                                                    kelvra_asset::RenderAssetUsages::all());
      if (!image) state.SkipWithError("a picture did not decode");
      benchmark::DoNotOptimize(image);
    }
  }
  state.SetItemsProcessed(state.iterations() * MESHES * TRIANGLES_PER_MESH);
}
BENCHMARK(BM_ReadBytesAndDecodePictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
