#include "kelvra_gltf/loader/primitives.hpp"

#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/gltf_ext.hpp"
#include "kelvra_gltf/loader/mesh_data.hpp"
#include "kelvra_gltf/vertex_attributes.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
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

struct PrimitiveStep {
  const MeshStepInputs& in;
  kelvra_asset::LoadContext& context;
  gltf::ByteBudget& budget;

  void add_attributes(Mesh& mesh, std::size_t m, const gltf::Primitive& primitive, const std::string& label) const {
    for (const gltf::Attribute& attribute : primitive.attributes) {
      if (attribute.semantic == "JOINTS_0" || attribute.semantic == "WEIGHTS_0") {
        if (!in.meshes_on_skinned_nodes.contains(m)) {
          platform::log::warn(LOG_TARGET,
                              "Ignoring attribute {} for skinned mesh {} used on non skinned nodes "
                              "(NODE_SKINNED_MESH_WITHOUT_SKIN)",
                              attribute.semantic, label);
          continue;
        }
        if (in.meshes_on_unskinned_nodes.contains(m)) {
          platform::log::error(LOG_TARGET,
                               "Skinned mesh {} used on both skinned and non skin nodes, this is likely to cause "
                               "an error (NODE_SKINNED_MESH_WITHOUT_SKIN)",
                               label);
        }
      }
      auto converted = vertex_attributes::convert_attribute(attribute.semantic, attribute.accessor, in.document,
                                                            in.buffers, in.custom_attributes,
                                                            in.convert_coordinates, budget);
      if (converted) {
        mesh.insert_attribute(converted->first, std::move(converted->second));
      } else {
        platform::log::warn(LOG_TARGET, "{}: {}", label, converted.error().to_string());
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
    if (gltf_mesh.extras) {
      if (std::optional<MorphTargetNames> names = MorphTargetNames::read(*gltf_mesh.extras)) {
        mesh.set_morph_target_names(std::move(names->target_names));
      }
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
    if (mesh.indices() && !budget.charge(mesh.indices()->len(), mesh.get_vertex_size())) {
      return Unexpected(mesh_error(fmt::format("un-indexing {} takes {} x {} bytes, more than the load may decode",
                                               label, mesh.indices()->len(), mesh.get_vertex_size())));
    }
    mesh.duplicate_vertices();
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

  void add_tangents(Mesh& mesh, const gltf::Primitive& primitive) const {
    if (mesh.attribute(Mesh::ATTRIBUTE_TANGENT) != nullptr || mesh.attribute(Mesh::ATTRIBUTE_NORMAL) == nullptr)
      return;
    if (!primitive.material || *primitive.material >= in.document.materials.size() ||
        !in.document.materials[*primitive.material].normal_texture) {
      return;
    }
    platform::log::debug(LOG_TARGET,
                         "Missing vertex tangents for {}, computing them using the mikktspace algorithm. Consider "
                         "using a tool such as Blender to pre-compute the tangents.",
                         in.file_name);
    gltf_ext::generate_tangents(mesh);
  }

  platform::base::Expected<assets::GltfPrimitive, GltfError> add(std::size_t m, std::size_t p) const {
    const gltf::Mesh& gltf_mesh = in.document.meshes[m];
    const gltf::Primitive& primitive = gltf_mesh.primitives[p];
    const std::string label = GltfAssetLabel(GltfAssetLabel::Primitive{m, p}).to_string();
    const std::optional<PrimitiveTopology> topology = topology_of(primitive.mode);
    if (!topology) {
      return Unexpected(GltfError(GltfError::UnsupportedPrimitive{static_cast<std::uint32_t>(primitive.mode)}));
    }
    Mesh mesh(*topology, in.asset_usage);
    add_attributes(mesh, m, primitive, label);

    auto indices = read_indices(in.document, primitive, in.buffers, budget);
    if (!indices) return Unexpected(std::move(indices.error()));
    if (*indices) {
      if (auto checked = check_indices(mesh, **indices, label); !checked) return Unexpected(std::move(checked.error()));
      mesh.insert_indices(std::move(**indices));
    }
    if (!primitive.targets.empty()) {
      if (auto added = add_morph_targets(mesh, m, p, primitive, label); !added)
        return Unexpected(std::move(added.error()));
    }
    if (auto normals = add_flat_normals(mesh, label); !normals) return Unexpected(std::move(normals.error()));
    add_tangents(mesh, primitive);

    assets::Handle<Mesh> handle = context.add_labeled_asset<Mesh>(label, std::move(mesh));
    std::optional<assets::Handle<kelvra_pbr::pbr_material::StandardMaterial>> material;
    std::optional<assets::GltfExtras> material_extras;
    if (primitive.material) {
      if (*primitive.material < in.materials.size()) material = in.materials[*primitive.material];
      if (*primitive.material < in.document.materials.size()) {
        material_extras = assets::extras_of(in.document.materials[*primitive.material].extras);
      }
    }
    return assets::GltfPrimitive::make(m, gltf_mesh, p, std::move(handle), std::move(material),
                                       assets::extras_of(primitive.extras), std::move(material_extras));
  }
};

}  // namespace

platform::base::Expected<MeshStepOutput, GltfError> add_meshes(const MeshStepInputs& inputs,
                                                              kelvra_asset::LoadContext& context,
                                                              gltf::ByteBudget& budget) {
  const PrimitiveStep step{inputs, context, budget};
  MeshStepOutput out;
  out.meshes.reserve(inputs.document.meshes.size());
  for (std::size_t m = 0; m < inputs.document.meshes.size(); ++m) {
    const gltf::Mesh& gltf_mesh = inputs.document.meshes[m];
    std::vector<assets::GltfPrimitive> primitives;
    primitives.reserve(gltf_mesh.primitives.size());
    for (std::size_t p = 0; p < gltf_mesh.primitives.size(); ++p) {
      auto primitive = step.add(m, p);
      if (!primitive) return Unexpected(std::move(primitive.error()));
      primitives.push_back(std::move(*primitive));
    }
    assets::Handle<assets::GltfMesh> handle = context.add_labeled_asset<assets::GltfMesh>(
        GltfAssetLabel(GltfAssetLabel::Mesh{m}).to_string(),
        assets::GltfMesh::make(m, gltf_mesh, std::move(primitives), assets::extras_of(gltf_mesh.extras)));
    if (gltf_mesh.name) assets::insert_by_name(out.meshes_by_name, *gltf_mesh.name, handle);
    out.meshes.push_back(std::move(handle));
  }
  return out;
}

}  // namespace kelvra_gltf::loader
