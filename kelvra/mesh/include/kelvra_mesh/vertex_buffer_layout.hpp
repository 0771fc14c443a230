#pragma once

// The vertex-buffer layout of a mesh's packed vertices, interned so that every mesh with the same
// attribute set shares one layout object, and the layouts pipelines ask for with shader locations
// of their own.

#include "kelvra_mesh/mesh.hpp"

#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_mesh {

// Content hash of a GPU vertex-buffer layout (stride, step mode, every attribute), for cache keys.
[[nodiscard]] std::uint64_t vertex_buffer_layout_hash(
    const platform::gpu::VertexBufferLayout& layout) noexcept;

// One attribute a pipeline asks for, at a shader location of its choosing.
struct VertexAttributeDescriptor {
  std::uint32_t shader_location = 0;
  MeshVertexAttributeId id;
  std::string_view name;

  friend bool operator==(const VertexAttributeDescriptor&, const VertexAttributeDescriptor&) = default;
};

// A requested attribute that the mesh lacks.
struct MissingVertexAttributeError {
  // The requesting pipeline type; absent when made by `get_layout`.
  std::optional<std::string_view> pipeline_type;
  MeshVertexAttributeId id;
  std::string_view name;

  // "Mesh is missing requested attribute: Vertex_Tangent (MeshVertexAttributeId(4), pipeline type: None)".
  [[nodiscard]] std::string to_string() const;
  // `MissingVertexAttributeError { pipeline_type: None, id: MeshVertexAttributeId(4), name: "Vertex_Tangent"
  // }`.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const MissingVertexAttributeError&, const MissingVertexAttributeError&) = default;
};

// The packed layout of a mesh's attributes: entry i of `attribute_ids` is entry i of
// `layout.attributes`. Compared and hashed by content.
struct MeshVertexBufferLayout {
  std::vector<MeshVertexAttributeId> attribute_ids;
  platform::gpu::VertexBufferLayout layout;

  // The layout of `attributes` packed in their order (a mesh's ascending id order).
  [[nodiscard]] static MeshVertexBufferLayout from_attributes(std::span<const MeshAttributeData> attributes);

  [[nodiscard]] bool contains(MeshVertexAttributeId id) const noexcept;
  [[nodiscard]] bool contains(const MeshVertexAttribute& attribute) const noexcept {
    return contains(attribute.id);
  }
  // The layout of exactly the requested attributes, at their requested locations, with the whole
  // packed stride; the first requested attribute this layout lacks is the error.
  [[nodiscard]] platform::base::Expected<platform::gpu::VertexBufferLayout, MissingVertexAttributeError>
  get_layout(std::span<const VertexAttributeDescriptor> attribute_descriptors) const;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  friend bool operator==(const MeshVertexBufferLayout&, const MeshVertexBufferLayout&) = default;
};

// A shared, read-only reference to one interned layout. Equal exactly when both refer to the same
// object, and hashed by its address; copying only counts the reference.
class MeshVertexBufferLayoutRef {
 public:
  explicit MeshVertexBufferLayoutRef(std::shared_ptr<const MeshVertexBufferLayout> layout) noexcept
      : layout_(std::move(layout)) {}

  [[nodiscard]] const MeshVertexBufferLayout& get() const noexcept { return *layout_; }
  [[nodiscard]] const MeshVertexBufferLayout& operator*() const noexcept { return *layout_; }
  [[nodiscard]] const MeshVertexBufferLayout* operator->() const noexcept { return layout_.get(); }

  [[nodiscard]] const std::vector<MeshVertexAttributeId>& attribute_ids() const noexcept {
    return layout_->attribute_ids;
  }
  [[nodiscard]] const platform::gpu::VertexBufferLayout& layout() const noexcept { return layout_->layout; }
  [[nodiscard]] bool contains(MeshVertexAttributeId id) const noexcept { return layout_->contains(id); }
  [[nodiscard]] bool contains(const MeshVertexAttribute& attribute) const noexcept {
    return layout_->contains(attribute.id);
  }
  [[nodiscard]] platform::base::Expected<platform::gpu::VertexBufferLayout, MissingVertexAttributeError>
  get_layout(std::span<const VertexAttributeDescriptor> attribute_descriptors) const {
    return layout_->get_layout(attribute_descriptors);
  }
  // How many references share the layout, the resource's own included.
  [[nodiscard]] long use_count() const noexcept { return layout_.use_count(); }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  friend bool operator==(const MeshVertexBufferLayoutRef& a, const MeshVertexBufferLayoutRef& b) noexcept {
    return a.layout_ == b.layout_;
  }

 private:
  std::shared_ptr<const MeshVertexBufferLayout> layout_;
};

// The render world's interner of mesh layouts. Entries are never removed: every distinct layout
// seen stays interned for the program's life.
struct MeshVertexBufferLayouts {
  MeshVertexBufferLayouts();
  ~MeshVertexBufferLayouts();
  MeshVertexBufferLayouts(MeshVertexBufferLayouts&&) noexcept;
  MeshVertexBufferLayouts& operator=(MeshVertexBufferLayouts&&) noexcept;

  // The reference of the interned layout equal to `layout`, interning a copy when there is none.
  [[nodiscard]] MeshVertexBufferLayoutRef insert(const MeshVertexBufferLayout& layout);
  // Number of distinct layouts interned.
  [[nodiscard]] std::size_t len() const noexcept;

 private:
  struct Set;
  std::unique_ptr<Set> set_;
};

}  // namespace kelvra_mesh
