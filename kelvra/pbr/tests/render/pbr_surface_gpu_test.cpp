// The standard material's entry shaders and parallax mapping on the software Vulkan driver: a
// full-screen triangle of one surface, drawn with the forward fragment shader or the prepass
// fragment shader and a material record of the test's, every other resource a zeroed stand-in.

#include "kelvra_pbr/pbr_material/uniform.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "gpu_compute_support.hpp"
#include "gpu_fragment_support.hpp"
#include "pbr_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::render::pbr_surface_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace flags = pbr_material::standard_material_flags;
using gpu_compute::as;
using gpu_fragment::Bound;
using pbr_material::StandardMaterialUniform;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;

constexpr std::uint32_t SIZE = 4;

// The vertex stage of one surface over the whole target: texture coordinates run 0 to 1 across it,
// top to bottom; it faces +z with its tangent along +x, and every fragment carries the dither level
// VISIBILITY_RANGE_DITHER_LEVEL.
constexpr const char* FULLSCREEN_SURFACE = R"(
#ifdef PREPASS_PIPELINE
#import kelvra_pbr::prepass_io::VertexOutput
#else
#import kelvra_pbr::forward_io::VertexOutput
#endif

@vertex
fn vertex(@builtin(vertex_index) index: u32) -> VertexOutput {
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    let xy = vec2<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    var out: VertexOutput;
    out.position = vec4<f32>(xy, 0.5, 1.0);
    out.world_position = vec4<f32>(xy, 0.0, 1.0);
    out.world_normal = vec3<f32>(0.0, 0.0, 1.0);
#ifdef VERTEX_UVS_A
    out.uv = uv;
#endif
#ifdef VERTEX_UVS_B
    out.uv_b = uv;
#endif
#ifdef VERTEX_TANGENTS
    out.world_tangent = vec4<f32>(1.0, 0.0, 0.0, 1.0);
#endif
#ifdef VERTEX_COLORS
    out.color = vec4<f32>(1.0);
#endif
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    out.instance_index = 0u;
#endif
#ifdef VISIBILITY_RANGE_DITHER
    out.visibility_range_dither = #{VISIBILITY_RANGE_DITHER_LEVEL};
#endif
#ifdef MOTION_VECTOR_PREPASS
    out.previous_world_position = out.world_position;
#endif
#ifdef UNCLIPPED_DEPTH_ORTHO_EMULATION
    out.unclipped_depth = 0.5;
#endif
    return out;
}
)";

// The material pipeline's definitions with `names`; the dither level for the vertex stage.
ShaderDefs material_defs(const std::vector<std::string>& names, std::int32_t dither = 0) {
  ShaderDefs defs = shader_testing::defs_of(names, 8);
  defs.insert_or_assign("MATERIAL_BIND_GROUP", ShaderDefValue::UInt(3));
  defs.insert_or_assign("VISIBILITY_RANGE_DITHER_LEVEL", ShaderDefValue::Int(dither));
  return defs;
}

// The two stages of one draw.
struct Stages {
  ir::Module vertex;
  ir::Module fragment;
};

struct Fixture {
  gpu_fragment::FragmentGpu gpu;
  shadeloom::compose::Composer composer;

  // `fragment` and the full-screen vertex stage composed with the same definitions.
  [[nodiscard]] std::optional<Stages> stages(std::string_view fragment, const ShaderDefs& defs,
                                             const std::string& name) {
    auto shaded = shader_testing::compose_checked(composer, fragment, defs, name);
    if (!shaded) return std::nullopt;
    return with_vertex(std::move(*shaded), defs, name);
  }

  // The full-screen vertex stage for `defs` in front of a composed fragment stage.
  [[nodiscard]] std::optional<Stages> with_vertex(ir::Module fragment, const ShaderDefs& defs,
                                                  const std::string& name) {
    auto vertex = shader_testing::compose_checked(composer, FULLSCREEN_SURFACE, defs, name + "_vertex");
    if (!vertex) return std::nullopt;
    return Stages{std::move(*vertex), std::move(fragment)};
  }

  [[nodiscard]] Bound material(const StandardMaterialUniform& uniform) const {
    const auto bytes = uniform.to_bytes();
    return {3, 0, gpu::BufferBinding{gpu.buffer(bytes, gpu::BufferUsages::UNIFORM), 0, std::nullopt}};
  }

  // The target's texels as floats, four per pixel.
  [[nodiscard]] std::vector<float> draw(const Stages& stages, const std::vector<Bound>& bound,
                                        const std::string& name) const {
    return as<float>(gpu.draw(stages.vertex, stages.fragment, bound, gpu_fragment::Target{}, name));
  }
};

std::optional<Fixture> fixture() {
  auto gpu = gpu_fragment::software_gpu();
  if (!gpu) return std::nullopt;
  auto composer = shader_testing::pbr_composer();
  if (!composer) return std::nullopt;
  return Fixture{std::move(*gpu), std::move(*composer)};
}

// A material record with the shader's defaults (a 0.5 alpha cutoff among them) for everything the
// test does not set.
StandardMaterialUniform material_uniform(std::uint32_t material_flags, std::array<float, 4> base_color) {
  StandardMaterialUniform uniform;
  uniform.base_color = base_color;
  uniform.emissive = {0.0F, 0.0F, 0.0F, 1.0F};
  uniform.attenuation_color = {1.0F, 1.0F, 1.0F, 1.0F};
  uniform.uv_transform = {{{1.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F, 0.0F}}};
  uniform.reflectance = {0.5F, 0.5F, 0.5F};
  uniform.perceptual_roughness = 0.5F;
  uniform.ior = 1.5F;
  uniform.attenuation_distance = 1.0F;
  uniform.flags = material_flags;
  uniform.alpha_cutoff = 0.5F;
  uniform.parallax_depth_scale = 0.1F;
  uniform.max_parallax_layer_count = 16.0F;
  uniform.max_relief_mapping_search_steps = 5;
  uniform.deferred_lighting_pass_id = 1;
  return uniform;
}

// The rows of the 4x4 ordered-dither thresholds.
constexpr std::array<std::array<int, 4>, 4> THRESHOLDS{
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

// Which pixels of the target were written (alpha above 0 on a cleared target), row by row.
std::array<std::array<bool, SIZE>, SIZE> written(const std::vector<float>& texels) {
  std::array<std::array<bool, SIZE>, SIZE> out{};
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) out[y][x] = texels[(y * SIZE + x) * 4 + 3] > 0.0F;
  }
  return out;
}

TEST(PbrSurfaceGpu, TheVisibilityRangeDitherFadesTwoLevelsInComplementaryPixels) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // The prepass with normals and the forward pass of an unlit material both dither first.
  struct EntryShader {
    const char* name;
    std::string_view source;
    std::vector<std::string> defs;
  };
  const std::vector<EntryShader> entries{
      {"prepass",
       pbr_prepass_shader_source(),
       {"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "NORMAL_PREPASS", "VERTEX_OUTPUT_INSTANCE_INDEX",
        "VISIBILITY_RANGE_DITHER"}},
      {"forward", pbr_shader_source(), {"VERTEX_OUTPUT_INSTANCE_INDEX", "VISIBILITY_RANGE_DITHER"}},
  };
  const auto material = f->material(material_uniform(flags::UNLIT, {1.0F, 1.0F, 1.0F, 1.0F}));
  for (const EntryShader& entry : entries) {
    SCOPED_TRACE(entry.name);
    // The level only changes the vertex stage.
    const auto fragment =
        shader_testing::compose_checked(f->composer, entry.source, material_defs(entry.defs), entry.name);
    ASSERT_TRUE(fragment.has_value());
    const auto kept = [&](int dither) {
      const auto stages = f->with_vertex(*fragment, material_defs(entry.defs, dither), entry.name);
      EXPECT_TRUE(stages.has_value());
      if (!stages) return std::array<std::array<bool, SIZE>, SIZE>{};
      return written(f->draw(*stages, {material}, entry.name));
    };
    // Level 8 fading out keeps exactly the pixels of threshold below 8, half of the block.
    const auto out8 = kept(8);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
      for (std::uint32_t x = 0; x < SIZE; ++x) EXPECT_EQ(out8[y][x], THRESHOLDS[y][x] < 8) << x << ", " << y;
    }
    // A level fading out at d and the next fading in at d - 16 together cover every pixel once.
    for (const int d : {1, 8, 15}) {
      const auto out = d == 8 ? out8 : kept(d);
      const auto in = kept(d - 16);
      int out_count = 0;
      for (std::uint32_t y = 0; y < SIZE; ++y) {
        for (std::uint32_t x = 0; x < SIZE; ++x) {
          EXPECT_NE(out[y][x], in[y][x]) << "level " << d << " at " << x << ", " << y;
          out_count += out[y][x] ? 1 : 0;
        }
      }
      EXPECT_EQ(out_count, 16 - d) << "level " << d;
    }
    // Fully shown, and gone at either end.
    for (const auto& [dither, all] :
         std::vector<std::pair<int, bool>>{{0, true}, {16, false}, {-16, false}}) {
      const auto pixels = kept(dither);
      for (const auto& row : pixels) {
        for (const bool pixel : row) EXPECT_EQ(pixel, all) << "level " << dither;
      }
    }
  }
}

TEST(PbrSurfaceGpu, TheForwardPassAppliesTheAlphaMode) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // An unlit material's colour is its base colour after the alpha handling. The pipeline may
  // discard (MAY_DISCARD), keep every fragment, or hand transparent ones to order-independent
  // transparency.
  enum class Pipeline { MayDiscard, Keeps, Oit };
  struct Case {
    const char* name;
    std::uint32_t mode;
    float alpha;
    Pipeline pipeline;
    std::optional<float> expected_alpha;  // none: discarded
  };
  const std::vector<Case> cases{
      {"mask_at_cutoff", flags::ALPHA_MODE_MASK, 0.5F, Pipeline::MayDiscard, 1.0F},
      {"mask_below_cutoff", flags::ALPHA_MODE_MASK, 0.49F, Pipeline::MayDiscard, std::nullopt},
      {"mask_above_cutoff", flags::ALPHA_MODE_MASK, 0.9F, Pipeline::MayDiscard, 1.0F},
      {"mask_without_discard", flags::ALPHA_MODE_MASK, 0.25F, Pipeline::Keeps, 0.25F},
      {"alpha_to_coverage_as_mask", flags::ALPHA_MODE_ALPHA_TO_COVERAGE, 0.5F, Pipeline::MayDiscard, 1.0F},
      {"alpha_to_coverage_below_cutoff", flags::ALPHA_MODE_ALPHA_TO_COVERAGE, 0.3F, Pipeline::MayDiscard,
       std::nullopt},
      {"opaque", flags::ALPHA_MODE_OPAQUE, 0.25F, Pipeline::MayDiscard, 1.0F},
      {"blend", flags::ALPHA_MODE_BLEND, 0.25F, Pipeline::MayDiscard, 0.25F},
      {"premultiplied_transparent", flags::ALPHA_MODE_PREMULTIPLIED, 0.0F, Pipeline::MayDiscard, 0.0F},
      // Only the transparency layers receive what is not opaque.
      {"oit_blend", flags::ALPHA_MODE_BLEND, 0.25F, Pipeline::Oit, std::nullopt},
      {"oit_mask", flags::ALPHA_MODE_MASK, 0.9F, Pipeline::Oit, std::nullopt},
      {"oit_opaque", flags::ALPHA_MODE_OPAQUE, 0.25F, Pipeline::Oit, 1.0F},
  };
  const auto discarding = f->stages(
      pbr_shader_source(), material_defs({"VERTEX_OUTPUT_INSTANCE_INDEX", "MAY_DISCARD"}), "may_discard");
  const auto keeping =
      f->stages(pbr_shader_source(), material_defs({"VERTEX_OUTPUT_INSTANCE_INDEX"}), "keeps");
  const auto oit =
      f->stages(pbr_shader_source(),
                material_defs({"VERTEX_OUTPUT_INSTANCE_INDEX", "MAY_DISCARD", "OIT_ENABLED"}), "oit");
  ASSERT_TRUE(discarding.has_value() && keeping.has_value() && oit.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stages& stages = c.pipeline == Pipeline::MayDiscard ? *discarding
                           : c.pipeline == Pipeline::Keeps    ? *keeping
                                                              : *oit;
    // Cleared to a colour no kept fragment writes.
    gpu_fragment::Target target;
    target.clear = {-1.0, -1.0, -1.0, -1.0};
    const auto texels = as<float>(f->gpu.draw(
        stages.vertex, stages.fragment,
        {f->material(material_uniform(flags::UNLIT | c.mode, {0.2F, 0.4F, 0.6F, c.alpha}))}, target, c.name));
    for (std::uint32_t pixel = 0; pixel < SIZE * SIZE; ++pixel) {
      const float* rgba = &texels[pixel * 4];
      if (!c.expected_alpha) {
        EXPECT_EQ(rgba[3], -1.0F) << "pixel " << pixel;
        continue;
      }
      EXPECT_FLOAT_EQ(rgba[0], 0.2F) << "pixel " << pixel;
      EXPECT_FLOAT_EQ(rgba[1], 0.4F) << "pixel " << pixel;
      EXPECT_FLOAT_EQ(rgba[2], 0.6F) << "pixel " << pixel;
      EXPECT_FLOAT_EQ(rgba[3], *c.expected_alpha) << "pixel " << pixel;
    }
  }
}

TEST(PbrSurfaceGpu, ThePrepassDropsOnlyWhatTheAlphaModeHides) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::array<float, 4> color;
    bool kept;
  };
  const std::vector<Case> cases{
      // A premultiplied colour adds light at any alpha: one channel at the cutoff keeps it.
      {"premultiplied_red_at_cutoff", flags::ALPHA_MODE_PREMULTIPLIED, {0.05F, 0.0F, 0.0F, 0.01F}, true},
      {"premultiplied_blue", flags::ALPHA_MODE_PREMULTIPLIED, {0.0F, 0.0F, 0.3F, 0.0F}, true},
      {"premultiplied_all_below", flags::ALPHA_MODE_PREMULTIPLIED, {0.04F, 0.04F, 0.04F, 0.04F}, false},
      {"blend_below", flags::ALPHA_MODE_BLEND, {1.0F, 1.0F, 1.0F, 0.04F}, false},
      {"blend_at_cutoff", flags::ALPHA_MODE_BLEND, {0.0F, 0.0F, 0.0F, 0.05F}, true},
      {"add_below", flags::ALPHA_MODE_ADD, {1.0F, 1.0F, 1.0F, 0.04F}, false},
      // Alpha to coverage keeps what the coverage may still show, below the mask cutoff too.
      {"alpha_to_coverage_below_mask_cutoff",
       flags::ALPHA_MODE_ALPHA_TO_COVERAGE,
       {1.0F, 1.0F, 1.0F, 0.3F},
       true},
      {"alpha_to_coverage_below", flags::ALPHA_MODE_ALPHA_TO_COVERAGE, {1.0F, 1.0F, 1.0F, 0.04F}, false},
      {"mask_below", flags::ALPHA_MODE_MASK, {1.0F, 1.0F, 1.0F, 0.49F}, false},
      {"mask_at_cutoff", flags::ALPHA_MODE_MASK, {1.0F, 1.0F, 1.0F, 0.5F}, true},
      {"opaque", flags::ALPHA_MODE_OPAQUE, {0.0F, 0.0F, 0.0F, 0.0F}, true},
      {"multiply", flags::ALPHA_MODE_MULTIPLY, {0.0F, 0.0F, 0.0F, 0.0F}, true},
  };
  const auto stages = f->stages(pbr_prepass_shader_source(),
                                material_defs({"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "NORMAL_PREPASS",
                                               "MAY_DISCARD", "VERTEX_OUTPUT_INSTANCE_INDEX"}),
                                "prepass_discard");
  ASSERT_TRUE(stages.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = written(f->draw(*stages, {f->material(material_uniform(c.mode, c.color))}, c.name));
    for (const auto& row : pixels) {
      for (const bool pixel : row) EXPECT_EQ(pixel, c.kept);
    }
  }

  // The base colour texture counts: a blended material over a texture transparent in its left
  // half keeps only the right half.
  const auto textured =
      f->stages(pbr_prepass_shader_source(),
                material_defs({"PREPASS_PIPELINE", "PREPASS_FRAGMENT", "NORMAL_PREPASS", "MAY_DISCARD",
                               "VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_UVS", "VERTEX_UVS_A"}),
                "prepass_discard_textured");
  ASSERT_TRUE(textured.has_value());
  const auto texture = f->gpu.texture(2, 1, {255, 255, 255, 0, 255, 255, 255, 255});
  const auto pixels =
      written(f->draw(*textured,
                      {f->material(material_uniform(flags::ALPHA_MODE_BLEND | flags::BASE_COLOR_TEXTURE,
                                                    {1.0F, 1.0F, 1.0F, 1.0F})),
                       {3, 1, texture},
                       {3, 2, f->gpu.sampler()}},
                      "prepass_discard_textured"));
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) EXPECT_EQ(pixels[y][x], x >= SIZE / 2) << x << ", " << y;
  }
}

// The parallax mapping of the depth map at the fragment's coordinates, for the view direction and
// the material values of a uniform: the displaced coordinates in xy, the original ones in zw.
constexpr const char* PARALLAX_PROBE = R"(
#import kelvra_pbr::parallax_mapping::parallaxed_uv
#import kelvra_pbr::forward_io::VertexOutput

struct Parallax {
    // The tangent-space direction from the camera toward the fragment.
    Vt: vec4<f32>,
    depth_scale: f32,
    max_layer_count: f32,
    max_steps: u32,
}

@group(0) @binding(0) var<uniform> parallax: Parallax;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    let uv = parallaxed_uv(parallax.depth_scale, parallax.max_layer_count, parallax.max_steps, in.uv,
                           parallax.Vt.xyz, 0u);
    return vec4<f32>(uv, in.uv);
}
)";

TEST(PbrSurfaceGpu, ParallaxMappingStaysFiniteAndOffBelowOneLayer) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // A depth map whose left half lies at the deepest level and right half at the surface.
  const auto depth_map = f->gpu.texture(2, 1, {255, 0, 0, 255, 0, 0, 0, 255});
  struct Case {
    const char* name;
    std::array<float, 3> Vt;
    float max_layer_count;
    bool relief;
    bool displaced;  // whether the deep half moves
  };
  const float oblique_x = 0.6F;
  const float oblique_z = -0.8F;
  const std::vector<Case> cases{
      {"below_one_layer", {oblique_x, 0.0F, oblique_z}, 0.5F, false, false},
      {"no_layers", {oblique_x, 0.0F, oblique_z}, 0.0F, true, false},
      {"one_layer", {oblique_x, 0.0F, oblique_z}, 1.0F, false, true},
      {"perpendicular", {0.0F, 0.0F, -1.0F}, 16.0F, false, false},
      // A view parallel to the surface: steepness 0.
      {"parallel_occlusion", {1.0F, 0.0F, 0.0F}, 16.0F, false, true},
      {"parallel_relief", {1.0F, 0.0F, 0.0F}, 16.0F, true, true},
      {"parallel_diagonal_relief", {-0.70710678F, 0.70710678F, 0.0F}, 16.0F, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names{"VERTEX_UVS", "VERTEX_UVS_A"};
    if (c.relief) names.emplace_back("RELIEF_MAPPING");
    const auto stages = f->stages(PARALLAX_PROBE, material_defs(names), c.name);
    ASSERT_TRUE(stages.has_value());
    struct Uniform {
      std::array<float, 4> Vt;
      float depth_scale;
      float max_layer_count;
      std::uint32_t max_steps;
      std::uint32_t padding;
    };
    const std::vector<Uniform> uniform{{{c.Vt[0], c.Vt[1], c.Vt[2], 0.0F}, 0.1F, c.max_layer_count, 5, 0}};
    const auto texels = f->draw(
        *stages,
        {{0, 0,
          gpu::BufferBinding{f->gpu.buffer(gpu_compute::bytes_of(uniform), gpu::BufferUsages::UNIFORM), 0,
                             std::nullopt}},
         {3, 11, depth_map},
         {3, 12, f->gpu.sampler()}},
        c.name);
    for (std::uint32_t pixel = 0; pixel < SIZE * SIZE; ++pixel) {
      const float* uv = &texels[pixel * 4];
      EXPECT_TRUE(std::isfinite(uv[0]) && std::isfinite(uv[1]))
          << "pixel " << pixel << ": " << uv[0] << ", " << uv[1];
      // The right half of the depth map is at the surface: nothing to march through there.
      const bool deep = pixel % SIZE < SIZE / 2;
      if (c.displaced && deep) {
        EXPECT_NE(uv[0], uv[2]) << "pixel " << pixel;
      } else if (!c.displaced) {
        EXPECT_EQ(uv[0], uv[2]) << "pixel " << pixel;
        EXPECT_EQ(uv[1], uv[3]) << "pixel " << pixel;
      }
    }
  }
}

// The forward fragment shader with the view's fog read from its uniform (group 0, binding 12), as
// the main pass draws it. The view stand-in stands at the origin, so each fragment lies at its
// surface position's distance from it. The colours are held to the fog blend of the CPU; the
// cases with the fog's directional light colour on once crashed the software driver at the draw,
// when the glow's sum over the lights waited on that colour.
TEST(PbrSurfaceGpu, TheForwardPassFogsTheSurfaceByTheViewsFogRecord) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto stages =
      f->stages(pbr_shader_source(), material_defs({"VERTEX_OUTPUT_INSTANCE_INDEX", "DISTANCE_FOG"}), "fog");
  ASSERT_TRUE(stages.has_value());
  const std::array<float, 4> base{0.8F, 0.4F, 0.2F, 1.0F};
  const std::array<float, 4> fog_colour{0.2F, 0.3F, 0.9F, 0.8F};
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::array<float, 2> be;
    float glow_alpha;  // of the directional light colour: above 0 switches the glow on
    bool material_fog;
  };
  const std::vector<Case> cases{
      {"linear", 1, {0.25F, 1.5F}, 0.0F, true},
      {"linear_with_glow", 1, {0.25F, 1.5F}, 0.5F, true},
      {"exponential_with_glow", 2, {1.5F, 0.0F}, 0.5F, true},
      {"material_without_fog", 1, {0.0F, 0.5F}, 0.5F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fog record: colours at 0 and 16, be at 32, the light exponent at 44, bi at 48, mode at 60.
    std::array<float, 16> record{};
    std::copy(fog_colour.begin(), fog_colour.end(), record.begin());
    record[4] = 1.0F, record[5] = 0.9F, record[6] = 0.7F, record[7] = c.glow_alpha;
    record[8] = c.be[0], record[9] = c.be[1];
    record[11] = 8.0F;
    std::memcpy(&record[15], &c.mode, sizeof c.mode);
    const std::vector<std::array<float, 16>> records{record};
    const std::uint32_t material_flags =
        flags::UNLIT | flags::ALPHA_MODE_OPAQUE | (c.material_fog ? flags::FOG_ENABLED : 0U);
    const auto texels = f->draw(
        *stages,
        {f->material(material_uniform(material_flags, base)),
         {0, 12,
          gpu::BufferBinding{f->gpu.buffer(gpu_compute::bytes_of(records), gpu::BufferUsages::UNIFORM), 0,
                             std::nullopt}}},
        c.name);
    ASSERT_EQ(texels.size(), std::size_t{SIZE} * SIZE * 4);
    for (std::uint32_t pixel = 0; pixel < SIZE * SIZE; ++pixel) {
      const double x = ((pixel % SIZE) + 0.5) / SIZE * 2.0 - 1.0,
                   y = 1.0 - ((pixel / SIZE) + 0.5) / SIZE * 2.0;
      const double distance = std::sqrt(x * x + y * y);
      double amount = 0.0;
      if (c.material_fog) {
        amount = c.mode == 1 ? 1.0 - std::clamp((c.be[1] - distance) / (c.be[1] - c.be[0]), 0.0, 1.0)
                             : 1.0 - 1.0 / std::exp(distance * c.be[0]);
      }
      amount *= fog_colour[3];
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(texels[pixel * 4 + k], base[k] * (1.0 - amount) + fog_colour[k] * amount, 1e-5)
            << "pixel " << pixel << ", channel " << k;
      }
      EXPECT_FLOAT_EQ(texels[pixel * 4 + 3], base[3]) << "pixel " << pixel;
    }
  }
}

TEST(PbrSurfaceGpu, AlphaToCoverageSharpensOnlyABaseColorTexture) {
  auto f = fixture();
  if (!f) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Without MAY_DISCARD (a multisampled view) alpha to coverage turns alpha into coverage instead of
  // discarding, so the forward pass writes the alpha it computed. A constant alpha has no
  // screen-space width, so sharpening divides by the smallest one: (0.7 - 0.5) / 0.0001 + 0.5.
  const float sharpened = (0.7F - 0.5F) / 0.0001F + 0.5F;
  struct Case {
    const char* name;
    std::uint32_t material_flags;
    bool alpha_to_coverage_def;
    float expected_alpha;
  };
  const std::vector<Case> cases{
      {"textured", flags::ALPHA_MODE_ALPHA_TO_COVERAGE | flags::BASE_COLOR_TEXTURE, true, sharpened},
      {"untextured", flags::ALPHA_MODE_ALPHA_TO_COVERAGE, true, 0.7F},
      {"textured_blend", flags::ALPHA_MODE_BLEND | flags::BASE_COLOR_TEXTURE, true, 0.7F},
      {"textured_without_the_pipeline_definition",
       flags::ALPHA_MODE_ALPHA_TO_COVERAGE | flags::BASE_COLOR_TEXTURE, false, 0.7F},
  };
  const auto white = f->gpu.texture(1, 1, {255, 255, 255, 255});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names{"VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_UVS", "VERTEX_UVS_A"};
    if (c.alpha_to_coverage_def) names.emplace_back("ALPHA_TO_COVERAGE");
    const auto stages = f->stages(pbr_shader_source(), material_defs(names), c.name);
    ASSERT_TRUE(stages.has_value());
    const auto texels =
        f->draw(*stages,
                {f->material(material_uniform(flags::UNLIT | c.material_flags, {1.0F, 1.0F, 1.0F, 0.7F})),
                 {3, 1, white},
                 {3, 2, f->gpu.sampler()}},
                c.name);
    for (std::uint32_t pixel = 0; pixel < SIZE * SIZE; ++pixel) {
      EXPECT_NEAR(texels[pixel * 4 + 3], c.expected_alpha, c.expected_alpha * 1e-4F) << "pixel " << pixel;
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_surface_gpu_test
