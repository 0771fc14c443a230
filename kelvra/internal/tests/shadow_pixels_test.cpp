// What the shadow passes leave in the shadow maps, on the software Vulkan driver: apps of the
// default group with a caster material of the test's own draw a cube and a half-discarding quad
// into a directional light's cascade and a point light's six cube faces, and a render-world probe
// loads every shadow view's layer into a buffer after each frame. The depths are compared with the
// CPU projection of the meshes through that shadow view's own matrices.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/cascade.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_pbr/material.hpp>
#include <kelvra_pbr/material/plugin.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/render/light/shadow_phase.hpp>
#include <kelvra_pbr/render/light/shadow_specialize.hpp>
#include <kelvra_pbr/render/light/shadow_views.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/diagnostic/shared_render_diagnostics.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "milestone_support.hpp"

namespace kelvra_internal::shadow_pixels_test {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

// A caster: a flat colour in the main pass; in the prepass and shadow passes the default shaders,
// or, for a discarding alpha mode, a fragment shader that drops every fragment with world x < 0.
// Its key is its depth bias, truncated, which its pipelines take as their constant depth bias.
struct CasterMaterial {
  kelvra_render::AlphaMode alpha_mode{kelvra_render::AlphaMode::Opaque{}};
  float depth_bias = 0.0F;

  static inline kelvra_asset::Handle<kelvra_shader::Shader> fragment;
  static inline kelvra_asset::Handle<kelvra_shader::Shader> prepass_fragment;
  static kelvra_shader::ShaderRef fragment_shader() { return fragment; }
  static kelvra_shader::ShaderRef prepass_fragment_shader() { return prepass_fragment; }

  [[nodiscard]] std::uint32_t bind_group_data() const {
    return std::bit_cast<std::uint32_t>(static_cast<std::int32_t>(depth_bias));
  }
  static platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      const kelvra_pbr::material::MaterialPipeline&, rr::RenderPipelineDescriptor& descriptor,
      const kelvra_mesh::MeshVertexBufferLayoutRef&,
      kelvra_pbr::material::TypedMaterialPipelineKey<std::uint32_t> key) {
    if (descriptor.depth_stencil)
      descriptor.depth_stencil->bias.constant = std::bit_cast<std::int32_t>(key.material_key);
    return {};
  }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const kelvra_render::renderer::RenderDevice&,
                                                               bool) {
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&,
      bool) const {
    std::vector<std::uint8_t> bytes(16, 0xFF);
    rr::UnpreparedBindGroup group;
    group.bindings.push_back({0, rr::OwnedData{std::move(bytes)}});
    return group;
  }
};

inline constexpr kelvra_reflect::NamedPath CASTER_PATH =
    KELVRA_NAMED_PATH("kelvra_internal::shadow_pixels_test", "CasterMaterial");

}  // namespace kelvra_internal::shadow_pixels_test

template <>
struct kelvra_reflect::TypePath<kelvra_internal::shadow_pixels_test::CasterMaterial>
    : kelvra_reflect::NamedTypePath<kelvra_internal::shadow_pixels_test::CASTER_PATH> {};

namespace kelvra_internal::shadow_pixels_test {

namespace ms = milestone_support;
namespace light = kelvra_pbr::render::light;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_mesh::Mesh;
using kelvra_transform::Transform;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

constexpr std::uint32_t POINT_SIZE = 32;
constexpr std::uint32_t DIRECTIONAL_SIZE = 64;
constexpr std::uint32_t CAMERA_SIZE = 16;

constexpr const char* CASTER_FRAGMENT = R"(
#import kelvra_pbr::forward_io::VertexOutput

@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<uniform> colour: vec4<f32>;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    return colour;
}
)";

// Keeps the half of the mesh at world x >= 0. With depth emulated in the shader (a device without
// depth-clip control) it also writes the depth back.
constexpr const char* CASTER_PREPASS_FRAGMENT = R"(
#import kelvra_pbr::prepass_io::{VertexOutput, FragmentOutput}

#ifdef PREPASS_FRAGMENT
@fragment
fn fragment(in: VertexOutput) -> FragmentOutput {
    if (in.world_position.x < 0.0) {
        discard;
    }
    var out: FragmentOutput;
#ifdef UNCLIPPED_DEPTH_ORTHO_EMULATION
    out.frag_depth = in.unclipped_depth;
#endif
    return out;
}
#else
@fragment
fn fragment(in: VertexOutput) {
    if (in.world_position.x < 0.0) {
        discard;
    }
}
#endif
)";

constexpr const char* EMBEDDED_FROM = "kelvra/internal/src/shadow_pixels.cpp";

// Loads the depth of a single-layer view of a depth texture into a buffer: shadow maps are
// render attachments and shader resources only, so a copy command may not read them.
constexpr const char* LOAD_DEPTH = R"(
@group(0) @binding(0) var source: texture_depth_2d;
@group(0) @binding(1) var<storage, read_write> texels: array<f32>;

@compute @workgroup_size(1)
fn main() {
    let size = textureDimensions(source);
    for (var y = 0u; y < size.y; y++) {
        for (var x = 0u; x < size.x; x++) {
            texels[y * size.x + x] = textureLoad(source, vec2<u32>(x, y), 0);
        }
    }
}
)";

// One shadow view of one camera view in one frame, as the probe saw it after the frame.
struct ShadowRead {
  Entity camera;  // the camera view's main entity
  Entity view;    // the shadow view's render entity
  kelvra_render::RetainedViewEntity retained;
  light::LightEntity light;
  Mat4 clip_from_world;
  Mat4 world_from_view;
  rr::TextureViewId attachment;
  bool has_phase = false;
  std::uint32_t size = 0;
  // The layer's texels, rows top first; empty for a view without a phase (its layer is another's).
  std::vector<float> depth;

  [[nodiscard]] bool is_directional() const {
    return std::holds_alternative<light::LightEntity::Directional>(light.value);
  }
  [[nodiscard]] std::optional<std::uint32_t> face() const {
    if (const auto* point = std::get_if<light::LightEntity::Point>(&light.value)) return point->face_index;
    return std::nullopt;
  }
};

using ShadowFrame = std::vector<ShadowRead>;

// Everything the render-world probe saw, frame by frame.
struct Probe {
  std::mutex mutex;
  std::vector<ShadowFrame> frames;
  std::optional<gpu::ComputePipeline> load_depth;
  // The latest diagnostics the recorder delivered, by the frame the probe saw them in.
  std::vector<std::optional<kelvra_render::diagnostic::internal::RenderDiagnostics>> diagnostics;

  [[nodiscard]] std::size_t count() {
    const std::lock_guard lock(mutex);
    return frames.size();
  }
  [[nodiscard]] ShadowFrame frame(std::size_t i) {
    const std::lock_guard lock(mutex);
    return frames.at(i);
  }
  [[nodiscard]] std::optional<kelvra_render::diagnostic::internal::RenderDiagnostics> latest_diagnostics() {
    const std::lock_guard lock(mutex);
    return diagnostics.empty() ? std::nullopt : diagnostics.back();
  }
};

// The layers of `views` loaded in one submission; an empty list for one that did not map.
std::vector<std::vector<float>> load_depths(
    const gpu::Device& device, const gpu::Queue& queue, const gpu::ComputePipeline& pipeline,
    const std::vector<std::pair<gpu::TextureView, std::uint32_t>>& views) {
  std::vector<gpu::Buffer> outputs, readbacks;
  const auto encoder = device.create_command_encoder({"load shadow maps"});
  for (const auto& [view, size] : views) {
    const std::uint64_t bytes = std::uint64_t{size} * size * 4;
    outputs.push_back(device.create_buffer(
        {"shadow texels", bytes, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false}));
    readbacks.push_back(device.create_buffer(
        {"shadow readback", bytes, gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false}));
    const auto group =
        device.create_bind_group({"load shadow map",
                                  pipeline.get_bind_group_layout(0),
                                  {{0, view}, {1, gpu::BufferBinding{outputs.back(), 0, std::nullopt}}}});
    {
      auto pass = encoder.begin_compute_pass({"load shadow map", std::nullopt});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group, {});
      pass.dispatch_workgroups(1);
      pass.end();
    }
    encoder.copy_buffer_to_buffer(outputs.back(), 0, readbacks.back(), 0, bytes);
  }
  queue.submit(encoder.finish());
  std::vector<std::vector<float>> out;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const auto bytes = platform::testing::read_mapped(device, readbacks[i]);
    std::vector<float> texels;
    if (bytes && bytes->size() == std::size_t{views[i].second} * views[i].second * 4) {
      texels.resize(bytes->size() / 4);
      std::memcpy(texels.data(), bytes->data(), bytes->size());
    }
    out.push_back(std::move(texels));
  }
  return out;
}

using CameraViews = kelvra_ecs::Query<
    std::tuple<const kelvra_render::sync_world::MainEntity&, const light::ViewLightEntities&>>;
using ShadowViews =
    kelvra_ecs::Query<std::tuple<const light::ShadowView&, const kelvra_render::view::ExtractedView&,
                                 const light::LightEntity&>>;

// Once: a recorder of the render passes of every frame, delivering into `SharedRenderDiagnostics`.
void install_diagnostics(kelvra_ecs::World& world) {
  if (world.contains_resource<kelvra_render::diagnostic::SharedRenderDiagnostics>()) return;
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = world.resource<kelvra_render::renderer::RenderQueue>();
  kelvra_render::diagnostic::internal::DiagnosticsRecorder recorder(device, queue);
  world.init_resource<kelvra_render::diagnostic::SharedRenderDiagnostics>();
  world.insert_resource(std::move(recorder));
}

// An app drawing `CasterMaterial` meshes with small shadow maps, the probe in its render world
// after each frame's passes, and with `diagnostics` a recorder of every render pass.
kelvra_app::App shadow_app(const std::shared_ptr<Probe>& probe, bool diagnostics = false) {
  kelvra_app::App app = ms::vulkan_app([probe, diagnostics](kelvra_app::App& app) {
    app.add_plugins(kelvra_pbr::material::MaterialPlugin<CasterMaterial>(true, true));
    CasterMaterial::fragment = kelvra_render::embed_and_load_shader(app, "kelvra_internal", "caster.wgsl",
                                                                    CASTER_FRAGMENT, EMBEDDED_FROM);
    CasterMaterial::prepass_fragment = kelvra_render::embed_and_load_shader(
        app, "kelvra_internal", "caster_prepass.wgsl", CASTER_PREPASS_FRAGMENT, EMBEDDED_FROM);
    app.insert_resource(kelvra_light::PointLightShadowMap{POINT_SIZE});
    app.insert_resource(kelvra_light::DirectionalLightShadowMap{DIRECTIONAL_SIZE});
    auto* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    using kelvra_render::RenderSystems;
    render_app->add_systems(
        kelvra_render::Render{},
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [probe](kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                        kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                        kelvra_ecs::Res<light::ShadowPhases> phases, CameraViews cameras,
                        ShadowViews shadow_views,
                        std::optional<kelvra_ecs::Res<kelvra_render::diagnostic::SharedRenderDiagnostics>>
                            diagnostics) {
                  const gpu::Device& gpu_device = device->gpu_device();
                  ShadowFrame frame;
                  std::vector<std::pair<gpu::TextureView, std::uint32_t>> layers;
                  for (auto [main_entity, lights] : cameras.iter()) {
                    for (const Entity entity : lights.shadow_views) {
                      auto found = shadow_views.get(entity);
                      if (!found) continue;
                      const auto& [shadow_view, extracted, light_entity] = *found;
                      const Mat4 world_from_view = extracted.world_from_view.affine().to_mat4();
                      ShadowRead read{
                          .camera = main_entity.entity,
                          .view = entity,
                          .retained = extracted.retained_view_entity,
                          .light = light_entity,
                          .clip_from_world = extracted.clip_from_world.value_or(extracted.clip_from_view *
                                                                                world_from_view.inverse()),
                          .world_from_view = world_from_view,
                          .attachment = shadow_view.depth_attachment.view.id(),
                          .has_phase = phases->get(extracted.retained_view_entity) != nullptr,
                          .size = extracted.viewport.z,
                          .depth = {},
                      };
                      if (read.has_phase)
                        layers.emplace_back(shadow_view.depth_attachment.view.value(), read.size);
                      frame.push_back(std::move(read));
                    }
                  }
                  if (!probe->load_depth) {
                    const auto module = gpu_device.create_shader_module(
                        {"load depth", gpu::ShaderSource::from_wgsl(LOAD_DEPTH)});
                    probe->load_depth = gpu_device.create_compute_pipeline(
                        {"load depth", std::nullopt, module, std::nullopt, {}});
                  }
                  auto depths = load_depths(gpu_device, queue->value(), *probe->load_depth, layers);
                  std::size_t next = 0;
                  for (ShadowRead& read : frame)
                    if (read.has_phase) read.depth = std::move(depths[next++]);
                  const std::lock_guard lock(probe->mutex);
                  probe->frames.push_back(std::move(frame));
                  probe->diagnostics.push_back(diagnostics ? (*diagnostics)->latest() : std::nullopt);
                }))
            .in_set(RenderSystems(RenderSystems::Cleanup)));
    if (!diagnostics) return;
    render_app->add_systems(kelvra_render::Render{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<&install_diagnostics>())
                                .in_set(RenderSystems(RenderSystems::Prepare)));
  });
  return app;
}

// A perspective camera at `eye`, turned by `rotation`, into a small image of its own.
std::pair<Entity, Handle<Image>> spawn_camera(kelvra_app::App& app, Vec3 eye, Quat rotation, int order = 0) {
  Handle<Image> image = ms::target_image(app, CAMERA_SIZE, CAMERA_SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  kelvra_camera::camera::Camera camera =
      ms::image_camera(image, kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F});
  camera.order = order;
  Transform at = Transform::from_xyz(eye.x, eye.y, eye.z);
  at.rotation = rotation;
  const Entity entity =
      app.world()
          .spawn(std::tuple{
              kelvra_camera::components::Camera3d{}, std::move(camera),
              kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
              kelvra_core_pipeline::tonemapping::Tonemapping(
                  kelvra_core_pipeline::tonemapping::Tonemapping::None),
              kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), at})
          .id();
  return {entity, std::move(image)};
}

template <class T>
Handle<T> add(kelvra_app::App& app, T value) {
  return app.world().resource_mut<kelvra_asset::Assets<T>>().add(std::move(value));
}

// A mesh the CPU knows the shape of: a cube of edge `a`, or an `a` x `b` quad in its local z = 0
// plane, placed by `at`; a quad of a discarding material keeps only its part at world x >= 0.
struct Caster {
  enum class Shape : std::uint8_t { Cube, Quad };
  Shape shape;
  float a, b;
  Transform at;
  bool discards;
};

Entity spawn_caster(kelvra_app::App& app, const Caster& caster, Handle<CasterMaterial> material) {
  const std::array<float, 4> white{1.0F, 1.0F, 1.0F, 1.0F};
  Mesh mesh = caster.shape == Caster::Shape::Cube ? ms::cube(caster.a, [&](float) { return white; })
                                                  : ms::square(caster.a, caster.b, white);
  return app.world()
      .spawn(std::tuple{kelvra_mesh::Mesh3d{add(app, std::move(mesh))},
                        kelvra_pbr::mesh_material::MeshMaterial3d<CasterMaterial>{std::move(material)},
                        caster.at})
      .id();
}

Handle<CasterMaterial> opaque_material(kelvra_app::App& app, float depth_bias = 0.0F) {
  CasterMaterial material;
  material.depth_bias = depth_bias;
  return add(app, material);
}

Handle<CasterMaterial> mask_material(kelvra_app::App& app) {
  CasterMaterial material;
  material.alpha_mode = kelvra_render::AlphaMode::mask(0.5F);
  return add(app, material);
}

// Where the line `origin` + s `direction` meets a caster: the smallest s at which it enters the cube
// or crosses the kept part of the quad, s > 0 unless `whole_line`.
std::optional<float> hit(const Caster& caster, Vec3 origin, Vec3 direction, bool whole_line) {
  const Quat back = caster.at.rotation.inverse();
  const Vec3 o = back.mul_vec3(origin - caster.at.translation);
  const Vec3 d = back.mul_vec3(direction);
  const float lowest = whole_line ? -std::numeric_limits<float>::infinity() : 0.0F;
  if (caster.shape == Caster::Shape::Quad) {
    if (std::abs(d.z) < 1e-12F) return std::nullopt;
    const float s = -o.z / d.z;
    if (s <= lowest) return std::nullopt;
    const Vec3 p = o + d * s;
    if (std::abs(p.x) > caster.a / 2 || std::abs(p.y) > caster.b / 2) return std::nullopt;
    if (caster.discards && (origin + direction * s).x < 0.0F) return std::nullopt;
    return s;
  }
  float near = -std::numeric_limits<float>::infinity(), far = std::numeric_limits<float>::infinity();
  const float h = caster.a / 2;
  const std::array<float, 3> os{o.x, o.y, o.z}, ds{d.x, d.y, d.z};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::abs(ds[axis]) < 1e-12F) {
      if (std::abs(os[axis]) > h) return std::nullopt;
      continue;
    }
    float lo = (-h - os[axis]) / ds[axis], hi = (h - os[axis]) / ds[axis];
    if (lo > hi) std::swap(lo, hi);
    near = std::max(near, lo);
    far = std::min(far, hi);
  }
  if (near > far || near <= lowest) return std::nullopt;
  return near;
}

// What the CPU expects of one shadow map texel: the caster nearest the light at the texel centre
// (its index, none where nothing or only a discarded part falls) and its depth.
struct Expected {
  std::optional<std::size_t> caster;
  float depth = 0.0F;
};

// The projection of `casters` through a shadow view. A directional cascade draws with unclipped
// depth: what lies beyond its depth range is clamped into it.
std::vector<Expected> project(const ShadowRead& view, const std::vector<Caster>& casters) {
  const Mat4 world_from_clip = view.clip_from_world.inverse();
  const auto unproject = [&](float x, float y, float z) {
    const Vec4 p = world_from_clip * Vec4{x, y, z, 1.0F};
    return Vec3{p.x / p.w, p.y / p.w, p.z / p.w};
  };
  const std::uint32_t n = view.size;
  std::vector<Expected> out(std::size_t{n} * n);
  for (std::uint32_t row = 0; row < n; ++row) {
    for (std::uint32_t column = 0; column < n; ++column) {
      const float x = (static_cast<float>(column) + 0.5F) / static_cast<float>(n) * 2.0F - 1.0F;
      const float y = 1.0F - (static_cast<float>(row) + 0.5F) / static_cast<float>(n) * 2.0F;
      // From the near plane (depth 1) into the view.
      const Vec3 origin = unproject(x, y, 1.0F);
      const Vec3 direction = unproject(x, y, 0.5F) - origin;
      Expected& e = out[std::size_t{row} * n + column];
      float nearest = std::numeric_limits<float>::infinity();
      for (std::size_t c = 0; c < casters.size(); ++c) {
        if (const auto s = hit(casters[c], origin, direction, view.is_directional()); s && *s < nearest) {
          nearest = *s;
          e.caster = c;
        }
      }
      if (!e.caster) continue;
      const Vec3 p = origin + direction * nearest;
      const Vec4 clip = view.clip_from_world * Vec4{p.x, p.y, p.z, 1.0F};
      e.depth = clip.z / clip.w;
      if (view.is_directional()) e.depth = std::clamp(e.depth, 0.0F, 1.0F);
    }
  }
  return out;
}

// How a read layer compares with the projection, away from the one-texel band around every
// silhouette (where the rasteriser's coverage rule decides).
struct Comparison {
  std::size_t wrong = 0;
  std::vector<std::size_t> covered;  // decided texels per caster
  std::size_t cleared = 0;           // decided texels nothing is drawn into
  std::size_t discarded = 0;         // of them, those where a discarded part falls
  std::string where;
};

Comparison compare(const ShadowRead& view, const std::vector<Caster>& casters) {
  const std::vector<Expected> expected = project(view, casters);
  std::vector<Caster> kept = casters;
  for (Caster& caster : kept) caster.discards = false;
  const std::vector<Expected> undiscarded = project(view, kept);
  const auto n = static_cast<long>(view.size);
  Comparison result;
  result.covered.assign(casters.size(), 0);
  for (long row = 0; row < n; ++row) {
    for (long column = 0; column < n; ++column) {
      const Expected& e = expected[static_cast<std::size_t>(row * n + column)];
      bool decided = true;
      for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
          const long r = row + dy, c = column + dx;
          if (r < 0 || c < 0 || r >= n || c >= n) continue;
          if (expected[static_cast<std::size_t>(r * n + c)].caster != e.caster) decided = false;
        }
      if (!decided) continue;
      if (e.caster) {
        ++result.covered[*e.caster];
      } else {
        ++result.cleared;
        if (undiscarded[static_cast<std::size_t>(row * n + column)].caster) ++result.discarded;
      }
      const float got = view.depth[static_cast<std::size_t>(row * n + column)];
      if (std::abs(got - e.depth) <= 1e-5F) continue;
      if (result.wrong++ < 4)
        result.where += " (" + std::to_string(column) + ", " + std::to_string(row) +
                        "): " + std::to_string(got) + " for " + std::to_string(e.depth);
    }
  }
  return result;
}

// Runs frames until the latest probe frame passes `done` for `confirm` frames in a row; answers
// the index of the first of them, none when the wait's time limit passed first.
std::optional<std::size_t> run_until(kelvra_app::App& app, Probe& probe,
                                     const std::function<bool(const ShadowFrame&)>& done, int confirm = 2) {
  int run = 0;
  std::optional<std::size_t> first;
  const auto frame = [&] {
    const std::size_t before = probe.count();
    app.update();
    for (std::size_t f = before; f < probe.count() && !first; ++f) {
      run = done(probe.frame(f)) ? run + 1 : 0;
      if (run == confirm + 1) first = f - static_cast<std::size_t>(confirm);
    }
    // The software rasteriser works behind the frames, on threads of its own.
    if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  (void)platform::testing::step_until(frame, [&] { return first.has_value(); });
  return first;
}

// The views of `frame` that drew (have a phase), of a point light's faces or a directional cascade.
std::vector<ShadowRead> drawn(const ShadowFrame& frame, bool directional) {
  std::vector<ShadowRead> out;
  for (const ShadowRead& read : frame)
    if (read.has_phase && read.is_directional() == directional &&
        read.depth.size() == std::size_t{read.size} * read.size)
      out.push_back(read);
  return out;
}

bool any_depth(const ShadowRead& read) {
  return std::any_of(read.depth.begin(), read.depth.end(), [](float d) { return d != 0.0F; });
}

// The scene: a point light at the origin with a cube up and to the right of it, reaching into its
// +x and +y faces, and a masked quad below it, lying flat, mostly in its -y face and at the edges
// of the four side faces; a camera behind them, looking at them from +z; the directional light
// shines down at a slant, so the cube's depth lies over the quad's in its cascade.
const Caster CUBE{Caster::Shape::Cube, 3.0F, 3.0F, Transform::from_xyz(2.5F, 2.5F, 0.0F), false};
Caster masked_quad() {
  Transform at = Transform::from_xyz(0.5F, -2.5F, 0.0F);
  at.rotation = Quat::from_rotation_x(-1.5707964F);
  return Caster{Caster::Shape::Quad, 8.0F, 8.0F, at, true};
}
const Vec3 CAMERA_EYE{0.0F, 2.0F, 11.0F};
const Quat CAMERA_TURN = Quat::from_rotation_x(-0.15F);
const Quat SUN_TURN = Quat::from_rotation_y(0.4F) * Quat::from_rotation_x(-1.1F);

Entity spawn_point_light(kelvra_app::App& app) {
  kelvra_light::PointLight point;
  point.shadows_enabled = true;
  point.range = 20.0F;
  return app.world().spawn(std::tuple{point, Transform::from_xyz(0.0F, 0.0F, 0.0F)}).id();
}

Entity spawn_directional_light(kelvra_app::App& app) {
  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  kelvra_light::CascadeShadowConfigBuilder cascades;
  cascades.num_cascades = 1;
  cascades.maximum_distance = 16.0F;
  return app.world().spawn(std::tuple{sun, cascades.build(), Transform::from_rotation(SUN_TURN)}).id();
}

// The direction the -z axis of `world_from_view` points to.
Vec3 forward(const Mat4& world_from_view) {
  const Vec4 f = world_from_view * Vec4{0.0F, 0.0F, -1.0F, 0.0F};
  return Vec3{f.x, f.y, f.z};
}

void expect_near(Vec3 got, Vec3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-5F) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5F) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5F) << what;
}

// Every texel of a point light's six faces holds the reversed depth of the nearest caster at its
// centre, or the cleared 0 where nothing or only the quad's discarded half falls. A directional
// light spawned later draws nothing into its cascade in the frame its shadow view appears (that
// view gets its light key only in the next frame's check, which runs before light preparation);
// from the next frame on the cascade holds the projection through the cascade's own matrices.
TEST(ShadowPixels, CubeFacesAndCascadeHoldTheProjectedDepthsOfTheCasters) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = shadow_app(probe);
  const auto [camera, image] = spawn_camera(app, CAMERA_EYE, CAMERA_TURN);
  const std::vector<Caster> casters{CUBE, masked_quad()};
  (void)spawn_caster(app, casters[0], opaque_material(app));
  (void)spawn_caster(app, casters[1], mask_material(app));
  (void)spawn_point_light(app);

  const auto faces_drawn = [](const ShadowFrame& frame) {
    const auto faces = drawn(frame, false);
    return faces.size() == 6 &&
           std::count_if(faces.begin(), faces.end(), [](const ShadowRead& f) { return any_depth(f); }) >= 5;
  };
  const auto first = run_until(app, *probe, faces_drawn);
  ASSERT_TRUE(first.has_value()) << "the point light's faces were never drawn";

  // The faces look where the cube-face table says, from the light.
  constexpr std::array<Vec3, 6> LOOKS{Vec3{1, 0, 0},  Vec3{-1, 0, 0}, Vec3{0, 1, 0},
                                      Vec3{0, -1, 0}, Vec3{0, 0, -1}, Vec3{0, 0, 1}};
  std::vector<std::size_t> cube_texels(6, 0), quad_texels(6, 0), discarded_texels(6, 0);
  for (const ShadowRead& face : drawn(probe->frame(*first), false)) {
    const std::uint32_t f = *face.face();
    SCOPED_TRACE("face " + std::to_string(f));
    ASSERT_EQ(face.size, POINT_SIZE);
    expect_near(forward(face.world_from_view), LOOKS[f], "face direction");
    const Comparison c = compare(face, casters);
    EXPECT_EQ(c.wrong, 0U) << "depths not as projected on the CPU:" << c.where;
    cube_texels[f] = c.covered[0];
    quad_texels[f] = c.covered[1];
    discarded_texels[f] = c.discarded;
  }
  EXPECT_GT(cube_texels[0], 20U) << "the cube is not in the +x face";
  EXPECT_GT(cube_texels[2], 20U) << "the cube is not in the +y face";
  EXPECT_GT(quad_texels[3], 100U) << "the quad's kept half is not in the -y face";
  EXPECT_GT(discarded_texels[3], 100U) << "the quad's discarded half is not in the -y face";

  // The directional light appears.
  (void)spawn_directional_light(app);
  // Every frame's cascade view from the first frame that lists one.
  std::vector<std::pair<std::size_t, ShadowRead>> cascades;
  (void)platform::testing::step_until(
      [&] {
        const std::size_t before = probe->count();
        app.update();
        for (std::size_t f = before; f < probe->count(); ++f)
          for (const ShadowRead& read : probe->frame(f))
            if (read.is_directional()) cascades.emplace_back(f, read);
      },
      [&] { return cascades.size() >= 2; });
  ASSERT_GE(cascades.size(), 2U) << "the cascade's shadow view never appeared";
  ASSERT_EQ(cascades[1].first, cascades[0].first + 1) << "one cascade view a frame";
  ASSERT_TRUE(cascades[0].second.has_phase && cascades[1].second.has_phase);
  ASSERT_EQ(cascades[0].second.retained, cascades[1].second.retained);
  EXPECT_FALSE(any_depth(cascades[0].second))
      << "the cascade was drawn in the frame its shadow view appeared";
  const ShadowRead& cascade = cascades[1].second;
  ASSERT_EQ(cascade.size, DIRECTIONAL_SIZE);
  expect_near(forward(cascade.world_from_view), SUN_TURN.mul_vec3(Vec3{0.0F, 0.0F, -1.0F}),
              "cascade direction");
  const Comparison c = compare(cascade, casters);
  EXPECT_EQ(c.wrong, 0U) << "cascade depths not as projected on the CPU in its second frame:" << c.where;
  EXPECT_GT(c.covered[0], 40U) << "the cube covers too little of the cascade";
  EXPECT_GT(c.covered[1], 100U) << "the quad's kept half covers too little of the cascade";
  EXPECT_GT(c.discarded, 100U) << "the quad's discarded half covers too little of the cascade";
}

// The texels of `read` whose eight neighbours are drawn too.
std::vector<std::size_t> inner_texels(const ShadowRead& read) {
  const auto n = static_cast<long>(read.size);
  std::vector<std::size_t> out;
  for (long row = 1; row + 1 < n; ++row)
    for (long column = 1; column + 1 < n; ++column) {
      bool inner = true;
      for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx)
          if (read.depth[static_cast<std::size_t>((row + dy) * n + column + dx)] == 0.0F) inner = false;
      if (inner) out.push_back(static_cast<std::size_t>(row * n + column));
    }
  return out;
}

// The face `face` of the point light in `frame`.
std::optional<ShadowRead> point_face(const ShadowFrame& frame, std::uint32_t face) {
  for (const ShadowRead& read : drawn(frame, false))
    if (read.face() == face) return read;
  return std::nullopt;
}

// A material's constant depth bias reaches its shadow pipelines: with a positive bias every depth
// of the cube in the point light's +x face is greater (nearer the light, depths being reversed)
// than without, with a negative one smaller; the cleared texels stay 0. The shift is the bias in
// units of the smallest step of a 32-bit float at the depth of the triangle drawn, 2^(e - 23) with
// e the exponent of its largest depth: between the step at the texel's own depth and at the
// largest depth of the face. The material is changed in place between the three captures, so its
// casters are specialized again.
TEST(ShadowPixels, MaterialDepthBiasMovesTheStoredDepthsInItsSign) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = shadow_app(probe);
  const auto [camera, image] = spawn_camera(app, CAMERA_EYE, CAMERA_TURN);
  const Handle<CasterMaterial> material = opaque_material(app);
  (void)spawn_caster(app, CUBE, material);
  (void)spawn_point_light(app);

  const auto capture = [&](const std::function<bool(const ShadowRead&)>& done) -> std::optional<ShadowRead> {
    const auto first = run_until(app, *probe, [&](const ShadowFrame& frame) {
      const auto face = point_face(frame, 0);
      return face && done(*face);
    });
    if (!first) return std::nullopt;
    return point_face(probe->frame(*first), 0);
  };
  const auto unbiased = capture(any_depth);
  ASSERT_TRUE(unbiased.has_value()) << "the cube was never drawn into the +x face";
  const std::vector<std::size_t> inner = inner_texels(*unbiased);
  ASSERT_GT(inner.size(), 100U);
  std::vector<bool> is_inner(unbiased->depth.size(), false);
  for (const std::size_t t : inner) is_inner[t] = true;
  const float largest = *std::max_element(unbiased->depth.begin(), unbiased->depth.end());

  constexpr float BIAS = 1000.0F;
  ShadowRead previous = *unbiased;
  for (const float bias : {BIAS, -BIAS}) {
    SCOPED_TRACE("bias " + std::to_string(bias));
    app.world().resource_mut<kelvra_asset::Assets<CasterMaterial>>().get_mut(material.id())->depth_bias =
        bias;
    const auto biased = capture([&](const ShadowRead& face) {
      return any_depth(face) && face.depth[inner.front()] != previous.depth[inner.front()];
    });
    ASSERT_TRUE(biased.has_value()) << "the biased pipeline never drew";
    previous = *biased;
    std::size_t wrong = 0;
    std::string where;
    for (std::size_t t = 0; t < unbiased->depth.size(); ++t) {
      const float before = unbiased->depth[t], after = biased->depth[t];
      bool ok = true;
      if (before == 0.0F) {
        ok = after == 0.0F;
      } else if (is_inner[t]) {
        const float shift = after - before;
        const float least = std::abs(bias) * std::ldexp(1.0F, std::ilogb(before) - 23);
        const float most = std::abs(bias) * std::ldexp(1.0F, std::ilogb(largest) - 23);
        ok = (bias > 0.0F ? shift > 0.0F : shift < 0.0F) && std::abs(shift) >= least * 0.99F &&
             std::abs(shift) <= most * 1.01F;
      }
      if (ok) continue;
      if (wrong++ < 4)
        where += " " + std::to_string(t) + ": " + std::to_string(before) + " -> " + std::to_string(after);
    }
    EXPECT_EQ(wrong, 0U) << "depths not moved by the bias:" << where;
  }
}

// One point light seen by two cameras: both cameras list six face views of their own over the same
// six layers, only the first camera's have phases, and each face is rendered in one pass per frame, while the
// directional light's cascade, which follows each camera, is rendered once for each, into a layer
// of its own. The passes are counted in the render diagnostics, which time every pass by its name.
TEST(ShadowPixels, PointLightSeenByTwoCamerasIsRenderedOncePerFrame) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = shadow_app(probe, true);
  const auto [first_camera, first_image] = spawn_camera(app, CAMERA_EYE, CAMERA_TURN, 0);
  const auto [second_camera, second_image] =
      spawn_camera(app, Vec3{3.0F, 1.0F, 12.0F}, Quat::from_rotation_y(0.2F), 1);
  const std::vector<Caster> casters{CUBE};
  (void)spawn_caster(app, CUBE, opaque_material(app));
  (void)spawn_point_light(app);
  (void)spawn_directional_light(app);

  const auto passes = [](const kelvra_render::diagnostic::internal::RenderDiagnostics& diagnostics,
                         const std::string& name) {
    return std::count_if(diagnostics.begin(), diagnostics.end(), [&](const auto& d) {
      return d.path.find("/" + name + "/") != std::string::npos && d.path.ends_with("/elapsed_cpu");
    });
  };
  const std::string cascade_pass = "shadow_directional_light_0_cascade_0";
  const auto first = run_until(app, *probe, [&](const ShadowFrame& frame) {
    const auto diagnostics = probe->latest_diagnostics();
    return drawn(frame, false).size() >= 6 && any_depth(*point_face(frame, 0)) &&
           drawn(frame, true).size() == 2 && diagnostics && passes(*diagnostics, cascade_pass) > 0;
  });
  ASSERT_TRUE(first.has_value()) << "the shadow maps were never drawn and timed";
  const ShadowFrame frame = probe->frame(*first);

  std::array<std::vector<const ShadowRead*>, 2> faces, cascades;
  for (const ShadowRead& read : frame) {
    ASSERT_TRUE(read.camera == first_camera || read.camera == second_camera);
    const std::size_t c = read.camera == first_camera ? 0 : 1;
    (read.is_directional() ? cascades : faces)[c].push_back(&read);
  }
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(faces[c].size(), 6U) << "camera " << c;
    ASSERT_EQ(cascades[c].size(), 1U) << "camera " << c;
  }
  for (std::uint32_t f = 0; f < 6; ++f) {
    SCOPED_TRACE("face " + std::to_string(f));
    const ShadowRead& mine = *faces[0][f];
    const ShadowRead& theirs = *faces[1][f];
    ASSERT_EQ(mine.face(), f);
    ASSERT_EQ(theirs.face(), f);
    // Each camera view has face views of its own, over the same attachment.
    EXPECT_NE(mine.view, theirs.view);
    EXPECT_TRUE(mine.attachment == theirs.attachment)
        << "the cameras' face views render into different layers";
    EXPECT_TRUE(mine.has_phase);
    EXPECT_FALSE(theirs.has_phase) << "the second camera's face view would be drawn again";
    EXPECT_EQ(compare(mine, casters).wrong, 0U);
  }
  // Each camera view's cascade has its own attachment, phase and layer of the directional map, so
  // after the frame each layer still holds the depths its own camera's cascade projected: the
  // second camera's pass clears and draws only its own layer.
  EXPECT_FALSE(cascades[0][0]->attachment == cascades[1][0]->attachment);
  EXPECT_TRUE(cascades[0][0]->has_phase && cascades[1][0]->has_phase);
  EXPECT_FALSE(cascades[0][0]->clip_from_world == cascades[1][0]->clip_from_world);
  EXPECT_NE(cascades[0][0]->depth, cascades[1][0]->depth);
  for (std::size_t c = 0; c < 2; ++c)
    EXPECT_EQ(compare(*cascades[c][0], casters).wrong, 0U) << "camera " << c;

  // The frames since then, as timed.
  for (int i = 0; i < 3; ++i) app.update();
  const auto diagnostics = probe->latest_diagnostics();
  ASSERT_TRUE(diagnostics.has_value());
  for (std::uint32_t f = 0; f < 6; ++f) {
    const std::string name = "shadow_point_light_0_" + std::string(light::face_index_to_name(f));
    EXPECT_EQ(passes(*diagnostics, name), 1) << name;
  }
  EXPECT_EQ(passes(*diagnostics, cascade_pass), 2);
}

}  // namespace kelvra_internal::shadow_pixels_test
