#pragma once

// The node and skin records of one import (module kelvra_gltf::loader): a handle for every node
// by its label before any record exists, so that children and joints can name nodes built later;
// then a `GltfNode` record for every node, with the skins made as nodes first use them.
//
//   NodeHandles handles = node_handles_by_label(document, context);
//   // ... the cycle check runs here ...
//   NodeRecords records = add_node_records(document, std::move(handles), sources, context);
//
// The document is one the parser accepted: every child, joint, mesh and skin index names an
// object of its array.

#include <kelvra_asset/handle.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/gltf/document.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_gltf::loader {

using assets::HandlesByName;
using kelvra_asset::Handle;

// The most joints a skinned mesh can use; a skin with more is kept whole, with a warning.
inline constexpr std::size_t MAX_JOINTS = 256;

// The handle of "Node{n}" for every node n of the document, by node index.
using NodeHandles = std::vector<Handle<assets::GltfNode>>;

// `get_label_handle` of "Node{n}" for every node in document order; each is recorded as a
// dependency of the load.
[[nodiscard]] NodeHandles node_handles_by_label(const platform::gltf::Document& document,
                                                kelvra_asset::LoadContext& context);

// What the node records take besides the document.
struct NodeRecordSources {
  // The file's mesh records, by mesh index.
  std::span<const Handle<assets::GltfMesh>> meshes{};
  // The inverse bind poses of every skin, by skin index.
  std::span<const Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> inverse_bindposes{};
  // The nodes at the root of some animated node's name path; empty when animations are not imported.
  const platform::base::FixedBitSet* animated_roots = nullptr;
  // The load's coordinate conversion.
  bool convert_coordinates = false;
};

// What the node records leave for the `Gltf` record.
struct NodeRecords {
  // Position n holds "Node{n}".
  std::vector<Handle<assets::GltfNode>> nodes;
  HandlesByName<assets::GltfNode> nodes_by_name;
  // One per skin some node uses, in the order nodes first use them.
  std::vector<Handle<assets::GltfSkin>> skins;
  HandlesByName<assets::GltfSkin> skins_by_name;
};

// Adds "Node{n}" for every node in document order: its skin (made on the node's first use of it,
// as "Skin{s}"), its children's and its mesh's handles, its transform, its extras, whether it is an
// animation root. A skin of more than MAX_JOINTS joints logs "The glTF skin {name, or its index}
// has {count} joints, but the maximum supported is 256" once, when it is made. Of two nodes or
// skins of one name the one added later is found by name.
[[nodiscard]] NodeRecords add_node_records(const platform::gltf::Document& document, NodeHandles handles,
                                           const NodeRecordSources& sources,
                                           kelvra_asset::LoadContext& context);

}  // namespace kelvra_gltf::loader
