// The atmosphere's shaders compose over the engine's libraries, validate and pass `spirv-val`:
// the four lookup-table passes and the sky pass in its four variants. Each entry point uses
// exactly the bindings of group 0 its pass's layout gives it, and the uniform records lay out
// every member where the CPU writer puts it.

#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"

#include "../render/compose_support.hpp"
#include "../render/lighting_shader_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/shader/valid/validator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::atmosphere {
namespace {

using namespace kelvra_pbr::render::shader_testing;
namespace ir = platform::shader::ir;
namespace layout = platform::buffer_layout;
namespace valid = platform::shader::valid;

using Bindings = std::map<std::uint32_t, std::string>;

// Group 0 as the library declares it.
const Bindings& library_bindings() {
  // Built on the first call and shared after that, so callers get a reference to one constant map.
  // Each value is a whole "name: type" string, compared as text with what resource_variables
  // reports, so a renamed variable or a changed type in the library has to be changed here too.
  static const Bindings bindings{
      {0, "atmosphere: uniform Atmosphere"},
      {1, "settings: uniform AtmosphereSettings"},
      {2, "atmosphere_transforms: uniform AtmosphereTransforms"},
      {3, "view: uniform View"},
      {4, "lights: uniform Lights"},
      {5, "transmittance_lut: texture_2d<f32>"},
      {6, "transmittance_lut_sampler: sampler"},
      {7, "multiscattering_lut: texture_2d<f32>"},
      {8, "multiscattering_lut_sampler: sampler"},
      {9, "sky_view_lut: texture_2d<f32>"},
      {10, "sky_view_lut_sampler: sampler"},
      {11, "aerial_view_lut: texture_3d<f32>"},
      {12, "aerial_view_lut_sampler: sampler"},
  };
  return bindings;
}

// Builds the bindings one pass should use: the listed library entries plus the pass's own
// resource. With {0, 1} and {13, "transmittance_lut_out: texture_storage_2d"} the result has keys
// 0, 1 and 13.
Bindings bindings_of(std::initializer_list<std::uint32_t> numbers,
                     std::pair<std::uint32_t, std::string> own) {
  Bindings out;
  // A number outside the library's 0 to 12 makes at() throw instead of quietly adding an empty
  // entry to the expectation.
  for (const std::uint32_t n : numbers) out[n] = library_bindings().at(n);
  // insert() keeps an existing entry when the key is already taken, so the pass's own binding must
  // use a number that is not in the list. The table below uses 13 for it throughout.
  out.insert(std::move(own));
  return out;
}

// One row of the table that drives the composition test: what to compose, with which definitions,
// and what the resulting entry point must look like.
struct EntryShader {
  const char* name;
  std::string_view file;
  std::vector<std::string> defs;
  ir::ShaderStage stage;
  // Compared for compute entries only; the fragment rows fill it with zeros.
  std::array<std::uint32_t, 3> workgroup_size;
  Bindings used;
};

// The binding sets follow how the tables feed each other: transmittance reads no other table,
// multiscattering samples transmittance (5, 6), the sky-view and aerial-view passes sample both (5
// to 8), and the sky pass samples all four (5 to 12). Of the two view passes, only sky-view reads
// the transforms record at 2.
std::vector<EntryShader> entry_shaders() {
  // Makes one row for the sky pass. The two flags are independent, which gives the four variants;
  // multisampling also changes the expected texture type at binding 13, while dual-source blending
  // leaves the bindings as they are.
  const auto sky = [](const char* name, bool multisampled, bool dual_source) {
    std::vector<std::string> defs;
    if (multisampled) defs.emplace_back("MULTISAMPLED");
    if (dual_source) defs.emplace_back("DUAL_SOURCE_BLENDING");
    // The sky pass transforms directions only toward atmosphere space, which it rebuilds from the
    // view: it reads every library binding but the transforms record.
    return EntryShader{name,
                       RENDER_SKY_SHADER_FILE,
                       defs,
                       ir::ShaderStage::Fragment,
                       {0, 0, 0},
                       bindings_of({0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                   {13, multisampled ? "depth_texture: texture_depth_multisampled_2d"
                                                     : "depth_texture: texture_depth_2d"})};
  };
  return {
      {"transmittance_lut",
       TRANSMITTANCE_LUT_SHADER_FILE,
       {},
       ir::ShaderStage::Compute,
       {16, 16, 1},
       bindings_of({0, 1}, {13, "transmittance_lut_out: texture_storage_2d"})},
      {"multiscattering_lut",
       MULTISCATTERING_LUT_SHADER_FILE,
       {},
       ir::ShaderStage::Compute,
       {1, 1, 64},
       bindings_of({0, 1, 5, 6}, {13, "multiscattering_lut_out: texture_storage_2d"})},
      {"sky_view_lut",
       SKY_VIEW_LUT_SHADER_FILE,
       {},
       ir::ShaderStage::Compute,
       {16, 16, 1},
       bindings_of({0, 1, 2, 3, 4, 5, 6, 7, 8}, {13, "sky_view_lut_out: texture_storage_2d"})},
      {"aerial_view_lut",
       AERIAL_VIEW_LUT_SHADER_FILE,
       {},
       ir::ShaderStage::Compute,
       {16, 16, 1},
       bindings_of({0, 1, 3, 4, 5, 6, 7, 8}, {13, "aerial_view_lut_out: texture_storage_3d"})},
      sky("render_sky", false, false),
      sky("render_sky_multisampled", true, false),
      sky("render_sky_dual_source", false, true),
      sky("render_sky_multisampled_dual_source", true, true),
  };
}

// The shader's own definitions and the storage-buffer count every pipeline gets.
shadeloom::compose::ShaderDefs pipeline_defs(const std::vector<std::string>& names) {
  return defs_of(names, 8);
}

// Composes each row, checks its entry point, then rebuilds the set of bindings that entry point
// really uses and compares it with the row. The layout strings alone would not show a resource
// that is declared but never read.
TEST(AtmosphereShaders, EveryEntryShaderComposesWithTheBindingsOfItsPass) {
  // Only the dual-source variants need the device feature: the others compose without it.
  auto plain = shader_testing::atmosphere_composer();
  auto dual_source = shader_testing::atmosphere_composer(valid::Capabilities::DEFAULT |
                                                         valid::Capabilities::DUAL_SOURCE_BLENDING);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(dual_source.has_value());
  for (const EntryShader& shader : entry_shaders()) {
    // Names the shader in failure messages. A failed ASSERT in this loop ends the whole test, so
    // the rows after it are not checked in that run, while a failed EXPECT lets the loop go on.
    SCOPED_TRACE(shader.name);
    const std::string_view source = atmosphere_shader_source(shader.file);
    ASSERT_FALSE(source.empty());
    // The definition decides both the composer and the capabilities passed to compose_checked, so
    // the two must be chosen by the same flag.
    const bool dual =
        std::find(shader.defs.begin(), shader.defs.end(), "DUAL_SOURCE_BLENDING") != shader.defs.end();
    const auto module = compose_checked(
        dual ? *dual_source : *plain, source, pipeline_defs(shader.defs), shader.name,
        valid::Capabilities::DEFAULT | (dual ? valid::Capabilities::DUAL_SOURCE_BLENDING : 0U));
    ASSERT_TRUE(module.has_value());

    // Exactly one entry point is required because the code below takes front() both here and in
    // the validation info.
    ASSERT_EQ(module->entry_points.size(), 1U);
    const ir::EntryPoint& entry = module->entry_points.front();
    EXPECT_EQ(entry.name, "main");
    EXPECT_EQ(entry.stage, shader.stage);
    if (shader.stage == ir::ShaderStage::Compute) {
      EXPECT_EQ(entry.workgroup_size, shader.workgroup_size);
    }

    // Validation runs again with all capabilities because its result is needed here: it records
    // which globals the entry point uses.
    const auto info = valid::validate(*module, {}, {valid::Capabilities::ALL});
    ASSERT_TRUE(info.has_value());
    Bindings used;
    // Position in global_uses, which is read in step with the module's global variables.
    std::size_t index = 0;
    for (const auto global : module->global_variables) {
      // The index advances inside this expression, before the continue below, so skipped globals
      // still count. Advancing it only for accepted ones would pair later globals with the wrong
      // flags.
      const bool is_used = info->entry_points.front().global_uses.at(index++);
      // Globals without a binding are not resources of a bind group, so they are left out even
      // when used.
      if (!is_used || !global.value.binding) continue;
      EXPECT_EQ(global.value.binding->group, 0U);
      used[global.value.binding->binding] =
          resource_variables(*module).at({global.value.binding->group, global.value.binding->binding});
    }
    // Comparing whole maps catches a difference in either direction: a binding the shader uses but
    // the row lacks, and one the row lists but the shader does not use.
    EXPECT_EQ(used, shader.used);
  }
}

// The sky pass's dual-source variant writes two blend sources at location 0, the other a single
// output; a device without the feature refuses only the first.
TEST(AtmosphereShaders, OnlyTheDualSourceSkyNeedsTheDeviceFeature) {
  auto composer = shader_testing::atmosphere_composer();
  ASSERT_TRUE(composer.has_value());
  const std::string_view source = atmosphere_shader_source(RENDER_SKY_SHADER_FILE);
  const auto plain =
      compose_checked(*composer, source, pipeline_defs({}), "render_sky_plain", valid::Capabilities::DEFAULT);
  ASSERT_TRUE(plain.has_value());
  const ir::type::Struct* output = struct_named(*plain, "RenderSkyOutput");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->members.size(), 1U);

  // The same composer has just accepted this source without the definition, so the refusal comes
  // from the dual-source variant and not from the source as a whole.
  EXPECT_FALSE(composer
                   ->make_ir_module(shadeloom::compose::IrModuleDescriptor{
                       source, "user.wgsl", pipeline_defs({"DUAL_SOURCE_BLENDING"}), {}})
                   .has_value());
  auto dual_source = shader_testing::atmosphere_composer(valid::Capabilities::DEFAULT |
                                                         valid::Capabilities::DUAL_SOURCE_BLENDING);
  ASSERT_TRUE(dual_source.has_value());
  const auto dual = dual_source->make_ir_module(shadeloom::compose::IrModuleDescriptor{
      source, "user.wgsl", pipeline_defs({"DUAL_SOURCE_BLENDING"}), {}});
  ASSERT_TRUE(dual.has_value());
  const ir::type::Struct* dual_output = struct_named(*dual, "RenderSkyOutput");
  ASSERT_NE(dual_output, nullptr);
  ASSERT_EQ(dual_output->members.size(), 2U);
  // The member index doubles as the expected blend source: member 0 must be location 0 with
  // blend_src 0, and member 1 location 0 with blend_src 1.
  for (std::uint32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(dual_output->members[i].binding.has_value());
    // get_if gives null when the binding holds another alternative than a location, and the
    // assertion below stops before it is read.
    const auto* location = std::get_if<ir::Location>(&*dual_output->members[i].binding);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->location, 0U);
    EXPECT_EQ(location->blend_src, i);
  }
}

// A uniform member's expected name and its byte offset from the start of the record.
struct Member {
  const char* name;
  std::uint32_t offset;
};

// Checks one record three ways: the expected table, the struct in the composed module and the
// layout computed for the C++ type Record must agree on offsets and size. N is deduced from the
// table, while Record has to be given, since the shader's struct name may differ from the C++ one.
template <typename Record, std::size_t N>
void expect_record(const ir::Module& module, const char* name, const std::array<Member, N>& members,
                   std::uint32_t size) {
  SCOPED_TRACE(name);
  const ir::type::Struct* record = struct_named(module, name);
  ASSERT_NE(record, nullptr);
  constexpr auto written = layout::ShaderType<Record>::template offsets<layout::AddressSpace::Uniform>();
  // A member added to or removed from the C++ record without a matching change in the table stops
  // the build.
  static_assert(written.size() == N);
  // Guards the indexing below. Inside this helper a failed ASSERT returns only from the helper, so
  // the caller still goes on to the next record.
  ASSERT_EQ(record->members.size(), N);
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(record->members[i].name.value_or(""), members[i].name);
    EXPECT_EQ(record->members[i].offset, members[i].offset);
    EXPECT_EQ(written[i], members[i].offset);
  }
  EXPECT_EQ(record->span, size);
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the comma
  // between the template arguments.
  EXPECT_EQ((layout::min_size<layout::AddressSpace::Uniform, Record>()), size);
}

TEST(AtmosphereShaders, UniformRecordsHaveTheWrittenLayouts) {
  // The sky-view pass reads all three records.
  const std::vector<Library> libraries = shader_testing::atmosphere_libraries();
  const auto module = compose_checked(libraries, atmosphere_shader_source(SKY_VIEW_LUT_SHADER_FILE),
                                      pipeline_defs({}), "atmosphere_records", library_defs());
  ASSERT_TRUE(module.has_value());

  // Order and gaps both matter. top_radius ends at byte 8, but ground_albedo starts at 16 because
  // a three-component vector is aligned to 16 bytes; it takes 12 bytes, so the next scalar fits
  // right behind it at 28.
  expect_record<Atmosphere>(*module, "Atmosphere",
                                  std::array<Member, 12>{{{"bottom_radius", 0},
                                                          {"top_radius", 4},
                                                          {"ground_albedo", 16},
                                                          {"rayleigh_density_exp_scale", 28},
                                                          {"rayleigh_scattering", 32},
                                                          {"mie_density_exp_scale", 44},
                                                          {"mie_scattering", 48},
                                                          {"mie_absorption", 52},
                                                          {"mie_asymmetry", 56},
                                                          {"ozone_layer_altitude", 60},
                                                          {"ozone_layer_width", 64},
                                                          {"ozone_absorption", 80}}},
                                  96);
  // The C++ type and the shader struct have different names here. The two-component sizes sit 8
  // bytes apart and end at 24, then aerial_view_lut_size moves up to 32 for its 16-byte alignment
  // and the scalars follow from 44 in steps of 4, up to 80.
  expect_record<GpuAtmosphereSettings>(*module, "AtmosphereSettings",
                                std::array<Member, 13>{{{"transmittance_lut_size", 0},
                                                        {"multiscattering_lut_size", 8},
                                                        {"sky_view_lut_size", 16},
                                                        {"aerial_view_lut_size", 32},
                                                        {"transmittance_lut_samples", 44},
                                                        {"multiscattering_lut_dirs", 48},
                                                        {"multiscattering_lut_samples", 52},
                                                        {"sky_view_lut_samples", 56},
                                                        {"aerial_view_lut_samples", 60},
                                                        {"aerial_view_lut_max_distance", 64},
                                                        {"scene_units_to_m", 68},
                                                        {"sky_max_samples", 72},
                                                        {"rendering_method", 76}}},
                                80);
  // With a single member at offset 0, the size of 64 bytes is what really tests this record.
  expect_record<AtmosphereTransform>(*module, "AtmosphereTransforms",
                                  std::array<Member, 1>{{{"world_from_atmosphere", 0}}}, 64);
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere
