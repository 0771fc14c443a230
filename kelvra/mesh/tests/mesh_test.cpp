/*
 * Exercises the mesh container from insertion to the packed bytes: typed attribute lists go in,
 * are kept by id, and come out as an interleaved vertex buffer, with the indices as a separate
 * byte view. Lists may differ in length, so the smallest one sets the vertex count, and that count
 * limits what packing copies. Problems are observed from outside, differing lengths through
 * captured log records and refused input through the text of the panic. The helpers at the top
 * produce predictable values, so expected bytes can be worked out by hand.
 */
#include "kelvra_mesh/mesh.hpp"

#include <kelvra_image/image.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/vecmath/vec.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_mesh::mesh_test {

using platform::gpu::PrimitiveTopology;
using platform::testing::panic_text;
using Float3 = std::array<float, 3>;
using Float2 = std::array<float, 2>;
using Float4 = std::array<float, 4>;

Mesh triangle_list() { return Mesh(PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages()); }

// Keeps warnings sent to the mesh log target, in the order they were logged, so records from other
// code do not disturb the comparison. The capture must be created before the call whose warnings
// are wanted.
std::vector<std::string> mesh_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == MESH_LOG_TARGET)
      out.push_back(record.message);
  }
  return out;
}

// `len` is the length of the attribute being reported and `count` the smallest length found before
// it. An attribute of 3 after one of 4 therefore reads "(3)" and then "(4)".
std::string length_warning(std::string_view name, std::size_t len, std::size_t count) {
  return std::string(name) + " has a different vertex count (" + std::to_string(len) +
         ") than other attributes (" + std::to_string(count) +
         ") in this mesh, all attributes will be truncated to match the smallest.";
}

// The three components differ by quarters, which floats hold exactly at these sizes, so tests can
// compare with plain equality. float3s(3, 10) starts with {10, 10.25, 10.5}, and the next element
// is one higher throughout.
std::vector<Float3> float3s(std::size_t n, float base) {
  std::vector<Float3> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back({base + float(i), base + float(i) + 0.25f, base + float(i) + 0.5f});
  return out;
}

// One component rises while the other falls, so swapped components show up from the second element
// on: float2s(3, 100)[1] is {101, 99}.
std::vector<Float2> float2s(std::size_t n, float base) {
  std::vector<Float2> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({base + float(i), base - float(i)});
  return out;
}

// Copies the bytes out instead of casting the pointer, since an offset inside a packed vertex need
// not suit the alignment of T. There is no bounds check: the caller must keep offset + sizeof(T)
// within the vector.
template <class T>
T read_at(const std::vector<std::byte>& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

TEST(Mesh, NewMeshIsEmptyWithRaytracingOn) {
  const Mesh mesh(PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages::MAIN_WORLD |
                                                       kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  EXPECT_EQ(mesh.primitive_topology(), PrimitiveTopology::TriangleList);
  EXPECT_TRUE(mesh.enable_raytracing);
  EXPECT_TRUE(mesh.attributes().empty());
  EXPECT_FALSE(mesh.indices().has_value());
  EXPECT_FALSE(mesh.morph_targets().has_value());
  EXPECT_FALSE(mesh.morph_target_names().has_value());
  // The two usage flags passed above are combined with a bitwise or, and together they give 3.
  EXPECT_EQ(mesh.asset_usage.bits(), 3);

  const platform::log::CaptureLogs logs;
  EXPECT_EQ(mesh.count_vertices(), 0u);
  EXPECT_EQ(mesh.get_vertex_size(), 0u);
  EXPECT_EQ(mesh.get_vertex_buffer_size(), 0u);
  // With no attributes there are zero vertices to copy, so the filled target has to come back
  // unchanged and nothing is logged.
  std::vector<std::byte> target(8, std::byte{0xAB});
  mesh.write_packed_vertex_buffer_data(target);
  EXPECT_EQ(target, std::vector<std::byte>(8, std::byte{0xAB}));
  EXPECT_TRUE(mesh_warnings(logs).empty());
}

TEST(Mesh, BuiltInAttributes) {
  using platform::gpu::VertexFormat;
  // Pins name, id and format of each built-in attribute. The ids matter beyond lookup: packing
  // orders the attributes by id, so a changed id would move byte offsets within the vertex.
  const MeshVertexAttribute table[] = {
      {"Vertex_Position", 0, VertexFormat::Float32x3},    {"Vertex_Normal", 1, VertexFormat::Float32x3},
      {"Vertex_Uv", 2, VertexFormat::Float32x2},          {"Vertex_Uv_1", 3, VertexFormat::Float32x2},
      {"Vertex_Tangent", 4, VertexFormat::Float32x4},     {"Vertex_Color", 5, VertexFormat::Float32x4},
      {"Vertex_JointWeight", 6, VertexFormat::Float32x4}, {"Vertex_JointIndex", 7, VertexFormat::Uint16x4},
  };
  const MeshVertexAttribute built_in[] = {Mesh::ATTRIBUTE_POSITION,     Mesh::ATTRIBUTE_NORMAL,
                                          Mesh::ATTRIBUTE_UV_0,         Mesh::ATTRIBUTE_UV_1,
                                          Mesh::ATTRIBUTE_TANGENT,      Mesh::ATTRIBUTE_COLOR,
                                          Mesh::ATTRIBUTE_JOINT_WEIGHT, Mesh::ATTRIBUTE_JOINT_INDEX};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(built_in[i], table[i]) << i;
  EXPECT_EQ(MeshVertexAttributeId(4).debug_string(), "MeshVertexAttributeId(4)");
  // Compares against the largest 64-bit value, which an ordering on a narrower or signed number
  // would get wrong.
  EXPECT_LT(MeshVertexAttributeId(7), MeshVertexAttributeId(UINT64_MAX));
}

// Every variant's format and element size, and that the bytes are the elements as given.
TEST(VertexAttributeValues, VariantsKeepFormatSizeAndBytes) {
  using platform::gpu::VertexFormat;
  using Kind = VertexAttributeValues::Kind;
  struct Case {
    VertexAttributeValues values;
    Kind kind;
    VertexFormat format;
    std::size_t size;
  };
  // The same numbers are used for Snorm16x4 and Sint16x4 below. The data is identical, so the kind
  // alone tells the two apart.
  const std::vector<std::array<std::int16_t, 4>> shorts{{-1, 2, -3, 4}, {5, -6, 7, -8}};
  const std::vector<std::array<std::uint8_t, 2>> bytes{{1, 2}, {3, 4}, {5, 6}};
  const std::vector<std::uint32_t> words{7, 8};
  const std::vector<std::array<std::int32_t, 3>> ints{{1, -2, 3}};
  const Case cases[] = {
      {VertexAttributeValues::Uint32(words), Kind::Uint32, VertexFormat::Uint32, 4},
      {VertexAttributeValues::Sint32x3(ints), Kind::Sint32x3, VertexFormat::Sint32x3, 12},
      {VertexAttributeValues::Snorm16x4(shorts), Kind::Snorm16x4, VertexFormat::Snorm16x4, 8},
      {VertexAttributeValues::Sint16x4(shorts), Kind::Sint16x4, VertexFormat::Sint16x4, 8},
      {VertexAttributeValues::Unorm8x2(bytes), Kind::Unorm8x2, VertexFormat::Unorm8x2, 2},
      {VertexAttributeValues::Float32x4(std::vector<Float4>{{1, 2, 3, 4}}), Kind::Float32x4,
       VertexFormat::Float32x4, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.values.kind(), c.kind);
    EXPECT_EQ(c.values.format(), c.format);
    EXPECT_EQ(c.values.element_size(), c.size);
    // For the Unorm8x2 case this is 3 elements of 2 bytes, so 6 bytes in total.
    EXPECT_EQ(c.values.get_bytes().size(), c.values.len() * c.size);
  }
  const auto& snorm = cases[2].values;
  EXPECT_EQ(snorm.len(), 2u);
  // Two elements of four 16-bit values make 16 bytes. They equal the integers passed in, so the
  // normalized kind does not scale or convert what it stores.
  EXPECT_EQ(std::memcmp(snorm.get_bytes().data(), shorts.data(), 16), 0);
  EXPECT_EQ(cases[4].values.len(), 3u);
  EXPECT_EQ(cases[2].values.kind_name(), "Snorm16x4");
  // A typed view of another kind comes back empty; it neither converts the values nor panics.
  EXPECT_FALSE(cases[2].values.as_float3().has_value());
}

TEST(VertexAttributeValues, FromBytesRefusesPartialElements) {
  // Six bytes divide into neither one nor two 8-byte Float32x2 values, whereas the 8 bytes used
  // below make exactly two 4-byte Sint16x2 values.
  const std::vector<std::byte> six(6);
  EXPECT_EQ(
      VertexAttributeValues::from_bytes(VertexAttributeValues::Kind::Sint16x2, std::vector<std::byte>(8))
          .len(),
      2u);
  EXPECT_EQ(panic_text([&] {
              (void)VertexAttributeValues::from_bytes(VertexAttributeValues::Kind::Float32x2, six);
            }),
            "6 bytes are not a whole number of Float32x2 values (8 bytes each)");
  // The value 200 matches no kind. The test asks just for some panic, because "<no panic>" is the
  // text for a callable that finished normally.
  EXPECT_NE(panic_text([&] {
              (void)VertexAttributeValues::from_bytes(static_cast<VertexAttributeValues::Kind>(200), six);
            }),
            "<no panic>");
}

TEST(Mesh, InsertAttributeConvertsAndReplaces) {
  Mesh mesh = triangle_list();
  const std::vector<vecmath::Vec3> vectors{{1, 2, 3}, {4, 5, 6}};
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, vectors);
  const auto positions = mesh.attribute(Mesh::ATTRIBUTE_POSITION)->as_float3();
  ASSERT_TRUE(positions.has_value());
  EXPECT_EQ(std::vector<Float3>(positions->begin(), positions->end()),
            (std::vector<Float3>{{1, 2, 3}, {4, 5, 6}}));

  // Inserting under an id already present replaces the list, even with a different length: two
  // positions become three and the mesh still has one attribute.
  mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, float3s(3, 10));
  ASSERT_EQ(mesh.attributes().size(), 1u);
  EXPECT_EQ(mesh.attribute(MeshVertexAttributeId(0))->len(), 3u);
  EXPECT_EQ((*mesh.attribute(Mesh::ATTRIBUTE_POSITION)->as_float3())[0], (Float3{10, 10.25f, 10.5f}));

  mesh.insert_attribute(Mesh::ATTRIBUTE_UV_0, float2s(3, 0));
  mesh.insert_attribute(Mesh::ATTRIBUTE_COLOR, std::vector<Float4>{{1, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}});
  EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_UV_0)->kind(), VertexAttributeValues::Kind::Float32x2);
  EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_COLOR)->kind(), VertexAttributeValues::Kind::Float32x4);
  // An attribute that was never inserted is reported as a null pointer, so callers must check
  // before using the result.
  EXPECT_EQ(mesh.attribute(Mesh::ATTRIBUTE_NORMAL), nullptr);

  (*mesh.attribute_mut(Mesh::ATTRIBUTE_POSITION)->as_float3_mut())[0][0] = -1;
  EXPECT_EQ((*mesh.attribute(Mesh::ATTRIBUTE_POSITION)->as_float3())[0][0], -1);

  // The id 1000 is larger than those of position, UV and color, so the custom attribute ends up
  // last in the list.
  const MeshVertexAttribute custom{"Custom", 1000, platform::gpu::VertexFormat::Uint32};
  mesh.insert_attribute(custom, VertexAttributeValues::Uint32(std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_EQ(mesh.attributes().size(), 4u);
  EXPECT_EQ(mesh.attributes().back().attribute.name, "Custom");
}

TEST(Mesh, InsertAttributeFormatMismatchPanics) {
  Mesh mesh = triangle_list();
  EXPECT_EQ(panic_text([&] { mesh.insert_attribute(Mesh::ATTRIBUTE_POSITION, float2s(2, 0)); }),
            "Failed to insert attribute. Invalid attribute format for Vertex_Position. Given format is "
            "Float32x2 but "
            "expected Float32x3");
  // The list is empty and is refused all the same: the check compares formats and does not depend
  // on there being any elements.
  EXPECT_EQ(panic_text([&] {
              mesh.insert_attribute(
                  Mesh::ATTRIBUTE_JOINT_INDEX,
                  VertexAttributeValues::Uint16x2(std::vector<std::array<std::uint16_t, 2>>{}));
            }),
            "Failed to insert attribute. Invalid attribute format for Vertex_JointIndex. Given format is "
            "Uint16x2 but "
            "expected Uint16x4");
  // Both refused insertions happened before anything was stored, so the mesh has to be as empty as
  // it was at the start.
  EXPECT_TRUE(mesh.attributes().empty());
}

TEST(Mesh, CopiesAreDeep) {
  Mesh mesh = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, float3s(3, 0));
  mesh.insert_indices(Indices::U16({0, 1, 2}));
  mesh.set_morph_target_names({"smile", "frown"});
  // The handle is built from an id, so no image collection is needed to compare morph targets.
  mesh.set_morph_targets(kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(7)));
  Mesh copy = mesh;
  EXPECT_EQ(copy, mesh);
  (*copy.attribute_mut(Mesh::ATTRIBUTE_POSITION)->as_float3_mut())[1][1] = 99;
  // Element 1 of float3s(3, 0) has the middle component 0 + 1 + 0.25. Still reading 1.25 here
  // means that writing 99 into the copy did not reach the source.
  EXPECT_EQ((*mesh.attribute(Mesh::ATTRIBUTE_POSITION)->as_float3())[1][1], 1.25f);
  EXPECT_FALSE(copy == mesh);
  EXPECT_EQ(copy.morph_target_names(), (std::vector<std::string>{"smile", "frown"}));
  EXPECT_EQ(copy.morph_targets(), mesh.morph_targets());
}

// Lengths 4, 3, 3 warn once; 3, 4, 4 warn twice, the longer ones against the running count 3.
TEST(Mesh, CountVerticesWarnsAboutEveryDifferingAttribute) {
  struct Case {
    std::size_t position, normal, uv;
    std::vector<std::string> warnings;
  };
  // In the first case the count starts at 4 from the positions, drops to 3 with the first warning,
  // and then agrees with the UVs, which stay silent.
  const Case cases[] = {
      {4, 3, 3, {length_warning("Vertex_Normal", 3, 4)}},
      {3, 4, 4, {length_warning("Vertex_Normal", 4, 3), length_warning("Vertex_Uv", 4, 3)}},
      {2, 2, 2, {}},
  };
  for (const Case& c : cases) {
    // The UVs are inserted first, yet the expected warnings name the normals before them, because
    // the attributes are visited in id order.
    const Mesh mesh = triangle_list()
                          .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, float2s(c.uv, 0))
                          .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, float3s(c.position, 0))
                          .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, float3s(c.normal, 0));
    const platform::log::CaptureLogs logs;
    const std::size_t expected = std::min({c.position, c.normal, c.uv});
    EXPECT_EQ(mesh.count_vertices(), expected);
    EXPECT_EQ(mesh_warnings(logs), c.warnings);
  }
}

// Packing interleaves in id order whatever the insertion order, and copies only the common count.
TEST(Mesh, PacksInterleavedInIdOrder) {
  const Mesh mesh = triangle_list()
                        .with_inserted_attribute(Mesh::ATTRIBUTE_UV_0, float2s(3, 100))
                        .with_inserted_attribute(Mesh::ATTRIBUTE_NORMAL, float3s(3, 50))
                        .with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, float3s(4, 0));
  const platform::log::CaptureLogs logs;
  // One vertex takes 12 bytes of position, 12 of normal and 8 of UV, so 32. Three vertices give 96
  // bytes; the fourth position has no partner and is left out.
  EXPECT_EQ(mesh.get_vertex_size(), 32u);
  EXPECT_EQ(mesh.get_vertex_buffer_size(), 96u);
  // Four bytes more than needed, filled with a marker value, so a write past the last vertex would
  // be noticed.
  std::vector<std::byte> target(100, std::byte{0xEE});
  mesh.write_packed_vertex_buffer_data(target);
  for (std::size_t v = 0; v < 3; ++v) {
    EXPECT_EQ(read_at<Float3>(target, v * 32 + 0), float3s(4, 0)[v]);
    EXPECT_EQ(read_at<Float3>(target, v * 32 + 12), float3s(3, 50)[v]);
    EXPECT_EQ(read_at<Float2>(target, v * 32 + 24), float2s(3, 100)[v]);
  }
  for (std::size_t i = 96; i < 100; ++i) EXPECT_EQ(target[i], std::byte{0xEE}) << i;

  // Works on a copy, so `mesh` keeps its layout. The tangent id is higher than the UV id, which
  // places the tangent at offset 32 and widens the vertex to 48 bytes.
  const Mesh tangents = Mesh(mesh).with_inserted_attribute(
      Mesh::ATTRIBUTE_TANGENT, std::vector<Float4>{{1, 0, 0, -1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
  EXPECT_EQ(tangents.get_vertex_size(), 48u);
  std::vector<std::byte> wide(tangents.get_vertex_buffer_size());
  tangents.write_packed_vertex_buffer_data(wide);
  // Reads the tangent of the second vertex: one stride of 48 plus the offset of 32.
  EXPECT_EQ(read_at<Float4>(wide, 48 + 32), (Float4{0, 1, 0, 1}));
  EXPECT_EQ(read_at<Float2>(wide, 48 + 24), float2s(3, 100)[1]);
}

// Packing agrees with a byte-by-byte interleave for the common layouts and mixed element sizes,
// lists longer than the vertex count and counts spanning several blocks; the bytes after the last
// vertex stay untouched.
TEST(Mesh, PackingMatchesAPlainInterleave) {
  using platform::gpu::VertexFormat;
  using Kind = VertexAttributeValues::Kind;
  // Describes one attribute of a layout. `size` must be the byte size of one element of `kind`,
  // since both the source bytes and the expected offsets are computed from it.
  struct Column {
    MeshVertexAttribute attribute;
    Kind kind;
    std::size_t size;
    std::size_t extra;  // elements beyond the vertex count
  };
  const MeshVertexAttribute u8x2_a{"A", 10, VertexFormat::Uint8x2};
  const MeshVertexAttribute u8x2_b{"B", 11, VertexFormat::Uint8x2};
  const MeshVertexAttribute i32x3{"C", 12, VertexFormat::Sint32x3};
  const MeshVertexAttribute u16x4{"D", 13, VertexFormat::Uint16x4};
  const Column position{Mesh::ATTRIBUTE_POSITION, Kind::Float32x3, 12, 0};
  const Column normal{Mesh::ATTRIBUTE_NORMAL, Kind::Float32x3, 12, 0};
  const Column uv_0{Mesh::ATTRIBUTE_UV_0, Kind::Float32x2, 8, 0};
  const Column uv_1{Mesh::ATTRIBUTE_UV_1, Kind::Float32x2, 8, 0};
  const Column tangent{Mesh::ATTRIBUTE_TANGENT, Kind::Float32x4, 16, 0};
  const Column color{Mesh::ATTRIBUTE_COLOR, Kind::Float32x4, 16, 0};
  const Column weight{Mesh::ATTRIBUTE_JOINT_WEIGHT, Kind::Float32x4, 16, 0};
  const Column joint{Mesh::ATTRIBUTE_JOINT_INDEX, Kind::Uint16x4, 8, 0};
  // Takes the column by value and returns the altered copy, so the shared definitions above keep
  // an extra of 0.
  const auto longer = [](Column column, std::size_t extra) {
    column.extra = extra;
    return column;
  };
  // Columns must be listed in ascending id order, because the expected buffer assigns offsets in
  // list order while the mesh packs by id. Each layout also needs at least one column without
  // extra elements, or the vertex count would come out above `count`.
  const std::vector<std::vector<Column>> layouts{
      // The layouts of common meshes, packed vertex by vertex.
      {position, normal},
      {position, longer(normal, 1), uv_0},
      {position, normal, uv_0, longer(uv_1, 2)},
      {position, normal, uv_0, tangent},
      {longer(position, 1), normal, longer(uv_0, 1), tangent, color},
      {position, normal, uv_0, weight, joint},
      {position, normal, uv_0, tangent, weight, longer(joint, 1)},
      // Everything else.
      {position},
      {{Mesh::ATTRIBUTE_POSITION, Kind::Float32x3, 12, 1}, {u8x2_a, Kind::Uint8x2, 2, 0}},
      {{Mesh::ATTRIBUTE_POSITION, Kind::Float32x3, 12, 0},
       {u8x2_a, Kind::Uint8x2, 2, 2},
       {u8x2_b, Kind::Uint8x2, 2, 0}},
      {{Mesh::ATTRIBUTE_POSITION, Kind::Float32x3, 12, 0},
       {Mesh::ATTRIBUTE_NORMAL, Kind::Float32x3, 12, 3},
       {i32x3, Kind::Sint32x3, 12, 0},
       {u16x4, Kind::Uint16x4, 8, 1}},
      {{Mesh::ATTRIBUTE_TANGENT, Kind::Float32x4, 16, 0}, {i32x3, Kind::Sint32x3, 12, 0}},
      {position, normal, {i32x3, Kind::Sint32x3, 12, 0}},
  };
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{3001}}) {
    for (const std::vector<Column>& layout : layouts) {
      Mesh mesh = triangle_list();
      std::vector<std::vector<std::byte>> sources;
      std::size_t stride = 0;
      for (const Column& column : layout) {
        std::vector<std::byte> bytes((count + column.extra) * column.size);
        // The value is cut to one byte. Steps of 7 run through all 256 values before repeating, so
        // bytes taken from a neighbouring element differ from the right ones.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(i * 7 + column.size);
        sources.push_back(bytes);
        mesh.insert_attribute(column.attribute, VertexAttributeValues::from_bytes(column.kind, bytes));
        stride += column.size;
      }
      const platform::log::CaptureLogs logs;  // the longer lists warn
      ASSERT_EQ(mesh.count_vertices(), count);
      // The 16 bytes after the last vertex hold the same filler in both buffers, so the single
      // comparison at the end also catches writes beyond the vertices.
      std::vector<std::byte> expected(count * stride + 16, std::byte{0x5A});
      std::size_t offset = 0;
      for (std::size_t c = 0; c < layout.size(); ++c) {
        // Fills one column at a time, stepping by the stride in the buffer and by the element size
        // in the source. With position, normal and UV the stride is 32 and the UV offset 24, so
        // the UV of vertex 2 lands at byte 88.
        for (std::size_t v = 0; v < count; ++v) {
          std::memcpy(expected.data() + v * stride + offset, sources[c].data() + v * layout[c].size,
                      layout[c].size);
        }
        offset += layout[c].size;
      }
      std::vector<std::byte> target(expected.size(), std::byte{0x5A});
      mesh.write_packed_vertex_buffer_data(target);
      EXPECT_EQ(target, expected) << "count " << count << ", stride " << stride;
    }
  }
}

TEST(Mesh, PackingIntoAShortTargetPanicsWithoutWriting) {
  const Mesh mesh = triangle_list().with_inserted_attribute(Mesh::ATTRIBUTE_POSITION, float3s(3, 0));
  // One byte short of the 3 * 12 = 36 required. The size has to be checked before the first copy,
  // as the target must still hold its old bytes after the panic.
  std::vector<std::byte> target(35, std::byte{1});
  EXPECT_EQ(panic_text([&] { mesh.write_packed_vertex_buffer_data(target); }),
            "packed vertex data of 36 bytes does not fit a target of 35 bytes");
  EXPECT_EQ(target, std::vector<std::byte>(35, std::byte{1}));
}

TEST(Indices, BytesAndIteration) {
  Mesh mesh = triangle_list();
  // A mesh without indices yields no value at all, which is distinct from an empty byte range.
  EXPECT_FALSE(mesh.get_index_buffer_bytes().has_value());

  mesh.insert_indices(Indices::U16({0, 1, 2}));
  const auto u16 = *mesh.get_index_buffer_bytes();
  // Each 16-bit index takes two bytes with the low byte first, so index 1 appears as 1, 0.
  const std::vector<std::byte> expected{std::byte{0}, std::byte{0}, std::byte{1},
                                        std::byte{0}, std::byte{2}, std::byte{0}};
  EXPECT_EQ(std::vector<std::byte>(u16.begin(), u16.end()), expected);
  // The bytes are a view of the stored indices and not a copy. The view is used only before the
  // next insert_indices() call, which replaces that storage.
  EXPECT_EQ(u16.data(), static_cast<const void*>(mesh.indices()->as_u16()->data()));

  // 70000 is above 65535, the largest 16-bit value, so this list needs 32-bit indices: three of
  // them take 12 bytes.
  mesh.insert_indices(Indices::U32({0, 1, 70000}));
  EXPECT_EQ(mesh.get_index_buffer_bytes()->size(), 12u);
  EXPECT_FALSE(mesh.indices()->as_u16().has_value());

  IndicesIter iter = mesh.indices()->iter();
  EXPECT_EQ(iter.len(), 3u);
  // Iteration yields size_t whatever the stored width, and len() counts what is left, not the
  // original number.
  EXPECT_EQ(iter.next(), std::optional<std::size_t>(0));
  EXPECT_EQ(iter.len(), 2u);
  std::vector<std::size_t> rest;
  for (std::size_t index : iter) rest.push_back(index);
  EXPECT_EQ(rest, (std::vector<std::size_t>{1, 70000}));
  (void)iter.next();
  (void)iter.next();
  // The two discarded calls use up the remaining indices in case the loop walked a copy. After
  // that the iterator has to keep answering with no value, and its length stays at 0 instead of
  // wrapping around.
  EXPECT_EQ(iter.next(), std::nullopt);
  EXPECT_EQ(iter.len(), 0u);
}

}  // namespace kelvra_mesh::mesh_test
