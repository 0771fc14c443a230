// The volumetric fog shader composes over the engine's shader libraries, validates and passes
// `spirv-val` for every group-1 layout its pipeline specializes it with, in both forms of the
// cluster tables; its record has the CPU record's layout and its group 1 the layout's bindings.

#include "kelvra_pbr/volumetric_fog.hpp"

#include "../render/compose_support.hpp"
#include "../render/lighting_shader_support.hpp"
#include "../render/mesh_shader_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <platform/buffer_layout/shader_type.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::volumetric_fog {
namespace {

using namespace kelvra_pbr::render::shader_testing;
namespace ir = platform::shader::ir;
namespace layout = platform::buffer_layout;

// Both tests compose against this one list. It is the shared PBR library set with the full-screen
// vertex library appended; the fog shader itself is not in it and goes to compose_checked as the
// source.
std::vector<Library> fog_libraries() {
  std::vector<Library> out = pbr_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  return out;
}

// A pipeline key that changes group 1. The two flags are independent, and name becomes part of the
// composed module's label and of the failure trace.
struct Variant {
  const char* name;
  bool multisampled;
  bool density_texture;
};

// All four combinations of the two flags; a third flag would need eight rows. The plain row has to
// stay first, because the record test takes VARIANTS[0].
constexpr std::array<Variant, 4> VARIANTS{{
    {"plain", false, false},
    {"multisampled", true, false},
    {"density_texture", false, true},
    {"multisampled_density_texture", true, true},
}};

// The shadow filter definition is present in every variant, so multisampled_density_texture yields
// three definitions and plain yields one. defs_of then combines them with the storage buffer
// count.
std::vector<std::string> defs_of_variant(const Variant& v) {
  std::vector<std::string> defs{"SHADOW_FILTER_METHOD_HARDWARE_2X2"};
  if (v.multisampled) defs.emplace_back("MULTISAMPLED");
  if (v.density_texture) defs.emplace_back("DENSITY_TEXTURE");
  return defs;
}

// Group 1 of a variant: the record and the depth texture always, the density texture and its
// sampler with DENSITY_TEXTURE; the depth texture multisampled with MULTISAMPLED.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> expected_group_1(const Variant& v) {
  // Keys are {group, binding}. Values must match the spelling resource_variables produces, so
  // renaming a variable in the shader fails the test just as changing its type does.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> out{
      {{1, 0}, "volumetric_fog: uniform VolumetricFog"},
      {{1, 1},
       v.multisampled ? "depth_texture: texture_depth_multisampled_2d" : "depth_texture: texture_depth_2d"},
  };
  // Bindings 2 and 3 come and go together. The whole map is compared, so a variant without the
  // density texture also proves that neither binding is left behind.
  if (v.density_texture) {
    out[{1, 2}] = "density_texture: texture_3d<f32>";
    out[{1, 3}] = "density_sampler: sampler";
  }
  return out;
}

// One composer serves all eight compositions, two cluster forms times four variants.
TEST(VolumetricFogShader, ComposesForEveryLayoutKeyInBothClusterForms) {
  const std::vector<Library> libraries = fog_libraries();
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  // Storage buffers: the storage form of the cluster tables (8) and their uniform form (2).
  for (const std::uint32_t storage_buffers : {8U, 2U}) {
    for (const Variant& v : VARIANTS) {
      // For example, volumetric_fog_density_texture_2 is the density variant with uniform cluster
      // tables.
      const std::string name =
          std::string("volumetric_fog_") + v.name + "_" + std::to_string(storage_buffers);
      SCOPED_TRACE(name);
      const auto module = compose_checked(*composer, volumetric_fog_shader_source(),
                                          defs_of(defs_of_variant(v), storage_buffers), name);
      // A failed ASSERT leaves the whole test, so later variants do not run; the EXPECT checks
      // below let the loop go on.
      ASSERT_TRUE(module.has_value());

      // Keyed by name, the comparison ignores declaration order yet still rejects an extra or
      // missing entry point.
      std::map<std::string, ir::ShaderStage> entry_points;
      for (const auto& entry : module->entry_points) entry_points[entry.name] = entry.stage;
      EXPECT_EQ(entry_points,
                (std::map<std::string, ir::ShaderStage>{{"vertex", ir::ShaderStage::Vertex},
                                                        {"fragment", ir::ShaderStage::Fragment}}));

      std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> group_1;
      // The composed module also declares resources outside group 1, which are dropped here
      // because the variant does not decide them.
      for (const auto& [place, spelled] : resource_variables(*module)) {
        if (place.first == 1) group_1[place] = spelled;
      }
      EXPECT_EQ(group_1, expected_group_1(v));
    }
  }
}

// The shader's struct lays out every member where the CPU record writes it.
TEST(VolumetricFogShader, RecordHasTheLayoutOfTheUniform) {
  const std::vector<Library> libraries = fog_libraries();
  const auto module =
      compose_checked(libraries, volumetric_fog_shader_source(), defs_of(defs_of_variant(VARIANTS[0]), 8),
                      "volumetric_fog_record", library_defs());
  ASSERT_TRUE(module.has_value());
  const ir::type::Struct* record = struct_named(*module, "VolumetricFog");
  ASSERT_NE(record, nullptr);

  using Uniform = layout::ShaderType<VolumetricFogUniform>;
  // Being constexpr, the offsets can size the name list below: one name too many fails to compile,
  // while one too few leaves a null pointer at the end.
  constexpr auto offsets = Uniform::offsets<layout::AddressSpace::Uniform>();
  constexpr std::array<const char*, offsets.size()> names{"clip_from_local",
                                                          "uvw_from_world",
                                                          "far_planes",
                                                          "fog_color",
                                                          "light_tint",
                                                          "ambient_color",
                                                          "ambient_intensity",
                                                          "step_count",
                                                          "bounding_radius",
                                                          "absorption",
                                                          "scattering",
                                                          "density_factor",
                                                          "density_texture_offset",
                                                          "scattering_asymmetry",
                                                          "light_intensity",
                                                          "jitter_strength"};
  // This must come before the loop, which indexes the shader's members by the CPU record's count.
  ASSERT_EQ(record->members.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Names are compared along with offsets, since two swapped members of the same type would
    // leave every offset unchanged.
    EXPECT_EQ(record->members[i].name.value_or(""), names[i]);
    // A three-component vector aligns to 16 bytes but fills 12: ambient_intensity fits directly
    // behind ambient_color, whereas density_texture_offset skips from byte 244 to 256.
    EXPECT_EQ(record->members[i].offset, offsets[i]);
  }
  // The span includes tail padding: jitter_strength ends at byte 280, and the 16-byte alignment
  // rounds that up to 288.
  EXPECT_EQ(record->span, VOLUMETRIC_FOG_UNIFORM_SIZE);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((layout::min_size<layout::AddressSpace::Uniform, VolumetricFogUniform>()),
            VOLUMETRIC_FOG_UNIFORM_SIZE);
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog
