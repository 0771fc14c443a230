// The sky pass on the software driver. The four tables are computed on the GPU for a camera 1 m
// above the ground of the default planet, facing the horizon, with a sun 10 degrees up and the
// default disk. What the opaque passes left is laid down first: rectangles of colour and depth
// over a target cleared to black at depth 0 (a grey plate 500 m away among them). The sky pass
// then runs with the pipeline its key specialises into, over the engine's layout and samplers, and
// the 128 x 64 rgba16float target is read back.
//
// Each picture is held to its golden file (KESTRY_UPDATE_GOLDEN=1 rewrites it) and to the CPU
// implementation fed the tables the GPU wrote; the variants are held to the default picture by
// what they change: the exposure scales only the added light, a device without dual-source
// blending attenuates by the mean transmittance, four samples take the depth of sample 0.

#include "kelvra_pbr/atmosphere/resources.hpp"

#include "atmosphere_gpu_support.hpp"
#include "atmosphere_reference.hpp"
#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::sky_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace ref = reference;
namespace valid = platform::shader::valid;
namespace rr = kelvra_render::render_resource;
using gpu_testing::TablePasses;

constexpr std::uint32_t WIDTH = 128;
constexpr std::uint32_t HEIGHT = 64;
constexpr float NEAR = 0.1F;
constexpr float PLATE_DISTANCE = 500.0F;
// Reversed infinite depth of a surface facing the camera at that distance.
constexpr float PLATE_DEPTH = NEAR / PLATE_DISTANCE;
constexpr float RELATIVE = 0.01F;
// Below this a channel is compared absolutely: half-float steps of the darkest values.
constexpr float FLOOR = 2e-5F;
constexpr float CLEAR_ALPHA = 0.5F;
constexpr float PLATE_ALPHA = 0.75F;
constexpr float GREY = 0.5F;

// The camera 1 m up looking along world -z under a reversed infinite projection, 45 degrees high,
// twice as wide; the sun 10 degrees up, 15 degrees to the right, white, with the default disk.
ref::Bindings sky_scene() {
  ref::Bindings b;
  b.view.world_position = {0.0F, 1.0F, 0.0F};
  b.view.world_from_view.columns = {ref::Vec4{1.0F, 0.0F, 0.0F, 0.0F}, ref::Vec4{0.0F, 1.0F, 0.0F, 0.0F},
                                    ref::Vec4{0.0F, 0.0F, 1.0F, 0.0F}, ref::Vec4{0.0F, 1.0F, 0.0F, 1.0F}};
  const float focal = 1.0F / std::tan(0.5F * 0.7853982F);
  const float aspect = static_cast<float>(WIDTH) / static_cast<float>(HEIGHT);
  b.view.view_from_clip.columns = {
      ref::Vec4{aspect / focal, 0.0F, 0.0F, 0.0F}, ref::Vec4{0.0F, 1.0F / focal, 0.0F, 0.0F},
      ref::Vec4{0.0F, 0.0F, 0.0F, 1.0F / NEAR}, ref::Vec4{0.0F, 0.0F, -1.0F, 0.0F}};
  b.world_from_atmosphere = b.view.world_from_view;
  ref::DirectionalLight sun;
  const float elevation = 0.1745329F, azimuth = 0.2617994F;
  sun.direction_to_light = ref::normalize({std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                                           -std::cos(azimuth) * std::cos(elevation)});
  sun.color = {1.0F, 1.0F, 1.0F};
  const kelvra_light::SunDisk disk;
  sun.sun_disk_angular_size = disk.angular_size;
  sun.sun_disk_intensity = disk.intensity;
  b.lights.push_back(sun);
  return b;
}

// The pixel the sun's direction projects to.
std::array<int, 2> sun_pixel(const ref::Bindings& b) {
  const ref::Vec3 d = b.lights[0].direction_to_light;
  const float focal = 1.0F / std::tan(0.5F * 0.7853982F);
  const float aspect = static_cast<float>(WIDTH) / static_cast<float>(HEIGHT);
  const float ndc_x = d.x / -d.z * focal / aspect, ndc_y = d.y / -d.z * focal;
  return {static_cast<int>((ndc_x * 0.5F + 0.5F) * WIDTH), static_cast<int>((0.5F - ndc_y * 0.5F) * HEIGHT)};
}

// A rectangle of pixels [x0, x1) x [y0, y1) the opaque passes drew: its colour and depth in the
// samples of `mask`.
struct Rect {
  std::uint32_t x0, y0, x1, y1;
  float depth;
  ref::Vec4 colour;
  std::uint32_t mask = 0xF;
};

const ref::Vec4 PLATE_COLOUR{GREY, GREY, GREY, PLATE_ALPHA};
const ref::Vec4 BLACK_PLATE{0.0F, 0.0F, 0.0F, PLATE_ALPHA};

// The grey plate, left of the sun, from the bottom edge to 12 rows above the horizon.
const Rect PLATE{8, 20, 56, 64, PLATE_DEPTH, PLATE_COLOUR};
// Two patches that four samples see in part: one whose sample 0 alone holds the plate, one whose
// sample 0 alone sees the sky. A single-sampled scene with the resolved colours stands for each.
const Rect SAMPLE_0_PLATE{100, 4, 112, 12, PLATE_DEPTH, PLATE_COLOUR, 0x1};
const Rect SAMPLE_0_SKY{100, 40, 112, 52, PLATE_DEPTH, PLATE_COLOUR, 0xE};

std::vector<Rect> multisampled_scene() { return {PLATE, SAMPLE_0_PLATE, SAMPLE_0_SKY}; }

// What four samples resolve to, single-sampled: a quarter of the plate over black; three quarters
// over black at depth 0.
std::vector<Rect> single_sampled_scene(const ref::Vec4& plate) {
  const auto blend = [](const ref::Vec4& c, float share) {
    return ref::Vec4{c.x * share, c.y * share, c.z * share, c.w * share + CLEAR_ALPHA * (1.0F - share)};
  };
  Rect quarter = SAMPLE_0_PLATE, three_quarters = SAMPLE_0_SKY;
  quarter.colour = blend(plate, 0.25F);
  quarter.mask = 0xF;
  three_quarters.colour = blend(plate, 0.75F);
  three_quarters.depth = 0.0F;
  three_quarters.mask = 0xF;
  Rect main = PLATE;
  main.colour = plate;
  return {main, quarter, three_quarters};
}

// The scene's colour and depth at a pixel, single-sampled.
struct Behind {
  ref::Vec4 colour{0.0F, 0.0F, 0.0F, CLEAR_ALPHA};
  float depth = 0.0F;
};

Behind behind(const std::vector<Rect>& rects, std::uint32_t x, std::uint32_t y) {
  Behind out;
  for (const Rect& r : rects) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) out = {r.colour, r.depth};
  }
  return out;
}

using Picture = std::vector<ref::Vec4>;

// One run of the sky pass: the settings' rendering method, the view's exposure and the scene.
struct SkyRun {
  std::uint32_t rendering_method = 0;
  float exposure = 1.0F;
  std::uint32_t samples = 1;
  std::vector<Rect> rects = single_sampled_scene(PLATE_COLOUR);
};

ref::Bindings bindings_of(const ref::Bindings& scene, const SkyRun& run) {
  ref::Bindings b = scene;
  b.settings.rendering_method = run.rendering_method;
  b.view.exposure = run.exposure;
  return b;
}

// ---- The GPU side --------------------------------------------------------------------------------

std::vector<std::uint8_t> bytes_of(const std::vector<float>& values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(float));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The software driver with or without dual-source blending, the tables of `sky_scene` written on
// it, and the sky pass's pipelines as the engine specialises them.
class SkyGpu {
 public:
  static std::optional<SkyGpu> make(bool dual_source) {
    auto made = render::gpu_compute::software_gpu(
        dual_source ? gpu::Features(gpu::FeaturesWebGpu::DUAL_SOURCE_BLENDING) : gpu::Features{});
    if (!made) return std::nullopt;
    return SkyGpu(std::move(made->device), std::move(made->queue), dual_source);
  }

  [[nodiscard]] const std::string& error() const { return error_; }

  // The tables, written once: none after a failure `error()` tells of.
  [[nodiscard]] bool write_tables(const ref::Bindings& scene) {
    tables_.emplace(device_, scene, error_);
    if (!tables_->ready()) return false;
    device_.push_error_scope(gpu::ErrorFilter::Validation);
    const auto encoder = device_.create_command_encoder({"atmosphere tables"});
    for (std::size_t pass = 0; pass < TablePasses::COUNT; ++pass) {
      tables_->record(encoder, static_cast<TablePasses::Pass>(pass));
    }
    queue_.submit(encoder.finish());
    if (const auto failed = device_.pop_error_scope()) {
      error_ += failed->message;
      return false;
    }
    return true;
  }

  // The tables as the GPU wrote them, for the CPU implementation.
  void read_tables(ref::Bindings& b) const {
    const auto read = [&](TablePasses::Pass pass) {
      return gpu_testing::decode(platform::testing::read_texels(device_, queue_, tables_->table(pass), 8)
                                     .value_or(std::vector<std::uint8_t>{}));
    };
    const auto table2d = [&](TablePasses::Pass pass, bool repeat) {
      const gpu::Extent3d size = tables_->size(pass);
      ref::Table2D table(size.width, size.height, repeat);
      table.texels = read(pass);
      return table;
    };
    b.transmittance_lut = table2d(TablePasses::TRANSMITTANCE, false);
    b.multiscattering_lut = table2d(TablePasses::MULTISCATTERING, false);
    b.sky_view_lut = table2d(TablePasses::SKY_VIEW, true);
    const gpu::Extent3d a = tables_->size(TablePasses::AERIAL_VIEW);
    b.aerial_view_lut = ref::Table3D(a.width, a.height, a.depth_or_array_layers);
    b.aerial_view_lut.texels = read(TablePasses::AERIAL_VIEW);
  }

  // The sky pipeline for `samples`, specialised as the engine does for this device; made once per
  // sample count.
  [[nodiscard]] const gpu::RenderPipeline* pipeline(std::uint32_t samples) {
    for (const auto& [count, made] : pipelines_) {
      if (count == samples) return &made;
    }
    const rr::RenderPipelineDescriptor d = layouts_.specialize(RenderSkyPipelineKey{samples, dual_source_});
    std::vector<std::string> defs;
    for (const kelvra_shader::ShaderDefVal& def : d.fragment->shader_defs) {
      if (def.kind() == kelvra_shader::ShaderDefVal::Kind::Bool && def.as_bool()) defs.push_back(def.name());
    }
    const std::uint32_t capabilities =
        valid::Capabilities::DEFAULT | (dual_source_ ? valid::Capabilities::DUAL_SOURCE_BLENDING : 0U);
    auto composer = shader_testing::atmosphere_composer(capabilities);
    if (!composer) return nullptr;
    const auto vertex = render::shader_testing::compose_checked(
        *composer, kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), {},
        "fullscreen", capabilities);
    const auto fragment = render::shader_testing::compose_checked(
        *composer, atmosphere_shader_source(RENDER_SKY_SHADER_FILE), render::shader_testing::defs_of(defs, 8),
        *d.label, capabilities);
    if (!vertex || !fragment) return nullptr;

    device_.push_error_scope(gpu::ErrorFilter::Validation);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = d.label;
    descriptor.layout = device_.create_pipeline_layout({*d.label, {d.layout[0].value}, {}});
    descriptor.vertex.module = module(*vertex, "fullscreen");
    descriptor.vertex.entry_point = d.vertex.entry_point;
    descriptor.primitive = d.primitive;
    descriptor.multisample = d.multisample;
    descriptor.fragment = gpu::FragmentState{module(*fragment, *d.label), std::nullopt, {}, {}};
    for (const auto& target : d.fragment->targets) descriptor.fragment->targets.push_back(target);
    gpu::RenderPipeline made = device_.create_render_pipeline(descriptor);
    if (const auto failed = device_.pop_error_scope()) {
      ADD_FAILURE() << *d.label << ": " << failed->message;
      return nullptr;
    }
    pipelines_.emplace_back(samples, std::move(made));
    return &pipelines_.back().second;
  }

  // Lays down `run`'s scene, draws the sky over it with `pipeline` and reads the (resolved)
  // target back.
  [[nodiscard]] Picture draw(const gpu::RenderPipeline& pipeline, const ref::Bindings& scene,
                             const SkyRun& run) {
    device_.push_error_scope(gpu::ErrorFilter::Validation);
    device_.push_error_scope(gpu::ErrorFilter::Internal);
    const ref::Bindings b = bindings_of(scene, run);
    const gpu::Texture colour = target(gpu::TextureFormat::Rgba16Float, run.samples,
                                       gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC);
    const gpu::Texture depth =
        target(gpu::TextureFormat::Depth32Float, run.samples,
               gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING);
    std::optional<gpu::Texture> resolved;
    if (run.samples > 1) {
      resolved = target(gpu::TextureFormat::Rgba16Float, 1,
                        gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC);
    }

    const gpu::CommandEncoder encoder = device_.create_command_encoder({"sky test"});
    // Kept until the work is done: the encoder does not hold the vertex buffer.
    const gpu::Buffer scene_vertices = lay_down(encoder, colour, depth, run);

    const auto uniform = [&](const gpu::Buffer& buffer) {
      return gpu::BufferBinding{buffer, 0, std::nullopt};
    };
    const gpu::Buffer atmosphere = gpu_testing::uniform_buffer(device_, Atmosphere{});
    const gpu::Buffer settings = gpu_testing::uniform_buffer(device_, gpu_testing::gpu_settings(b));
    const gpu::Buffer transform = gpu_testing::uniform_buffer(device_, gpu_testing::atmosphere_transform(b));
    const gpu::Buffer view = gpu_testing::uniform_buffer(device_, gpu_testing::view_uniform(b));
    const gpu::Buffer lights = gpu_testing::uniform_buffer(device_, gpu_testing::gpu_lights(b));
    const auto table = [&](TablePasses::Pass pass) { return tables_->table(pass).create_view({}); };
    const gpu::BindGroup group = device_.create_bind_group(
        {"render_sky_bind_group",
         run.samples == 1 ? layouts_.render_sky.value : layouts_.render_sky_msaa.value,
         {{0, uniform(atmosphere)},
          {1, uniform(settings)},
          {2, uniform(transform)},
          {3, uniform(view)},
          {4, uniform(lights)},
          {5, table(TablePasses::TRANSMITTANCE)},
          {6, samplers_[0]},
          {7, table(TablePasses::MULTISCATTERING)},
          {8, samplers_[1]},
          {9, table(TablePasses::SKY_VIEW)},
          {10, samplers_[2]},
          {11, table(TablePasses::AERIAL_VIEW)},
          {12, samplers_[3]},
          {13, depth.create_view({})}}});

    gpu::RenderPassDescriptor sky;
    sky.label = "render_sky";
    sky.color_attachments.push_back(
        gpu::RenderPassColorAttachment{colour.create_view({}),
                                       resolved ? std::optional(resolved->create_view({})) : std::nullopt,
                                       {gpu::LoadOp<gpu::Color>::load(), gpu::StoreOp::Store}});
    {
      gpu::RenderPass pass = encoder.begin_render_pass(sky);
      pass.set_pipeline(pipeline);
      const std::array<std::uint32_t, 5> offsets{0, 0, 0, 0, 0};
      pass.set_bind_group(0, group, offsets);
      pass.draw(0, 3);
      pass.end();
    }
    queue_.submit(encoder.finish());
    const auto texels = platform::testing::read_texels(device_, queue_, resolved ? *resolved : colour, 8);
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto failed = device_.pop_error_scope()) ADD_FAILURE() << failed->message;
    }
    if (!texels) {
      ADD_FAILURE() << "the target did not read back";
      return Picture(std::size_t{WIDTH} * HEIGHT);
    }
    return gpu_testing::decode(*texels);
  }

 private:
  SkyGpu(gpu::Device device, gpu::Queue queue, bool dual_source)
      : device_(std::move(device)),
        queue_(std::move(queue)),
        dual_source_(dual_source),
        layouts_{{},
                 {},
                 rr::BindGroupLayout(
                     device_.create_bind_group_layout(render_sky_bind_group_layout_descriptor(false))),
                 rr::BindGroupLayout(
                     device_.create_bind_group_layout(render_sky_bind_group_layout_descriptor(true)))} {
    const auto descriptors = atmosphere_sampler_descriptors();
    for (std::size_t i = 0; i < descriptors.size(); ++i)
      samplers_[i] = device_.create_sampler(descriptors[i]);
  }

  [[nodiscard]] gpu::ShaderModule module(const ir::Module& m, const std::string& label) const {
    return device_.create_shader_module(
        {label, gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(m))});
  }

  [[nodiscard]] gpu::Texture target(gpu::TextureFormat format, std::uint32_t samples,
                                    gpu::TextureUsages usage) const {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "sky test target";
    descriptor.size = {WIDTH, HEIGHT, 1};
    descriptor.format = format;
    descriptor.sample_count = samples;
    descriptor.usage = usage;
    return device_.create_texture(descriptor);
  }

  // The opaque passes' part: the target cleared to black and depth 0, then each rectangle's colour
  // and depth in the samples of its mask. Answers the vertex buffer drawn from.
  gpu::Buffer lay_down(const gpu::CommandEncoder& encoder, const gpu::Texture& colour,
                       const gpu::Texture& depth, const SkyRun& run) {
    std::vector<float> vertices;
    for (const Rect& r : run.rects) {
      const auto ndc_x = [](std::uint32_t x) { return 2.0F * static_cast<float>(x) / WIDTH - 1.0F; };
      const auto ndc_y = [](std::uint32_t y) { return 1.0F - 2.0F * static_cast<float>(y) / HEIGHT; };
      const std::array<std::array<float, 2>, 6> corners{{{ndc_x(r.x0), ndc_y(r.y0)},
                                                         {ndc_x(r.x1), ndc_y(r.y0)},
                                                         {ndc_x(r.x0), ndc_y(r.y1)},
                                                         {ndc_x(r.x0), ndc_y(r.y1)},
                                                         {ndc_x(r.x1), ndc_y(r.y0)},
                                                         {ndc_x(r.x1), ndc_y(r.y1)}}};
      for (const auto& [x, y] : corners) {
        vertices.insert(vertices.end(), {x, y, r.depth, r.colour.x, r.colour.y, r.colour.z, r.colour.w});
      }
    }
    const gpu::Buffer buffer =
        device_.create_buffer_init({"scene", bytes_of(vertices), gpu::BufferUsages::VERTEX});

    gpu::RenderPassDescriptor pass_descriptor;
    pass_descriptor.label = "scene";
    pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        colour.create_view({}),
        std::nullopt,
        {gpu::LoadOp<gpu::Color>::clear({0.0, 0.0, 0.0, CLEAR_ALPHA}), gpu::StoreOp::Store}});
    pass_descriptor.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        depth.create_view({}), gpu::Operations<float>{gpu::LoadOp<float>::clear(0.0F), gpu::StoreOp::Store},
        std::nullopt};
    gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
    pass.set_vertex_buffer(0, buffer);
    for (std::size_t i = 0; i < run.rects.size(); ++i) {
      pass.set_pipeline(scene_pipeline(run.samples, run.rects[i].mask));
      pass.draw(static_cast<std::uint32_t>(6 * i), 6);
    }
    pass.end();
    return buffer;
  }

  // Flat triangles of per-vertex colour and depth, written in the samples of `mask`.
  const gpu::RenderPipeline& scene_pipeline(std::uint32_t samples, std::uint32_t mask) {
    for (const auto& [key, made] : scene_pipelines_) {
      if (key == std::array<std::uint32_t, 2>{samples, mask}) return made;
    }
    static constexpr std::string_view SOURCE = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) colour: vec4<f32>,
}

@vertex
fn vertex(@location(0) position: vec3<f32>, @location(1) colour: vec4<f32>) -> Out {
    return Out(vec4<f32>(position, 1.0), colour);
}

@fragment
fn fragment(in: Out) -> @location(0) vec4<f32> {
    return in.colour;
}
)";
    shadeloom::compose::Composer composer;
    auto composed =
        composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{SOURCE, "scene.wgsl", {}, {}});
    EXPECT_TRUE(composed.has_value());
    const gpu::ShaderModule shader = module(composed.value_or(ir::Module{}), "scene");
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "scene";
    descriptor.vertex.module = shader;
    descriptor.vertex.entry_point = "vertex";
    descriptor.vertex.buffers.push_back(gpu::VertexBufferLayout{
        28,
        gpu::VertexStepMode::Vertex,
        {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x4, 12, 1}}});
    descriptor.depth_stencil =
        gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Always};
    descriptor.multisample = gpu::MultisampleState{samples, mask, false};
    descriptor.fragment = gpu::FragmentState{
        shader,
        "fragment",
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::ALL}}};
    scene_pipelines_.emplace_back(std::array<std::uint32_t, 2>{samples, mask},
                                  device_.create_render_pipeline(descriptor));
    return scene_pipelines_.back().second;
  }

  gpu::Device device_;
  gpu::Queue queue_;
  bool dual_source_;
  RenderSkyBindGroupLayouts layouts_;
  std::array<gpu::Sampler, 4> samplers_;
  std::optional<TablePasses> tables_;
  std::string error_;
  std::vector<std::pair<std::uint32_t, gpu::RenderPipeline>> pipelines_;
  std::vector<std::pair<std::array<std::uint32_t, 2>, gpu::RenderPipeline>> scene_pipelines_;
};

// ---- The CPU side --------------------------------------------------------------------------------

// The sky pass at pixel (x, y) over `behind`, with dual-source blending; the sun disk's edge
// softening taken flat (the CPU takes no screen derivatives).
ref::Vec4 cpu_sky(const ref::Bindings& b, std::uint32_t x, std::uint32_t y, const Behind& scene) {
  const ref::Vec2 uv{(static_cast<float>(x) + 0.5F) / WIDTH, (static_cast<float>(y) + 0.5F) / HEIGHT};
  const ref::Vec3 ray = ref::uv_to_ray_direction(b, uv);
  const ref::Vec3 position = ref::get_view_position(b);
  const float r = ref::length(position);
  const ref::Vec3 up = position / r;
  const float mu = ref::dot(ray, up);
  const bool raymarched = b.settings.rendering_method == 1;
  ref::Vec3 transmittance, inscattering;
  if (scene.depth == 0.0F) {
    transmittance = ref::sample_transmittance_lut(b, r, mu);
    inscattering = ref::sample_sky_view_lut(b, r, ref::direction_world_to_atmosphere(b, ray, up));
    if (raymarched) {
      const ref::RaymarchResult march = ref::raymarch_atmosphere(
          b, position, ray, ref::max_atmosphere_distance(b, r, mu), b.settings.sky_max_samples, true);
      transmittance = march.transmittance;
      inscattering = march.inscattering;
    }
    inscattering += ref::sample_sun_radiance(b, ray) * transmittance;
  } else {
    const ref::Vec2 ndc = ref::uv_to_ndc(uv);
    const float t = ref::ndc_to_camera_dist(b, {ndc.x, ndc.y, scene.depth});
    inscattering = ref::sample_aerial_view_lut(b, uv, t);
    transmittance = ref::sample_transmittance_lut_segment(b, r, mu, t);
    if (raymarched) {
      const ref::RaymarchResult march =
          ref::raymarch_atmosphere(b, position, ray, t, b.settings.sky_max_samples, false);
      transmittance = march.transmittance;
      inscattering = march.inscattering;
    }
  }
  const ref::Vec3 out = inscattering * b.view.exposure + ref::xyz(scene.colour) * transmittance;
  return {out.x, out.y, out.z, scene.colour.w};
}

// ---- Comparisons ---------------------------------------------------------------------------------

bool close(float got, float expected) {
  return std::abs(got - expected) <= std::max(RELATIVE * std::abs(expected), FLOOR);
}

// Every pixel's colour within 1 per cent of `expected(x, y)` (pixels `skip` names left out) and its
// alpha exactly; reports the first few that are not.
template <class Expected, class Skip>
void expect_picture(const Picture& got, Expected expected, Skip skip, const std::string& what) {
  int reported = 0, failures = 0;
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      if (skip(x, y)) continue;
      const ref::Vec4 g = got[std::size_t{y} * WIDTH + x], e = expected(x, y);
      if (close(g.x, e.x) && close(g.y, e.y) && close(g.z, e.z) && g.w == e.w) continue;
      ++failures;
      if (reported++ < 5) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is (" << g.x << ", " << g.y << ", "
                      << g.z << ", " << g.w << "), expected (" << e.x << ", " << e.y << ", " << e.z << ", "
                      << e.w << ")";
      }
    }
  }
  EXPECT_EQ(failures, 0) << what;
}

bool near_sun(const ref::Bindings& b, std::uint32_t x, std::uint32_t y) {
  const auto [sx, sy] = sun_pixel(b);
  return std::abs(static_cast<int>(x) - sx) <= 2 && std::abs(static_cast<int>(y) - sy) <= 2;
}

const ref::Vec4& at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  return p[std::size_t{y} * WIDTH + x];
}

// The golden picture `name`: raw rgba16float texels, rows top to bottom.
std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(ATMOSPHERE_GOLDEN_DIR) / (name + ".rgba16f");
}

std::vector<std::uint8_t> encode(const Picture& picture) {
  std::vector<std::uint8_t> bytes(picture.size() * 8);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const std::array<std::uint16_t, 4> h{
        render::cpu_reference::half_of(picture[i].x), render::cpu_reference::half_of(picture[i].y),
        render::cpu_reference::half_of(picture[i].z), render::cpu_reference::half_of(picture[i].w)};
    std::memcpy(bytes.data() + i * 8, h.data(), 8);
  }
  return bytes;
}

void expect_golden(const Picture& got, const std::string& name) {
  const std::filesystem::path path = golden_path(name);
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN");
      update != nullptr && std::string(update) == "1") {
    const std::vector<std::uint8_t> bytes = encode(got);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path << " is missing (KESTRY_UPDATE_GOLDEN=1 writes it)";
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), std::size_t{WIDTH} * HEIGHT * 8)
      << path << " is not a " << WIDTH << " x " << HEIGHT << " picture";
  const Picture golden = gpu_testing::decode(bytes);
  expect_picture(
      got, [&](std::uint32_t x, std::uint32_t y) { return at(golden, x, y); },
      [](std::uint32_t, std::uint32_t) { return false; }, "against " + path.string());
}

// ---- The tests -----------------------------------------------------------------------------------

class AtmosphereSkyGpu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gpu_ = SkyGpu::make(true);
    if (!gpu_) return;
    if (!gpu_->write_tables(sky_scene())) {
      failure_ = gpu_->error();
      gpu_.reset();
      return;
    }
    tables_ = sky_scene();
    gpu_->read_tables(*tables_);
  }
  static void TearDownTestSuite() {
    gpu_.reset();
    tables_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(failure_.empty()) << failure_;
    if (!gpu_) GTEST_SKIP() << "no software Vulkan driver";
  }

  static Picture draw(const SkyRun& run) {
    const gpu::RenderPipeline* pipeline = gpu_->pipeline(run.samples);
    if (pipeline == nullptr) {
      ADD_FAILURE() << "no sky pipeline for " << run.samples << " samples";
      return Picture(std::size_t{WIDTH} * HEIGHT);
    }
    return gpu_->draw(*pipeline, sky_scene(), run);
  }

  static void expect_cpu(const Picture& got, const SkyRun& run, const std::string& what) {
    const ref::Bindings b = bindings_of(*tables_, run);
    expect_picture(
        got, [&](std::uint32_t x, std::uint32_t y) { return cpu_sky(b, x, y, behind(run.rects, x, y)); },
        [&](std::uint32_t x, std::uint32_t y) {
          return near_sun(b, x, y) && behind(run.rects, x, y).depth == 0.0F;
        },
        what + " against the CPU");
  }

  static std::optional<SkyGpu> gpu_;
  static std::optional<ref::Bindings> tables_;
  static std::string failure_;
};

std::optional<SkyGpu> AtmosphereSkyGpu::gpu_;
std::optional<ref::Bindings> AtmosphereSkyGpu::tables_;
std::string AtmosphereSkyGpu::failure_;

// The tables' picture: the sky and the sun disk where nothing was drawn, the plate and the patches
// under aerial perspective; the disk's pixels far brighter than the sky beside them, and no disk
// over the plate when it stands in front of the sun.
TEST_F(AtmosphereSkyGpu, TablesDrawTheSkyWithTheSunAndThePlateUnderAerialPerspective) {
  const SkyRun run;
  const Picture picture = draw(run);
  expect_golden(picture, "sky_tables");
  expect_cpu(picture, run, "the tables' picture");

  const auto [sx, sy] = sun_pixel(sky_scene());
  const auto luminance = [&](const Picture& p, int x, int y) {
    const ref::Vec4& c = at(p, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return c.x + c.y + c.z;
  };
  float brightest = 0.0F;
  for (int y = sy - 1; y <= sy + 1; ++y) {
    for (int x = sx - 1; x <= sx + 1; ++x) brightest = std::max(brightest, luminance(picture, x, y));
  }
  EXPECT_GT(brightest, 100.0F * luminance(picture, sx + 4, sy))
      << "the sun disk at (" << sx << ", " << sy << ")";

  SkyRun covered = run;
  covered.rects.push_back({static_cast<std::uint32_t>(sx - 4), static_cast<std::uint32_t>(sy - 4),
                           static_cast<std::uint32_t>(sx + 5), static_cast<std::uint32_t>(sy + 5),
                           PLATE_DEPTH, PLATE_COLOUR});
  const Picture hidden = draw(covered);
  expect_cpu(hidden, covered, "the plate before the sun");
  EXPECT_LT(luminance(hidden, sx, sy), 2.0F * luminance(hidden, sx - 3, sy)) << "no disk over the plate";
}

// Exposure scales what the pass adds, never what it attenuates: at 0.5 the picture is the default
// one less half the light added over a black scene.
TEST_F(AtmosphereSkyGpu, ExposureHalvesTheInscatteringNotTheAttenuation) {
  const Picture full = draw(SkyRun{});
  SkyRun black;
  black.rects = single_sampled_scene(BLACK_PLATE);
  const Picture added = draw(black);
  SkyRun half;
  half.exposure = 0.5F;
  const Picture halved = draw(half);
  expect_cpu(halved, half, "exposure 0.5");
  expect_picture(
      halved,
      [&](std::uint32_t x, std::uint32_t y) {
        const ref::Vec4 f = at(full, x, y), a = at(added, x, y);
        return ref::Vec4{f.x - 0.5F * a.x, f.y - 0.5F * a.y, f.z - 0.5F * a.z, f.w};
      },
      [](std::uint32_t, std::uint32_t) { return false; }, "exposure 0.5 against the default picture");
}

// Four samples: the pass reads the depth of sample 0 for the whole pixel and resolves into the
// single-sampled target, so a patch whose sample 0 alone holds the plate resolves as a quarter of
// the plate under aerial perspective, and one whose sample 0 alone sees the sky as three quarters
// of the plate under the sky's transmittance.
TEST_F(AtmosphereSkyGpu, FourSamplesTakeTheDepthOfSampleZero) {
  const Picture single = draw(SkyRun{});
  SkyRun four;
  four.samples = 4;
  four.rects = multisampled_scene();
  const Picture resolved = draw(four);
  expect_picture(
      resolved, [&](std::uint32_t x, std::uint32_t y) { return at(single, x, y); },
      [](std::uint32_t, std::uint32_t) { return false; }, "four samples against the single-sampled scene");
}

// Ray marching instead of the two look-ups, through the same pipeline: its own golden picture, and
// the CPU's march.
TEST_F(AtmosphereSkyGpu, RaymarchingReplacesBothLookUpsOnTheSamePipeline) {
  const gpu::RenderPipeline* tables_pipeline = gpu_->pipeline(1);
  SkyRun marched;
  marched.rendering_method = 1;
  EXPECT_EQ(gpu_->pipeline(1), tables_pipeline);
  const Picture picture = draw(marched);
  expect_golden(picture, "sky_raymarched");
  expect_cpu(picture, marched, "the marched picture");
  const Picture looked_up = draw(SkyRun{});
  int differing = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) differing += close(picture[i].z, looked_up[i].z) ? 0 : 1;
  EXPECT_GT(differing, 0) << "the march changed nothing";
}

// Without dual-source blending the pass attenuates every channel by the mean of the three
// transmittances: over the plate, the default picture's attenuated colour is replaced by its mean
// over the channels.
TEST(AtmosphereSkyGpuSingleSource, ChannelsAreAttenuatedByTheMeanTransmittance) {
  auto dual = SkyGpu::make(true);
  auto single = SkyGpu::make(false);
  if (!dual || !single) GTEST_SKIP() << "no software Vulkan driver";
  const ref::Bindings scene = sky_scene();
  ASSERT_TRUE(dual->write_tables(scene)) << dual->error();
  ASSERT_TRUE(single->write_tables(scene)) << single->error();
  const gpu::RenderPipeline* dual_pipeline = dual->pipeline(1);
  const gpu::RenderPipeline* single_pipeline = single->pipeline(1);
  ASSERT_NE(dual_pipeline, nullptr);
  ASSERT_NE(single_pipeline, nullptr);

  const Picture full = dual->draw(*dual_pipeline, scene, SkyRun{});
  SkyRun black;
  black.rects = single_sampled_scene(BLACK_PLATE);
  const Picture added = dual->draw(*dual_pipeline, scene, black);
  const Picture mean = single->draw(*single_pipeline, scene, SkyRun{});
  expect_picture(
      mean,
      [&](std::uint32_t x, std::uint32_t y) {
        const ref::Vec4 f = at(full, x, y), a = at(added, x, y);
        const float attenuated = ((f.x - a.x) + (f.y - a.y) + (f.z - a.z)) / 3.0F;
        return ref::Vec4{a.x + attenuated, a.y + attenuated, a.z + attenuated, f.w};
      },
      [](std::uint32_t, std::uint32_t) { return false; }, "single-source blending");
  // The plate's attenuation differs by channel, so the mean changes its attenuated blue: 500 m of air
  // take about half a per cent of it and a third of one on the mean, so the two differ by more than
  // one half-float step at 0.5 (2^-11), if by less than the pictures' tolerance.
  const ref::Vec4 f = at(full, 30, 50), a = at(added, 30, 50), m = at(mean, 30, 50);
  EXPECT_GT(std::abs((f.z - a.z) - (m.z - a.z)), 1.5F / 2048.0F)
      << "blue attenuated " << f.z - a.z << " with dual-source blending, " << m.z - a.z << " without";
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::sky_gpu_test
