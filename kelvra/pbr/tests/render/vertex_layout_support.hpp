#pragma once

// Mesh vertex layouts and shader definition names for the pipeline specializers' tests.

#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <platform/gpu/descriptors.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_pbr::render::vertex_layout_support {

// A mesh layout of `attributes`, packed in the given order at locations 0, 1, ..., 16 bytes apart.
inline kelvra_mesh::MeshVertexBufferLayoutRef layout_of(std::initializer_list<kelvra_mesh::MeshVertexAttribute> attributes) {
  kelvra_mesh::MeshVertexBufferLayout layout;
  std::uint64_t offset = 0;
  std::uint32_t location = 0;
  for (const kelvra_mesh::MeshVertexAttribute& attribute : attributes) {
    layout.attribute_ids.push_back(attribute.id);
    layout.layout.attributes.push_back(platform::gpu::VertexAttribute{attribute.format, offset, location++});
    offset += 16;
  }
  layout.layout.array_stride = offset;
  return kelvra_mesh::MeshVertexBufferLayoutRef(
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(std::move(layout)));
}

// The definitions' names, in order.
inline std::vector<std::string> def_names(const std::vector<kelvra_shader::ShaderDefVal>& defs) {
  std::vector<std::string> names;
  names.reserve(defs.size());
  for (const auto& def : defs) names.push_back(def.name());
  return names;
}

}  // namespace kelvra_pbr::render::vertex_layout_support
