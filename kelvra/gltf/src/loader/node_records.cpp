/*
 * Turns a document's nodes and skins into labeled assets that refer to one another by handle or
 * id. node_handles_by_label first obtains a handle per node, so children and joints can name nodes
 * whose records are not added yet. add_node_records then takes those handles, builds the records
 * in document order and adds each under the same label. A skin is built when the loop reaches the
 * first node using it, and goes into the NodeRecords that the function returns.
 */
#include "kelvra_gltf/loader/node_records.hpp"

#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/gltf_ext.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

using assets::GltfNode;
using assets::GltfSkin;
using label::GltfAssetLabel;

// The skins of one load, made as nodes first use them.
class SkinMaker {
 public:
  SkinMaker(const platform::gltf::Document& document, const NodeHandles& nodes,
            const NodeRecordSources& sources, kelvra_asset::LoadContext& context, NodeRecords& records)
      : document_(document),
        nodes_(nodes),
        sources_(sources),
        context_(context),
        records_(records),
        by_index_(document.skins.size()) {}

  // The skin's handle, made on its first use.
  Handle<GltfSkin> get(std::size_t index) {
    std::optional<Handle<GltfSkin>>& slot = by_index_[index];
    // Later nodes with the same skin reuse the stored handle, so its label is added once and it is
    // listed once.
    if (!slot) slot = make(index);
    return *slot;
  }

 private:
  Handle<GltfSkin> make(std::size_t index) {
    const platform::gltf::Skin& skin = document_.skins[index];
    std::vector<kelvra_asset::AssetId<GltfNode>> joints;
    joints.reserve(skin.joints.size());
    // Joints are kept as ids: a node record holds a handle to its skin, but the skin record holds
    // none back.
    for (const platform::gltf::Index joint : skin.joints) joints.push_back(nodes_[joint].id());
    // Too many joints only warn; the record still receives the full list.
    if (joints.size() > MAX_JOINTS) {
      platform::log::warn(
          "kelvra_gltf::loader", "The glTF skin {} has {} joints, but the maximum supported is {}",
          platform::log::escaped(skin.name ? *skin.name : std::to_string(index)), joints.size(), MAX_JOINTS);
    }
    // Checked only for skins a node uses. With 3 entries given, skin 2 passes and skin 3 panics.
    if (index >= sources_.inverse_bindposes.size()) {
      platform::base::panic(fmt::format("glTF skin {} has no inverse bind poses ({} given)", index,
                                        sources_.inverse_bindposes.size()));
    }
    GltfSkin record = GltfSkin::make(index, skin, std::move(joints), sources_.inverse_bindposes[index],
                                     assets::extras_of(skin.extras));
    Handle<GltfSkin> handle = context_.add_labeled_asset<GltfSkin>(
        GltfAssetLabel(GltfAssetLabel::Skin{index}).to_string(), std::move(record));
    if (skin.name) assets::insert_by_name(records_.skins_by_name, *skin.name, handle);
    // Appended in order of first use, not by document index: if nodes use skin 2 and then skin 0,
    // the list holds 2, 0.
    records_.skins.push_back(handle);
    return handle;
  }

  const platform::gltf::Document& document_;
  // Refers to the list that add_node_records updates while it loops, so that list must stay in
  // place until the last skin is made.
  const NodeHandles& nodes_;
  const NodeRecordSources& sources_;
  kelvra_asset::LoadContext& context_;
  NodeRecords& records_;
  std::vector<std::optional<Handle<GltfSkin>>> by_index_;
};

}  // namespace

NodeHandles node_handles_by_label(const platform::gltf::Document& document,
                                  kelvra_asset::LoadContext& context) {
  NodeHandles handles;
  handles.reserve(document.nodes.size());
  for (std::size_t index = 0; index < document.nodes.size(); ++index) {
    handles.push_back(
        context.get_label_handle<GltfNode>(GltfAssetLabel(GltfAssetLabel::Node{index}).to_string()));
  }
  return handles;
}

NodeRecords add_node_records(const platform::gltf::Document& document, NodeHandles handles,
                             const NodeRecordSources& sources, kelvra_asset::LoadContext& context) {
  // The loop indexes handles by node number, for the node itself, its children and its skin's
  // joints, so the lengths must agree.
  if (handles.size() != document.nodes.size()) {
    platform::base::panic(
        fmt::format("{} node handles for a document of {} nodes", handles.size(), document.nodes.size()));
  }
  NodeRecords records;
  SkinMaker skins(document, handles, sources, context, records);
  // A null or empty set means no node is marked; the flag also guards the dereference in the loop.
  const bool any_animation_root = sources.animated_roots != nullptr && !sources.animated_roots->is_empty();
  for (std::size_t index = 0; index < document.nodes.size(); ++index) {
    const platform::gltf::Node& node = document.nodes[index];
    std::optional<Handle<assets::GltfSkin>> skin;
    if (node.skin) skin = skins.get(*node.skin);
    std::vector<Handle<GltfNode>> children;
    children.reserve(node.children.size());
    for (const platform::gltf::Index child : node.children) children.push_back(handles[child]);
    std::optional<Handle<assets::GltfMesh>> mesh;
    // A mesh index past the list leaves the node without a mesh: with 2 meshes, index 2 gives
    // none.
    if (node.mesh && *node.mesh < sources.meshes.size()) mesh = sources.meshes[*node.mesh];
    GltfNode record = GltfNode::make(index, node, std::move(children), std::move(mesh),
                                     gltf_ext::node_transform(node, sources.convert_coordinates),
                                     std::move(skin), assets::extras_of(node.extras));
    record.animation_root = any_animation_root && sources.animated_roots->contains(index);
    Handle<GltfNode> handle = context.add_labeled_asset<GltfNode>(
        GltfAssetLabel(GltfAssetLabel::Node{index}).to_string(), std::move(record));
    if (node.name) assets::insert_by_name(records.nodes_by_name, *node.name, handle);
    handles[index] = std::move(handle);
  }
  // Moved out only after the loop, because the skin maker reads joints through its reference to
  // this list.
  records.nodes = std::move(handles);
  return records;
}

}  // namespace kelvra_gltf::loader
