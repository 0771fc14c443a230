// The cluster lookups and shadow lookups run on the software Vulkan driver against a CPU
// evaluation: cluster slices and indices from a view and light uniform, packed cluster words and
// object ids from the uniform cluster tables, and cascade choice, cascade blending and the filters
// over depth maps of known content. The cluster tables are bound in their uniform form (the SPIR-V
// writer wraps the storage form's runtime-sized record in a further block, which the driver's
// compiler rejects); the storage form is composed and validated in the shader test.

#include "cpu_reference_support.hpp"
#include "gpu_compute_support.hpp"
#include "shadows_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_shadows_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
using cpu_reference::Layout;
using cpu_reference::put;
using cpu_reference::Vec4;
using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;
using UVec4 = std::array<std::uint32_t, 4>;

// These two usage flags keep the buffer calls below short. A buffer needs the flag of the address
// space its shader binding declares, so the lights, view, cluster tables, objects and globals take
// UNIFORM and the fragment, lookup and case lists take STORAGE.
constexpr auto UNIFORM = gpu::BufferUsages::UNIFORM;
constexpr auto STORAGE = gpu::BufferUsages::STORAGE;

using Gpu = gpu_compute::ComputeGpu;
using gpu_compute::software_gpu;

// Builds the shader module for one test source against the shadow libraries. The result is empty
// when there is no module, so callers assert on it before they dereference it.
std::optional<ir::Module> compose(std::string_view source, const std::vector<std::string>& defs,
                                  const std::string& name) {
  const std::vector<shader_testing::Library> libraries = shader_testing::shadow_libraries();
  // UNIFORM_FORM picks the uniform cluster tables, which the cluster test then binds as UNIFORM
  // buffers at bindings 9 and 10. Another form here would no longer match those buffers.
  return shader_testing::compose_checked(libraries, source,
                                         shader_testing::defs_of(defs, shader_testing::UNIFORM_FORM), name,
                                         shader_testing::library_defs());
}

// ---- Clusters ------------------------------------------------------------------------------------

constexpr const char* CLUSTERS = R"(
#import kelvra_pbr::clustered_forward as clustering

@group(3) @binding(0) var<storage, read_write> out: array<vec4<u32>>;
// x, y: the fragment coordinate; z: view z; w: 1 for an orthographic view.
@group(3) @binding(1) var<storage, read> fragments: array<vec4<f32>>;
// x: a cluster index; y: an index-list position.
@group(3) @binding(2) var<storage, read> lookups: array<vec2<u32>>;

@compute @workgroup_size(1)
fn main() {
    let count = arrayLength(&fragments);
    for (var i = 0u; i < count; i++) {
        let f = fragments[i];
        out[i] = vec4<u32>(clustering::view_z_to_z_slice(f.z, f.w > 0.5),
            clustering::fragment_cluster_index(f.xy, f.z, f.w > 0.5), 0u, 0u);
    }
    for (var i = 0u; i < arrayLength(&lookups); i++) {
        let r = clustering::unpack_clusterable_object_index_ranges(lookups[i].x);
        out[count + 2u * i] = vec4<u32>(r.first_point_light_index_offset, r.first_spot_light_index_offset,
            r.first_reflection_probe_index_offset, r.first_irradiance_volume_index_offset);
        out[count + 2u * i + 1u] = vec4<u32>(r.first_decal_offset, r.last_clusterable_object_index_offset,
            clustering::get_clusterable_object_id(lookups[i].y), 0u);
    }
}
)";

// One cluster grid to test. The first three dimensions count columns, rows and depth slices, and
// the fourth is the total that caps the index, so 4 x 3 x 8 goes with 96. near and far are
// positive distances, while view z is negative in front of the camera.
struct Grid {
  const char* name;
  std::array<std::uint32_t, 4> dimensions;
  bool orthographic;
  double near;
  double far;
};

// The origin is not zero, so a lookup that forgets to subtract it lands in the wrong cell. With 4
// columns and 3 rows over 160 x 90 pixels a cell is 40 x 30 pixels.
constexpr std::array<float, 2> VIEWPORT_ORIGIN{10.0F, 20.0F};
constexpr std::array<float, 2> VIEW_SIZE{160.0F, 90.0F};

// Returns cells per pixel in x and y, then the two numbers that turn view z into a slice. They are
// rounded to 32 bits here because the shader reads them so, and the CPU side must start from the
// same values.
std::array<float, 4> cluster_factors(const Grid& grid) {
  const double dz = grid.dimensions[2];
  const auto fx = static_cast<float>(grid.dimensions[0] / double{VIEW_SIZE[0]});
  const auto fy = static_cast<float>(grid.dimensions[1] / double{VIEW_SIZE[1]});
  if (grid.orthographic) {
    // Linear slices: view z -near maps to 0 and -far to dz. For near 0.5, far 50 and 8 slices, z =
    // -3 gives (-3 + 0.5) * 8 / -49.5 = 0.40, so slice 0.
    return {fx, fy, static_cast<float>(-grid.near), static_cast<float>(dz / (-grid.far + grid.near))};
  }
  const double log_ratio = std::log(grid.far / grid.near);
  // Logarithmic slices: with these factors raw_slice is dz * log(-z / near) / log(far / near) + 1,
  // so the near plane starts slice 1 and slice 0 holds what is nearer. For near 0.1, far 100 and 8
  // slices the factors are about 1.158 and -2.667, and z = -3 gives 4.94, slice 4.
  return {fx, fy, static_cast<float>(dz / log_ratio), static_cast<float>(dz * std::log(grid.near) / log_ratio)};
}

// The highest valid index for a count. A count of 0 gives 0, where a bare count - 1 would wrap to
// the largest 32-bit value and switch off the clamps that use it.
std::uint32_t last_of(std::uint32_t count) { return std::max(count, 1U) - 1; }

// The slice as a real number before rounding down and clamping, from the 32-bit factors.
double raw_slice(const Grid& grid, const std::array<float, 4>& factors, double view_z) {
  if (grid.orthographic) return (view_z - factors[2]) * factors[3];
  // The tiny lower bound keeps the logarithm finite at the camera and behind it, where -view_z is
  // zero or negative. Such a point gives about -97 for the perspective grid, which z_slice clamps
  // to 0.
  return std::log(std::max(-view_z, 1.17549435e-38)) * factors[2] - factors[3] + 1.0;
}

std::uint32_t z_slice(const Grid& grid, const std::array<float, 4>& factors, double view_z) {
  // The clamp has to come before the cast: converting a negative double to an unsigned integer is
  // undefined in C++. It also puts everything past the far plane into the last slice.
  return static_cast<std::uint32_t>(std::clamp(std::floor(raw_slice(grid, factors, view_z)), 0.0, static_cast<double>(last_of(grid.dimensions[2]))));
}

// The CPU answer for fragment_cluster_index. Slices run fastest, then columns, then rows. Pixel
// (15.5, 110.5) at z = -3 in the perspective grid has column 0, row 3 clamped to 2 and slice 4, so
// its index is (2 * 4 + 0) * 8 + 4 = 68.
std::uint32_t cluster_index(const Grid& grid, const std::array<float, 4>& factors, Vec4 fragment) {
  const auto& d = grid.dimensions;
  const auto cell = [&](int axis) {
    // Column and row are clamped one by one, before they are combined. Clamping the combined index
    // alone would let a column past the right edge spill into the next row.
    const double c = std::floor((fragment[axis] - VIEWPORT_ORIGIN[axis]) * double{factors[axis]});
    return static_cast<std::uint32_t>(std::clamp(c, 0.0, static_cast<double>(last_of(d[axis]))));
  };
  const std::uint32_t index = (cell(1) * d[0] + cell(0)) * d[2] + z_slice(grid, factors, fragment[2]);
  // A last cap by the total in the fourth dimension. For the empty grid every term is 0 and so is
  // the cap, which leaves cluster 0.
  return std::min(index, last_of(d[3]));
}

// The packed word of cluster `i` and the id at index-list position `i`.
std::uint32_t cluster_word(std::uint32_t i) { return i == 5 ? 0x40803U : i * 2654435761U; }
// The mask keeps an id within the 8 bits it gets in the packed table; without it, a large value
// would spill into the ids packed after it. Position 5 holds 5 * 7 + 3 = 38.
std::uint32_t object_id(std::uint32_t i) { return (i * 7 + 3) & 0xFFU; }

// One dispatch per grid answers two lists. The output holds one row per fragment, with its slice
// and cluster index, followed by two rows per lookup, with the unpacked range offsets and an
// object id. The expected values come from the functions above.
TEST(PbrShadowsGpu, ClusterSlicesIndicesAndRangesMatchTheCpu) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto module = compose(CLUSTERS, {}, "clusters");
  ASSERT_TRUE(module.has_value());
  // Offsets and sizes of the uniform structs are looked up by name in the composed module, so the
  // bytes written below follow the shader's own declarations.
  const Layout layout{&*module};

  // The uniform tables: 4096 packed cluster words and 16384 8-bit ids.
  std::vector<std::uint32_t> words(4096);
  for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = cluster_word(i);
  std::vector<std::uint32_t> ids(4096, 0);
  // Four ids share a word, lowest byte first: id 38 of position 5 goes to bits 8 to 15 of word 1.
  // The words must start at zero because the ids are merged in with OR.
  for (std::uint32_t i = 0; i < 16384; ++i) ids[i / 4] |= object_id(i) << (8 * (i % 4));
  const gpu::Buffer word_buffer = gpu->buffer(bytes_of(words), UNIFORM);
  const gpu::Buffer id_buffer = gpu->buffer(bytes_of(ids), UNIFORM);
  // Pairs of a cluster index and an index-list position. They cross from one byte, one word and
  // one group of four words to the next, and end on the last entry of both tables. The pair with
  // cluster 5 must stay first, since the literal checks at the end of the loop read the first
  // lookup's rows.
  const std::vector<std::array<std::uint32_t, 2>> lookups{{5, 0},   {0, 1},    {1, 2},    {2, 3},    {3, 4},
                                                          {4, 5},   {95, 15},  {96, 16},  {1023, 17},
                                                          {4094, 255}, {4095, 16383}};
  const gpu::Buffer lookup_buffer = gpu->buffer(bytes_of(lookups), STORAGE);

  // The seed is fixed so that a failure can be repeated. The generator is shared by the grids, so
  // adding or reordering grids changes the fragments of those that follow.
  std::mt19937 random(0x5ad0);
  std::uniform_real_distribution<double> pixel_x(VIEWPORT_ORIGIN[0], VIEWPORT_ORIGIN[0] + VIEW_SIZE[0]);
  std::uniform_real_distribution<double> pixel_y(VIEWPORT_ORIGIN[1], VIEWPORT_ORIGIN[1] + VIEW_SIZE[1]);
  // Drawing the logarithm spreads the depths evenly over logarithmic slices. The range of 0.02 to
  // 400 reaches beyond both planes of each grid.
  std::uniform_real_distribution<double> log_depth(std::log(0.02), std::log(400.0));

  // The empty grid has factors of 0 and no clusters, and must still give slice 0 and cluster 0 for
  // every fragment.
  const std::vector<Grid> grids{
      {"perspective", {4, 3, 8, 96}, false, 0.1, 100.0},
      {"orthographic", {4, 3, 8, 96}, true, 0.5, 50.0},
      {"empty", {0, 0, 0, 0}, false, 0.1, 100.0},
  };
  for (const Grid& grid : grids) {
    SCOPED_TRACE(grid.name);
    const auto factors = cluster_factors(grid);
    // The projection travels in the fourth component of each fragment, where the shader tests it
    // against 0.5.
    const float ortho = grid.orthographic ? 1.0F : 0.0F;
    // Beyond the grid on every side, before the near plane, behind the camera and past the far plane.
    std::vector<Vec4> fragments{
        {VIEWPORT_ORIGIN[0] + VIEW_SIZE[0] + 5.0F, 30.5F, -3.0F, ortho},
        {15.5F, VIEWPORT_ORIGIN[1] + VIEW_SIZE[1] + 0.5F, -3.0F, ortho},
        {500.0F, 500.0F, -5000.0F, ortho},
        {2.0F, 3.0F, -3.0F, ortho},
        {50.5F, 50.5F, -0.001F, ortho},
        {50.5F, 50.5F, 0.0F, ortho},
        {50.5F, 50.5F, 4.0F, ortho},
        {VIEWPORT_ORIGIN[0] + VIEW_SIZE[0] - 0.5F, VIEWPORT_ORIGIN[1] + VIEW_SIZE[1] - 0.5F,
         static_cast<float>(-grid.far) * 0.999F, ortho},
    };
    // Random fragments fill the list up to 200. The hand-picked ones stay in front, because the
    // literal checks below refer to fragments 0 and 2 by index.
    while (fragments.size() < 200) {
      const Vec4 f{static_cast<float>(pixel_x(random)), static_cast<float>(pixel_y(random)),
                   static_cast<float>(-std::exp(log_depth(random))), ortho};
      // Skip depths so near a slice boundary that 32-bit rounding may decide the slice.
      // (An empty grid has no boundaries: every depth gives slice 0.)
      const double slice = raw_slice(grid, factors, f[2]);
      // The test for an empty grid is also what ends this loop: its raw slice is exactly 1 at
      // every depth, so without the exemption each candidate would be skipped and the list would
      // not grow.
      if (grid.dimensions[2] != 0 && std::abs(slice - std::round(slice)) < 1e-3) continue;
      fragments.push_back(f);
    }

    // The vector starts out as zeros, so members that are not written below reach the shader as 0.
    std::vector<std::uint8_t> lights(layout.size("Lights"));
    put(lights, layout.at("Lights", "cluster_dimensions"), grid.dimensions);
    put(lights, layout.at("Lights", "cluster_factors"), factors);
    std::vector<std::uint8_t> view(layout.size("View"));
    put(view, layout.at("View", "viewport"), Vec4{VIEWPORT_ORIGIN[0], VIEWPORT_ORIGIN[1], VIEW_SIZE[0], VIEW_SIZE[1]});
    const gpu::Buffer light_buffer = gpu->buffer(lights, UNIFORM);
    const gpu::Buffer view_buffer = gpu->buffer(view, UNIFORM);
    const gpu::Buffer fragment_buffer = gpu->buffer(bytes_of(fragments), STORAGE);

    // The shader's output, binding 0 of group 3, is not in this list; its size in bytes is passed
    // instead. That size must match the row layout in the shader: one row per fragment and two per
    // lookup.
    const auto out = as<UVec4>(gpu->run(*module,
                                        {{0,
                                          {{0, gpu::BufferBinding{view_buffer, 0, std::nullopt}},
                                           {1, gpu::BufferBinding{light_buffer, 0, std::nullopt}},
                                           {9, gpu::BufferBinding{id_buffer, 0, std::nullopt}},
                                           {10, gpu::BufferBinding{word_buffer, 0, std::nullopt}}}},
                                         {3,
                                          {{1, gpu::BufferBinding{fragment_buffer, 0, std::nullopt}},
                                           {2, gpu::BufferBinding{lookup_buffer, 0, std::nullopt}}}}},
                                        (fragments.size() + 2 * lookups.size()) * sizeof(UVec4), grid.name));
    ASSERT_EQ(out.size(), fragments.size() + 2 * lookups.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      const Vec4& f = fragments[i];
      // Exact comparison works because the random depths close to a slice boundary were left out
      // above.
      EXPECT_EQ(out[i][0], z_slice(grid, factors, f[2])) << "fragment " << i << " at view z " << f[2];
      EXPECT_EQ(out[i][1], cluster_index(grid, factors, f)) << "fragment " << i << " at " << f[0] << ", " << f[1];
    }
    // These checks use literal numbers, so a mistake shared by the shader and the CPU functions
    // would still show. They assume 4 x 3 x 8 clusters, which both non-empty grids have.
    if (grid.dimensions[0] != 0) {
      // Right of the grid: the last column of the same row, not the next row.
      EXPECT_EQ(out[0][1], (0 * 4 + 3) * 8 + z_slice(grid, factors, -3.0));
      // Far beyond the grid and its far plane: the last cluster.
      EXPECT_EQ(out[2][1], 95U);
      EXPECT_EQ(out[2][0], 7U);
    }

    for (std::size_t i = 0; i < lookups.size(); ++i) {
      const std::uint32_t word = cluster_word(lookups[i][0]);
      // Unpacks the word as the shader should: the top 14 bits are the offset, the next 9 the
      // point light count and the low 9 the spot light count. The ranges follow one another, so
      // each start is the previous start plus the previous count.
      const std::uint32_t offset = word >> 18;
      const std::uint32_t spot = offset + ((word >> 9) & 0x1FFU);
      const std::uint32_t end = spot + (word & 0x1FFU);
      const UVec4 first = out[fragments.size() + 2 * i];
      const UVec4 second = out[fragments.size() + 2 * i + 1];
      // The packed word counts only point and spot lights, so the later ranges are empty and start
      // where the spot lights end. The extra parentheses keep the commas of the braced value from
      // splitting the macro's arguments.
      EXPECT_EQ(first, (UVec4{offset, spot, end, end})) << "cluster " << lookups[i][0];
      EXPECT_EQ(second[0], end);
      EXPECT_EQ(second[1], end);
      EXPECT_EQ(second[2], object_id(lookups[i][1])) << "index-list position " << lookups[i][1];
    }
    // The packed word 0x40803: offset 1, four point lights, three spot lights.
    EXPECT_EQ(out[fragments.size()], (UVec4{1, 5, 8, 8}));
    // The end is offset 1 plus four point and three spot lights, 8.
    EXPECT_EQ(out[fragments.size() + 1][0], 8U);
    EXPECT_EQ(out[fragments.size() + 1][1], 8U);
  }
}

// ---- Shadows -------------------------------------------------------------------------------------

constexpr const char* SHADOWS = R"(
#import kelvra_pbr::shadows
#import kelvra_pbr::shadow_sampling

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
// x: the distance in front of the camera; yz: a shadow map uv.
@group(3) @binding(1) var<storage, read> cases: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let p = vec4<f32>(1.0, 2.0, 0.0, 1.0);
    let n = vec3<f32>(0.0, 0.0, 1.0);
    let count = arrayLength(&cases);
    for (var i = 0u; i < count; i++) {
        let c = cases[i];
        let z = -c.x;
        out[i] = vec4<f32>(f32(shadows::get_cascade_index(0u, z)), shadows::fetch_directional_shadow(0u, p, n, z),
            shadows::fetch_directional_shadow(1u, p, n, z), shadows::fetch_directional_shadow(2u, p, n, z));
        out[count + i] = vec4<f32>(shadow_sampling::sample_shadow_map_castano_thirteen(c.yz, 0.5, 3),
            shadow_sampling::sample_shadow_map_castano_thirteen(c.yz, 0.5, 1),
            shadow_sampling::sample_shadow_map(c.yz, 0.5, 1, 0.01),
            shadow_sampling::sample_shadow_map_pcss(c.yz, 0.5, 1, 0.01, 0.5));
    }
    // Outside the first cascade's volume sideways and behind its depth range; in it.
    let outside = vec4<f32>(50.0, 2.0, 0.0, 1.0);
    let behind = vec4<f32>(1.0, 2.0, 20.0, 1.0);
    out[2u * count] = vec4<f32>(shadows::fetch_directional_shadow(0u, outside, n, -5.0),
        shadows::fetch_directional_shadow(0u, behind, n, -5.0),
        shadows::world_to_directional_light_local(0u, 0u, outside).w,
        shadows::world_to_directional_light_local(0u, 0u, p).w);
    out[2u * count + 1u] = vec4<f32>(shadows::fetch_point_shadow(0u, p, n), shadows::fetch_point_shadow(1u, p, n),
        shadows::fetch_spot_shadow(3u, p, n, 0.1), shadows::fetch_spot_shadow(4u, p, n, 0.1));
    out[2u * count + 2u] = vec4<f32>(shadows::fetch_point_shadow(2u, p, n), shadows::fetch_spot_shadow(5u, p, n, 0.1),
        shadows::fetch_directional_shadow(3u, p, n, -5.0), f32(shadows::get_cascade_index(3u, -5.0)));
}
)";

// The side in texels of the maps and the cube faces. A texel is 1/16 of the uv range, and the CPU
// filters use the same constant.
constexpr std::uint32_t MAP_SIZE = 16;
// Layers of the directional and spot map array: 0 and 2 hold blockers everywhere (depth 1), 1 is
// empty (depth 0), 3 holds random depths.
constexpr float BLOCKED = 1.0F;
// Depth is reversed, with larger values nearer to the light. A reference of 0.5 therefore passes
// against 0 and is lit, and fails against 1 and is in shadow.
constexpr float EMPTY = 0.0F;

// Texels run by column, then row, then layer, the order in which hardware_sample indexes them and
// depth_texture uploads them. The random layer is there because uniform layers cannot show a
// misplaced tap or a wrong weight.
std::vector<float> map_layers() {
  std::vector<float> texels(MAP_SIZE * MAP_SIZE * 4);
  std::mt19937 random(0x13);
  std::uniform_real_distribution<float> depth(0.0F, 1.0F);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    const std::size_t layer = i / (MAP_SIZE * MAP_SIZE);
    texels[i] = layer == 3 ? depth(random) : (layer == 1 ? EMPTY : BLOCKED);
  }
  return texels;
}

// A comparison sample with bilinear filtering of the four comparisons, clamped to the edge.
double hardware_sample(const std::vector<float>& texels, std::uint32_t layer, double u, double v, double depth) {
  // Texel centres lie at half positions, so half a texel is taken off before the four neighbours
  // are found. u = 0.5 gives 7.5, an even mix of texels 7 and 8.
  const double x = u * MAP_SIZE - 0.5;
  const double y = v * MAP_SIZE - 0.5;
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const auto lit = [&](double tx, double ty) {
    // Clamping to the edge repeats the border texel: at u = 0 both columns, -1 and 0, read texel
    // 0. It must precede the cast, since -1 has no unsigned value.
    const auto cx = static_cast<std::uint32_t>(std::clamp(tx, 0.0, static_cast<double>(MAP_SIZE - 1)));
    const auto cy = static_cast<std::uint32_t>(std::clamp(ty, 0.0, static_cast<double>(MAP_SIZE - 1)));
    // Equal depths count as lit, as with the GreaterEqual comparison of the sampler in the test.
    return depth >= texels[(layer * MAP_SIZE + cy) * MAP_SIZE + cx] ? 1.0 : 0.0;
  };
  const double fx = x - x0;
  const double fy = y - y0;
  return (1 - fy) * ((1 - fx) * lit(x0, y0) + fx * lit(x0 + 1, y0)) +
         fy * ((1 - fx) * lit(x0, y0 + 1) + fx * lit(x0 + 1, y0 + 1));
}

// Rebuilds the 13-tap filter from nine bilinear comparison samples, three per axis. bx and by are
// the nearest texel corner, and s and t, from 0 up to 1, say where the point lies around it.
double castano_thirteen(const std::vector<float>& texels, std::uint32_t layer, double u, double v, double depth) {
  const double px = u * MAP_SIZE;
  const double py = v * MAP_SIZE;
  const double bx = std::floor(px + 0.5);
  const double by = std::floor(py + 0.5);
  const double s = px + 0.5 - bx;
  const double t = py + 0.5 - by;
  const std::array<double, 3> uw{4 - 3 * s, 7, 1 + 3 * s};
  // Each offset puts a sample between two texels so that bilinear filtering splits its weight. For
  // s = 0.5 the weights are 2.5, 7 and 2.5 and the offsets -1.2, 0.5 and 2.2; the six texels then
  // get 0.5, 2, 3.5, 3.5, 2 and 0.5, symmetric about the point.
  const std::array<double, 3> uo{(3 - 2 * s) / uw[0] - 2, (3 + s) / uw[1], s / uw[2] + 2};
  const std::array<double, 3> vw{4 - 3 * t, 7, 1 + 3 * t};
  const std::array<double, 3> vo{(3 - 2 * t) / vw[0] - 2, (3 + t) / vw[1], t / vw[2] + 2};
  double sum = 0.0;
  double weights = 0.0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      weights += uw[i] * vw[j];
      sum += uw[i] * vw[j] *
             hardware_sample(texels, layer, (bx - 0.5 + uo[i]) / MAP_SIZE, (by - 0.5 + vo[j]) / MAP_SIZE, depth);
    }
  }
  // Per axis the weights add up to (4 - 3s) + 7 + (1 + 3s) = 12, whatever s is, hence 144 for
  // both. This checks the reference itself, and makes a fully lit map come out as 1.
  EXPECT_NEAR(weights, 144.0, 1e-9) << "at " << u << ", " << v;
  return sum / 144.0;
}

// A cascade mapping world x and y in [-10, 10] to the map and world z in [-10, 10] to depth
// 0.5 - z / 20: the fragment at z = 0 has depth 0.5.
std::array<float, 16> cascade_matrix() {
  // The matrix is stored column by column, so the last four numbers are the translation. The
  // test's fragment (1, 2, 0) lands at (0.1, 0.2, 0.5).
  return {0.1F, 0.0F, 0.0F, 0.0F, 0.0F, 0.1F, 0.0F, 0.0F, 0.0F, 0.0F, -0.05F, 0.0F, 0.0F, 0.0F, 0.5F, 1.0F};
}

// The settings that differ between the test's directional lights. Cascade c reads layer base_index
// + c of the map array, and a soft_shadow_size of 0 selects the plain filter.
struct Directional {
  std::uint32_t cascades;
  std::uint32_t base_index;
  float soft_shadow_size;
};

// Light 0: cascades on layers 0 (blocked) and 1 (empty); light 1 the same with a soft shadow;
// light 2 on layers 1 (empty) and 2 (blocked); light 3 without cascades.
constexpr std::array<Directional, 4> DIRECTIONALS{{{2, 0, 0.0F}, {2, 0, 0.5F}, {2, 1, 0.0F}, {0, 0, 0.0F}}};
// With an overlap of 0.2 the first cascade starts to blend into the second at (1 - 0.2) * 10 = 8
// and hands over fully at 10.
constexpr std::array<float, 2> FAR_BOUNDS{10.0F, 20.0F};
constexpr float OVERLAP = 0.2F;

// Writes the light uniform at the offsets and strides of the given module. Both cascades share one
// matrix, so a fragment projects alike in each and only the layer decides whether it is lit.
std::vector<std::uint8_t> shadow_lights(const Layout& layout) {
  std::vector<std::uint8_t> bytes(layout.size("Lights"));
  const std::uint32_t stride = layout.stride("Lights", "directional_lights");
  const std::uint32_t cascade_stride = layout.stride("DirectionalLight", "cascades");
  for (std::uint32_t l = 0; l < DIRECTIONALS.size(); ++l) {
    const std::uint32_t at = layout.at("Lights", "directional_lights") + l * stride;
    const Directional& d = DIRECTIONALS[l];
    // Both cascades are filled in for each light, even for light 3; its count of 0 is what must
    // keep the shader from using them.
    for (std::uint32_t c = 0; c < 2; ++c) {
      const std::uint32_t cascade = at + layout.at("DirectionalLight", "cascades") + c * cascade_stride;
      put(bytes, cascade + layout.at("DirectionalCascade", "clip_from_world"), cascade_matrix());
      put(bytes, cascade + layout.at("DirectionalCascade", "texel_size"), 0.01F);
      put(bytes, cascade + layout.at("DirectionalCascade", "far_bound"), FAR_BOUNDS[c]);
    }
    put(bytes, at + layout.at("DirectionalLight", "direction_to_light"), std::array<float, 3>{0.0F, 0.0F, 1.0F});
    put(bytes, at + layout.at("DirectionalLight", "num_cascades"), d.cascades);
    put(bytes, at + layout.at("DirectionalLight", "cascades_overlap_proportion"), OVERLAP);
    put(bytes, at + layout.at("DirectionalLight", "depth_texture_base_index"), d.base_index);
    put(bytes, at + layout.at("DirectionalLight", "soft_shadow_size"), d.soft_shadow_size);
  }
  // Spot light ids 3, 4 and 5 use layers 0, 1 and 2.
  put(bytes, layout.at("Lights", "spot_light_shadowmap_offset"), std::int32_t{-3});
  return bytes;
}

// Point lights 0 to 2 two units above the fragment (cubes 0 and 2 empty, cube 1 blocked; light 2
// soft); spot lights 3 to 5 five units above it, aimed down at it (layers 0 blocked, 1 empty, 2
// blocked; light 5 soft).
std::vector<std::uint8_t> shadow_objects(const Layout& layout) {
  const std::uint32_t size = layout.size("ClusterableObject");
  // Room for 204 records, of which six are filled; the rest stay zero. The product is formed as
  // size_t.
  std::vector<std::uint8_t> bytes(std::size_t{size} * 204);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t at = i * size;
    const bool point = i < 3;
    // Point lights: the reversed infinite projection's z = near, w = -view z, near 0.1. Spot lights:
    // direction (0, 0, -1) as its x and z.
    put(bytes, at + layout.at("ClusterableObject", "light_custom_data"),
        point ? Vec4{0.0F, -1.0F, 0.1F, 0.0F} : Vec4{0.0F, -1.0F, 1.0F, 0.0F});
    put(bytes, at + layout.at("ClusterableObject", "position_radius"),
        point ? Vec4{1.0F, 2.0F, 2.0F, 0.0F} : Vec4{1.0F, 2.0F, 5.0F, 0.0F});
    put(bytes, at + layout.at("ClusterableObject", "flags"), std::uint32_t{1});
    put(bytes, at + layout.at("ClusterableObject", "spot_light_tan_angle"), 1.0F);
    // Lights 2 and 5 are the soft ones, whose results must not depend on the filter method.
    put(bytes, at + layout.at("ClusterableObject", "soft_shadow_size"), i == 2 || i == 5 ? 0.5F : 0.0F);
  }
  return bytes;
}

// Uploads one float per texel to an array of depth maps. texels must hold 16 * 16 * layers values,
// layer after layer. Cube maps use it too, with six layers per cube.
gpu::Texture depth_texture(const Gpu& gpu, std::uint32_t layers, const std::vector<float>& texels) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "shadow maps";
  descriptor.size = {MAP_SIZE, MAP_SIZE, layers};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                             bytes_of(texels));
}

// The visibility of a directional light at `distance` in front of the camera whose two cascades
// answer `first` and `second`.
double cascaded(double distance, double first, double second) {
  // Between 8 and 10 the answer moves linearly from the first cascade to the second: at 8.5 a
  // quarter of the way, so 1 and 0 give 0.75. There is no such blend at the second bound; from 20
  // on the light is simply unshadowed.
  const double next_near = (1.0 - OVERLAP) * FAR_BOUNDS[0];
  if (distance < next_near) return first;
  if (distance < FAR_BOUNDS[0]) return first + (second - first) * (distance - next_near) / (FAR_BOUNDS[0] - next_near);
  if (distance < FAR_BOUNDS[1]) return second;
  return 1.0;
}

// Runs the shadow shader once per filter method over the same maps and cases. The output has one
// row of directional results per case, one row of filter results per case, then three rows of
// single checks.
TEST(PbrShadowsGpu, CascadesBlendAndFiltersMatchTheCpu) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";

  const std::vector<float> layers = map_layers();
  const gpu::Texture maps = depth_texture(*gpu, 4, layers);
  gpu::TextureViewDescriptor map_view;
  map_view.dimension = gpu::TextureViewDimension::D2Array;
  // Three cubes: 0 and 2 empty, 1 blocked.
  std::vector<float> cube_texels(std::size_t{MAP_SIZE} * MAP_SIZE * 18, EMPTY);
  // Layers 6 to 11 are the six faces of the middle cube.
  std::fill(cube_texels.begin() + MAP_SIZE * MAP_SIZE * 6, cube_texels.begin() + MAP_SIZE * MAP_SIZE * 12, BLOCKED);
  const gpu::Texture cubes = depth_texture(*gpu, 18, cube_texels);
  gpu::TextureViewDescriptor cube_view;
  cube_view.dimension = gpu::TextureViewDimension::CubeArray;
  gpu::SamplerDescriptor comparison;
  comparison.mag_filter = gpu::FilterMode::Linear;
  // Linear filtering makes the sampler blend four comparisons, which is what hardware_sample
  // computes.
  comparison.min_filter = gpu::FilterMode::Linear;
  // Reversed depth: lit where the reference is at least the stored depth.
  comparison.compare = gpu::CompareFunction::GreaterEqual;
  const gpu::Sampler sampler = gpu->device.create_sampler(comparison);
  const std::vector<std::uint32_t> globals{0, 0, 3, 0};
  const gpu::Buffer globals_buffer = gpu->buffer(bytes_of(globals), UNIFORM);

  std::vector<Vec4> cases;
  std::mt19937 random(0x7e5);
  std::uniform_real_distribution<float> uv(0.05F, 0.95F);
  // The distances lie on both sides of the blend start at 8 and of the bounds at 10 and 20.
  // Exactly 10 and exactly 20 are included because a bound already belongs to what comes after it.
  for (const float distance : {0.5F, 5.0F, 7.9F, 8.5F, 9.0F, 9.5F, 9.99F, 10.0F, 15.0F, 19.99F, 20.0F, 50.0F}) {
    // Braced initialisers are evaluated left to right, so u is drawn before v whatever the
    // compiler.
    cases.push_back({distance, uv(random), uv(random), 0.0F});
  }
  while (cases.size() < 48) cases.push_back({1.0F, uv(random), uv(random), 0.0F});
  const gpu::Buffer case_buffer = gpu->buffer(bytes_of(cases), STORAGE);
  const std::size_t count = cases.size();

  for (const auto& method : shader_testing::filter_methods()) {
    const std::string name = std::string("shadows_") + method.name;
    SCOPED_TRACE(name);
    const auto module = compose(SHADOWS, method.defs, name);
    ASSERT_TRUE(module.has_value());
    const Layout layout{&*module};
    // The buffers are rebuilt for each method because their offsets come from that method's
    // module.
    const gpu::Buffer lights = gpu->buffer(shadow_lights(layout), UNIFORM);
    const gpu::Buffer objects = gpu->buffer(shadow_objects(layout), UNIFORM);
    const auto out = as<Vec4>(gpu->run(*module,
                                       {{0,
                                         {{1, gpu::BufferBinding{lights, 0, std::nullopt}},
                                          {2, cubes.create_view(cube_view)},
                                          {3, sampler},
                                          {5, maps.create_view(map_view)},
                                          {6, sampler},
                                          {8, gpu::BufferBinding{objects, 0, std::nullopt}},
                                          {11, gpu::BufferBinding{globals_buffer, 0, std::nullopt}}}},
                                        {3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}},
                                       (2 * count + 3) * sizeof(Vec4), name));
    ASSERT_EQ(out.size(), 2 * count + 3);

    // Without a filter method the plain filters answer 0; soft shadows filter regardless.
    const bool filtered = !method.defs.empty();
    // What an empty map answers through the plain filters under this method. A blocked map gives 0
    // either way.
    const double lit = filtered ? 1.0 : 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      const Vec4& c = cases[i];
      const double distance = c[0];
      // Past the last cascade the index equals the number of cascades, here 2.
      const double expected_cascade = distance < FAR_BOUNDS[0] ? 0.0 : (distance < FAR_BOUNDS[1] ? 1.0 : 2.0);
      EXPECT_EQ(out[i][0], expected_cascade) << "distance " << distance;
      EXPECT_NEAR(out[i][1], cascaded(distance, 0.0, lit), 1e-4) << "light 0 at distance " << distance;
      EXPECT_NEAR(out[i][2], cascaded(distance, 0.0, 1.0), 1e-4) << "soft light 1 at distance " << distance;
      // Light 2 has its lit cascade first, so it fades the other way from light 0: at 9.5 it gives
      // 0.25 where light 0 gives 0.75, if the method filters.
      EXPECT_NEAR(out[i][3], cascaded(distance, lit, 0.0), 1e-4) << "light 2 at distance " << distance;

      const Vec4& filters = out[count + i];
      // Bilinear weights of the driver are quantised; nine samples stay well within 0.01.
      EXPECT_NEAR(filters[0], castano_thirteen(layers, 3, c[1], c[2], 0.5), 0.01) << "at " << c[1] << ", " << c[2];
      EXPECT_NEAR(filters[1], 1.0, 1e-5) << "13 taps over an empty map";
      EXPECT_NEAR(filters[2], lit, 1e-5) << "the method's filter over an empty map";
      EXPECT_NEAR(filters[3], 1.0, 1e-5) << "soft shadow over an empty map";
    }
    const Vec4& edges = out[2 * count];
    // The first cascade of light 0 is blocked, so the two values of 1 can come only from leaving
    // its volume: x = 50 projects to 5, and z = 20 to depth -0.5. A local w of 0 marks a point
    // outside and 1 a point inside.
    EXPECT_EQ(edges, (Vec4{1.0F, 1.0F, 0.0F, 1.0F})) << "outside the cascade, behind it, and their local w";
    // The eight Gaussian weights of the cube filter sum to 1 within 1e-6.
    const auto near_row = [](const Vec4& got, const Vec4& want) {
      for (int k = 0; k < 4; ++k) {
        if (std::abs(got[k] - want[k]) > 1e-5F) return false;
      }
      return true;
    };
    const auto l = static_cast<float>(lit);
    // Point light 0 and spot light 4 look into empty maps and follow the method; point light 1 and
    // spot light 3 are blocked. The values are streamed because EXPECT_TRUE would report just a
    // false condition.
    EXPECT_TRUE(near_row(out[2 * count + 1], Vec4{l, 0.0F, 0.0F, l}))
        << "point lights 0 and 1, spot lights 3 and 4: " << out[2 * count + 1][0] << ", " << out[2 * count + 1][1]
        << ", " << out[2 * count + 1][2] << ", " << out[2 * count + 1][3];
    // The soft lights give 1 over the empty cube and 0 over the blocked layer under every method.
    // With no cascades the index 0 already equals the count, so light 3 is unshadowed.
    EXPECT_TRUE(near_row(out[2 * count + 2], Vec4{1.0F, 0.0F, 1.0F, 0.0F}))
        << "soft point and spot lights, a light without cascades and its cascade index: " << out[2 * count + 2][0]
        << ", " << out[2 * count + 2][1] << ", " << out[2 * count + 2][2] << ", " << out[2 * count + 2][3];
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_shadows_gpu_test
