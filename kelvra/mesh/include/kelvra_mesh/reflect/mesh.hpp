#pragma once

// Reflection of the mesh asset and its index list.
//
// - `Mesh` is the struct "kelvra_mesh::mesh::Mesh" of five fields, in this order: "indices"
//   (`std::optional<Indices>`), "morph_targets" (`std::optional<Handle<Image>>`),
//   "morph_target_names" (`std::optional<std::vector<std::string>>`), "asset_usage" and
//   "enable_raytracing". The topology and the vertex attributes are not visible: field access,
//   equality, debug text, dynamic copies and apply pass them over; `reflect_clone` and `set` copy
//   or replace the whole record.
//   - Equality goes field by field against any struct of exactly those five names; no hash.
//   - Debug text: "kelvra_mesh::mesh::Mesh { indices: ..., ... }", each field in its reflected form.
//   - `from_reflect` needs a struct holding all five fields, each converting; the mesh it makes is a
//     triangle list without attributes. There is no default.
//   - Registration: the pointer views and conversion; registering it registers the five field types.
//     The mesh plugin adds `ReflectAsset` (and `ReflectHandle` to `Handle<Mesh>`).
// - `Indices` is the enum "kelvra_mesh::index::Indices" with the tuple variants `U16(Vec<u16>)` and
//   `U32(Vec<u32>)`.
//   - Applying the same variant patches the list; another of the two variants converts the value's
//     field 0 to that list (`MissingEnumField` {name, ".0"} when it has none, `MismatchedTypes`
//     {field path, list path} when it does not convert); any other name is `UnknownVariant`.
//   - `from_reflect` picks the list by variant name (none when field 0 is missing or does not
//     convert, and for a foreign variant name).
//   - Equality by variant name, shape and list; the hash is always present; debug "U16([1, 2])".
//   - Registration: the pointer views and conversion; its two list types.
// - Both have a start-up node. The optional wrappers and the handles are the generic ones.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_mesh/mesh.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_asset/reflect/render_asset.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_mesh {

// Reaches the fields of a mesh for its reflection.
struct MeshReflection {
  static constexpr auto declaration() {
    using namespace kelvra_reflect::declaration_names;
    return kelvra_reflect::make_declaration<Mesh>(
        kelvra_reflect::Shape::Struct, KELVRA_NAMED_PATH("kelvra_mesh::mesh", "Mesh"), Traits::Clone,
        field("indices", &Mesh::indices_), field("morph_targets", &Mesh::morph_targets_),
        field("morph_target_names", &Mesh::morph_target_names_), field("asset_usage", &Mesh::asset_usage),
        field("enable_raytracing", &Mesh::enable_raytracing));
  }
  // A triangle list without attributes holding the five reflected values.
  static Mesh make(std::optional<Indices> indices,
                   std::optional<kelvra_asset::Handle<kelvra_image::image::Image>> morph_targets,
                   std::optional<std::vector<std::string>> morph_target_names,
                   kelvra_asset::RenderAssetUsages asset_usage, bool enable_raytracing);
};

constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<Mesh>) {
  return MeshReflection::declaration();
}

// Reaches the list of an index value for its reflection.
struct IndicesReflection {
  static Indices::Kind kind(const Indices& indices) { return indices.kind_; }
  static const std::vector<std::uint16_t>& u16(const Indices& indices) { return indices.u16_; }
  static std::vector<std::uint16_t>& u16(Indices& indices) { return indices.u16_; }
  static const std::vector<std::uint32_t>& u32(const Indices& indices) { return indices.u32_; }
  static std::vector<std::uint32_t>& u32(Indices& indices) { return indices.u32_; }
};

namespace mesh_reflect {

inline constexpr kelvra_reflect::NamedPath INDICES_PATH = KELVRA_NAMED_PATH("kelvra_mesh::index", "Indices");

extern const kelvra_reflect::ReflectTable MESH_TABLE;
extern const kelvra_reflect::ReflectTable INDICES_TABLE;

}  // namespace mesh_reflect

}  // namespace kelvra_mesh

template <>
struct kelvra_reflect::TypePath<kelvra_mesh::Indices>
    : kelvra_reflect::NamedTypePath<kelvra_mesh::mesh_reflect::INDICES_PATH> {};

KELVRA_REFLECT_LINK(kelvra_mesh::Mesh, kelvra_mesh::mesh_reflect::MESH_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::Indices, kelvra_mesh::mesh_reflect::INDICES_TABLE)
