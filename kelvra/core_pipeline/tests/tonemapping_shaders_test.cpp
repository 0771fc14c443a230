/*
 * Composes the fullscreen, blit and tonemapping shaders under chosen sets of definitions, checks
 * that they validate, and, given a Vulkan device, runs them and compares the floats read back with
 * formulas recomputed on the CPU. The colours of ramp() feed both sides: compute probes read them
 * from a storage buffer through run_probe, while PassDraw lays them out as the source image of a
 * real draw. key_defs turns a method, a dither flag and grading bits into the definitions that
 * steer composition. Table methods are tested with a texture that returns its own coordinates, so
 * a result shows where the lookup landed. The probes' slot layout and grading constants are
 * repeated in the C++ code, and both copies must change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "kelvra_render/core_shader_libraries.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::tonemapping_shaders_test {

namespace gpu = platform::gpu;
using gpu_draw_support::BoundGroup;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Module = platform::shader::ir::Module;

using shader_test_support::compose;
using shader_test_support::expect_valid;
using shader_test_support::shader_composer;

// Takes the module by value and moves it into a shared const pointer, so a caller that moves its
// module in gives it up and must not read it afterwards.
gpu::ShaderModule shader_module(const gpu::Device& device, Module module, const char* label) {
  return device.create_shader_module(
      {label, gpu::ShaderSource::from_ir(std::make_shared<const Module>(std::move(module)))});
}

// The fullscreen vertex stage as a shader module (an empty module when it does not compose, which
// the composing test reports).
gpu::ShaderModule fullscreen_vertex_module(const gpu::Device& device, Composer& composer) {
  auto vertex = compose(composer, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  return shader_module(device, vertex ? std::move(*vertex) : Module{}, "fullscreen");
}

// A pipeline of the fullscreen vertex stage `vertex` and `fragment`, writing one target of
// `format`; with `layout`, or else the layout derived from what the shaders use.
gpu::RenderPipeline fullscreen_pipeline(const gpu::Device& device, const gpu::ShaderModule& vertex, Module fragment,
                                        gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float,
                                        std::optional<gpu::PipelineLayout> layout = std::nullopt) {
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = "fullscreen test";
  descriptor.layout = std::move(layout);
  descriptor.vertex.module = vertex;
  descriptor.vertex.entry_point = "fullscreen_vertex_shader";
  // The target has no blend state and writes every channel, so with a 32-bit float format the
  // read-back holds the fragment's own result, negatives and values above 1 included.
  descriptor.fragment =
      gpu::FragmentState{shader_module(device, std::move(fragment), "fragment"),
                         std::nullopt,
                         {},
                         {gpu::ColorTargetState{format, std::nullopt, gpu::ColorWrites::ALL}}};
  return device.create_render_pipeline(descriptor);
}

// Composes the vertex stage again on each call, which suits a test that builds a single pipeline.
// PassDraw builds several pipelines and passes its stored vertex module to the other overload.
gpu::RenderPipeline fullscreen_pipeline(const gpu::Device& device, Composer& composer, Module fragment,
                                        gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float) {
  return fullscreen_pipeline(device, fullscreen_vertex_module(device, composer), std::move(fragment), format);
}

// ---- The fullscreen triangle and the blit ----------------------------------------------------

constexpr const char* UV_FRAGMENT = R"(
#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    return vec4<f32>(in.uv, 0.0, 1.0);
}
)";

TEST(FullscreenShader, TheVertexAndBlitShadersComposeValidateAndPassSpirvVal) {
  Composer composer = shader_composer();
  const auto vertex =
      compose(composer, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  ASSERT_TRUE(vertex.has_value());
  // The size is asserted, not merely expected, because the next line indexes the first entry point
  // and would read past the end of an empty list.
  ASSERT_EQ(vertex->entry_points.size(), 1U);
  EXPECT_EQ(vertex->entry_points[0].name, "fullscreen_vertex_shader");
  expect_valid(*vertex, "fullscreen");

  const auto blit = compose(composer, blit::blit_shader_source(), "blit.wgsl");
  ASSERT_TRUE(blit.has_value());
  ASSERT_EQ(blit->entry_points.size(), 1U);
  EXPECT_EQ(blit->entry_points[0].name, "fs_main");
  expect_valid(*blit, "blit");
}

TEST(FullscreenShader, EveryPixelOfTheTriangleHoldsTheUvOfItsCentre) {
  auto made = platform::testing::vulkan_device();
  // Without a driver the test is skipped rather than failed, and the other drawing and compute
  // tests do the same. The tests that only compose and validate need no device.
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = shader_composer();
  auto fragment = compose(composer, UV_FRAGMENT, "uv.wgsl");
  ASSERT_TRUE(fragment.has_value());
  const gpu::RenderPipeline pipeline = fullscreen_pipeline(device, composer, std::move(*fragment));

  // Width and height differ, so a swapped axis or a wrong row stride changes the values that are
  // read back.
  constexpr std::uint32_t WIDTH = 8;
  constexpr std::uint32_t HEIGHT = 5;
  const auto texels = gpu_draw_support::draw_and_read_floats(device, queue, pipeline, WIDTH, HEIGHT);
  ASSERT_TRUE(texels.has_value());
  ASSERT_EQ(texels->size(), std::size_t{WIDTH} * HEIGHT * 4);
  for (std::uint32_t y = 0; y < HEIGHT; ++y)
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      // Rows follow each other from the top with four floats per pixel. Pixel (2, 1) starts at
      // float (1 * 8 + 2) * 4 = 40 and must hold uv (2.5 / 8, 1.5 / 5) = (0.3125, 0.3).
      const float* texel = texels->data() + (std::size_t{y} * WIDTH + x) * 4;
      EXPECT_NEAR(texel[0], (static_cast<float>(x) + 0.5F) / WIDTH, 1e-5F) << x << ", " << y;
      EXPECT_NEAR(texel[1], (static_cast<float>(y) + 0.5F) / HEIGHT, 1e-5F) << x << ", " << y;
      EXPECT_EQ(texel[3], 1.0F) << "every pixel is covered: " << x << ", " << y;
    }
  const float* corner = texels->data() + (std::size_t{HEIGHT - 1} * WIDTH + WIDTH - 1) * 4;
  // The last pixel's centre lies half a pixel short of the edge: 7.5 / 8 = 0.9375 across and 4.5 /
  // 5 = 0.9 down. The tolerance is therefore that half pixel plus a little for rounding.
  EXPECT_NEAR(corner[0], 1.0F, 0.5F / WIDTH + 1e-5F) << "the bottom-right pixel is near uv (1, 1)";
  EXPECT_NEAR(corner[1], 1.0F, 0.5F / HEIGHT + 1e-5F);
}

// ---- The shared tonemapping module --------------------------------------------------------------

// The method definitions by `Tonemapping` index, and which of them sample a table.
constexpr const char* METHODS[8] = {"TONEMAP_METHOD_NONE",
                                    "TONEMAP_METHOD_REINHARD",
                                    "TONEMAP_METHOD_REINHARD_LUMINANCE",
                                    "TONEMAP_METHOD_ACES_FITTED",
                                    "TONEMAP_METHOD_AGX",
                                    "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
                                    "TONEMAP_METHOD_TONY_MC_MAPFACE",
                                    "TONEMAP_METHOD_BLENDER_FILMIC"};
// The numbers are positions in METHODS (AGX, TONY_MC_MAPFACE and BLENDER_FILMIC), so reordering
// that array means changing them here too. The composing tests use this answer to decide which
// bindings a module must have.
constexpr bool samples_table(std::uint32_t method) { return method == 4 || method == 6 || method == 7; }

// The definitions of one pipeline key: the binding numbers of the lookup table (when given), the
// dither and the grading flags (bit 0 hue, 1 white balance, 2 sectional) and the method.
ShaderDefs key_defs(std::uint32_t method, bool dither, std::uint32_t flags,
                    std::optional<std::pair<std::uint32_t, std::uint32_t>> lut_bindings = std::pair{3U, 4U}) {
  ShaderDefs defs;
  // With nullopt both names stay undefined instead of getting a default.
  // OnlyTheTableMethodsNeedTheBindingDefinitions relies on this to see a table method fail to
  // compose.
  if (lut_bindings) {
    defs.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(lut_bindings->first));
    defs.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX",
                          ShaderDefValue::UInt(lut_bindings->second));
  }
  // A step that is off leaves its name out of the definitions rather than defining it as false.
  // The flags combine freely: 5 is bits 0 and 2, which defines HUE_ROTATE and
  // SECTIONAL_COLOR_GRADING but not WHITE_BALANCE.
  if (dither) defs.insert_or_assign("DEBAND_DITHER", ShaderDefValue::Bool(true));
  if ((flags & 1U) != 0) defs.insert_or_assign("HUE_ROTATE", ShaderDefValue::Bool(true));
  if ((flags & 2U) != 0) defs.insert_or_assign("WHITE_BALANCE", ShaderDefValue::Bool(true));
  if ((flags & 4U) != 0) defs.insert_or_assign("SECTIONAL_COLOR_GRADING", ShaderDefValue::Bool(true));
  // Exactly one method name is defined per key. The index is not checked, so callers must keep it
  // between 0 and 7.
  defs.insert_or_assign(METHODS[method], ShaderDefValue::Bool(true));
  return defs;
}

// Builds the label used in failure messages. The offset 15 skips the common prefix
// TONEMAP_METHOD_, so method 4 with dither and flags 7 becomes AGX_dither_flags7. A METHODS entry
// without that prefix would be cut in the wrong place.
std::string key_name(std::uint32_t method, bool dither, std::uint32_t flags) {
  return std::string(METHODS[method] + 15) + (dither ? "_dither" : "") + "_flags" + std::to_string(flags);
}

// The (group, binding) pairs of the module's resources, sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings_of(const Module& module) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // Globals without a binding, such as private or workgroup variables, are not resources and are
  // passed over.
  for (const auto entry : module.global_variables)
    if (entry.value.binding) out.emplace_back(entry.value.binding->group, entry.value.binding->binding);
  // Sorting makes the comparison independent of the order in which composition emits the globals.
  // The lists that tests compare with must be written in sorted order as well.
  std::sort(out.begin(), out.end());
  return out;
}

// A shader that tonemaps in place, as the mesh shaders do: it imports the three functions and
// brings its own grading uniform.
constexpr const char* IN_PLACE_USER = R"(
#import kelvra_core_pipeline::tonemapping::{tone_mapping, screen_space_dither, approximate_inverse_tone_mapping}
#import kelvra_render::view::ColorGrading

@group(1) @binding(0) var<uniform> grading: ColorGrading;

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let mapped = tone_mapping(vec4<f32>(position.xy, 0.5, 0.75), grading);
    let estimate = approximate_inverse_tone_mapping(mapped, grading);
    return vec4<f32>(mapped.rgb + estimate.rgb + screen_space_dither(position.xy), mapped.a);
}
)";

TEST(TonemappingShared, TheModuleDeclaresItsImportPathFirst) {
  // Searching backwards from position 0 can match only at position 0, so a result of 0 means the
  // source starts with this line. Text or a comment placed before the import path would fail the
  // test.
  EXPECT_EQ(tonemapping::tonemapping_shared_shader_source().rfind(
                "#define_import_path kelvra_core_pipeline::tonemapping\n", 0),
            0U);
  EXPECT_EQ(tonemapping::lut_bindings_shader_source().rfind(
                "#define_import_path kelvra_core_pipeline::tonemapping_lut_bindings\n", 0),
            0U);
}

// Every method, with all grading steps off and all on, composes into an importing shader, validates
// and passes spirv-val; the lookup bindings appear at the importer's numbers exactly for the table
// methods. (One composition costs about 0.15 s in the dev build, so not every flag set is composed.)
TEST(TonemappingShared, EveryMethodAndGradingStepComposesIntoAnImporter) {
  Composer composer = shader_composer();
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> without_table{{1, 0}};
  // The importer's own grading uniform sits at (1, 0), and the table and its sampler take the
  // numbers handed to key_defs below. Using 18 and 19 instead of the default 3 and 4 shows that
  // the module follows the definitions and has no fixed numbers.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> with_table{{0, 18}, {0, 19}, {1, 0}};
  for (std::uint32_t method = 0; method < 8; ++method)
    for (const std::uint32_t flags : {0U, 7U}) {
      const std::string name = "in_place_" + key_name(method, false, flags);
      const auto module = compose(composer, IN_PLACE_USER, "in_place.wgsl",
                                  key_defs(method, false, flags, std::pair{18U, 19U}));
      ASSERT_TRUE(module.has_value()) << name;
      EXPECT_EQ(bindings_of(*module), samples_table(method) ? with_table : without_table) << name;
      expect_valid(*module, name);
    }
}

// Without a table method the module needs no binding numbers; with one, it does.
TEST(TonemappingShared, OnlyTheTableMethodsNeedTheBindingDefinitions) {
  Composer composer = shader_composer();
  for (std::uint32_t method = 0; method < 8; ++method) {
    // The composer is called directly and its result inspected, because for the table methods a
    // failed composition is the expected answer. All grading flags are on, which shows that the
    // grading steps do not need the binding numbers either.
    auto module = composer.make_ir_module(
        IrModuleDescriptor{IN_PLACE_USER, "in_place.wgsl", key_defs(method, false, 7, std::nullopt), {}});
    EXPECT_EQ(module.has_value(), !samples_table(method)) << METHODS[method];
  }
}

// ---- The operators on the GPU against a CPU reference ------------------------------------------

// The reference, written from the operators' formulas in single precision.
struct V3 {
  // The zero defaults make V3{} black, which the reference uses as a result. The same three floats
  // also carry HSV values, section weights and table positions, in which case r, g and b are just
  // first, second and third.
  float r = 0, g = 0, b = 0;
};
// Takes a plain function pointer, so a lambda passed here cannot capture anything. That is why
// constants are spelled out inside such lambdas, and why cpu_log2_encode, which needs its range,
// calls its own lambda three times instead.
V3 map3(V3 c, float (*f)(float)) { return {f(c.r), f(c.g), f(c.b)}; }
// The weights add up to 1, so the luminance of a grey is the grey itself. cpu_saturation relies on
// that to leave greys unchanged whatever the amount.
float luminance(V3 c) { return 0.2126F * c.r + 0.7152F * c.g + 0.0722F * c.b; }
V3 scale(V3 c, float k) { return {c.r * k, c.g * k, c.b * k}; }
// The matrix is indexed by row and then column, so each output is one row times the colour. WGSL
// builds matrices from columns, so constants copied from a WGSL constructor have to be transposed
// first.
V3 rows(V3 c, const float (&m)[3][3]) {
  return {m[0][0] * c.r + m[0][1] * c.g + m[0][2] * c.b, m[1][0] * c.r + m[1][1] * c.g + m[1][2] * c.b,
          m[2][0] * c.r + m[2][1] * c.g + m[2][2] * c.b};
}
V3 clamp01(V3 c) {
  return map3(c, [](float v) { return std::clamp(v, 0.0F, 1.0F); });
}
V3 max0(V3 c) {
  return map3(c, [](float v) { return std::max(v, 0.0F); });
}

// Maps 1 to 0.5 and 10000 to 0.9999, approaching 1 without reaching it. The formula divides by
// zero at -1; the most negative channel passed in is the ramp's -0.5, which gives -1.
V3 cpu_reinhard(V3 c) {
  return map3(c, [](float v) { return v / (1.0F + v); });
}
V3 cpu_reinhard_luminance(V3 c) {
  const float l = luminance(c);
  // Scales all three channels by one factor, which keeps their ratios while the luminance l
  // becomes l / (1 + l). Black has to be caught first, as the factor would be 0 / 0. Callers raise
  // negatives to 0 beforehand, so a zero luminance here really means black.
  return l == 0.0F ? V3{} : scale(c, (l / (1.0F + l)) / l);
}
V3 cpu_aces(V3 c) {
  constexpr float IN[3][3] = {
      {0.59719F, 0.35458F, 0.04823F}, {0.07600F, 0.90834F, 0.01566F}, {0.02840F, 0.13383F, 0.83777F}};
  constexpr float OUT[3][3] = {
      {1.60475F, -0.53108F, -0.07367F}, {-0.10208F, 1.10813F, -0.00605F}, {-0.00327F, -0.07276F, 1.07602F}};
  // At zero the curve gives -0.000090537 / 0.238081, about -0.00038, so black leaves both matrices
  // slightly negative. The final clamp turns it into the exact 0 that the test asks for.
  const V3 fitted = map3(rows(c, IN), [](float v) {
    return (v * (v + 0.0245786F) - 0.000090537F) / (v * (0.983729F * v + 0.4329510F) + 0.238081F);
  });
  return clamp01(rows(fitted, OUT));
}
// Maps the stops from min_ev to max_ev around 0.18 linearly onto 0 to 1. With -10 and 6.5, grey
// 0.18 is 0 stops from the middle and encodes to 10 / 16.5, about 0.606.
V3 cpu_log2_encode(V3 c, float min_ev, float max_ev) {
  const auto encode = [&](float v) {
    v = std::max(v, 0.0F);
    // The offset keeps black away from the logarithm of zero. Black becomes log2(0.00001525878 /
    // 0.18), about -13.5, which is below both ranges used here, so the clamp takes it to min_ev
    // and it encodes to 0.
    if (v < 0.00003051757F) v += 0.00001525878F;
    const float x = std::clamp(std::log2(v / 0.18F), min_ev, max_ev);
    return (x - min_ev) / (max_ev - min_ev);
  };
  return {encode(c.r), encode(c.g), encode(c.b)};
}
V3 cpu_agx_log(V3 c) {
  constexpr float INSET[3][3] = {{0.84247906F, 0.0784336F, 0.07922375F},
                                 {0.04232824F, 0.87846864F, 0.07916613F},
                                 {0.04237565F, 0.0784336F, 0.87914297F}};
  // Negatives are raised to 0 before the matrix, since it mixes channels and a negative one would
  // otherwise darken its neighbours. Each row adds up to nearly 1, so a grey stays almost grey and
  // its encoding can be checked against the plain formula.
  return clamp01(cpu_log2_encode(rows(max0(c), INSET), -10.0F, 6.5F));
}
V3 cpu_boring(V3 c) {
  const float y = luminance(c);
  // The coefficients of cb add up to 0, as do those of cr, so any grey has no chroma. Then bt and
  // t are 0 and the result is just the luminance curve times 0.97: grey 1 gives (1 - exp(-1)) *
  // 0.97, about 0.613.
  const float cb = -0.1146F * c.r - 0.3854F * c.g + 0.5F * c.b;
  const float cr = 0.5F * c.r - 0.4542F * c.g - 0.0458F * c.b;
  const auto curve = [](float v) { return 1.0F - std::exp(-v); };
  const float bt = curve(2.4F * std::sqrt(cb * cb + cr * cr));
  // Desaturation starts once bt passes 0.7 and then grows with the square. For bt = 0.95 the
  // difference of 0.25 times 0.8 is 0.2, which squared mixes 4 percent of the luminance into the
  // colour.
  float desat = std::max((bt - 0.7F) * 0.8F, 0.0F);
  desat *= desat;
  const V3 desat_col{c.r + (y - c.r) * desat, c.g + (y - c.g) * desat, c.b + (y - c.b) * desat};
  // The floor under the divisor prevents 0 / 0 for black, where the curve is 0 as well and the
  // scale becomes 0.
  const V3 tm0 = scale(c, std::max(0.0F, curve(y) / std::max(0.00001F, luminance(c))));
  const V3 tm1 = map3(desat_col, [](float v) { return 1.0F - std::exp(-v); });
  // The blend weight grows with chroma: weakly coloured input follows tm0, which keeps the channel
  // ratios, and strongly coloured input moves towards tm1, which curves each channel on its own.
  const float t = bt * bt;
  return {(tm0.r + (tm1.r - tm0.r) * t) * 0.97F, (tm0.g + (tm1.g - tm0.g) * t) * 0.97F,
          (tm0.b + (tm1.b - tm0.b) * t) * 0.97F};
}
// Amount 0 gives the grey of the same luminance, 1 returns the colour up to rounding, and values
// above 1 push the channels further from the grey.
V3 cpu_saturation(V3 c, float amount) {
  const float l = luminance(c);
  return {l + (c.r - l) * amount, l + (c.g - l) * amount, l + (c.b - l) * amount};
}
// Takes a position in pixels and returns an offset from -0.5/255 up to but not including 0.5/255
// per channel. At (1.5, 0.5) the sum is 372; 372 / 103 has the fraction 0.6117, so red moves by
// 0.1117 / 255, about 0.00044.
V3 cpu_dither(float x, float y) {
  const float d = 171.0F * x + 231.0F * y;
  const auto channel = [&](float divisor) {
    const float q = d / divisor;
    return (q - std::floor(q) - 0.5F) / 255.0F;
  };
  return {channel(103.0F), channel(71.0F), channel(97.0F)};
}
// The section weights (shadows, midtones, highlights) of a level for the midtone range lo..hi.
V3 cpu_section_weights(float level, float lo, float hi) {
  // Neighbouring sections cross over in bands 0.2 wide centred on lo and hi, and the weights add
  // up to 1 throughout. With lo = 0.25, level 0.2 gives m = -0.05 * 5 + 0.5 = 0.25, so shadows get
  // 0.75 and midtones 0.25. The branches assume hi is at least lo + 0.2; closer limits would make
  // the bands overlap, and the first match would win.
  if (level < lo - 0.1F) return {1, 0, 0};
  if (level < lo + 0.1F) {
    const float m = (level - lo) * 5.0F + 0.5F;
    return {1.0F - m, m, 0};
  }
  if (level < hi - 0.1F) return {0, 1, 0};
  if (level < hi + 0.1F) {
    const float h = (level - hi) * 5.0F + 0.5F;
    return {0, 1.0F - h, h};
  }
  return {0, 0, 1};
}

// The input ramp: black, greys from far below the AgX range to far above it, coloured values and one
// with a negative channel; alpha varies.
const std::vector<std::array<float, 4>>& ramp() {
  // Built once on first use and then shared. Tests refer to entries by position (0 is black, 3 is
  // grey 0.18, 5 is grey 1, 9 is grey 10000), so new colours belong at the end of the list.
  static const std::vector<std::array<float, 4>> values = [] {
    std::vector<std::array<float, 4>> out{{0.0F, 0.0F, 0.0F, 1.0F}};
    // Two of the greys sit just outside the AgX range: 0.00017 is under 0.18 * 2^-10, about
    // 0.000176, and 16.3 is just over 0.18 * 2^6.5, about 16.29. They must encode to exactly 0 and
    // 1.
    for (const float grey : {0.00017F, 0.01F, 0.18F, 0.5F, 1.0F, 4.0F, 16.3F, 100.0F, 10000.0F})
      out.push_back({grey, grey, grey, 0.5F});
    for (const float k : {0.05F, 0.7F, 3.0F, 40.0F}) out.push_back({k, 0.5F * k, 0.1F * k, 0.25F});
    out.push_back({-0.5F, 0.25F, 2.0F, 0.75F});
    out.push_back({0.9F, 0.02F, 0.3F, 1.0F});
    return out;
  }();
  return values;
}
V3 rgb_of(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }

// Slots per ramp entry; the fixed cases follow the ramp's slots.
constexpr std::uint32_t PER_INPUT = 9;
// OPERATOR_PROBE repeats the 9 slots per colour as a literal and writes fixed slots 0 to 15, so
// these two constants and the shader have to agree. With 16 ramp colours the fixed cases start at
// slot 144 and the buffer holds 160 vectors.
constexpr std::uint32_t FIXED = 16;

// Writes, for each ramp colour, the operators called directly and the whole chain; then the dither,
// the table sampling of a shader without a table method, the section weights and exposure.
constexpr const char* OPERATOR_PROBE = R"(
#import kelvra_core_pipeline::tonemapping::{tone_mapping, approximate_inverse_tone_mapping, tonemapping_reinhard, tonemapping_reinhard_luminance, tonemapping_change_luminance, ACESFitted, applyAgXLog, convertOpenDomainToNormalizedLog2_, somewhat_boring_display_transform, screen_space_dither, sample_current_lut, sectional_color_grading, saturation, rgb_to_srgb_simple, tonemapping_luminance, rgb_to_ycbcr, ycbcr_to_rgb, tonemapping_reinhard_extended, convertNormalizedLog2ToOpenDomain}
#import kelvra_render::view::ColorGrading

@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>, #OUT_COUNT>;
@group(0) @binding(1) var<storage, read> ramp: array<vec4<f32>, #RAMP_COUNT>;

fn grading(exposure: f32) -> ColorGrading {
    return ColorGrading(mat3x3<f32>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(0.0, 0.0, 1.0)),
                        vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(0.0),
                        vec2<f32>(0.25, 0.75), exposure, 0.0, 1.0);
}

// The lift of the section `section` only, so that the graded grey minus the input is that section's weight.
fn section_weight(level: f32, section: u32) -> f32 {
    var g = grading(0.0);
    g.lift[section] = 1.0;
    return sectional_color_grading(vec3<f32>(level), &g).r - level;
}

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < #RAMP_COUNT; i++) {
        let c = ramp[i];
        let base = i * 9u;
        out[base + 0u] = vec4<f32>(tonemapping_reinhard(c.rgb), 0.0);
        out[base + 1u] = vec4<f32>(tonemapping_reinhard_luminance(max(c.rgb, vec3<f32>(0.0))), 0.0);
        out[base + 2u] = vec4<f32>(ACESFitted(c.rgb), 0.0);
        out[base + 3u] = vec4<f32>(applyAgXLog(c.rgb), 0.0);
        out[base + 4u] = vec4<f32>(convertOpenDomainToNormalizedLog2_(c.rgb, -11.0, 12.0), 0.0);
        out[base + 5u] = vec4<f32>(somewhat_boring_display_transform(max(c.rgb, vec3<f32>(0.0))), 0.0);
        out[base + 6u] = tone_mapping(c, grading(0.0));
        out[base + 7u] = tone_mapping(c, grading(1.0));
        out[base + 8u] = approximate_inverse_tone_mapping(c, grading(0.0));
    }
    let fixed = #RAMP_COUNT * 9u;
    out[fixed + 0u] = vec4<f32>(screen_space_dither(vec2<f32>(0.0, 0.0)), 0.0);
    out[fixed + 1u] = vec4<f32>(screen_space_dither(vec2<f32>(1.5, 0.5)), 0.0);
    out[fixed + 2u] = vec4<f32>(screen_space_dither(vec2<f32>(640.5, 359.5)), 0.0);
    out[fixed + 3u] = vec4<f32>(sample_current_lut(vec3<f32>(0.5)), 0.0);
    // Levels lo, hi, lo - 0.1, the midtones, and the highlights' end of the range.
    let levels = array<f32, 5>(0.25, 0.75, 0.15, 0.5, 0.85);
    for (var l = 0u; l < 5u; l++) {
        out[fixed + 4u + l] = vec4<f32>(section_weight(levels[l], 0u), section_weight(levels[l], 1u),
                                        section_weight(levels[l], 2u), 0.0);
    }
    var doubled = grading(1.0);
    out[fixed + 9u] = vec4<f32>(sectional_color_grading(vec3<f32>(0.1, 0.3, 0.6), &doubled), 0.0);
    out[fixed + 10u] = vec4<f32>(tonemapping_change_luminance(vec3<f32>(0.0), 0.5), 0.0);
    out[fixed + 11u] = vec4<f32>(rgb_to_srgb_simple(vec3<f32>(0.0, 0.5, 1.0)), tonemapping_luminance(vec3<f32>(1.0)));
    out[fixed + 12u] = vec4<f32>(saturation(vec3<f32>(0.9, 0.02, 0.3), 0.0), 0.0);
    out[fixed + 13u] = vec4<f32>(ycbcr_to_rgb(rgb_to_ycbcr(vec3<f32>(0.9, 0.02, 0.3))), 0.0);
    out[fixed + 14u] = vec4<f32>(tonemapping_reinhard_extended(vec3<f32>(4.0, 1.0, 0.0), 4.0), 0.0);
    out[fixed + 15u] = vec4<f32>(convertNormalizedLog2ToOpenDomain(
        convertOpenDomainToNormalizedLog2_(vec3<f32>(0.18, 1.0, 0.01), -10.0, 6.5), -10.0, 6.5), 0.0);
}
)";

// One composition of `probe` with `defs`, run once on the device with `ramp` bound at 1 and
// `extra` entries after; answers the output vectors.
std::optional<std::vector<std::array<float, 4>>> run_probe(const gpu::Device& device, const gpu::Queue& queue,
                                                           Composer& composer, std::string_view probe,
                                                           ShaderDefs defs, std::uint32_t out_count,
                                                           std::vector<gpu::BindGroupEntry> extra = {}) {
  const auto& values = ramp();
  // Both sizes are inserted here, after the caller's definitions, so the array lengths in the WGSL
  // match the buffers created below. A caller's own values under these two names would be
  // replaced.
  defs.insert_or_assign("OUT_COUNT", ShaderDefValue::UInt(out_count));
  defs.insert_or_assign("RAMP_COUNT", ShaderDefValue::UInt(static_cast<std::uint32_t>(values.size())));
  auto module = compose(composer, probe, "probe.wgsl", std::move(defs));
  if (!module) return std::nullopt;
  const auto shader = shader_module(device, std::move(*module), "probe");
  // No layout is given, so it is derived from the shader and the bind group below has to supply
  // just the bindings the probe uses. Table and sampler are therefore passed in extra only for
  // probes that sample.
  const auto pipeline = device.create_compute_pipeline({"probe", std::nullopt, shader, std::nullopt, {}});
  const std::uint64_t size = std::uint64_t{out_count} * 16;
  const auto out =
      device.create_buffer({"out", size, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  // An array of four floats has the same 16-byte size and stride as vec4<f32> in a storage array,
  // so the ramp's memory is uploaded as it stands. Reading the results back relies on the same
  // match.
  const auto input = device.create_buffer_init(
      {"ramp",
       std::span(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(values[0])),
       gpu::BufferUsages::STORAGE});
  std::vector<gpu::BindGroupEntry> entries{{0, gpu::BufferBinding{out, 0, std::nullopt}},
                                           {1, gpu::BufferBinding{input, 0, std::nullopt}}};
  // Bindings 0 and 1 are taken by the output and the ramp, so extra entries have to start at 2.
  for (auto& entry : extra) entries.push_back(std::move(entry));
  const auto group =
      device.create_bind_group({"probe", pipeline.get_bind_group_layout(0), std::move(entries)});
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, size);
  if (!bytes) return std::nullopt;
  std::vector<std::array<float, 4>> vectors(out_count);
  std::memcpy(vectors.data(), bytes->data(), size);
  return vectors;
}

// Both equal within an absolute and a relative tolerance, channel by channel.
void expect_near3(const std::array<float, 4>& gpu_value, V3 cpu, float tolerance, const std::string& what) {
  const float expected[3] = {cpu.r, cpu.g, cpu.b};
  // The factor 1 + |expected| makes the tolerance absolute near zero and relative for large
  // values: 1e-5 allows 0.00001 around 0 and about 0.1 around 10000. A tolerance of 0 demands
  // equality. Alpha is not compared here, so callers check it themselves.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(gpu_value[i], expected[i], tolerance * (1.0F + std::abs(expected[i])))
        << what << " channel " << i;
}

// The ramp through every operator, with the chain's method NONE (with and without sectional grading)
// and ReinhardLuminance.
TEST(TonemappingOperators, TheOperatorsMatchTheCpuReferenceOnAnInputRamp) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = shader_composer();
  const auto& values = ramp();
  const std::uint32_t out_count = static_cast<std::uint32_t>(values.size()) * PER_INPUT + FIXED;

  struct Variant {
    std::uint32_t method;
    std::uint32_t flags;
  };
  // The middle variant switches sectional grading on with neutral values, so it must give the same
  // chain results as the first. Slots 0 to 5 do not depend on the variant and are simply checked
  // three times.
  for (const Variant variant : {Variant{0, 0}, Variant{0, 4}, Variant{2, 0}}) {
    const std::string name = key_name(variant.method, false, variant.flags);
    SCOPED_TRACE(name);
    // None of these methods samples a table, so no binding numbers are given. Fixed slot 3 then
    // shows what sample_current_lut answers without a table.
    const auto result = run_probe(device, queue, composer, OPERATOR_PROBE,
                                  key_defs(variant.method, false, variant.flags, std::nullopt), out_count);
    ASSERT_TRUE(result.has_value());
    const auto at = [&](std::size_t input, std::size_t slot) { return (*result)[input * PER_INPUT + slot]; };
    const auto fixed = [&](std::size_t slot) { return (*result)[values.size() * PER_INPUT + slot]; };

    for (std::size_t i = 0; i < values.size(); ++i) {
      const V3 c = rgb_of(values[i]);
      const std::string input = "input " + std::to_string(i);
      // Looks at all nine slots, including the inverse in slot 8, whose colour is compared with
      // the reference only for method NONE. Without this loop a 0 / 0 in the inverse under
      // ReinhardLuminance would show up only for black.
      for (std::size_t slot = 0; slot < PER_INPUT; ++slot)
        for (const float channel : at(i, slot))
          EXPECT_FALSE(std::isnan(channel)) << input << " slot " << slot;
      expect_near3(at(i, 0), cpu_reinhard(c), 1e-5F, input + " reinhard");
      // The probe raises negatives to 0 before calling this operator and the boring transform, so
      // the reference does the same. The other direct calls get the raw ramp colour, negative
      // channels included.
      expect_near3(at(i, 1), cpu_reinhard_luminance(max0(c)), 1e-5F, input + " reinhard luminance");
      expect_near3(at(i, 2), cpu_aces(c), 1e-5F, input + " aces");
      expect_near3(at(i, 3), cpu_agx_log(c), 1e-5F, input + " agx log");
      expect_near3(at(i, 4), cpu_log2_encode(c, -11.0F, 12.0F), 1e-5F, input + " filmic log");
      expect_near3(at(i, 5), cpu_boring(max0(c)), 1e-5F, input + " boring");
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GE(at(i, 2)[channel], 0.0F) << input << " aces in [0, 1]";
        EXPECT_LE(at(i, 2)[channel], 1.0F) << input << " aces in [0, 1]";
      }
      // The chain: exposure 0 and 1, the method, post-saturation 1.
      const auto chain = [&](float exposure) {
        // Exposure counts in stops, so 1 multiplies by two. It is applied before the operator:
        // grey 1 under ReinhardLuminance becomes 2 / 3 at exposure 1, not twice 0.5.
        const V3 exposed = scale(max0(c), exposure == 0.0F ? 1.0F : 2.0F);
        return cpu_saturation(variant.method == 2 ? cpu_reinhard_luminance(exposed) : exposed, 1.0F);
      };
      expect_near3(at(i, 6), chain(0.0F), 1e-5F, input + " tone_mapping");
      expect_near3(at(i, 7), chain(1.0F), 1e-5F, input + " tone_mapping with exposure 1");
      EXPECT_EQ(at(i, 6)[3], values[i][3]) << input << " alpha kept";
      EXPECT_EQ(at(i, 8)[3], values[i][3]) << input << " alpha kept by the inverse";
      if (variant.method == 0) {
        // NONE with neutral grading: the colour with negatives raised to 0; exposure 1 doubles it;
        // the inverse of an unchanged colour is the colour.
        expect_near3(at(i, 6), max0(c), 1e-6F, input + " passes through");
        expect_near3(at(i, 7), scale(max0(c), 2.0F), 1e-6F, input + " doubles");
        // The ramp colour with negative red is left out, because the chain raises that channel to
        // 0 and the input is not a fixed point of it. Its alpha and the absence of NaN are still
        // checked above.
        if (c.r >= 0.0F) expect_near3(at(i, 8), c, 1e-5F, input + " inverse");
      }
    }

    // The cases named by the operators.
    EXPECT_FLOAT_EQ(at(5, 0)[0], 0.5F) << "Reinhard of 1 is 0.5";
    EXPECT_GT(at(9, 0)[0], 0.9998F) << "Reinhard of 10000 approaches 1";
    EXPECT_LT(at(9, 0)[0], 1.0F);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(at(0, 2)[channel], 0.0F) << "ACES black is black";
      EXPECT_NEAR(at(3, 3)[channel], 10.0F / 16.5F, 1e-3F) << "AgX encodes grey 0.18 to about 0.606";
      EXPECT_EQ(at(7, 3)[channel], 1.0F) << "AgX encodes 16.3 to 1";
      EXPECT_EQ(at(8, 3)[channel], 1.0F) << "and 100";
      EXPECT_EQ(at(1, 3)[channel], 0.0F) << "AgX encodes grey below 0.18 * 2^-10 to 0";
      EXPECT_EQ(at(0, 3)[channel], 0.0F) << "and black";
      EXPECT_EQ(at(0, 1)[channel], 0.0F) << "ReinhardLuminance of black is black, not 0 / 0";
      EXPECT_EQ(at(0, 6)[channel], 0.0F) << "the chain keeps black";
      EXPECT_EQ(at(0, 8)[channel], 0.0F) << "the inverse of black is black, not 0 / 0";
    }

    // The dither: (0, 0) gives -0.5/255 in every channel; other positions match the reference.
    for (int channel = 0; channel < 3; ++channel) EXPECT_FLOAT_EQ(fixed(0)[channel], -0.5F / 255.0F);
    expect_near3(fixed(1), cpu_dither(1.5F, 0.5F), 1e-7F, "dither at (1.5, 0.5)");
    // The tolerance is wider than for the previous position because the sum here is 192570.
    // Divided by 71 it is about 2712, where neighbouring floats are 0.00024 apart, so the fraction
    // alone can be off by about 1e-6 after the division by 255.
    expect_near3(fixed(2), cpu_dither(640.5F, 359.5F), 2e-6F, "dither at (640.5, 359.5)");
    for (int p = 0; p < 3; ++p)
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GE(fixed(p)[channel], -0.5F / 255.0F);
        EXPECT_LT(fixed(p)[channel], 0.5F / 255.0F);
      }
    expect_near3(fixed(3), {1.0F, 0.0F, 1.0F}, 0.0F, "without a table method the table is magenta");

    // Section weights for the midtone range 0.25 to 0.75.
    const float levels[5] = {0.25F, 0.75F, 0.15F, 0.5F, 0.85F};
    for (int l = 0; l < 5; ++l)
      expect_near3(fixed(4 + l), cpu_section_weights(levels[l], 0.25F, 0.75F), 1e-5F,
                   "weights at level " + std::to_string(levels[l]));
    expect_near3(fixed(4), {0.5F, 0.5F, 0.0F}, 1e-5F, "at lo shadows and midtones share");
    expect_near3(fixed(5), {0.0F, 0.5F, 0.5F}, 1e-5F, "at hi midtones and highlights share");
    // Level 0.15 lies on the border between two branches, and rounding decides which one runs.
    // Both lead to nearly the same weights, since the crossover formula gives m = -0.1 * 5 + 0.5 =
    // 0 there, hence a tolerance instead of equality.
    expect_near3(fixed(6), {1.0F, 0.0F, 0.0F}, 1e-5F, "at lo - 0.1 all shadows, up to rounding");
    expect_near3(fixed(9), {0.2F, 0.6F, 1.2F}, 1e-5F, "sectional grading with exposure 1 doubles");
    expect_near3(fixed(10), {}, 0.0F, "changing the luminance of black keeps black");
    expect_near3(fixed(11), {0.0F, std::pow(0.5F, 1.0F / 2.2F), 1.0F}, 1e-5F, "gamma 2.2");
    EXPECT_NEAR(fixed(11)[3], 1.0F, 1e-6F) << "the luminance weights sum to 1";
    const float grey = luminance({0.9F, 0.02F, 0.3F});
    expect_near3(fixed(12), {grey, grey, grey}, 1e-6F, "saturation 0 gives grey");
    // The exported helpers no operator calls: Y'CbCr there and back, the extended Reinhard with its
    // white point (which maps to 1), and the log encoding undone inside its range.
    expect_near3(fixed(13), {0.9F, 0.02F, 0.3F}, 2e-4F, "Y'CbCr round trip");
    // With white point 4 the formula is v * (1 + v / 16) / (1 + v): 4 gives 4 * 1.25 / 5 = 1 and 1
    // gives 1.0625 / 2.
    expect_near3(fixed(14), {1.0F, 1.0625F / 2.0F, 0.0F}, 1e-6F, "extended Reinhard");
    // All three values lie between -10 and 6.5 stops around 0.18, so the encoding clamps nothing
    // and can be undone. A value outside that range would come back as the limit.
    expect_near3(fixed(15), {0.18F, 1.0F, 0.01F}, 1e-5F, "log encoding undone");
  }
}

// The chain of a table method with neutral grading: each ramp colour, then one table sample.
constexpr const char* TABLE_PROBE = R"(
#import kelvra_core_pipeline::tonemapping::{tone_mapping, sample_current_lut}
#import kelvra_render::view::ColorGrading

@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>, #OUT_COUNT>;
@group(0) @binding(1) var<storage, read> ramp: array<vec4<f32>, #RAMP_COUNT>;

@compute @workgroup_size(1)
fn main() {
    let grading = ColorGrading(mat3x3<f32>(vec3<f32>(1.0, 0.0, 0.0), vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(0.0, 0.0, 1.0)),
                               vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(1.0), vec3<f32>(0.0),
                               vec2<f32>(0.25, 0.75), 0.0, 0.0, 1.0);
    for (var i = 0u; i < #RAMP_COUNT; i++) {
        out[i] = tone_mapping(ramp[i], grading);
    }
    out[#RAMP_COUNT] = vec4<f32>(sample_current_lut(vec3<f32>(0.3, 0.6, 0.9)), 0.0);
}
)";

// The half-float bits of a positive value that half floats hold exactly.
std::uint16_t exact_half(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Moves the exponent from the single-precision bias 127 to the half-precision bias 15. For 0.5
  // the stored exponent is 126, which becomes 14 and gives the bits 0x3800. Zero, negative values
  // and magnitudes outside the normal half range are not handled.
  const auto exponent = static_cast<std::uint32_t>(static_cast<int>((bits >> 23U) & 0xFFU) - 127 + 15);
  return static_cast<std::uint16_t>((exponent << 10U) | ((bits >> 13U) & 0x3FFU));
}

// A 64³ table whose texel holds the coordinates of its own centre: with linear filtering a sample
// answers the position it was taken at, so the result shows where a lookup landed.
gpu::Texture coordinate_table(const gpu::Device& device, const gpu::Queue& queue) {
  constexpr std::uint32_t N = 64;
  constexpr std::uint16_t ONE = 0x3C00;
  // The centres are odd multiples of 1/128, from 1/128 to 127/128. They need at most seven
  // significant bits, so they fit a half float without rounding and the table adds no error of its
  // own.
  const auto centre = [](std::uint32_t i) { return exact_half((static_cast<float>(i) + 0.5F) / N); };
  std::vector<std::uint16_t> rgba;
  rgba.reserve(std::size_t{N} * N * N * 4);
  // x runs fastest, then y, then z, which is the order a 3D upload expects. Another nesting would
  // swap coordinates and make lookups appear on the wrong axis.
  for (std::uint32_t z = 0; z < N; ++z)
    for (std::uint32_t y = 0; y < N; ++y)
      for (std::uint32_t x = 0; x < N; ++x) rgba.insert(rgba.end(), {centre(x), centre(y), centre(z), ONE});
  gpu::TextureDescriptor descriptor;
  descriptor.label = "coordinate table";
  descriptor.size = {N, N, N};
  descriptor.dimension = gpu::TextureDimension::D3;
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return device.create_texture_with_data(
      queue, descriptor, gpu::TextureDataOrder::LayerMajor,
      std::span(reinterpret_cast<const std::uint8_t*>(rgba.data()), rgba.size() * 2));
}

// Where each table method looks its table up for the ramp, through the whole chain.
TEST(TonemappingOperators, TheTableMethodsLookUpWhereTheirEncodingsPoint) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = shader_composer();
  const gpu::Texture table = coordinate_table(device, queue);
  // Linear filtering is what turns the table into a ruler: between texel centres it returns the
  // position itself. This holds from 0.5/64 to 63.5/64, and the expected positions below all stay
  // within that span. Nearest filtering would snap to the closest centre.
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  const gpu::Sampler sampler = device.create_sampler(linear);
  const auto& values = ramp();
  // One slot per ramp colour, plus a last one for the direct sample_current_lut call.
  const std::uint32_t out_count = static_cast<std::uint32_t>(values.size()) + 1;

  // The software driver filters in full precision; 5e-5 leaves room for 8-bit filter weights (1/64
  // of a texel step over 256) and still tells the table's 1/48 steps apart from 1/47 ones (2e-4).
  constexpr float TOLERANCE = 5e-5F;
  for (const std::uint32_t method : {4U, 6U, 7U}) {
    SCOPED_TRACE(METHODS[method]);
    // The table and its sampler take bindings 2 and 3, after the probe's own two buffers. The pair
    // in key_defs and the numbers of the extra entries have to be the same.
    const auto result =
        run_probe(device, queue, composer, TABLE_PROBE, key_defs(method, false, 0, std::pair{2U, 3U}),
                  out_count, {{2, table.create_view({})}, {3, sampler}});
    ASSERT_TRUE(result.has_value());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const V3 c = max0(rgb_of(values[i]));
      V3 position;
      if (method == 4) {
        // Places the encoded range on the texel centres of a table 32 wide: 0 lands on 0.5/32 and
        // 1 on 31.5/32. The test table is 64 wide, but since it answers with coordinates its size
        // does not affect the result.
        position = map3(cpu_agx_log(c), [](float v) { return v * (31.0F / 32.0F) + 0.5F / 32.0F; });
      } else if (method == 6) {
        // The same mapping for a table 48 wide, applied to v / (v + 1). Grey 1 gives 0.5 * 47/48 +
        // 0.5/48 = 0.5.
        position =
            clamp01(map3(c, [](float v) { return (v / (v + 1.0F)) * (47.0F / 48.0F) + 0.5F / 48.0F; }));
      } else {
        position = map3(clamp01(cpu_log2_encode(c, -11.0F, 12.0F)),
                        [](float v) { return v * (63.0F / 64.0F) + 0.5F / 64.0F; });
      }
      expect_near3((*result)[i], position, TOLERANCE, "input " + std::to_string(i));
      EXPECT_EQ((*result)[i][3], values[i][3]) << "alpha kept";
    }
    expect_near3((*result)[values.size()], {0.3F, 0.6F, 0.9F}, TOLERANCE, "a table method samples its table");
    if (method == 6) {
      expect_near3((*result)[0], {0.5F / 48.0F, 0.5F / 48.0F, 0.5F / 48.0F}, TOLERANCE, "black at 0.5/48");
      // Input 10000 only reaches 0.9999 before scaling, so it falls about 0.0001 short of the
      // limit. The tolerance of 6e-5 doubles for an expected value near 1, to about 0.00012, which
      // just covers that gap.
      expect_near3((*result)[9], {47.5F / 48.0F, 47.5F / 48.0F, 47.5F / 48.0F}, 6e-5F,
                   "a very large stimulus towards 47.5/48");
    }
    if (method == 4)
      expect_near3(
          (*result)[3],
          map3({0.6060606F, 0.6060606F, 0.6060606F}, [](float v) { return v * 0.96875F + 0.015625F; }), 2e-3F,
          "grey 0.18 at the encoding 0.606");
  }
}

// A grading with every step away from neutral, for the chain with all three grading definitions.
constexpr const char* GRADING_PROBE = R"(
#import kelvra_core_pipeline::tonemapping::tone_mapping
#import kelvra_render::view::ColorGrading

@group(0) @binding(0) var<storage, read_write> out: array<vec4<f32>, #OUT_COUNT>;
@group(0) @binding(1) var<storage, read> ramp: array<vec4<f32>, #RAMP_COUNT>;

@compute @workgroup_size(1)
fn main() {
    let grading = ColorGrading(
        mat3x3<f32>(vec3<f32>(1.1, 0.05, 0.0), vec3<f32>(0.02, 0.95, 0.03), vec3<f32>(0.0, 0.1, 0.9)),
        vec3<f32>(1.2, 0.9, 1.1), vec3<f32>(1.1, 0.95, 1.05), vec3<f32>(0.9, 1.1, 1.2),
        vec3<f32>(1.05, 0.9, 1.1), vec3<f32>(0.01, -0.02, 0.03), vec2<f32>(0.2, 0.7), 0.5, 1.0, 0.8);
    for (var i = 0u; i < #RAMP_COUNT; i++) {
        out[i] = tone_mapping(ramp[i], grading);
    }
}
)";

V3 cpu_rgb_to_hsv(V3 c) {
  constexpr float FRAC_PI_3 = 1.0471975512F;
  const float x_max = std::max(c.r, std::max(c.g, c.b));
  const float x_min = std::min(c.r, std::min(c.g, c.b));
  const float chroma = x_max - x_min;
  V3 swizzle;
  // The largest channel picks the sector of the hue circle: offset 0 for red, 2 for green and 4
  // for blue, in units of a sixth of a turn. When channels tie, the first match wins.
  if (x_max == c.r)
    swizzle = {c.g, c.b, 0.0F};
  else if (x_max == c.g)
    swizzle = {c.b, c.r, 2.0F};
  else
    swizzle = {c.r, c.g, 4.0F};
  // fmod keeps the sign, so a red colour with more blue than green gets a negative hue: (0.9,
  // 0.02, 0.3) gives -0.28 / 0.88, or about -0.33 radians. A grey has chroma 0, which makes the
  // quotient 0 / 0 and the hue NaN; cpu_hsv_to_rgb copes with both.
  const float h = FRAC_PI_3 * std::fmod((swizzle.r - swizzle.g) / chroma + swizzle.b, 6.0F);
  return {h, x_max > 0.0F ? chroma / x_max : 0.0F, x_max};
}
V3 cpu_hsv_to_rgb(V3 hsv) {
  constexpr float FRAC_PI_3 = 1.0471975512F;
  const auto channel = [&](float n) {
    // The smallest n is 1 and a hue is at least minus one sixth of a turn, so the sum does not go
    // below 0 and fmod returns a usable k.
    const float k = std::fmod(n + hsv.r / FRAC_PI_3, 6.0F);
    // The argument order matters for greys, whose hue is NaN. NaN passes through both std::min
    // calls, but std::max(0.0F, NaN) returns its first argument, so the channel equals the value
    // hsv.b and a grey comes back unchanged. Swapping the arguments of std::max would spread the
    // NaN.
    return hsv.b - hsv.b * hsv.g * std::max(0.0F, std::min(k, std::min(4.0F - k, 1.0F)));
  };
  return {channel(5.0F), channel(3.0F), channel(1.0F)};
}
// Raises the magnitude and keeps the sign, as std::pow of a negative base with a fractional
// exponent is NaN. For example, -0.25 with exponent 0.5 gives -0.5.
float powsafe(float v, float p) { return std::copysign(std::pow(std::abs(v), p), v); }

// The chain of tone_mapping with HUE_ROTATE, WHITE_BALANCE and SECTIONAL_COLOR_GRADING, method NONE,
// for the probe's grading.
V3 cpu_graded(V3 c) {
  c = max0(c);
  V3 hsv = cpu_rgb_to_hsv(c);
  // The probe's hue value of 1.0 is an angle in radians. The sum wraps at a full turn; a NaN hue
  // from a grey stays NaN and has no effect.
  hsv.r = std::fmod(hsv.r + 1.0F, 6.283185307179586F);
  c = cpu_hsv_to_rgb(hsv);
  // The probe builds the balance matrix from columns, so the transposed numbers appear here: its
  // first vector (1.1, 0.05, 0.0) supplies the red factors of all three lines. Negatives are
  // removed again before the section level is computed.
  c = max0({1.1F * c.r + 0.02F * c.g + 0.0F * c.b, 0.05F * c.r + 0.95F * c.g + 0.1F * c.b,
            0.0F * c.r + 0.03F * c.g + 0.9F * c.b});
  // The level is the plain mean of the balanced colour's channels, not its luminance, and one set
  // of weights is used for all three. The range 0.2 to 0.7 must equal the midtone range in
  // GRADING_PROBE.
  const V3 w = cpu_section_weights((c.r + c.g + c.b) / 3.0F, 0.2F, 0.7F);
  // Each grading vector holds shadows, midtones and highlights in that order. At level 0.2 the
  // weights are 0.5, 0.5 and 0, so the saturation becomes 0.5 * 1.2 + 0.5 * 0.9 = 1.05.
  const auto weighted = [&](float s, float m, float h) { return w.r * s + w.g * m + w.b * h; };
  const float saturation_amount = weighted(1.2F, 0.9F, 1.1F);
  const float contrast = weighted(1.1F, 0.95F, 1.05F);
  const float gamma = weighted(0.9F, 1.1F, 1.2F);
  const float gain = weighted(1.05F, 0.9F, 1.1F);
  const float lift = weighted(0.01F, -0.02F, 0.03F);
  c = cpu_saturation(c, saturation_amount);
  // Contrast turns around 0.5, then come gain, lift and gamma, and last the exposure of half a
  // stop, a factor of about 1.41. The steps do not commute, so moving one changes the result.
  // Contrast and lift can push a dark channel below zero, which powsafe carries through until the
  // final maximum removes it.
  const auto step = [&](float v) {
    v = 0.5F + (v - 0.5F) * contrast;
    v = powsafe(v * gain + lift, 1.0F / gamma);
    return std::max(v * std::pow(2.0F, 0.5F), 0.0F);
  };
  c = {step(c.r), step(c.g), step(c.b)};
  return cpu_saturation(c, 0.8F);
}

// Hue rotation, white balance, sectional grading with exposure and post-saturation, in that order.
TEST(TonemappingOperators, TheGradingStepsMatchTheCpuReferenceInTheirOrder) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = shader_composer();
  const auto& values = ramp();
  const auto result = run_probe(device, queue, composer, GRADING_PROBE, key_defs(0, false, 7, std::nullopt),
                                static_cast<std::uint32_t>(values.size()));
  ASSERT_TRUE(result.has_value());
  for (std::size_t i = 0; i < values.size(); ++i) {
    expect_near3((*result)[i], cpu_graded(rgb_of(values[i])), 1e-4F, "input " + std::to_string(i));
    EXPECT_EQ((*result)[i][3], values[i][3]) << "alpha kept";
  }
}

// ---- The tonemapping pass shader -----------------------------------------------------------------

// The keys composed: every method with the dither and all grading steps off, with all of them on,
// and with one step alone (a different one for neighbouring methods). All 128 keys would take about
// 20 s in the dev build.
std::vector<std::tuple<std::uint32_t, bool, std::uint32_t>> composed_keys() {
  std::vector<std::tuple<std::uint32_t, bool, std::uint32_t>> keys;
  for (std::uint32_t method = 0; method < 8; ++method) {
    keys.emplace_back(method, false, 0U);
    keys.emplace_back(method, true, 7U);
    // Picks a single grading bit that cycles through 1, 2 and 4, with dither on for even methods.
    // Method 3 gets flags 1 without dither and method 4 flags 2 with it. Three keys for each of
    // eight methods make 24 compositions.
    keys.emplace_back(method, method % 2 == 0, 1U << (method % 3));
  }
  return keys;
}

TEST(TonemappingPassShader, EveryMethodWithAndWithoutDitherAndGradingComposesAndPassesSpirvVal) {
  Composer composer = shader_composer();
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> all{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
  for (const auto& [method, dither, flags] : composed_keys()) {
    const std::string name = "tonemapping_" + key_name(method, dither, flags);
    const auto module = compose(composer, tonemapping::tonemapping_shader_source(), "tonemapping.wgsl",
                                key_defs(method, dither, flags));
    ASSERT_TRUE(module.has_value()) << name;
    ASSERT_EQ(module->entry_points.size(), 1U) << name;
    EXPECT_EQ(module->entry_points[0].name, "fragment") << name;
    EXPECT_EQ(module->entry_points[0].stage, platform::shader::ir::ShaderStage::Fragment) << name;
    // The table methods use all five bindings; the others leave the unused table out.
    const auto bindings = bindings_of(*module);
    // key_defs defines binding numbers 3 and 4 for every key here, yet a method without a table
    // must still end up with just the first three bindings. Defining the numbers alone may not
    // bring the table into the module.
    if (samples_table(method))
      EXPECT_EQ(bindings, all) << name;
    else
      EXPECT_EQ(bindings,
                (std::vector<std::pair<std::uint32_t, std::uint32_t>>(all.begin(), all.begin() + 3)))
          << name;
    expect_valid(*module, name);
  }
}

// The pass drawn on the software driver: an HDR source of ramp colours, the view uniform at a
// dynamic offset, the coordinate table and the layout of the tonemapping pipeline.
class PassDraw {
 public:
  static constexpr std::uint32_t WIDTH = 8;
  static constexpr std::uint32_t HEIGHT = 4;
  // Not zero, so that a draw ignoring the dynamic offset reads the filler bytes and not the view.
  // A uniform offset has to be a multiple of the device's alignment, and 1024 is a multiple of
  // 256, the largest alignment Vulkan lets a device require.
  static constexpr std::uint32_t VIEW_OFFSET = 1024;

  // Keeps references to the device and queue, so both must outlive the object. The tests declare
  // it after the pair that owns them, which gives the right order of destruction.
  PassDraw(const gpu::Device& device, const gpu::Queue& queue) : device_(device), queue_(queue) {
    composer_ = shader_composer();
    const auto shown = ramp();
    // The 32 pixels go through the 16 ramp colours twice. The last one is then replaced by a
    // colour with two negative channels, and the ramp colour it displaces still appears at pixel
    // 15.
    for (std::uint32_t i = 0; i < WIDTH * HEIGHT; ++i) source_.push_back(shown[i % shown.size()]);
    source_[WIDTH * HEIGHT - 1] = {-2.0F, -0.1F, 0.3F, 0.125F};

    gpu::TextureDescriptor hdr;
    hdr.label = "hdr";
    hdr.size = {WIDTH, HEIGHT, 1};
    hdr.format = gpu::TextureFormat::Rgba32Float;
    hdr.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    hdr_ = device.create_texture_with_data(
        queue, hdr, gpu::TextureDataOrder::LayerMajor,
        std::span(reinterpret_cast<const std::uint8_t*>(source_.data()), source_.size() * 16));
    table_ = coordinate_table(device, queue);

    // The entries come from the tonemapping pipeline's own function, so every draw also checks
    // that the shader fits that layout.
    layout_ = device.create_bind_group_layout(
        {"tonemapping_hdr_texture_bind_group_layout", tonemapping::tonemapping_bind_group_layout_entries()});
    pipeline_layout_ = device.create_pipeline_layout({"tonemapping", {layout_}, {}});
    auto vertex = compose(composer_, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
    // If the vertex stage does not compose, vertex_ stays empty and each draw answers nullopt,
    // which the tests catch before they read any pixel.
    if (vertex) vertex_ = shader_module(device, std::move(*vertex), "fullscreen");
    gpu::SamplerDescriptor linear;
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    lut_sampler_ = device.create_sampler(linear);
    hdr_sampler_ = device.create_sampler({});
  }

  // The pass's output for the key's definitions with `grading`, as RGBA floats per pixel.
  std::optional<std::vector<float>> draw(std::uint32_t method, bool dither, std::uint32_t flags,
                                         const kelvra_render::view::ColorGradingUniform& grading) {
    // Fragment module, pipeline, uniform and bind group are built anew for each call, because the
    // definitions and the grading can differ every time. The source image, the table and the
    // layouts are shared between calls.
    auto fragment = compose(composer_, tonemapping::tonemapping_shader_source(), "tonemapping.wgsl",
                            key_defs(method, dither, flags));
    if (!fragment || !vertex_) return std::nullopt;
    kelvra_render::view::ViewUniform view;
    view.color_grading = grading;
    // A float made of 0xFF bytes is NaN, so reading the view at a wrong offset gives NaN pixels
    // that fail the comparisons. Zeros could have passed for plausible grading values.
    std::vector<std::uint8_t> bytes(VIEW_OFFSET + 768, 0xFF);
    platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(
        view, bytes.data() + VIEW_OFFSET);
    const gpu::Buffer uniform =
        device_.create_buffer_init({"view", bytes, gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST});

    // The explicit layout is needed here. One derived from the shader would have no dynamic offset
    // for the view and, for methods without a table, no bindings 3 and 4, so the five-entry group
    // below would not fit it.
    const gpu::RenderPipeline pipeline = fullscreen_pipeline(device_, *vertex_, std::move(*fragment),
                                                             gpu::TextureFormat::Rgba32Float, pipeline_layout_);
    // The view binding covers 768 bytes from 0, and the draw adds the dynamic offset of 1024. The
    // range then ends at 1792, precisely the size of the buffer, so the offset and the size have
    // to change together.
    const gpu::BindGroup group = device_.create_bind_group({"tonemapping",
                                                            layout_,
                                                            {{0, gpu::BufferBinding{uniform, 0, 768}},
                                                             {1, hdr_.create_view({})},
                                                             {2, hdr_sampler_},
                                                             {3, table_.create_view({})},
                                                             {4, lut_sampler_}}});
    const BoundGroup bound[] = {{0, group, {VIEW_OFFSET}}};
    return gpu_draw_support::draw_and_read_floats(device_, queue_, pipeline, WIDTH, HEIGHT, bound);
  }

  [[nodiscard]] const std::vector<std::array<float, 4>>& source() const { return source_; }

 private:
  const gpu::Device& device_;
  const gpu::Queue& queue_;
  Composer composer_;
  std::vector<std::array<float, 4>> source_;
  gpu::Texture hdr_;
  gpu::Texture table_;
  gpu::BindGroupLayout layout_;
  gpu::PipelineLayout pipeline_layout_;
  std::optional<gpu::ShaderModule> vertex_;  // the fullscreen vertex stage, composed once
  gpu::Sampler lut_sampler_;
  gpu::Sampler hdr_sampler_;
};

// Sets the balance to the identity and the exposure to the argument; the remaining fields keep
// their defaults. The tests count on those being neutral, since method NONE must return the source
// colour.
kelvra_render::view::ColorGradingUniform neutral_grading(float exposure = 0.0F) {
  kelvra_render::view::ColorGradingUniform grading;
  grading.balance = vecmath::Mat3::IDENTITY;
  grading.exposure = exposure;
  return grading;
}

std::array<float, 4> pixel(const std::vector<float>& texels, std::size_t index) {
  return {texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2], texels[index * 4 + 3]};
}

TEST(TonemappingPassShader, ThePassTonemapsEveryPixelOfTheSourceAndKeepsItsAlpha) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  PassDraw pass(made->first, made->second);
  const auto none = pass.draw(0, false, 0, neutral_grading());
  const auto doubled = pass.draw(0, false, 0, neutral_grading(1.0F));
  const auto doubled_sectional = pass.draw(0, false, 4, neutral_grading(1.0F));
  const auto reinhard = pass.draw(1, false, 0, neutral_grading());
  const auto tony = pass.draw(6, false, 0, neutral_grading());
  // Checked before the loop because every result is dereferenced there. An empty one means that a
  // shader did not compose or that nothing could be read back.
  ASSERT_TRUE(none && doubled && doubled_sectional && reinhard && tony);
  for (std::size_t i = 0; i < pass.source().size(); ++i) {
    const std::string at = "pixel " + std::to_string(i);
    const V3 c = max0(rgb_of(pass.source()[i]));
    expect_near3(pixel(*none, i), c, 1e-6F, at + " passes through with negatives raised to 0");
    expect_near3(pixel(*doubled, i), scale(c, 2.0F), 1e-6F, at + " exposure 1 doubles");
    // Drawn with flags 4, so here the exposure goes through the sectional path, and it still has
    // to double the colour. The tolerance is ten times wider than for the plain path.
    expect_near3(pixel(*doubled_sectional, i), scale(c, 2.0F), 1e-5F, at + " and with sectional grading");
    expect_near3(pixel(*reinhard, i), cpu_reinhard(c), 1e-5F, at + " reinhard");
    expect_near3(pixel(*tony, i),
                 clamp01(map3(c, [](float v) { return (v / (v + 1.0F)) * (47.0F / 48.0F) + 0.5F / 48.0F; })),
                 5e-5F, at + " the table looked up");
    for (const auto* result : {&*none, &*doubled, &*reinhard, &*tony})
      EXPECT_EQ(pixel(*result, i)[3], pass.source()[i][3]) << at << " alpha kept";
  }
}

// Debanding adds the screen-space dither of each pixel's centre in a gamma-2.2 encoding: the encoded
// output moves by the dither, at most half an 8-bit step per channel.
TEST(TonemappingPassShader, DebandingMovesTheGammaEncodedOutputByTheDither) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  PassDraw pass(made->first, made->second);
  // NONE lets values far above 1 through, while ACES_FITTED ends within 0 to 1, so the dither is
  // checked on both unbounded and clamped output.
  for (const std::uint32_t method : {0U, 3U}) {
    SCOPED_TRACE(METHODS[method]);
    const auto plain = pass.draw(method, false, 0, neutral_grading());
    const auto dithered = pass.draw(method, true, 0, neutral_grading());
    ASSERT_TRUE(plain && dithered);
    // Dithered output can be negative: pixel 0 is black and its blue offset is (201 / 97 - 2 -
    // 0.5) / 255, about -0.0017. Keeping the sign lets that shift be measured, where a plain power
    // would give NaN.
    const auto encode = [](float v) { return std::copysign(std::pow(std::abs(v), 1.0F / 2.2F), v); };
    float largest = 0;
    for (std::uint32_t y = 0; y < PassDraw::HEIGHT; ++y)
      for (std::uint32_t x = 0; x < PassDraw::WIDTH; ++x) {
        const std::size_t i = std::size_t{y} * PassDraw::WIDTH + x;
        // The half is added because a fragment's position is the centre of its pixel, and that is
        // the position the pass dithers by. Whole numbers would give different offsets.
        const V3 offset = cpu_dither(static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
        const float expected[3] = {offset.r, offset.g, offset.b};
        for (int channel = 0; channel < 3; ++channel) {
          const float moved = encode(pixel(*dithered, i)[channel]) - encode(pixel(*plain, i)[channel]);
          // The tolerance grows with the encoded value, since the shift is a small difference
          // between two larger floats. Source value 10000 encodes to about 66 under NONE, which
          // allows about 0.00013 against a half step of 0.00196.
          const float scale_of = 1.0F + std::abs(encode(pixel(*plain, i)[channel]));
          EXPECT_NEAR(moved, expected[channel], 2e-6F * scale_of) << "pixel " << i << " channel " << channel;
          EXPECT_LE(std::abs(moved), 0.5F / 255.0F + 2e-6F * scale_of)
              << "pixel " << i << " channel " << channel;
          largest = std::max(largest, std::abs(moved));
        }
        EXPECT_EQ(pixel(*dithered, i)[3], pass.source()[i][3]) << "alpha kept";
      }
    // Across the 96 channel values of the image at least one shift has to come close to the
    // half-step limit. A dither that is present but too weak would not get there.
    EXPECT_GT(largest, 0.4F / 255.0F) << "the dither is there";
  }
}

}  // namespace kelvra_core_pipeline::tonemapping_shaders_test
