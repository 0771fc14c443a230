#pragma once

// What the atmosphere's tests and benches on the software driver share: the libraries its shaders
// compose over, the GPU records of the CPU implementation's bindings, uniform buffers, half-float
// tables both ways, and the four lookup-table passes ready to record. Free of the test framework,
// so the benches can use it.

#include "atmosphere_reference.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"

#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/cpu_reference_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::atmosphere::shader_testing {

// The libraries the atmosphere's shaders compose over: the mesh pipeline's (the maths, the view
// and the view's light record among them), the full-screen vertex shader and the atmosphere's
// own four, added with the light and cascade counts of the mesh render plugin.
inline std::vector<render::shader_testing::Library> atmosphere_libraries() {
  std::vector<render::shader_testing::Library> out = render::shader_testing::mesh_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  for (const ShaderFile& file : atmosphere_library_shaders())
    out.push_back({file.source, file.file_name.data()});
  return out;
}

}  // namespace kelvra_pbr::atmosphere::shader_testing

namespace kelvra_pbr::atmosphere::gpu_testing {

namespace gpu = platform::gpu;
namespace ref = atmosphere::reference;

template <class T>
gpu::Buffer uniform_buffer(const gpu::Device& device, const T& value) {
  namespace layout = platform::buffer_layout;
  std::vector<std::uint8_t> bytes(layout::min_size<layout::AddressSpace::Uniform, T>());
  layout::write<layout::AddressSpace::Uniform>(value, bytes.data());
  return device.create_buffer_init({"atmosphere test uniform", bytes, gpu::BufferUsages::UNIFORM});
}

inline vecmath::Mat4 to_gpu(const ref::Mat4& m) {
  const auto col = [&](std::size_t c) {
    return vecmath::Vec4{m.columns[c].x, m.columns[c].y, m.columns[c].z, m.columns[c].w};
  };
  return vecmath::Mat4::from_cols(col(0), col(1), col(2), col(3));
}

inline kelvra_render::view::ViewUniform view_uniform(const ref::Bindings& b) {
  kelvra_render::view::ViewUniform view;
  view.world_from_view = to_gpu(b.view.world_from_view);
  view.view_from_clip = to_gpu(b.view.view_from_clip);
  view.world_position = {b.view.world_position.x, b.view.world_position.y, b.view.world_position.z};
  view.exposure = b.view.exposure;
  return view;
}

inline render::light::GpuLights gpu_lights(const ref::Bindings& b) {
  render::light::GpuLights lights;
  lights.n_directional_lights = static_cast<std::uint32_t>(b.lights.size());
  for (std::size_t i = 0; i < b.lights.size(); ++i) {
    const ref::DirectionalLight& light = b.lights[i];
    auto& out = lights.directional_lights[i];
    out.direction_to_light = {light.direction_to_light.x, light.direction_to_light.y,
                              light.direction_to_light.z};
    out.color = {light.color.x, light.color.y, light.color.z, 1.0F};
    out.sun_disk_angular_size = light.sun_disk_angular_size;
    out.sun_disk_intensity = light.sun_disk_intensity;
  }
  return lights;
}

inline GpuAtmosphereSettings gpu_settings(const ref::Bindings& b) {
  const ref::AtmosphereSettings& s = b.settings;
  GpuAtmosphereSettings out;
  out.transmittance_lut_size = {s.transmittance_lut_size.x, s.transmittance_lut_size.y};
  out.multiscattering_lut_size = {s.multiscattering_lut_size.x, s.multiscattering_lut_size.y};
  out.sky_view_lut_size = {s.sky_view_lut_size.x, s.sky_view_lut_size.y};
  out.aerial_view_lut_size = {s.aerial_view_lut_size.x, s.aerial_view_lut_size.y, s.aerial_view_lut_size.z};
  out.transmittance_lut_samples = s.transmittance_lut_samples;
  out.multiscattering_lut_dirs = s.multiscattering_lut_dirs;
  out.multiscattering_lut_samples = s.multiscattering_lut_samples;
  out.sky_view_lut_samples = s.sky_view_lut_samples;
  out.aerial_view_lut_samples = s.aerial_view_lut_samples;
  out.aerial_view_lut_max_distance = s.aerial_view_lut_max_distance;
  out.scene_units_to_m = s.scene_units_to_m;
  out.sky_max_samples = s.sky_max_samples;
  out.rendering_method = s.rendering_method;
  return out;
}

inline AtmosphereTransform atmosphere_transform(const ref::Bindings& b) {
  AtmosphereTransform transform;
  transform.world_from_atmosphere = to_gpu(b.world_from_atmosphere);
  return transform;
}

inline float half_to_float(std::uint16_t half) {
  const int exponent = (half >> 10U) & 0x1F;
  const int mantissa = half & 0x3FF;
  const float sign = (half & 0x8000U) != 0 ? -1.0F : 1.0F;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Rgba16Float texels, row by row (slice by slice for a volume).
inline std::vector<ref::Vec4> decode(const std::vector<std::uint8_t>& bytes) {
  std::vector<ref::Vec4> out(bytes.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::array<std::uint16_t, 4> h{};
    std::memcpy(h.data(), bytes.data() + i * 8, 8);
    out[i] = {half_to_float(h[0]), half_to_float(h[1]), half_to_float(h[2]), half_to_float(h[3])};
  }
  return out;
}

// An Rgba16Float table the passes can write and the library can read.
inline gpu::TextureDescriptor table_descriptor(const char* label, gpu::Extent3d size,
                                               gpu::TextureDimension dimension) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = size;
  descriptor.dimension = dimension;
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::TEXTURE_BINDING |
                     gpu::TextureUsages::COPY_SRC;
  return descriptor;
}

// A table holding `texels` (each exactly representable in half precision, so both sides read the
// same values), row by row and slice by slice.
inline gpu::Texture upload_table(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                                 gpu::Extent3d size, gpu::TextureDimension dimension,
                                 std::span<const ref::Vec4> texels) {
  std::vector<std::uint8_t> bytes(texels.size() * 8);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    const std::array<std::uint16_t, 4> h{
        render::cpu_reference::half_of(texels[i].x), render::cpu_reference::half_of(texels[i].y),
        render::cpu_reference::half_of(texels[i].z), render::cpu_reference::half_of(texels[i].w)};
    std::memcpy(bytes.data() + i * 8, h.data(), 8);
  }
  gpu::TextureDescriptor descriptor = table_descriptor(label, size, dimension);
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, bytes);
}

// The scene both sides see: a camera 200 m up looking along -z, turned 30 degrees about y, under
// an infinite reverse-z projection; the sun 8 degrees above the horizon, off the view axis.
inline ref::Bindings table_scene() {
  ref::Bindings b;
  const float yaw = 0.5235988F, c = std::cos(yaw), s = std::sin(yaw);
  const ref::Mat4 rotation{{ref::Vec4{c, 0.0F, -s, 0.0F}, ref::Vec4{0.0F, 1.0F, 0.0F, 0.0F},
                            ref::Vec4{s, 0.0F, c, 0.0F}, ref::Vec4{0.0F, 0.0F, 0.0F, 1.0F}}};
  b.view.world_position = {0.0F, 200.0F, 0.0F};
  b.view.world_from_view = rotation;
  b.view.world_from_view.columns[3] = {0.0F, 200.0F, 0.0F, 1.0F};
  const float focal = 1.0F / std::tan(0.5F * 1.0471976F), aspect = 16.0F / 9.0F, near = 0.1F;
  b.view.view_from_clip.columns = {
      ref::Vec4{aspect / focal, 0.0F, 0.0F, 0.0F}, ref::Vec4{0.0F, 1.0F / focal, 0.0F, 0.0F},
      ref::Vec4{0.0F, 0.0F, 0.0F, 1.0F / near}, ref::Vec4{0.0F, 0.0F, -1.0F, 0.0F}};
  // The atmosphere frame: world up, the camera's backward axis laid flat (already flat here).
  b.world_from_atmosphere = rotation;
  b.world_from_atmosphere.columns[3] = {0.0F, 200.0F, 0.0F, 1.0F};
  ref::DirectionalLight sun;
  const float elevation = 0.1396263F;
  sun.direction_to_light =
      ref::normalize({0.6F * std::cos(elevation), std::sin(elevation), -0.8F * std::cos(elevation)});
  sun.color = {1.0F, 0.9F, 0.8F};
  b.lights.push_back(sun);
  return b;
}

// The four lookup-table passes over the bindings `b` describes (its view, frame and lights; the
// default planet), each with its pipeline, its bind group and the table it writes.
class TablePasses {
 public:
  enum Pass : std::size_t { TRANSMITTANCE, MULTISCATTERING, SKY_VIEW, AERIAL_VIEW, COUNT };

  // Failures (composition, validation, the driver's) are added to `error`; `ready()` says whether
  // every pass can be recorded.
  TablePasses(const gpu::Device& device, const ref::Bindings& b, std::string& error) {
    const GpuAtmosphereSettings settings = gpu_settings(b);
    atmosphere_ = uniform_buffer(device, Atmosphere{});
    settings_ = uniform_buffer(device, settings);
    transform_ = uniform_buffer(device, atmosphere_transform(b));
    view_ = uniform_buffer(device, view_uniform(b));
    lights_ = uniform_buffer(device, gpu_lights(b));
    gpu::SamplerDescriptor clamped;
    clamped.mag_filter = gpu::FilterMode::Linear;
    clamped.min_filter = gpu::FilterMode::Linear;
    // None of the four passes reads the sky-view table, so none needs its repeating sampler.
    sampler_ = device.create_sampler(clamped);

    const auto t = settings.transmittance_lut_size, m = settings.multiscattering_lut_size,
               s = settings.sky_view_lut_size;
    const auto a = settings.aerial_view_lut_size;
    const auto groups_of = [](std::uint32_t w, std::uint32_t h) {
      return gpu::Extent3d{(w + 15) / 16, (h + 15) / 16, 1};
    };
    passes_[TRANSMITTANCE].plan = {TRANSMITTANCE_LUT_SHADER_FILE, "transmittance_lut", {t.x, t.y, 1},
                                   gpu::TextureDimension::D2,     groups_of(t.x, t.y), {0, 1}};
    // One workgroup of directions per texel.
    passes_[MULTISCATTERING].plan = {MULTISCATTERING_LUT_SHADER_FILE, "multiscattering_lut", {m.x, m.y, 1},
                                     gpu::TextureDimension::D2,       {m.x, m.y, 1},         {0, 1, 5, 6}};
    passes_[SKY_VIEW].plan = {SKY_VIEW_LUT_SHADER_FILE,  "sky_view_lut",      {s.x, s.y, 1},
                              gpu::TextureDimension::D2, groups_of(s.x, s.y), {0, 1, 2, 3, 4, 5, 6, 7, 8}};
    passes_[AERIAL_VIEW].plan = {AERIAL_VIEW_LUT_SHADER_FILE, "aerial_view_lut",   {a.x, a.y, a.z},
                                 gpu::TextureDimension::D3,   groups_of(a.x, a.y), {0, 1, 3, 4, 5, 6, 7, 8}};
    for (Entry& pass : passes_) {
      pass.table =
          device.create_texture(table_descriptor(pass.plan.label, pass.plan.size, pass.plan.dimension));
    }

    shadeloom::compose::Composer composer;
    for (const render::shader_testing::Library& library : shader_testing::atmosphere_libraries()) {
      shadeloom::compose::ComposableModuleDescriptor descriptor;
      descriptor.source = library.source;
      descriptor.file_path = library.file;
      descriptor.shader_defs = render::shader_testing::library_defs();
      if (const auto added = composer.add_composable_module(std::move(descriptor)); !added) {
        error += added.error().emit_to_string(composer) + "\n";
        return;
      }
    }
    shadeloom::compose::ShaderDefs defs;
    defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", shadeloom::compose::ShaderDefValue::UInt(8));
    for (Entry& pass : passes_) {
      auto module = composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{
          atmosphere_shader_source(pass.plan.file), pass.plan.file, defs, {}});
      if (!module) {
        error += std::string(pass.plan.label) + ": " + module.error().emit_to_string(composer) + "\n";
        return;
      }
      device.push_error_scope(gpu::ErrorFilter::Validation);
      const gpu::ShaderModule shader = device.create_shader_module(
          {pass.plan.label, gpu::ShaderSource::from_ir(
                                std::make_shared<const platform::shader::ir::Module>(std::move(*module)))});
      // As the engine's table pipelines are made: the shaders write workgroup memory before reading it.
      gpu::PipelineCompilationOptions options;
      options.zero_initialize_workgroup_memory = false;
      pass.pipeline =
          device.create_compute_pipeline({pass.plan.label, std::nullopt, shader, std::nullopt, options});
      std::vector<gpu::BindGroupEntry> entries;
      for (const std::uint32_t n : pass.plan.bindings) entries.push_back(entry(n));
      entries.push_back({13, pass.table.create_view({})});
      pass.group = device.create_bind_group(
          {pass.plan.label, pass.pipeline.get_bind_group_layout(0), std::move(entries)});
      if (const auto failed = device.pop_error_scope()) {
        error += std::string(pass.plan.label) + ": " + failed->message + "\n";
        return;
      }
    }
    ready_ = true;
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const gpu::Texture& table(Pass pass) const { return passes_[pass].table; }
  [[nodiscard]] gpu::Extent3d size(Pass pass) const { return passes_[pass].plan.size; }

  // One compute pass dispatching `pass` over its table.
  void record(const gpu::CommandEncoder& encoder, Pass pass) const {
    const Entry& p = passes_[pass];
    auto compute = encoder.begin_compute_pass({p.plan.label, std::nullopt});
    compute.set_pipeline(p.pipeline);
    compute.set_bind_group(0, p.group, {});
    compute.dispatch_workgroups(p.plan.groups.width, p.plan.groups.height,
                                p.plan.groups.depth_or_array_layers);
    compute.end();
  }

 private:
  struct Plan {
    std::string_view file;
    const char* label;
    gpu::Extent3d size;
    gpu::TextureDimension dimension;
    gpu::Extent3d groups;
    // The bindings of group 0 the pass reads besides its output; its own layout holds only those.
    std::vector<std::uint32_t> bindings;
  };
  struct Entry {
    Plan plan{};
    gpu::Texture table{};
    gpu::ComputePipeline pipeline{};
    gpu::BindGroup group{};
  };

  gpu::BindGroupEntry entry(std::uint32_t n) const {
    const auto whole = [](const gpu::Buffer& buffer) { return gpu::BufferBinding{buffer, 0, std::nullopt}; };
    switch (n) {
      case 0:
        return {0, whole(atmosphere_)};
      case 1:
        return {1, whole(settings_)};
      case 2:
        return {2, whole(transform_)};
      case 3:
        return {3, whole(view_)};
      case 4:
        return {4, whole(lights_)};
      case 5:
        return {5, passes_[TRANSMITTANCE].table.create_view({})};
      case 7:
        return {7, passes_[MULTISCATTERING].table.create_view({})};
      default:
        return {n, sampler_};
    }
  }

  bool ready_ = false;
  gpu::Buffer atmosphere_, settings_, transform_, view_, lights_;
  gpu::Sampler sampler_;
  std::array<Entry, COUNT> passes_;
};

}  // namespace kelvra_pbr::atmosphere::gpu_testing
