// Reads arbitrary bytes as a glTF file the way the import does: either form, the container split,
// the JSON walked into records, the references checked. A refused file must give a message (and
// the JSON reader's error when the text is at fault); a read document must pass the checks again,
// keep every extras and raw extension as exactly one JSON value, and read the same when its text
// comes inside a binary container. A read document's node graph goes through the import's
// helpers: the cycle check, the name paths below the scene roots (each starting at a root and
// ending at the node's own name) and every node's transform, with and without the coordinate
// conversion. Every accessor of a read document is read through the accessor reader (see
// check_accessor_reads). Never a crash, hang or unbounded allocation.
#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_app/app.hpp"
#include "kelvra_app/task_pool_plugin.hpp"
#include "kelvra_asset/asset_app.hpp"
#include "kelvra_asset/asset_plugin.hpp"
#include "kelvra_asset/io/file.hpp"
#include "kelvra_asset/loader.hpp"
#include "kelvra_asset/server.hpp"
#include "kelvra_gltf/gltf_plugin.hpp"
#include "kelvra_gltf/loader/animation_channels.hpp"
#include "kelvra_gltf/loader/buffers.hpp"
#include "kelvra_gltf/loader/data_uri.hpp"
#include "kelvra_gltf/loader/extension_support.hpp"
#include "kelvra_gltf/loader/gltf_ext.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"
#include "kelvra_gltf/loader/material.hpp"
#include "kelvra_gltf/loader/mesh_data.hpp"
#include "kelvra_gltf/loader/scenes.hpp"
#include "kelvra_gltf/loader/textures.hpp"
#include "kelvra_gltf/vertex_attributes.hpp"
#include "kelvra_image/image.hpp"
#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/skinning.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"
#include "kelvra_scene/scene.hpp"
#include "kelvra_tasks/future.hpp"
#include "platform/gltf/accessor.hpp"
#include "platform/gltf/parser.hpp"
#include "platform/json/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

namespace gltf = platform::gltf;

void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "glTF invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

void check_value(const gltf::Extras& text) {
  if (text) check(platform::json::parse(*text).has_value());
}

void check_values(const gltf::RawExtensions& extensions) {
  for (const gltf::RawExtension& extension : extensions)
    check(platform::json::parse(extension.json).has_value());
}

// The cycle check names a cycle or passes; every path runs from a listed scene root to the node.
void check_node_graph(const gltf::Document& doc) {
  namespace gltf_ext = kelvra_gltf::loader::gltf_ext;
  const auto checked = gltf_ext::check_for_cycles(doc);
  if (!checked) {
    const auto* circular = checked.error().get_if<kelvra_gltf::GltfError::CircularChildren>();
    check(circular != nullptr && circular->cycle.starts_with("glTF nodes form a cycle: "));
  }
  std::vector<bool> is_root(doc.nodes.size(), false);
  for (const gltf::Scene& scene : doc.scenes) {
    for (const gltf::Index root : scene.nodes) {
      if (root < is_root.size()) is_root[root] = true;
    }
  }
  const gltf_ext::NodePaths paths = gltf_ext::collect_paths(doc);
  check(paths.node_count() == doc.nodes.size());
  for (std::size_t node = 0; node < doc.nodes.size(); ++node) {
    const gltf_ext::NodePath* entry = paths.find(node);
    if (entry == nullptr) continue;
    check(entry->root < doc.nodes.size() && is_root[entry->root]);
    const auto names = paths.names(node);
    check(!names.empty() && names.size() <= doc.nodes.size());
    check(names.front() == gltf_ext::node_name(doc.nodes[entry->root], entry->root));
    check(names.back() == gltf_ext::node_name(doc.nodes[node], node));
    check(entry->name == names.back());
  }
  for (const gltf::Node& node : doc.nodes) {
    (void)gltf_ext::node_transform(node, false);
    (void)gltf_ext::node_transform(node, true);
  }
}

void check_document(const gltf::Document& doc) {
  check(gltf::validate(doc).has_value());
  check_node_graph(doc);
  check_value(doc.extras);
  for (const gltf::Node& node : doc.nodes) check_value(node.extras);
  for (const gltf::Scene& scene : doc.scenes) check_value(scene.extras);
  for (const gltf::Mesh& mesh : doc.meshes) {
    check_value(mesh.extras);
    for (const gltf::Primitive& primitive : mesh.primitives) {
      check_value(primitive.extras);
      check_values(primitive.extensions);
    }
  }
  for (const gltf::Material& material : doc.materials) {
    check_value(material.extras);
    check_values(material.extensions);
    if (material.pbr.base_color_texture) check_values(material.pbr.base_color_texture->extensions);
  }
  for (const gltf::Light& light : doc.lights) check_value(light.extras);
}

void check_error(const gltf::Error& error) {
  check(!error.message.empty());
  check(error.json.has_value() == (error.kind == gltf::ErrorKind::Json));
}

void put(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The text as the JSON chunk of a container without a binary chunk.
std::vector<std::uint8_t> in_container(std::string_view text) {
  const std::size_t padded = (text.size() + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out;
  put(out, 0x46546C67U);
  put(out, 2);
  put(out, static_cast<std::uint32_t>(20 + padded));
  put(out, static_cast<std::uint32_t>(padded));
  put(out, 0x4E4F534AU);
  out.insert(out.end(), text.begin(), text.end());
  out.resize(20 + padded, ' ');
  return out;
}

// ---- Accessor reading ----------------------------------------------------------------------
// Every accessor is read with its own shape (its component type, the component count of its
// type) and as three floats, over the file's binary chunk as buffer 0 and a few small fixed blocks
// (so that other buffer indices find short blocks or none), within one small budget as one load
// would. A returned sequence has the accessor's count and the shape asked for; a dense one lies
// inside one block, a sparse one in its own memory, and its last element is read (the sanitizer
// sees a byte out of place). A sparse sequence holds what it charged while it lives and gives it
// back when it ends.
constexpr std::uint64_t FUZZ_BUDGET_BYTES = std::uint64_t{16} << 20;

bool inside(const std::vector<std::uint8_t>& block, const std::uint8_t* begin, std::size_t size) {
  const auto* first = block.data();
  return begin >= first && begin <= first + block.size() &&
         size <= static_cast<std::size_t>(first + block.size() - begin);
}

void check_accessor_reads(const gltf::Document& doc, const std::optional<std::vector<std::uint8_t>>& bin) {
  std::vector<std::vector<std::uint8_t>> blocks;
  blocks.push_back(bin ? *bin : std::vector<std::uint8_t>{});
  for (const std::size_t size : {std::size_t{3}, std::size_t{64}, std::size_t{1024}}) {
    std::vector<std::uint8_t>& block = blocks.emplace_back(size);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  gltf::ByteBudget budget(FUZZ_BUDGET_BYTES);
  for (gltf::Index index = 0; index < doc.accessors.size(); ++index) {
    const gltf::Accessor& accessor = doc.accessors[index];
    const gltf::ElementShape shapes[] = {
        {accessor.component_type, gltf::component_count(accessor.type)},
        {gltf::ComponentType::Float, 3},
    };
    for (const gltf::ElementShape& shape : shapes) {
      const auto elements = gltf::read_accessor(doc, index, shape, blocks, budget);
      if (!elements) continue;
      check(elements->count() == accessor.count && elements->shape() == shape);
      if (accessor.sparse) {
        // The sequence holds its own memory's charge while it lives.
        check(elements->stride() == shape.size());
        check(budget.remaining() == FUZZ_BUDGET_BYTES - accessor.count * shape.size());
      } else {
        check(elements->stride() >= shape.size());
        check(budget.remaining() == FUZZ_BUDGET_BYTES);
      }
      if (elements->count() == 0) continue;
      const std::uint8_t* last = elements->element(elements->count() - 1);
      if (!accessor.sparse) {
        bool found = false;
        for (const std::vector<std::uint8_t>& block : blocks) {
          if (inside(block, elements->data(), 0) && inside(block, last, shape.size())) found = true;
        }
        check(found);
      }
      std::uint8_t copy[64];
      std::memcpy(copy, last, shape.size());
      std::memcpy(copy, elements->data(), shape.size());
    }
  }
  // Every sequence has ended, and each gave its charge back.
  check(budget.remaining() == FUZZ_BUDGET_BYTES);
}
// ---- end of accessor reading ------------------------------------------------------------------

// ---- Data URIs, texture samplers and material readers --------------------------------------
// Every buffer and image URI goes through the import's percent-decoding and data URI reader (a
// decoded payload is never longer than its text, and base64 gives exactly three bytes per four
// symbols less the padding); every material through the linear texture set, the extension
// readers and the texture transforms; every texture through the sampler choice, which takes over
// no more than the file's wrap modes and filters. No app, no picture decoding.
void check_uri(const std::optional<std::string>& uri) {
  if (!uri) return;
  auto decoded = kelvra_gltf::loader::decode_uri(*uri, "uri");
  if (!decoded) {
    check(decoded.error().kind() == kelvra_gltf::GltfError::Kind::Gltf);
    return;
  }
  const auto data = kelvra_gltf::loader::DataUri::parse(*decoded);
  if (!data) return;
  check(decoded->starts_with("data:") && data->data.size() < decoded->size());
  auto payload = data->decode();
  if (!payload) {
    check(data->base64 && !payload.error().to_string().empty());
    return;
  }
  if (!data->base64) {
    check(payload->size() == data->data.size());
  } else {
    const std::size_t padding = data->data.ends_with("==") ? 2 : data->data.ends_with("=") ? 1 : 0;
    check(data->data.size() % 4 == 0 && payload->size() == data->data.size() / 4 * 3 - padding);
  }
}

void fuzz_data_uris_textures_and_materials(const gltf::Document& doc) {
  namespace loader = kelvra_gltf::loader;
  for (const gltf::Buffer& buffer : doc.buffers) check_uri(buffer.uri);
  for (const gltf::Image& image : doc.images) check_uri(image.uri);

  const loader::LinearTextures linear = loader::get_linear_textures(doc);
  check(linear.size() <= doc.textures.size() + doc.materials.size() * 4);
  for (const gltf::Material& material : doc.materials) {
    (void)loader::ClearcoatExtension::parse(material);
    (void)loader::AnisotropyExtension::parse(material);
    (void)loader::extension_texture_index(material, "KHR_materials_anisotropy", "anisotropyTexture");
    if (auto specular = loader::SpecularExtension::parse(material); specular && specular->specular_factor)
      check(!std::isnan(*specular->specular_factor));
    for (const auto* info : {&material.pbr.base_color_texture, &material.pbr.metallic_roughness_texture,
                             &material.normal_texture, &material.occlusion_texture, &material.emissive_texture}) {
      if (*info) (void)loader::texture_transform(**info);
    }
  }

  kelvra_image::image::ImageSamplerDescriptor base;
  base.label = "default";
  base.address_mode_w = kelvra_image::image::ImageAddressMode::ClampToBorder;
  for (const gltf::Texture& texture : doc.textures) {
    for (std::uint16_t clamp : {std::uint16_t{1}, std::uint16_t{16}}) {
      base.anisotropy_clamp = clamp;
      const auto sampler = loader::texture_sampler(doc, texture, base);
      check(sampler.label == base.label && sampler.address_mode_w == base.address_mode_w &&
            sampler.anisotropy_clamp == clamp && sampler.lod_max_clamp == base.lod_max_clamp);
      if (clamp != 1) check(sampler.min_filter == base.min_filter && sampler.mag_filter == base.mag_filter);
    }
  }
}
// ---- end of data URIs, texture samplers and material readers ------------------------------

// ---- Mesh data: vertex attributes, index lists and morph records ---------------------------------
// Every primitive of a read document goes through the import's attribute conversion (with and
// without the coordinate flip), its index reader and its morph-record iterators, over the file's
// binary chunk as buffer 0 (other buffers empty) and a budget of 1 MiB per file: a converted list
// has one element per accessor element, an index list one index per element, a morph target yields
// no more records than its longest sequence has elements, and whatever fails says why.
constexpr std::uint64_t MESH_DATA_BUDGET = std::uint64_t{1} << 20;

void check_mesh_data(const gltf::Document& doc, const std::optional<std::vector<std::uint8_t>>& bin) {
  std::vector<std::vector<std::uint8_t>> blocks(doc.buffers.size());
  if (!blocks.empty() && bin && !doc.buffers[0].uri) blocks[0] = *bin;
  const gltf::BufferBlocks buffers(blocks);
  gltf::ByteBudget budget(MESH_DATA_BUDGET);
  const kelvra_gltf::loader::CustomVertexAttributes custom;
  for (const gltf::Mesh& mesh : doc.meshes) {
    if (mesh.extras) (void)kelvra_gltf::loader::MorphTargetNames::read(*mesh.extras);
    for (const gltf::Primitive& primitive : mesh.primitives) {
      for (const gltf::Attribute& attribute : primitive.attributes) {
        for (const bool flip : {false, true}) {
          auto converted = kelvra_gltf::convert_attribute(attribute.semantic, attribute.accessor, doc, buffers,
                                                          custom, flip, budget);
          if (converted) {
            check(attribute.accessor < doc.accessors.size());
            check(converted->second.len() == doc.accessors[attribute.accessor].count);
            check(converted->second.format() == converted->first.format);
          } else {
            check(!converted.error().to_string().empty());
          }
        }
      }
      auto indices = kelvra_gltf::loader::read_indices(doc, primitive, buffers, budget);
      if (!indices) {
        check(indices.error().kind() == kelvra_gltf::GltfError::Kind::Gltf ||
              indices.error().kind() == kelvra_gltf::GltfError::Kind::OverBudget);
      } else if (*indices) {
        check((*indices)->len() == doc.accessors[*primitive.indices].count);
      }
      auto targets = kelvra_gltf::loader::primitive_morph_targets(doc, primitive, buffers, true, budget);
      for (std::size_t t = 0; t < targets.size(); ++t) {
        std::uint64_t longest = 0;
        for (const gltf::Attribute& attribute : primitive.targets[t]) {
          if (attribute.accessor < doc.accessors.size())
            longest = std::max(longest, doc.accessors[attribute.accessor].count);
        }
        std::uint64_t records = 0;
        while (targets[t].next()) check(++records <= longest);
      }
    }
  }
}
// ---- end of mesh data ------------------------------------------------------------------------------

// ---- Whole imports -------------------------------------------------------------------------------
// Every input runs through the loader's own read and import (`load_gltf_file`, what the asset server
// runs for a glTF file) on a load context of one small app built once: the task pools, the asset
// system over a folder of this process's own, the glTF plugin and the other asset types an import
// adds. The input is written into that folder as the file "fuzz.glb" and as "fuzz.bin", the buffer
// file a URI may name (a picture file it names is not found), and the loader reads the file from the
// folder's file reader within its budget and each buffer file through the load context's bounded
// read. The budget is 16 MiB, so that a file declaring huge counts (or records, or pictures) is
// refused instead of allocated; for an input whose last byte is not one that a text or container
// commonly ends with ('}', a space, a line feed, a zero), that byte picks a small one instead: half
// the input (the file refused by its length before it is read), one and a half times it (the file
// fits, the buffer file of its length does not) or twice it and 64 KiB (both fit). The import
// succeeds or fails with a message; a success has a record per node and per mesh and requires no
// extension the import does not implement, and a refusal for the required extensions names one it
// does not. A frame after each input lets the server drop the handles the import reserved and answer
// the nested loads it started.
constexpr std::uint64_t FUZZ_IMPORT_BUDGET_BYTES = std::uint64_t{16} << 20;

std::uint64_t import_budget(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return FUZZ_IMPORT_BUDGET_BYTES;
  const std::uint8_t last = bytes.back();
  if (last == '}' || last == ' ' || last == '\n' || last == 0) return FUZZ_IMPORT_BUDGET_BYTES;
  const std::uint64_t size = bytes.size();
  switch (last % 3) {
    case 0:
      return size / 2;
    case 1:
      return size + size / 2;
    default:
      return 2 * size + (std::uint64_t{64} << 10);
  }
}

struct ImportApp {
  ImportApp() {
    kelvra_asset::AssetPlugin assets;
    assets.asset_folder = folder;
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), kelvra_gltf::GltfPlugin{});
    kelvra_asset::init_asset<kelvra_image::Image>(app);
    kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
    kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
    kelvra_asset::init_asset<kelvra_animation::AnimationClip>(app);
    kelvra_asset::init_asset<kelvra_scene::scene::Scene>(app);
    app.finish();
  }
  // This process's own folder, so that fuzzers running side by side do not share their files;
  // removed when the process ends.
  static std::string made_folder() {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kelvra-gltf-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    static std::string removed;
    removed = path.string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return path.string();
  }
  std::string folder = made_folder();
  kelvra_app::App app;
  kelvra_gltf::GltfLoader loader{
      {}, std::make_shared<kelvra_gltf::loader::SharedSamplerCell>(kelvra_image::image::ImageSamplerDescriptor{}), {},
      false};
  kelvra_asset::io::file::FileAssetReader files{folder};
};

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  check(out != nullptr);
  check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
  check(std::fclose(out) == 0);
}

void fuzz_whole_import(std::span<const std::uint8_t> bytes) {
  static ImportApp a;
  write_file(a.folder + "/fuzz.glb", bytes);
  write_file(a.folder + "/fuzz.bin", bytes);
  {
    auto opened = kelvra_tasks::block_on(a.files.read("fuzz.glb"));
    check(opened.has_value());
    kelvra_asset::LoadContext context(a.app.world().resource<kelvra_asset::AssetServer>(),
                                      kelvra_asset::AssetPath::parse("fuzz.glb").into_owned(), false, false);
    const kelvra_gltf::GltfLoaderSettings settings;
    const std::uint64_t budget = import_budget(bytes);
    auto imported = kelvra_tasks::block_on(
        kelvra_gltf::loader::load_gltf_file(a.loader, *opened, context, settings, budget));
    if (!imported) {
      check(!imported.error().to_string().empty());
      // Refused for its required extensions only when one is not implemented.
      if (imported.error().kind() == kelvra_gltf::GltfError::Kind::UnsupportedRequiredExtensions) {
        const auto file = gltf::parse(bytes);
        check(file.has_value() && !kelvra_gltf::loader::check_required_extensions(file->document));
      }
      // A file longer than its budget is refused by its own length.
      if (bytes.size() > budget) check(imported.error().kind() == kelvra_gltf::GltfError::Kind::OverBudget);
    } else {
      check(bytes.size() <= budget);
      const auto file = gltf::parse(bytes);
      check(file.has_value());
      check(kelvra_gltf::loader::check_required_extensions(file->document).has_value());
      check(imported->nodes.size() == file->document.nodes.size());
      check(imported->meshes.size() == file->document.meshes.size());
      check(imported->scenes.size() <= file->document.scenes.size());
    }
  }
  a.app.update();
}
// ---- end of whole imports ------------------------------------------------------------------------
// ---- Animation channels ------------------------------------------------------------------------
// Every channel of every animation of a read document goes through the import's key readers (the
// times, and the values of the channel's property, with and without the coordinate flip) and its
// curve builder, over the file's binary chunk as buffer 0 (other buffers empty) and a budget of
// 256 KiB per file; then every animation becomes a clip under the document's name paths, and each
// curve of it is sampled at both ends of its domain and in between. A read list has one value per
// accessor element (weights: per scalar); only 32-bit integer rotations or weights are refused for
// their storage; a failure of the whole animation is an unreadable sampler or the budget.
constexpr std::uint64_t ANIMATION_BUDGET = std::uint64_t{256} << 10;

template <class T>
void check_keys(const kelvra_gltf::loader::KeyframeList<T>& keys, const gltf::Document& doc,
                gltf::Index accessor) {
  using kelvra_gltf::loader::KeyframeFault;
  if (keys) {
    check(accessor < doc.accessors.size() && keys->size() == doc.accessors[accessor].count);
  } else if (keys.error() == KeyframeFault::UnsupportedComponent) {
    check(doc.accessors[accessor].component_type == gltf::ComponentType::UnsignedInt);
  }
}

void fuzz_animation_channels(const gltf::Document& doc, const std::optional<std::vector<std::uint8_t>>& bin) {
  namespace loader = kelvra_gltf::loader;
  if (doc.animations.empty()) return;
  std::vector<std::vector<std::uint8_t>> blocks(doc.buffers.size());
  if (!blocks.empty() && bin && !doc.buffers[0].uri) blocks[0] = *bin;
  const gltf::BufferBlocks buffers(blocks);
  gltf::ByteBudget budget(ANIMATION_BUDGET);
  for (std::size_t a = 0; a < doc.animations.size(); ++a) {
    const gltf::Animation& animation = doc.animations[a];
    for (const gltf::AnimationChannel& channel : animation.channels) {
      const gltf::AnimationSampler& sampler = animation.samplers[channel.sampler];
      check_keys(loader::read_keyframe_times(doc, sampler.input, buffers, budget), doc, sampler.input);
      for (const bool flip : {false, true}) {
        switch (channel.path) {
          case gltf::TargetPath::Translation:
            check_keys(loader::read_translations(doc, sampler.output, buffers, flip, budget), doc,
                       sampler.output);
            break;
          case gltf::TargetPath::Scale:
            check_keys(loader::read_scales(doc, sampler.output, buffers, budget), doc, sampler.output);
            break;
          case gltf::TargetPath::Rotation:
            check_keys(loader::read_rotations(doc, sampler.output, buffers, flip, budget), doc,
                       sampler.output);
            break;
          case gltf::TargetPath::Weights:
            check_keys(loader::read_weights(doc, sampler.output, buffers, budget), doc, sampler.output);
            break;
          case gltf::TargetPath::Other:
            break;
        }
        auto curve = loader::channel_curve(doc, a, channel, buffers, flip, budget);
        if (curve && *curve) check(channel.node.has_value() && channel.path != gltf::TargetPath::Other);
      }
    }
  }
  const kelvra_gltf::loader::gltf_ext::NodePaths paths = kelvra_gltf::loader::gltf_ext::collect_paths(doc);
  for (std::size_t a = 0; a < doc.animations.size(); ++a) {
    platform::base::FixedBitSet roots(doc.nodes.size());
    auto clip = loader::animation_clip(doc, a, buffers, paths, true, budget, roots);
    if (!clip) {
      const auto kind = clip.error().kind();
      check(kind == kelvra_gltf::GltfError::Kind::MissingAnimationSampler ||
            kind == kelvra_gltf::GltfError::Kind::Gltf || kind == kelvra_gltf::GltfError::Kind::OverBudget);
      continue;
    }
    check(!std::isnan(clip->duration()) && clip->duration() >= 0);
    for (const auto& [target, curves] : clip->curves()) {
      for (const kelvra_animation::VariableCurve& curve : curves) {
        const auto domain = curve->domain();
        check(domain.start() < domain.end());
        auto evaluator = curve->create_evaluator();
        const float middle = std::isfinite(domain.start()) && std::isfinite(domain.end())
                                 ? domain.start() + (domain.end() - domain.start()) / 2
                                 : 0.0f;
        for (const float t : {domain.start(), middle, domain.end()}) {
          check(curve->apply(*evaluator, t, 1.0f, {}).has_value());
        }
      }
    }
  }
}
// ---- end of animation channels -----------------------------------------------------------------
// ---- Scene building ------------------------------------------------------------------------------
// Every read document's scenes are built, with and without the coordinate flip, every node an
// animation root candidate (the nodes with a name), one inverse-bind-pose handle per skin and a
// budget of 1 MiB: node graphs the cycle check refuses, trees listed many times over and nodes
// listed as children of several parents end in a budget error, never a hang. A success has one
// "Scene{n}" per scene; a failure is `OverBudget`, `Gltf` or `MorphTarget` with its message.
constexpr std::uint64_t SCENE_BUDGET = std::uint64_t{1} << 20;

struct SceneFuzzApp {
  kelvra_app::App app;
  SceneFuzzApp() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_asset::init_asset<kelvra_image::Image>(app);
    kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
    kelvra_asset::init_asset<kelvra_pbr::pbr_material::StandardMaterial>(app);
    kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
    kelvra_asset::init_asset<kelvra_scene::Scene>(app);
  }
};

void check_scene_building(const gltf::Document& doc) {
  static SceneFuzzApp fuzz_app;
  const auto& server = fuzz_app.app.world().resource<kelvra_asset::AssetServer>();
  platform::base::FixedBitSet roots(doc.nodes.size());
  for (std::size_t n = 0; n < doc.nodes.size(); ++n) {
    if (doc.nodes[n].name) roots.insert(n);
  }
  const kelvra_gltf::GltfLoaderSettings settings;
  for (const bool flip : {false, true}) {
    kelvra_asset::LoadContext context(server, kelvra_asset::AssetPath::parse("fuzz/scene.gltf").into_owned(), false,
                                      false);
    std::vector<kelvra_asset::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> bindposes;
    for (std::size_t s = 0; s < doc.skins.size(); ++s) {
      bindposes.push_back(context.get_label_handle<kelvra_mesh::SkinnedMeshInverseBindposes>(
          "Skin" + std::to_string(s) + "/InverseBindMatrices"));
    }
    gltf::ByteBudget budget(SCENE_BUDGET);
    auto built = kelvra_gltf::loader::build_scenes(
        {.document = doc, .settings = settings, .convert_coordinates = flip, .animation_roots = roots,
         .inverse_bindposes = bindposes},
        context, budget);
    if (built) {
      check(built->scenes.size() == doc.scenes.size());
    } else {
      const auto kind = built.error().kind();
      check(kind == kelvra_gltf::GltfError::Kind::OverBudget || kind == kelvra_gltf::GltfError::Kind::Gltf ||
            kind == kelvra_gltf::GltfError::Kind::MorphTarget);
      check(!built.error().to_string().empty());
    }
  }
  // Frees the handles of this input's sub-assets, so that the server does not grow run after run.
  fuzz_app.app.update();
}
// ---- end of scene building -------------------------------------------------------------------------

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  fuzz_whole_import(bytes);
  auto file = gltf::parse(bytes);
  if (!file) {
    check_error(file.error());
  } else {
    check_document(file->document);
    check_mesh_data(file->document, file->bin);
    if (file->bin) check(file->bin->size() % 4 == 0 && file->bin->size() <= size);
    check_accessor_reads(file->document, file->bin);
    fuzz_animation_channels(file->document, file->bin);
  }

  // The same bytes as JSON text, whatever they begin with, and that text inside a container.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = gltf::parse_json(text);
  if (!document) {
    check_error(document.error());
    return 0;
  }
  check_document(*document);
  fuzz_data_uris_textures_and_materials(*document);
  check_scene_building(*document);
  auto wrapped = gltf::parse_glb(in_container(text));
  check(wrapped.has_value() && wrapped->document == *document && !wrapped->bin.has_value());
  return 0;
}
