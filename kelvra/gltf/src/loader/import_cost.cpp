/*
 * Estimates from the parsed document what the sub-assets and records of an import will take in
 * bytes, and charges the sum to the import's budget in one step. Small helpers price one node,
 * mesh, skin, animation, scene or material; import_record_bytes adds them up and
 * charge_import_records makes the charge. Bulk data such as pixels and matrices is charged
 * elsewhere, as it is read. The last two functions turn a refusal that the budget has recorded
 * into a GltfError, for steps that report none themselves.
 */
#include "kelvra_gltf/loader/import_cost.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <kelvra_gltf/loader/material.hpp>
#include <kelvra_gltf/loader/scenes.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

namespace gltf = platform::gltf;

std::uint64_t copied_text_bytes(const std::optional<std::string>& text) noexcept {
  return text ? text->size() : 0;
}

// A name goes into the record and, as a key, into the by-name table beside a handle.
std::uint64_t named_record_bytes(const std::optional<std::string>& name) noexcept {
  // A 10-byte name costs 20 bytes of text plus one handle and one string object; an unnamed record
  // gets no table entry and costs nothing here.
  return name ? 2 * name->size() + sizeof(kelvra_asset::UntypedHandle) + sizeof(std::string) : 0;
}

std::uint64_t node_bytes(const gltf::Node& node) noexcept {
  return SUB_ASSET_BYTES + sizeof(assets::GltfNode) + sizeof(kelvra_asset::Handle<assets::GltfNode>) +
         node.children.size() * sizeof(kelvra_asset::Handle<assets::GltfNode>) +
         named_record_bytes(node.name) + copied_text_bytes(node.extras);
}

std::uint64_t primitive_bytes(const gltf::Primitive& primitive, const gltf::Document& document) noexcept {
  std::uint64_t bytes = SUB_ASSET_BYTES + sizeof(kelvra_mesh::Mesh) + sizeof(assets::GltfPrimitive) +
                        primitive.attributes.size() * ATTRIBUTE_BYTES + copied_text_bytes(primitive.extras);
  // All morph targets of a primitive share one image, so this is added once however many there
  // are; morph_target_image charges the texels.
  if (!primitive.targets.empty()) bytes += SUB_ASSET_BYTES + sizeof(kelvra_image::Image);
  // The material's extras are charged again for each primitive that uses it: three primitives
  // sharing a material with 1000 bytes of extras add 3000. An index out of range adds nothing.
  if (primitive.material && *primitive.material < document.materials.size()) {
    bytes += copied_text_bytes(document.materials[*primitive.material].extras);
  }
  return bytes;
}

std::uint64_t mesh_bytes(const gltf::Mesh& mesh, const gltf::Document& document) noexcept {
  std::uint64_t bytes = SUB_ASSET_BYTES + sizeof(assets::GltfMesh) +
                        sizeof(kelvra_asset::Handle<assets::GltfMesh>) + named_record_bytes(mesh.name) +
                        copied_text_bytes(mesh.extras);
  for (const gltf::Primitive& primitive : mesh.primitives) bytes += primitive_bytes(primitive, document);
  return bytes;
}

// The skin record and its inverse bind poses, two sub-assets (the matrices are charged as they are read).
std::uint64_t skin_bytes(const gltf::Skin& skin) noexcept {
  return 2 * SUB_ASSET_BYTES + sizeof(assets::GltfSkin) + sizeof(kelvra_mesh::SkinnedMeshInverseBindposes) +
         skin.joints.size() * sizeof(kelvra_asset::AssetId<assets::GltfNode>) +
         named_record_bytes(skin.name) + copied_text_bytes(skin.extras);
}

std::uint64_t animation_bytes(const gltf::Animation& animation) noexcept {
  return SUB_ASSET_BYTES + sizeof(kelvra_animation::AnimationClip) + animation.channels.size() * CURVE_BYTES +
         named_record_bytes(animation.name);
}

// A scene's world and its root entity, and one entity for each root it lists (the walk charges
// every entity again as it spawns it, the roots included).
std::uint64_t scene_bytes(const gltf::Scene& scene) noexcept {
  return SUB_ASSET_BYTES + SCENE_WORLD_BYTES + scene.nodes.size() * SCENE_ENTITY_BYTES +
         named_record_bytes(scene.name) + copied_text_bytes(scene.extras);
}

// Adds without wrapping: a sum past 2^64 is over every budget anyway.
void add_saturating(std::uint64_t& total, std::uint64_t bytes) noexcept {
  // Comparing with the room left keeps the test itself from wrapping: with total 5 below the
  // maximum and bytes 10, 10 > 5 holds and the total stays at the maximum.
  total = bytes > std::numeric_limits<std::uint64_t>::max() - total
              ? std::numeric_limits<std::uint64_t>::max()
              : total + bytes;
}

}  // namespace

// Leaves out the material's extras, which primitive_bytes charges for each use.
std::uint64_t material_bytes(const gltf::Material& material) noexcept {
  return SUB_ASSET_BYTES + sizeof(StandardMaterial) + sizeof(kelvra_asset::Handle<StandardMaterial>) +
         named_record_bytes(material.name);
}

// Nodes, meshes, skins, scenes and textures count whatever the settings say; only materials and
// animations depend on them.
std::uint64_t import_record_bytes(const gltf::Document& document,
                                  const GltfLoaderSettings& settings) noexcept {
  std::uint64_t total = 0;
  for (const gltf::Node& node : document.nodes) add_saturating(total, node_bytes(node));
  for (const gltf::Mesh& mesh : document.meshes) add_saturating(total, mesh_bytes(mesh, document));
  for (const gltf::Skin& skin : document.skins) add_saturating(total, skin_bytes(skin));
  for (const gltf::Scene& scene : document.scenes) add_saturating(total, scene_bytes(scene));
  // With no material load asked for, the material sub-assets are left out of the sum.
  if (!settings.load_materials.is_empty()) {
    for (const gltf::Material& material : document.materials) add_saturating(total, material_bytes(material));
  }
  if (settings.load_animations) {
    for (const gltf::Animation& animation : document.animations)
      add_saturating(total, animation_bytes(animation));
  }
  // Each texture's picture becomes an image sub-asset (its pixels are charged as it is decoded).
  add_saturating(total, document.textures.size() * (SUB_ASSET_BYTES + sizeof(kelvra_image::Image)));
  return total;
}

platform::base::Expected<void, GltfError> charge_import_records(const gltf::Document& document,
                                                                const GltfLoaderSettings& settings,
                                                                gltf::ByteBudget& budget) {
  const std::uint64_t bytes = import_record_bytes(document, settings);
  // The sum goes in as that many items of one byte each, so the whole estimate is accepted or
  // refused at once.
  if (budget.charge(bytes, 1)) return {};
  // Counted only after a refusal, since the number serves the message alone.
  std::size_t primitives = 0;
  for (const gltf::Mesh& mesh : document.meshes) primitives += mesh.primitives.size();
  std::string what = fmt::format(
      "the sub-assets and records of {} nodes, {} meshes ({} primitives), {} materials, {} skins, {} "
      "animations, {} textures and {} scenes",
      document.nodes.size(), document.meshes.size(), primitives, document.materials.size(),
      document.skins.size(), document.animations.size(), document.textures.size(), document.scenes.size());
  return platform::base::Unexpected(GltfError(GltfError::OverBudget{std::move(what), bytes, budget.remaining()}));
}

GltfError refusal_error(const gltf::ByteBudget& budget, std::string what) {
  // The figures are those recorded at the refusal, not the budget's present state. With no refusal
  // recorded, a default Refusal fills in, so call this after a charge has failed.
  const gltf::ByteBudget::Refusal refusal = budget.refusal().value_or(gltf::ByteBudget::Refusal{});
  return GltfError::OverBudget{std::move(what), refusal.bytes, refusal.remaining};
}

platform::base::Expected<void, GltfError> check_budget(const gltf::ByteBudget& budget,
                                                       std::string_view what) {
  // A step such as add_inverse_bindposes returns no error and only stops early; calling this after
  // it is what turns the recorded refusal into a failure.
  if (!budget.refusal()) return {};
  return platform::base::Unexpected(refusal_error(budget, std::string(what)));
}

}  // namespace kelvra_gltf::loader
