// The first meshes drawn with the standard material, lit and shadowed, on the software Vulkan
// driver: a white unit cube on a grey plane under one shadow-casting light at a time (directional,
// point, spot), seen by a default perspective 3D camera from above into a 128 x 128 image.
//
// Besides the golden images, the pictures are held to what the CPU computes of the same scene:
// which plane pixels the cube shadows, where the spot light's cone ends and how a point light's
// light falls off. A render-world probe reads the camera view's light block from the GPU, the
// shadow views' matrices and one texel of the first cascade's shadow map after every frame; the
// CPU builds the same cascades, face and spot views itself and compares. Mesh instances are built
// on the GPU; built on the CPU, the pictures match the same golden images.
//
// Forward decals lie on the same plane under the sun, seen by the camera with a depth prepass; their
// fade is held to the CPU's geometry and to blends of the frames without them and with decals that
// do not fade.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/cascade.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_math/primitives/dim3.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_pbr/decal/forward.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/prepass/pipeline.hpp>
#include <kelvra_pbr/render/gpu_preprocess.hpp>
#include <kelvra_pbr/render/light.hpp>
#include <kelvra_pbr/render/light/shadow_phase.hpp>
#include <kelvra_pbr/render/light/shadow_specialize.hpp>
#include <kelvra_pbr/render/light/shadow_views.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::lit_pixels_test {

namespace ms = milestone_support;
namespace gpu = platform::gpu;
namespace light = kelvra_pbr::render::light;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using platform::gui::testing::Rgb;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

using lit_scene::add;
using lit_scene::coloured;
using lit_scene::CUBE_HIGH;
using lit_scene::CUBE_LOW;
using lit_scene::EYE;
using lit_scene::facing;
using lit_scene::PLANE_HALF;
using lit_scene::rendered;
using lit_scene::SIZE;
using lit_scene::spawn_scene;
using lit_scene::SUN_DIRECTION;

// The default edge of the directional and spot shadow maps.
constexpr float DIRECTIONAL_MAP_SIZE = 2048.0F;

// The lights of the scene besides the sun. The camera stands right above the point light, so that a
// point on the plane sees the light and the camera in one vertical plane through the light's foot:
// its shading depends on its distance from the foot alone.
const Vec3 POINT_AT{0.0F, 3.0F, 2.5F};
const Vec3 SPOT_AT{1.5F, 3.5F, 1.5F};
const Vec3 SPOT_TARGET{0.0F, 0.0F, -0.5F};
constexpr float SPOT_OUTER = 0.5F;
constexpr float SPOT_INNER = 0.35F;

// ---- the render-world probe

// A shadow view as the probe saw it.
struct ShadowViewRead {
  light::LightEntity light;
  bool has_phase = false;
  Mat4 world_from_view;
  Mat4 clip_from_world;
  std::uint32_t size = 0;
};

// What the probe read after one frame of the camera view.
struct FrameRead {
  // The view's `GpuLights` block as the shaders see it, in 32-bit words.
  std::vector<float> lights;
  std::vector<ShadowViewRead> shadow_views;
  // The texel of the first cascade's shadow map under `Probe::texel_under`, when asked for.
  std::optional<std::array<std::uint32_t, 2>> texel_at;
  float texel_depth = 0.0F;
  Mat4 texel_clip_from_world;
};

struct Probe {
  std::mutex mutex;
  std::vector<FrameRead> frames;
  // A world point whose texel in the first cascade is to be loaded after each frame.
  std::optional<Vec3> texel_under;
  std::optional<gpu::ComputePipeline> copy_lights;
  // Whether the shadow and prepass pipelines turn depth clipping off on the device (else they
  // emulate unclipped depth in the shader).
  std::optional<bool> depth_clip_control;
  // Whether the render world preprocesses mesh instances on the GPU.
  std::optional<bool> gpu_instance_building;

  [[nodiscard]] std::size_t count() {
    const std::lock_guard lock(mutex);
    return frames.size();
  }
  [[nodiscard]] FrameRead frame(std::size_t i) {
    const std::lock_guard lock(mutex);
    return frames.at(i);
  }
};

constexpr std::uint32_t LIGHT_WORDS = 4064 / 4;

// Copies one view's light block out of the uniform buffer, which only the shaders may read.
constexpr const char* COPY_LIGHTS = R"(
@group(0) @binding(0) var<uniform> lights: array<vec4<f32>, 254>;
@group(0) @binding(1) var<storage, read_write> words: array<vec4<f32>, 254>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 254u; i++) {
        words[i] = lights[i];
    }
}
)";

std::vector<float> read_lights(const gpu::Device& device, const gpu::Queue& queue,
                               const gpu::ComputePipeline& pipeline, const gpu::Buffer& buffer,
                               std::uint32_t offset) {
  constexpr std::uint64_t BYTES = LIGHT_WORDS * 4;
  const auto out = device.create_buffer(
      {"light words", BYTES, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  const auto group = device.create_bind_group(
      {"copy lights",
       pipeline.get_bind_group_layout(0),
       {{0, gpu::BufferBinding{buffer, offset, BYTES}}, {1, gpu::BufferBinding{out, 0, std::nullopt}}}});
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, BYTES);
  std::vector<float> words;
  if (!bytes || bytes->size() != BYTES) return words;
  words.resize(LIGHT_WORDS);
  std::memcpy(words.data(), bytes->data(), BYTES);
  return words;
}

// The depth of one texel of a single-layer view of a depth texture.
std::optional<float> read_depth_texel(const gpu::Device& device, const gpu::Queue& queue,
                                      const gpu::TextureView& view, std::array<std::uint32_t, 2> at) {
  const std::string source = fmt::format(R"(
@group(0) @binding(0) var source: texture_depth_2d;
@group(0) @binding(1) var<storage, read_write> texel: array<f32>;

@compute @workgroup_size(1)
fn main() {{
    texel[0] = textureLoad(source, vec2<u32>({}u, {}u), 0);
}}
)",
                                         at[0], at[1]);
  const auto module = device.create_shader_module({"load depth texel", gpu::ShaderSource::from_wgsl(source)});
  const auto pipeline =
      device.create_compute_pipeline({"load depth texel", std::nullopt, module, std::nullopt, {}});
  const auto out = device.create_buffer(
      {"depth texel", 16, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  const auto group = device.create_bind_group({"load depth texel",
                                               pipeline.get_bind_group_layout(0),
                                               {{0, view}, {1, gpu::BufferBinding{out, 0, std::nullopt}}}});
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, 16);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  float depth = 0.0F;
  std::memcpy(&depth, bytes->data(), 4);
  return depth;
}

using CameraViews =
    kelvra_ecs::Query<std::tuple<const kelvra_render::sync_world::MainEntity&,
                                 const light::ViewLightsUniformOffset&, const light::ViewLightEntities&>>;
using ShadowViews =
    kelvra_ecs::Query<std::tuple<const light::ShadowView&, const kelvra_render::view::ExtractedView&,
                                 const light::LightEntity&>>;

void probe_frame(Probe& probe, const kelvra_render::renderer::RenderDevice& device,
                 const kelvra_render::renderer::RenderQueue& queue, const light::LightMeta& meta,
                 const light::ShadowPhases& phases, CameraViews& cameras, ShadowViews& shadow_views) {
  const gpu::Device& gpu_device = device.gpu_device();
  if (!probe.copy_lights) {
    const auto module =
        gpu_device.create_shader_module({"copy lights", gpu::ShaderSource::from_wgsl(COPY_LIGHTS)});
    probe.copy_lights =
        gpu_device.create_compute_pipeline({"copy lights", std::nullopt, module, std::nullopt, {}});
  }
  std::optional<Vec3> texel_under;
  {
    const std::lock_guard lock(probe.mutex);
    texel_under = probe.texel_under;
  }
  for (auto [main_entity, offset, entities] : cameras.iter()) {
    (void)main_entity;
    FrameRead frame;
    if (meta.gpu_lights_buffer.buffer())
      frame.lights = read_lights(gpu_device, queue.value(), *probe.copy_lights,
                                 meta.gpu_lights_buffer.buffer()->value(), offset.offset);
    for (const Entity entity : entities.shadow_views) {
      auto found = shadow_views.get(entity);
      if (!found) continue;
      const auto& [shadow_view, extracted, light_entity] = *found;
      const Mat4 world_from_view = extracted.world_from_view.affine().to_mat4();
      ShadowViewRead read{
          light_entity, phases.get(extracted.retained_view_entity) != nullptr, world_from_view,
          extracted.clip_from_world.value_or(extracted.clip_from_view * world_from_view.inverse()),
          extracted.viewport.z};
      const auto* cascade = std::get_if<light::LightEntity::Directional>(&light_entity.value);
      if (texel_under && cascade && cascade->cascade_index == 0 && read.has_phase) {
        const Vec4 clip = read.clip_from_world * Vec4{texel_under->x, texel_under->y, texel_under->z, 1.0F};
        const float size = static_cast<float>(read.size);
        const std::array<std::uint32_t, 2> at{
            static_cast<std::uint32_t>((clip.x / clip.w * 0.5F + 0.5F) * size),
            static_cast<std::uint32_t>((0.5F - clip.y / clip.w * 0.5F) * size)};
        if (const auto depth =
                read_depth_texel(gpu_device, queue.value(), shadow_view.depth_attachment.view.value(), at)) {
          frame.texel_at = at;
          frame.texel_depth = *depth;
          frame.texel_clip_from_world = read.clip_from_world;
        }
      }
      frame.shadow_views.push_back(read);
    }
    const std::lock_guard lock(probe.mutex);
    probe.frames.push_back(std::move(frame));
  }
}

// ---- the app and the scene

kelvra_app::App lit_app(const std::shared_ptr<Probe>& probe, gpu::Features disabled_features = {},
                        bool gpu_mesh_building = true) {
  return ms::vulkan_app(
      [probe](kelvra_app::App& app) {
        app.get_sub_app_mut(kelvra_render::RenderApp{})
            ->add_systems(
                kelvra_render::Render{},
                kelvra_ecs::into_configs(
                    kelvra_ecs::into_system(
                        [probe](kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                                kelvra_ecs::Res<light::LightMeta> meta,
                                kelvra_ecs::Res<light::ShadowPhases> phases, CameraViews cameras,
                                ShadowViews shadow_views,
                                kelvra_ecs::Res<kelvra_pbr::prepass::PrepassPipeline> prepass,
                                std::optional<
                                    kelvra_ecs::Res<kelvra_pbr::render::gpu_preprocess::PreprocessPipelines>>
                                    preprocess) {
                          probe_frame(*probe, *device, *queue, *meta, *phases, cameras, shadow_views);
                          const std::lock_guard lock(probe->mutex);
                          probe->depth_clip_control = prepass->depth_clip_control_supported;
                          probe->gpu_instance_building = preprocess.has_value();
                        }))
                    .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
      },
      disabled_features, gpu_mesh_building);
}

enum class LightKind : std::uint8_t { Directional, Point, Spot };

Entity spawn_light(kelvra_app::App& app, LightKind kind) {
  switch (kind) {
    case LightKind::Directional:
      return lit_scene::spawn_sun(app);
    case LightKind::Point: {
      kelvra_light::PointLight point;
      point.shadows_enabled = true;
      point.intensity = 100000.0F;
      return app.world()
          .spawn(std::tuple{point, Transform::from_xyz(POINT_AT.x, POINT_AT.y, POINT_AT.z)})
          .id();
    }
    case LightKind::Spot: {
      kelvra_light::SpotLight spot;
      spot.shadows_enabled = true;
      spot.intensity = 100000.0F;
      spot.outer_angle = SPOT_OUTER;
      spot.inner_angle = SPOT_INNER;
      Transform at = Transform::from_xyz(SPOT_AT.x, SPOT_AT.y, SPOT_AT.z);
      at.rotation = facing(SPOT_TARGET - SPOT_AT);
      return app.world().spawn(std::tuple{spot, at}).id();
    }
  }
  return Entity{};
}

// ---- what the CPU knows of the scene

// The smallest s > `from` at which `origin` + s `direction` is inside the cube.
std::optional<float> cube_hit(Vec3 origin, Vec3 direction, float from = 0.0F) {
  float near = -std::numeric_limits<float>::infinity(), far = std::numeric_limits<float>::infinity();
  const std::array<float, 3> o{origin.x, origin.y, origin.z}, d{direction.x, direction.y, direction.z},
      low{CUBE_LOW.x, CUBE_LOW.y, CUBE_LOW.z}, high{CUBE_HIGH.x, CUBE_HIGH.y, CUBE_HIGH.z};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::abs(d[axis]) < 1e-12F) {
      if (o[axis] < low[axis] || o[axis] > high[axis]) return std::nullopt;
      continue;
    }
    float lo = (low[axis] - o[axis]) / d[axis], hi = (high[axis] - o[axis]) / d[axis];
    if (lo > hi) std::swap(lo, hi);
    near = std::max(near, lo);
    far = std::min(far, hi);
  }
  if (near > far || far <= from) return std::nullopt;
  return std::max(near, from);
}

Vec3 camera_ray(std::uint32_t x, std::uint32_t y) {
  const float t = std::tan(kelvra_camera::projection::PerspectiveProjection{}.fov / 2.0F);
  const float ndc_x = (static_cast<float>(x) + 0.5F) / SIZE * 2.0F - 1.0F;
  const float ndc_y = 1.0F - (static_cast<float>(y) + 0.5F) / SIZE * 2.0F;
  return facing(Vec3{0.0F, 0.0F, 0.0F} - EYE).mul_vec3(Vec3{ndc_x * t, ndc_y * t, -1.0F});
}

// The plane point a pixel shows, none where it shows the cube or nothing.
std::optional<Vec3> plane_point(std::uint32_t x, std::uint32_t y) {
  const Vec3 d = camera_ray(x, y);
  if (d.y >= 0.0F) return std::nullopt;
  const float s = -EYE.y / d.y;
  const Vec3 p = EYE + d * s;
  if (std::abs(p.x) > PLANE_HALF || std::abs(p.z) > PLANE_HALF) return std::nullopt;
  if (const auto cube = cube_hit(EYE, d); cube && *cube < s) return std::nullopt;
  return p;
}

// Whether the cube stands between the plane point `p` and the light.
bool shadowed(LightKind kind, Vec3 p) {
  const Vec3 to = kind == LightKind::Directional ? SUN_DIRECTION * -100.0F
                                                 : (kind == LightKind::Point ? POINT_AT : SPOT_AT) - p;
  const auto s = cube_hit(p, to, 1e-4F);
  return s && *s < 1.0F;
}

// The angle between the spot light's axis and the direction from the light to `p`.
float off_axis(Vec3 p) {
  const Vec3 axis = (SPOT_TARGET - SPOT_AT).normalize();
  return std::acos(std::clamp((p - SPOT_AT).normalize().dot(axis), -1.0F, 1.0F));
}

// Per pixel: none off the plane, else a class number: 0 where the light reaches it, 1 where the
// cube shadows it; for a spot light 2 outside the cone and 4 in the cone's fading rim, where the
// light may be too faint to tell from the shadow.
std::vector<std::optional<int>> classes(LightKind kind) {
  std::vector<std::optional<int>> out(std::size_t{SIZE} * SIZE);
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x)
      if (const auto p = plane_point(x, y))
        out[std::size_t{y} * SIZE + x] = kind != LightKind::Spot || off_axis(*p) < SPOT_INNER
                                             ? (shadowed(kind, *p) ? 1 : 0)
                                         : off_axis(*p) >= SPOT_OUTER ? 2
                                                                      : 4;
  return out;
}

// Whether every pixel within two of (x, y) is of the same class: away from the silhouettes, where
// the driver's bilinear shadow comparisons and the rasteriser decide.
bool decided(const std::vector<std::optional<int>>& c, std::uint32_t x, std::uint32_t y) {
  const auto& mine = c[std::size_t{y} * SIZE + x];
  if (!mine) return false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
      if (px < 0 || py < 0 || px >= static_cast<int>(SIZE) || py >= static_cast<int>(SIZE)) return false;
      if (c[static_cast<std::size_t>(py) * SIZE + static_cast<std::size_t>(px)] != mine) return false;
    }
  return true;
}

// ---- the checks

// The plane pixels that only the ambient light reaches (they equal the frame without the light)
// match the cube's shadow cast on the CPU, and for a spot light the plane outside its cone is as
// without the light.
void expect_shadow(const ms::Picture& lit, const ms::Picture& ambient, LightKind kind) {
  const auto c = classes(kind);
  std::size_t both = 0, either = 0, cpu_shadow = 0, outside = 0, outside_wrong = 0;
  std::string where;
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      if (!decided(c, x, y)) continue;
      const int cls = *c[std::size_t{y} * SIZE + x];
      const bool dark = ms::worst_difference(lit.at(x, y), ambient.at(x, y)) <= 2;
      if (cls == 4) continue;
      if (cls == 2) {
        ++outside;
        if (!dark && outside_wrong++ < 4) where += fmt::format(" ({}, {})", x, y);
        continue;
      }
      const bool cpu = cls == 1;
      cpu_shadow += cpu ? 1 : 0;
      both += cpu && dark ? 1 : 0;
      either += cpu || dark ? 1 : 0;
    }
  ASSERT_GT(cpu_shadow, 40U) << "too little of the cube's shadow is seen";
  EXPECT_GE(static_cast<double>(both), 0.9 * static_cast<double>(either))
      << both << " pixels are shadowed on the GPU and the CPU, " << either << " on either";
  if (kind != LightKind::Spot) return;
  EXPECT_GT(outside, 1000U) << "too little of the plane lies outside the cone";
  EXPECT_EQ(outside_wrong, 0U) << "plane pixels outside the cone differ from the ambient-only frame:"
                               << where;
}

// Along every ray from the point light's foot, the lit plane never brightens by more than one step.
void expect_falloff(const ms::Picture& lit, const ms::Picture& ambient) {
  const auto c = classes(LightKind::Point);
  constexpr int RAYS = 120;
  struct Sample {
    float distance;
    Rgb colour;
  };
  std::array<std::vector<Sample>, RAYS> rays;
  std::size_t samples = 0;
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      if (!decided(c, x, y) || *c[std::size_t{y} * SIZE + x] != 0) continue;
      if (ms::worst_difference(lit.at(x, y), ambient.at(x, y)) <= 2) continue;
      const Vec3 p = *plane_point(x, y);
      const float dx = p.x - POINT_AT.x, dz = p.z - POINT_AT.z;
      const double turn = (std::atan2(dz, dx) + std::numbers::pi) / (2.0 * std::numbers::pi);
      rays[static_cast<std::size_t>(std::min(RAYS - 1, static_cast<int>(turn * RAYS)))].push_back(
          {std::hypot(dx, dz), lit.at(x, y)});
      ++samples;
    }
  ASSERT_GT(samples, 2000U) << "too little of the plane is lit";
  std::size_t rises = 0;
  std::string where;
  for (auto& ray : rays) {
    std::sort(ray.begin(), ray.end(),
              [](const Sample& a, const Sample& b) { return a.distance < b.distance; });
    Rgb least{255, 255, 255};
    for (const Sample& s : ray) {
      if (s.colour.r > least.r + 1 || s.colour.g > least.g + 1 || s.colour.b > least.b + 1) {
        if (rises++ < 4) where += fmt::format(" at {:.3f}: {} over {}", s.distance, s.colour.g, least.g);
      }
      least = {std::min(least.r, s.colour.r), std::min(least.g, s.colour.g), std::min(least.b, s.colour.b)};
    }
  }
  EXPECT_EQ(rises, 0U) << "the lit plane brightens away from the light's foot:" << where;
}

std::array<float, 16> elements(const Mat4& m) {
  std::array<float, 16> out{};
  for (std::size_t c = 0; c < 4; ++c) {
    const Vec4& column = c == 0 ? m.x_axis : c == 1 ? m.y_axis : c == 2 ? m.z_axis : m.w_axis;
    out[c * 4] = column.x;
    out[c * 4 + 1] = column.y;
    out[c * 4 + 2] = column.z;
    out[c * 4 + 3] = column.w;
  }
  return out;
}

// Whether `got` equals `want` within `relative` of the largest element of `want`.
bool near(const Mat4& got, const Mat4& want, float relative = 1e-5F) {
  const std::array<float, 16> g = elements(got), w = elements(want);
  float scale = 0.0F;
  for (const float v : w) scale = std::max(scale, std::abs(v));
  for (std::size_t i = 0; i < 16; ++i)
    if (std::abs(g[i] - w[i]) > relative * scale) return false;
  return true;
}

std::string text(const Mat4& m) {
  const std::array<float, 16> v = elements(m);
  std::string out;
  for (std::size_t i = 0; i < 16; ++i)
    out += fmt::format("{}{}", i == 0 ? "" : i % 4 == 0 ? " | " : " ", v[i]);
  return out;
}

struct CpuCascade {
  Mat4 clip_from_world;
  float far_bound;
};

// The cascades of the sun for the camera, as the CPU builds them from the light's rotation, the
// camera's placement and projection, the cascade configuration and the shadow-map size.
std::vector<CpuCascade> cpu_cascades(const kelvra_light::CascadeShadowConfig& config, float map_size) {
  const Mat4 r = Mat4::from_quat(facing(SUN_DIRECTION));
  const Mat4 camera = Mat4::from_rotation_translation(facing(Vec3{0.0F, 0.0F, 0.0F} - EYE), EYE);
  const Mat4 camera_to_light = r.transpose() * camera;
  const kelvra_camera::projection::PerspectiveProjection projection{};
  const float t = std::tan(projection.fov * 0.5F);
  const float aspect = 1.0F;  // a square image
  std::vector<CpuCascade> out;
  for (std::size_t i = 0; i < config.bounds.size(); ++i) {
    const float near_depth =
        i == 0 ? config.minimum_distance : config.bounds[i - 1] * (1.0F - config.overlap_proportion);
    const float far_depth = config.bounds[i];
    const float a = near_depth * t, b = far_depth * t;
    const std::array<Vec3, 8> corners{Vec3{a * aspect, -a, -near_depth}, Vec3{a * aspect, a, -near_depth},
                                      Vec3{-a * aspect, a, -near_depth}, Vec3{-a * aspect, -a, -near_depth},
                                      Vec3{b * aspect, -b, -far_depth},  Vec3{b * aspect, b, -far_depth},
                                      Vec3{-b * aspect, b, -far_depth},  Vec3{-b * aspect, -b, -far_depth}};
    Vec3 low{3.4028235e38F, 3.4028235e38F, 3.4028235e38F},
        high{-3.4028235e38F, -3.4028235e38F, -3.4028235e38F};
    for (const Vec3& c : corners) {
      const Vec4 l = camera_to_light * Vec4{c.x, c.y, c.z, 1.0F};
      low = Vec3{std::min(low.x, l.x), std::min(low.y, l.y), std::min(low.z, l.z)};
      high = Vec3{std::max(high.x, l.x), std::max(high.y, l.y), std::max(high.z, l.z)};
    }
    const float d = std::ceil(std::sqrt(
        std::max((corners[0] - corners[6]).length_squared(), (corners[4] - corners[6]).length_squared())));
    const float texel = d / map_size;
    const float x0 = texel * std::floor(0.5F * (low.x + high.x) / texel);
    const float y0 = texel * std::floor(0.5F * (low.y + high.y) / texel);
    const Mat4 clip_from_cascade =
        Mat4::from_cols(Vec4{2.0F / d, 0.0F, 0.0F, 0.0F}, Vec4{0.0F, 2.0F / d, 0.0F, 0.0F},
                        Vec4{0.0F, 0.0F, 1.0F / (high.z - low.z), 0.0F}, Vec4{0.0F, 0.0F, 1.0F, 1.0F});
    const Mat4 rt = r.transpose();
    const Mat4 world_to_cascade =
        Mat4::from_cols(rt.x_axis, rt.y_axis, rt.z_axis, Vec4{-x0, -y0, -high.z, 1.0F});
    out.push_back({clip_from_cascade * world_to_cascade, far_depth});
  }
  return out;
}

// A point-light face's placement: from the light toward `target`, `up` upward.
Mat4 face_world_from_view(Vec3 target, Vec3 up) {
  const Vec3 back = target * -1.0F;
  const Vec3 right = up.cross(back).normalize();
  const Vec3 up_axis = back.cross(right);
  return Mat4::from_cols(Vec4{right.x, right.y, right.z, 0.0F}, Vec4{up_axis.x, up_axis.y, up_axis.z, 0.0F},
                         Vec4{back.x, back.y, back.z, 0.0F}, Vec4{POINT_AT.x, POINT_AT.y, POINT_AT.z, 1.0F});
}

// The spot light's shadow view: its back direction as z, the other two axes from it alone.
Mat4 spot_world_from_view() {
  const Vec3 b = facing(SPOT_TARGET - SPOT_AT).mul_vec3(Vec3{0.0F, 0.0F, 1.0F}).normalize();
  const float s = std::copysign(1.0F, b.z);
  const float a = -1.0F / (s + b.z);
  const float c = b.x * b.y * a;
  return Mat4::from_cols(Vec4{1.0F + s * b.x * b.x * a, s * c, -s * b.x, 0.0F},
                         Vec4{c, s + b.y * b.y * a, -b.y, 0.0F}, Vec4{b.x, b.y, b.z, 0.0F},
                         Vec4{SPOT_AT.x, SPOT_AT.y, SPOT_AT.z, 1.0F});
}

// The latest frame the probe read, after frames run until it has read one with shadow views of
// `kind` that all have phases (and, when asked, a depth texel).
// None when the wait's time limit passed first: the probe reads frames back from the software
// rasteriser, which works behind the frames on threads of its own.
std::optional<FrameRead> probed(kelvra_app::App& app, Probe& probe, LightKind kind, bool texel) {
  std::optional<FrameRead> found;
  const auto step = [&] {
    const std::size_t before = probe.count();
    app.update();
    for (std::size_t f = probe.count(); f > before && !found; --f) {
      FrameRead frame = probe.frame(f - 1);
      std::size_t views = 0;
      for (const ShadowViewRead& v : frame.shadow_views) {
        const std::size_t index = v.light.value.index();
        if (index == static_cast<std::size_t>(kind) && v.has_phase) ++views;
      }
      const std::size_t want = kind == LightKind::Directional ? 4 : kind == LightKind::Point ? 6 : 1;
      // The cascades are drawn from the frame after their views appear.
      if (views == want && frame.lights.size() == LIGHT_WORDS &&
          (!texel || (frame.texel_at && frame.texel_depth != 0.0F)))
        found = std::move(frame);
    }
  };
  (void)platform::testing::step_until(step, [&] { return found.has_value(); });
  return found;
}

void expect_cascades(const FrameRead& frame, const kelvra_light::CascadeShadowConfig& config) {
  const std::vector<float>& w = frame.lights;
  std::uint32_t n_lights = 0, n_cascades = 0;
  std::memcpy(&n_lights, &w[1012], 4);  // after ten lights, the ambient colour and the cluster records
  std::memcpy(&n_cascades, &w[91], 4);  // of slot 0, after its cascades, colour, direction and five words
  ASSERT_EQ(n_lights, 1U);
  ASSERT_EQ(n_cascades, 4U);
  const std::vector<CpuCascade> cpu = cpu_cascades(config, DIRECTIONAL_MAP_SIZE);
  ASSERT_EQ(cpu.size(), 4U);
  const std::array<float, 4> far_bounds{10.0F, 24.662F, 60.822F, 150.0F};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("cascade " + std::to_string(k));
    const auto column = [&](std::size_t c) {
      const float* p = &w[k * 20 + c * 4];
      return Vec4{p[0], p[1], p[2], p[3]};
    };
    const Mat4 gpu_clip_from_world = Mat4::from_cols(column(0), column(1), column(2), column(3));
    const float far_bound = w[k * 20 + 17];
    EXPECT_NEAR(far_bound, far_bounds[k], 1e-3F);
    EXPECT_NEAR(far_bound, cpu[k].far_bound, 1e-5F * cpu[k].far_bound);
    EXPECT_TRUE(near(gpu_clip_from_world, cpu[k].clip_from_world))
        << "light block " << text(gpu_clip_from_world) << "\nCPU " << text(cpu[k].clip_from_world);
  }
}

void expect_light_views(const FrameRead& frame, LightKind kind) {
  constexpr std::array<std::array<Vec3, 2>, 6> FACES{{{Vec3{1, 0, 0}, Vec3{0, 1, 0}},
                                                      {Vec3{-1, 0, 0}, Vec3{0, 1, 0}},
                                                      {Vec3{0, 1, 0}, Vec3{0, 0, 1}},
                                                      {Vec3{0, -1, 0}, Vec3{0, 0, -1}},
                                                      {Vec3{0, 0, -1}, Vec3{0, 1, 0}},
                                                      {Vec3{0, 0, 1}, Vec3{0, 1, 0}}}};
  std::size_t checked = 0;
  for (const ShadowViewRead& v : frame.shadow_views) {
    if (const auto* face = std::get_if<light::LightEntity::Point>(&v.light.value);
        face && kind == LightKind::Point) {
      const Mat4 want = face_world_from_view(FACES[face->face_index][0], FACES[face->face_index][1]);
      EXPECT_TRUE(near(v.world_from_view, want))
          << "face " << face->face_index << ": " << text(v.world_from_view) << "\nCPU " << text(want);
      ++checked;
    } else if (std::holds_alternative<light::LightEntity::Spot>(v.light.value) && kind == LightKind::Spot) {
      EXPECT_TRUE(near(v.world_from_view, spot_world_from_view()))
          << text(v.world_from_view) << "\nCPU " << text(spot_world_from_view());
      ++checked;
    }
  }
  EXPECT_EQ(checked, kind == LightKind::Point ? 6U : 1U);
}

// The texel of the first cascade under the cube's top holds the depth of the top face at the
// texel's centre.
void expect_texel(const FrameRead& frame) {
  ASSERT_TRUE(frame.texel_at.has_value());
  const Mat4 world_from_clip = frame.texel_clip_from_world.inverse();
  const auto unproject = [&](float x, float y, float z) {
    const Vec4 p = world_from_clip * Vec4{x, y, z, 1.0F};
    return Vec3{p.x / p.w, p.y / p.w, p.z / p.w};
  };
  const float x = (static_cast<float>((*frame.texel_at)[0]) + 0.5F) / DIRECTIONAL_MAP_SIZE * 2.0F - 1.0F;
  const float y = 1.0F - (static_cast<float>((*frame.texel_at)[1]) + 0.5F) / DIRECTIONAL_MAP_SIZE * 2.0F;
  const Vec3 origin = unproject(x, y, 1.0F);
  const Vec3 direction = unproject(x, y, 0.5F) - origin;
  const float s = (CUBE_HIGH.y - origin.y) / direction.y;
  const Vec3 top = origin + direction * s;
  ASSERT_LT(std::abs(top.x), 0.5F);
  ASSERT_LT(std::abs(top.z), 0.5F);
  const Vec4 clip = frame.texel_clip_from_world * Vec4{top.x, top.y, top.z, 1.0F};
  EXPECT_NEAR(frame.texel_depth, clip.z / clip.w, 1e-5F)
      << "texel (" << (*frame.texel_at)[0] << ", " << (*frame.texel_at)[1] << ")";
}

const char* golden_name(LightKind kind) {
  switch (kind) {
    case LightKind::Directional:
      return "lit_directional";
    case LightKind::Point:
      return "lit_point";
    case LightKind::Spot:
      return "lit_spot";
  }
  return "";
}

void expect_matches_golden(const ms::Picture& picture, LightKind kind) {
  ms::expect_golden(picture, golden_name(kind), 2, 0.005);
}

// The scene under each light in turn, after its frame with the ambient light alone. Each picture
// matches its golden image, the shadows the CPU's, and the light views the CPU's.
TEST(LitPixels, CubeOnPlaneUnderEachLightCastsTheShadowTheCpuProjects) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = lit_app(probe);
  const Handle<Image> image = spawn_scene(app);
  const ms::Picture ambient = rendered(app, image);
  EXPECT_EQ(probe->gpu_instance_building, std::optional<bool>(true));
  EXPECT_EQ(probe->depth_clip_control, std::optional<bool>(true))
      << "the driver's depth-clip control is not used";

  for (const LightKind kind : {LightKind::Directional, LightKind::Point, LightKind::Spot}) {
    SCOPED_TRACE(golden_name(kind));
    const Entity lamp = spawn_light(app, kind);
    if (kind == LightKind::Directional) {
      const std::lock_guard lock(probe->mutex);
      probe->texel_under = Vec3{0.0F, 1.0F, 0.0F};
    }
    const auto frame = probed(app, *probe, kind, kind == LightKind::Directional);
    ASSERT_TRUE(frame.has_value())
        << "the light's shadow views (or the cube's depth in the first cascade) never appeared";
    if (kind == LightKind::Directional) {
      {
        const std::lock_guard lock(probe->mutex);
        probe->texel_under.reset();
      }
      expect_cascades(*frame, *app.world().entity(lamp).get<kelvra_light::CascadeShadowConfig>());
      expect_texel(*frame);
    } else {
      expect_light_views(*frame, kind);
    }
    const ms::Picture lit = rendered(app, image);
    expect_matches_golden(lit, kind);
    expect_shadow(lit, ambient, kind);
    if (kind == LightKind::Point) expect_falloff(lit, ambient);
    app.world().despawn(lamp);
  }
}

// A device without depth-clip control draws the directional cascades with the depth emulated in
// the shader: the picture is the same.
TEST(LitPixels, EmulatedDepthClipGivesTheSameDirectionalPicture) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = lit_app(probe, gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL);
  const Handle<Image> image = spawn_scene(app);
  (void)spawn_light(app, LightKind::Directional);
  expect_matches_golden(rendered(app, image), LightKind::Directional);
  EXPECT_EQ(probe->depth_clip_control, std::optional<bool>(false));
}

// Mesh instances built on the CPU draw the same pictures under each light.
TEST(LitPixels, InstancesBuiltOnTheCpuGiveTheSamePictures) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = lit_app(probe, {}, false);
  const Handle<Image> image = spawn_scene(app);
  for (const LightKind kind : {LightKind::Directional, LightKind::Point, LightKind::Spot}) {
    SCOPED_TRACE(golden_name(kind));
    const Entity lamp = spawn_light(app, kind);
    expect_matches_golden(rendered(app, image), kind);
    app.world().despawn(lamp);
  }
  const std::lock_guard lock(probe->mutex);
  EXPECT_EQ(probe->gpu_instance_building, std::optional<bool>(false));
}

// ---- forward decals

using kelvra_pbr::decal::forward::ForwardDecalMaterial;
using kelvra_pbr::decal::forward::ForwardDecalMaterialExt;
using kelvra_pbr::mesh_material::MeshMaterial3d;

constexpr float DECAL_FADE = 0.5F;
const kelvra_color::LinearRgba DECAL_RED{0.9F, 0.05F, 0.05F, 1.0F};

// A decal: the shared 1 x 1 quad stretched to `length` along x and `width` along z, tilted by
// `tilt` about z, with its centre at `centre`.
struct DecalPlacement {
  Vec3 centre;
  float tilt;
  float length, width;

  [[nodiscard]] Quat rotation() const { return Quat::from_rotation_z(tilt); }
  [[nodiscard]] Transform transform() const {
    Transform at = Transform::from_xyz(centre.x, centre.y, centre.z);
    at.rotation = rotation();
    at.scale = Vec3{length, 1.0F, width};
    return at;
  }
};

// Both decals lie right and left of the cube in front of it, clear of its shadow. One lies flat on
// the plane; the other is tilted a third of a right angle toward the sun, its +x edge on the plane
// and its -x edge 0.8 above it.
constexpr float TILT = -0.5235988F;
const std::array<DecalPlacement, 2> DECALS{{
    {Vec3{-1.5F, 0.0F, 1.3F}, 0.0F, 1.2F, 1.2F},
    {Vec3{0.8F + 0.8F * 0.8660254F, 0.8F * 0.5F, 1.3F}, TILT, 1.6F, 1.2F},
}};

Handle<ForwardDecalMaterial> decal_material(kelvra_app::App& app, float fade,
                                            std::optional<float> blended_alpha = std::nullopt) {
  kelvra_color::LinearRgba colour = DECAL_RED;
  colour.alpha = blended_alpha.value_or(1.0F);
  StandardMaterial base = coloured(colour);
  if (blended_alpha) {
    // An opaque base writes alpha 1 whatever its colour's alpha; a blended one keeps it.
    base.alpha_mode = kelvra_render::AlphaMode(kelvra_render::AlphaMode::Blend{});
  }
  return add(app, ForwardDecalMaterial{std::move(base), ForwardDecalMaterialExt(fade)});
}

// The decals' alpha at a point of the image (in pixels), as the fade computes it for `DECAL_FADE`:
// none off the decals. The camera ray's parameter is the
// view depth, so the depth difference is that of the parameters at the decal and at the plane; it
// is taken along the view direction and projected onto the decal's normal.
std::optional<float> decal_alpha(float px, float py) {
  const float t = std::tan(kelvra_camera::projection::PerspectiveProjection{}.fov / 2.0F);
  const Vec3 d = facing(Vec3{0.0F, 0.0F, 0.0F} - EYE)
                     .mul_vec3(Vec3{(px / SIZE * 2.0F - 1.0F) * t, (1.0F - py / SIZE * 2.0F) * t, -1.0F});
  if (d.y >= 0.0F) return std::nullopt;
  const float on_plane = -EYE.y / d.y;
  for (const DecalPlacement& decal : DECALS) {
    const Quat r = decal.rotation();
    const Vec3 normal = r.mul_vec3(Vec3{0.0F, 1.0F, 0.0F});
    const float on_decal = (decal.centre - EYE).dot(normal) / d.dot(normal);
    const Vec3 f = EYE + d * on_decal;
    const float u = (f - decal.centre).dot(r.mul_vec3(Vec3{1.0F, 0.0F, 0.0F})) / decal.length;
    const float w = (f - decal.centre).dot(r.mul_vec3(Vec3{0.0F, 0.0F, 1.0F})) / decal.width;
    if (std::abs(u) > 0.5F || std::abs(w) > 0.5F) continue;
    const float normal_depth = std::abs((on_plane - on_decal) * (EYE - f).normalize().dot(normal));
    return std::clamp(1.0F - normal_depth / DECAL_FADE, 0.0F, 1.0F);
  }
  return std::nullopt;
}

// Whether the decals cover all of the square of `reach` pixels around the centre of (x, y), or
// none of it: away from the outlines, where the rasteriser's coverage rule decides.
enum class Cover : std::uint8_t { All, None, Outline };
Cover cover(std::uint32_t x, std::uint32_t y, float reach) {
  const float cx = static_cast<float>(x) + 0.5F, cy = static_cast<float>(y) + 0.5F;
  std::size_t in = 0;
  for (const float dx : {-reach, 0.0F, reach})
    for (const float dy : {-reach, 0.0F, reach}) in += decal_alpha(cx + dx, cy + dy) ? 1 : 0;
  return in == 9 ? Cover::All : in == 0 ? Cover::None : Cover::Outline;
}

double linear_of(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// `over` blended on `under` at `alpha` on linear values, as the sRGB target blends, stored as bytes.
Rgb blend(Rgb over, Rgb under, double alpha) {
  const auto one = [&](std::uint8_t o, std::uint8_t u) {
    return ms::srgb_byte(alpha * linear_of(o) + (1.0 - alpha) * linear_of(u));
  };
  return {one(over.r, under.r), one(over.g, under.g), one(over.b, under.b)};
}

// The alpha at which `pixel` shows `over` on `under`, read from the red channel, where they differ
// most.
double shown_alpha(Rgb pixel, Rgb over, Rgb under) {
  return (linear_of(pixel.r) - linear_of(under.r)) / (linear_of(over.r) - linear_of(under.r));
}

// How a frame departs from the frame of the decals that do not fade (`opaque`) blended on the
// frame without decals (`plain`) at the fade's alpha, at most `base_alpha`.
struct BlendCheck {
  std::size_t contact = 0, fading = 0, gone = 0, wrong = 0;
  int worst = 0;
  double most_alpha = 0.0;
  std::string where;
};

BlendCheck check_blend(const ms::Picture& shot, const ms::Picture& opaque, const ms::Picture& plain,
                       float base_alpha, int tolerance) {
  BlendCheck c;
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      Rgb want = plain.at(x, y);
      if (const Cover at = cover(x, y, 1.0F); at == Cover::All) {
        const float alpha = *decal_alpha(static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
        c.contact += alpha == 1.0F ? 1 : 0;
        c.fading += alpha > 0.0F && alpha < 1.0F ? 1 : 0;
        c.gone += alpha == 0.0F ? 1 : 0;
        c.most_alpha = std::max(c.most_alpha, shown_alpha(shot.at(x, y), opaque.at(x, y), plain.at(x, y)));
        want = blend(opaque.at(x, y), plain.at(x, y), std::min(alpha, base_alpha));
      } else if (at == Cover::Outline || cover(x, y, 2.0F) != Cover::None) {
        continue;
      }
      const int off = ms::worst_difference(shot.at(x, y), want);
      c.worst = std::max(c.worst, off);
      if (off > tolerance && c.wrong++ < 4)
        c.where += fmt::format(" ({}, {}): {} {} {} for {} {} {}", x, y, shot.at(x, y).r, shot.at(x, y).g,
                               shot.at(x, y).b, want.r, want.g, want.b);
    }
  return c;
}

// Decals on the plane, seen by a camera with a depth prepass under the sun: one flat on the plane,
// one tilted up from it. Where a decal touches the plane it has its own colour; it fades out
// linearly with the distance from the plane along its normal, is gone from the fade distance on,
// and never shows more than its base colour's alpha. The frames without decals and with decals
// that do not fade give the colours the others blend; the CPU gives only the fade's geometry.
TEST(LitPixels, ForwardDecalFadesFromContactAndNeverExceedsItsBaseAlpha) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = lit_app(probe);
  const Handle<Image> image = spawn_scene(app, lit_scene::SceneSetup{true, false});
  (void)spawn_light(app, LightKind::Directional);
  const ms::Picture plain = rendered(app, image);

  const Handle<kelvra_mesh::Mesh> quad =
      app.world().resource<kelvra_pbr::decal::forward::ForwardDecalMesh>().handle;
  std::vector<Entity> decals;
  const Handle<ForwardDecalMaterial> lasting = decal_material(app, 1.0e6F);
  for (const DecalPlacement& placement : DECALS)
    decals.push_back(
        app.world()
            .spawn(std::tuple{kelvra_mesh::Mesh3d{quad}, MeshMaterial3d<ForwardDecalMaterial>{lasting},
                              placement.transform()})
            .id());
  const ms::Picture opaque = rendered(app, image);
  const auto use = [&](const Handle<ForwardDecalMaterial>& material) {
    for (const Entity decal : decals)
      app.world().entity_mut(decal).insert(MeshMaterial3d<ForwardDecalMaterial>{material});
    return rendered(app, image);
  };
  const ms::Picture faded = use(decal_material(app, DECAL_FADE));
  const ms::Picture half = use(decal_material(app, DECAL_FADE, 0.5F));

  // The decals are drawn in their colour: red where the plane is grey.
  std::size_t covered = 0, red = 0;
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x)
      if (cover(x, y, 1.0F) == Cover::All) {
        ++covered;
        const Rgb o = opaque.at(x, y), p = plain.at(x, y);
        red += o.r > p.r + 60 && o.g + 20 < p.g ? 1 : 0;
      }
  ASSERT_GT(covered, 800U) << "too little of the decals is seen";
  ASSERT_EQ(red, covered) << "the decals that do not fade are not drawn in their colour everywhere";

  // The blends are held within 2/255: each of the three frames is rounded to 8 bits (half a step
  // each, weighted by the alpha and one less the alpha), and so is the blend's result. The alpha read
  // back from the red channel is held within 0.02 of the base alpha: half a step of red near these
  // levels is about 0.002 of linear light, over a difference of about 0.42 between decal and plane,
  // so each frame's rounding moves it by about 0.005.
  {
    SCOPED_TRACE("fading decals");
    const BlendCheck c = check_blend(faded, opaque, plain, 1.0F, 2);
    EXPECT_GT(c.contact, 200U);
    EXPECT_GT(c.fading, 200U);
    EXPECT_GT(c.gone, 30U);
    EXPECT_EQ(c.wrong, 0U) << "worst by " << c.worst << ":" << c.where;
  }
  {
    SCOPED_TRACE("decals of alpha 0.5");
    const BlendCheck c = check_blend(half, opaque, plain, 0.5F, 2);
    EXPECT_EQ(c.wrong, 0U) << "worst by " << c.worst << ":" << c.where;
    EXPECT_LE(c.most_alpha, 0.52) << "the decals show more than their base alpha";
  }
  ms::expect_golden(faded, "forward_decal", 2, 0.005);
}

}  // namespace kelvra_internal::lit_pixels_test
