#include "kelvra_gltf/loader/primitives.hpp"

#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/gltf_ext.hpp"
#include "kelvra_gltf/loader/import_cost.hpp"
#include "kelvra_gltf/loader/mesh_data.hpp"
#include "kelvra_gltf/vertex_attributes.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/base/hash.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <platform/log/repeated_warnings.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

namespace gltf = platform::gltf;
using kelvra_mesh::Mesh;
using label::GltfAssetLabel;
using platform::base::Unexpected;
using platform::gpu::PrimitiveTopology;

constexpr std::string_view LOG_TARGET = "kelvra_gltf::loader";

std::optional<PrimitiveTopology> topology_of(gltf::PrimitiveMode mode) {
  switch (mode) {
    case gltf::PrimitiveMode::Points: return PrimitiveTopology::PointList;
    case gltf::PrimitiveMode::Lines: return PrimitiveTopology::LineList;
    case gltf::PrimitiveMode::LineStrip: return PrimitiveTopology::LineStrip;
    case gltf::PrimitiveMode::Triangles: return PrimitiveTopology::TriangleList;
    case gltf::PrimitiveMode::TriangleStrip: return PrimitiveTopology::TriangleStrip;
    case gltf::PrimitiveMode::LineLoop:
    case gltf::PrimitiveMode::TriangleFan: break;
  }
  return std::nullopt;
}

GltfError mesh_error(std::string message) {
  std::string debug = fmt::format("{:?}", message);
  return GltfError::Gltf{ComponentError(std::move(message), std::move(debug))};
}

// The length of the mesh's shortest attribute, none without attributes. Unlike
// `Mesh::count_vertices` it logs nothing.
std::optional<std::size_t> shortest_attribute(const Mesh& mesh) {
  std::optional<std::size_t> shortest;
  for (const kelvra_mesh::MeshAttributeData& data : mesh.attributes()) {
    shortest = std::min(shortest.value_or(std::numeric_limits<std::size_t>::max()), data.values.len());
  }
  return shortest;
}

// Checks that every index names a vertex every attribute has, so that un-indexing and tangent
// generation never read past an attribute.
platform::base::Expected<void, GltfError> check_indices(const Mesh& mesh, const kelvra_mesh::Indices& indices,
                                                      const std::string& label) {
  const std::optional<std::size_t> vertices = shortest_attribute(mesh);
  if (!vertices) return {};
  std::size_t position = 0;
  for (const std::size_t index : indices.iter()) {
    if (index >= *vertices) {
      return Unexpected(mesh_error(fmt::format("{} has index {} at position {}, past its {} vertices", label, index,
                                               position, *vertices)));
    }
    ++position;
  }
  return {};
}

bool is_skinning(std::string_view semantic) { return semantic == "JOINTS_0" || semantic == "WEIGHTS_0"; }

// What a copy of `names` holds.
std::uint64_t names_bytes(const std::vector<std::string>& names) {
  std::uint64_t bytes = sizeof(names);
  for (const std::string& name : names) bytes += held_text_bytes(name.size());
  return bytes;
}

// Data that several primitives read from one accessor, read and converted once: an accessor read
// as one semantic's attribute, or as an index list, by several primitives. Each primitive's mesh
// owns its data, so every reader but the last gets a copy, charged to the budget as it is made;
// the last takes the converted data over. A failed read fails alike for every reader.
class SharedReads {
 public:
  using Attribute = platform::base::Expected<vertex_attributes::ConvertedAttribute,
                                             vertex_attributes::ConvertAttributeError>;
  using IndexList = platform::base::Expected<std::optional<kelvra_mesh::Indices>, GltfError>;

  // Counts the readers of the primitives' attributes (those the mesh step reads: skinning
  // attributes only on meshes some skinned node uses) and index lists.
  explicit SharedReads(const MeshStepInputs& in) {
    for (std::size_t m = 0; m < in.document.meshes.size(); ++m) {
      for (const gltf::Primitive& primitive : in.document.meshes[m].primitives) {
        for (const gltf::Attribute& attribute : primitive.attributes) {
          if (is_skinning(attribute.semantic) && !in.meshes_on_skinned_nodes.contains(m)) continue;
          ++attributes_[key(attribute)].readers;
        }
        if (primitive.indices) ++indices_[*primitive.indices].readers;
      }
    }
  }

  template <class Convert>
  Attribute attribute(const gltf::Attribute& attribute, gltf::ByteBudget& budget, Convert&& convert) {
    const auto size = [](const vertex_attributes::ConvertedAttribute& a) {
      return a.second.get_bytes().size();
    };
    const auto refused = [&] {
      return Attribute(platform::base::Unexpected(
          vertex_attributes::ConvertAttributeError(vertex_attributes::ConvertAttributeError::AccessorFailure{
              vertex_attributes::AccessFailed::Malformed, attribute.accessor})));
    };
    return take(attributes_[key(attribute)], budget, convert, size, refused);
  }

  template <class Read>
  IndexList indices(gltf::Index accessor, gltf::ByteBudget& budget, Read&& read) {
    const auto size = [](const std::optional<kelvra_mesh::Indices>& indices) {
      return indices ? indices->get_bytes().size() : std::size_t{0};
    };
    const auto refused = [&] {
      return IndexList(platform::base::Unexpected(
          refusal_error(budget, fmt::format("a copy of the index list of accessor {}", accessor))));
    };
    return take(indices_[accessor], budget, read, size, refused);
  }

 private:
  template <class Result>
  struct Entry {
    std::size_t readers = 0;
    std::optional<Result> read;
  };

  static std::string key(const gltf::Attribute& attribute) {
    return fmt::format("{}#{}", attribute.semantic, attribute.accessor);
  }

  // The next reader's data: read for a sole reader, else read once, copied for every reader but the
  // last (a refused copy is `refused()`, and the budget keeps the refusal), handed to the last.
  template <class Result, class Read, class Size, class Refused>
  static Result take(Entry<Result>& entry, gltf::ByteBudget& budget, Read& read, const Size& size,
                     const Refused& refused) {
    if (entry.readers <= 1) {
      entry.readers = 0;
      if (entry.read) return std::move(*entry.read);
      return read();
    }
    if (!entry.read) entry.read = read();
    --entry.readers;
    if (*entry.read && !budget.charge(size(**entry.read), 1)) return refused();
    return *entry.read;
  }

  platform::base::HashMap<std::string, Entry<Attribute>> attributes_;
  platform::base::HashMap<gltf::Index, Entry<IndexList>> indices_;
};

struct PrimitiveStep {
  const MeshStepInputs& in;
  kelvra_asset::LoadContext& context;
  gltf::ByteBudget& budget;
  SharedReads& shared;
  platform::log::RepeatedWarnings& warnings;
  // The morph target names of the mesh being read, read from its extras once.
  std::optional<std::optional<MorphTargetNames>>& mesh_names;

  void add_attributes(Mesh& mesh, std::size_t m, const gltf::Primitive& primitive, const std::string& label) const {
    for (const gltf::Attribute& attribute : primitive.attributes) {
      if (is_skinning(attribute.semantic)) {
        if (!in.meshes_on_skinned_nodes.contains(m)) {
          platform::log::warn(LOG_TARGET,
                              "Ignoring attribute {} for skinned mesh {} used on non skinned nodes "
                              "(NODE_SKINNED_MESH_WITHOUT_SKIN)",
                              platform::log::escaped(attribute.semantic), platform::log::escaped(label));
          continue;
        }
        if (in.meshes_on_unskinned_nodes.contains(m)) {
          platform::log::error(
              LOG_TARGET,
              "Skinned mesh {} used on both skinned and non skin nodes, this is likely to cause "
              "an error (NODE_SKINNED_MESH_WITHOUT_SKIN)",
              platform::log::escaped(label));
        }
      }
      auto converted = shared.attribute(attribute, budget, [&] {
        return vertex_attributes::convert_attribute(attribute.semantic, attribute.accessor, in.document,
                                                    in.buffers, in.custom_attributes, in.convert_coordinates,
                                                    budget);
      });
      // A list the budget refused is not a flaw of the file to warn of: the step fails with it.
      if (budget.refusal()) return;
      if (converted) {
        mesh.insert_attribute(converted->first, std::move(converted->second));
      } else {
        std::string message = converted.error().to_string();
        std::string line = fmt::format("{}: {}", label, message);
        warnings.add(std::move(message), std::move(line));
      }
    }
  }

  platform::base::Expected<void, GltfError> add_morph_targets(Mesh& mesh, std::size_t m, std::size_t p,
                                                             const gltf::Primitive& primitive,
                                                             const std::string& label) const {
    std::vector<PrimitiveMorphAttributesIter> targets =
        primitive_morph_targets(in.document, primitive, in.buffers, in.convert_coordinates, budget);
    auto image = morph_target_image(targets, mesh.count_vertices(), label, budget);
    if (!image) return Unexpected(std::move(image.error()));
    mesh.set_morph_targets(context.add_labeled_asset<kelvra_image::Image>(
        GltfAssetLabel(GltfAssetLabel::MorphTarget{m, p}).to_string(), std::move(image->image)));
    const gltf::Mesh& gltf_mesh = in.document.meshes[m];
    if (!mesh_names)
      mesh_names.emplace(gltf_mesh.extras ? MorphTargetNames::read(*gltf_mesh.extras) : std::nullopt);
    if (const std::optional<MorphTargetNames>& names = *mesh_names) {
      // Every primitive's mesh holds a copy of the mesh's names.
      const std::uint64_t bytes = names_bytes(names->target_names);
      if (!budget.charge(bytes, 1)) {
        return Unexpected(GltfError(GltfError::OverBudget{fmt::format("the morph target names of {}", label),
                                                          bytes, budget.remaining()}));
      }
      mesh.set_morph_target_names(names->target_names);
    }
    return {};
  }

  // Flat normals for a triangle list without normals. One without positions stays without
  // normals: there is nothing to compute them from.
  platform::base::Expected<void, GltfError> add_flat_normals(Mesh& mesh, const std::string& label) const {
    if (mesh.attribute(Mesh::ATTRIBUTE_NORMAL) != nullptr ||
        mesh.primitive_topology() != PrimitiveTopology::TriangleList) {
      return {};
    }
    const kelvra_mesh::VertexAttributeValues* positions = mesh.attribute(Mesh::ATTRIBUTE_POSITION);
    if (positions == nullptr || positions->kind() != kelvra_mesh::VertexAttributeValues::Kind::Float32x3) return {};
    platform::log::debug(LOG_TARGET, "Automatically calculating missing vertex normals for geometry.");
    const std::size_t before = mesh.count_vertices();
    // Un-indexing makes a list per attribute of one vertex a corner, and frees the indexed lists
    // and the index list once it is done: those go back to the budget then.
    std::uint64_t freed = 0;
    if (const std::optional<kelvra_mesh::Indices>& indices = mesh.indices()) {
      if (!budget.charge(indices->len(), mesh.get_vertex_size())) {
        return Unexpected(refusal_error(budget, fmt::format("un-indexing {}", label)));
      }
      freed = indices->get_bytes().size();
      for (const kelvra_mesh::MeshAttributeData& data : mesh.attributes()) freed += data.values.get_bytes().size();
    }
    const std::size_t corners = mesh.indices() ? mesh.indices()->len() : positions->len();
    mesh.duplicate_vertices();
    budget.give_back(freed);
    // The normals are made once the indexed lists are freed.
    if (!budget.charge(corners, sizeof(std::array<float, 3>))) {
      return Unexpected(refusal_error(budget, fmt::format("the flat normals of {}", label)));
    }
    mesh.compute_flat_normals();
    const std::size_t after = mesh.count_vertices();
    if (before != after) {
      platform::log::debug(LOG_TARGET,
                           "Missing vertex normals in indexed geometry, computing them as flat. Vertex count "
                           "increased from {} to {}",
                           before, after);
    } else {
      platform::log::debug(LOG_TARGET, "Missing vertex normals in indexed geometry, computing them as flat.");
    }
    return {};
  }

  platform::base::Expected<void, GltfError> add_tangents(Mesh& mesh, const gltf::Primitive& primitive,
                                                         const std::string& label) const {
    if (mesh.attribute(Mesh::ATTRIBUTE_TANGENT) != nullptr || mesh.attribute(Mesh::ATTRIBUTE_NORMAL) == nullptr)
      return {};
    if (!primitive.material || *primitive.material >= in.document.materials.size() ||
        !in.document.materials[*primitive.material].normal_texture) {
      return {};
    }
    // The generation's lists, per vertex and per triangle corner, before it runs: the mesh keeps
    // its tangent list, the rest is freed when the generation ends and goes back to the budget.
    const std::uint64_t vertices = mesh.count_vertices();
    const std::uint64_t corners = mesh.indices() ? mesh.indices()->len() : vertices;
    std::optional<gltf::ByteBudget::Charge> working =
        budget.hold(tangent_generation_bytes(vertices, corners) - tangent_attribute_bytes(vertices), 1);
    if (!working || !budget.charge(tangent_attribute_bytes(vertices), 1)) {
      return Unexpected(refusal_error(budget, fmt::format("the tangents of {}", label)));
    }
    platform::log::debug(
        LOG_TARGET,
        "Missing vertex tangents for {}, computing them using the mikktspace algorithm. Consider "
        "using a tool such as Blender to pre-compute the tangents.",
        platform::log::escaped(in.file_name));
    gltf_ext::generate_tangents(mesh);
    return {};
  }

  // The primitive's record, none for a primitive left out.
  platform::base::Expected<std::optional<assets::GltfPrimitive>, GltfError> add(std::size_t m, std::size_t p) const {
    const gltf::Mesh& gltf_mesh = in.document.meshes[m];
    const gltf::Primitive& primitive = gltf_mesh.primitives[p];
    const std::string label = GltfAssetLabel(GltfAssetLabel::Primitive{m, p}).to_string();
    const std::optional<PrimitiveTopology> topology = topology_of(primitive.mode);
    if (!topology) {
      return Unexpected(GltfError(GltfError::UnsupportedPrimitive{static_cast<std::uint32_t>(primitive.mode)}));
    }
    Mesh mesh(*topology, in.asset_usage);
    add_attributes(mesh, m, primitive, label);
    if (auto charged = check_budget(budget, fmt::format("the vertex data of {}", label)); !charged)
      return Unexpected(std::move(charged).error());

    auto indices =
        primitive.indices
            ? shared.indices(*primitive.indices, budget,
                             [&] { return read_indices(in.document, primitive, in.buffers, budget); })
            : read_indices(in.document, primitive, in.buffers, budget);
    if (auto charged = check_budget(budget, fmt::format("the indices of {}", label)); !charged)
      return Unexpected(std::move(charged).error());
    if (!indices) return Unexpected(std::move(indices.error()));
    if (primitive.indices && !*indices) {
      // Drawn without its indices the primitive would be other geometry: it is left out.
      const std::string message = fmt::format("index accessor {} cannot be read", *primitive.indices);
      warnings.add(message, fmt::format("{}: {}; the primitive is left out", label, message));
      // Its lists go with it, and so do their charges: each list it holds was charged for it
      // alone (its own read, or its copy of a shared one; a shared read that lives on for other
      // primitives stays charged for them).
      std::uint64_t freed = 0;
      for (const kelvra_mesh::MeshAttributeData& data : mesh.attributes())
        freed += data.values.get_bytes().size();
      mesh = Mesh(*topology, in.asset_usage);
      budget.give_back(freed);
      budget.step_ended(label);
      return std::optional<assets::GltfPrimitive>();
    }
    if (*indices) {
      if (auto checked = check_indices(mesh, **indices, label); !checked) return Unexpected(std::move(checked.error()));
      mesh.insert_indices(std::move(**indices));
    }
    if (!primitive.targets.empty()) {
      if (auto added = add_morph_targets(mesh, m, p, primitive, label); !added)
        return Unexpected(std::move(added.error()));
    }
    if (auto normals = add_flat_normals(mesh, label); !normals) return Unexpected(std::move(normals.error()));
    if (auto tangents = add_tangents(mesh, primitive, label); !tangents)
      return Unexpected(std::move(tangents.error()));
    if (auto charged = check_budget(budget, fmt::format("the data of {}", label)); !charged)
      return Unexpected(std::move(charged).error());

    assets::Handle<Mesh> handle = context.add_labeled_asset<Mesh>(label, std::move(mesh));
    budget.step_ended(label);
    std::optional<assets::Handle<kelvra_pbr::pbr_material::StandardMaterial>> material;
    std::optional<assets::GltfExtras> material_extras;
    if (primitive.material) {
      if (*primitive.material < in.materials.size()) material = in.materials[*primitive.material];
      if (*primitive.material < in.document.materials.size()) {
        material_extras = assets::extras_of(in.document.materials[*primitive.material].extras);
      }
    }
    return std::optional(assets::GltfPrimitive::make(m, gltf_mesh, p, std::move(handle), std::move(material),
                                                     assets::extras_of(primitive.extras), std::move(material_extras)));
  }
};

}  // namespace

platform::base::Expected<MeshStepOutput, GltfError> add_meshes(const MeshStepInputs& inputs,
                                                              kelvra_asset::LoadContext& context,
                                                              gltf::ByteBudget& budget) {
  // What the step charges is given back if it fails: its lists and meshes go with the import.
  gltf::ByteBudget::Scope charged(budget);
  SharedReads shared(inputs);
  platform::log::RepeatedWarnings warnings(LOG_TARGET, "primitives");
  std::optional<std::optional<MorphTargetNames>> mesh_names;
  const PrimitiveStep step{inputs, context, budget, shared, warnings, mesh_names};
  MeshStepOutput out;
  out.meshes.reserve(inputs.document.meshes.size());
  for (std::size_t m = 0; m < inputs.document.meshes.size(); ++m) {
    const gltf::Mesh& gltf_mesh = inputs.document.meshes[m];
    mesh_names.reset();
    std::vector<assets::GltfPrimitive> primitives;
    primitives.reserve(gltf_mesh.primitives.size());
    for (std::size_t p = 0; p < gltf_mesh.primitives.size(); ++p) {
      auto primitive = step.add(m, p);
      if (!primitive) return Unexpected(std::move(primitive.error()));
      if (*primitive) {
        primitives.push_back(std::move(**primitive));
      } else {
        out.left_out_primitives.emplace_back(m, p);
      }
    }
    assets::Handle<assets::GltfMesh> handle = context.add_labeled_asset<assets::GltfMesh>(
        GltfAssetLabel(GltfAssetLabel::Mesh{m}).to_string(),
        assets::GltfMesh::make(m, gltf_mesh, std::move(primitives), assets::extras_of(gltf_mesh.extras)));
    if (gltf_mesh.name) assets::insert_by_name(out.meshes_by_name, *gltf_mesh.name, handle);
    out.meshes.push_back(std::move(handle));
  }
  charged.keep();
  return out;
}

}  // namespace kelvra_gltf::loader
