#pragma once

// How the import reads a glTF node graph (module kelvra_gltf::loader::gltf_ext): the cycle check
// that rejects a graph that is not a forest, a node's local transform and name, the name paths of
// the nodes below each scene root, and the tangent step of one imported primitive.
//
// Node graphs come from files, so every walk keeps its own stack (a chain of any length is fine)
// and looks at each node a bounded number of times: the checks and the path collection are linear
// in the number of nodes and children. Child and root indices past the node array are passed over.

#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/document.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_mesh {
class Mesh;
}  // namespace kelvra_mesh

namespace kelvra_gltf::loader::gltf_ext {

using NodeIndex = std::size_t;

// Fails with `GltfError::CircularChildren` when some node can reach itself through "children".
// The walk starts at the scene roots (every node some scene lists, in ascending index) and then
// goes on from each node no root reaches, in ascending index, so a cycle among nodes that no scene
// uses fails the load as well. The error names the first cycle met: "glTF nodes form a cycle: "
// with the nodes on the walk's path in ascending order, each followed by " -> ", and the node met
// again ("0 -> 1 -> 0"; a node that is its own child, "4 -> 4").
[[nodiscard]] platform::base::Expected<void, GltfError> check_for_cycles(const platform::gltf::Document& document);

// The walk from `node` below the nodes in `on_path`: fails as above when it meets a node on the
// path (the path as it stands then). `done` holds the nodes whose walks ended without a cycle; the
// walk passes over them (whatever they reach has been walked) and adds the nodes it finishes.
// `on_path` is as it was when the walk succeeds.
[[nodiscard]] platform::base::Expected<void, GltfError> check_is_part_of_cycle(
    const platform::gltf::Document& document, NodeIndex node, platform::base::FixedBitSet& on_path,
    platform::base::FixedBitSet& done);

// The node's local transform: its matrix split into scale (the lengths of the first three columns,
// the x scale negative for a mirroring matrix), rotation and translation, or its translation,
// rotation and scale. With `convert_coordinates` the node is turned half a turn about +Y: the
// translation becomes (-x, y, -z); a camera or light node gets the half turn composed on the left
// of its rotation, any other node's rotation becomes (-x, y, -z, w); the scale stays.
[[nodiscard]] kelvra_transform::Transform node_transform(const platform::gltf::Node& node, bool convert_coordinates);

// The node's name, or "GltfNode{index}" when it has none (an empty name is kept).
[[nodiscard]] kelvra_ecs::Name node_name(const platform::gltf::Node& node, NodeIndex index);

// A node's entry in the path map: the scene root its path starts at, the node it was reached from
// (none for that root) and its name. A node's name path is its parent's followed by its name.
struct NodePath {
  NodeIndex root = 0;
  std::optional<NodeIndex> parent;
  kelvra_ecs::Name name;
};

// The path of every node reached from a scene root, by node index.
class NodePaths {
 public:
  NodePaths() = default;
  explicit NodePaths(std::size_t node_count) : entries_(node_count) {}

  [[nodiscard]] const NodePath* find(NodeIndex node) const noexcept {
    return node < entries_.size() && entries_[node] ? &*entries_[node] : nullptr;
  }
  // Replaces the node's entry.
  void insert(NodeIndex node, NodePath path);
  [[nodiscard]] std::size_t node_count() const noexcept { return entries_.size(); }
  // The names from the node's root down to the node, both included; empty for a node without an
  // entry.
  [[nodiscard]] std::vector<kelvra_ecs::Name> names(NodeIndex node) const;

 private:
  std::vector<std::optional<NodePath>> entries_;
};

// The walk from `node`, reached from `parent` (none for the root `root`): enters the node and every
// node below it that is not in `visited` into `paths`, marking them visited. A child already
// visited is not descended again. Walked once per root with a fresh `visited`, in the order the
// scenes list their roots, a node reached from several roots keeps the path of the last.
void collect_path(const platform::gltf::Document& document, NodeIndex node, std::optional<NodeIndex> parent,
                  NodePaths& paths, NodeIndex root, platform::base::FixedBitSet& visited);

// The paths of every node below every scene root, with the entries the walk above gives when it
// runs for each root of each scene in document order with a fresh visited set, later walks
// replacing earlier entries. It walks the roots last to first over one visited set instead, so
// that each node is entered once: a node a later root reaches is left to that root, and so is
// everything below it.
[[nodiscard]] NodePaths collect_paths(const platform::gltf::Document& document);

// Computes the mesh's tangents; a failure is logged as the warning "Failed to generate vertex
// tangents using the mikktspace algorithm: {error}" and leaves the mesh as the attempt did.
void generate_tangents(kelvra_mesh::Mesh& mesh);

}  // namespace kelvra_gltf::loader::gltf_ext
