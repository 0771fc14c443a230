#include "kelvra_gltf/gltf_plugin.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "../../image/tests/encode_helpers.hpp"
#include "bench_glb.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_tasks/future.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Whole imports of generated files of five shapes, each a cost of its own:
// - a picture in a data URI carrying a large private chunk (16 MiB of text for 64 x 64 pixels);
// - many textures on few pictures (28 textures over 4 embedded 512 x 512 PNGs, with 4 samplers and
//   both colour spaces);
// - large PNG pictures (an RGB and an RGBA 2048 x 2048 picture, with noise, so they compress as
//   real textures do);
// - a mesh needing tangents (a 256 x 256 quad grid with normals, UVs and a normal texture, no
//   TANGENT);
// - a tiny file (one triangle in a .gltf with its buffer as a data URI), loaded through the asset
//   server from the request to the stored asset, frames included.
// The first four run the import on a load context (as the server's load task does) with an IO pool
// of one thread, so that the figure is the work of the import itself.
namespace {

namespace eh = kelvra_image::encode_helpers;

// An RGB or RGBA picture: smooth gradients with a few bits of hashed noise per sample.
std::vector<std::uint8_t> noisy_picture(std::uint32_t side, int channels, std::uint32_t seed) {
  std::vector<std::uint16_t> samples(std::size_t{side} * side * static_cast<std::size_t>(channels));
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      for (int c = 0; c < channels; ++c) {
        std::uint32_t hash = (x * 2654435761U) ^ (y * 40503U) ^ (static_cast<std::uint32_t>(c) * 97U) ^ seed;
        hash ^= hash >> 15;
        hash *= 2246822519U;
        hash ^= hash >> 13;
        samples[at++] = c == 3 ? static_cast<std::uint16_t>(200 + hash % 8)
                               : static_cast<std::uint16_t>((x / 8 + y / 16 + static_cast<std::uint32_t>(c) * 64 +
                                                             seed * 5 + hash % 8) &
                                                            0xFF);
      }
    }
  }
  return eh::encode_png(side, side, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8, samples);
}

// The binary chunk and the JSON lists of a GLB, written out by hand.
class GlbWriter {
 public:
  std::uint32_t view(const void* data, std::size_t size) {
    while (bin_.size() % 4 != 0) bin_.push_back(0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    append(views, "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) +
                      ",\"byteLength\":" + std::to_string(size) + "}");
    bin_.insert(bin_.end(), bytes, bytes + size);
    return view_count_++;
  }
  std::uint32_t accessor(std::uint32_t view, std::uint32_t component, std::size_t count, const char* type,
                         const std::string& bounds = {}) {
    append(accessors, "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                          std::to_string(component) + ",\"count\":" + std::to_string(count) + ",\"type\":\"" +
                          type + "\"" + bounds + "}");
    return accessor_count_++;
  }
  std::uint32_t image(const std::vector<std::uint8_t>& png) {
    append(images, "{\"bufferView\":" + std::to_string(view(png.data(), png.size())) + ",\"mimeType\":\"image/png\"}");
    return image_count_++;
  }
  static void append(std::string& list, const std::string& item) {
    if (!list.empty()) list += ',';
    list += item;
  }

  std::string images, samplers, textures, materials, meshes, nodes, scene_nodes, views, accessors;

  [[nodiscard]] std::vector<std::uint8_t> glb() const {
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + scene_nodes +
                       "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes + "]";
    const auto list = [&](const char* name, const std::string& items) {
      if (!items.empty()) json += std::string(",\"") + name + "\":[" + items + "]";
    };
    list("materials", materials);
    list("samplers", samplers);
    list("textures", textures);
    list("images", images);
    json += ",\"accessors\":[" + accessors + "],\"bufferViews\":[" + views + "],\"buffers\":[{\"byteLength\":" +
            std::to_string(bin_.size()) + "}]}";
    return kelvra_gltf::bench_glb::glb_file(std::move(json), bin_);
  }

 private:
  std::vector<std::uint8_t> bin_;
  std::uint32_t view_count_ = 0;
  std::uint32_t accessor_count_ = 0;
  std::uint32_t image_count_ = 0;
};

// A `columns` x `rows` grid of quads in the xy plane, with normals and UVs, as mesh 0 of `w` under
// material `material`.
void add_grid(GlbWriter& w, std::uint32_t columns, std::uint32_t rows, std::uint32_t material) {
  std::vector<float> positions, normals, uvs;
  for (std::uint32_t r = 0; r <= rows; ++r) {
    for (std::uint32_t c = 0; c <= columns; ++c) {
      const float x = static_cast<float>(c) / static_cast<float>(columns);
      const float y = static_cast<float>(r) / static_cast<float>(rows);
      positions.insert(positions.end(), {x, y, 0.05f * std::sin(7 * x) * std::cos(5 * y)});
      normals.insert(normals.end(), {0, 0, 1});
      uvs.insert(uvs.end(), {x * 2, y * 3});
    }
  }
  std::vector<std::uint32_t> indices;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      const std::uint32_t a = r * (columns + 1) + c;
      const std::uint32_t b = a + columns + 1;
      indices.insert(indices.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
  }
  const std::size_t vertices = positions.size() / 3;
  const std::uint32_t pos = w.accessor(w.view(positions.data(), positions.size() * 4), 5126, vertices, "VEC3",
                                       ",\"min\":[0,0,-0.05],\"max\":[1,1,0.05]");
  const std::uint32_t nor = w.accessor(w.view(normals.data(), normals.size() * 4), 5126, vertices, "VEC3");
  const std::uint32_t uv = w.accessor(w.view(uvs.data(), uvs.size() * 4), 5126, vertices, "VEC2");
  const std::uint32_t idx = w.accessor(w.view(indices.data(), indices.size() * 4), 5125, indices.size(), "SCALAR");
  GlbWriter::append(w.meshes, "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) +
                                  ",\"NORMAL\":" + std::to_string(nor) + ",\"TEXCOORD_0\":" + std::to_string(uv) +
                                  "},\"indices\":" + std::to_string(idx) + ",\"material\":" +
                                  std::to_string(material) + "}]}");
  GlbWriter::append(w.nodes, "{\"mesh\":0}");
  GlbWriter::append(w.scene_nodes, "0");
}

// Textures `first`.. as the five texture slots of one material.
std::string material_of(std::uint32_t first) {
  const auto slot = [&](std::uint32_t k) { return "{\"index\":" + std::to_string(first + k) + "}"; };
  return "{\"pbrMetallicRoughness\":{\"baseColorTexture\":" + slot(0) + ",\"metallicRoughnessTexture\":" + slot(1) +
         "},\"normalTexture\":" + slot(2) + ",\"occlusionTexture\":" + slot(3) + ",\"emissiveTexture\":" + slot(4) +
         "}";
}

std::vector<std::uint8_t> many_textures_on_few_pictures() {
  GlbWriter w;
  constexpr std::uint32_t PICTURES = 4;
  constexpr std::uint32_t TEXTURES = 28;
  for (std::uint32_t p = 0; p < PICTURES; ++p) w.image(noisy_picture(512, 4, p));
  const std::uint32_t wraps[] = {10497, 33071, 33648, 10497};
  const std::uint32_t filters[] = {9729, 9728, 9729, 9728};
  for (std::uint32_t s = 0; s < 4; ++s) {
    GlbWriter::append(w.samplers, "{\"wrapS\":" + std::to_string(wraps[s]) + ",\"wrapT\":" + std::to_string(wraps[3 - s]) +
                                      ",\"magFilter\":" + std::to_string(filters[s]) + "}");
  }
  for (std::uint32_t t = 0; t < TEXTURES; ++t) {
    GlbWriter::append(w.textures, "{\"source\":" + std::to_string(t % PICTURES) + ",\"sampler\":" +
                                      std::to_string((t / PICTURES) % 4) + "}");
  }
  // Five materials over textures 0-24, and three more textures as base colours.
  for (std::uint32_t m = 0; m < 5; ++m) GlbWriter::append(w.materials, material_of(m * 5));
  for (std::uint32_t t = 25; t < TEXTURES; ++t) {
    GlbWriter::append(w.materials, "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + std::to_string(t) + "}}}");
  }
  add_grid(w, 4, 4, 0);
  return w.glb();
}

std::vector<std::uint8_t> large_png_pictures() {
  GlbWriter w;
  w.image(noisy_picture(2048, 3, 1));
  w.image(noisy_picture(2048, 4, 2));
  GlbWriter::append(w.textures, "{\"source\":0}");
  GlbWriter::append(w.textures, "{\"source\":1}");
  GlbWriter::append(w.materials, "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},\"emissiveTexture\":{\"index\":1}}");
  add_grid(w, 4, 4, 0);
  return w.glb();
}

std::vector<std::uint8_t> mesh_needing_tangents() {
  GlbWriter w;
  w.image(eh::solid_rgba_png(1, 1, 128, 128, 255, 255));
  GlbWriter::append(w.textures, "{\"source\":0}");
  GlbWriter::append(w.materials, "{\"normalTexture\":{\"index\":0}}");
  add_grid(w, 256, 256, 0);
  return w.glb();
}

// One triangle with its buffer as a data URI: 36 bytes of positions in base64.
constexpr const char* TINY_FILE =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
    R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
    R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)"
    R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";

void init_gltf_assets(kelvra_app::App& app) {
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(app);
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_asset::init_asset<kelvra_animation::AnimationClip>(app);
  kelvra_asset::init_asset<kelvra_scene::scene::Scene>(app);
}

// The import of `bytes` on a load context, with an IO pool of one thread.
void import(benchmark::State& state, const std::vector<std::uint8_t>& bytes, std::size_t meshes = 1) {
  kelvra_app::App app;
  kelvra_app::TaskPoolPlugin pools;
  pools.task_pool_options.io = {1, 1, 1.0f};
  app.add_plugins(std::move(pools), kelvra_asset::AssetPlugin{});
  init_gltf_assets(app);
  kelvra_asset::init_asset<kelvra_gltf::Gltf>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfNode>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfPrimitive>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfMesh>(app);
  kelvra_asset::init_asset<kelvra_gltf::GltfSkin>(app);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  const kelvra_gltf::GltfLoader loader(
      {}, std::make_shared<kelvra_gltf::loader::SharedSamplerCell>(kelvra_image::image::ImageSamplerDescriptor{}), {},
      false);
  const kelvra_gltf::GltfLoaderSettings settings;
  const auto path = kelvra_asset::AssetPath::parse("shape.glb").into_owned();
  for (auto _ : state) {
    kelvra_asset::LoadContext context(server, path.clone_owned(), false, false);
    auto gltf = kelvra_tasks::block_on(kelvra_gltf::loader::load_gltf(loader, bytes, context, settings));
    if (!gltf || gltf->meshes.size() != meshes) state.SkipWithError("the import failed");
    benchmark::DoNotOptimize(gltf);
    state.PauseTiming();
    { [[maybe_unused]] auto dropped = std::move(context); }
    app.update();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// A .gltf whose only picture, 64 x 64 pixels, is a data URI carrying a private chunk of 16 MiB:
// the import reads the URI's text where the document holds it and decodes it once.
std::vector<std::uint8_t> data_uri_picture_with_a_large_chunk() {
  std::vector<std::uint8_t> png = eh::solid_rgba_png(64, 64, 10, 20, 30, 255);
  constexpr std::uint32_t CHUNK = 16U << 20U;
  std::vector<std::uint8_t> chunk{CHUNK >> 24, (CHUNK >> 16) & 0xFF, (CHUNK >> 8) & 0xFF, CHUNK & 0xFF,
                                  'p', 'r', 'V', 't'};
  chunk.resize(chunk.size() + CHUNK, 0);
  const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = R"({"asset":{"version":"2.0"},"textures":[{"source":0}],"images":[{"uri":"data:image/png;base64,)";
  for (std::size_t i = 0; i < png.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, png.size() - i);
    std::uint32_t group = std::uint32_t{png[i]} << 16;
    if (n > 1) group |= std::uint32_t{png[i + 1]} << 8;
    if (n > 2) group |= png[i + 2];
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? ALPHABET[(group >> (18 - 6 * k)) & 63] : '=';
  }
  text += R"("}]})";
  return {text.begin(), text.end()};
}

void BM_ImportDataUriPictureWithALargeChunk(benchmark::State& state) {
  static const std::vector<std::uint8_t> FILE = data_uri_picture_with_a_large_chunk();
  import(state, FILE, 0);
}
BENCHMARK(BM_ImportDataUriPictureWithALargeChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportManyTexturesOnFewPictures(benchmark::State& state) {
  static const std::vector<std::uint8_t> FILE = many_textures_on_few_pictures();
  import(state, FILE);
}
BENCHMARK(BM_ImportManyTexturesOnFewPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportLargePngPictures(benchmark::State& state) {
  static const std::vector<std::uint8_t> FILE = large_png_pictures();
  import(state, FILE);
}
BENCHMARK(BM_ImportLargePngPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportMeshNeedingTangents(benchmark::State& state) {
  static const std::vector<std::uint8_t> FILE = mesh_needing_tangents();
  import(state, FILE);
}
BENCHMARK(BM_ImportMeshNeedingTangents)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiny file's import alone, on a load context: what the server's load task runs.
void BM_TinyFileImport(benchmark::State& state) {
  static const std::vector<std::uint8_t> FILE(TINY_FILE, TINY_FILE + std::strlen(TINY_FILE));
  import(state, FILE);
}
BENCHMARK(BM_TinyFileImport)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The tiny file through the asset server: from the request to the stored asset, frames run back to
// back (no sleep between them), with the file's bytes in the page cache.
void BM_TinyFileThroughTheServer(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvra-gltf-bench-tiny";
  std::filesystem::create_directories(folder);
  kelvra_app::App app;
  kelvra_asset::AssetPlugin assets;
  assets.asset_folder = folder.string();
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), kelvra_gltf::GltfPlugin{});
  init_gltf_assets(app);
  app.finish();
  app.update();
  auto& server = app.world().resource<kelvra_asset::AssetServer>();
  std::int64_t frames = 0;
  std::uint64_t request = 0;
  // Each request names a file of its own, written before the clock runs, so each is a fresh load.
  const auto write_next = [&] {
    std::ofstream(folder / ("tiny" + std::to_string(request) + ".gltf"), std::ios::binary) << TINY_FILE;
  };
  write_next();
  for (auto _ : state) {
    auto handle = server.load<kelvra_gltf::Gltf>("tiny" + std::to_string(request) + ".gltf");
    while (!server.is_loaded_with_dependencies(handle.id())) {
      app.update();
      ++frames;
    }
    state.PauseTiming();
    if (app.world().resource<kelvra_asset::Assets<kelvra_gltf::Gltf>>().get(handle) == nullptr)
      state.SkipWithError("the tiny file did not load");
    handle = {};
    app.update();
    ++request;
    write_next();
    state.ResumeTiming();
  }
  state.counters["frames_per_load"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TinyFileThroughTheServer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
