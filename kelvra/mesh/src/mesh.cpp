/*
 * Holds vertex data as byte lists tagged with an element kind, next to optional 16 or 32 bit
 * indices, and turns them into the bytes and layout of a vertex buffer. The kind table gives the
 * format, size and name for a tag, and the byte lists are checked against it, so lengths and typed
 * views rest on whole elements. Mesh keeps its attributes sorted by id with one entry per id, and
 * equality, packing and layout creation take them in that order. Packing uses the summed attribute
 * formats as its stride and the shortest attribute as its count.
 */
#include "kelvra_mesh/mesh.hpp"

#include "kelvra_mesh/vertex_buffer_layout.hpp"
#include "vertex_packing.hpp"

#include <kelvra_image/image.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
#include <platform/vecmath/vec.hpp>

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace kelvra_mesh {

namespace {

using platform::gpu::VertexFormat;
using Kind = VertexAttributeValues::Kind;

// One row of the kind table: the GPU format, the bytes one element takes and the name used in
// messages.
struct KindInfo {
  VertexFormat format;
  std::uint8_t size;
  std::string_view name;
};

// Indexed by the variant's tag.
constexpr KindInfo KIND_INFO[] = {
    {VertexFormat::Float32, 4, "Float32"},      {VertexFormat::Sint32, 4, "Sint32"},
    {VertexFormat::Uint32, 4, "Uint32"},        {VertexFormat::Float32x2, 8, "Float32x2"},
    {VertexFormat::Sint32x2, 8, "Sint32x2"},    {VertexFormat::Uint32x2, 8, "Uint32x2"},
    {VertexFormat::Float32x3, 12, "Float32x3"}, {VertexFormat::Sint32x3, 12, "Sint32x3"},
    {VertexFormat::Uint32x3, 12, "Uint32x3"},   {VertexFormat::Float32x4, 16, "Float32x4"},
    {VertexFormat::Sint32x4, 16, "Sint32x4"},   {VertexFormat::Uint32x4, 16, "Uint32x4"},
    {VertexFormat::Sint16x2, 4, "Sint16x2"},    {VertexFormat::Snorm16x2, 4, "Snorm16x2"},
    {VertexFormat::Uint16x2, 4, "Uint16x2"},    {VertexFormat::Unorm16x2, 4, "Unorm16x2"},
    {VertexFormat::Sint16x4, 8, "Sint16x4"},    {VertexFormat::Snorm16x4, 8, "Snorm16x4"},
    {VertexFormat::Uint16x4, 8, "Uint16x4"},    {VertexFormat::Unorm16x4, 8, "Unorm16x4"},
    {VertexFormat::Sint8x2, 2, "Sint8x2"},      {VertexFormat::Snorm8x2, 2, "Snorm8x2"},
    {VertexFormat::Uint8x2, 2, "Uint8x2"},      {VertexFormat::Unorm8x2, 2, "Unorm8x2"},
    {VertexFormat::Sint8x4, 4, "Sint8x4"},      {VertexFormat::Snorm8x4, 4, "Snorm8x4"},
    {VertexFormat::Uint8x4, 4, "Uint8x4"},      {VertexFormat::Unorm8x4, 4, "Unorm8x4"},
};
// The assertion catches a row added or lost, but not two rows swapped. A new kind needs its row at
// the position of its tag, or formats and lengths come out wrong.
static_assert(std::size(KIND_INFO) == 28);

// Indexes without a range check, so the tag must be a declared kind. `from_bytes` tests the tag
// before it calls this, since a caller can cast any number to Kind.
const KindInfo& info(Kind kind) noexcept { return KIND_INFO[static_cast<std::size_t>(kind)]; }

// The typed view of a byte list holding `T` elements. The list's storage comes from the global
// allocator, aligned for any of the element types.
template <class T, class Bytes>
auto typed_span(Bytes& bytes) noexcept {
  using Element =
      std::conditional_t<std::is_const_v<std::remove_pointer_t<decltype(bytes.data())>>, const T, T>;
  // Const storage gives a const element type, so one helper serves the read-only and the mutable
  // accessors. The division counts whole elements: 24 bytes seen as `std::array<float, 3>` are 24
  // / 12 = 2 elements.
  return std::span<Element>(reinterpret_cast<Element*>(bytes.data()), bytes.size() / sizeof(T));
}

}  // namespace

std::string MeshVertexAttributeId::debug_string() const {
  return fmt::format("MeshVertexAttributeId({})", value);
}

// Pairs the id and name of this attribute with a shader location; the format is not passed on.
VertexAttributeDescriptor MeshVertexAttribute::at_shader_location(
    std::uint32_t shader_location) const noexcept {
  return VertexAttributeDescriptor{shader_location, id, name};
}

// Used to build panic and error texts, so a format without a case yields "Unknown" instead of
// failing. With no default label, compilers can warn when an enumerator lacks its case.
std::string_view vertex_format_name(VertexFormat format) noexcept {
  switch (format) {
    case VertexFormat::Uint8x2:
      return "Uint8x2";
    case VertexFormat::Uint8x4:
      return "Uint8x4";
    case VertexFormat::Sint8x2:
      return "Sint8x2";
    case VertexFormat::Sint8x4:
      return "Sint8x4";
    case VertexFormat::Unorm8x2:
      return "Unorm8x2";
    case VertexFormat::Unorm8x4:
      return "Unorm8x4";
    case VertexFormat::Snorm8x2:
      return "Snorm8x2";
    case VertexFormat::Snorm8x4:
      return "Snorm8x4";
    case VertexFormat::Uint16x2:
      return "Uint16x2";
    case VertexFormat::Uint16x4:
      return "Uint16x4";
    case VertexFormat::Sint16x2:
      return "Sint16x2";
    case VertexFormat::Sint16x4:
      return "Sint16x4";
    case VertexFormat::Unorm16x2:
      return "Unorm16x2";
    case VertexFormat::Unorm16x4:
      return "Unorm16x4";
    case VertexFormat::Snorm16x2:
      return "Snorm16x2";
    case VertexFormat::Snorm16x4:
      return "Snorm16x4";
    case VertexFormat::Float32:
      return "Float32";
    case VertexFormat::Float32x2:
      return "Float32x2";
    case VertexFormat::Float32x3:
      return "Float32x3";
    case VertexFormat::Float32x4:
      return "Float32x4";
    case VertexFormat::Uint32:
      return "Uint32";
    case VertexFormat::Uint32x2:
      return "Uint32x2";
    case VertexFormat::Uint32x3:
      return "Uint32x3";
    case VertexFormat::Uint32x4:
      return "Uint32x4";
    case VertexFormat::Sint32:
      return "Sint32";
    case VertexFormat::Sint32x2:
      return "Sint32x2";
    case VertexFormat::Sint32x3:
      return "Sint32x3";
    case VertexFormat::Sint32x4:
      return "Sint32x4";
  }
  return "Unknown";
}

// ---- VertexAttributeValues ----------------------------------------------------------------------

VertexAttributeValues VertexAttributeValues::copy_of(Kind kind, const void* data, std::size_t size) {
  std::vector<std::byte> bytes(size);
  // An empty span may have a null data pointer, which `memcpy` must not be given even for zero
  // bytes.
  if (size != 0) std::memcpy(bytes.data(), data, size);
  return VertexAttributeValues(kind, std::move(bytes));
}

// Defines one typed factory per kind. The element type is the variadic part because the comma in
// `std::array<float, 2>` would otherwise split it into two macro arguments. The static assertion
// ties the C++ type to the table, so a type of another size does not compile. A type of the same
// size, such as signed in place of unsigned, would pass the assertion.
#define KELVRA_MESH_VALUES_FACTORY(KIND, ...)                                                   \
  VertexAttributeValues VertexAttributeValues::KIND(std::span<const __VA_ARGS__> values) {      \
    static_assert(sizeof(__VA_ARGS__) == KIND_INFO[static_cast<std::size_t>(Kind::KIND)].size); \
    return copy_of(Kind::KIND, values.data(), values.size_bytes());                             \
  }

// The Snorm and Unorm kinds take the same integer types as Sint and Uint. Nothing is scaled here;
// the tag alone sets them apart.
KELVRA_MESH_VALUES_FACTORY(Float32, float)
KELVRA_MESH_VALUES_FACTORY(Sint32, std::int32_t)
KELVRA_MESH_VALUES_FACTORY(Uint32, std::uint32_t)
KELVRA_MESH_VALUES_FACTORY(Float32x2, std::array<float, 2>)
KELVRA_MESH_VALUES_FACTORY(Sint32x2, std::array<std::int32_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Uint32x2, std::array<std::uint32_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Float32x3, std::array<float, 3>)
KELVRA_MESH_VALUES_FACTORY(Sint32x3, std::array<std::int32_t, 3>)
KELVRA_MESH_VALUES_FACTORY(Uint32x3, std::array<std::uint32_t, 3>)
KELVRA_MESH_VALUES_FACTORY(Float32x4, std::array<float, 4>)
KELVRA_MESH_VALUES_FACTORY(Sint32x4, std::array<std::int32_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Uint32x4, std::array<std::uint32_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Sint16x2, std::array<std::int16_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Snorm16x2, std::array<std::int16_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Uint16x2, std::array<std::uint16_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Unorm16x2, std::array<std::uint16_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Sint16x4, std::array<std::int16_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Snorm16x4, std::array<std::int16_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Uint16x4, std::array<std::uint16_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Unorm16x4, std::array<std::uint16_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Sint8x2, std::array<std::int8_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Snorm8x2, std::array<std::int8_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Uint8x2, std::array<std::uint8_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Unorm8x2, std::array<std::uint8_t, 2>)
KELVRA_MESH_VALUES_FACTORY(Sint8x4, std::array<std::int8_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Snorm8x4, std::array<std::int8_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Uint8x4, std::array<std::uint8_t, 4>)
KELVRA_MESH_VALUES_FACTORY(Unorm8x4, std::array<std::uint8_t, 4>)

#undef KELVRA_MESH_VALUES_FACTORY

VertexAttributeValues VertexAttributeValues::from_bytes(Kind kind, std::vector<std::byte> bytes) {
  // Tested first, because the size lookup below would read past the table for a tag it does not
  // hold.
  if (static_cast<std::size_t>(kind) >= std::size(KIND_INFO)) {
    platform::base::panic(fmt::format("vertex attribute values of unknown kind {}", static_cast<int>(kind)));
  }
  const std::size_t size = info(kind).size;
  // For Float32x3, 30 bytes leave 30 % 12 = 6 and panic, while 36 bytes pass as 3 values. An empty
  // list passes and has length 0.
  if (bytes.size() % size != 0) {
    platform::base::panic(fmt::format("{} bytes are not a whole number of {} values ({} bytes each)",
                                      bytes.size(), info(kind).name, size));
  }
  return VertexAttributeValues(kind, std::move(bytes));
}

VertexFormat VertexAttributeValues::format() const noexcept { return info(kind_).format; }
std::string_view VertexAttributeValues::kind_name() const noexcept { return info(kind_).name; }
std::size_t VertexAttributeValues::element_size() const noexcept { return info(kind_).size; }
// Exact, because the factories and `from_bytes` let in whole elements only: 36 bytes of Float32x3
// give 36 / 12 = 3.
std::size_t VertexAttributeValues::len() const noexcept { return bytes_.size() / info(kind_).size; }

// The typed accessors view the stored bytes and convert nothing. Another kind gives nullopt, even
// one of the same size such as Sint32x2. An empty list of the right kind gives an empty span
// instead, so callers can tell a wrong format from no data.
std::optional<std::span<const std::array<float, 2>>> VertexAttributeValues::as_float2() const noexcept {
  if (kind_ != Kind::Float32x2) return std::nullopt;
  return typed_span<std::array<float, 2>>(bytes_);
}
std::optional<std::span<const std::array<float, 3>>> VertexAttributeValues::as_float3() const noexcept {
  if (kind_ != Kind::Float32x3) return std::nullopt;
  return typed_span<std::array<float, 3>>(bytes_);
}
std::optional<std::span<const std::array<float, 4>>> VertexAttributeValues::as_float4() const noexcept {
  if (kind_ != Kind::Float32x4) return std::nullopt;
  return typed_span<std::array<float, 4>>(bytes_);
}
// The mutable views let elements be changed in place but not added or removed, so the byte count
// stays a whole number of elements.
std::optional<std::span<std::array<float, 2>>> VertexAttributeValues::as_float2_mut() noexcept {
  if (kind_ != Kind::Float32x2) return std::nullopt;
  return typed_span<std::array<float, 2>>(bytes_);
}
std::optional<std::span<std::array<float, 3>>> VertexAttributeValues::as_float3_mut() noexcept {
  if (kind_ != Kind::Float32x3) return std::nullopt;
  return typed_span<std::array<float, 3>>(bytes_);
}
std::optional<std::span<std::array<float, 4>>> VertexAttributeValues::as_float4_mut() noexcept {
  if (kind_ != Kind::Float32x4) return std::nullopt;
  return typed_span<std::array<float, 4>>(bytes_);
}

// ---- Indices ------------------------------------------------------------------------------------

Indices Indices::U16(std::vector<std::uint16_t> indices) noexcept {
  // Only the vector that matches the tag is filled. The other stays empty, and the readers below
  // choose between them by `kind_`.
  Indices out;
  out.kind_ = Kind::U16;
  out.u16_ = std::move(indices);
  return out;
}

Indices Indices::U32(std::vector<std::uint32_t> indices) noexcept {
  Indices out;
  out.kind_ = Kind::U32;
  out.u32_ = std::move(indices);
  return out;
}

// Hides the index width from the caller, which lets `duplicate_vertices` treat both widths with
// one loop.
IndicesIter Indices::iter() const noexcept {
  return kind_ == Kind::U16 ? IndicesIter(std::span<const std::uint16_t>(u16_))
                            : IndicesIter(std::span<const std::uint32_t>(u32_));
}

// Gives nullopt for U32 indices rather than narrowing them, since a value above 65535 would not
// fit.
std::optional<std::span<const std::uint16_t>> Indices::as_u16() const noexcept {
  if (kind_ != Kind::U16) return std::nullopt;
  return std::span<const std::uint16_t>(u16_);
}

std::optional<std::span<const std::uint32_t>> Indices::as_u32() const noexcept {
  if (kind_ != Kind::U32) return std::nullopt;
  return std::span<const std::uint32_t>(u32_);
}

// Views the stored indices in the machine's own byte order, two bytes each for U16 and four for
// U32: six indices give 12 or 24 bytes. The view is good only while this object keeps its list.
std::span<const std::byte> Indices::get_bytes() const noexcept {
  return kind_ == Kind::U16 ? std::as_bytes(std::span<const std::uint16_t>(u16_))
                            : std::as_bytes(std::span<const std::uint32_t>(u32_));
}

// ---- Mesh ---------------------------------------------------------------------------------------

Mesh::Mesh(platform::gpu::PrimitiveTopology primitive_topology, kelvra_asset::RenderAssetUsages asset_usage)
    : asset_usage(asset_usage), primitive_topology_(primitive_topology) {}

// Attribute lists are compared in order. Because `insert_attribute` keeps them sorted by id, two
// meshes given the same attributes in a different order still compare equal.
bool operator==(const Mesh& a, const Mesh& b) {
  return a.primitive_topology_ == b.primitive_topology_ && a.attributes_ == b.attributes_ &&
         a.indices_ == b.indices_ && a.morph_targets_ == b.morph_targets_ &&
         a.morph_target_names_ == b.morph_target_names_ && a.asset_usage == b.asset_usage &&
         a.enable_raytracing == b.enable_raytracing;
}

void Mesh::insert_attribute(const MeshVertexAttribute& attribute, VertexAttributeValues values) {
  // Checked before anything is touched, so an inserted entry has values of the format it declares.
  // `get_vertex_size` counts on this, as it adds up the declared formats.
  if (values.format() != attribute.format) {
    platform::base::panic(fmt::format(
        "Failed to insert attribute. Invalid attribute format for {}. Given format is {} but expected {}",
        attribute.name, vertex_format_name(values.format()), vertex_format_name(attribute.format)));
  }
  // Stops at the first entry whose id is not less than the new one. With ids 0 and 2 present, id 1
  // stops at 2 and is inserted before it, while id 2 stops at the same entry and replaces it.
  auto at = attributes_.begin();
  while (at != attributes_.end() && at->attribute.id < attribute.id) ++at;
  if (at != attributes_.end() && at->attribute.id == attribute.id) {
    // The description is replaced along with the values, so a different name under the same id
    // takes effect too.
    at->attribute = attribute;
    at->values = std::move(values);
  } else {
    attributes_.insert(at, MeshAttributeData{attribute, std::move(values)});
  }
}

// The span overloads copy the caller's data and go through the checked insert above, so a span
// whose element type does not fit the attribute's format panics there.
void Mesh::insert_attribute(const MeshVertexAttribute& attribute,
                            std::span<const std::array<float, 2>> values) {
  insert_attribute(attribute, VertexAttributeValues::Float32x2(values));
}
void Mesh::insert_attribute(const MeshVertexAttribute& attribute,
                            std::span<const std::array<float, 3>> values) {
  insert_attribute(attribute, VertexAttributeValues::Float32x3(values));
}
void Mesh::insert_attribute(const MeshVertexAttribute& attribute, std::span<const vecmath::Vec3> values) {
  // Copied component by component, so the stored triples are tightly packed whatever size or
  // padding Vec3 has.
  std::vector<std::array<float, 3>> triples;
  triples.reserve(values.size());
  for (const vecmath::Vec3& v : values) triples.push_back({v.x, v.y, v.z});
  insert_attribute(attribute, VertexAttributeValues::Float32x3(triples));
}
void Mesh::insert_attribute(const MeshVertexAttribute& attribute,
                            std::span<const std::array<float, 4>> values) {
  insert_attribute(attribute, VertexAttributeValues::Float32x4(values));
}

// The chaining variants work on an rvalue: they insert into this mesh and then move it into the
// result, so the object they were called on should not be read afterwards. A wrong format panics
// as in `insert_attribute`.
Mesh Mesh::with_inserted_attribute(const MeshVertexAttribute& attribute, VertexAttributeValues values) && {
  insert_attribute(attribute, std::move(values));
  return std::move(*this);
}
Mesh Mesh::with_inserted_attribute(const MeshVertexAttribute& attribute,
                                   std::span<const std::array<float, 2>> values) && {
  insert_attribute(attribute, values);
  return std::move(*this);
}
Mesh Mesh::with_inserted_attribute(const MeshVertexAttribute& attribute,
                                   std::span<const std::array<float, 3>> values) && {
  insert_attribute(attribute, values);
  return std::move(*this);
}
Mesh Mesh::with_inserted_attribute(const MeshVertexAttribute& attribute,
                                   std::span<const vecmath::Vec3> values) && {
  insert_attribute(attribute, values);
  return std::move(*this);
}
Mesh Mesh::with_inserted_attribute(const MeshVertexAttribute& attribute,
                                   std::span<const std::array<float, 4>> values) && {
  insert_attribute(attribute, values);
  return std::move(*this);
}

// Returns a pointer into the mesh's own storage, or null when no attribute has this id. Ids are
// unique in the list, so the first match is the only one.
const VertexAttributeValues* Mesh::attribute(MeshVertexAttributeId id) const noexcept {
  for (const MeshAttributeData& data : attributes_) {
    if (data.attribute.id == id) return &data.values;
  }
  return nullptr;
}

// Lets values be edited in place. Keep the kind the same when assigning through the pointer: the
// format check sits in `insert_attribute`, and the vertex size depends on it.
VertexAttributeValues* Mesh::attribute_mut(MeshVertexAttributeId id) noexcept {
  for (MeshAttributeData& data : attributes_) {
    if (data.attribute.id == id) return &data.values;
  }
  return nullptr;
}

// Replaces any earlier indices. They are not compared with the attribute lengths here;
// `duplicate_vertices` and tangent generation do that before they read through them.
void Mesh::insert_indices(Indices indices) { indices_ = std::move(indices); }

void Mesh::set_morph_targets(kelvra_asset::Handle<kelvra_image::image::Image> morph_targets) {
  morph_targets_ = std::move(morph_targets);
}

void Mesh::set_morph_target_names(std::vector<std::string> names) { morph_target_names_ = std::move(names); }

// Returns the length of the shortest attribute, or 0 for a mesh without attributes. Lengths 4, 3
// and 5 give 3: the second lowers the count, and the third is compared with 3 and changes nothing.
// Both mismatches log a warning, and they do so again on each call.
std::size_t Mesh::count_vertices() const {
  std::optional<std::size_t> count;
  for (const MeshAttributeData& data : attributes_) {
    const std::size_t len = data.values.len();
    if (!count) {
      count = len;
    } else if (len != *count) {
      platform::log::warn(MESH_LOG_TARGET,
                          "{} has a different vertex count ({}) than other attributes ({}) in this mesh, all "
                          "attributes will be truncated to match the smallest.",
                          data.attribute.name, len, *count);
      if (len < *count) count = len;
    }
  }
  return count.value_or(0);
}

// Bytes one vertex takes with its attributes side by side and no padding: Float32x3, Float32x3 and
// Float32x2 give 12 + 12 + 8 = 32. Without attributes it is 0.
std::uint64_t Mesh::get_vertex_size() const noexcept {
  std::uint64_t size = 0;
  for (const MeshAttributeData& data : attributes_)
    size += platform::gpu::vertex_format_size(data.attribute.format);
  return size;
}

// A vertex size of 32 and 4 vertices give 128 bytes. Values past the end of the shortest attribute
// are not counted.
std::uint64_t Mesh::get_vertex_buffer_size() const {
  return get_vertex_size() * static_cast<std::uint64_t>(count_vertices());
}

// A mesh without indices gives nullopt, while an index list that is empty gives an empty span.
std::optional<std::span<const std::byte>> Mesh::get_index_buffer_bytes() const noexcept {
  if (!indices_) return std::nullopt;
  return indices_->get_bytes();
}

void Mesh::write_packed_vertex_buffer_data(std::span<std::byte> target) const {
  const std::size_t stride = static_cast<std::size_t>(get_vertex_size());
  const std::size_t count = count_vertices();
  // Leaves early when there is nothing to write, which also keeps the division below from dividing
  // by zero.
  if (count == 0 || stride == 0) return;
  // Dividing the target size avoids a product that could overflow in the comparison. With a stride
  // of 32 and 3 vertices, 95 bytes hold 95 / 32 = 2 whole vertices and panic, while 96 bytes pass.
  if (target.size() / stride < count) {
    platform::base::panic(fmt::format("packed vertex data of {} bytes does not fit a target of {} bytes",
                                      count * stride, target.size()));
  }
  vertex_packing::pack(attributes_, count, stride, target.data());
}

// The layout is made from the same list, sorted by id, that the packing above receives. The two
// must keep sharing one order, or the layout would no longer describe the packed bytes.
MeshVertexBufferLayoutRef Mesh::get_mesh_vertex_buffer_layout(MeshVertexBufferLayouts& layouts) const {
  return layouts.insert(MeshVertexBufferLayout::from_attributes(attributes_));
}

}  // namespace kelvra_mesh
