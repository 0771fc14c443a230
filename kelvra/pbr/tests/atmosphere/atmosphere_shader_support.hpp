#pragma once

// The libraries the atmosphere's shaders compose over: the mesh pipeline's (the maths, the view
// and the view's light record among them), the full-screen vertex shader and the atmosphere's
// own four, added with the light and cascade counts of the mesh render plugin; and CPU records
// with the fields of the uniform records in their order, with the default planet and settings,
// for the buffer layout writer.

#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <gtest/gtest.h>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <utility>

#include <optional>
#include <vector>

namespace kelvra_pbr::atmosphere::shader_testing {

struct AtmosphereRecord {
  float bottom_radius = 6'360'000.0F;
  float top_radius = 6'460'000.0F;
  ::vecmath::Vec3 ground_albedo{0.3F, 0.3F, 0.3F};
  float rayleigh_density_exp_scale = 1.0F / 8000.0F;
  ::vecmath::Vec3 rayleigh_scattering{5.802e-6F, 1.3558e-5F, 3.31e-5F};
  float mie_density_exp_scale = 1.0F / 1200.0F;
  float mie_scattering = 3.996e-6F;
  float mie_absorption = 4.44e-7F;
  float mie_asymmetry = 0.8F;
  float ozone_layer_altitude = 25'000.0F;
  float ozone_layer_width = 30'000.0F;
  ::vecmath::Vec3 ozone_absorption{6.5e-7F, 1.881e-6F, 8.5e-8F};
};

struct SettingsRecord {
  ::vecmath::UVec2 transmittance_lut_size{256, 128};
  ::vecmath::UVec2 multiscattering_lut_size{32, 32};
  ::vecmath::UVec2 sky_view_lut_size{400, 200};
  ::vecmath::UVec3 aerial_view_lut_size{32, 32, 32};
  std::uint32_t transmittance_lut_samples = 40;
  std::uint32_t multiscattering_lut_dirs = 64;
  std::uint32_t multiscattering_lut_samples = 20;
  std::uint32_t sky_view_lut_samples = 16;
  std::uint32_t aerial_view_lut_samples = 10;
  float aerial_view_lut_max_distance = 32'000.0F;
  float scene_units_to_m = 1.0F;
  std::uint32_t sky_max_samples = 16;
  std::uint32_t rendering_method = 0;
};

struct TransformsRecord {
  ::vecmath::Mat4 world_from_atmosphere;
};

inline std::vector<render::shader_testing::Library> atmosphere_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::mesh_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  for (const ShaderFile& file : atmosphere_library_shaders())
    out.push_back({file.source, file.file_name.data()});
  return out;
}

// A composer of the libraries that validates with `capabilities`, as the pipeline cache composes
// for a device with those features; none after a failure the test has been told of.
inline std::optional<shadeloom::compose::Composer> atmosphere_composer(
    std::uint32_t capabilities = platform::shader::valid::Capabilities::DEFAULT) {
  shadeloom::compose::Composer composer = shadeloom::compose::Composer().with_capabilities(capabilities);
  for (const render::shader_testing::Library& library : atmosphere_libraries()) {
    shadeloom::compose::ComposableModuleDescriptor descriptor;
    descriptor.source = library.source;
    descriptor.file_path = library.file;
    descriptor.shader_defs = render::shader_testing::library_defs();
    const auto added = composer.add_composable_module(std::move(descriptor));
    if (!added) {
      ADD_FAILURE() << added.error().emit_to_string(composer);
      return std::nullopt;
    }
  }
  return composer;
}

}  // namespace kelvra_pbr::atmosphere::shader_testing

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::bottom_radius,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::top_radius,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::ground_albedo,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::rayleigh_density_exp_scale,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::rayleigh_scattering,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::mie_density_exp_scale,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::mie_scattering,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::mie_absorption,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::mie_asymmetry,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::ozone_layer_altitude,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::ozone_layer_width,
          &kelvra_pbr::atmosphere::shader_testing::AtmosphereRecord::ozone_absorption> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::shader_testing::SettingsRecord>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::transmittance_lut_size,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::multiscattering_lut_size,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::sky_view_lut_size,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::aerial_view_lut_size,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::transmittance_lut_samples,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::multiscattering_lut_dirs,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::multiscattering_lut_samples,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::sky_view_lut_samples,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::aerial_view_lut_samples,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::aerial_view_lut_max_distance,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::scene_units_to_m,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::sky_max_samples,
          &kelvra_pbr::atmosphere::shader_testing::SettingsRecord::rendering_method> {};

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::atmosphere::shader_testing::TransformsRecord>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::atmosphere::shader_testing::TransformsRecord::world_from_atmosphere> {};
