#pragma once

// The mesh asset, type path "kelvra_mesh::mesh::Mesh": a primitive topology, per-vertex attributes
// keyed by numeric id, optional indices and morph-target data, and the counting, sizing and packing
// the render side uses to make GPU buffers of it. Geometry operations (un-indexing, flat normals,
// rotation) rewrite a mesh in place. The vertex-buffer layouts are in
// kelvra_mesh/vertex_buffer_layout.hpp.
//
// This header is included by much of the renderer: it stays free of fmt, reflection and heavy
// templates. Value lists are a format tag over a byte list, so copying and packing are byte copies.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_mesh {

// The log target of mesh warnings.
inline constexpr std::string_view MESH_LOG_TARGET = "kelvra_mesh::mesh";

// Defined in kelvra_mesh/mikktspace.hpp.
struct GenerateTangentsError;

struct MeshVertexBufferLayouts;
class MeshVertexBufferLayoutRef;
struct VertexAttributeDescriptor;

// The key of a mesh attribute. Compared and ordered as an unsigned integer.
struct MeshVertexAttributeId {
  std::uint64_t value = 0;

  constexpr MeshVertexAttributeId() noexcept = default;
  constexpr explicit MeshVertexAttributeId(std::uint64_t id) noexcept : value(id) {}

  // "MeshVertexAttributeId(4)".
  [[nodiscard]] std::string debug_string() const;

  friend constexpr bool operator==(MeshVertexAttributeId, MeshVertexAttributeId) noexcept = default;
  friend constexpr auto operator<=>(MeshVertexAttributeId, MeshVertexAttributeId) noexcept = default;
};

// An attribute a mesh can hold: its name in messages and shader-facing descriptors, its key and
// the format its values must have.
struct MeshVertexAttribute {
  std::string_view name;
  MeshVertexAttributeId id;
  platform::gpu::VertexFormat format = platform::gpu::VertexFormat::Float32;

  constexpr MeshVertexAttribute(std::string_view attribute_name, std::uint64_t attribute_id,
                                platform::gpu::VertexFormat attribute_format) noexcept
      : name(attribute_name), id(attribute_id), format(attribute_format) {}

  // The descriptor a pipeline uses to ask for this attribute at `shader_location`.
  [[nodiscard]] VertexAttributeDescriptor at_shader_location(std::uint32_t shader_location) const noexcept;

  friend constexpr bool operator==(const MeshVertexAttribute&, const MeshVertexAttribute&) noexcept = default;
};

// The GPU layer's debug name of a vertex format ("Float32x2").
[[nodiscard]] std::string_view vertex_format_name(platform::gpu::VertexFormat format) noexcept;

// A list of per-vertex values of one of 28 vertex formats. The elements are stored contiguously in
// native (little-endian) order, the components of one element adjacent, so the bytes are what the
// GPU expects of the format. Copies are deep.
class VertexAttributeValues {
 public:
  // The variants, in tag order.
  enum class Kind : std::uint8_t {
    Float32,
    Sint32,
    Uint32,
    Float32x2,
    Sint32x2,
    Uint32x2,
    Float32x3,
    Sint32x3,
    Uint32x3,
    Float32x4,
    Sint32x4,
    Uint32x4,
    Sint16x2,
    Snorm16x2,
    Uint16x2,
    Unorm16x2,
    Sint16x4,
    Snorm16x4,
    Uint16x4,
    Unorm16x4,
    Sint8x2,
    Snorm8x2,
    Uint8x2,
    Unorm8x2,
    Sint8x4,
    Snorm8x4,
    Uint8x4,
    Unorm8x4,
  };

  // An empty `Float32` list.
  VertexAttributeValues() noexcept = default;

  // One factory per variant, named after it.
  [[nodiscard]] static VertexAttributeValues Float32(std::span<const float> values);
  [[nodiscard]] static VertexAttributeValues Sint32(std::span<const std::int32_t> values);
  [[nodiscard]] static VertexAttributeValues Uint32(std::span<const std::uint32_t> values);
  [[nodiscard]] static VertexAttributeValues Float32x2(std::span<const std::array<float, 2>> values);
  [[nodiscard]] static VertexAttributeValues Sint32x2(std::span<const std::array<std::int32_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Uint32x2(std::span<const std::array<std::uint32_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Float32x3(std::span<const std::array<float, 3>> values);
  [[nodiscard]] static VertexAttributeValues Sint32x3(std::span<const std::array<std::int32_t, 3>> values);
  [[nodiscard]] static VertexAttributeValues Uint32x3(std::span<const std::array<std::uint32_t, 3>> values);
  [[nodiscard]] static VertexAttributeValues Float32x4(std::span<const std::array<float, 4>> values);
  [[nodiscard]] static VertexAttributeValues Sint32x4(std::span<const std::array<std::int32_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Uint32x4(std::span<const std::array<std::uint32_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Sint16x2(std::span<const std::array<std::int16_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Snorm16x2(std::span<const std::array<std::int16_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Uint16x2(std::span<const std::array<std::uint16_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Unorm16x2(std::span<const std::array<std::uint16_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Sint16x4(std::span<const std::array<std::int16_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Snorm16x4(std::span<const std::array<std::int16_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Uint16x4(std::span<const std::array<std::uint16_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Unorm16x4(std::span<const std::array<std::uint16_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Sint8x2(std::span<const std::array<std::int8_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Snorm8x2(std::span<const std::array<std::int8_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Uint8x2(std::span<const std::array<std::uint8_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Unorm8x2(std::span<const std::array<std::uint8_t, 2>> values);
  [[nodiscard]] static VertexAttributeValues Sint8x4(std::span<const std::array<std::int8_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Snorm8x4(std::span<const std::array<std::int8_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Uint8x4(std::span<const std::array<std::uint8_t, 4>> values);
  [[nodiscard]] static VertexAttributeValues Unorm8x4(std::span<const std::array<std::uint8_t, 4>> values);

  // A list of `kind` taking over `bytes` (native order). Panics unless the byte count is a whole
  // number of elements.
  [[nodiscard]] static VertexAttributeValues from_bytes(Kind kind, std::vector<std::byte> bytes);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The vertex format of the variant: `Float32x3` for `Float32x3`, and so on.
  [[nodiscard]] platform::gpu::VertexFormat format() const noexcept;
  // The variant's name ("Float32x3").
  [[nodiscard]] std::string_view kind_name() const noexcept;
  // Bytes of one element.
  [[nodiscard]] std::size_t element_size() const noexcept;

  // Number of elements.
  [[nodiscard]] std::size_t len() const noexcept;
  [[nodiscard]] bool is_empty() const noexcept { return bytes_.empty(); }
  // The raw bytes of the list: len() × element_size() bytes.
  [[nodiscard]] std::span<const std::byte> get_bytes() const noexcept { return bytes_; }

  // The elements of the float variants; none for every other variant.
  [[nodiscard]] std::optional<std::span<const std::array<float, 2>>> as_float2() const noexcept;
  [[nodiscard]] std::optional<std::span<const std::array<float, 3>>> as_float3() const noexcept;
  [[nodiscard]] std::optional<std::span<const std::array<float, 4>>> as_float4() const noexcept;
  [[nodiscard]] std::optional<std::span<std::array<float, 2>>> as_float2_mut() noexcept;
  [[nodiscard]] std::optional<std::span<std::array<float, 3>>> as_float3_mut() noexcept;
  [[nodiscard]] std::optional<std::span<std::array<float, 4>>> as_float4_mut() noexcept;

  friend bool operator==(const VertexAttributeValues&, const VertexAttributeValues&) = default;

 private:
  VertexAttributeValues(Kind kind, std::vector<std::byte> bytes) noexcept
      : kind_(kind), bytes_(std::move(bytes)) {}
  [[nodiscard]] static VertexAttributeValues copy_of(Kind kind, const void* data, std::size_t size);

  Kind kind_ = Kind::Float32;
  std::vector<std::byte> bytes_;
};

// One entry of a mesh's attribute map: its key is `attribute.id`, and `values` always has
// `attribute.format`.
struct MeshAttributeData {
  MeshVertexAttribute attribute;
  VertexAttributeValues values;

  friend bool operator==(const MeshAttributeData&, const MeshAttributeData&) = default;
};

class IndicesIter;

// Vertex indices, 16 or 32 bits wide.
class Indices {
 public:
  enum class Kind : std::uint8_t { U16, U32 };

  // Empty `U16` indices.
  Indices() noexcept = default;
  [[nodiscard]] static Indices U16(std::vector<std::uint16_t> indices) noexcept;
  [[nodiscard]] static Indices U32(std::vector<std::uint32_t> indices) noexcept;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::size_t len() const noexcept { return kind_ == Kind::U16 ? u16_.size() : u32_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return len() == 0; }
  // Every index in order, widened.
  [[nodiscard]] IndicesIter iter() const noexcept;
  // The list of the form held; none for the other form.
  [[nodiscard]] std::optional<std::span<const std::uint16_t>> as_u16() const noexcept;
  [[nodiscard]] std::optional<std::span<const std::uint32_t>> as_u32() const noexcept;
  // The raw bytes, native order: 2 per `U16` index, 4 per `U32` index.
  [[nodiscard]] std::span<const std::byte> get_bytes() const noexcept;

  friend bool operator==(const Indices&, const Indices&) = default;

 private:
  friend struct IndicesReflection;  // kelvra_mesh/reflect/mesh.hpp

  Kind kind_ = Kind::U16;
  std::vector<std::uint16_t> u16_;
  std::vector<std::uint32_t> u32_;
};

// Walks an `Indices` value in order, yielding every index widened to std::size_t; it knows how many
// indices remain. Usable as a range (`for (std::size_t i : indices.iter())`) or through `next()`.
class IndicesIter {
 public:
  class iterator {
   public:
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    iterator() noexcept = default;
    [[nodiscard]] std::size_t operator*() const noexcept {
      return u16_ != nullptr ? std::size_t{u16_[at_]} : std::size_t{u32_[at_]};
    }
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    friend class IndicesIter;
    iterator(const std::uint16_t* u16, const std::uint32_t* u32, std::size_t at) noexcept
        : u16_(u16), u32_(u32), at_(at) {}
    const std::uint16_t* u16_ = nullptr;
    const std::uint32_t* u32_ = nullptr;
    std::size_t at_ = 0;
  };

  explicit IndicesIter(std::span<const std::uint16_t> u16) noexcept : u16_(u16.data()), end_(u16.size()) {}
  explicit IndicesIter(std::span<const std::uint32_t> u32) noexcept : u32_(u32.data()), end_(u32.size()) {}

  // The next index, or none at the end.
  [[nodiscard]] std::optional<std::size_t> next() noexcept {
    if (at_ == end_) return std::nullopt;
    const std::size_t index = u16_ != nullptr ? std::size_t{u16_[at_]} : std::size_t{u32_[at_]};
    ++at_;
    return index;
  }
  // Indices not yet yielded.
  [[nodiscard]] std::size_t len() const noexcept { return end_ - at_; }

  [[nodiscard]] iterator begin() const noexcept { return {u16_, u32_, at_}; }
  [[nodiscard]] iterator end() const noexcept { return {u16_, u32_, end_}; }

 private:
  const std::uint16_t* u16_ = nullptr;
  const std::uint32_t* u32_ = nullptr;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// The geometry of one drawable shape in CPU memory. Copies are deep, except that the morph-target
// handle is shared.
class Mesh {
 public:
  // The built-in attributes. Joint weights (6) come before joint indices (7) in id order; other
  // attributes (custom glTF ones) use ids of their own.
  static constexpr MeshVertexAttribute ATTRIBUTE_POSITION{"Vertex_Position", 0,
                                                          platform::gpu::VertexFormat::Float32x3};
  static constexpr MeshVertexAttribute ATTRIBUTE_NORMAL{"Vertex_Normal", 1,
                                                        platform::gpu::VertexFormat::Float32x3};
  static constexpr MeshVertexAttribute ATTRIBUTE_UV_0{"Vertex_Uv", 2, platform::gpu::VertexFormat::Float32x2};
  static constexpr MeshVertexAttribute ATTRIBUTE_UV_1{"Vertex_Uv_1", 3,
                                                      platform::gpu::VertexFormat::Float32x2};
  static constexpr MeshVertexAttribute ATTRIBUTE_TANGENT{"Vertex_Tangent", 4,
                                                         platform::gpu::VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_COLOR{"Vertex_Color", 5,
                                                       platform::gpu::VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_JOINT_WEIGHT{"Vertex_JointWeight", 6,
                                                              platform::gpu::VertexFormat::Float32x4};
  static constexpr MeshVertexAttribute ATTRIBUTE_JOINT_INDEX{"Vertex_JointIndex", 7,
                                                             platform::gpu::VertexFormat::Uint16x4};

  // A mesh with no attributes, indices, morph targets or names, and ray tracing enabled.
  Mesh(platform::gpu::PrimitiveTopology primitive_topology, kelvra_asset::RenderAssetUsages asset_usage);

  [[nodiscard]] platform::gpu::PrimitiveTopology primitive_topology() const noexcept {
    return primitive_topology_;
  }

  // The attribute map, in ascending id order.
  [[nodiscard]] std::span<const MeshAttributeData> attributes() const noexcept { return attributes_; }

  // Stores `values` as the entry of `attribute.id`, replacing the one held. Panics with "Failed to
  // insert attribute. Invalid attribute format for {name}. Given format is {values' format} but
  // expected {attribute's format}" when the formats differ.
  void insert_attribute(const MeshVertexAttribute& attribute, VertexAttributeValues values);
  // Float pairs become `Float32x2`, triples or vectors `Float32x3`, quadruples `Float32x4`.
  void insert_attribute(const MeshVertexAttribute& attribute, std::span<const std::array<float, 2>> values);
  void insert_attribute(const MeshVertexAttribute& attribute, std::span<const std::array<float, 3>> values);
  void insert_attribute(const MeshVertexAttribute& attribute, std::span<const vecmath::Vec3> values);
  void insert_attribute(const MeshVertexAttribute& attribute, std::span<const std::array<float, 4>> values);
  // Builder forms of insert_attribute.
  [[nodiscard]] Mesh with_inserted_attribute(const MeshVertexAttribute& attribute,
                                             VertexAttributeValues values) &&;
  [[nodiscard]] Mesh with_inserted_attribute(const MeshVertexAttribute& attribute,
                                             std::span<const std::array<float, 2>> values) &&;
  [[nodiscard]] Mesh with_inserted_attribute(const MeshVertexAttribute& attribute,
                                             std::span<const std::array<float, 3>> values) &&;
  [[nodiscard]] Mesh with_inserted_attribute(const MeshVertexAttribute& attribute,
                                             std::span<const vecmath::Vec3> values) &&;
  [[nodiscard]] Mesh with_inserted_attribute(const MeshVertexAttribute& attribute,
                                             std::span<const std::array<float, 4>> values) &&;

  // The values of attribute `id`, or null; a constant (`Mesh::ATTRIBUTE_POSITION`) serves too.
  [[nodiscard]] const VertexAttributeValues* attribute(MeshVertexAttributeId id) const noexcept;
  [[nodiscard]] VertexAttributeValues* attribute_mut(MeshVertexAttributeId id) noexcept;
  [[nodiscard]] const VertexAttributeValues* attribute(const MeshVertexAttribute& attribute) const noexcept {
    return this->attribute(attribute.id);
  }
  [[nodiscard]] VertexAttributeValues* attribute_mut(const MeshVertexAttribute& attribute) noexcept {
    return attribute_mut(attribute.id);
  }

  // Replaces the index list.
  void insert_indices(Indices indices);
  [[nodiscard]] const std::optional<Indices>& indices() const noexcept { return indices_; }

  // The morph-target image and the target names, in target order.
  [[nodiscard]] const std::optional<kelvra_asset::Handle<kelvra_image::image::Image>>& morph_targets()
      const noexcept {
    return morph_targets_;
  }
  void set_morph_targets(kelvra_asset::Handle<kelvra_image::image::Image> morph_targets);
  [[nodiscard]] const std::optional<std::vector<std::string>>& morph_target_names() const noexcept {
    return morph_target_names_;
  }
  void set_morph_target_names(std::vector<std::string> names);

  // Tangents of the positions, normals, first texture coordinates and indices, stored as
  // `ATTRIBUTE_TANGENT`; on failure the mesh is unchanged (kelvra_mesh/mikktspace.hpp).
  [[nodiscard]] platform::base::Expected<void, GenerateTangentsError> generate_tangents();
  [[nodiscard]] platform::base::Expected<Mesh, GenerateTangentsError> with_generated_tangents() &&;

  // Vertex count: the length of the shortest attribute, 0 without attributes. Every attribute
  // whose length differs from the running count (in id order) is logged at warn level.
  [[nodiscard]] std::size_t count_vertices() const;
  // Bytes of one interleaved vertex: the sum of the attributes' format sizes.
  [[nodiscard]] std::uint64_t get_vertex_size() const noexcept;
  // get_vertex_size() × count_vertices().
  [[nodiscard]] std::uint64_t get_vertex_buffer_size() const;
  // The raw bytes of the index list, without copying; none without indices.
  [[nodiscard]] std::optional<std::span<const std::byte>> get_index_buffer_bytes() const noexcept;
  // Writes the interleaved vertices (attributes in id order) to the front of `target`; bytes past
  // get_vertex_buffer_size() are left alone. Panics when `target` is shorter than that.
  void write_packed_vertex_buffer_data(std::span<std::byte> target) const;
  // The interned layout of the current attribute set (kelvra_mesh/vertex_buffer_layout.hpp).
  [[nodiscard]] MeshVertexBufferLayoutRef get_mesh_vertex_buffer_layout(
      MeshVertexBufferLayouts& layouts) const;

  // Turns indexed geometry into non-indexed geometry: every attribute gets one element per index,
  // in index order, and the indices are dropped. Nothing changes without indices. Panics, before
  // changing anything, when an index reaches past the end of any attribute.
  void duplicate_vertices();
  // One normal per triangle of consecutive positions, stored as `ATTRIBUTE_NORMAL`. Panics on
  // indexed geometry, on a topology other than a triangle list and on positions that are not
  // `Float32x3`; a mesh without positions gets an empty normal list.
  void compute_flat_normals();
  // Rotates positions, and (unless the rotation is near identity) renormalised normals and
  // tangents, by `rotation`, expected to have unit length.
  void rotate_by(const vecmath::Quat& rotation);
  [[nodiscard]] Mesh rotated_by(const vecmath::Quat& rotation) &&;

  kelvra_asset::RenderAssetUsages asset_usage;
  bool enable_raytracing = true;

  friend bool operator==(const Mesh&, const Mesh&);

 private:
  friend struct MeshReflection;  // kelvra_mesh/reflect/mesh.hpp

  platform::gpu::PrimitiveTopology primitive_topology_;
  std::vector<MeshAttributeData> attributes_;  // ascending id
  std::optional<Indices> indices_;
  std::optional<kelvra_asset::Handle<kelvra_image::image::Image>> morph_targets_;
  std::optional<std::vector<std::string>> morph_target_names_;
};

}  // namespace kelvra_mesh

namespace kelvra_mesh::mesh_path {
// "kelvra_mesh::mesh::Mesh": the asset type name of the mesh storage and handles.
inline constexpr kelvra_reflect::NamedPath MESH = KELVRA_NAMED_PATH("kelvra_mesh::mesh", "Mesh");
}  // namespace kelvra_mesh::mesh_path

template <>
struct kelvra_reflect::TypePath<kelvra_mesh::Mesh>
    : kelvra_reflect::NamedTypePath<kelvra_mesh::mesh_path::MESH> {};
