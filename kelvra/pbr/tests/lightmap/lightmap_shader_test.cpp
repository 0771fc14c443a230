// The lightmap sampling library: it composes with and without bicubic filtering and binding
// arrays, validates (its call sits in non-uniform control flow) and writes SPIR-V that `spirv-val`
// accepts, with the lightmap bindings at 4 and 5 of the mesh group. On the software Vulkan driver
// (single lightmaps: it has no binding arrays) `lightmap` reads mesh records the test writes and a
// 4 x 4 lightmap, against an evaluation of the same filter on the CPU; its weight helpers against
// the exact cubic B-spline.

#include "kelvra_pbr/lightmap/shader_sources.hpp"

#include "../render/compose_support.hpp"
#include "../render/cpu_reference_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/gpu_fragment_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/valid/validator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::lightmap::sampling {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
using render::cpu_reference::D3;
using render::gpu_fragment::Bound;

// The lightmap library is added after the mesh libraries, and the same list serves the
// composition, drawing and weight tests.
std::vector<render::shader_testing::Library> lightmap_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::mesh_libraries();
  out.push_back({lightmap_shader_source(), "lightmap.wgsl"});
  return out;
}

// LIGHTMAP is set in each variant; the two flags are independent, which gives the four
// combinations that the composition test walks through.
shadeloom::compose::ShaderDefs lightmap_defs(bool bicubic, bool arrays) {
  std::vector<std::string> names{"LIGHTMAP"};
  if (bicubic) names.emplace_back("LIGHTMAP_BICUBIC_SAMPLING");
  if (arrays) names.emplace_back("MULTIPLE_LIGHTMAPS_IN_ARRAY");
  return render::shader_testing::defs_of(names, 8);
}

// Sixteen cases, one per texel of a 4 x 4 target, row by row; the lightmap is called only for
// texels whose case asks for it, so the call sits in non-uniform control flow.
constexpr const char* LIGHTMAP_CASES = R"(
#import kelvra_pbr::lightmap::lightmap

struct LightmapCase {
    uv: vec2<f32>,
    exposure: f32,
    instance_index: u32,
}

@group(3) @binding(0) var<storage> cases: array<LightmapCase, 16>;

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let texel = vec2<u32>(position.xy);
    let c = cases[texel.y * 4u + texel.x];
    var color = vec3<f32>(-1.0);
    if c.instance_index != 0xffffffffu {
        color = lightmap(c.uv, c.exposure, c.instance_index);
    }
    return vec4<f32>(color, 1.0);
}
)";

// Indices 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), so clip positions (-1, 1), (3, 1) and (-1,
// -3). That one triangle covers the whole clip square, so each texel of the target gets a fragment
// without a vertex buffer.
constexpr const char* FULLSCREEN_TRIANGLE = R"(
@vertex
fn vertex(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    return vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
}
)";

TEST(LightmapShader, ComposesInEveryVariantWithTheLightmapBindingsOfTheMeshGroup) {
  const std::vector<render::shader_testing::Library> libraries = lightmap_libraries();
  // One composer serves all four variants, so the test also covers composing the same libraries
  // repeatedly under different definitions.
  auto composer = render::shader_testing::composer_of(libraries, render::shader_testing::library_defs());
  ASSERT_TRUE(composer.has_value());
  using Caps = platform::shader::valid::Capabilities;
  for (const bool arrays : {false, true}) {
    for (const bool bicubic : {false, true}) {
      const std::string name =
          std::string("lightmap_") + (bicubic ? "bicubic" : "bilinear") + (arrays ? "_arrays" : "_single");
      SCOPED_TRACE(name);
      // The slot comes from the instance's record, so the arrays are indexed non-uniformly.
      const std::uint32_t capabilities =
          arrays ? Caps::DEFAULT | Caps::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING |
                       Caps::SAMPLER_NON_UNIFORM_INDEXING
                 : Caps::DEFAULT;
      const auto module = render::shader_testing::compose_checked(
          *composer, LIGHTMAP_CASES, lightmap_defs(bicubic, arrays), name, capabilities);
      ASSERT_TRUE(module.has_value());
      const auto variables = render::shader_testing::resource_variables(*module);
      // Keys are (group, binding). Arrays change the type and the name at 4 and 5 but never the
      // binding numbers, so both forms fit the same slots.
      const std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> want{
          {{2, 0}, "mesh: storage array<Mesh>"},
          {{2, 4},
           arrays ? "lightmaps_textures: binding_array<texture_2d<f32>, 4>"
                  : "lightmaps_texture: texture_2d<f32>"},
          {{2, 5}, arrays ? "lightmaps_samplers: binding_array<sampler, 4>" : "lightmaps_sampler: sampler"},
      };
      // Just the listed bindings are looked up; others, such as the test's own case buffer in
      // group 3, may be present.
      for (const auto& [at, spelled] : want) {
        const auto found = variables.find(at);
        ASSERT_NE(found, variables.end()) << at.first << ", " << at.second;
        EXPECT_EQ(found->second, spelled);
      }
    }
  }
}

// ---- The CPU side of the filter

using Rgb = std::array<std::uint8_t, 3>;
// Texels row by row, top row first.
using Lightmap4 = std::array<Rgb, 16>;

// Coordinates are clamped to 0..3, as a clamp-to-edge sampler does: column -1 reads column 0 and
// column 4 reads column 3. The filters below can therefore ask for neighbours outside the texture.
D3 texel_of(const Lightmap4& lightmap, int x, int y) {
  const Rgb& t = lightmap[static_cast<std::size_t>(std::clamp(y, 0, 3) * 4 + std::clamp(x, 0, 3))];
  return {t[0] / 255.0, t[1] / 255.0, t[2] / 255.0};
}

// A linear, clamped-to-edge tap.
D3 bilinear(const Lightmap4& lightmap, double u, double v) {
  // Texel centres lie at half positions, hence the 0.5. For u = 0.375, x is 1.0 and column 1 is
  // read alone; for u = 0.5, x is 1.5 and columns 1 and 2 count half each.
  const double x = u * 4.0 - 0.5, y = v * 4.0 - 0.5;
  // floor, not a cast, because x can be negative: u = 0 gives -0.5, which must split into column
  // -1 and fraction 0.5. Truncation would give column 0 and a negative weight.
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  const D3 top = texel_of(lightmap, ix, iy) * (1.0 - fx) + texel_of(lightmap, ix + 1, iy) * fx;
  const D3 bottom = texel_of(lightmap, ix, iy + 1) * (1.0 - fx) + texel_of(lightmap, ix + 1, iy + 1) * fx;
  return top * (1.0 - fy) + bottom * fy;
}

// There is no half-texel shift here, since a texel owns the whole interval around its centre. At u
// = 1 the column comes out as 4 and the clamp brings it back to 3.
D3 nearest(const Lightmap4& lightmap, double u, double v) {
  return texel_of(lightmap, static_cast<int>(std::floor(u * 4.0)), static_cast<int>(std::floor(v * 4.0)));
}

// One instance's record: the rectangle's corners as 16-bit unorm values and the slot word.
struct Instance {
  // The default spans the whole texture, since 65535 decodes to exactly 1.
  std::array<std::uint16_t, 4> rect{0, 0, 65535, 65535};  // min.x, min.y, max.x, max.y
  std::uint32_t slot_word = 0;
};

// The four uniform cubic B-spline weights for a fraction a in 0..1, from the texel before the base
// to the second one after it. They sum to 1; at a = 0 they are 1/6, 4/6, 1/6 and 0.
double bspline_w0(double a) { return (1.0 - a) * (1.0 - a) * (1.0 - a) / 6.0; }
double bspline_w1(double a) { return (3.0 * a * a * a - 6.0 * a * a + 4.0) / 6.0; }
double bspline_w2(double a) { return (-3.0 * a * a * a + 3.0 * a * a + 3.0 * a + 1.0) / 6.0; }
double bspline_w3(double a) { return a * a * a / 6.0; }

// Nearest is no shader variant of its own: it is the bilinear shader run with a nearest sampler.
enum class Filter { Bilinear, Bicubic, Nearest };

// What `lightmap` gives for `instance` at `uv`: the rectangle mapped, one tap or the four-tap
// B-spline with the quadratic tap offsets, scaled by the exposure.
D3 cpu_lightmap(const Lightmap4& lightmap, const Instance& instance, std::array<double, 2> uv,
                double exposure, Filter filter) {
  const double min_u = instance.rect[0] / 65535.0, min_v = instance.rect[1] / 65535.0;
  const double max_u = instance.rect[2] / 65535.0, max_v = instance.rect[3] / 65535.0;
  // uv is not limited to 0..1, so values outside it run past the rectangle, and just the texture's
  // edge stops them. If max is below min the difference is negative and the mapping is mirrored.
  const double u = min_u + (max_u - min_u) * uv[0], v = min_v + (max_v - min_v) * uv[1];
  if (filter == Filter::Nearest) return nearest(lightmap, u, v) * exposure;
  if (filter == Filter::Bilinear) return bilinear(lightmap, u, v) * exposure;
  // The shift by +0.5 makes ix one more than the texel whose centre is at or before the point. At
  // u = 0.375, the centre of column 1, px is 2.0, so ix is 2 and fx is 0; tap takes the difference
  // out again.
  const double px = u * 4.0 + 0.5, py = v * 4.0 + 0.5;
  const double ix = std::floor(px), iy = std::floor(py);
  const double fx = px - ix, fy = py - iy;
  const auto h0 = [](double a) { return -0.2 - a * (0.24 * a - 0.44); };
  const auto h1 = [](double a) { return 1.0 + a * (0.24 * a - 0.04); };
  // Neighbouring weights are paired, so each axis needs two taps instead of four texel reads. g0
  // and g1 sum to 1, which keeps the brightness unchanged.
  const double g0x = bspline_w0(fx) + bspline_w1(fx), g1x = bspline_w2(fx) + bspline_w3(fx);
  const double g0y = bspline_w0(fy) + bspline_w1(fy), g1y = bspline_w2(fy) + bspline_w3(fy);
  const auto tap = [&](double hx, double hy) {
    // Each tap lands between two texels so that the linear filter splits them in the spline's
    // ratio. With ix = 2 and fx = 0, the first tap is at 1.3 / 4, blending columns 0 and 1 by 0.2
    // and 0.8; times g0 = 5/6 that is 1/6 and 4/6. The second falls on column 2 with weight 1/6.
    return bilinear(lightmap, (ix + hx - 0.5) / 4.0, (iy + hy - 0.5) / 4.0);
  };
  // Four linear taps thus cover the 4 x 4 texels of the full kernel.
  const D3 color = g0y * (g0x * tap(h0(fx), h0(fy)) + g1x * tap(h1(fx), h0(fy))) +
                   g1y * (g0x * tap(h0(fx), h1(fy)) + g1x * tap(h1(fx), h1(fy)));
  return color * exposure;
}

// ---- The GPU side

struct Case {
  // Left at its defaults, a case samples the middle of instance 0 at exposure 1. Values are kept
  // as doubles for the CPU side and narrowed to float on upload.
  std::array<double, 2> uv{0.5, 0.5};
  double exposure = 1.0;
  std::uint32_t instance = 0;
};

// The fragments of one draw: a filter variant, the instances' records, a lightmap and a sampler.
class LightmapShading {
 public:
  // An empty result can mean either a missing driver or a shader that failed to compose. The tests
  // therefore ask software_driver first: the former skips them, the latter fails them.
  static std::optional<LightmapShading> make() {
    auto gpu = render::gpu_fragment::software_gpu();
    if (!gpu) return std::nullopt;
    const std::vector<render::shader_testing::Library> libraries = lightmap_libraries();
    auto composer = render::shader_testing::composer_of(libraries, render::shader_testing::library_defs());
    if (!composer) return std::nullopt;
    // The triangle imports nothing from the libraries, so one vertex module does for both fragment
    // variants.
    auto vertex = render::shader_testing::compose_checked(*composer, FULLSCREEN_TRIANGLE,
                                                          lightmap_defs(false, false), "lightmap_fullscreen");
    auto bilinear = render::shader_testing::compose_checked(*composer, LIGHTMAP_CASES,
                                                            lightmap_defs(false, false), "lightmap_bilinear");
    auto bicubic = render::shader_testing::compose_checked(*composer, LIGHTMAP_CASES,
                                                           lightmap_defs(true, false), "lightmap_bicubic");
    if (!vertex || !bilinear || !bicubic) return std::nullopt;
    return LightmapShading(std::move(*gpu), std::move(*vertex), std::move(*bilinear), std::move(*bicubic));
  }

  // The colours of up to 16 cases.
  std::vector<D3> shade(Filter filter, const std::vector<Instance>& instances, const Lightmap4& lightmap,
                        const std::vector<Case>& cases, const std::string& name) const {
    // Nearest shares the bilinear module; the sampler bound at (2, 5) is what tells the two apart.
    const ir::Module& fragment = filter == Filter::Bicubic ? bicubic_ : bilinear_;
    // Both buffers are laid out from the very module that will read them, so their bytes must not
    // be reused with another variant.
    std::vector<Bound> bound{
        {2, 0, storage(records(fragment, instances))},
        {2, 4, texture(lightmap)},
        {2, 5, filter == Filter::Nearest ? nearest_ : linear_},
        {3, 0, storage(case_bytes(fragment, cases))},
    };
    // The target is read back as four floats a texel, row by row, which is the order in which the
    // shader picks its cases.
    const auto texels = render::gpu_compute::as<float>(
        gpu_.draw(vertex_, fragment, bound, render::gpu_fragment::Target{}, name));
    std::vector<D3> out;
    // Case i has its red at float 4 i, so case 15 reads floats 60 to 62; alpha is dropped. If the
    // readback is short or there are too many cases, the result is shorter than the case list,
    // which the callers' size assertions catch.
    for (std::size_t i = 0; i < cases.size() && i * 4 + 2 < texels.size(); ++i)
      out.push_back({texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2]});
    return out;
  }

 private:
  LightmapShading(render::gpu_fragment::FragmentGpu gpu, ir::Module vertex, ir::Module bilinear,
                  ir::Module bicubic)
      : gpu_(std::move(gpu)),
        vertex_(std::move(vertex)),
        bilinear_(std::move(bilinear)),
        bicubic_(std::move(bicubic)) {
    // The samplers are made in the body because they need gpu_ to be in place first.
    nearest_ = gpu_.sampler();
    gpu::SamplerDescriptor linear;
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    linear_ = gpu_.device.create_sampler(linear);
  }

  gpu::BindingResource storage(const std::vector<std::uint8_t>& bytes) const {
    return gpu::BufferBinding{gpu_.buffer(bytes, gpu::BufferUsages::STORAGE), 0, std::nullopt};
  }

  gpu::BindingResource texture(const Lightmap4& lightmap) const {
    std::vector<std::uint8_t> texels;
    // Three-byte colours are widened to four bytes a texel with opaque alpha, 64 bytes for the
    // whole texture.
    for (const Rgb& t : lightmap) texels.insert(texels.end(), {t[0], t[1], t[2], 255});
    return gpu_.texture(4, 4, texels);
  }

  // The mesh records, zero but for the rectangle and the slot word.
  static std::vector<std::uint8_t> records(const ir::Module& fragment,
                                           const std::vector<Instance>& instances) {
    using render::cpu_reference::put;
    // Sizes and offsets come from the composed module and not from constants, so the records
    // follow the Mesh struct when its fields move.
    const render::cpu_reference::Layout layout{&fragment};
    const std::uint32_t size = layout.size("Mesh");
    const std::uint32_t rect = layout.at("Mesh", "lightmap_uv_rect");
    const std::uint32_t slot = layout.at("Mesh", "material_and_lightmap_bind_group_slot");
    // The vector starts zeroed, so the fields that are not written below read as zero in the
    // shader.
    std::vector<std::uint8_t> bytes(std::size_t{size} * instances.size());
    for (std::uint32_t i = 0; i < instances.size(); ++i) {
      const Instance& instance = instances[i];
      // x goes in the low half and y in the high half: a minimum of (16384, 49152) is stored as
      // 0xC0004000.
      put(bytes, i * size + rect, static_cast<std::uint32_t>(instance.rect[0] | (instance.rect[1] << 16U)));
      // The maximum corner is the second 32-bit word of the field, four bytes after the minimum.
      put(bytes, i * size + rect + 4,
          static_cast<std::uint32_t>(instance.rect[2] | (instance.rect[3] << 16U)));
      put(bytes, i * size + slot, instance.slot_word);
    }
    return bytes;
  }

  // Sixteen case records; those past `cases` skip the lightmap.
  static std::vector<std::uint8_t> case_bytes(const ir::Module& fragment, const std::vector<Case>& cases) {
    using render::cpu_reference::put;
    const render::cpu_reference::Layout layout{&fragment};
    const std::uint32_t size = layout.size("LightmapCase");
    std::vector<std::uint8_t> bytes(std::size_t{size} * 16);
    // The shader's array has a fixed length of 16 and each texel of the target looks up its entry,
    // so all sixteen records are written however few cases there are.
    for (std::uint32_t i = 0; i < 16; ++i) {
      const std::uint32_t at = i * size;
      if (i >= cases.size()) {
        // The marker is needed because a zeroed record would mean instance 0 and would call the
        // lightmap. The shader leaves such texels at -1.
        put(bytes, at + layout.at("LightmapCase", "instance_index"), 0xFFFFFFFFU);
        continue;
      }
      put(bytes, at + layout.at("LightmapCase", "uv"), static_cast<float>(cases[i].uv[0]));
      put(bytes, at + layout.at("LightmapCase", "uv") + 4, static_cast<float>(cases[i].uv[1]));
      put(bytes, at + layout.at("LightmapCase", "exposure"), static_cast<float>(cases[i].exposure));
      put(bytes, at + layout.at("LightmapCase", "instance_index"), cases[i].instance);
    }
    return bytes;
  }

  render::gpu_fragment::FragmentGpu gpu_;
  ir::Module vertex_;
  ir::Module bilinear_;
  ir::Module bicubic_;
  gpu::Sampler nearest_;
  gpu::Sampler linear_;
};

// Built on first use and shared by the drawing tests, since composing three modules for each test
// would be wasteful. A failed build is remembered as well and not tried again.
std::optional<LightmapShading>& shading() {
  static std::optional<LightmapShading> made = LightmapShading::make();
  return made;
}

// Kept apart from shading() so that a composition failure on a machine with the driver isn't
// mistaken for a missing driver and skipped.
bool software_driver() {
  static const bool present = render::gpu_fragment::software_gpu().has_value();
  return present;
}

// One step of an 8-bit channel, about 0.0039. It leaves room for the limited precision of the
// sampler's linear weights; callers scale it up when exposure magnifies the error.
constexpr double TOLERANCE = 1.0 / 255.0;

void expect_close(D3 got, D3 want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

std::string describe(const Case& c) {
  return "uv (" + std::to_string(c.uv[0]) + ", " + std::to_string(c.uv[1]) + "), exposure " +
         std::to_string(c.exposure) + ", instance " + std::to_string(c.instance);
}

// Every texel a different colour.
Lightmap4 varied_lightmap() {
  Lightmap4 out{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    // The multipliers are odd, so within a channel no two of the sixteen texels share a value:
    // modulo 256, i = 0 gives (13, 200, 77) and i = 1 gives (110, 253, 108). A swapped row or
    // column therefore shows in every channel.
    out[i] = {static_cast<std::uint8_t>((i * 97 + 13) % 256), static_cast<std::uint8_t>((i * 53 + 200) % 256),
              static_cast<std::uint8_t>((i * 31 + 77) % 256)};
  }
  return out;
}

const char* filter_name(Filter filter) {
  return filter == Filter::Bicubic ? "bicubic" : filter == Filter::Bilinear ? "bilinear" : "nearest";
}

TEST(LightmapShaderGpu, MatchesTheCpuFilterOverRectanglesUvsAndExposures) {
  if (!software_driver()) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(shading().has_value());
  const LightmapShading& gpu_shading = *shading();
  // Besides the full rectangle there are a half, an inner and a mirrored one. In the last, u runs
  // from about 0.916 down to 0.076. Some slot words are non-zero to show that they don't disturb
  // the result.
  const std::vector<Instance> instances{
      {},
      {{0, 0, 32768, 65535}, (2U << 16U) | 5U},
      {{16384, 8192, 49152, 57344}, 0x00030007U},
      {{60000, 1000, 5000, 64000}, 1U << 16U},  // flipped along u
  };
  // Sixteen cases fill the target exactly; one more would not be drawn and would trip the size
  // assertion. Exposure and instance fall back to 1 and 0 where left out. The case at (-0.2, 1.3)
  // lies outside the full rectangle and tests the clamp to the edge.
  const std::vector<Case> cases{
      {{0.0, 0.0}},          {{1.0, 1.0}},          {{0.5, 0.5}},          {{0.3, 0.8}, 0.5},
      {{0.125, 0.375}},      {{0.61, 0.07}, 2.0},   {{0.9, 0.45}, 1.0, 1}, {{1.0, 0.0}, 1.0, 1},
      {{0.2, 0.6}, 0.75, 1}, {{0.0, 0.0}, 1.0, 2},  {{1.0, 1.0}, 1.0, 2},  {{0.37, 0.52}, 1.5, 2},
      {{0.0, 0.5}, 1.0, 3},  {{0.8, 0.25}, 1.0, 3}, {{-0.2, 1.3}, 1.0, 0}, {{0.73, 0.91}, 0.25, 3},
  };
  const Lightmap4 lightmap = varied_lightmap();
  for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
    const auto got = gpu_shading.shade(filter, instances, lightmap, cases,
                                       std::string("lightmap_cpu_") + filter_name(filter));
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const D3 want = cpu_lightmap(lightmap, instances[c.instance], c.uv, c.exposure, filter);
      // Exposure multiplies the filter's error along with the colour, so the tolerance grows with
      // it above 1; below 1 it stays at one full step.
      expect_close(got[i], want, TOLERANCE * std::max(1.0, c.exposure),
                   std::string(filter_name(filter)) + ", " + describe(c));
    }
  }
}

// Column x of row y holds (60 x + 10, 60 y + 10, 0): a nearest tap says which texel was read.
Lightmap4 indexed_lightmap() {
  // The largest value is 60 * 3 + 10 = 190, so nothing wraps in a byte.
  Lightmap4 out{};
  for (std::uint8_t y = 0; y < 4; ++y)
    for (std::uint8_t x = 0; x < 4; ++x)
      out[y * 4 + x] = {static_cast<std::uint8_t>(60 * x + 10), static_cast<std::uint8_t>(60 * y + 10), 0};
  return out;
}

// Inverts indexed_lightmap: a red of 130 gives (130 - 10) / 60 = 2. Steps of 60 levels leave
// almost 30 levels of error before the rounding picks a neighbour.
std::array<int, 2> texel_read(D3 colour) {
  return {static_cast<int>(std::lround((colour.x * 255.0 - 10.0) / 60.0)),
          static_cast<int>(std::lround((colour.y * 255.0 - 10.0) / 60.0))};
}

TEST(LightmapShaderGpu, RectangleCornersAreUnormPairsWithXInTheLowHalf) {
  if (!software_driver()) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(shading().has_value());
  const LightmapShading& gpu_shading = *shading();
  // (0, 0)-(32768, 65535) maps u = 1 to 32768 / 65535, just past the middle: nearest filtering on
  // 4 texels reads column 2 there, where 32767 / 65535 would read column 1. v = 1 stays at the
  // bottom row, which a swap of the halves would not give.
  const std::vector<Instance> instances{
      {},
      {{0, 0, 32768, 65535}},
      {{0, 0, 32767, 65535}},
      {{16384, 49152, 65535, 65535}},
  };
  struct Expected {
    Case c;
    std::array<int, 2> texel;
  };
  // Worked through for two entries: instance 1 at u = 0.99 maps to 0.495, times 4 is 1.98, so
  // column 1. Instance 3 starts at 16384 / 65535, just above a quarter, so u = 0 gives column 1,
  // and u = 0.34 maps to about 0.505, so column 2.
  const std::vector<Expected> expected{
      {{{1.0, 1.0}, 1.0, 0}, {3, 3}}, {{{0.0, 0.0}, 1.0, 0}, {0, 0}},  {{{1.0, 1.0}, 1.0, 1}, {2, 3}},
      {{{1.0, 0.0}, 1.0, 1}, {2, 0}}, {{{0.99, 0.5}, 1.0, 1}, {1, 2}}, {{{1.0, 1.0}, 1.0, 2}, {1, 3}},
      {{{0.0, 0.0}, 1.0, 3}, {1, 3}}, {{{0.34, 0.0}, 1.0, 3}, {2, 3}}, {{{1.0, 0.0}, 1.0, 3}, {3, 3}},
  };
  std::vector<Case> cases;
  for (const Expected& e : expected) cases.push_back(e.c);
  const Lightmap4 lightmap = indexed_lightmap();
  const auto got = gpu_shading.shade(Filter::Nearest, instances, lightmap, cases, "lightmap_rect_packing");
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(texel_read(got[i]), expected[i].texel) << describe(cases[i]);
    // The index check alone would pass a slightly wrong colour; this one also holds the blue
    // channel to zero and the others to their exact level.
    expect_close(got[i],
                 cpu_lightmap(lightmap, instances[cases[i].instance], cases[i].uv, 1.0, Filter::Nearest),
                 TOLERANCE, describe(cases[i]));
  }
  // The exact mapped coordinate, through the linear filter's blend of columns 1 and 2.
  const auto linear = gpu_shading.shade(Filter::Bilinear, instances, lightmap, {{{1.0, 0.5}, 1.0, 1}},
                                        "lightmap_rect_linear");
  ASSERT_EQ(linear.size(), 1U);
  expect_close(linear[0], cpu_lightmap(lightmap, instances[1], {1.0, 0.5}, 1.0, Filter::Bilinear), TOLERANCE,
               "linear at u = 1");
}

TEST(LightmapShaderGpu, ASingleLightmapIgnoresTheSlotWord) {
  if (!software_driver()) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(shading().has_value());
  const LightmapShading& gpu_shading = *shading();
  // Slot 2 in the high half, material slot 5 in the low half; without binding arrays the one bound
  // lightmap is read all the same.
  const std::vector<Instance> instances{
      {}, {{0, 0, 65535, 65535}, (2U << 16U) | 5U}, {{0, 0, 65535, 65535}, 0xFFFFFFFFU}};
  const std::vector<std::array<double, 2>> uvs{
      {0.1, 0.2}, {0.5, 0.5}, {0.77, 0.31}, {1.0, 0.9}, {0.45, 0.05}};
  std::vector<Case> cases;
  // The instance is the outer loop, so the first five results belong to instance 0, whose slot
  // word is zero, and serve as the reference for the other ten.
  for (std::uint32_t instance = 0; instance < 3; ++instance)
    for (const auto& uv : uvs) cases.push_back({uv, 1.0, instance});
  const Lightmap4 lightmap = varied_lightmap();
  for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
    const auto got = gpu_shading.shade(filter, instances, lightmap, cases,
                                       std::string("lightmap_slot_") + filter_name(filter));
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = uvs.size(); i < cases.size(); ++i) {
      // The same uv under slot word zero: result 7 is compared with result 2. Equality is exact,
      // with no tolerance, because the rectangle, uv and exposure are identical and just the slot
      // word differs.
      const D3 slot_zero = got[i % uvs.size()];
      EXPECT_EQ(got[i].x, slot_zero.x) << filter_name(filter) << ", " << describe(cases[i]);
      EXPECT_EQ(got[i].y, slot_zero.y) << filter_name(filter) << ", " << describe(cases[i]);
      EXPECT_EQ(got[i].z, slot_zero.z) << filter_name(filter) << ", " << describe(cases[i]);
    }
  }
}

TEST(LightmapShaderGpu, BicubicOnATexelCentreBlendsItWithItsNeighboursByTheSplineWeights) {
  if (!software_driver()) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(shading().has_value());
  const LightmapShading& gpu_shading = *shading();
  // Red is 1 in column 1 only, green 1 in row 2 only, blue a constant: on a texel centre each axis
  // blends the centre and its two neighbours 4/6, 1/6, 1/6 (edges clamp to the edge texel).
  Lightmap4 lightmap{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      lightmap[static_cast<std::size_t>(y * 4 + x)] = {static_cast<std::uint8_t>(x == 1 ? 255 : 0),
                                                       static_cast<std::uint8_t>(y == 2 ? 255 : 0), 128};
  // Red tests the horizontal weights and green the vertical ones, so a mix-up of the axes shows in
  // the entries where the two differ.
  struct Centre {
    int x, y;
    double red, green;
  };
  const std::vector<Centre> centres{
      {1, 2, 4.0 / 6.0, 4.0 / 6.0}, {0, 2, 1.0 / 6.0, 4.0 / 6.0},
      {2, 1, 1.0 / 6.0, 1.0 / 6.0}, {3, 0, 0.0, 0.0},
      {1, 3, 4.0 / 6.0, 1.0 / 6.0}, {2, 2, 1.0 / 6.0, 4.0 / 6.0},
  };
  std::vector<Case> cases;
  // The centre of texel (1, 2) is uv (0.375, 0.625). There the spline fraction is 0, where the
  // quadratic offsets equal the exact ones, so the plain weights can serve as expected values.
  for (const Centre& c : centres) cases.push_back({{(c.x + 0.5) / 4.0, (c.y + 0.5) / 4.0}, 1.0, 0});
  // The inner braces make one default instance, which covers the full texture.
  const auto got = gpu_shading.shade(Filter::Bicubic, {{}}, lightmap, cases, "lightmap_bicubic_centres");
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    // Blue is the same in all texels, so any loss in the weight sums would show as a blue other
    // than 128 / 255.
    expect_close(got[i], {centres[i].red, centres[i].green, 128.0 / 255.0}, TOLERANCE, describe(cases[i]));
  }
  // One linear tap on the centre gives the texel alone.
  const auto plain =
      gpu_shading.shade(Filter::Bilinear, {{}}, lightmap, {cases[0]}, "lightmap_bilinear_centre");
  ASSERT_EQ(plain.size(), 1U);
  expect_close(plain[0], {1.0, 1.0, 128.0 / 255.0}, TOLERANCE, "bilinear on the centre");
}

TEST(LightmapShaderGpu, AConstantLightmapGivesItsColourTimesTheExposure) {
  if (!software_driver()) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(shading().has_value());
  const LightmapShading& gpu_shading = *shading();
  Lightmap4 lightmap{};
  lightmap.fill({200, 100, 50});
  const D3 colour{200.0 / 255.0, 100.0 / 255.0, 50.0 / 255.0};
  // The second rectangle is an inner one; on a constant texture the choice of rectangle must not
  // change anything.
  const std::vector<Instance> instances{{}, {{16384, 8192, 49152, 57344}}};
  // The last pair lies outside 0..1 on both axes. It still has to give the constant colour, which
  // holds if sampling clamps to the edge and brings in no border colour.
  const std::vector<std::array<double, 2>> uvs{{0.0, 0.0}, {1.0, 1.0}, {0.43, 0.71}, {-0.5, 1.5}};
  const std::vector<double> exposures{1.0, 0.0, 3.0};
  std::vector<Case> cases;
  // uv changes with each case and exposure after every four, twelve cases in all: i = 5 takes uv
  // (1, 1), exposure 0 and instance 1. As four is even, a given uv is paired with the same
  // instance at each exposure.
  for (std::size_t i = 0; i < uvs.size() * exposures.size(); ++i)
    cases.push_back({uvs[i % uvs.size()], exposures[i / uvs.size()], static_cast<std::uint32_t>(i % 2)});
  for (const Filter filter : {Filter::Bilinear, Filter::Bicubic}) {
    const auto got = gpu_shading.shade(filter, instances, lightmap, cases,
                                       std::string("lightmap_constant_") + filter_name(filter));
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string what = std::string(filter_name(filter)) + ", " + describe(cases[i]);
      // Zero exposure has to give exact black, so these cases are compared without a tolerance.
      if (cases[i].exposure == 0.0) {
        EXPECT_EQ(got[i].x, 0.0F) << what;
        EXPECT_EQ(got[i].y, 0.0F) << what;
        EXPECT_EQ(got[i].z, 0.0F) << what;
        continue;
      }
      // At exposure 3 the red channel is expected near 2.35, so neither the shader nor the target
      // may limit colours to 1.
      expect_close(got[i], colour * cases[i].exposure, TOLERANCE * cases[i].exposure, what);
    }
  }
}

// ---- The weight helpers

constexpr const char* WEIGHT_HELPERS = R"(
#import kelvra_pbr::lightmap

@group(3) @binding(0) var<storage, read_write> out: array<array<f32, 8>, 5>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 5u; i += 1u) {
        let a = f32(i) * 0.25;
        out[i] = array<f32, 8>(lightmap::w0(a), lightmap::w1(a), lightmap::w2(a), lightmap::w3(a),
                               lightmap::g0(a), lightmap::g1(a), lightmap::h0_approx(a), lightmap::h1_approx(a));
    }
}
)";

TEST(LightmapShaderGpu, WeightHelpersMatchTheCubicBSpline) {
  // The helpers run in a compute shader, so this test needs the compute device and not the shared
  // drawing setup.
  const auto gpu = render::gpu_compute::software_gpu();
  if (!gpu) GTEST_SKIP() << "no software Vulkan driver";
  const std::vector<render::shader_testing::Library> libraries = lightmap_libraries();
  const auto module =
      render::shader_testing::compose_checked(libraries, WEIGHT_HELPERS, lightmap_defs(false, false),
                                              "lightmap_weights", render::shader_testing::library_defs());
  ASSERT_TRUE(module.has_value());
  // Five rows of eight 32-bit floats, 160 bytes without padding, come back in the order the shader
  // lists its helpers.
  const auto values =
      render::gpu_compute::as<float>(gpu->run(*module, {}, sizeof(float) * 8 * 5, "lightmap_weights"));
  ASSERT_EQ(values.size(), 40U);
  constexpr double EPSILON = 1e-6;
  for (std::size_t i = 0; i < 5; ++i) {
    // Steps of a quarter are exact in 32-bit floats, so the shader and the CPU evaluate the same
    // points, both ends included.
    const double a = static_cast<double>(i) * 0.25;
    const float* v = &values[i * 8];
    SCOPED_TRACE("a = " + std::to_string(a));
    EXPECT_NEAR(v[0], bspline_w0(a), EPSILON);
    EXPECT_NEAR(v[1], bspline_w1(a), EPSILON);
    EXPECT_NEAR(v[2], bspline_w2(a), EPSILON);
    EXPECT_NEAR(v[3], bspline_w3(a), EPSILON);
    // g0 and g1 are the sums of the outer and inner pair on each side; the check after them makes
    // sure that the two together neither brighten nor darken.
    EXPECT_NEAR(v[4], bspline_w0(a) + bspline_w1(a), EPSILON);
    EXPECT_NEAR(v[5], bspline_w2(a) + bspline_w3(a), EPSILON);
    EXPECT_NEAR(v[4] + v[5], 1.0, EPSILON);
    // Between the ends the quadratic offsets stay within a hundredth of a texel of the exact ones.
    const double exact_h0 = -1.0 + bspline_w1(a) / (bspline_w0(a) + bspline_w1(a));
    // The exact offset is the second weight's share of its pair. Neither divisor can vanish: in
    // 0..1 both sums stay at 1/6 or more.
    const double exact_h1 = 1.0 + bspline_w3(a) / (bspline_w2(a) + bspline_w3(a));
    // At a = 0.5 the exact offsets are about -0.0417 and 1.0417, and the quadratics give -0.04 and
    // 1.04, well inside the limit.
    EXPECT_NEAR(v[6], exact_h0, 0.01);
    EXPECT_NEAR(v[7], exact_h1, 0.01);
  }
  // At both ends the offsets are the exact spline positions.
  EXPECT_NEAR(values[0 * 8 + 6], -0.2, EPSILON);
  // Row 4 is a = 1 and columns 6 and 7 are the offsets. The first ends at 0 and the second at 1.2,
  // mirroring -0.2 and 1 at a = 0, so the taps carry on without a jump when the base moves to the
  // next texel.
  EXPECT_NEAR(values[4 * 8 + 6], 0.0, EPSILON);
  EXPECT_NEAR(values[0 * 8 + 7], 1.0, EPSILON);
  EXPECT_NEAR(values[4 * 8 + 7], 1.2, EPSILON);
}

}  // namespace
}  // namespace kelvra_pbr::lightmap::sampling
