/*
 * Builds small glTF documents in memory and checks how their accessors turn into mesh vertex
 * attributes, and which error text comes back when they can't. A test adds storage to a
 * DocumentBuilder, gets an accessor index back, and passes it through convert, which runs
 * convert_attribute and yields either an attribute paired with its value list or an error. The two
 * table tests keep a function per case rather than a ready index, because an index has meaning
 * only in the document that produced it. Expected values and messages are compared in full, so a
 * change of rounding or wording in the converter shows up here.
 */
#include "kelvra_gltf/vertex_attributes.hpp"

#include "gltf_document_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvra_gltf::vertex_attributes_test {

using gltf_document_support::DocumentBuilder;
using kelvra_mesh::Mesh;
using kelvra_mesh::MeshVertexAttribute;
using kelvra_mesh::VertexAttributeValues;
using platform::gltf::ByteBudget;
using platform::gltf::Index;
using vertex_attributes::ConvertedAttribute;

// Has namespace scope so that the default argument of convert can bind a reference to it.
const loader::CustomVertexAttributes NO_CUSTOM;

// Fills in the document, its blocks and a budget, so that a test states only what it varies.
platform::base::Expected<ConvertedAttribute, ConvertAttributeError> convert(
    const DocumentBuilder& b, std::string_view semantic, Index accessor, bool flip = false,
    const loader::CustomVertexAttributes& custom = NO_CUSTOM, std::uint64_t budget_bytes = ByteBudget::DEFAULT_BYTES) {
  // A new budget for each call: what one conversion spends can't make a later one in the same test
  // fail.
  ByteBudget budget(budget_bytes);
  return convert_attribute(semantic, accessor, b.document, b.blocks(), custom, flip, budget);
}

// Positions, normals and tangents turn with the flag, by sign bits; colours never do.
TEST(GltfVertexAttributes, TheFlagTurnsPositionsNormalsAndTangentsOnly) {
  DocumentBuilder b;
  // The second, all-zero element is there for the sign checks below.
  const Index triple = b.add<float, 3>({{1, 2, 3}, {0, 0, 0}});
  const Index tangent = b.add<float, 4>({{1, 0, 0, -1}});
  const Index colour = b.add<float, 3>({{0.5F, 0.25F, 1}});

  const auto flipped = convert(b, "POSITION", triple, true);
  ASSERT_TRUE(flipped.has_value());
  EXPECT_EQ(flipped->first, Mesh::ATTRIBUTE_POSITION);
  const auto positions = *flipped->second.as_float3();
  // The flag negates x and z and keeps y, which is a half turn about the y axis.
  EXPECT_EQ(positions[0], (std::array<float, 3>{-1, 2, -3}));
  // Since -0.0F == 0.0F, an equality check can't tell a flipped sign bit from an untouched zero.
  // The signs are therefore read directly: set on x and z, clear on y.
  EXPECT_TRUE(std::signbit(positions[1][0]) && !std::signbit(positions[1][1]) && std::signbit(positions[1][2]));
  // data() points at the first element, so the comparison covers {1, 2, 3} alone. The temporary
  // result lives until the end of the full expression, long enough for the pointer to stay valid.
  EXPECT_EQ(*convert(b, "POSITION", triple, false)->second.as_float3()->data(), (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(convert(b, "NORMAL", triple, true)->second.as_float3()->front(), (std::array<float, 3>{-1, 2, -3}));

  const auto tangents = convert(b, "TANGENT", tangent, true);
  ASSERT_TRUE(tangents.has_value());
  const std::array<float, 4> t = tangents->second.as_float4()->front();
  // A tangent's w holds its handedness in glTF. A half turn is no mirroring, so w stays -1 while x
  // and z change sign. The -0.0F here would also equal a plain 0, hence the sign checks that
  // follow.
  EXPECT_EQ(t, (std::array<float, 4>{-1, 0, -0.0F, -1}));
  EXPECT_TRUE(std::signbit(t[2]));
  EXPECT_FALSE(std::signbit(t[1]));

  const auto colours = convert(b, "COLOR_0", colour, true);
  ASSERT_TRUE(colours.has_value());
  // The stored colour has three components; the fourth is filled with 1. With the flag on, 0.5 and
  // 1 would have come out negative if colours were turned like positions.
  EXPECT_EQ(colours->second.as_float4()->front(), (std::array<float, 4>{0.5F, 0.25F, 1, 1}));
}

// One successful conversion: what is stored, under which semantic, and the attribute and list it
// must give. The name appears in failure messages to tell the cases apart.
struct ConversionCase {
  const char* name;
  std::string semantic;
  std::function<Index(DocumentBuilder&)> accessor;
  MeshVertexAttribute attribute;
  VertexAttributeValues values;
};

// Returns a function that adds the elements to whichever document it is later given. T and N have
// to be spelled out at the call, as they can't be deduced from nested braces.
template <class T, std::size_t N>
std::function<Index(DocumentBuilder&)> stored(std::vector<std::array<T, N>> elements, bool normalized = false) {
  // Captures by copy, because the parameters are gone by the time a test loop calls the function.
  return [elements, normalized](DocumentBuilder& b) { return b.add<T, N>(elements, normalized); };
}

TEST(GltfVertexAttributes, StoredValuesBecomeTheAttributesList) {
  using A = std::array<float, 4>;
  // Normalised values are expected as the integer times a float constant, since dividing could
  // round the last bit differently. At the top of the range the product still rounds to exactly 1:
  // 255 * 0.003921569F gives 1.0F, as the byte colours and UVs require, and 65535 * 1.5259022e-05F
  // does too, which is why the weights case can simply say 1.0F.
  const std::vector<ConversionCase> cases = {
      {"normalised RGBA bytes scale by the float nearest 1/255", "COLOR_0",
       stored<std::uint8_t, 4>({{255, 0, 128, 255}}, true), Mesh::ATTRIBUTE_COLOR,
       VertexAttributeValues::Float32x4(std::vector<A>{{1.0F, 0.0F, 128 * 0.003921569F, 1.0F}})},
      {"normalised RGB shorts gain alpha 1", "COLOR_0", stored<std::uint16_t, 3>({{65535, 0, 0}}, true),
       Mesh::ATTRIBUTE_COLOR, VertexAttributeValues::Float32x4(std::vector<A>{{65535 * 1.5259022e-05F, 0, 0, 1}})},
      {"four float colours as stored", "COLOR_0", stored<float, 4>({{0.1F, 0.2F, 0.3F, 0.4F}}),
       Mesh::ATTRIBUTE_COLOR, VertexAttributeValues::Float32x4(std::vector<A>{{0.1F, 0.2F, 0.3F, 0.4F}})},
      {"byte joints widen to 16 bits", "JOINTS_0", stored<std::uint8_t, 4>({{3, 0, 255, 1}}),
       Mesh::ATTRIBUTE_JOINT_INDEX,
       VertexAttributeValues::Uint16x4(std::vector<std::array<std::uint16_t, 4>>{{3, 0, 255, 1}})},
      {"16-bit joints as stored", "JOINTS_0", stored<std::uint16_t, 4>({{300, 2, 1, 0}}),
       Mesh::ATTRIBUTE_JOINT_INDEX,
       VertexAttributeValues::Uint16x4(std::vector<std::array<std::uint16_t, 4>>{{300, 2, 1, 0}})},
      {"normalised 16-bit weights", "WEIGHTS_0", stored<std::uint16_t, 4>({{65535, 0, 0, 0}}, true),
       Mesh::ATTRIBUTE_JOINT_WEIGHT, VertexAttributeValues::Float32x4(std::vector<A>{{1.0F, 0, 0, 0}})},
      {"float weights as stored", "WEIGHTS_0", stored<float, 4>({{0.5F, 0.5F, 0, 0}}), Mesh::ATTRIBUTE_JOINT_WEIGHT,
       VertexAttributeValues::Float32x4(std::vector<A>{{0.5F, 0.5F, 0, 0}})},
      {"second UV set", "TEXCOORD_1", stored<float, 2>({{0.25F, 0.75F}}), Mesh::ATTRIBUTE_UV_1,
       VertexAttributeValues::Float32x2(std::vector<std::array<float, 2>>{{0.25F, 0.75F}})},
      {"normalised byte UVs", "TEXCOORD_0", stored<std::uint8_t, 2>({{255, 0}}, true), Mesh::ATTRIBUTE_UV_0,
       VertexAttributeValues::Float32x2(std::vector<std::array<float, 2>>{{1.0F, 0.0F}})},
  };
  for (const ConversionCase& c : cases) {
    DocumentBuilder b;
    const Index accessor = c.accessor(b);
    // The flag is on for the whole table, so the cases also show that colours, joints, weights and
    // UVs come through it unchanged.
    const auto converted = convert(b, c.semantic, accessor, true);
    // An assertion, not an expectation, because the lines below dereference the result. The
    // streamed error() is evaluated only when the assertion fails, so it isn't read from a
    // successful result.
    ASSERT_TRUE(converted.has_value()) << c.name << ": " << converted.error().to_string();
    EXPECT_EQ(converted->first, c.attribute) << c.name;
    EXPECT_EQ(converted->second, c.values) << c.name;
  }
}

TEST(GltfVertexAttributes, ACustomSemanticIsFoundWithoutItsUnderscore) {
  DocumentBuilder b;
  const Index accessor = b.add<float, 3>({{1, 2, 3}});
  static constexpr MeshVertexAttribute BARYCENTRIC{"Vertex_Barycentric", 900,
                                                   platform::gpu::VertexFormat::Float32x3};
  loader::CustomVertexAttributes custom;
  // The key has no underscore, while the semantic passed to convert does.
  custom.emplace("BARYCENTRIC", BARYCENTRIC);
  // Custom attributes are never turned.
  const auto converted = convert(b, "_BARYCENTRIC", accessor, true, custom);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->first, BARYCENTRIC);
  EXPECT_EQ(converted->second.as_float3()->front(), (std::array<float, 3>{1, 2, 3}));
  // Without the map entry the same accessor is refused, and the message quotes the semantic with
  // its underscore.
  EXPECT_EQ(convert(b, "_BARYCENTRIC", accessor).error().to_string(), "Unknown vertex attribute _BARYCENTRIC");
  // The lookup is case sensitive: the lower-case spelling doesn't match the key even though the
  // map is passed.
  EXPECT_EQ(convert(b, "_barycentric", accessor, false, custom).error().to_string(),
            "Unknown vertex attribute _barycentric");
}

// One refused conversion and the complete message it must produce.
struct ErrorCase {
  const char* name;
  std::string semantic;
  std::function<Index(DocumentBuilder&)> accessor;
  std::string text;
  // Last and defaulted so that a case can leave it out. The byte budget case sets 31: two RGBA
  // byte colours become two Float32x4 values, 2 * 16 = 32 bytes, one too many. Their 8 stored
  // bytes would fit, so it is the converted size that counts.
  std::uint64_t budget = ByteBudget::DEFAULT_BYTES;
};

// Pads the document with unused accessors so the one under test gets the index `at`.
std::function<Index(DocumentBuilder&)> at_index(Index at, std::function<Index(DocumentBuilder&)> make) {
  // With at = 4, fillers take the indices 0 to 3 and make then adds number 4. A non-zero index
  // proves that the message reports the real accessor and not a constant 0. The document must not
  // already hold more than `at` accessors.
  return [at, make](DocumentBuilder& b) {
    while (b.document.accessors.size() < at) b.add<float, 1>({{0}});
    return make(b);
  };
}

// Describes elements without giving them storage. The caller adds a view or sparse data, or leaves
// both out to provoke an error.
platform::gltf::Accessor accessor_of(platform::gltf::ComponentType component, platform::gltf::AccessorType type,
                                     std::uint64_t count) {
  platform::gltf::Accessor a;
  a.component_type = component;
  a.type = type;
  a.count = count;
  return a;
}

TEST(GltfVertexAttributes, FailuresSayWhatWentWrong) {
  using platform::gltf::AccessorType;
  using platform::gltf::ComponentType;
  // Most cases break one thing and keep the rest valid, so the message can be traced to that one
  // cause. The set number 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 and
  // pass for WEIGHTS_0, which is a known attribute.
  const std::vector<ErrorCase> cases = {
      {"bytes under COLOR_0 without normalized", "COLOR_0", stored<std::uint8_t, 4>({{255, 0, 128, 255}}),
       "Vertex attribute COLOR_0 has format Uint8x4 but expected Float32x4 for target attribute Vertex_Color"},
      {"normalised shorts under JOINTS_0", "JOINTS_0", stored<std::uint16_t, 4>({{1, 2, 3, 4}}, true),
       "Vertex attribute JOINTS_0 has format Unorm16x4 but expected Uint16x4 for target attribute "
       "Vertex_JointIndex"},
      {"three floats under TANGENT", "TANGENT", stored<float, 3>({{1, 0, 0}}),
       "Vertex attribute TANGENT has format Float32x3 but expected Float32x4 for target attribute Vertex_Tangent"},
      {"four floats under POSITION", "POSITION", stored<float, 4>({{1, 0, 0, 1}}),
       "Vertex attribute POSITION has format Float32x4 but expected Float32x3 for target attribute "
       "Vertex_Position"},
      {"RGB shorts without normalized", "COLOR_0", at_index(4, stored<std::uint16_t, 3>({{1, 2, 3}})),
       "Unsupported vertex attribute format in accessor 4"},
      {"RGB bytes as stored", "NORMAL", stored<std::uint8_t, 3>({{1, 2, 3}}),
       "Unsupported vertex attribute format in accessor 0"},
      {"normalised floats, even with no data", "POSITION",
       [](DocumentBuilder& b) {
         // There is no view behind these 1000 elements, yet the expected error is about the
         // format, so the format has to be judged before the data is looked for.
         auto a = accessor_of(ComponentType::Float, AccessorType::Vec3, 1000);
         a.normalized = true;
         return b.add_accessor(a);
       },
       "Unsupported vertex attribute format in accessor 0"},
      {"signed short triples", "POSITION", stored<std::int16_t, 3>({{1, 2, 3}}),
       "Unsupported vertex attribute format in accessor 0"},
      {"a matrix", "POSITION", stored<float, 16>({{}}), "Unsupported vertex attribute format in accessor 0"},
      {"no view and no sparse storage", "POSITION",
       at_index(9, [](DocumentBuilder& b) { return b.add_accessor(accessor_of(ComponentType::Float, AccessorType::Vec3, 3)); }),
       "Malformed vertex attribute data in accessor 9"},
      {"an accessor past the document", "POSITION", [](DocumentBuilder&) { return Index{7}; },
       "Malformed vertex attribute data in accessor 7"},
      {"a window past its view", "POSITION",
       [](DocumentBuilder& b) {
         const Index a = b.add<float, 3>({{1, 2, 3}});
         // The view holds one element of 12 bytes; two would need 24.
         b.document.accessors[a].count = 2;
         return a;
       },
       "Malformed vertex attribute data in accessor 0"},
      {"a view past its buffer", "POSITION",
       [](DocumentBuilder& b) {
         const Index a = b.add<float, 3>({{1, 2, 3}});
         // The accessor still needs only the first 12 bytes, which exist. The view itself must be
         // checked against its buffer for this to fail.
         b.document.buffer_views[0].byte_length = 1u << 30;
         return a;
       },
       "Malformed vertex attribute data in accessor 0"},
      {"a view of a buffer that was not loaded", "POSITION",
       [](DocumentBuilder& b) {
         const Index a = b.add<float, 3>({{1, 2, 3}});
         b.document.buffer_views[0].buffer = 3;
         return a;
       },
       "Malformed vertex attribute data in accessor 0"},
      {"a stride below the element size", "POSITION",
       [](DocumentBuilder& b) {
         const Index a = b.add<float, 3>({{1, 2, 3}, {4, 5, 6}});
         // Elements take 12 bytes. With a stride of 8 the second would end at byte 20, inside the
         // 24 stored, so a bounds check alone would let the overlap through.
         b.document.buffer_views[0].byte_stride = 8;
         return a;
       },
       "Malformed vertex attribute data in accessor 0"},
      {"a list past the byte budget", "COLOR_0", stored<std::uint8_t, 4>({{1, 2, 3, 4}, {5, 6, 7, 8}}, true),
       "Malformed vertex attribute data in accessor 0", 31},
      {"a third UV set", "TEXCOORD_2", stored<float, 2>({{0, 0}}), "Unknown vertex attribute TEXCOORD_2"},
      {"a second colour set", "COLOR_1", stored<float, 4>({{0, 0, 0, 0}}), "Unknown vertex attribute COLOR_1"},
      {"a second joint set", "JOINTS_1", stored<std::uint16_t, 4>({{0, 0, 0, 0}}), "Unknown vertex attribute JOINTS_1"},
      {"a set number past 32 bits", "WEIGHTS_4294967296", stored<float, 4>({{0, 0, 0, 0}}),
       "Unknown vertex attribute WEIGHTS_4294967296"},
      {"a name the engine has no attribute for", "FOG", stored<float, 1>({{0}}), "Unknown vertex attribute FOG"},
  };
  for (const ErrorCase& c : cases) {
    // A new document per case keeps the accessor numbers in the expected texts right: the first
    // one added is 0.
    DocumentBuilder b;
    const Index accessor = c.accessor(b);
    const auto converted = convert(b, c.semantic, accessor, false, NO_CUSTOM, c.budget);
    // Stops the test on an unexpected success, since there would be no error to read below.
    ASSERT_FALSE(converted.has_value()) << c.name;
    EXPECT_EQ(converted.error().to_string(), c.text) << c.name;
  }
}

// A sparse accessor without a view reads as zeros off its indices; a stride of 0 reads packed and a
// larger one steps over interleaved data.
TEST(GltfVertexAttributes, SparseAndStridedStorage) {
  using platform::gltf::AccessorType;
  using platform::gltf::ComponentType;
  DocumentBuilder b;
  // Of the four elements, numbers 1 and 3 are replaced by the values below, in that order.
  const std::vector<std::uint16_t> indices = {1, 3};
  const std::vector<std::array<float, 3>> values = {{1, 2, 3}, {4, 5, 6}};
  platform::gltf::Accessor sparse = accessor_of(ComponentType::Float, AccessorType::Vec3, 4);
  // Two entries: 2 indices of 2 bytes make the 4-byte view, 2 values of 12 bytes the 24-byte one.
  // Braced initialisers run left to right, so the index view is added first.
  sparse.sparse = platform::gltf::Sparse{
      2, {b.add_view(indices.data(), 4), 0, ComponentType::UnsignedShort}, {b.add_view(values.data(), 24), 0}};
  const Index sparse_index = b.add_accessor(sparse);

  const Index packed = b.add<float, 3>({{7, 8, 9}, {10, 11, 12}});
  // Has to follow the add directly, as back() must still be the view of the packed accessor.
  b.document.buffer_views.back().byte_stride = 0;

  // Position (12 bytes) then a 4-byte colour, twice.
  const std::vector<float> interleaved = {1, 2, 3, 0, 4, 5, 6, 0};
  platform::gltf::Accessor strided = accessor_of(ComponentType::Float, AccessorType::Vec3, 2);
  // Eight floats make 32 bytes. With a stride of 16 the elements start at bytes 0 and 16, and the
  // float at offset 12 of each step is skipped.
  strided.buffer_view = b.add_view(interleaved.data(), interleaved.size() * sizeof(float), 16);
  const Index strided_index = b.add_accessor(strided);

  using V = std::vector<std::array<float, 3>>;
  EXPECT_EQ(convert(b, "POSITION", sparse_index)->second,
            VertexAttributeValues::Float32x3(V{{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {4, 5, 6}}));
  EXPECT_EQ(convert(b, "POSITION", packed)->second, VertexAttributeValues::Float32x3(V{{7, 8, 9}, {10, 11, 12}}));
  // Turning has to work on strided input as well: the signs change on the elements and not on the
  // bytes between them.
  EXPECT_EQ(convert(b, "POSITION", strided_index, true)->second,
            VertexAttributeValues::Float32x3(V{{-1, 2, -3}, {-4, 5, -6}}));
}

// One sparse entry can declare a huge count in a few bytes: the budget refuses it before anything
// of that size is made.
TEST(GltfVertexAttributes, AHugeSparseCountIsRefusedByTheBudget) {
  using platform::gltf::AccessorType;
  using platform::gltf::ComponentType;
  DocumentBuilder b;
  const std::vector<std::uint32_t> indices = {0};
  const std::vector<float> values = {1, 2, 3};
  // 2^31 elements of 12 bytes would come to 24 GiB, from 16 bytes of stored data. The 64-bit
  // literal matters, as shifting a plain int 1 that far doesn't fit its positive range.
  platform::gltf::Accessor sparse = accessor_of(ComponentType::Float, AccessorType::Vec3, std::uint64_t{1} << 31);
  sparse.sparse = platform::gltf::Sparse{
      1, {b.add_view(indices.data(), 4), 0, ComponentType::UnsignedInt}, {b.add_view(values.data(), 12), 0}};
  const Index accessor = b.add_accessor(sparse);
  // Calls convert_attribute directly because the helper's budget is local to it, and this test
  // needs to read what is left afterwards.
  ByteBudget budget(1 << 20);
  const auto converted = convert_attribute("POSITION", accessor, b.document, b.blocks(), NO_CUSTOM, false, budget);
  ASSERT_FALSE(converted.has_value());
  EXPECT_EQ(converted.error().to_string(), "Malformed vertex attribute data in accessor 0");
  // A refused request must leave the 1 MiB untouched rather than spend part of it.
  EXPECT_EQ(budget.remaining(), 1U << 20);
}

}  // namespace kelvra_gltf::vertex_attributes_test
