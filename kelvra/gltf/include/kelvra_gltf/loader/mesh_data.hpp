#pragma once

// The accessor readers of the mesh step beside the vertex attributes (module kelvra_gltf::loader):
// a primitive's index list, the displacement records of its morph targets and the morph-target
// image built from them, the morph target names a mesh's extras may carry, and every skin's
// inverse bind matrices as labelled assets.
//
// Every reader charges what it is about to allocate to the load's byte budget first and takes a
// refusal as data it cannot read.

#include <kelvra_asset/handle.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_mesh/morph.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset
namespace kelvra_mesh {
class Indices;
class SkinnedMeshInverseBindposes;
}  // namespace kelvra_mesh

namespace kelvra_gltf::loader {

// The primitive's index list: none when it names no index accessor, or when the accessor cannot
// be read (or its list is more than the budget takes); unsigned 8-bit indices widened to 16 bits,
// 16-bit ones as stored, 32-bit ones as a 32-bit list. An index accessor that is not a scalar of
// one of those three fails the load with `GltfError::Gltf`, naming the accessor.
[[nodiscard]] platform::base::Expected<std::optional<kelvra_mesh::Indices>, GltfError> read_indices(
    const platform::gltf::Document& document, const platform::gltf::Primitive& primitive,
    platform::gltf::BufferBlocks buffers, platform::gltf::ByteBudget& budget);

// The displacement records of one morph target, vertex by vertex: the next element of each of its
// POSITION, NORMAL and TANGENT sequences (each read as three floats, whatever the accessor stores),
// (0, 0, 0) for one the target lacks, cannot read or has run out of; it ends when none yields.
// With `convert_coordinates` every vector becomes (-x, y, -z) by sign-bit flips. Dense sequences
// are read in place: the buffers must outlive the iterator.
class PrimitiveMorphAttributesIter {
 public:
  PrimitiveMorphAttributesIter(std::optional<platform::gltf::AccessorElements> positions,
                               std::optional<platform::gltf::AccessorElements> normals,
                               std::optional<platform::gltf::AccessorElements> tangents,
                               bool convert_coordinates) noexcept;

  // The iterator of one target (a list of semantic and accessor) of a primitive.
  [[nodiscard]] static PrimitiveMorphAttributesIter make(const platform::gltf::Document& document,
                                                         std::span<const platform::gltf::Attribute> target,
                                                         platform::gltf::BufferBlocks buffers,
                                                         bool convert_coordinates, platform::gltf::ByteBudget& budget);

  // The next vertex's record, or none at the end.
  [[nodiscard]] std::optional<kelvra_mesh::MorphAttributes> next() noexcept;

 private:
  std::optional<platform::gltf::AccessorElements> positions_;
  std::optional<platform::gltf::AccessorElements> normals_;
  std::optional<platform::gltf::AccessorElements> tangents_;
  bool convert_coordinates_ = false;
  std::uint64_t at_ = 0;
};

// One iterator per morph target of the primitive, in target order.
[[nodiscard]] std::vector<PrimitiveMorphAttributesIter> primitive_morph_targets(
    const platform::gltf::Document& document, const platform::gltf::Primitive& primitive,
    platform::gltf::BufferBlocks buffers, bool convert_coordinates, platform::gltf::ByteBudget& budget);

// The morph-target image of `targets` over `vertex_count` vertices (a layer per target, short
// targets filled with zeros), kept in both worlds. More than 64 targets or more components than a
// 2048 x 2048 layer holds fail with `GltfError::MorphTarget`; an image larger than the budget takes
// fails with `GltfError::OverBudget`, naming `label`, before anything is allocated.
[[nodiscard]] platform::base::Expected<kelvra_mesh::MorphTargetImage, GltfError> morph_target_image(
    std::span<PrimitiveMorphAttributesIter> targets, std::uint64_t vertex_count, std::string_view label,
    platform::gltf::ByteBudget& budget);

// The names of a mesh's morph targets, from its extras.
struct MorphTargetNames {
  std::vector<std::string> target_names;

  // The names in `extras` (JSON text): an object whose one "targetNames" member is an array of
  // strings (other members skipped), or an array holding exactly one such array, with nothing but
  // white space around it. Anything else, a second "targetNames" included, gives none.
  [[nodiscard]] static std::optional<MorphTargetNames> read(std::string_view extras);

  friend bool operator==(const MorphTargetNames&, const MorphTargetNames&) = default;
};

// Adds "Skin{n}/InverseBindMatrices" for every skin n of the document, in document order, and
// returns their handles by skin index. A skin's matrices come from its inverse-bind-matrices
// accessor (sixteen floats each, column by column; C * M * C with `convert_coordinates`); without
// one, or when it cannot be read, the skin gets one identity per joint. The count of matrices is not
// compared with the count of joints. A list the budget refuses ends the step there, and the refusal
// kept in the budget fails the import (`check_budget`).
[[nodiscard]] std::vector<kelvra_asset::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> add_inverse_bindposes(
    const platform::gltf::Document& document, platform::gltf::BufferBlocks buffers, bool convert_coordinates,
    kelvra_asset::LoadContext& context, platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
