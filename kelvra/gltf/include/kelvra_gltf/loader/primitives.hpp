#pragma once

// The mesh step of a glTF import (module kelvra_gltf::loader): one engine `Mesh` per primitive,
// stored as "Mesh{m}/Primitive{p}" (with its morph-target image as "Mesh{m}/Primitive{p}/MorphTargets"
// when it has targets), and one `GltfMesh` record per glTF mesh, stored as "Mesh{m}".
//
//   auto meshes = add_meshes({.document = document, .buffers = buffers, ...}, context, budget);
//   if (!meshes) return Unexpected(std::move(meshes.error()));
//
// Per primitive, in order: the topology (line loops and triangle fans fail the import), the
// attributes (a failed one is left out with a warning that names the primitive by its label, then
// the conversion's error: "Mesh0/Primitive0: Unsupported vertex attribute format in accessor 0"), the indices (an index past the shortest
// attribute fails the import), the morph targets and their names, flat normals for a triangle list
// without normals (un-indexed first), tangents when the primitive's material has a normal texture.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <kelvra_gltf/loader/custom_vertex_attributes.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <span>
#include <string_view>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_gltf::loader {

struct MeshStepInputs {
  const platform::gltf::Document& document;
  platform::gltf::BufferBlocks buffers;
  // Where the meshes live (the settings' `load_meshes`).
  kelvra_asset::RenderAssetUsages asset_usage;
  bool convert_coordinates = false;
  const CustomVertexAttributes& custom_attributes;
  // The file's name, for the tangent message.
  std::string_view file_name;
  // The imported materials by material index; empty when materials were not imported.
  std::span<const assets::Handle<kelvra_pbr::pbr_material::StandardMaterial>> materials{};
  // The meshes some skinned node uses, and those some node without a skin uses, by mesh index.
  const platform::base::FixedBitSet& meshes_on_skinned_nodes;
  const platform::base::FixedBitSet& meshes_on_unskinned_nodes;
};

struct MeshStepOutput {
  // Position m holds "Mesh{m}".
  std::vector<assets::Handle<assets::GltfMesh>> meshes;
  assets::HandlesByName<assets::GltfMesh> meshes_by_name;
  // The primitives left out (their index accessor could not be read), as (mesh, primitive).
  std::vector<std::pair<std::size_t, std::size_t>> left_out_primitives;
};

// Imports every mesh of the document, whether or not a node uses it. Fails with
// `GltfError::UnsupportedPrimitive` (line loop, triangle fan), `GltfError::MorphTarget` (more than
// 64 targets, a layer past 2048 x 2048), `GltfError::Gltf` (an index past the primitive's shortest
// attribute) or `GltfError::OverBudget` (vertex data, indices, morph data or names, or un-indexing
// past the byte budget, naming the primitive). An accessor several primitives read as one
// attribute, or as indices, is read once; each primitive's mesh gets its own copy, charged as made.
// Attributes that fail alike for several primitives are one warning: "Mesh0/Primitive0: Unknown
// vertex attribute FOG (12 primitives in all)".
[[nodiscard]] platform::base::Expected<MeshStepOutput, GltfError> add_meshes(const MeshStepInputs& inputs,
                                                                            kelvra_asset::LoadContext& context,
                                                                            platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
