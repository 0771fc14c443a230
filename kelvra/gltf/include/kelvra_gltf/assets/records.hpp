#pragma once

// The records of an imported glTF file (module kelvra_gltf::assets): `Gltf`, the whole file, and
// the sub-asset records `GltfNode`, `GltfMesh` and `GltfSkin`, each stored under its label; a
// `GltfPrimitive` lives by value inside its `GltfMesh` and is never stored on its own. The records
// point at the engine assets the import builds beside them (scenes, meshes, materials, animation
// clips, inverse bind poses) through strong handles, so a stored `Gltf` keeps its whole file alive.
//
// A skin refers to its joint nodes by id only: a skinned node may sit below one of its own joints,
// and a skin that held its joints strongly would then keep itself alive through that node. The
// file's node list holds every node, so a joint id stays valid as long as the `Gltf` does.
//
// Records are built once by the import and not changed afterwards.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_gltf/assets/extras.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/hash.hpp>
#include <platform/gltf/parser.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_mesh {
class Mesh;
class SkinnedMeshInverseBindposes;
}  // namespace kelvra_mesh
namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene
namespace kelvra_pbr::pbr_material {
struct StandardMaterial;
}  // namespace kelvra_pbr::pbr_material
namespace kelvra_animation {
class AnimationClip;
}  // namespace kelvra_animation

namespace kelvra_gltf::assets {

using kelvra_asset::Handle;

// Handles by the glTF object's name. Inserting a name that is present replaces its handle (the
// later object of a name wins); an empty name is a name like any other.
template <class A>
using HandlesByName = platform::base::HashMap<std::string, Handle<A>>;

// Inserts (name, handle), replacing the handle of an earlier object of that name.
template <class A>
void insert_by_name(HandlesByName<A>& map, const std::string& name, Handle<A> handle) {
  map.insert_or_assign(name, std::move(handle));
}

// The object's raw `extras` JSON as a record, or none when the object has no extras.
[[nodiscard]] inline std::optional<GltfExtras> extras_of(const platform::gltf::Extras& extras) {
  if (!extras) return std::nullopt;
  return GltfExtras{*extras};
}

struct GltfNode;
struct GltfMesh;
struct GltfSkin;

// One primitive of a glTF mesh.
struct GltfPrimitive {
  // The primitive's position in its mesh.
  std::size_t index = 0;
  // The index of the mesh that holds it.
  std::size_t mesh_index = 0;
  // The mesh's name (or "Mesh"), followed by "." and `index` when the mesh has more than one
  // primitive: "Body.0", "Body.1"; "Body" for a mesh of one primitive.
  std::string name;
  // The geometry, the sub-asset "Mesh{m}/Primitive{p}".
  Handle<kelvra_mesh::Mesh> mesh;
  // The file's material that the primitive names; none when it names none or materials were not
  // imported.
  std::optional<Handle<kelvra_pbr::pbr_material::StandardMaterial>> material;
  std::optional<GltfExtras> extras;
  // The extras of the material the primitive names, whether or not materials were imported.
  std::optional<GltfExtras> material_extras;

  [[nodiscard]] static GltfPrimitive make(
      std::size_t mesh_index, const platform::gltf::Mesh& gltf_mesh, std::size_t primitive_index,
      Handle<kelvra_mesh::Mesh> mesh,
      std::optional<Handle<kelvra_pbr::pbr_material::StandardMaterial>> material,
      std::optional<GltfExtras> extras, std::optional<GltfExtras> material_extras);
};

// One glTF mesh.
struct GltfMesh {
  std::size_t index = 0;
  // The mesh's name, or "GltfMesh{index}".
  std::string name;
  // In the mesh's primitive order.
  std::vector<GltfPrimitive> primitives;
  std::optional<GltfExtras> extras;

  [[nodiscard]] static GltfMesh make(std::size_t index, const platform::gltf::Mesh& gltf_mesh,
                                     std::vector<GltfPrimitive> primitives, std::optional<GltfExtras> extras);
};

// One glTF node.
struct GltfNode {
  std::size_t index = 0;
  // The node's name, or "GltfNode{index}".
  std::string name;
  // In the order of the node's "children".
  std::vector<Handle<GltfNode>> children;
  // The file's mesh that the node names; none when it names none (or one past the file's meshes).
  std::optional<Handle<GltfMesh>> mesh;
  // The skin the node names.
  std::optional<Handle<GltfSkin>> skin;
  // The node's local transform.
  kelvra_transform::Transform transform;
  // Whether the node is the root of the name path of a node some animation animates.
  bool animation_root = false;
  std::optional<GltfExtras> extras;

  // `animation_root` starts false.
  [[nodiscard]] static GltfNode make(std::size_t index, const platform::gltf::Node& gltf_node,
                                     std::vector<Handle<GltfNode>> children,
                                     std::optional<Handle<GltfMesh>> mesh,
                                     kelvra_transform::Transform transform,
                                     std::optional<Handle<GltfSkin>> skin, std::optional<GltfExtras> extras);
};

// One glTF skin.
struct GltfSkin {
  std::size_t index = 0;
  // The skin's name, or "GltfSkin{index}".
  std::string name;
  // The joint nodes, in the order of the skin's "joints". Ids, not handles: the file's node list
  // keeps the nodes alive (see the top of this header).
  std::vector<kelvra_asset::AssetId<GltfNode>> joints;
  // The sub-asset "Skin{n}/InverseBindMatrices".
  Handle<kelvra_mesh::SkinnedMeshInverseBindposes> inverse_bindposes;
  std::optional<GltfExtras> extras;

  [[nodiscard]] static GltfSkin make(std::size_t index, const platform::gltf::Skin& gltf_skin,
                                     std::vector<kelvra_asset::AssetId<GltfNode>> joints,
                                     Handle<kelvra_mesh::SkinnedMeshInverseBindposes> inverse_bindposes,
                                     std::optional<GltfExtras> extras);
};

// A whole glTF file: its objects by index and, for those with a name, by name.
struct Gltf {
  // One per glTF scene, in document order: position n holds "Scene{n}".
  std::vector<Handle<kelvra_scene::scene::Scene>> scenes;
  HandlesByName<kelvra_scene::scene::Scene> scenes_by_name;
  // One per glTF mesh: position n holds "Mesh{n}".
  std::vector<Handle<GltfMesh>> meshes;
  HandlesByName<GltfMesh> meshes_by_name;
  // One per glTF material, "Material{n}"; empty when materials were not imported.
  std::vector<Handle<kelvra_pbr::pbr_material::StandardMaterial>> materials;
  HandlesByName<kelvra_pbr::pbr_material::StandardMaterial> materials_by_name;
  // One per glTF node, in ascending node index: position n holds "Node{n}".
  std::vector<Handle<GltfNode>> nodes;
  HandlesByName<GltfNode> nodes_by_name;
  // One per skin that some node uses, in the order nodes first use them.
  std::vector<Handle<GltfSkin>> skins;
  HandlesByName<GltfSkin> skins_by_name;
  // The scene the document's "scene" names; none when it names none or one past `scenes`.
  std::optional<Handle<kelvra_scene::scene::Scene>> default_scene;
  // One per glTF animation, "Animation{n}"; empty when animations were not imported.
  std::vector<Handle<kelvra_animation::AnimationClip>> animations;
  HandlesByName<kelvra_animation::AnimationClip> animations_by_name;
  // The parsed file, when the load's settings keep it.
  std::optional<platform::gltf::File> source_document;
};

namespace records_path {
inline constexpr kelvra_reflect::NamedPath GLTF = KELVRA_NAMED_PATH("kelvra_gltf::assets", "Gltf");
inline constexpr kelvra_reflect::NamedPath GLTF_NODE = KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfNode");
inline constexpr kelvra_reflect::NamedPath GLTF_MESH = KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfMesh");
inline constexpr kelvra_reflect::NamedPath GLTF_PRIMITIVE =
    KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfPrimitive");
inline constexpr kelvra_reflect::NamedPath GLTF_SKIN = KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfSkin");
}  // namespace records_path

}  // namespace kelvra_gltf::assets

namespace kelvra_gltf {
using assets::Gltf;
using assets::GltfMesh;
using assets::GltfNode;
using assets::GltfPrimitive;
using assets::GltfSkin;
}  // namespace kelvra_gltf

template <>
struct kelvra_reflect::TypePath<kelvra_gltf::assets::Gltf>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::assets::records_path::GLTF> {};
template <>
struct kelvra_reflect::TypePath<kelvra_gltf::assets::GltfNode>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::assets::records_path::GLTF_NODE> {};
template <>
struct kelvra_reflect::TypePath<kelvra_gltf::assets::GltfMesh>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::assets::records_path::GLTF_MESH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_gltf::assets::GltfPrimitive>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::assets::records_path::GLTF_PRIMITIVE> {};
template <>
struct kelvra_reflect::TypePath<kelvra_gltf::assets::GltfSkin>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::assets::records_path::GLTF_SKIN> {};
