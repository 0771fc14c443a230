#pragma once

// Vertex attributes of a glTF primitive as engine mesh attributes (module
// kelvra_gltf::vertex_attributes): the semantic picks the mesh attribute, the accessor's elements
// are read out of the file's loaded buffers and converted in one pass into the list the attribute
// expects (RGB colours to RGBA, normalised 8- and 16-bit integers to floats, 8-bit joint indices to
// 16-bit, positions, normals and tangents turned half a turn about +Y when the load asks for it).
//
//   auto converted = convert_attribute(attribute.semantic, attribute.accessor, document, buffers,
//                                      custom_attributes, convert_coordinates, budget);
//   if (converted) mesh.insert_attribute(converted->first, std::move(converted->second));
//   else platform::log::warn("kelvra_gltf::loader", "{}", converted.error().to_string());

#include <kelvra_gltf/loader/custom_vertex_attributes.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_gltf::vertex_attributes {

// Why an accessor gave no values: its data cannot be read (no view, a view or window outside its
// buffer, a stride below the element size, more than the load may decode), or its storage has no
// conversion to a vertex format.
enum class AccessFailed : std::uint8_t { Malformed, Unsupported };

class ConvertAttributeError {
 public:
  // Converted values of another format than the target attribute's.
  struct FormatMismatch {
    std::string semantic;
    platform::gpu::VertexFormat given = platform::gpu::VertexFormat::Float32;
    std::string target_name;
    platform::gpu::VertexFormat expected = platform::gpu::VertexFormat::Float32;
    friend bool operator==(const FormatMismatch&, const FormatMismatch&) = default;
  };
  struct AccessorFailure {
    AccessFailed failed = AccessFailed::Malformed;
    platform::gltf::Index accessor = 0;
    friend bool operator==(const AccessorFailure&, const AccessorFailure&) = default;
  };
  // A semantic with no mesh attribute: sets past the ones the engine has, custom names the
  // loader's map lacks.
  struct UnmappedSemantic {
    std::string semantic;
    friend bool operator==(const UnmappedSemantic&, const UnmappedSemantic&) = default;
  };
  using Value = std::variant<FormatMismatch, AccessorFailure, UnmappedSemantic>;

  template <class V>
    requires std::is_constructible_v<Value, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, ConvertAttributeError>)
  ConvertAttributeError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: one variant

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }

  // "Vertex attribute COLOR_0 has format Uint8x4 but expected Float32x4 for target attribute
  // Vertex_Color", "Malformed vertex attribute data in accessor 9", "Unsupported vertex attribute
  // format in accessor 4", "Unknown vertex attribute TEXCOORD_2".
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const ConvertAttributeError&, const ConvertAttributeError&) = default;

 private:
  Value value_;
};

using ConvertedAttribute = std::pair<kelvra_mesh::MeshVertexAttribute, kelvra_mesh::VertexAttributeValues>;

// The mesh attribute and values of `semantic` (as the document holds it: "POSITION", "COLOR_0",
// "_BARYCENTRIC") stored in accessor `accessor`. A custom semantic is looked up in `custom` by its
// name without the underscore. `convert_coordinates` turns POSITION, NORMAL and TANGENT floats
// into (-x, y, -z[, w]) by sign-bit flips; nothing else is turned. The converted list is charged to
// `budget` (count x its element size) before it is made; a refusal is `Malformed`. Nothing is
// logged.
[[nodiscard]] platform::base::Expected<ConvertedAttribute, ConvertAttributeError> convert_attribute(
    std::string_view semantic, platform::gltf::Index accessor, const platform::gltf::Document& document,
    platform::gltf::BufferBlocks buffers, const loader::CustomVertexAttributes& custom, bool convert_coordinates,
    platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::vertex_attributes

namespace kelvra_gltf {
using vertex_attributes::convert_attribute;
using vertex_attributes::ConvertAttributeError;
}  // namespace kelvra_gltf
