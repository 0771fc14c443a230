// Reads arbitrary bytes as a glTF file the way the import does: either form, the container split,
// the JSON walked into records, the references checked. A refused file must give a message (and
// the JSON reader's error when the text is at fault); a read document must pass the checks again,
// keep every extras and raw extension as exactly one JSON value, and read the same when its text
// comes inside a binary container. A read document's node graph goes through the import's
// helpers: the cycle check, the name paths below the scene roots (each starting at a root and
// ending at the node's own name) and every node's transform, with and without the coordinate
// conversion. Never a crash, hang or unbounded allocation.
#include "kelvra_gltf/loader/gltf_ext.hpp"
#include "kelvra_gltf/loader/mesh_data.hpp"
#include "kelvra_gltf/vertex_attributes.hpp"
#include "kelvra_mesh/mesh.hpp"
#include "platform/gltf/parser.hpp"
#include "platform/json/value.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
        check(indices.error().kind() == kelvra_gltf::GltfError::Kind::Gltf);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto file = gltf::parse(bytes);
  if (!file) {
    check_error(file.error());
  } else {
    check_document(file->document);
    check_mesh_data(file->document, file->bin);
    if (file->bin) check(file->bin->size() % 4 == 0 && file->bin->size() <= size);
  }

  // The same bytes as JSON text, whatever they begin with, and that text inside a container.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = gltf::parse_json(text);
  if (!document) {
    check_error(document.error());
    return 0;
  }
  check_document(*document);
  auto wrapped = gltf::parse_glb(in_container(text));
  check(wrapped.has_value() && wrapped->document == *document && !wrapped->bin.has_value());
  return 0;
}
