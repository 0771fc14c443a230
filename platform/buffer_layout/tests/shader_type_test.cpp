/*
 * Checks the GPU buffer writer from two sides: its computed offsets and sizes against those the
 * WGSL parser gives the same declarations, and its written bytes against hand-placed values. Host
 * records are declared first, then registered as `ShaderType` specialisations, and the tests query
 * or write them through those. Buffers are prefilled with a marker byte and are one byte too long,
 * so both skipped padding and overruns show.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/buffer_layout/shader_type.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"
#include "platform/shader/wgsl/parser.hpp"

namespace platform::buffer_layout::shader_type_test {

using vecmath::Mat2;
using vecmath::Mat3;
using vecmath::Mat3A;
using vecmath::Mat4;
using vecmath::UVec4;
using vecmath::Vec2;
using vecmath::Vec3;
using vecmath::Vec3A;
using vecmath::Vec4;
constexpr auto U = AddressSpace::Uniform;
constexpr auto S = AddressSpace::Storage;

// Three 4-byte members without padding: the host bytes equal the GPU bytes, which the last test
// relies on.
struct Globals {
  float time = 0;
  float delta_time = 0;
  std::uint32_t frame_count = 0;
};

// Every kind of member, in an order whose WGSL layout is the same in both address spaces.
struct Mixed {
  Vec3 position;
  float radius = 0;
  Vec2 uv;
  std::int32_t flags = 0;
  Mat3 normal_from_local;
  Vec3A direction;
  std::array<Vec4, 3> cascades{};
  Mat2 rotation;
  std::uint32_t count = 0;
  Mat4 clip_from_world;
  Mat3A rotation_a;
  // The matrix before ends at 288, already a multiple of 16. `globals` takes 12 bytes in storage
  // and 16 in uniform, but `words` is 16-aligned and starts at 304 either way. A 4-byte member
  // after `globals` would make the two address spaces differ.
  Globals globals;
  std::array<UVec4, 2> words{};
};

struct Light {
  Vec4 color;
  Vec3 position;
  float range = 0;
};

// The vector has to stay last, since its length is known only at run time. It starts at 32:
// `exposure` ends at 20 and `Light` is 16-aligned.
struct Lights {
  UVec4 counts;
  float exposure = 0;
  std::vector<Light> data;
};

// Declarations that the uniform address space lays out differently from the storage one.
struct Inner {
  float value = 0;
};
// `inner` and `weights` are what separates the address spaces: storage packs them at 4-byte
// alignment, uniform aligns both to 16.
struct Padded {
  float a = 0;
  Inner inner;
  float b = 0;
  std::array<float, 3> weights{};
  Vec2 tail;
};

}  // namespace platform::buffer_layout::shader_type_test

namespace sl = platform::buffer_layout::shader_type_test;

// The specialisations stand at global scope because one must be declared in a namespace that
// encloses the template, which the nested test namespace does not. They must also come before the
// first use that would instantiate them.
template <>
struct platform::buffer_layout::ShaderType<sl::Globals>
    : Struct<&sl::Globals::time, &sl::Globals::delta_time, &sl::Globals::frame_count> {};
// The order of this list, not that of the C++ members, decides the GPU offsets. It has to follow
// the WGSL declaration, and a member left out would shift those after it.
template <>
struct platform::buffer_layout::ShaderType<sl::Mixed>
    : Struct<&sl::Mixed::position, &sl::Mixed::radius, &sl::Mixed::uv, &sl::Mixed::flags,
             &sl::Mixed::normal_from_local, &sl::Mixed::direction, &sl::Mixed::cascades, &sl::Mixed::rotation,
             &sl::Mixed::count, &sl::Mixed::clip_from_world, &sl::Mixed::rotation_a, &sl::Mixed::globals,
             &sl::Mixed::words> {};
template <>
struct platform::buffer_layout::ShaderType<sl::Light>
    : Struct<&sl::Light::color, &sl::Light::position, &sl::Light::range> {};
template <>
struct platform::buffer_layout::ShaderType<sl::Lights>
    : Struct<&sl::Lights::counts, &sl::Lights::exposure, &sl::Lights::data> {};
template <>
struct platform::buffer_layout::ShaderType<sl::Inner> : Struct<&sl::Inner::value> {};
template <>
struct platform::buffer_layout::ShaderType<sl::Padded>
    : Struct<&sl::Padded::a, &sl::Padded::inner, &sl::Padded::b, &sl::Padded::weights, &sl::Padded::tail> {};

namespace platform::buffer_layout::shader_type_test {

namespace ir = platform::shader::ir;

// The member offsets and size of the named struct as the shader translator lays it out.
struct WgslLayout {
  std::vector<std::uint64_t> offsets;
  std::uint64_t span = 0;
};

// Parses the source and copies the layout of the first type with the given name. It returns a
// value, so it cannot use the ASSERT macros; it records a failure and returns an empty layout,
// which then mismatches in the caller as well.
WgslLayout wgsl_layout(const std::string& source, const std::string& name) {
  auto module = platform::shader::wgsl::parse_str(source);
  if (!module) {
    ADD_FAILURE() << "the WGSL source does not parse";
    return {};
  }
  for (const auto entry : module->types) {
    if (entry.value.name != name) continue;
    const auto& record = std::get<ir::type::Struct>(entry.value.inner);
    WgslLayout layout;
    for (const auto& member : record.members) layout.offsets.push_back(member.offset);
    layout.span = record.span;
    return layout;
  }
  ADD_FAILURE() << "no struct " << name;
  return {};
}

// Copies the fixed-size offsets into a vector so they compare directly with the parsed ones. Works
// only for records declared through `Struct`, as scalars, arrays and vectors have no `offsets`.
template <class T, AddressSpace Space>
std::vector<std::uint64_t> offsets_of() {
  const auto offsets = ShaderType<T>::template offsets<Space>();
  return {offsets.begin(), offsets.end()};
}

// Members must keep the order and types of the host records above. `Vec3A` and `Mat3A` have no
// WGSL names of their own and appear as vec3 and mat3x3.
constexpr const char* MIXED_WGSL = R"(
struct Globals { time: f32, delta_time: f32, frame_count: u32 }
struct Mixed {
  position: vec3<f32>, radius: f32, uv: vec2<f32>, flags: i32, normal_from_local: mat3x3<f32>,
  direction: vec3<f32>, cascades: array<vec4<f32>, 3>, rotation: mat2x2<f32>, count: u32,
  clip_from_world: mat4x4<f32>, rotation_a: mat3x3<f32>, globals: Globals, words: array<vec4<u32>, 2>,
}
struct Light { color: vec4<f32>, position: vec3<f32>, range: f32 }
struct Lights { counts: vec4<u32>, exposure: f32, data: array<Light> }
@group(0) @binding(0) var<uniform> mixed: Mixed;
@group(0) @binding(1) var<storage> lights: Lights;
@compute @workgroup_size(1) fn main() { _ = mixed.count; _ = lights.exposure; }
)";

TEST(BufferLayout, RecordsMatchTheTranslatorsLayoutOfTheSameDeclaration) {
  const WgslLayout mixed = wgsl_layout(MIXED_WGSL, "Mixed");
  EXPECT_EQ((offsets_of<Mixed, S>()), mixed.offsets);
  EXPECT_EQ((offsets_of<Mixed, U>()), mixed.offsets);
  EXPECT_EQ((layout_of<S, Mixed>().size), mixed.span);
  EXPECT_EQ((layout_of<U, Mixed>().size), mixed.span);

  const WgslLayout globals = wgsl_layout(MIXED_WGSL, "Globals");
  EXPECT_EQ((offsets_of<Globals, U>()), globals.offsets);
  EXPECT_EQ((layout_of<U, Globals>().size), globals.span);

  const WgslLayout light = wgsl_layout(MIXED_WGSL, "Light");
  EXPECT_EQ((offsets_of<Light, S>()), light.offsets);
  EXPECT_EQ((layout_of<S, Light>().size), light.span);
  const WgslLayout lights = wgsl_layout(MIXED_WGSL, "Lights");
  // Only offsets are compared here, since the size of `Lights` stops at its trailing array.
  EXPECT_EQ((offsets_of<Lights, S>()), lights.offsets);
}

TEST(BufferLayout, SizesAndAlignmentsFollowTheWgslRules) {
  // The 12-byte globals record keeps its size in a uniform buffer; only where it may start changes.
  EXPECT_EQ((layout_of<U, Globals>().size), 12U);
  EXPECT_EQ((layout_of<U, Globals>().align), 16U);
  EXPECT_EQ((layout_of<S, Globals>().align), 4U);
  // A scalar after a three-lane vector fills its fourth lane.
  EXPECT_EQ((offsets_of<Light, U>()), (std::vector<std::uint64_t>{0, 16, 28}));
  // `range` ends at 32, already a multiple of 16, so no tail padding is added.
  EXPECT_EQ((layout_of<U, Light>().size), 32U);

  EXPECT_EQ((layout_of<S, Vec3A>().size), 12U);
  EXPECT_EQ((layout_of<S, Mat2>().size), 16U);
  // A two-lane column aligns to 8 and fills its stride, so Mat2 has no padding, while each Mat3
  // column carries four bytes of it.
  EXPECT_EQ((layout_of<S, Mat2>().align), 8U);
  EXPECT_EQ((layout_of<S, Mat3>().size), 48U);
  EXPECT_EQ((layout_of<S, Mat4>().size), 64U);
  // Each 12-byte vector is rounded up to a stride of 16, and 4 * 16 = 64.
  EXPECT_EQ((layout_of<S, std::array<Vec3, 4>>().size), 64U);
}

TEST(BufferLayout, TheUniformAddressSpaceSpacesStructsAndArraysBySixteenBytes) {
  // Storage: a, inner, b, weights (stride 4), tail packed by their own alignments.
  EXPECT_EQ((offsets_of<Padded, S>()), (std::vector<std::uint64_t>{0, 4, 8, 12, 24}));
  EXPECT_EQ((layout_of<S, Padded>().size), 32U);
  // Uniform: the struct member starts at 16 and what follows starts 16 bytes after it; the array
  // is 16-aligned with 16-byte elements.
  EXPECT_EQ((offsets_of<Padded, U>()), (std::vector<std::uint64_t>{0, 16, 32, 48, 96}));
  // The tail ends at 96 + 8 = 104. The size is rounded to the members' storage alignment of 8, not
  // to 16, so it stays 104.
  EXPECT_EQ((layout_of<U, Padded>().size), 104U);
  EXPECT_EQ((layout_of<U, std::array<float, 3>>().size), 48U);
}

// Writes `value` into a buffer full of 0xAA bytes one larger than its size.
template <AddressSpace Space, class T>
std::vector<std::uint8_t> written(const T& value) {
  // The marker must not be zero, or padding that was never written would pass for zeroed padding.
  std::vector<std::uint8_t> bytes(size_of<Space>(value) + 1, 0xAA);
  write<Space>(value, bytes.data());
  return bytes;
}

template <class V>
V read(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
  V value;
  // Copying avoids a misaligned or wrongly typed access into the byte buffer. The caller keeps
  // offset plus sizeof(V) within it.
  std::memcpy(&value, bytes.data() + offset, sizeof(V));
  return value;
}

TEST(BufferLayout, WritesEveryByteOfTheRangeWithPaddingAsZeros) {
  Padded padded;
  padded.a = 1.5F;
  padded.inner.value = 2.5F;
  padded.b = -3.0F;
  padded.weights = {4, 5, 6};
  padded.tail = {7, 8};
  const auto bytes = written<U>(padded);
  ASSERT_EQ(bytes.size(), 105U);
  // Starts as all zeros, so each byte not covered by a `put` below is expected to be padding.
  std::vector<std::uint8_t> expected(104, 0);
  const auto put = [&](std::uint64_t offset, float value) {
    std::memcpy(expected.data() + offset, &value, 4);
  };
  put(0, 1.5F);
  put(16, 2.5F);
  put(32, -3.0F);
  put(48, 4);
  put(64, 5);
  put(80, 6);
  put(96, 7);
  put(100, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), expected);
  EXPECT_EQ(bytes.back(), 0xAA) << "nothing is written past the value";

  // A three-lane matrix column is twelve bytes and four zeros, also from a 16-byte host column.
  Mat3A rotation = Mat3A::from_cols(Vec3A{1, 2, 3}, Vec3A{4, 5, 6}, Vec3A{7, 8, 9});
  // Dirties the unused fourth lane of the first host column; a writer that copied all 16 bytes
  // would leak 0x7F into the padding.
  std::memset(reinterpret_cast<std::uint8_t*>(&rotation.x_axis) + 12, 0x7F, 4);
  const auto matrix = written<S>(rotation);
  for (std::uint64_t column = 0; column < 3; ++column) {
    for (std::uint64_t row = 0; row < 3; ++row)
      EXPECT_EQ(read<float>(matrix, column * 16 + row * 4), static_cast<float>(column * 3 + row + 1));
    EXPECT_EQ(read<std::uint32_t>(matrix, column * 16 + 12), 0U);
  }
}

TEST(BufferLayout, ARuntimeSizedArrayCountsItsElementsAndAtLeastOne) {
  Lights lights;
  lights.counts = {1, 2, 3, 4};
  lights.exposure = 0.5F;
  EXPECT_EQ((layout_of<S, Lights>().size), 32U);
  // 32 bytes before the array plus one 32-byte `Light`.
  EXPECT_EQ((min_size<S, Lights>()), 64U);
  EXPECT_EQ(size_of<S>(lights), 64U);
  const auto empty = written<S>(lights);
  // Bytes 20 to 63 are 12 of padding after `exposure` and 32 of the zeroed element that stands in
  // for the empty list.
  EXPECT_EQ(std::vector<std::uint8_t>(empty.begin() + 20, empty.end() - 1), std::vector<std::uint8_t>(44, 0));

  lights.data = {Light{{1, 1, 1, 1}, {2, 3, 4}, 10}, Light{{0, 0, 0, 1}, {5, 6, 7}, 20},
                 Light{{1, 0, 0, 1}, {8, 9, 10}, 30}};
  EXPECT_EQ(size_of<S>(lights), 32U + 3 * 32U);
  const auto full = written<S>(lights);
  EXPECT_EQ(read<UVec4>(full, 0), (UVec4{1, 2, 3, 4}));
  EXPECT_EQ(read<float>(full, 16), 0.5F);
  // The array starts at 32, the second element 32 later, and `position` sits 16 into it.
  EXPECT_EQ(read<Vec3>(full, 32 + 32 + 16), (Vec3{5, 6, 7}));
  EXPECT_EQ(read<float>(full, 32 + 64 + 28), 30.0F);
  EXPECT_EQ(full.back(), 0xAA);
}

TEST(BufferLayout, ARecordWhoseFormsAgreeIsWrittenAsItsBytes) {
  const Globals globals{3599.5F, 0.016F, 4294967295U};
  const auto bytes = written<U>(globals);
  ASSERT_EQ(bytes.size(), 13U);
  // Leaves out the thirteenth byte, which is the marker.
  EXPECT_EQ(std::memcmp(bytes.data(), &globals, 12), 0);
}

}  // namespace platform::buffer_layout::shader_type_test
