/*
 * Builds vertex buffer layouts from mesh attributes, selects from them the attributes a caller
 * asks for, and lets equal layouts share one object. from_attributes packs the attributes in the
 * order given and records their ids; get_layout later finds the requested ids there and applies
 * the caller's shader locations. The interning set finds layouts by content, using fixed_hash and
 * equality. The handles it gives out are hashed by address instead, which fits because equal
 * layouts inserted into one set lead to the same object.
 */
#include "kelvra_mesh/vertex_buffer_layout.hpp"

#include <platform/base/hash.hpp>

#include <fmt/format.h>

namespace kelvra_mesh {

std::uint64_t vertex_buffer_layout_hash(const platform::gpu::VertexBufferLayout& layout) noexcept {
  using platform::base::hash_combine;
  // Values are mixed in one after another in a fixed order. Equal layouts must give equal hashes,
  // so nothing may be added here that layout equality ignores.
  std::uint64_t h = platform::base::hash_u64(layout.array_stride);
  h = hash_combine(h, static_cast<std::uint64_t>(layout.step_mode));
  h = hash_combine(h, layout.attributes.size());
  for (const platform::gpu::VertexAttribute& attribute : layout.attributes) {
    h = hash_combine(h, static_cast<std::uint64_t>(attribute.format));
    h = hash_combine(h, attribute.offset);
    h = hash_combine(h, attribute.shader_location);
  }
  return h;
}

std::string MissingVertexAttributeError::to_string() const {
  // An absent pipeline type is printed as None and a present one as Some("..."). Errors from
  // get_layout leave it absent.
  return fmt::format("Mesh is missing requested attribute: {} ({}, pipeline type: {})", name,
                     id.debug_string(),
                     pipeline_type ? fmt::format("Some(\"{}\")", *pipeline_type) : std::string("None"));
}

std::string MissingVertexAttributeError::debug_string() const {
  // The doubled braces are fmt's escape for single braces in the output.
  return fmt::format("MissingVertexAttributeError {{ pipeline_type: {}, id: {}, name: \"{}\" }}",
                     pipeline_type ? fmt::format("Some(\"{}\")", *pipeline_type) : std::string("None"),
                     id.debug_string(), name);
}

// Packs the attributes without gaps and numbers the locations from 0. For Float32x3, Float32x3 and
// Float32x2 the offsets are 0, 12 and 24, the locations 0, 1 and 2, and the stride 32.
MeshVertexBufferLayout MeshVertexBufferLayout::from_attributes(
    std::span<const MeshAttributeData> attributes) {
  MeshVertexBufferLayout out;
  out.attribute_ids.reserve(attributes.size());
  out.layout.attributes.reserve(attributes.size());
  std::uint64_t offset = 0;
  std::uint32_t location = 0;
  for (const MeshAttributeData& data : attributes) {
    // The ids and the layout attributes are appended together, so one index means the same
    // attribute in both lists. get_layout relies on this.
    out.attribute_ids.push_back(data.attribute.id);
    out.layout.attributes.push_back(platform::gpu::VertexAttribute{data.attribute.format, offset, location});
    offset += platform::gpu::vertex_format_size(data.attribute.format);
    ++location;
  }
  // After the loop the offset is the size of one whole vertex; with no attributes it is 0.
  out.layout.array_stride = offset;
  out.layout.step_mode = platform::gpu::VertexStepMode::Vertex;
  return out;
}

bool MeshVertexBufferLayout::contains(MeshVertexAttributeId id) const noexcept {
  for (MeshVertexAttributeId held : attribute_ids) {
    if (held == id) return true;
  }
  return false;
}

platform::base::Expected<platform::gpu::VertexBufferLayout, MissingVertexAttributeError>
MeshVertexBufferLayout::get_layout(std::span<const VertexAttributeDescriptor> attribute_descriptors) const {
  platform::gpu::VertexBufferLayout out;
  // The stride stays that of the full vertex even when few attributes are requested, because the
  // buffer still holds the others in between.
  out.array_stride = layout.array_stride;
  out.step_mode = layout.step_mode;
  out.attributes.reserve(attribute_descriptors.size());
  for (const VertexAttributeDescriptor& descriptor : attribute_descriptors) {
    std::size_t j = 0;
    while (j < attribute_ids.size() && attribute_ids[j] != descriptor.id) ++j;
    // The second test covers a layout whose attribute list is shorter than its id list. The first
    // descriptor not found ends the call with its id and name in the error.
    if (j == attribute_ids.size() || j >= layout.attributes.size()) {
      return platform::base::Unexpected(
          MissingVertexAttributeError{std::nullopt, descriptor.id, descriptor.name});
    }
    // Format and offset come from the mesh, the location from the descriptor, and the order
    // follows the descriptors. With the packing above, asking only for the third attribute at
    // location 1 gives offset 24 and location 1.
    out.attributes.push_back(platform::gpu::VertexAttribute{
        layout.attributes[j].format, layout.attributes[j].offset, descriptor.shader_location});
  }
  return out;
}

std::uint64_t MeshVertexBufferLayout::fixed_hash() const noexcept {
  std::uint64_t h = vertex_buffer_layout_hash(layout);
  h = platform::base::hash_combine(h, attribute_ids.size());
  // The ids count too: two meshes may have the same formats and offsets while the attributes mean
  // different things.
  for (MeshVertexAttributeId id : attribute_ids) h = platform::base::hash_combine(h, id.value);
  return h;
}

std::uint64_t MeshVertexBufferLayoutRef::fixed_hash() const noexcept {
  // Hashes the address, not the content, so equal layouts held in two separate objects generally
  // hash differently.
  return platform::base::hash_u64(reinterpret_cast<std::uintptr_t>(layout_.get()));
}

// ---- Interning ----------------------------------------------------------------------------------

namespace layout_interning {

using SharedLayout = std::shared_ptr<const MeshVertexBufferLayout>;

// Looks shared layouts up by content, with a plain layout as the probe.
struct LayoutContentHash {
  using is_transparent = void;
  // Must give the same value as the overload for a plain layout, or a lookup with a plain layout
  // would miss its shared equal. The pointer must not be null.
  std::size_t operator()(const SharedLayout& layout) const noexcept {
    return static_cast<std::size_t>(layout->fixed_hash());
  }
  std::size_t operator()(const MeshVertexBufferLayout& layout) const noexcept {
    return static_cast<std::size_t>(layout.fixed_hash());
  }
};

struct LayoutContentEq {
  using is_transparent = void;
  static const MeshVertexBufferLayout& of(const SharedLayout& layout) noexcept { return *layout; }
  static const MeshVertexBufferLayout& of(const MeshVertexBufferLayout& layout) noexcept { return layout; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    // Compares the layouts themselves, whichever mix of shared pointer and plain layout is passed.
    return of(a) == of(b);
  }
};

}  // namespace layout_interning

// Set is completed only in this source file, so the constructor, destructor and moves, which may
// have to destroy one through the unique_ptr, are defined below it.
struct MeshVertexBufferLayouts::Set {
  platform::base::HashSet<layout_interning::SharedLayout, layout_interning::LayoutContentHash,
                          layout_interning::LayoutContentEq>
      layouts;
};

MeshVertexBufferLayouts::MeshVertexBufferLayouts() : set_(std::make_unique<Set>()) {}
MeshVertexBufferLayouts::~MeshVertexBufferLayouts() = default;
MeshVertexBufferLayouts::MeshVertexBufferLayouts(MeshVertexBufferLayouts&&) noexcept = default;
MeshVertexBufferLayouts& MeshVertexBufferLayouts::operator=(MeshVertexBufferLayouts&&) noexcept = default;

MeshVertexBufferLayoutRef MeshVertexBufferLayouts::insert(const MeshVertexBufferLayout& layout) {
  // A moved-from object has no set, so inserting into it starts a new one.
  if (!set_) set_ = std::make_unique<Set>();
  // Searching with the plain layout avoids allocating a shared copy when an equal one is already
  // held.
  const auto found = set_->layouts.find(layout);
  if (found != set_->layouts.end()) return MeshVertexBufferLayoutRef(*found);
  layout_interning::SharedLayout shared = std::make_shared<const MeshVertexBufferLayout>(layout);
  // The set takes its own reference before `shared` is moved into the result; in the opposite
  // order a null pointer would be hashed.
  set_->layouts.insert(shared);
  return MeshVertexBufferLayoutRef(std::move(shared));
}

// A moved-from object counts as empty.
std::size_t MeshVertexBufferLayouts::len() const noexcept { return set_ ? set_->layouts.size() : 0; }

}  // namespace kelvra_mesh
