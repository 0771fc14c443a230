/*
 * Checks how a mesh's attributes become one interleaved vertex buffer layout, how equal layouts
 * are shared, and how a list of requested attributes is resolved against a layout. Each test
 * creates its own MeshVertexBufferLayouts and passes it to the mesh, which returns a reference to
 * the interned layout. Sharing and counts therefore depend only on the meshes made within that
 * test.
 */
#include "kelvra_mesh/vertex_buffer_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kelvra_mesh::vertex_buffer_layout_test {

using platform::gpu::VertexAttribute;
using platform::gpu::VertexFormat;
using platform::gpu::VertexStepMode;

// Normals are inserted before positions, so a layout that followed insertion order instead of id
// order would fail the packing test.
Mesh mesh_with(std::size_t vertices, bool uv_as_float32x3 = false) {
  Mesh mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
  const std::vector<std::array<float, 3>> triples(vertices, {0, 1, 2});
  mesh.insert_attribute(Mesh::ATTRIBUTE_NORMAL, triples);
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, triples);
  if (uv_as_float32x3) {
    // This attribute has id 2, the same as ATTRIBUTE_UV_0, so the two mesh variants have equal ids
    // and differ in format.
    mesh.insert_attribute(MeshVertexAttribute{"Vertex_Uv", 2, VertexFormat::Float32x3}, triples);
  } else {
    mesh.insert_attribute(Mesh::ATTRIBUTE_UV_0, std::vector<std::array<float, 2>>(vertices, {0, 1}));
  }
  return mesh;
}

TEST(MeshVertexBufferLayout, PacksAttributesInIdOrder) {
  MeshVertexBufferLayouts layouts;
  const MeshVertexBufferLayoutRef ref = mesh_with(3).get_mesh_vertex_buffer_layout(layouts);
  EXPECT_EQ(ref.attribute_ids(),
            (std::vector<MeshVertexAttributeId>{MeshVertexAttributeId(0), MeshVertexAttributeId(1),
                                                MeshVertexAttributeId(2)}));
  // Two Float32x3 attributes and one Float32x2 take 12 + 12 + 8 = 32 bytes per vertex.
  EXPECT_EQ(ref.layout().array_stride, 32u);
  EXPECT_EQ(ref.layout().step_mode, VertexStepMode::Vertex);
  // Each entry is format, offset, shader location. An offset is the sum of the sizes before it: 0,
  // then 12, then 12 + 12 = 24.
  EXPECT_EQ(ref.layout().attributes, (std::vector<VertexAttribute>{{VertexFormat::Float32x3, 0, 0},
                                                                   {VertexFormat::Float32x3, 12, 1},
                                                                   {VertexFormat::Float32x2, 24, 2}}));
  EXPECT_TRUE(ref.contains(Mesh::ATTRIBUTE_UV_0));
  EXPECT_FALSE(ref.contains(Mesh::ATTRIBUTE_TANGENT));
}

// Equal attribute sets share one object whatever the vertex counts; another format does not.
TEST(MeshVertexBufferLayouts, InternsEqualLayoutsOnce) {
  MeshVertexBufferLayouts layouts;
  const MeshVertexBufferLayoutRef a = mesh_with(3).get_mesh_vertex_buffer_layout(layouts);
  const MeshVertexBufferLayoutRef b = mesh_with(100).get_mesh_vertex_buffer_layout(layouts);
  const MeshVertexBufferLayoutRef c = mesh_with(3, true).get_mesh_vertex_buffer_layout(layouts);
  // A mesh without attributes still gets a valid layout, with stride 0, and takes an entry of its
  // own.
  const MeshVertexBufferLayoutRef empty =
      Mesh(platform::gpu::PrimitiveTopology::PointList, {}).get_mesh_vertex_buffer_layout(layouts);
  EXPECT_EQ(a, b);
  EXPECT_EQ(&a.get(), &b.get());
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
  EXPECT_FALSE(a == c);
  // With three components in the third attribute the stride is 3 * 12 = 36.
  EXPECT_EQ(c.layout().array_stride, 36u);
  EXPECT_EQ(empty.layout().array_stride, 0u);
  EXPECT_TRUE(empty.attribute_ids().empty());
  // Four meshes give three entries: a and b share one, c and the empty layout have one each.
  EXPECT_EQ(layouts.len(), 3u);
  EXPECT_EQ(a.use_count(), 3);  // a, b and the resource

  // A reference compares by identity, not content.
  const MeshVertexBufferLayoutRef loose(std::make_shared<const MeshVertexBufferLayout>(a.get()));
  EXPECT_FALSE(loose == a);
  EXPECT_EQ(loose.get(), a.get());
  // Interning looks up by content, so inserting an equal layout returns the existing object, and
  // the identity comparison with a holds.
  EXPECT_EQ(layouts.insert(loose.get()), a);
}

TEST(MeshVertexBufferLayout, GetLayoutUsesRequestedLocations) {
  MeshVertexBufferLayouts layouts;
  const MeshVertexBufferLayoutRef ref = mesh_with(3).get_mesh_vertex_buffer_layout(layouts);
  // The position is left out and the locations differ from the ids, so neither can be carried over
  // from the stored layout by accident.
  const VertexAttributeDescriptor request[] = {Mesh::ATTRIBUTE_NORMAL.at_shader_location(3),
                                               Mesh::ATTRIBUTE_UV_0.at_shader_location(5)};
  const auto layout = ref.get_layout(request);
  ASSERT_TRUE(layout.has_value());
  // The stride stays 32 and the offsets stay 12 and 24, because the buffer still holds the
  // positions that were not requested.
  EXPECT_EQ(layout->array_stride, 32u);
  EXPECT_EQ(layout->step_mode, VertexStepMode::Vertex);
  EXPECT_EQ(layout->attributes, (std::vector<VertexAttribute>{{VertexFormat::Float32x3, 12, 3},
                                                              {VertexFormat::Float32x2, 24, 5}}));

  // An empty request is no error: it yields the full stride with no attributes.
  const auto none = ref.get_layout({});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->array_stride, 32u);
  EXPECT_TRUE(none->attributes.empty());
}

TEST(MeshVertexBufferLayout, GetLayoutReportsFirstMissingAttribute) {
  MeshVertexBufferLayouts layouts;
  const MeshVertexBufferLayoutRef ref = mesh_with(3).get_mesh_vertex_buffer_layout(layouts);
  // The mesh has positions but neither tangents nor colours. The error names the tangent, the
  // first one that cannot be found.
  const VertexAttributeDescriptor request[] = {Mesh::ATTRIBUTE_POSITION.at_shader_location(0),
                                               Mesh::ATTRIBUTE_TANGENT.at_shader_location(1),
                                               Mesh::ATTRIBUTE_COLOR.at_shader_location(2)};
  const auto layout = ref.get_layout(request);
  ASSERT_FALSE(layout.has_value());
  // The layout lookup leaves the pipeline type unset, which both text forms print as None.
  EXPECT_EQ(layout.error(),
            (MissingVertexAttributeError{std::nullopt, MeshVertexAttributeId(4), "Vertex_Tangent"}));
  EXPECT_EQ(
      layout.error().to_string(),
      "Mesh is missing requested attribute: Vertex_Tangent (MeshVertexAttributeId(4), pipeline type: None)");
  EXPECT_EQ(layout.error().debug_string(),
            "MissingVertexAttributeError { pipeline_type: None, id: MeshVertexAttributeId(4), name: "
            "\"Vertex_Tangent\" }");
  // Once a pipeline type is set, the message shows it quoted inside Some(...).
  const MissingVertexAttributeError named{"PbrPipeline", MeshVertexAttributeId(5), "Vertex_Color"};
  EXPECT_EQ(named.to_string(),
            "Mesh is missing requested attribute: Vertex_Color (MeshVertexAttributeId(5), pipeline type: "
            "Some(\"PbrPipeline\"))");
}

}  // namespace kelvra_mesh::vertex_buffer_layout_test
