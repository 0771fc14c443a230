/*
 * Builds the records of a glTF import out of document entries and the handles the caller has
 * already made. Each factory takes its handles, lists and extras by value and moves them into the
 * new record, while the document entry is only read, for its name and, for a mesh, its primitive
 * count. Indices are stored as given and not checked against the document, so the caller must pass
 * the one that belongs to the entry.
 */
#include "kelvra_gltf/assets/records.hpp"

#include <fmt/format.h>

#include <utility>

namespace kelvra_gltf::assets {

namespace {

// Only an absent name gets the fallback; a name that is present but empty is kept. Without a name,
// prefix "GltfNode" and index 7 give "GltfNode7".
std::string name_or(const std::optional<std::string>& name, std::string_view prefix, std::size_t index) {
  return name ? *name : fmt::format("{}{}", prefix, index);
}

}  // namespace

GltfPrimitive GltfPrimitive::make(std::size_t mesh_index, const platform::gltf::Mesh& gltf_mesh,
                                  std::size_t primitive_index, Handle<kelvra_mesh::Mesh> mesh,
                                  std::optional<Handle<kelvra_pbr::pbr_material::StandardMaterial>> material,
                                  std::optional<GltfExtras> extras,
                                  std::optional<GltfExtras> material_extras) {
  // The fallback carries no mesh index, so primitives of different unnamed meshes can share a
  // name; `mesh_index` tells them apart.
  const std::string base = gltf_mesh.name ? *gltf_mesh.name : std::string("Mesh");
  GltfPrimitive primitive;
  primitive.index = primitive_index;
  primitive.mesh_index = mesh_index;
  // The suffix appears only when the mesh has several primitives: "Body" with two gives "Body.0"
  // and "Body.1", with one just "Body".
  primitive.name = gltf_mesh.primitives.size() > 1 ? fmt::format("{}.{}", base, primitive_index) : base;
  primitive.mesh = std::move(mesh);
  primitive.material = std::move(material);
  primitive.extras = std::move(extras);
  primitive.material_extras = std::move(material_extras);
  return primitive;
}

GltfMesh GltfMesh::make(std::size_t index, const platform::gltf::Mesh& gltf_mesh,
                        std::vector<GltfPrimitive> primitives, std::optional<GltfExtras> extras) {
  GltfMesh mesh;
  mesh.index = index;
  mesh.name = name_or(gltf_mesh.name, "GltfMesh", index);
  mesh.primitives = std::move(primitives);
  mesh.extras = std::move(extras);
  return mesh;
}

GltfNode GltfNode::make(std::size_t index, const platform::gltf::Node& gltf_node,
                        std::vector<Handle<GltfNode>> children, std::optional<Handle<GltfMesh>> mesh,
                        kelvra_transform::Transform transform, std::optional<Handle<GltfSkin>> skin,
                        std::optional<GltfExtras> extras) {
  GltfNode node;
  node.index = index;
  node.name = name_or(gltf_node.name, "GltfNode", index);
  node.children = std::move(children);
  node.mesh = std::move(mesh);
  node.skin = std::move(skin);
  node.transform = transform;
  node.extras = std::move(extras);
  return node;
}

GltfSkin GltfSkin::make(std::size_t index, const platform::gltf::Skin& gltf_skin,
                        std::vector<kelvra_asset::AssetId<GltfNode>> joints,
                        Handle<kelvra_mesh::SkinnedMeshInverseBindposes> inverse_bindposes,
                        std::optional<GltfExtras> extras) {
  GltfSkin skin;
  skin.index = index;
  skin.name = name_or(gltf_skin.name, "GltfSkin", index);
  skin.joints = std::move(joints);
  skin.inverse_bindposes = std::move(inverse_bindposes);
  skin.extras = std::move(extras);
  return skin;
}

}  // namespace kelvra_gltf::assets
