// A digest of what importing each glTF file of a folder gives (outcome, labels, every mesh's
// attributes and indices, every image's pixels, every animation's duration), printed one line per
// sub-asset, for comparing the import of a build with another's by hand:
//   KELVRA_GLTF_DIGEST_FOLDER=<folder> kelvra_gltf_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*DISABLED_DigestsOfAFoldersGltfFiles*'
#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_tasks/future.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::digest_test {

// FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64 as unsigned
// arithmetic does. An empty span returns the starting value, so an empty buffer still prints a
// number.
std::uint64_t fnv(std::span<const std::byte> bytes, std::uint64_t hash = 14695981039346656037ULL) {
  for (const std::byte b : bytes) hash = (hash ^ static_cast<std::uint8_t>(b)) * 1099511628211ULL;
  return hash;
}

TEST(GltfImport, DISABLED_DigestsOfAFoldersGltfFiles) {
  const char* named = std::getenv("KELVRA_GLTF_DIGEST_FOLDER");
  // Stops here when the variable is unset, before a path would be built from a null pointer.
  ASSERT_NE(named, nullptr);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(named)) {
    const std::string ext = entry.path().extension().string();
    // The comparison is case-sensitive, so a file ending in ".GLB" is passed over.
    if (ext == ".glb" || ext == ".gltf") files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting makes the outputs of two runs comparable
  // line by line.
  std::sort(files.begin(), files.end());
  platform::log::CaptureLogs logs;
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A new app for each file keeps the assets of one import out of the next.
    gltf_app_support::GltfApp t;
    kelvra_asset::init_asset<kelvra_image::Image>(t.app);
    kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(t.app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(t.app);
    kelvra_asset::init_asset<kelvra_animation::AnimationClip>(t.app);
    kelvra_asset::init_asset<kelvra_scene::scene::Scene>(t.app);
    t.app.finish();
    GltfLoader loader{{}, std::make_shared<SharedSamplerCell>(ImageSamplerDescriptor{}), {}, false};
    // Each file is imported under this one asset path, whatever its own name; the real relative
    // path appears only in the printed lines.
    kelvra_asset::LoadContext context(t.server(), kelvra_asset::AssetPath::parse("models/x.glb").into_owned(), false,
                                      false);
    const GltfLoaderSettings settings;
    // Runs the import to its end before the context's labels are read below.
    auto gltf = kelvra_tasks::block_on(load_gltf(loader, bytes, context, settings));
    const std::string name = path.lexically_relative(named).string();
    // A failed import is a result to compare too, so its error text is printed and the loop goes
    // on instead of failing the test.
    std::printf("%s: %s\n", name.c_str(), gltf ? "loaded" : gltf.error().to_string().c_str());
    std::vector<std::string> lines;
    for (const auto& [text, labeled] : context.parts_by_label()) {
      std::string line = name;
      line.append(" ").append(text.view());
      // get gives null when the asset is of another type, so the chain tries mesh, image and clip
      // in turn. Anything else is listed by file name and label alone.
      if (const auto* mesh = labeled.loaded().get<kelvra_mesh::Mesh>()) {
        line.append(" mesh topology ").append(std::to_string(static_cast<int>(mesh->primitive_topology())));
        for (const kelvra_mesh::MeshAttributeData& data : mesh->attributes()) {
          line.append(" ").append(data.attribute.name).append("=").append(std::to_string(fnv(data.values.get_bytes())));
        }
        // A mesh without indices gets no entry, which keeps it distinct from one whose index
        // buffer is empty.
        if (mesh->indices()) line.append(" indices=").append(std::to_string(fnv(mesh->indices()->get_bytes())));
      } else if (const auto* image = labeled.loaded().get<kelvra_image::Image>()) {
        line += " image";
        // An image without pixel data prints just the word.
        if (image->data) line.append(" ").append(std::to_string(fnv(std::as_bytes(std::span(*image->data)))));
      } else if (const auto* clip = labeled.loaded().get<kelvra_animation::AnimationClip>()) {
        line.append(" clip ").append(std::to_string(clip->duration()));
      }
      lines.push_back(std::move(line));
    }
    // Sorted so that the output does not depend on the order in which the context hands out its
    // labels.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
}

}  // namespace kelvra_gltf::loader::digest_test
