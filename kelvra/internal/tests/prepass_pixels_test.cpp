// What the prepass leaves in its textures, on the software Vulkan driver: apps of the default group
// with a material type of the test's own (a flat colour in the main pass, the default prepass shader
// in the prepass) draw into 32 x 32 images, and a render-world probe reads the view's prepass depth,
// motion-vector, G-buffer and lighting-pass-id textures back after every frame. The pixels are
// compared with what the CPU computes from the cameras' projections and the meshes' transforms.
//
// Orthographic cameras show one world unit per pixel: x from -16 to 16 left to right and y from 16
// to -16 top to bottom.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_core_pipeline/skybox/skybox.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_pbr/material.hpp>
#include <kelvra_pbr/material/opaque_renderer_method.hpp>
#include <kelvra_pbr/material/plugin.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/prepass/pipeline.hpp>
#include <kelvra_pbr/prepass/view_keys.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/base/concat.hpp>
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
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "milestone_support.hpp"

namespace kelvra_internal::prepass_pixels_test {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

// A flat colour in the main pass; no prepass or deferred shaders of its own, so the prepass and
// G-buffer pass draw it with the default prepass shader.
struct FlatMaterial {
  std::array<float, 4> colour{1.0F, 1.0F, 1.0F, 1.0F};
  kelvra_pbr::material::OpaqueRendererMethod opaque_render_method{
      kelvra_pbr::material::OpaqueRendererMethod::Forward};

  static inline kelvra_asset::Handle<kelvra_shader::Shader> fragment;
  static kelvra_shader::ShaderRef fragment_shader() { return fragment; }

  [[nodiscard]] std::uint32_t bind_group_data() const { return 0; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const kelvra_render::renderer::RenderDevice&,
                                                               bool) {
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice&, rr::NoBindGroupParam&,
      bool) const {
    std::vector<std::uint8_t> bytes(sizeof colour);
    std::memcpy(bytes.data(), colour.data(), sizeof colour);
    rr::UnpreparedBindGroup group;
    group.bindings.push_back({0, rr::OwnedData{std::move(bytes)}});
    return group;
  }
};

inline constexpr kelvra_reflect::NamedPath FLAT_PATH =
    KELVRA_NAMED_PATH("kelvra_internal::prepass_pixels_test", "FlatMaterial");

}  // namespace kelvra_internal::prepass_pixels_test

template <>
struct kelvra_reflect::TypePath<kelvra_internal::prepass_pixels_test::FlatMaterial>
    : kelvra_reflect::NamedTypePath<kelvra_internal::prepass_pixels_test::FLAT_PATH> {};

namespace kelvra_internal::prepass_pixels_test {

namespace ms = milestone_support;
namespace cp = kelvra_core_pipeline::prepass;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_mesh::Mesh;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

constexpr std::uint32_t SIZE = 32;
constexpr std::size_t TEXELS = std::size_t{SIZE} * SIZE;

constexpr const char* FLAT_FRAGMENT = R"(
#import kelvra_pbr::forward_io::VertexOutput

@group(#{MATERIAL_BIND_GROUP}) @binding(0) var<uniform> colour: vec4<f32>;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    return colour;
}
)";

constexpr const char* EMBEDDED_FROM = "kelvra/internal/src/prepass_pixels.cpp";

// One frame's prepass textures of one view, as the probe read them after the frame was submitted;
// a texture the view does not have is empty.
struct PrepassFrame {
  std::vector<float> depth;
  std::vector<std::array<float, 2>> motion_vectors;
  std::vector<std::array<std::uint32_t, 4>> deferred;
  std::vector<std::uint32_t> lighting_pass_id;
};

// Everything the render-world probe saw, frame by frame.
struct Probe {
  std::mutex mutex;
  std::vector<std::pair<Entity, PrepassFrame>> frames;
  std::optional<bool> depth_clip_control_supported;

  // The frames of `camera` from the `from`-th on.
  std::vector<PrepassFrame> of(Entity camera, std::size_t from = 0) {
    const std::lock_guard lock(mutex);
    std::vector<PrepassFrame> out;
    std::size_t seen = 0;
    for (const auto& [entity, frame] : frames) {
      if (entity != camera) continue;
      if (seen++ >= from) out.push_back(frame);
    }
    return out;
  }
};

// How the render world is bent for a scenario.
struct Seams {
  // Every view's prepass key also asks for unclipped depth, as a shadow view of a directional light
  // does: the key bit no camera view sets.
  bool unclipped_depth = false;
  // The prepass pipeline emulates unclipped depth in the shader, as on a device without depth-clip
  // control.
  bool without_depth_clip_control = false;
};

PrepassFrame read_frame(const kelvra_render::renderer::RenderDevice& device,
                        const kelvra_render::renderer::RenderQueue& queue,
                        const cp::ViewPrepassTextures& textures) {
  const gpu::Device& gpu_device = device.gpu_device();
  const gpu::Queue& gpu_queue = queue.value();
  PrepassFrame frame;
  if (textures.depth) {
    if (const auto bytes =
            platform::testing::read_texels(gpu_device, gpu_queue, textures.depth->texture.texture.value(), 4);
        bytes && bytes->size() == TEXELS * 4) {
      frame.depth.resize(TEXELS);
      std::memcpy(frame.depth.data(), bytes->data(), bytes->size());
    }
  }
  const auto load = [&](const std::optional<kelvra_render::texture::ColorAttachment>& attachment,
                        ms::TexelKind kind) {
    if (!attachment) return std::vector<std::array<std::uint32_t, 4>>{};
    return ms::load_texels(gpu_device, gpu_queue, attachment->texture.texture.value(), kind)
        .value_or(std::vector<std::array<std::uint32_t, 4>>{});
  };
  for (const auto& texel : load(textures.motion_vectors, ms::TexelKind::Float))
    frame.motion_vectors.push_back({std::bit_cast<float>(texel[0]), std::bit_cast<float>(texel[1])});
  frame.deferred = load(textures.deferred, ms::TexelKind::Uint);
  for (const auto& texel : load(textures.deferred_lighting_pass_id, ms::TexelKind::Uint))
    frame.lighting_pass_id.push_back(texel[0]);
  return frame;
}

// An app drawing `FlatMaterial` meshes, with the probe in its render world and the seams applied.
kelvra_app::App prepass_app(const std::shared_ptr<Probe>& probe, Seams seams = {}) {
  return ms::vulkan_app([probe, seams](kelvra_app::App& app) {
    app.add_plugins(kelvra_pbr::material::MaterialPlugin<FlatMaterial>(true, false));
    FlatMaterial::fragment = kelvra_render::embed_and_load_shader(app, "kelvra_internal", "flat.wgsl",
                                                                  FLAT_FRAGMENT, EMBEDDED_FROM);
    auto* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    using kelvra_render::RenderSystems;
    render_app->add_systems(
        kelvra_render::Render{},
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [probe](kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                        kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                        kelvra_ecs::Query<
                            std::tuple<kelvra_render::sync_world::MainEntity, const cp::ViewPrepassTextures&>>
                            views) {
                  std::vector<std::pair<Entity, PrepassFrame>> read;
                  for (auto [main_entity, textures] : views.iter())
                    read.emplace_back(main_entity, read_frame(*device, *queue, textures));
                  const std::lock_guard lock(probe->mutex);
                  for (auto& frame : read) probe->frames.push_back(std::move(frame));
                }))
            .in_set(RenderSystems(RenderSystems::Cleanup)));
    render_app->add_systems(
        kelvra_render::Render{},
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [probe, seams](kelvra_ecs::ResMut<kelvra_pbr::prepass::PrepassPipeline> pipeline,
                               kelvra_ecs::ResMut<kelvra_pbr::prepass::ViewKeyPrepassCache> keys,
                               kelvra_ecs::ResMut<kelvra_pbr::prepass::ViewPrepassSpecializationTicks> ticks,
                               kelvra_ecs::SystemChangeTick tick) {
                  if (seams.without_depth_clip_control && pipeline->depth_clip_control_supported)
                    pipeline.get_mut().depth_clip_control_supported = false;
                  {
                    const std::lock_guard lock(probe->mutex);
                    probe->depth_clip_control_supported = pipeline->depth_clip_control_supported;
                  }
                  if (!seams.unclipped_depth) return;
                  using Bits = kelvra_pbr::render::mesh::MeshPipelineKey;
                  for (auto& [view, key] : keys.get_mut().keys) {
                    if (key.contains(Bits::UNCLIPPED_DEPTH_ORTHO)) continue;
                    key |= Bits::UNCLIPPED_DEPTH_ORTHO;
                    ticks.get_mut().ticks[view] = tick.this_run();
                  }
                }))
            .in_set(RenderSystems(RenderSystems::PrepareAssets))
            .after(kelvra_ecs::system_type_set<
                   &kelvra_pbr::prepass::check_prepass_views_need_specialization>()));
  });
}

// A camera into a new image, without MSAA or tonemapping, with `prepasses` inserted.
template <class... Prepasses>
std::pair<Entity, Handle<Image>> spawn_camera(kelvra_app::App& app,
                                              kelvra_camera::projection::Projection projection,
                                              kelvra_transform::Transform at, Prepasses... prepasses) {
  Handle<Image> image = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const Entity camera =
      app.world()
          .spawn(std::tuple{kelvra_camera::components::Camera3d{},
                            ms::image_camera(image, kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
                            std::move(projection),
                            kelvra_core_pipeline::tonemapping::Tonemapping(
                                kelvra_core_pipeline::tonemapping::Tonemapping::None),
                            kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), at, prepasses...})
          .id();
  return {camera, std::move(image)};
}

kelvra_camera::projection::Projection orthographic() {
  return kelvra_camera::projection::OrthographicProjection::default_3d();
}

template <class T>
Handle<T> add(kelvra_app::App& app, T value) {
  return app.world().resource_mut<kelvra_asset::Assets<T>>().add(std::move(value));
}

Entity spawn_mesh(kelvra_app::App& app, Mesh mesh, FlatMaterial material, kelvra_transform::Transform at) {
  auto mesh_handle = add(app, std::move(mesh));
  auto material_handle = add(app, std::move(material));
  return app.world()
      .spawn(std::tuple{kelvra_mesh::Mesh3d{std::move(mesh_handle)},
                        kelvra_pbr::mesh_material::MeshMaterial3d<FlatMaterial>{std::move(material_handle)},
                        at})
      .id();
}

const std::array<float, 4> WHITE{1.0F, 1.0F, 1.0F, 1.0F};

// Runs frames until `camera`'s frames from `from` on hold one that `done` accepts, followed by
// `confirm` more that it accepts too; answers the first of them, or the latest frame when the
// wait's time limit passed (none without any frame).
std::optional<PrepassFrame> run_until(kelvra_app::App& app, Probe& probe, Entity camera,
                                      const std::function<bool(const PrepassFrame&)>& done,
                                      std::size_t from = 0, int confirm = 2) {
  std::optional<PrepassFrame> found;
  const auto frame = [&] {
    app.update();
    const std::vector<PrepassFrame> frames = probe.of(camera, from);
    int run = 0;
    for (std::size_t f = 0; f < frames.size() && !found; ++f) {
      run = done(frames[f]) ? run + 1 : 0;
      if (run == confirm + 1) found = frames[f - static_cast<std::size_t>(confirm)];
    }
    // The software rasteriser works behind the frames, on threads of its own.
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  if (platform::testing::step_until(frame, [&] { return found.has_value(); })) return found;
  std::vector<PrepassFrame> frames = probe.of(camera, from);
  if (frames.empty()) return std::nullopt;
  return frames.back();
}

// Runs frames until `camera`'s frames from `from` on hold one that `shows`, followed by two more of
// any kind; answers those frames, or the ones drawn when the wait's time limit passed.
std::vector<PrepassFrame> frames_showing(kelvra_app::App& app, Probe& probe, Entity camera, std::size_t from,
                                         const std::function<bool(const PrepassFrame&)>& shows) {
  std::vector<PrepassFrame> frames;
  (void)platform::testing::step_until(
      [&] {
        app.update();
        frames = probe.of(camera, from);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        const auto first = std::find_if(frames.begin(), frames.end(), shows);
        return first != frames.end() && frames.end() - first >= 3;
      });
  return frames;
}

// The world point (x, y) of an orthographic view's pixel centre.
std::array<float, 2> ortho_centre(std::size_t texel) {
  return {static_cast<float>(texel % SIZE) + 0.5F - SIZE / 2.0F,
          SIZE / 2.0F - (static_cast<float>(texel / SIZE) + 0.5F)};
}

// The pixel whose centre is nearest the world point (x, y) of an orthographic view.
std::size_t ortho_texel(float x, float y) {
  return static_cast<std::size_t>(std::floor(SIZE / 2.0F - y)) * SIZE +
         static_cast<std::size_t>(std::floor(x + SIZE / 2.0F));
}

// The ray from a perspective camera at `eye` (not turned) through the centre of `texel`.
Vec3 perspective_ray(const kelvra_camera::projection::PerspectiveProjection& projection, std::size_t texel) {
  const float ndc_x = (static_cast<float>(texel % SIZE) + 0.5F) / SIZE * 2.0F - 1.0F;
  const float ndc_y = 1.0F - (static_cast<float>(texel / SIZE) + 0.5F) / SIZE * 2.0F;
  const float t = std::tan(projection.fov / 2.0F);
  return Vec3{ndc_x * t * projection.aspect_ratio, ndc_y * t, -1.0F};
}

// Where the ray `origin` + s `direction` (s > 0) first meets the cube of edge `edge` placed by
// `at`; none when it misses.
std::optional<float> hit_cube(Vec3 origin, Vec3 direction, float edge,
                              const kelvra_transform::Transform& at) {
  const Quat back = at.rotation.inverse();
  const Vec3 o = back.mul_vec3(origin - at.translation);
  const Vec3 d = back.mul_vec3(direction);
  float near = -std::numeric_limits<float>::infinity(), far = std::numeric_limits<float>::infinity();
  const float h = edge / 2.0F;
  const std::array<float, 3> os{o.x, o.y, o.z}, ds{d.x, d.y, d.z};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (std::abs(ds[axis]) < 1e-9F) {
      if (std::abs(os[axis]) > h) return std::nullopt;
      continue;
    }
    float a = (-h - os[axis]) / ds[axis], b = (h - os[axis]) / ds[axis];
    if (a > b) std::swap(a, b);
    near = std::max(near, a);
    far = std::min(far, b);
  }
  if (near > far || near <= 0.0F) return std::nullopt;
  return near;
}

// A depth prepass of a turned cube seen by a perspective camera holds, at each pixel centre, the
// reversed depth of the cube's nearest surface there through the camera's projection; pixels off
// the cube keep the cleared far depth 0.
TEST(PrepassPixels, DepthPrepassHoldsTheProjectedDepthsOfACube) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = prepass_app(probe);
  kelvra_camera::projection::PerspectiveProjection projection;
  projection.update(SIZE, SIZE);
  const Vec3 eye{0.0F, 0.0F, 10.0F};
  const auto [camera, image] = spawn_camera(
      app, projection, kelvra_transform::Transform::from_xyz(eye.x, eye.y, eye.z), cp::DepthPrepass{});
  const float edge = 5.0F;
  kelvra_transform::Transform at = kelvra_transform::Transform::from_xyz(0.5F, -0.25F, 1.0F);
  at.rotation = Quat::from_rotation_y(0.6F) * Quat::from_rotation_x(0.4F);
  (void)spawn_mesh(app, ms::cube(edge, [](float) { return WHITE; }), FlatMaterial{}, at);

  // The expected depth of every pixel, and whether its neighbourhood is all on or all off the cube
  // (pixels on the outline are left out: the rasteriser's coverage rule decides them).
  const Mat4 clip_from_view = projection.get_clip_from_view();
  std::vector<std::optional<float>> expected(TEXELS);
  std::vector<bool> decided(TEXELS, true);
  for (std::size_t t = 0; t < TEXELS; ++t) {
    const Vec3 ray = perspective_ray(projection, t);
    if (const auto s = hit_cube(eye, ray, edge, at)) {
      const Vec4 clip = clip_from_view * Vec4{ray.x * *s, ray.y * *s, ray.z * *s, 1.0F};
      expected[t] = clip.z / clip.w;
    }
  }
  for (std::size_t t = 0; t < TEXELS; ++t) {
    const std::size_t x = t % SIZE, y = t / SIZE;
    for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      const auto nx = static_cast<std::size_t>(static_cast<long>(x) + dx),
                 ny = static_cast<std::size_t>(static_cast<long>(y) + dy);
      if (nx >= SIZE || ny >= SIZE) continue;
      if (expected[ny * SIZE + nx].has_value() != expected[t].has_value()) decided[t] = false;
    }
  }

  const auto drawn = [&](const PrepassFrame& frame) {
    return frame.depth.size() == TEXELS && frame.depth[TEXELS / 2 + SIZE / 2] > 0.0F;
  };
  const auto frame = run_until(app, *probe, camera, drawn);
  ASSERT_TRUE(frame.has_value() && drawn(*frame)) << "no depth prepass of the cube read back";
  std::size_t covered = 0, wrong = 0;
  std::string where;
  for (std::size_t t = 0; t < TEXELS; ++t) {
    if (!decided[t]) continue;
    const float want = expected[t].value_or(0.0F);
    covered += expected[t].has_value() ? 1 : 0;
    // The depths are near / distance, about 0.01 here: a relative tolerance of 1e-4.
    if (std::abs(frame->depth[t] - want) <= 1e-6F + 1e-4F * want) continue;
    if (wrong++ < 5)
      where += " (" + std::to_string(t % SIZE) + ", " + std::to_string(t / SIZE) +
               "): " + std::to_string(frame->depth[t]) + " for " + std::to_string(want);
  }
  EXPECT_GT(covered, TEXELS / 8) << "the cube covers too little of the view to tell";
  EXPECT_EQ(wrong, 0U) << "depths not as projected on the CPU:" << where;
}

// Motion vectors of an orthographic view, one unit per pixel. A square that stays still reads
// (0, 0); in the one frame after two squares jump, one by a quarter of the view's width to the right
// and one by a quarter of its height up, they read (0.25, 0) and (0, -0.25): texture coordinates, v
// running down. The frames after that read (0, 0) again. Both squares are in view before they jump:
// a mesh that comes into view has no last-frame transform when instances are built on the GPU.
TEST(PrepassPixels, MotionVectorsOfStillAndMovedMeshes) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = prepass_app(probe);
  const auto [camera, image] =
      spawn_camera(app, orthographic(), kelvra_transform::Transform::from_xyz(0, 0, 10), cp::DepthPrepass{},
                   cp::MotionVectorPrepass{});
  constexpr float Q = SIZE / 4.0F;
  struct Square {
    const char* name;
    float x, y;                  // where it ends up
    float from_x, from_y;        // where it starts
    std::array<float, 2> moved;  // its motion vector in the frame after the jump
  };
  const Square squares[] = {{"still", -8, 8, -8, 8, {0.0F, 0.0F}},
                            {"right by a quarter width", 8, 8, 8 - Q, 8, {0.25F, 0.0F}},
                            {"up by a quarter height", 8, -8, 8, -8 - Q, {0.0F, -0.25F}}};
  std::vector<Entity> entities;
  for (const Square& s : squares)
    entities.push_back(spawn_mesh(app, ms::square(8, 8, WHITE), FlatMaterial{},
                                  kelvra_transform::Transform::from_xyz(s.from_x, s.from_y, 0)));

  // The pixels inside each square, away from its edges, and those outside every square.
  const auto inside = [&](const Square& s, std::size_t t) {
    const auto [x, y] = ortho_centre(t);
    return std::abs(x - s.x) < 3.0F && std::abs(y - s.y) < 3.0F;
  };
  const auto covered = [](const PrepassFrame& frame, std::size_t t) {
    return frame.depth.size() == TEXELS && frame.depth[t] > 0.0F;
  };
  const auto expect_vectors = [&](const PrepassFrame& frame, bool after_jump, const char* when) {
    ASSERT_EQ(frame.motion_vectors.size(), TEXELS) << when;
    for (const Square& s : squares) {
      std::size_t wrong = 0;
      std::string where;
      const std::array<float, 2> want = after_jump ? s.moved : std::array<float, 2>{0.0F, 0.0F};
      for (std::size_t t = 0; t < TEXELS; ++t) {
        if (!inside(s, t)) continue;
        const auto& got = frame.motion_vectors[t];
        if (std::abs(got[0] - want[0]) <= 1e-3F && std::abs(got[1] - want[1]) <= 1e-3F) continue;
        if (wrong++ < 3)
          where += platform::base::concat(" ", std::to_string(t), ": (", std::to_string(got[0]), ", ",
                                          std::to_string(got[1]), ")");
      }
      EXPECT_EQ(wrong, 0U) << when << ", " << s.name << ": expected (" << want[0] << ", " << want[1] << ")"
                           << where;
    }
  };

  // Before the jump: the right square is short of the pixel it jumps to.
  const std::size_t still = ortho_texel(squares[0].x, squares[0].y);
  const std::size_t right = ortho_texel(squares[1].x, squares[1].y);
  const auto before = run_until(app, *probe, camera, [&](const PrepassFrame& frame) {
    return covered(frame, still) && !covered(frame, right) && frame.motion_vectors.size() == TEXELS;
  });
  ASSERT_TRUE(before.has_value() && covered(*before, still)) << "the still square was never drawn";
  {
    const std::array<float, 2> mv = before->motion_vectors[still];
    EXPECT_NEAR(mv[0], 0.0F, 1e-3F);
    EXPECT_NEAR(mv[1], 0.0F, 1e-3F);
  }

  const std::size_t seen = probe->of(camera).size();
  for (std::size_t i = 1; i < 3; ++i)
    app.world()
        .entity_mut(entities[i])
        .insert(kelvra_transform::Transform::from_xyz(squares[i].x, squares[i].y, 0));
  // Frames drawn after the jump: the first that shows the moved squares holds the jump, the
  // following ones hold no motion.
  const std::vector<PrepassFrame> after =
      frames_showing(app, *probe, camera, seen, [&](const PrepassFrame& f) { return covered(f, right); });
  const auto first =
      std::find_if(after.begin(), after.end(), [&](const PrepassFrame& f) { return covered(f, right); });
  ASSERT_NE(first, after.end()) << "the moved squares were never drawn";
  ASSERT_TRUE(covered(*first, ortho_texel(squares[2].x, squares[2].y))) << "the two squares were drawn apart";
  expect_vectors(*first, true, "the frame after the jump");
  ASSERT_GE(after.end() - first, 3);
  expect_vectors(*(first + 2), false, "two frames later");
}

// The default deferred shader, for a material drawn deferred without a deferred shader of its own,
// writes the placeholder G-buffer texel (0, magenta packed in the shared-exponent format, 0, 0)
// and lighting-pass id 1 into every pixel of the mesh, and leaves the rest cleared.
TEST(PrepassPixels, DefaultDeferredShaderWritesMagentaAndLightingPassIdOne) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = prepass_app(probe);
  const auto [camera, image] = spawn_camera(
      app, orthographic(), kelvra_transform::Transform::from_xyz(0, 0, 10), cp::DeferredPrepass{});
  FlatMaterial deferred;
  deferred.opaque_render_method =
      kelvra_pbr::material::OpaqueRendererMethod(kelvra_pbr::material::OpaqueRendererMethod::Deferred);
  (void)spawn_mesh(app, ms::cube(12, [](float) { return WHITE; }), deferred,
                   kelvra_transform::Transform::from_xyz(2, 0, 0));

  // (1, 0, 1) in the shared-exponent format, worked by hand: exponent field 16 (bits 27 to 31) scales
  // the 9-bit mantissas by 2^(16 - 15 - 9) = 1 / 256, so 1.0 is the mantissa 256 (red in bits 0 to
  // 8, blue in bits 18 to 26).
  constexpr std::uint32_t MAGENTA = (16U << 27) | (256U << 18) | (0U << 9) | 256U;
  const std::size_t centre = ortho_texel(2, 0);
  const auto frame = run_until(app, *probe, camera, [&](const PrepassFrame& f) {
    return f.deferred.size() == TEXELS && f.lighting_pass_id.size() == TEXELS &&
           f.lighting_pass_id[centre] != 0;
  });
  ASSERT_TRUE(frame.has_value() && frame->deferred.size() == TEXELS &&
              frame->lighting_pass_id.size() == TEXELS)
      << "no G-buffer read back";
  std::size_t wrong = 0, inside_count = 0;
  std::string where;
  for (std::size_t t = 0; t < TEXELS; ++t) {
    const auto [x, y] = ortho_centre(t);
    const bool on = std::abs(x - 2.0F) < 5.5F && std::abs(y) < 5.5F;
    const bool off = std::abs(x - 2.0F) > 6.5F || std::abs(y) > 6.5F;
    if (!on && !off) continue;
    inside_count += on ? 1 : 0;
    // Cleared texels: zero in the three words the clear colour's zero channels give.
    const std::array<std::uint32_t, 4> want =
        on ? std::array<std::uint32_t, 4>{0, MAGENTA, 0, 0}
           : std::array<std::uint32_t, 4>{0, 0, 0, frame->deferred[t][3]};
    const std::uint32_t want_id = on ? 1 : 0;
    if (frame->deferred[t] == want && frame->lighting_pass_id[t] == want_id) continue;
    if (wrong++ < 3)
      where += " " + std::to_string(t) + ": (" + std::to_string(frame->deferred[t][0]) + ", " +
               std::to_string(frame->deferred[t][1]) + ", " + std::to_string(frame->deferred[t][2]) + ", " +
               std::to_string(frame->deferred[t][3]) + ") id " + std::to_string(frame->lighting_pass_id[t]);
  }
  EXPECT_GT(inside_count, 0U);
  EXPECT_EQ(wrong, 0U) << "G-buffer texels not as the default shader writes them:" << where;
}

struct DepthClipCase {
  const char* name;
  bool emulated;
};

// An orthographic depth prepass whose key asks for unclipped depth keeps a quad that reaches in
// front of the near plane: where it is nearer than the near plane its depth is the near depth 1.0,
// behind it the projected depth. On a device with depth-clip control the pipeline turns clipping
// off; emulated, the shader writes depths above 1.0 that the fragment-depth output clamps.
TEST(PrepassPixels, OrthographicUnclippedDepthKeepsGeometryBeforeTheNearPlaneAtOne) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  for (const DepthClipCase c :
       {DepthClipCase{"depth-clip control", false}, DepthClipCase{"emulated", true}}) {
    SCOPED_TRACE(c.name);
    auto probe = std::make_shared<Probe>();
    kelvra_app::App app = prepass_app(probe, Seams{true, c.emulated});
    const float eye_z = 10.0F;
    const auto [camera, image] = spawn_camera(
        app, orthographic(), kelvra_transform::Transform::from_xyz(0, 0, eye_z), cp::DepthPrepass{});
    // A 20 x 16 quad in the camera's plane turned 30 degrees about y: its left edge 5 units behind
    // the camera, its right edge 5 in front of it.
    kelvra_transform::Transform at = kelvra_transform::Transform::from_xyz(0, 0, eye_z);
    const float angle = std::numbers::pi_v<float> / 6.0F;
    at.rotation = Quat::from_rotation_y(angle);
    (void)spawn_mesh(app, ms::square(20, 16, WHITE), FlatMaterial{}, at);

    kelvra_camera::projection::OrthographicProjection projection =
        kelvra_camera::projection::OrthographicProjection::default_3d();
    projection.update(SIZE, SIZE);
    const Mat4 clip_from_view = projection.get_clip_from_view();
    const float half_width = 10.0F * std::cos(angle);
    const auto frame = run_until(app, *probe, camera, [&](const PrepassFrame& f) {
      return f.depth.size() == TEXELS && f.depth[ortho_texel(-half_width + 2, 0)] > 0.0F &&
             f.depth[ortho_texel(half_width - 2, 0)] > 0.0F;
    });
    ASSERT_TRUE(frame.has_value() && frame->depth.size() == TEXELS) << "no depth read back";
    {
      const std::lock_guard lock(probe->mutex);
      ASSERT_TRUE(probe->depth_clip_control_supported.has_value());
      EXPECT_EQ(*probe->depth_clip_control_supported, !c.emulated);
    }
    std::size_t near_pixels = 0, far_pixels = 0, wrong = 0;
    std::string where;
    for (std::size_t t = 0; t < TEXELS; ++t) {
      const auto [x, y] = ortho_centre(t);
      if (std::abs(x) > half_width - 1.0F || std::abs(y) > 7.0F) continue;
      // The quad's view-space z at this x: turned about y, x' = x cos a and z' = -x sin a.
      const float view_z = -(x / std::cos(angle)) * std::sin(angle);
      const Vec4 clip = clip_from_view * Vec4{x, y, view_z, 1.0F};
      const float projected = clip.z / clip.w;
      const float want = std::min(projected, 1.0F);
      (projected > 1.0F ? near_pixels : far_pixels) += 1;
      if (std::abs(frame->depth[t] - want) <= 1e-5F) continue;
      if (wrong++ < 5)
        where += " (" + std::to_string(t % SIZE) + ", " + std::to_string(t / SIZE) +
                 "): " + std::to_string(frame->depth[t]) + " for " + std::to_string(want);
    }
    EXPECT_GT(near_pixels, 50U);
    EXPECT_GT(far_pixels, 50U);
    EXPECT_EQ(wrong, 0U) << "depths not as clamped on the CPU:" << where;
  }
}

// The sky's motion vectors in a view with `Skybox` and `MotionVectorPrepass` and no meshes: (0, 0)
// everywhere while the camera holds still; in the frame after it turns, what the sky's prepass
// shader computes from the current and the previous view matrices, at every pixel.
TEST(PrepassPixels, SkyMotionVectorsOfAStillAndATurningCamera) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = prepass_app(probe);
  constexpr std::array<std::array<std::uint8_t, 3>, 6> GREY{
      {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}};
  kelvra_camera::projection::PerspectiveProjection projection;
  projection.update(SIZE, SIZE);
  const Quat before_turn = Quat::from_rotation_y(0.2F);
  const Quat after_turn = Quat::from_rotation_y(0.2F) * Quat::from_rotation_x(0.1F);
  const auto [camera, image] = spawn_camera(
      app, projection, kelvra_transform::Transform::from_rotation(before_turn), cp::MotionVectorPrepass{},
      kelvra_core_pipeline::skybox::Skybox{ms::cube_map(app, GREY), 1000.0F, {}});

  const auto all_still = [](const PrepassFrame& f) {
    if (f.motion_vectors.size() != TEXELS) return false;
    return std::all_of(f.motion_vectors.begin(), f.motion_vectors.end(),
                       [](const auto& mv) { return std::abs(mv[0]) <= 1e-3F && std::abs(mv[1]) <= 1e-3F; });
  };
  // Enough frames for the sky prepass pipeline and the previous view data to be in place.
  const auto still = run_until(app, *probe, camera, all_still, 0, 20);
  ASSERT_TRUE(still.has_value() && all_still(*still)) << "the sky of a still camera moved";

  // The shader's sums: the pixel's point at depth 0 through the current inverse view projection,
  // left homogeneous, back through the previous view projection, x and y taken undivided.
  const Mat4 clip_from_view = projection.get_clip_from_view();
  const Mat4 previous_clip_from_world = clip_from_view * Mat4::from_quat(before_turn).inverse();
  const Mat4 world_from_clip = (clip_from_view * Mat4::from_quat(after_turn).inverse()).inverse();
  std::vector<std::array<float, 2>> expected(TEXELS);
  float largest = 0.0F;
  for (std::size_t t = 0; t < TEXELS; ++t) {
    const float u = (static_cast<float>(t % SIZE) + 0.5F) / SIZE,
                v = (static_cast<float>(t / SIZE) + 0.5F) / SIZE;
    const float cx = u * 2.0F - 1.0F, cy = 1.0F - v * 2.0F;
    const Vec4 previous = previous_clip_from_world * (world_from_clip * Vec4{cx, cy, 0.0F, 1.0F});
    expected[t] = {(cx - previous.x) * 0.5F, (cy - previous.y) * -0.5F};
    largest = std::max({largest, std::abs(expected[t][0]), std::abs(expected[t][1])});
  }
  ASSERT_GT(largest, 0.01F) << "the turn moves the sky too little to tell";

  const std::size_t seen = probe->of(camera).size();
  app.world().entity_mut(camera).insert(kelvra_transform::Transform::from_rotation(after_turn));
  const auto moved = [&](const PrepassFrame& f) {
    return f.motion_vectors.size() == TEXELS && !all_still(f);
  };
  const std::vector<PrepassFrame> after = frames_showing(app, *probe, camera, seen, moved);
  const auto first = std::find_if(after.begin(), after.end(), moved);
  ASSERT_NE(first, after.end()) << "the turn never showed in the sky's motion vectors";
  std::size_t wrong = 0;
  std::string where;
  for (std::size_t t = 0; t < TEXELS; ++t) {
    const auto& got = first->motion_vectors[t];
    // Half-precision texels: about three decimal digits.
    const auto near = [](float a, float b) { return std::abs(a - b) <= 1e-3F + 2e-3F * std::abs(b); };
    if (near(got[0], expected[t][0]) && near(got[1], expected[t][1])) continue;
    if (wrong++ < 5)
      where += " " + std::to_string(t) + ": (" + std::to_string(got[0]) + ", " + std::to_string(got[1]) +
               ") for (" + std::to_string(expected[t][0]) + ", " + std::to_string(expected[t][1]) + ")";
  }
  EXPECT_EQ(wrong, 0U) << "sky motion vectors not as the sky's prepass shader computes them:" << where;
  ASSERT_GE(after.end() - first, 3);
  EXPECT_TRUE(all_still(*(first + 2))) << "the sky still moves two frames after the turn";
}

}  // namespace kelvra_internal::prepass_pixels_test
