#include "kelvra_gltf/loader/gltf_ext.hpp"

#include "kelvra_gltf/convert_coordinates.hpp"

#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/mikktspace.hpp>

#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <numbers>
#include <span>
#include <utility>

namespace kelvra_gltf::loader::gltf_ext {

namespace {

namespace gltf = platform::gltf;
using platform::base::FixedBitSet;
using platform::base::Unexpected;

// A node of a walk in progress whose children are still being walked: the node and the rest of
// its children.
struct GraphWalkFrame {
  NodeIndex node = 0;
  const gltf::Index* next = nullptr;
  const gltf::Index* end = nullptr;
};

GltfError circular_children_error(const FixedBitSet& on_path, NodeIndex met_again) {
  std::string message = "glTF nodes form a cycle: ";
  for (const std::size_t index : on_path.ones()) {
    message += std::to_string(index);
    message += " -> ";
  }
  message += std::to_string(met_again);
  return GltfError::CircularChildren{std::move(message)};
}

// The child lists of all nodes in one table, children past the node array left out.
class ChildTable {
 public:
  explicit ChildTable(const gltf::Document& document) {
    const std::size_t count = document.nodes.size();
    std::size_t total = 0;
    for (const gltf::Node& node : document.nodes) total += node.children.size();
    offsets_.reserve(count + 1);
    children_.reserve(total);
    offsets_.push_back(0);
    for (const gltf::Node& node : document.nodes) {
      for (const gltf::Index child : node.children) {
        if (child < count) children_.push_back(child);
      }
      offsets_.push_back(children_.size());
    }
  }

  [[nodiscard]] std::span<const gltf::Index> children_of(NodeIndex node) const noexcept {
    return std::span<const gltf::Index>(children_).subspan(offsets_[node],
                                                           offsets_[node + 1] - offsets_[node]);
  }

 private:
  std::vector<std::size_t> offsets_;
  std::vector<gltf::Index> children_;
};

auto document_children(const gltf::Document& document) {
  return [&document](NodeIndex node) { return std::span<const gltf::Index>(document.nodes[node].children); };
}

// The cycle check's walk from `node` (see check_is_part_of_cycle) over the children that
// `children_of` gives. `stack` is empty, and empty again when the walk ends; the walks of one
// check share it, so that it grows once.
template <class ChildrenOf>
platform::base::Expected<void, GltfError> cycle_walk(std::size_t count, const ChildrenOf& children_of,
                                                     NodeIndex node, FixedBitSet& on_path, FixedBitSet& done,
                                                     std::vector<GraphWalkFrame>& stack) {
  if (node >= count) return {};
  if (on_path.contains(node)) return Unexpected(circular_children_error(on_path, node));
  if (done.contains(node)) return {};

  // The node being walked is kept out of the stack, which holds the nodes above it.
  GraphWalkFrame top{node};
  const auto enter = [&](NodeIndex entered) {
    const std::span<const gltf::Index> children = children_of(entered);
    top = {entered, children.data(), children.data() + children.size()};
    on_path.insert(entered);
  };
  enter(node);
  for (;;) {
    if (top.next != top.end) {
      const NodeIndex child = *top.next++;
      if (child >= count || done.contains(child)) continue;
      if (on_path.contains(child)) {
        GltfError error = circular_children_error(on_path, child);
        // Leave the caller's path as it was.
        on_path.remove(top.node);
        for (const GraphWalkFrame& entered : stack) on_path.remove(entered.node);
        stack.clear();
        return Unexpected(std::move(error));
      }
      stack.push_back(top);
      enter(child);
    } else {
      on_path.remove(top.node);
      done.insert(top.node);
      if (stack.empty()) return {};
      top = stack.back();
      stack.pop_back();
    }
  }
}

// The path collection's walk from `node`, reached from `parent`: `enter(node, parent)` for every
// node it enters, each marked visited; a child already visited is not descended. `stack` as for
// the cycle check's walk.
template <class ChildrenOf, class Enter>
void path_walk(std::size_t count, const ChildrenOf& children_of, NodeIndex node,
               std::optional<NodeIndex> parent, FixedBitSet& visited, const Enter& enter,
               std::vector<GraphWalkFrame>& stack) {
  if (node >= count) return;
  GraphWalkFrame top;
  const auto descend = [&](NodeIndex entered, std::optional<NodeIndex> from) {
    visited.insert(entered);
    enter(entered, from);
    const std::span<const gltf::Index> children = children_of(entered);
    top = {entered, children.data(), children.data() + children.size()};
  };
  descend(node, parent);
  for (;;) {
    if (top.next != top.end) {
      const NodeIndex child = *top.next++;
      if (child >= count || visited.contains(child)) continue;
      stack.push_back(top);
      descend(child, std::optional<NodeIndex>(stack.back().node));
    } else {
      if (stack.empty()) return;
      top = stack.back();
      stack.pop_back();
    }
  }
}

}  // namespace

platform::base::Expected<void, GltfError> check_for_cycles(const gltf::Document& document) {
  const std::size_t count = document.nodes.size();
  FixedBitSet roots(count);
  for (const gltf::Scene& scene : document.scenes) {
    for (const gltf::Index root : scene.nodes) {
      if (root < count) roots.insert(root);
    }
  }
  // The walk jumps about the node array; the child lists copied into one table keep it in cache.
  const ChildTable table(document);
  const auto children_of = [&table](NodeIndex node) { return table.children_of(node); };
  FixedBitSet on_path(count);
  FixedBitSet done(count);
  std::vector<GraphWalkFrame> stack;
  for (const std::size_t root : roots.ones()) {
    if (auto checked = cycle_walk(count, children_of, root, on_path, done, stack); !checked) return checked;
  }
  // The nodes no scene reaches: a cycle among them fails the load as well.
  for (NodeIndex node = 0; node < count; ++node) {
    if (done.contains(node)) continue;
    if (auto checked = cycle_walk(count, children_of, node, on_path, done, stack); !checked) return checked;
  }
  return {};
}

platform::base::Expected<void, GltfError> check_is_part_of_cycle(const gltf::Document& document,
                                                                 NodeIndex node, FixedBitSet& on_path,
                                                                 FixedBitSet& done) {
  std::vector<GraphWalkFrame> stack;
  return cycle_walk(document.nodes.size(), document_children(document), node, on_path, done, stack);
}

kelvra_transform::Transform node_transform(const gltf::Node& node, bool convert_coordinates) {
  kelvra_transform::Transform transform;
  if (node.matrix) {
    const std::array<float, 16>& m = *node.matrix;
    const vecmath::Mat4 matrix = vecmath::Mat4::from_cols(
        vecmath::Vec4{m[0], m[1], m[2], m[3]}, vecmath::Vec4{m[4], m[5], m[6], m[7]},
        vecmath::Vec4{m[8], m[9], m[10], m[11]}, vecmath::Vec4{m[12], m[13], m[14], m[15]});
    const float mirror = matrix.determinant() < 0.0F ? -1.0F : 1.0F;
    const vecmath::Vec3 scale{matrix.x_axis.length() * mirror, matrix.y_axis.length(),
                              matrix.z_axis.length()};
    transform.scale = scale;
    transform.rotation = vecmath::Quat::from_rotation_axes(matrix.x_axis.truncate() / scale.x,
                                                           matrix.y_axis.truncate() / scale.y,
                                                           matrix.z_axis.truncate() / scale.z);
    transform.translation = matrix.w_axis.truncate();
  } else {
    transform.translation = vecmath::Vec3{node.translation[0], node.translation[1], node.translation[2]};
    transform.rotation =
        vecmath::Quat::from_xyzw(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
    transform.scale = vecmath::Vec3{node.scale[0], node.scale[1], node.scale[2]};
  }
  if (convert_coordinates) {
    transform.translation = ConvertCoordinates::convert(transform.translation);
    if (node.camera || node.light) {
      // Cameras and lights look down their -Z: the half turn is applied in the parent's frame.
      transform.rotation = vecmath::Quat::from_rotation_y(std::numbers::pi_v<float>) * transform.rotation;
    } else {
      transform.rotation = ConvertCoordinates::convert(transform.rotation);
    }
  }
  return transform;
}

kelvra_ecs::Name node_name(const gltf::Node& node, NodeIndex index) {
  if (node.name) return kelvra_ecs::Name(*node.name);
  return kelvra_ecs::Name("GltfNode" + std::to_string(index));
}

void NodePaths::insert(NodeIndex node, NodePath path) {
  if (node >= entries_.size()) entries_.resize(node + 1);
  entries_[node] = std::move(path);
}

std::vector<kelvra_ecs::Name> NodePaths::names(NodeIndex node) const {
  std::vector<kelvra_ecs::Name> out;
  // A map built by the walks never links in a ring; the bound keeps a broken one from hanging.
  const NodePath* entry = find(node);
  for (std::size_t steps = 0; entry != nullptr && steps < entries_.size(); ++steps) {
    out.push_back(entry->name);
    if (!entry->parent) break;
    entry = find(*entry->parent);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void collect_path(const gltf::Document& document, NodeIndex node, std::optional<NodeIndex> parent,
                  NodePaths& paths, NodeIndex root, FixedBitSet& visited) {
  std::vector<GraphWalkFrame> stack;
  path_walk(
      document.nodes.size(), document_children(document), node, parent, visited,
      [&](NodeIndex entered, std::optional<NodeIndex> from) {
        paths.insert(entered, NodePath{root, from, node_name(document.nodes[entered], entered)});
      },
      stack);
}

NodePaths collect_paths(const gltf::Document& document) {
  const std::size_t count = document.nodes.size();
  // One visited set makes every node entered at most once, so the walks only note each entered
  // node's root and parent, and the entries are written in index order afterwards.
  constexpr NodeIndex NONE = static_cast<NodeIndex>(-1);
  std::vector<NodeIndex> root_of(count, NONE);
  std::vector<NodeIndex> parent_of(count, NONE);
  const ChildTable table(document);
  const auto children_of = [&table](NodeIndex node) { return table.children_of(node); };
  FixedBitSet visited(count);
  std::vector<GraphWalkFrame> stack;
  for (auto scene = document.scenes.rbegin(); scene != document.scenes.rend(); ++scene) {
    for (auto root = scene->nodes.rbegin(); root != scene->nodes.rend(); ++root) {
      const NodeIndex index = *root;
      if (index >= count || visited.contains(index)) continue;
      path_walk(
          count, children_of, index, std::nullopt, visited,
          [&](NodeIndex entered, std::optional<NodeIndex> from) {
            root_of[entered] = index;
            parent_of[entered] = from.value_or(NONE);
          },
          stack);
    }
  }
  NodePaths paths(count);
  for (NodeIndex node = 0; node < count; ++node) {
    if (root_of[node] == NONE) continue;
    const std::optional<NodeIndex> parent =
        parent_of[node] == NONE ? std::nullopt : std::optional<NodeIndex>(parent_of[node]);
    paths.insert(node, NodePath{root_of[node], parent, node_name(document.nodes[node], node)});
  }
  return paths;
}

void generate_tangents(kelvra_mesh::Mesh& mesh) {
  if (auto generated = mesh.generate_tangents(); !generated) {
    platform::log::warn("kelvra_gltf::loader",
                        "Failed to generate vertex tangents using the mikktspace algorithm: {}",
                        platform::log::escaped(generated.error().to_string()));
  }
}

}  // namespace kelvra_gltf::loader::gltf_ext
