#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "kelvra_render/core_shader_libraries.hpp"
#include "kelvra_render/view/view_uniforms.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"
#include "platform/testing/spirv_val.hpp"

namespace kelvra_core_pipeline::tonemapping_shaders_test {

namespace gpu = platform::gpu;
using gpu_draw_support::BoundGroup;
using shadeloom::compose::ComposableModuleDescriptor;
using shadeloom::compose::Composer;
using shadeloom::compose::IrModuleDescriptor;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Module = platform::shader::ir::Module;

// A composer with every library the module's shaders import: the render libraries, the view
// library, the fullscreen vertex shader, the lookup bindings and the shared tonemapping module.
Composer shader_composer() {
  Composer composer;
  const auto add = [&](std::string_view source, std::string_view file) {
    ComposableModuleDescriptor descriptor;
    descriptor.source = source;
    descriptor.file_path = file;
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) ADD_FAILURE() << file << ": " << added.error().emit_to_string(composer);
  };
  for (const kelvra_render::CoreShaderLibrary& library : kelvra_render::core_shader_libraries())
    add(library.source, library.file_name);
  add(kelvra_render::view::view_shader_source(), "view.wgsl");
  add(fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  add(tonemapping::lut_bindings_shader_source(), "lut_bindings.wgsl");
  add(tonemapping::tonemapping_shared_shader_source(), "tonemapping_shared.wgsl");
  return composer;
}

std::optional<Module> compose(Composer& composer, std::string_view source, std::string_view file,
                              ShaderDefs defs = {}) {
  auto module = composer.make_ir_module(IrModuleDescriptor{source, file, std::move(defs), {}});
  if (!module) {
    ADD_FAILURE() << file << ": " << module.error().emit_to_string(composer);
    return std::nullopt;
  }
  return std::move(*module);
}

// Validates the module, writes it as SPIR-V and runs spirv-val on the words.
void expect_valid(const Module& module, const std::string& name) {
  const auto info = platform::shader::valid::validate(module);
  ASSERT_TRUE(info.has_value()) << name << ": " << info.error().describe();
  const auto words = platform::shader::spirv::write_module(module);
  ASSERT_TRUE(words.has_value()) << name << ": " << words.error().message;
  const auto [status, output] = platform::testing::spirv_val(*words, name, "vulkan1.3");
  EXPECT_EQ(status, 0) << name << ": " << output;
}

gpu::ShaderModule shader_module(const gpu::Device& device, Module module, const char* label) {
  return device.create_shader_module(
      {label, gpu::ShaderSource::from_ir(std::make_shared<const Module>(std::move(module)))});
}

// A pipeline of the fullscreen vertex stage and `fragment`, writing one target of `format`.
gpu::RenderPipeline fullscreen_pipeline(const gpu::Device& device, Composer& composer, Module fragment,
                                        gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float) {
  auto vertex = compose(composer, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = "fullscreen test";
  descriptor.vertex.module = shader_module(device, vertex ? std::move(*vertex) : Module{}, "fullscreen");
  descriptor.vertex.entry_point = "fullscreen_vertex_shader";
  descriptor.fragment =
      gpu::FragmentState{shader_module(device, std::move(fragment), "fragment"),
                         std::nullopt,
                         {},
                         {gpu::ColorTargetState{format, std::nullopt, gpu::ColorWrites::ALL}}};
  return device.create_render_pipeline(descriptor);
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
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = shader_composer();
  auto fragment = compose(composer, UV_FRAGMENT, "uv.wgsl");
  ASSERT_TRUE(fragment.has_value());
  const gpu::RenderPipeline pipeline = fullscreen_pipeline(device, composer, std::move(*fragment));

  constexpr std::uint32_t WIDTH = 8;
  constexpr std::uint32_t HEIGHT = 5;
  const auto texels = gpu_draw_support::draw_and_read_floats(device, queue, pipeline, WIDTH, HEIGHT);
  ASSERT_TRUE(texels.has_value());
  ASSERT_EQ(texels->size(), std::size_t{WIDTH} * HEIGHT * 4);
  for (std::uint32_t y = 0; y < HEIGHT; ++y)
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      const float* texel = texels->data() + (std::size_t{y} * WIDTH + x) * 4;
      EXPECT_NEAR(texel[0], (static_cast<float>(x) + 0.5F) / WIDTH, 1e-5F) << x << ", " << y;
      EXPECT_NEAR(texel[1], (static_cast<float>(y) + 0.5F) / HEIGHT, 1e-5F) << x << ", " << y;
      EXPECT_EQ(texel[3], 1.0F) << "every pixel is covered: " << x << ", " << y;
    }
  const float* corner = texels->data() + (std::size_t{HEIGHT - 1} * WIDTH + WIDTH - 1) * 4;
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
constexpr bool samples_table(std::uint32_t method) { return method == 4 || method == 6 || method == 7; }

// The definitions of one pipeline key: the binding numbers of the lookup table (when given), the
// dither and the grading flags (bit 0 hue, 1 white balance, 2 sectional) and the method.
ShaderDefs key_defs(std::uint32_t method, bool dither, std::uint32_t flags,
                    std::optional<std::pair<std::uint32_t, std::uint32_t>> lut_bindings = std::pair{3U, 4U}) {
  ShaderDefs defs;
  if (lut_bindings) {
    defs.insert_or_assign("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", ShaderDefValue::UInt(lut_bindings->first));
    defs.insert_or_assign("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX",
                          ShaderDefValue::UInt(lut_bindings->second));
  }
  if (dither) defs.insert_or_assign("DEBAND_DITHER", ShaderDefValue::Bool(true));
  if ((flags & 1U) != 0) defs.insert_or_assign("HUE_ROTATE", ShaderDefValue::Bool(true));
  if ((flags & 2U) != 0) defs.insert_or_assign("WHITE_BALANCE", ShaderDefValue::Bool(true));
  if ((flags & 4U) != 0) defs.insert_or_assign("SECTIONAL_COLOR_GRADING", ShaderDefValue::Bool(true));
  defs.insert_or_assign(METHODS[method], ShaderDefValue::Bool(true));
  return defs;
}

std::string key_name(std::uint32_t method, bool dither, std::uint32_t flags) {
  return std::string(METHODS[method] + 15) + (dither ? "_dither" : "") + "_flags" + std::to_string(flags);
}

// The (group, binding) pairs of the module's resources, sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings_of(const Module& module) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto entry : module.global_variables)
    if (entry.value.binding) out.emplace_back(entry.value.binding->group, entry.value.binding->binding);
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
    auto module = composer.make_ir_module(
        IrModuleDescriptor{IN_PLACE_USER, "in_place.wgsl", key_defs(method, false, 7, std::nullopt), {}});
    EXPECT_EQ(module.has_value(), !samples_table(method)) << METHODS[method];
  }
}

}  // namespace kelvra_core_pipeline::tonemapping_shaders_test
