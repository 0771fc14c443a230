// The utility libraries run on the software Vulkan driver against a CPU evaluation of the same
// formulas: shared-exponent packing, octahedral normals through the G-buffer's 12-bit packing,
// the random numbers and the frame noise, cube faces, the view conversions of a perspective and an
// orthographic view, and the G-buffer's flag byte and bit packing.

#include "kelvra_pbr/pbr_material/uniform.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include "cpu_reference_support.hpp"
#include "gpu_compute_support.hpp"
#include "utils_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_utils_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
using cpu_reference::D3;
using cpu_reference::D4;
using cpu_reference::f32;
using cpu_reference::inverse;
using cpu_reference::M4;
using cpu_reference::normalize;
using cpu_reference::perspective;
using cpu_reference::put;
using cpu_reference::put_matrix;
using cpu_reference::rgb_of_rgb9e5;
using cpu_reference::times;
using cpu_reference::Vec4;
using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;
using UVec4 = std::array<std::uint32_t, 4>;

// Each test takes one of these from software_gpu and skips itself when the result tests false, so
// the methods below run only with a device present.
struct Gpu : gpu_compute::ComputeGpu {
  // Runs one invocation of the compute shader `source` composed with `defs` and `entries` bound,
  // and answers the `size` bytes it wrote to its output at group 3, binding 0.
  std::vector<std::uint8_t> run(const char* source, const std::vector<std::string>& defs, Entries entries,
                                std::uint64_t size, const std::string& name) const {
    const auto module = shader_testing::compose_utils_shader(source, defs, name);
    // A failed composition still answers `size` bytes, all zero, so callers that index the result
    // stay in bounds and run their comparisons against zeros.
    if (!module) return std::vector<std::uint8_t>(size);
    return ComputeGpu::run(*module, std::move(entries), size, name);
  }

  // As `run`, with `inputs` as a read-only storage array at group 3, binding 1.
  template <class T>
  std::vector<std::uint8_t> run_on(const char* source, const std::vector<std::string>& defs, const std::vector<T>& inputs,
                                   std::uint64_t size, const std::string& name) const {
    // The whole vector is uploaded as is. Shaders that declare a fixed-length input array, such as
    // 64 colors, need the caller to supply that many elements.
    const gpu::Buffer in = buffer(bytes_of(inputs), gpu::BufferUsages::STORAGE);
    Entries entries;
    entries[3].push_back({1, gpu::BufferBinding{in, 0, std::nullopt}});
    return run(source, defs, std::move(entries), size, name);
  }
};

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// ---- Shared-exponent packing ---------------------------------------------------------------------

std::uint32_t rgb9e5_of(std::array<float, 3> in) {
  std::array<float, 3> rgb{};
  // 65408 is 511 * 2^7, the largest mantissa at the largest exponent. The clamp also turns
  // negative channels into 0 and infinity into 65408, so the steps below see finite, non-negative
  // values.
  for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(in[i], 0.0F, 65408.0F);
  const float max_rgb = std::max({rgb[0], rgb[1], rgb[2]});
  // Reads floor(log2) straight from the float's exponent field, which is exact where a computed
  // logarithm could round across a power of two. 1.0 has field 127 and gives 0; 0.0 has field 0
  // and gives -127, which the next line lifts to -16.
  const int floor_log2 = static_cast<int>((std::bit_cast<std::uint32_t>(max_rgb) & 0x7F800000U) >> 23) - 127;
  // The stored exponent has a bias of 15, and the extra 1 places the largest channel in the upper
  // half of the mantissa range. 1.0 gives 0 + 1 + 15 = 16; zero and anything below 2^-15 give 0.
  int exponent = std::max(-16, floor_log2) + 1 + 15;
  // The value of one mantissa step, 2^(exponent - 24). For 1.0 that is 2^-8, so the mantissa
  // becomes 256.
  float denom = std::ldexp(1.0F, exponent - 15 - 9);
  // Rounding can carry the largest channel to 512, which needs a tenth bit. 1023.5 starts with
  // exponent 25 and a step of 2, where 511.75 rounds to 512; with a step of 4 it rounds to 256 at
  // exponent 26. The top exponent cannot carry, since 65408 / 128 is exactly 511.
  if (std::floor(max_rgb / denom + 0.5F) == 512.0F) {
    denom *= 2.0F;
    exponent += 1;
  }
  std::array<std::uint32_t, 3> n{};
  // The channels share the one step chosen from the largest of them, so a much smaller channel
  // keeps fewer significant bits or rounds to 0.
  for (int i = 0; i < 3; ++i) n[i] = static_cast<std::uint32_t>(std::floor(rgb[i] / denom + 0.5F));
  // Red fills the low nine bits, then green, then blue, with the five exponent bits on top. No
  // mask is needed because the carry step above keeps every mantissa at 511 or less.
  return (static_cast<std::uint32_t>(exponent) << 27) | (n[2] << 18) | (n[1] << 9) | n[0];
}

// Each record carries the decoded color as raw float bits and the packed word in w, so one integer
// buffer brings back both directions and the test can compare them exactly.
constexpr const char* RGB9E5 = R"(
#import kelvra_pbr::rgb9e5

@group(3) @binding(0) var<storage, read_write> out: array<vec4<u32>>;
@group(3) @binding(1) var<storage> colors: array<vec4<f32>, 64>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 64u; i++) {
        let packed = rgb9e5::vec3_to_rgb9e5_(colors[i].xyz);
        out[i] = vec4<u32>(bitcast<vec3<u32>>(rgb9e5::rgb9e5_to_vec3_(packed)), packed);
    }
}
)";

TEST(PbrUtilsGpu, SharedExponentPackingMatchesTheCpuAndRoundTrips) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";

  // The exponent and mantissas are written out as literals, so these rows check the shader without
  // relying on rgb9e5_of.
  struct Case {
    const char* what;
    std::array<float, 3> rgb;
    std::uint32_t exponent;
    std::array<std::uint32_t, 3> mantissas;
  };
  // Two rows worked through: 0.5 has floor(log2) -1, so exponent 15 and a step of 2^-9 give
  // mantissa 256. 2^-20 is held at exponent 0, where the step is 2^-24 and the mantissa is 16.
  const std::vector<Case> fixed{
      {"zero", {0.0F, 0.0F, 0.0F}, 0, {0, 0, 0}},
      {"above the largest value", {1.0e6F, 70000.0F, 65408.0F}, 31, {511, 511, 511}},
      {"infinity", {INFINITY, 0.0F, 0.0F}, 31, {511, 0, 0}},
      {"negatives", {-1.0F, 0.5F, -1.0e9F}, 15, {0, 256, 0}},
      // 1023.5 / 2 rounds to 512: the next exponent, half the mantissa.
      {"round up past 511", {1023.5F, 0.0F, 0.0F}, 26, {256, 0, 0}},
      {"one", {1.0F, 1.0F, 1.0F}, 16, {256, 256, 256}},
      {"smallest exponent", {std::ldexp(1.0F, -20), 0.0F, 0.0F}, 0, {16, 0, 0}},
  };
  std::vector<Vec4> colors;
  for (const Case& c : fixed) colors.push_back({c.rgb[0], c.rgb[1], c.rgb[2], 0.0F});
  std::mt19937 rng(91);
  // The scale is drawn in powers of two, from 2^-12 to 2^16, so small and large exponents come up
  // equally often. A draw from the value range itself would land almost entirely in the top few
  // exponents.
  std::uniform_real_distribution<float> log_scale(-12.0F, 16.0F);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  // The shader declares and loops over exactly 64 colors, so the random ones fill whatever the
  // fixed rows leave.
  while (colors.size() < 64) {
    const float scale = std::exp2(log_scale(rng));
    colors.push_back({unit(rng) * scale, unit(rng) * scale, unit(rng) * scale, 0.0F});
  }
  const auto out = as<UVec4>(gpu->run_on(RGB9E5, {}, colors, 64 * sizeof(UVec4), "rgb9e5"));

  // The fixed rows were pushed first, so index i means the same case in `fixed`, `colors` and
  // `out`.
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    SCOPED_TRACE(fixed[i].what);
    const std::uint32_t packed = out[i][3];
    EXPECT_EQ(packed >> 27, fixed[i].exponent);
    EXPECT_EQ(packed & 0x1FFU, fixed[i].mantissas[0]);
    EXPECT_EQ((packed >> 9) & 0x1FFU, fixed[i].mantissas[1]);
    EXPECT_EQ((packed >> 18) & 0x1FFU, fixed[i].mantissas[2]);
  }
  for (std::size_t i = 0; i < colors.size(); ++i) {
    SCOPED_TRACE(i);
    const std::array<float, 3> rgb{colors[i][0], colors[i][1], colors[i][2]};
    const std::uint32_t packed = rgb9e5_of(rgb);
    // Comparing the whole word covers the exponent and the three mantissas together, for the fixed
    // and the random colors alike.
    EXPECT_EQ(out[i][3], packed);
    const auto decoded = rgb_of_rgb9e5(packed);
    // Within half a step of the largest channel's 9-bit mantissa.
    std::array<float, 3> clamped{};
    for (int c = 0; c < 3; ++c) clamped[c] = std::clamp(rgb[c], 0.0F, 65408.0F);
    // The same step as in rgb9e5_of, recovered from the packed exponent after any carry. Exponent
    // 16 gives 2^-8, so a channel may be off by at most 2^-9.
    const float step = std::ldexp(1.0F, static_cast<int>(packed >> 27) - 24);
    for (int c = 0; c < 3; ++c) {
      // Exact equality is sound here: a 9-bit integer times a power of two in this range is
      // representable in a float, so decoding has nothing to round.
      EXPECT_EQ(from_bits(out[i][c]), decoded[c]) << "channel " << c;
      // The error is measured from the clamped color, since an input above 65408 or below 0 is
      // moved by the clamp as well as by rounding.
      EXPECT_LE(std::fabs(decoded[c] - clamped[c]), step * 0.5F) << "channel " << c;
    }
  }
}

// ---- Octahedral normals --------------------------------------------------------------------------

std::array<double, 2> octahedral_encode(D3 v) {
  // Dividing by the sum of absolute values projects the vector onto the octahedron |x| + |y| + |z|
  // = 1. The vector must not be zero, or the next line divides 0 by 0.
  const double l1 = std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z);
  const D3 n{v.x / l1, v.y / l1, v.z / l1};
  std::array<double, 2> xy{n.x, n.y};
  // The lower half folds outwards over the diagonals into the corners of the square. A zero
  // component counts as negative: (0, 0, -1) becomes (-1, -1), which the last line maps to (0, 0).
  if (n.z < 0.0) {
    xy = {(1.0 - std::fabs(n.y)) * (n.x > 0.0 ? 1.0 : -1.0),
          (1.0 - std::fabs(n.x)) * (n.y > 0.0 ? 1.0 : -1.0)};
  }
  return {xy[0] * 0.5 + 0.5, xy[1] * 0.5 + 0.5};
}

// Each normal yields two records: the encoding before quantisation with the unpacked flag byte,
// and the normal decoded after 12-bit packing. The flags 0xA5 share the word with the normal, so
// bits leaking from one into the other would show.
constexpr const char* OCTAHEDRAL = R"(
#import kelvra_pbr::utils
#import kelvra_pbr::pbr_deferred_types as deferred

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage> normals: array<vec4<f32>, 64>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 64u; i++) {
        let encoded = utils::octahedral_encode(normals[i].xyz);
        let packed = deferred::pack_24bit_normal_and_flags(encoded, 0xA5u);
        let decoded = utils::octahedral_decode(deferred::unpack_24bit_normal(packed));
        out[2u * i] = vec4<f32>(encoded, f32(deferred::unpack_flags(packed)), 0.0);
        out[2u * i + 1u] = vec4<f32>(decoded, 0.0);
    }
}
)";

TEST(PbrUtilsGpu, OctahedralNormalsRoundTripThroughTwelveBits) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";

  std::vector<D3> normals{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
                          normalize({1, 1, -1}), normalize({-0.2, 0.3, -0.9})};
  // Three independent Gaussian draws, once normalised, point in every direction with equal
  // likelihood, so the sphere is covered without crowding at the poles.
  std::mt19937 rng(17);
  std::normal_distribution<double> gauss;
  while (normals.size() < 63) normals.push_back(normalize({gauss(rng), gauss(rng), gauss(rng)}));
  std::vector<Vec4> inputs;
  for (const D3& n : normals)
    inputs.push_back({static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z), 0.0F});
  // The zero vector: +z instead of a division by zero.
  inputs.push_back({0.0F, 0.0F, 0.0F, 0.0F});
  // Two records for each of 64 inputs: 63 normals and the zero vector.
  const auto out = as<Vec4>(gpu->run_on(OCTAHEDRAL, {}, inputs, 128 * sizeof(Vec4), "octahedral"));

  // Twelve bits per axis of the square move a unit normal by at most about 2 / 4095 per axis.
  constexpr double TOLERANCE = 1.5e-3;
  // The bound is normals.size(), 63, which leaves the zero vector out: octahedral_encode would
  // divide by zero for it. Its records are checked after the loop.
  for (std::size_t i = 0; i < normals.size(); ++i) {
    SCOPED_TRACE(i);
    // Taken from the rounded inputs rather than the doubles in `normals`, so the CPU starts from
    // the same vector as the shader.
    const D3 n{inputs[i][0], inputs[i][1], inputs[i][2]};
    const auto expected = octahedral_encode(n);
    // The encoding is compared before packing, hence the tight bound. The looser TOLERANCE applies
    // only to the normal that went through twelve bits.
    EXPECT_NEAR(out[2 * i][0], expected[0], 1e-6);
    EXPECT_NEAR(out[2 * i][1], expected[1], 1e-6);
    EXPECT_EQ(out[2 * i][2], 165.0F);  // the flag byte beside the normal
    const Vec4& decoded = out[2 * i + 1];
    const double error =
        std::max({std::fabs(decoded[0] - n.x), std::fabs(decoded[1] - n.y), std::fabs(decoded[2] - n.z)});
    EXPECT_LT(error, TOLERANCE);
  }
  // (0, 0, -1) unfolds onto a corner of the square.
  EXPECT_EQ(out[10][0], 0.0F);
  EXPECT_EQ(out[10][1], 0.0F);
  // Records 126 and 127 belong to input 63, the zero vector. Its encoding is the centre of the
  // square, the same point that +z maps to.
  EXPECT_EQ(out[126][0], 0.5F);
  EXPECT_EQ(out[126][1], 0.5F);
  // Near, not equal, because 0.5 has no exact 12-bit code: 0.5 * 4095 rounds to 2048, which
  // decodes to x = y = 1 / 4095. After normalising, z is short of 1 by about 6e-8.
  EXPECT_NEAR(out[127][2], 1.0F, 1e-6);
}

// ---- Random numbers and noise --------------------------------------------------------------------

std::uint32_t rand_u(std::uint32_t& state) {
  // The state advances in place with arithmetic that wraps at 32 bits. Each call therefore depends
  // on the ones before it, and callers must draw in the same order as the shader.
  state = state * 747796405U + 2891336453U;
  // The top four bits of the new state choose the shift, from 4 to 19, so the mixing itself varies
  // with the state before the multiplication.
  const std::uint32_t word = ((state >> ((state >> 28) + 4)) ^ state) * 277803737U;
  return (word >> 22) ^ word;
}

// Every seed consumes six draws in a set order: two words, one float, two for the vector and one
// for the range. The final state is written too, which exposes a function that draws too often or
// too seldom.
constexpr const char* RANDOM = R"(
#import kelvra_pbr::utils

@group(3) @binding(0) var<storage, read_write> out: array<vec4<u32>>;
@group(3) @binding(1) var<storage> seeds: array<vec4<u32>, 8>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 8u; i++) {
        var state = seeds[i].x;
        let a = utils::rand_u(&state);
        let b = utils::rand_u(&state);
        let f = utils::rand_f(&state);
        let v = utils::rand_vec2f(&state);
        let r = utils::rand_range_u(seeds[i].y, &state);
        out[2u * i] = vec4<u32>(a, b, bitcast<u32>(f), r);
        out[2u * i + 1u] = vec4<u32>(bitcast<vec2<u32>>(v), state, 0u);
    }
}
)";

TEST(PbrUtilsGpu, RandomNumbersFollowTheCpuHash) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";

  // Seed and range; a zero range answers 0.
  const std::vector<UVec4> seeds{{0, 10, 0, 0},          {1, 7, 0, 0},          {0xFFFFFFFFU, 1, 0, 0},
                                 {0x80000000U, 0, 0, 0}, {12345, 1000, 0, 0},   {0xDEADBEEFU, 3, 0, 0},
                                 {42, 0xFFFFFFFFU, 0, 0}, {0x0F0F0F0FU, 2, 0, 0}};
  const auto out = as<UVec4>(gpu->run_on(RANDOM, {}, seeds, 16 * sizeof(UVec4), "random"));
  // The bits of a float just above 2^-32, which scales a 32-bit draw to roughly 0 to 1.
  const float scale = from_bits(0x2f800004U);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    SCOPED_TRACE(i);
    // One state runs through all the expectations below, which must stay in the shader's draw
    // order. The gtest macros evaluate each argument once, so every rand_u call advances the state
    // exactly one step.
    std::uint32_t state = seeds[i][0];
    EXPECT_EQ(out[2 * i][0], rand_u(state));
    EXPECT_EQ(out[2 * i][1], rand_u(state));
    EXPECT_FLOAT_EQ(from_bits(out[2 * i][2]), static_cast<float>(rand_u(state)) * scale);
    EXPECT_FLOAT_EQ(from_bits(out[2 * i + 1][0]), static_cast<float>(rand_u(state)) * scale);
    EXPECT_FLOAT_EQ(from_bits(out[2 * i + 1][1]), static_cast<float>(rand_u(state)) * scale);
    const std::uint32_t n = seeds[i][1];
    // The draw is taken before the range is looked at, so a zero range still advances the state.
    // The state comparison below holds the shader to the same.
    const std::uint32_t r = rand_u(state);
    // The zero test comes first because r % 0 is undefined. With n = 1 the answer is 0 for any
    // draw.
    EXPECT_EQ(out[2 * i][3], n == 0 ? 0 : r % n);
    EXPECT_EQ(out[2 * i + 1][2], state);
  }
}

// Each pixel is sampled at its frame, at 64 and 6400 frames later, which are both whole periods,
// and at the very next frame.
constexpr const char* NOISE = R"(
#import kelvra_pbr::utils

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 16u; i++) {
        let pixel = vec2<f32>(f32(i * 37u % 113u), f32(i * 11u % 71u));
        let frame = i * 13u;
        out[i] = vec4<f32>(utils::interleaved_gradient_noise(pixel, frame),
            utils::interleaved_gradient_noise(pixel, frame + 64u),
            utils::interleaved_gradient_noise(pixel, frame + 6400u),
            utils::interleaved_gradient_noise(pixel, frame + 1u));
    }
}
)";

TEST(PbrUtilsGpu, FrameNoiseRepeatsEverySixtyFourFrames) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";
  // The shader reads no input, so it goes through `run` with empty entries and only the output is
  // bound.
  const auto out = as<Vec4>(gpu->run(NOISE, {}, {}, 16 * sizeof(Vec4), "noise"));
  int changed = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const double x = (i * 37U) % 113U;
    const double y = (i * 11U) % 71U;
    // The frame wraps at 64 before it shifts the pixel. For i = 5 the frame is 65, which acts as
    // frame 1 and shifts both coordinates by 5.588238.
    const double offset = 5.588238 * static_cast<double>((i * 13U) % 64U);
    const double inner = 0.06711056 * (x + offset) + 0.00583715 * (y + offset);
    const double outer = 52.9829189 * (inner - std::floor(inner));
    // The GPU's single precision, amplified by the outer factor.
    EXPECT_NEAR(out[i][0], outer - std::floor(outer), 2e-3);
    EXPECT_GE(out[i][0], 0.0F);
    EXPECT_LT(out[i][0], 1.0F);
    // Exact equality is meant: once the frame has been reduced modulo 64, the three calls compute
    // with identical numbers.
    EXPECT_EQ(out[i][1], out[i][0]);
    EXPECT_EQ(out[i][2], out[i][0]);
    // Counted instead of asserted for each pixel, and the total after the loop requires that all
    // 16 pixels differ from their next frame.
    if (out[i][3] != out[i][0]) ++changed;
  }
  EXPECT_EQ(changed, 16);
}

// ---- Cube faces and sampling ---------------------------------------------------------------------

constexpr const char* CUBE_AND_SAMPLES = R"(
#import kelvra_pbr::utils

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    // Every face at a few points, then a face that does not exist.
    for (var face = 0u; face < 6u; face++) {
        for (var j = 0u; j < 4u; j++) {
            let uv = vec2<f32>(0.1 + 0.25 * f32(j), 0.9 - 0.2 * f32(j));
            let dir = utils::sample_cube_dir(uv, face);
            let back = utils::dir_to_cube_uv(dir * 3.0);
            out[2u * (face * 4u + j)] = vec4<f32>(dir, 0.0);
            out[2u * (face * 4u + j) + 1u] = vec4<f32>(back.uv, f32(back.face), 0.0);
        }
    }
    out[48] = vec4<f32>(utils::sample_cube_dir(vec2<f32>(0.5), 6u), 0.0);
    // Samples about a tilted normal.
    let normal = normalize(vec3<f32>(0.3, -0.6, 0.7));
    var state = 99u;
    for (var i = 0u; i < 16u; i++) {
        out[49u + 3u * i] = vec4<f32>(utils::sample_uniform_hemisphere(normal, &state), 0.0);
        out[50u + 3u * i] = vec4<f32>(utils::sample_cosine_hemisphere(normal, &state), 0.0);
        out[51u + 3u * i] = vec4<f32>(utils::sample_disk(2.0, &state), 0.0, 0.0);
    }
}
)";

TEST(PbrUtilsGpu, CubeFacesInvertAndSamplesStayInTheirDomains) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";
  // 97 records: 2 for each of 6 faces at 4 points make 48, one is for the face that does not
  // exist, and 3 for each of 16 sample rounds make another 48.
  const auto out = as<Vec4>(gpu->run(CUBE_AND_SAMPLES, {}, {}, 97 * sizeof(Vec4), "cube_and_samples"));
  // The major axis of each face: +X, -X, +Y, -Y, +Z, -Z.
  const std::array<std::array<int, 2>, 6> major{{{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}}};
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t j = 0; j < 4; ++j) {
      SCOPED_TRACE(face * 4 + j);
      const Vec4& dir = out[2 * (face * 4 + j)];
      // This was computed from three times `dir`, so the match below also shows that the face and
      // UV do not depend on the direction's length.
      const Vec4& back = out[2 * (face * 4 + j) + 1];
      EXPECT_NEAR(std::hypot(dir[0], dir[1], dir[2]), 1.0, 1e-6);
      const auto [axis, sign] = major[face];
      // Only the sign along the major axis is tested here. A wrong orientation within the face is
      // left to the round trip of the UV.
      EXPECT_GT(dir[axis] * static_cast<float>(sign), 0.0F);
      EXPECT_EQ(back[2], static_cast<float>(face));
      // The same points as in the shader: j = 3 gives u = 0.85 and v = 0.3. They are unequal and
      // off centre, so swapped or mirrored axes would not pass.
      EXPECT_NEAR(back[0], 0.1 + 0.25 * j, 1e-5);
      EXPECT_NEAR(back[1], 0.9 - 0.2 * j, 1e-5);
    }
  }
  // Face 6 must give exactly the zero vector, not a direction on some other face.
  EXPECT_EQ(out[48], (Vec4{0.0F, 0.0F, 0.0F, 0.0F}));

  const D3 normal = normalize({0.3, -0.6, 0.7});
  for (std::uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // The records interleave the three kinds of sample, starting at 49, in the order in which the
    // shader draws them from its single state.
    const Vec4& uniform = out[49 + 3 * i];
    const Vec4& cosine = out[50 + 3 * i];
    const Vec4& disk = out[51 + 3 * i];
    EXPECT_NEAR(std::hypot(uniform[0], uniform[1], uniform[2]), 1.0, 1e-5);
    // A hemisphere sample may lie in the plane of the surface, where the dot product is 0, so a
    // small negative value is allowed for rounding.
    EXPECT_GE(uniform[0] * normal.x + uniform[1] * normal.y + uniform[2] * normal.z, -1e-6);
    // The normal plus a unit vector.
    EXPECT_NEAR(std::hypot(cosine[0] - normal.x, cosine[1] - normal.y, cosine[2] - normal.z), 1.0, 1e-5);
    // The bound 2.0 is the radius the shader passes to sample_disk.
    EXPECT_LE(std::hypot(disk[0], disk[1]), 2.0 + 1e-5);
  }
}

std::uint32_t reverse_bits(std::uint32_t v) {
  std::uint32_t r = 0;
  // The lowest bit of v is taken first and then pushed up by every later one, so it ends at the
  // top. For 5, binary 101, the result is 0xA0000000.
  for (int bit = 0; bit < 32; ++bit, v >>= 1U) r = (r << 1U) | (v & 1U);
  return r;
}

// Read from the input so that nothing is folded at compile time: the Hammersley points of an empty
// set (the count is the first input's w), then the cube face of every input direction.
constexpr const char* DEGENERATE = R"(
#import kelvra_pbr::utils

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage, read> dirs: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let n = u32(dirs[0].w);
    for (var i = 0u; i < 4u; i++) {
        out[i] = vec4<f32>(utils::hammersley_2d(i * 5u, n), 0.0, 0.0);
    }
    for (var j = 0u; j < arrayLength(&dirs); j++) {
        let cube = utils::dir_to_cube_uv(dirs[j].xyz);
        out[4u + j] = vec4<f32>(cube.uv, f32(cube.face), 0.0);
    }
}
)";

// An empty Hammersley set and a zero direction give finite values: x = 0 with the bit-reversed
// index, and the centre of the -X face, the face a direction with no dominant positive axis takes.
TEST(PbrUtilsGpu, EmptyHammersleySetsAndZeroDirectionsStayFinite) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";
  // `cube` is the whole expected record: u, v, the face number and a zero. The w of `dir` is not
  // part of the direction; the shader reads the first row's w as the Hammersley count.
  struct Direction {
    const char* name;
    Vec4 dir;
    Vec4 cube;
  };
  // In the last row x dominates, so y / |x| = 0.5 moves v from the centre to 0.5 - 0.25 = 0.25.
  // The tiny row has nothing across the face and must stay at the centre even though it divides by
  // 1e-30.
  const Direction directions[] = {
      {"zero", {0.0F, 0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 1.0F, 0.0F}},
      {"negative zero", {-0.0F, -0.0F, -0.0F, 0.0F}, {0.5F, 0.5F, 1.0F, 0.0F}},
      {"tiny -x", {-1e-30F, 0.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 1.0F, 0.0F}},
      {"-x", {-2.0F, 1.0F, 0.0F, 0.0F}, {0.5F, 0.25F, 1.0F, 0.0F}},
  };
  std::vector<Vec4> inputs;
  // The first row must keep w = 0, because that is the count that makes the Hammersley set empty.
  for (const Direction& d : directions) inputs.push_back(d.dir);
  const auto out =
      as<Vec4>(gpu->run_on(DEGENERATE, {}, inputs, (4 + inputs.size()) * sizeof(Vec4), "degenerate_inputs"));
  // An assertion that stops the test, because the loops below index the output by these sizes.
  ASSERT_EQ(out.size(), 4 + inputs.size());
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "hammersley_2d(" << i * 5 << ", 0)");
    EXPECT_EQ(out[i][0], 0.0F);
    // The reversed index is scaled by 2^-32 in double and rounded to float once. Index 5 gives
    // 0xA0000000 * 2^-32 = 0.625, and index 10 gives 0.3125.
    EXPECT_EQ(out[i][1], static_cast<float>(static_cast<double>(reverse_bits(i * 5)) * 0x1p-32));
  }
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    SCOPED_TRACE(directions[j].name);
    // Floats are compared by value, so a component of -0 from the negative inputs still equals the
    // expected 0.
    EXPECT_EQ(out[4 + j], directions[j].cube);
  }
}

// ---- View conversions ----------------------------------------------------------------------------

// A rotation about the unit axis (x, y, z) by `angle`, then a translation.
M4 rigid(D3 axis, double angle, D3 translation) {
  const auto [x, y, z] = normalize(axis);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  // Each m[i] is a column. A quarter turn about +z gives m[0] = (0, 1, 0), so x turns towards y,
  // and the translation fills the last column.
  M4 m{};
  m[0] = {t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0};
  m[1] = {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0};
  m[2] = {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0};
  m[3] = {translation.x, translation.y, translation.z, 1.0};
  return m;
}

// Reverse-z orthographic: depth 1 at the near plane, 0 at the far plane.
M4 orthographic(double left, double right, double bottom, double top, double near, double far) {
  const double w = right - left;
  const double h = top - bottom;
  const double d = far - near;
  M4 m{};
  m[0][0] = 2.0 / w;
  m[1][1] = 2.0 / h;
  // With the far / d term in the last column, depth is (z + far) / (far - near) for a view that
  // looks along -z. z = -near gives 1 and z = -far gives 0.
  m[2][2] = 1.0 / d;
  // The offsets centre a box that need not be symmetric. With left -8 and right 6, x = -8 gives
  // -16/14 + 2/14 = -1 and x = 6 gives 12/14 + 2/14 = 1.
  m[3] = {(-right - left) / w, (-top - bottom) / h, far / d, 1.0};
  return m;
}

// A view's matrices, rounded to 32 bits as the GPU receives them.
struct ViewMatrices {
  // Names read target_from_source, so a product is valid when the inner names meet: clip_from_view
  // times view_from_world is clip_from_world.
  M4 world_from_view;
  M4 view_from_world;
  M4 clip_from_view;
  M4 view_from_clip;
  M4 clip_from_world;
  M4 world_from_clip;
};

ViewMatrices view_of(const M4& world_from_view, const M4& clip_from_view) {
  // The inverses and products are formed from the unrounded doubles and rounded only on return, so
  // rounding errors do not build up from one matrix to the next.
  const M4 view_from_world = inverse(world_from_view);
  const M4 clip_from_world = times(clip_from_view, view_from_world);
  return {f32(world_from_view),      f32(view_from_world),  f32(clip_from_view), f32(inverse(clip_from_view)),
          f32(clip_from_world), f32(inverse(clip_from_world))};
}

// The view uniform: the seven matrices, then the camera, the exposure and the viewport.
std::vector<std::uint8_t> view_uniform(const ViewMatrices& v, const Vec4& viewport) {
  // The buffer starts as zeros and only the matrices and the viewport are written. The offsets
  // mirror the shader's uniform layout, so a change to that structure has to be repeated here.
  std::vector<std::uint8_t> out(768);
  put_matrix(out, 0, v.clip_from_world);
  put_matrix(out, 64, v.clip_from_world);
  put_matrix(out, 128, v.world_from_clip);
  put_matrix(out, 192, v.world_from_view);
  put_matrix(out, 256, v.view_from_world);
  put_matrix(out, 320, v.clip_from_view);
  put_matrix(out, 384, v.view_from_clip);
  // The matrices end at byte 448. The 16 bytes between them and the viewport stay zero, as does
  // everything after it.
  put(out, 464, viewport);
  return out;
}

std::vector<std::uint8_t> previous_view_uniform(const ViewMatrices& v) {
  // Five matrices of 64 bytes fill the buffer exactly. Their order differs from that of
  // view_uniform, so the offsets cannot be shared between the two.
  std::vector<std::uint8_t> out(320);
  put_matrix(out, 0, v.view_from_world);
  put_matrix(out, 64, v.clip_from_world);
  put_matrix(out, 128, v.clip_from_view);
  put_matrix(out, 192, v.world_from_clip);
  put_matrix(out, 256, v.view_from_clip);
  return out;
}

// Each case reads 8 input records and writes 22 output records. Both strides, and the order of the
// slots, are repeated by the loops of the test below.
constexpr const char* VIEW_CONVERSIONS = R"(
#import kelvra_pbr::view_transformations as vt

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
// Per case: a world point, a view point, a direction, a clip point, an NDC point (depth in w),
// a UV and an NDC xy, a fragment coordinate, a view z.
@group(3) @binding(1) var<storage> inputs: array<vec4<f32>, 32>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 4u; i++) {
        let p = inputs[8u * i].xyz;
        let q = inputs[8u * i + 1u].xyz;
        let d = inputs[8u * i + 2u].xyz;
        let c = inputs[8u * i + 3u];
        let ndc = inputs[8u * i + 4u];
        let uvs = inputs[8u * i + 5u];
        let frag = inputs[8u * i + 6u];
        let z = inputs[8u * i + 7u].x;
        let o = 22u * i;
        out[o] = vec4<f32>(vt::position_view_to_world(q), 0.0);
        out[o + 1u] = vec4<f32>(vt::position_clip_to_world(c), 0.0);
        out[o + 2u] = vec4<f32>(vt::position_ndc_to_world(ndc.xyz), 0.0);
        out[o + 3u] = vec4<f32>(vt::direction_view_to_world(d), 0.0);
        out[o + 4u] = vec4<f32>(vt::direction_clip_to_world(c), 0.0);
        out[o + 5u] = vec4<f32>(vt::position_world_to_view(p), 0.0);
        out[o + 6u] = vec4<f32>(vt::position_clip_to_view(c), 0.0);
        out[o + 7u] = vec4<f32>(vt::position_ndc_to_view(ndc.xyz), 0.0);
        out[o + 8u] = vec4<f32>(vt::direction_world_to_view(d), 0.0);
        out[o + 9u] = vec4<f32>(vt::direction_clip_to_view(c), 0.0);
        out[o + 10u] = vec4<f32>(vt::position_world_to_prev_view(p), 0.0);
        out[o + 11u] = vec4<f32>(vt::position_world_to_prev_ndc(p), 0.0);
        out[o + 12u] = vt::position_world_to_clip(p);
        out[o + 13u] = vt::position_view_to_clip(q);
        out[o + 14u] = vt::direction_world_to_clip(d);
        out[o + 15u] = vt::direction_view_to_clip(d);
        out[o + 16u] = vec4<f32>(vt::position_world_to_ndc(p), 0.0);
        out[o + 17u] = vec4<f32>(vt::position_view_to_ndc(q), 0.0);
        out[o + 18u] = vec4<f32>(vt::perspective_camera_near(), vt::depth_ndc_to_view_z(ndc.w),
            vt::view_z_to_depth_ndc(z), vt::prev_view_z_to_depth_ndc(z));
        out[o + 19u] = vec4<f32>(vt::ndc_to_uv(uvs.zw), vt::uv_to_ndc(uvs.xy));
        out[o + 20u] = vec4<f32>(vt::frag_coord_to_uv(frag.xy), vt::ndc_to_frag_coord(uvs.zw));
        out[o + 21u] = vec4<f32>(vt::frag_coord_to_ndc(frag), 0.0);
    }
}
)";

// For results in NDC or unprojected from it, where the homogeneous w must be divided out; w must
// not be zero. The last component is 0 to match the padding the shader writes.
D4 xyz_over_w(D4 v) { return {v[0] / v[3], v[1] / v[3], v[2] / v[3], 0.0}; }
// Drops w without dividing, for conversions that return the transformed xyz as it is, clip-space
// inputs included.
D4 xyz(D4 v) { return {v[0], v[1], v[2], 0.0}; }

TEST(PbrUtilsGpu, ViewConversionsMatchTheCpuForBothProjections) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";

  const M4 camera = rigid({0.2, 1.0, -0.3}, 0.7, {1.5, 2.0, 6.0});
  // Slightly turned and moved from the current camera, so a conversion that reads the wrong
  // frame's matrices misses its expected value.
  const M4 previous_camera = rigid({0.2, 1.0, -0.3}, 0.65, {1.4, 2.1, 6.2});
  struct Projection {
    const char* name;
    const char* def;
    M4 current;
    M4 previous;
  };
  const std::vector<Projection> projections{
      // A perspective view keeps its projection from frame to frame; an orthographic one changes
      // its depth range, so that the previous frame's own matrix is seen to be read.
      {"perspective", "VIEW_PROJECTION_PERSPECTIVE", perspective(0.9, 16.0 / 9.0, 0.1),
       perspective(0.9, 16.0 / 9.0, 0.1)},
      {"orthographic", "VIEW_PROJECTION_ORTHOGRAPHIC", orthographic(-8.0, 6.0, -3.0, 5.0, 0.5, 40.0),
       orthographic(-8.0, 6.0, -3.0, 5.0, 1.0, 30.0)},
  };
  // The origin is away from zero and the sides differ, so a dropped offset or swapped axes change
  // the fragment coordinate results.
  const Vec4 viewport{16.0F, 8.0F, 640.0F, 360.0F};

  std::vector<Vec4> inputs;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(-1.0F, 1.0F);
  // The lower bound keeps depths, and the distances built from them, clear of zero, where the
  // divisions in the conversions break down.
  std::uniform_real_distribution<float> depth(0.05F, 1.0F);
  // The eight pushes must follow the slot order the shader reads. Inside braces the draws run from
  // left to right, so the components are filled in a fixed sequence.
  for (int i = 0; i < 4; ++i) {
    inputs.push_back({any(rng) * 4.0F, any(rng) * 4.0F, any(rng) * 4.0F - 2.0F, 1.0F});
    // z lies between -9 and -1.4, in front of a camera that looks along -z.
    inputs.push_back({any(rng) * 3.0F, any(rng) * 3.0F, -1.0F - 8.0F * depth(rng), 1.0F});
    inputs.push_back({any(rng), any(rng), any(rng), 0.0F});
    // w lies between 1.05 and 2, never 1, so a conversion that divides by w when it should not, or
    // the reverse, gives a different answer.
    inputs.push_back({any(rng), any(rng), depth(rng), 1.0F + depth(rng)});
    // The fourth component is not a homogeneous w but a separate depth for depth_ndc_to_view_z.
    inputs.push_back({any(rng), any(rng), depth(rng), depth(rng)});
    inputs.push_back({0.5F + 0.5F * any(rng), 0.5F + 0.5F * any(rng), any(rng), any(rng)});
    // Keeps the coordinate inside the viewport: x from 16 to 656 and y from 8 to 368.
    inputs.push_back({16.0F + 320.0F * (1.0F + any(rng)), 8.0F + 180.0F * (1.0F + any(rng)), depth(rng), 1.0F});
    inputs.push_back({-1.0F - 20.0F * depth(rng), 0.0F, 0.0F, 0.0F});
  }

  for (const Projection& projection : projections) {
    const ViewMatrices current = view_of(camera, projection.current);
    const ViewMatrices previous = view_of(previous_camera, projection.previous);
    // The buffers depend on the projection alone, so both shader variants below share them and
    // must reach the same results from the same bytes.
    const gpu::Buffer view = gpu->buffer(view_uniform(current, viewport), gpu::BufferUsages::UNIFORM);
    const gpu::Buffer previous_view = gpu->buffer(previous_view_uniform(previous), gpu::BufferUsages::UNIFORM);
    const gpu::Buffer in = gpu->buffer(bytes_of(inputs), gpu::BufferUsages::STORAGE);

    // The general form for any projection, and the short form for this one.
    for (const std::vector<std::string>& defs : {std::vector<std::string>{}, std::vector<std::string>{projection.def}}) {
      // Tells the four runs apart, both in the composed shader's name and in the failure trace.
      const std::string name = std::string("view_conversions_") + projection.name + (defs.empty() ? "_any" : "_own");
      SCOPED_TRACE(name);
      // Built by hand and passed to `run`, because run_on binds only the input array while these
      // functions also read the current and previous views from group 0.
      Entries entries;
      entries[0].push_back({0, gpu::BufferBinding{view, 0, std::nullopt}});
      entries[0].push_back({2, gpu::BufferBinding{previous_view, 0, std::nullopt}});
      entries[3].push_back({1, gpu::BufferBinding{in, 0, std::nullopt}});
      const auto out = as<Vec4>(gpu->run(VIEW_CONVERSIONS, defs, entries, 88 * sizeof(Vec4), name));

      for (int i = 0; i < 4; ++i) {
        const auto in4 = [&](int k) {
          const Vec4& v = inputs[8 * i + k];
          return D4{v[0], v[1], v[2], v[3]};
        };
        const D4 p = in4(0);
        const D4 q = in4(1);
        // The w of 0 keeps the translation out of a direction's transform.
        const D4 d{in4(2)[0], in4(2)[1], in4(2)[2], 0.0};
        const D4 c = in4(3);
        // The stored w is the separate depth, so it is replaced by 1 to make a proper point.
        const D4 ndc{in4(4)[0], in4(4)[1], in4(4)[2], 1.0};
        const double ndc_depth = in4(4)[3];
        const D4 uvs = in4(5);
        const D4 frag = in4(6);
        const double z = in4(7)[0];
        // Sends a point with x = y = 0 through the full matrix and divides by w. This works for
        // either projection, so the same lambda checks the general and the short shader forms.
        const auto depth_to_z = [](const M4& view_from_clip, double dd) {
          const D4 v = times(view_from_clip, D4{0.0, 0.0, dd, 1.0});
          return v[2] / v[3];
        };
        const auto z_to_depth = [](const M4& clip_from_view, double zz) {
          const D4 v = times(clip_from_view, D4{0.0, 0.0, zz, 1.0});
          return v[2] / v[3];
        };
        // Fragment coordinates count from the window's corner, so the viewport origin is
        // subtracted first: x = 176 gives (176 - 16) / 640 = 0.25.
        const double fu = (frag[0] - viewport[0]) / viewport[2];
        const double fv = (frag[1] - viewport[1]) / viewport[3];
        // Entry k is the expectation for the shader's slot o + k, so the order here is fixed by
        // the shader. UV runs down while NDC runs up, hence the negative factors on y.
        const std::vector<D4> expected{
            xyz(times(current.world_from_view, q)),
            xyz(times(current.world_from_clip, c)),
            xyz_over_w(times(current.world_from_clip, ndc)),
            xyz(times(current.world_from_view, d)),
            xyz(times(current.world_from_clip, c)),
            xyz(times(current.view_from_world, p)),
            xyz(times(current.view_from_clip, c)),
            xyz_over_w(times(current.view_from_clip, ndc)),
            xyz(times(current.view_from_world, d)),
            xyz(times(current.view_from_clip, c)),
            xyz(times(previous.view_from_world, p)),
            xyz_over_w(times(previous.clip_from_world, p)),
            times(current.clip_from_world, p),
            times(current.clip_from_view, q),
            times(current.clip_from_world, d),
            times(current.clip_from_view, d),
            xyz_over_w(times(current.clip_from_world, p)),
            xyz_over_w(times(current.clip_from_view, q)),
            {current.clip_from_view[3][2], depth_to_z(current.view_from_clip, ndc_depth),
             z_to_depth(current.clip_from_view, z), z_to_depth(previous.clip_from_view, z)},
            {uvs[2] * 0.5 + 0.5, uvs[3] * -0.5 + 0.5, uvs[0] * 2.0 - 1.0, uvs[1] * -2.0 + 1.0},
            {fu, fv, (uvs[2] * 0.5 + 0.5) * viewport[2], (uvs[3] * -0.5 + 0.5) * viewport[3]},
            {fu * 2.0 - 1.0, fv * -2.0 + 1.0, frag[2], 0.0},
        };
        for (std::size_t k = 0; k < expected.size(); ++k) {
          for (int e = 0; e < 4; ++e) {
            const double want = expected[k][e];
            // The bound is absolute up to a magnitude of 1 and relative beyond it: a value of 10
            // may be off by 2e-3. That suits single precision for results of very different sizes.
            EXPECT_NEAR(out[22 * i + k][e], want, 2e-4 * std::max(1.0, std::fabs(want)))
                << "case " << i << ", result " << k << ", component " << e;
          }
        }
      }
    }
  }
}

// ---- G-buffer flags and packing ------------------------------------------------------------------

constexpr const char* DEFERRED = R"(
#import kelvra_pbr::pbr_deferred_types as deferred

@group(3) @binding(0) var<storage, read_write> out: array<vec4<u32>>;
// Per case: mesh flags, material flags, a flag byte; then four values to pack.
@group(3) @binding(1) var<storage> inputs: array<vec4<u32>, 32>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 16u; i++) {
        let flags = inputs[2u * i];
        let values = bitcast<vec4<f32>>(inputs[2u * i + 1u]);
        let restored = deferred::mesh_material_flags_from_deferred_flags(flags.z);
        let normal_word = deferred::pack_24bit_normal_and_flags(values.xy, flags.z);
        let unorm_word = deferred::pack_unorm4x8_(values);
        let webgl_word = deferred::pack_unorm3x4_plus_unorm_20_(values);
        out[5u * i] = vec4<u32>(deferred::deferred_flags_from_mesh_material_flags(flags.x, flags.y), restored,
            deferred::unpack_flags(normal_word));
        out[5u * i + 1u] = vec4<u32>(normal_word, unorm_word, webgl_word,
            deferred::DEFERRED_FLAGS_UNLIT_BIT | (deferred::DEFERRED_FLAGS_FOG_ENABLED_BIT << 8u) |
            (deferred::DEFERRED_MESH_FLAGS_SHADOW_RECEIVER_BIT << 16u));
        out[5u * i + 2u] = bitcast<vec4<u32>>(vec4<f32>(deferred::unpack_24bit_normal(normal_word), 0.0, 0.0));
        out[5u * i + 3u] = bitcast<vec4<u32>>(deferred::unpack_unorm4x8_(unorm_word));
        out[5u * i + 4u] = bitcast<vec4<u32>>(deferred::unpack_unorm3x4_plus_unorm_20_(webgl_word));
    }
}
)";

std::uint32_t unorm(float v, float max) {
  // Adding a half before truncation rounds to nearest, with halves upwards: 0.5 * 255 + 0.5 = 128.
  // The clamp comes first because converting a negative float to an unsigned integer is undefined.
  return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 1.0F) * max + 0.5F);
}

TEST(PbrUtilsGpu, GBufferFlagsKeepThreeBitsAndPackingMatchesTheCpu) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";
  namespace mesh_flags = mesh::mesh_flags;
  namespace material_flags = pbr_material::standard_material_flags;
  // The bit positions within the G-buffer byte are separate from the mesh and material flag
  // values, and the conversions under test translate between the two.
  constexpr std::uint32_t RECEIVER = 1U << 2;
  constexpr std::uint32_t FOG = 1U << 1;
  constexpr std::uint32_t UNLIT = 1U << 0;

  // The two directions are tested independently: `mesh` and `material` pack to `expected_byte`,
  // while `byte` is the input that is unpacked to flags and stored beside the normal.
  struct Case {
    std::uint32_t mesh;
    std::uint32_t material;
    std::uint32_t byte;
    Vec4 values;
    std::uint32_t expected_byte;
  };
  // The values include some outside 0 to 1 for the clamp. The last row's 0x1FF has a bit above the
  // byte, which must not survive in the packed word.
  const std::vector<Case> cases{
      {0, 0, 0, {0.0F, 0.0F, 0.0F, 0.0F}, 0},
      {mesh_flags::SHADOW_RECEIVER, 0, RECEIVER, {1.0F, 1.0F, 1.0F, 1.0F}, RECEIVER},
      {0, material_flags::FOG_ENABLED, FOG, {0.5F, 0.5F, 0.5F, 0.5F}, FOG},
      {0, material_flags::UNLIT, UNLIT, {0.25F, 0.75F, 0.1F, 0.9F}, UNLIT},
      // Every other bit is dropped both ways.
      {0xFFFFFFFFU, 0xFFFFFFFFU, 0xFF, {-0.5F, 1.5F, -3.0F, 7.0F}, RECEIVER | FOG | UNLIT},
      {~mesh_flags::SHADOW_RECEIVER, ~(material_flags::FOG_ENABLED | material_flags::UNLIT), 0xF8,
       {0.999F, 0.001F, 0.4999F, 0.5001F}, 0},
      {mesh_flags::TRANSMITTED_SHADOW_RECEIVER, material_flags::DOUBLE_SIDED, 0x1FF, {0.3F, 0.6F, 0.2F, 0.8F}, 0},
  };
  std::vector<UVec4> inputs;
  std::mt19937 rng(3);
  // Reaches a little past both ends of the unit range, so some random cases are clamped too.
  std::uniform_real_distribution<float> value(-0.1F, 1.1F);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::vector<Case> all = cases;
  // The shader handles 16 cases of two records each, so random ones make up the number.
  while (all.size() < 16) {
    const std::uint32_t m = bits(rng);
    const std::uint32_t t = bits(rng);
    // Ten random bits, two more than the byte holds, so the masking of the upper bits is exercised
    // here as well.
    all.push_back({m, t, bits(rng) & 0x3FF, {value(rng), value(rng), value(rng), value(rng)},
                   ((m & mesh_flags::SHADOW_RECEIVER) != 0 ? RECEIVER : 0) |
                       ((t & material_flags::FOG_ENABLED) != 0 ? FOG : 0) |
                       ((t & material_flags::UNLIT) != 0 ? UNLIT : 0)});
  }
  for (const Case& c : all) {
    inputs.push_back({c.mesh, c.material, c.byte, 0});
    UVec4 packed_values{};
    // Copies the float bits unchanged into the integer array, and the shader casts them back. A
    // numeric conversion would lose the fractions.
    std::memcpy(packed_values.data(), c.values.data(), sizeof packed_values);
    inputs.push_back(packed_values);
  }
  // Five output records for each of the 16 cases.
  const auto out = as<UVec4>(gpu->run_on(DEFERRED, {}, inputs, 80 * sizeof(UVec4), "deferred_types"));

  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = all[i];
    const UVec4& flags = out[5 * i];
    const UVec4& words = out[5 * i + 1];
    EXPECT_EQ(flags[0], c.expected_byte);
    // From here the flags are restored from `byte`. Bits other than the three known ones must not
    // appear in the mesh or the material word.
    EXPECT_EQ(flags[1], (c.byte & RECEIVER) != 0 ? mesh_flags::SHADOW_RECEIVER : 0);
    EXPECT_EQ(flags[2], ((c.byte & FOG) != 0 ? material_flags::FOG_ENABLED : 0) |
                            ((c.byte & UNLIT) != 0 ? material_flags::UNLIT : 0));
    // This byte has been through the normal word, so it shows that the 24 normal bits below leave
    // it alone.
    EXPECT_EQ(flags[3], c.byte & 0xFF);
    // The shader's own constants side by side: unlit 1 in the low byte, fog 2 in the next and
    // shadow receiver 4 in the third.
    EXPECT_EQ(words[3], 0x040201U);

    const Vec4& v = c.values;
    // Twelve bits of x, twelve of y, then the flag byte on top. The mask keeps the expectation in
    // step with inputs wider than eight bits.
    const std::uint32_t normal_word =
        unorm(v[0], 4095.0F) | (unorm(v[1], 4095.0F) << 12) | ((c.byte & 0xFF) << 24);
    const std::uint32_t unorm_word =
        unorm(v[0], 255.0F) | (unorm(v[1], 255.0F) << 8) | (unorm(v[2], 255.0F) << 16) | (unorm(v[3], 255.0F) << 24);
    // An uneven split: x, y and z get four bits each at the bottom and w gets the upper twenty, so
    // w keeps far more precision than the others.
    const std::uint32_t webgl_word = (unorm(v[3], 1048575.0F) << 12) | (unorm(v[2], 15.0F) << 8) |
                                     (unorm(v[1], 15.0F) << 4) | unorm(v[0], 15.0F);
    EXPECT_EQ(words[0], normal_word);
    EXPECT_EQ(words[1], unorm_word);
    EXPECT_EQ(words[2], webgl_word);

    // Decoded values are compared with the quantised code over its maximum, not with the original
    // input, which may differ by the rounding or the clamp.
    EXPECT_FLOAT_EQ(from_bits(out[5 * i + 2][0]), static_cast<float>(normal_word & 0xFFF) / 4095.0F);
    EXPECT_FLOAT_EQ(from_bits(out[5 * i + 2][1]), static_cast<float>((normal_word >> 12) & 0xFFF) / 4095.0F);
    for (int k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(from_bits(out[5 * i + 3][k]), static_cast<float>((unorm_word >> (8 * k)) & 0xFF) / 255.0F);
    const std::array<float, 4> webgl{static_cast<float>(webgl_word & 0xF) / 15.0F,
                                     static_cast<float>((webgl_word >> 4) & 0xF) / 15.0F,
                                     static_cast<float>((webgl_word >> 8) & 0xF) / 15.0F,
                                     static_cast<float>(webgl_word >> 12) / 1048575.0F};
    // The fourth component needs no mask above because the shift by 12 leaves exactly its twenty
    // bits.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(from_bits(out[5 * i + 4][k]), webgl[k]);
  }
  // Reflectance 0.5 packs to 128 / 255.
  EXPECT_EQ(out[5 * 2 + 1][1] & 0xFF, 128U);
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_utils_gpu_test
