#pragma once

// What an import makes in proportion to the counts of its document (module kelvra_gltf::loader):
// the labelled sub-assets and records of every node, material, mesh, primitive, skin, animation,
// texture and scene, beyond the parser's records and the decoded data (which their readers charge).
// The whole estimate is charged to the load's budget right after the document is read, before the
// first of them is made, so a file of a few megabytes that lists millions of empty objects fails
// with the budget's error at once instead of filling memory.
//
//   if (auto charged = charge_import_records(document, settings, budget); !charged) return ...;
//
// The estimate is one rule, kept here: every item is charged the size of its record, the texts
// copied into it, and for every labelled sub-asset it makes SUB_ASSET_BYTES. The constants were
// measured on release builds (peak resident memory of loads of a million empty objects of one kind
// through the asset server, divided by their count) and rounded up; a file the budget takes stays
// within about twice the budget.

#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_loader_settings.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/budget.hpp>
#include <platform/gltf/document.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra_gltf::loader {

// One labelled sub-asset beyond its value: its label text and handle, the boxed value with its
// empty tables in the load's result, the label's entry in the load's and the server's tables, and
// the server's record, storage slot and events once the load is taken in.
inline constexpr std::uint64_t SUB_ASSET_BYTES = 2560;
// One vertex attribute of a primitive beyond its values: its entry in the mesh's attribute map and
// the header of its value list.
inline constexpr std::uint64_t ATTRIBUTE_BYTES = 256;
// One animation channel beyond its key frames: its curve object, its entry in the clip's target map.
inline constexpr std::uint64_t CURVE_BYTES = 512;
// The world of one scene with its root entity and the tables its first mesh entities make (a world
// of two mesh nodes takes about 54 KiB, an empty one 24 KiB; every entity is charged besides).
inline constexpr std::uint64_t SCENE_WORLD_BYTES = 49152;

// What a text copied into a record holds: the string and, past the 15 characters kept inside it,
// its heap block (the text and its terminator, with the allocator's 8 bytes, rounded up to 16).
[[nodiscard]] constexpr std::uint64_t held_text_bytes(std::size_t size) noexcept {
  return sizeof(std::string) + (size > 15 ? (std::uint64_t{size} + 1 + 8 + 15) / 16 * 16 : 0);
}

// What the import makes for one material: its sub-asset (also what a scene makes for the mirrored
// variant of a material, or for a material the import step did not make).
[[nodiscard]] std::uint64_t material_bytes(const platform::gltf::Material& material) noexcept;

// What the import makes for the whole document under `settings`, without what the scene walk
// charges per spawned entity.
[[nodiscard]] std::uint64_t import_record_bytes(const platform::gltf::Document& document,
                                                const GltfLoaderSettings& settings) noexcept;

// Charges `import_record_bytes`; when it does not fit, nothing is taken and the error is
// `GltfError::OverBudget` naming the document's counts, the bytes and what the load may still hold.
[[nodiscard]] platform::base::Expected<void, GltfError> charge_import_records(
    const platform::gltf::Document& document, const GltfLoaderSettings& settings,
    platform::gltf::ByteBudget& budget);

// What generating one primitive's tangents holds at its peak: the list of four floats per vertex
// and the mesh's copy of it, and the generation's own lists per triangle corner (measured by the
// tests' counting allocator on grids and on shared lists, 128 to 145 bytes a corner, rounded up).
inline constexpr std::uint64_t TANGENT_BYTES_PER_VERTEX = 32;
inline constexpr std::uint64_t TANGENT_BYTES_PER_CORNER = 160;
[[nodiscard]] constexpr std::uint64_t tangent_generation_bytes(std::uint64_t vertices, std::uint64_t corners) noexcept {
  return vertices * TANGENT_BYTES_PER_VERTEX + corners * TANGENT_BYTES_PER_CORNER;
}
// Of those, what the mesh keeps once the generation is done: its list of four floats per vertex.
// The rest is the generation's working memory, given back to the budget when it ends.
[[nodiscard]] constexpr std::uint64_t tangent_attribute_bytes(std::uint64_t vertices) noexcept {
  return vertices * 4 * sizeof(float);
}

// The refusal `budget` keeps, as the import's error naming `what`: `GltfError::OverBudget` with the
// refused bytes and what the load still held then (zeros when it refused nothing).
[[nodiscard]] GltfError refusal_error(const platform::gltf::ByteBudget& budget, std::string what);

// The budget's refusal as the import's error: a reader that answers a refused charge as "no data"
// leaves the refusal in the budget, and the step that called it ends the import with it. Nothing
// while the budget refused nothing; else `GltfError::OverBudget` naming `what` (the part being
// read: "the data of Mesh0/Primitive3"), the refused bytes and what the load still held then.
[[nodiscard]] platform::base::Expected<void, GltfError> check_budget(const platform::gltf::ByteBudget& budget,
                                                                     std::string_view what);

}  // namespace kelvra_gltf::loader
