// The cube-map sky of whole apps on the software Vulkan driver: 3D cameras with a `Skybox` of a
// cube map made here (one texel a face, each face its own colour) render into small images, and
// the pixels show the face the sky samples for each view direction, turned by the sky's rotation
// and scaled by its brightness times the camera's exposure. Views with prepasses draw the sky too,
// and those that write motion vectors get the sky prepass pipeline made.
//
// The faces are sampled with nearest filtering: the driver filters cube maps across face edges, so
// a linear filter would blend each one-texel face with its neighbours everywhere but at its centre.

#include <gtest/gtest.h>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/skybox/prepass.hpp>
#include <kelvra_core_pipeline/skybox/skybox.hpp>
#include <kelvra_core_pipeline/skybox/view_components.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/quat.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "milestone_support.hpp"

namespace kelvra_internal::skybox_pixels_test {

namespace ms = milestone_support;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace sky = kelvra_core_pipeline::skybox;
namespace prepass = kelvra_core_pipeline::prepass;
using kelvra_asset::Handle;
using kelvra_image::Image;
using vecmath::Quat;

constexpr std::uint32_t SIZE = 32;
constexpr int TOLERANCE = 2;
constexpr float PI = std::numbers::pi_v<float>;

// The cube's layers in order, as sRGB bytes: mid-tones, so that a sky too bright or too dark shows.
enum Face : std::uint8_t { POSITIVE_X, NEGATIVE_X, POSITIVE_Y, NEGATIVE_Y, POSITIVE_Z, NEGATIVE_Z };
constexpr std::array<std::array<std::uint8_t, 3>, 6> FACES{{
    {200, 60, 60},
    {60, 200, 200},
    {60, 200, 60},
    {200, 60, 200},
    {60, 60, 200},
    {200, 200, 60},
}};
constexpr const char* FACE_NAMES[] = {"+x", "-x", "+y", "-y", "+z", "-z"};

// The brightness that the exposure of a camera without `Exposure` turns into 1.
constexpr float UNIT_BRIGHTNESS = 1.0F / sky::DEFAULT_SKYBOX_EXPOSURE;

double srgb_to_linear(std::uint8_t byte) {
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The RGBA bytes a sky texel of `face` comes out at once its linear colour is scaled by `scale`.
std::array<std::uint8_t, 4> seen(Face face, double scale) {
  std::array<std::uint8_t, 4> texel{0, 0, 0, 255};
  for (std::size_t c = 0; c < 3; ++c) texel[c] = ms::srgb_byte(srgb_to_linear(FACES[face][c]) * scale);
  return texel;
}

Handle<Image> cube_map(kelvra_app::App& app) { return ms::cube_map(app, FACES); }

// A 3D camera at the origin turned by `rotation` (from looking down -z), drawing `skybox` into a
// new image without MSAA or tonemapping.
struct SkyCamera {
  kelvra_ecs::Entity entity;
  Handle<Image> image;
};
SkyCamera spawn_sky_camera(kelvra_app::App& app, Quat rotation, sky::Skybox skybox) {
  Handle<Image> image = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const kelvra_ecs::Entity entity =
      app.world()
          .spawn(std::tuple{kelvra_camera::components::Camera3d{},
                            ms::image_camera(image, kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
                            kelvra_core_pipeline::tonemapping::Tonemapping(
                                kelvra_core_pipeline::tonemapping::Tonemapping::None),
                            kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off),
                            kelvra_transform::Transform::from_rotation(rotation), std::move(skybox)})
          .id();
  return {entity, std::move(image)};
}

// Which pixels show which face: one face over the whole image, or `first` on the left (top) half
// and `second` on the right (bottom) half.
enum class Split : std::uint8_t { None, LeftRight, TopBottom };
struct Layout {
  Face first;
  Face second = first;
  Split split = Split::None;
};

std::vector<std::uint8_t> expected_picture(Layout layout, double scale) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      const bool second = (layout.split == Split::LeftRight && x >= SIZE / 2) ||
                          (layout.split == Split::TopBottom && y >= SIZE / 2);
      const auto texel = seen(second ? layout.second : layout.first, scale);
      out.insert(out.end(), texel.begin(), texel.end());
    }
  }
  return out;
}

std::string describe(Layout layout) {
  if (layout.split == Split::None) return FACE_NAMES[layout.first];
  return std::string(FACE_NAMES[layout.first]) + (layout.split == Split::LeftRight ? " left, " : " top, ") +
         FACE_NAMES[layout.second] + (layout.split == Split::LeftRight ? " right" : " bottom");
}

// Reads `image` back until it shows `layout` at `scale` steadily, and checks that it does.
void expect_sky(kelvra_app::App& app, const Handle<Image>& image, Layout layout, double scale) {
  const std::vector<std::uint8_t> expected = expected_picture(layout, scale);
  const ms::ReadbackResult read = ms::read_back_until(
      app, image, 4,
      [&](const std::vector<std::uint8_t>& texels) { return ms::texels_near(texels, expected, TOLERANCE); });
  ASSERT_TRUE(read.texels.has_value()) << "no readback in " << read.frames << " frames";
  std::string why;
  EXPECT_TRUE(ms::texels_near(*read.texels, expected, TOLERANCE, &why))
      << "expected " << describe(layout) << ": " << why;
  EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, not steady";
}

struct DirectionCase {
  const char* name;
  Quat camera;
  Quat sky_rotation;
  Layout layout;
  // The camera's `Exposure` (none: the default factor) and the sky's brightness, and the linear
  // scale the two make of the faces' colours.
  std::optional<float> exposure_value;
  float brightness;
  double scale;
};

// A camera turned by `Quat::from_rotation_y(a)` looks along (-sin a, 0, -cos a); by
// `from_rotation_x(a)` along (0, sin a, -cos a). The sky samples the cube at the view ray turned by
// the inverse of its rotation, with z negated: looking down -z samples +z.
const Quat IDENTITY = Quat::IDENTITY;
const DirectionCase DIRECTION_CASES[] = {
    {"down -z", IDENTITY, IDENTITY, {POSITIVE_Z}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    {"along +x", Quat::from_rotation_y(-PI / 2), IDENTITY, {POSITIVE_X}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    {"along -x", Quat::from_rotation_y(PI / 2), IDENTITY, {NEGATIVE_X}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    {"up +y", Quat::from_rotation_x(PI / 2), IDENTITY, {POSITIVE_Y}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    {"down -y", Quat::from_rotation_x(-PI / 2), IDENTITY, {NEGATIVE_Y}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    {"along +z", Quat::from_rotation_y(PI), IDENTITY, {NEGATIVE_Z}, std::nullopt, UNIT_BRIGHTNESS, 1.0},
    // Half way between two faces: the face edge runs through the middle of the image, and the
    // side nearer each axis shows its face (the image is neither mirrored nor upside down).
    {"between -z and +x",
     Quat::from_rotation_y(-PI / 4),
     IDENTITY,
     {POSITIVE_Z, POSITIVE_X, Split::LeftRight},
     std::nullopt,
     UNIT_BRIGHTNESS,
     1.0},
    {"between -z and +y",
     Quat::from_rotation_x(PI / 4),
     IDENTITY,
     {POSITIVE_Y, POSITIVE_Z, Split::TopBottom},
     std::nullopt,
     UNIT_BRIGHTNESS,
     1.0},
    // The sky turned 90° about x brings its -y direction to -z.
    {"sky turned about x",
     IDENTITY,
     Quat::from_rotation_x(PI / 2),
     {NEGATIVE_Y},
     std::nullopt,
     UNIT_BRIGHTNESS,
     1.0},
    // The sky turned 90° about y brings its +z direction to +x, where the camera looks.
    {"sky turned about y, camera along +x",
     Quat::from_rotation_y(-PI / 2),
     Quat::from_rotation_y(PI / 2),
     {NEGATIVE_Z},
     std::nullopt,
     UNIT_BRIGHTNESS,
     1.0},
    // The camera's own exposure, 2^0 / 1.2, times a brightness of 0.6 halves the faces' colours.
    {"own exposure, half as bright", IDENTITY, IDENTITY, {POSITIVE_Z}, 0.0F, 0.6F, 0.5},
    {"default exposure, a quarter as bright",
     Quat::from_rotation_y(-PI / 2),
     IDENTITY,
     {POSITIVE_X},
     std::nullopt,
     UNIT_BRIGHTNESS / 4.0F,
     0.25},
};

TEST(SkyboxPixels, EachViewDirectionShowsTheFaceTheSkySamplesThere) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  const Handle<Image> cube = cube_map(app);
  std::vector<SkyCamera> cameras;
  for (const DirectionCase& c : DIRECTION_CASES) {
    cameras.push_back(spawn_sky_camera(app, c.camera, sky::Skybox{cube, c.brightness, c.sky_rotation}));
    if (c.exposure_value)
      app.world()
          .entity_mut(cameras.back().entity)
          .insert(kelvra_camera::camera::Exposure{*c.exposure_value});
  }
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    SCOPED_TRACE(DIRECTION_CASES[i].name);
    expect_sky(app, cameras[i].image, DIRECTION_CASES[i].layout, DIRECTION_CASES[i].scale);
  }
}

// What a render-world system saw of a sky view in the latest frame.
struct SkyView {
  kelvra_ecs::Entity main_entity;
  std::string sky_pipeline;      // "made", "queued", "not processed", "none" or the compile error
  std::string prepass_pipeline;  // the same for the sky prepass pipeline
};
struct SkyProbe {
  std::mutex mutex;
  std::vector<SkyView> views;

  std::optional<SkyView> find(kelvra_ecs::Entity main_entity) {
    const std::lock_guard lock(mutex);
    for (const SkyView& view : views)
      if (view.main_entity == main_entity) return view;
    return std::nullopt;
  }
};

std::string pipeline_state(const rr::PipelineCache& cache, const rr::CachedRenderPipelineId* id) {
  if (id == nullptr) return "none";
  const rr::CachedPipelineState* state = cache.get_render_pipeline_state(*id);
  if (state == nullptr) return "not processed";
  if (const auto* error = state->error()) return error->to_string();
  return state->is_queued() ? "queued" : "made";
}

// Adds to the render sub-app a system that records every sky view into `probe` once the frame's
// pipelines are processed.
void add_sky_probe(kelvra_app::App& app, std::shared_ptr<SkyProbe> probe) {
  using kelvra_ecs::Option;
  app.get_sub_app_mut(kelvra_render::RenderApp{})
      ->add_systems(
          kelvra_render::Render{},
          kelvra_ecs::into_configs(
              kelvra_ecs::into_system(
                  [probe](
                      kelvra_ecs::Res<rr::PipelineCache> cache,
                      kelvra_ecs::Query<std::tuple<kelvra_render::sync_world::MainEntity,
                                                   Option<const sky::SkyboxPipelineId&>,
                                                   Option<const sky::prepass::RenderSkyboxPrepassPipeline&>>,
                                        kelvra_ecs::With<sky::Skybox>>
                          views) {
                    std::vector<SkyView> seen_views;
                    for (auto [main_entity, sky_id, prepass_id] : views.iter()) {
                      seen_views.push_back({main_entity,
                                            pipeline_state(*cache, sky_id ? &sky_id->id : nullptr),
                                            pipeline_state(*cache, prepass_id ? &prepass_id->id : nullptr)});
                    }
                    const std::lock_guard lock(probe->mutex);
                    probe->views = std::move(seen_views);
                  }))
              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
}

struct PrepassCase {
  const char* name;
  bool depth, normal, motion_vectors;
};

// Only views that write motion vectors get the sky prepass pipeline; a normal target adds the normal
// slot to it. Its draw also needs the previous frame's view uniforms, which nothing in the default
// group writes yet: that the pipeline is made shows its shader's imports resolve.
const PrepassCase PREPASS_CASES[] = {
    {"depth", true, false, false},
    {"motion vectors", false, false, true},
    {"depth, normals and motion vectors", true, true, true},
};

TEST(SkyboxPixels, ViewsWithPrepassesDrawTheSkyAndMakeTheSkyPrepassPipeline) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<SkyProbe>();
  kelvra_app::App app = ms::vulkan_app([probe](kelvra_app::App& app) { add_sky_probe(app, probe); });
  const Handle<Image> cube = cube_map(app);
  std::vector<SkyCamera> cameras;
  for (const PrepassCase& c : PREPASS_CASES) {
    cameras.push_back(
        spawn_sky_camera(app, Quat::from_rotation_y(-PI / 2), sky::Skybox{cube, UNIT_BRIGHTNESS, {}}));
    auto entity = app.world().entity_mut(cameras.back().entity);
    if (c.depth) entity.insert(prepass::DepthPrepass{});
    if (c.normal) entity.insert(prepass::NormalPrepass{});
    if (c.motion_vectors) entity.insert(prepass::MotionVectorPrepass{});
  }
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const PrepassCase& c = PREPASS_CASES[i];
    SCOPED_TRACE(c.name);
    expect_sky(app, cameras[i].image, {POSITIVE_X}, 1.0);
    const std::optional<SkyView> view = probe->find(cameras[i].entity);
    ASSERT_TRUE(view.has_value()) << "no sky view in the render world";
    EXPECT_EQ(view->sky_pipeline, "made");
    if (c.motion_vectors) {
      EXPECT_EQ(view->prepass_pipeline, "made");
    } else {
      EXPECT_EQ(view->prepass_pipeline, "none");
    }
  }
}

}  // namespace kelvra_internal::skybox_pixels_test
