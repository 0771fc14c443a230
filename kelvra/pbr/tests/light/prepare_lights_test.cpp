// Light preparation: the views' light blocks, the order and budgets of the lights and their
// clusterable-object records, the shadow maps and the shadow view entities of every camera view.

#include "kelvra_pbr/render/light/prepare.hpp"

#include "../render/render_device_support.hpp"
#include "light_block_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace prepare_lights_test {

namespace gpu = platform::gpu;
namespace light = kelvra_pbr::render::light;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_pbr::cluster::ExtractedClusterConfig;
using kelvra_pbr::cluster::GlobalClusterableObjectMeta;
using kelvra_pbr::cluster::GpuClusterableObject;
using kelvra_render::MainEntity;
using kelvra_render::view::ExtractedView;
using light::ExtractedDirectionalLight;
using light::ExtractedPointLight;
using light::GpuLights;
using light::LightEntity;
using light::LightViewEntities;
using light::ShadowView;
using light::ViewLightEntities;
using Phases = kelvra_render::render_phase::ViewBinnedRenderPhases<light::Shadow>;
using vecmath::Vec3;

// Distance between the light blocks of two views: the 4064 bytes of a block rounded up to the
// uniform alignment of 256, so 16 x 256 = 4096.
constexpr std::uint32_t STRIDE = 4096;

// The numbers are picked up again by the record checks: intensity 100 scales the colour to (100,
// 50, 25), and range 10 gives an inverse square of 1 / (10 x 10) = 0.01.
ExtractedPointLight point_record(Vec3 position, bool shadows = true) {
  return ExtractedPointLight{{1.0F, 0.5F, 0.25F, 1.0F},
                             100.0F,
                             10.0F,
                             0.5F,
                             kelvra_transform::GlobalTransform::from_xyz(position.x, position.y, position.z),
                             shadows,
                             0.08F,
                             0.002F,
                             0.1F,
                             std::nullopt,
                             false,
                             false,
                             true};
}

// A spot light at the origin turned so that it looks along `forward`.
ExtractedPointLight spot_record(Vec3 forward, float inner, float outer, bool shadows = true) {
  // A spot light is a point record with `spot_light_angles` set; the rest is shared.
  ExtractedPointLight light = point_record({0.0F, 0.0F, 0.0F}, shadows);
  // A light looks along its local -z axis, so the z column of its transform is the opposite of
  // `forward`.
  const Vec3 back = -forward.normalize();
  // The up vector must not be parallel to `back`, or the cross product below is zero and has no
  // direction. For a light looking straight down, `back` is (0, 1, 0), so +z is used as up and
  // `right` becomes (-1, 0, 0).
  const Vec3 up = std::abs(back.y) > 0.9F ? Vec3{0.0F, 0.0F, 1.0F} : Vec3{0.0F, 1.0F, 0.0F};
  const Vec3 right = up.cross(back).normalize();
  light.transform = kelvra_transform::GlobalTransform(
      vecmath::Affine3A(vecmath::Mat3A::from_cols(vecmath::Vec3A(right), vecmath::Vec3A(back.cross(right)),
                                                  vecmath::Vec3A(back)),
                        vecmath::Vec3A(0.0F, 0.0F, 0.0F)));
  light.spot_light_angles = std::pair{inner, outer};
  return light;
}

ExtractedDirectionalLight directional_record(bool shadows, std::size_t bounds) {
  kelvra_light::CascadeShadowConfig config;
  // The default bounds are cleared first, so the light has exactly `bounds` cascades. They end at
  // 10, 20, 30 and so on: 3 gives {10, 20, 30}. The per-view cascades and frusta stay empty here
  // and are filled by `directional_light` below or by the test.
  config.bounds.clear();
  for (std::size_t i = 0; i < bounds; ++i) config.bounds.push_back(10.0F * static_cast<float>(i + 1));
  config.overlap_proportion = 0.2F;
  return ExtractedDirectionalLight{{1.0F, 1.0F, 1.0F, 1.0F},
                                   1000.0F,
                                   {},
                                   false,
                                   true,
                                   std::nullopt,
                                   shadows,
                                   0.02F,
                                   2.5F,
                                   std::move(config),
                                   {},
                                   {},
                                   kelvra_camera::visibility::RenderLayers{},
                                   false,
                                   0.0093F,
                                   1.0F};
}

// A render world on a null device (uniform alignment 256, `layers` texture array layers) with what
// light preparation reads, the light observers and the system itself.
struct LightPreparation {
  // `layers` limits how many shadow maps fit in one array texture, and `level` decides whether
  // shadow views draw indirectly. Everything the system reads is inserted before `prepare` is
  // initialized at the end.
  explicit LightPreparation(std::uint32_t layers = 256,
                            kelvra_render::batching::GpuPreprocessingLevel level =
                                kelvra_render::batching::GpuPreprocessingLevel::WithCulling) {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    limits.max_texture_array_layers = layers;
    gpu.emplace(kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.insert_resource(gpu->device);
    world.insert_resource(gpu->adapter);
    world.insert_resource(gpu->queue);
    light::LightMeta meta;
    // COPY_SRC is only needed by `block`, which copies the buffer back to read what was written.
    meta.gpu_lights_buffer.add_usages(gpu::BufferUsages::COPY_SRC);
    world.insert_resource(std::move(meta));
    // The buffer's form follows what the device supports. `records` relies on it being the storage
    // form.
    world.insert_resource(GlobalClusterableObjectMeta{
        kelvra_pbr::cluster::GpuClusterableObjectBuffer(gpu->device.get_supported_read_only_binding_type(3)), {}});
    world.init_resource<kelvra_render::texture::TextureCache>();
    world.insert_resource(kelvra_light::AmbientLight{});
    world.insert_resource(kelvra_light::PointLightShadowMap{});
    world.insert_resource(kelvra_light::DirectionalLightShadowMap{});
    world.init_resource<Phases>();
    world.init_resource<kelvra_render::camera::SortedCameras>();
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    // This has to come before the first light is spawned: the observers give a light the
    // `LightViewEntities` in which its shadow views are kept.
    light::add_light_view_entity_observers(world);
    (void)prepare.initialize(world);
  }

  // A perspective 3D camera view of 1280 x 720 pixels, appended to the camera order.
  Entity camera(std::optional<kelvra_camera::visibility::RenderLayers> layers = std::nullopt) {
    // The tests build on these numbers: 1280 x 720 pixels over 16 x 9 clusters gives tiles of 80 x
    // 80 pixels, and the near plane is at 0.1.
    ExtractedView view;
    view.viewport = vecmath::UVec4{0, 0, 1280, 720};
    view.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 16.0F / 9.0F, 0.1F);
    const Entity main = world.spawn_empty().id();
    auto spawned = world.spawn(std::tuple{kelvra_camera::Camera3d{}, MainEntity{main}, view,
                                          ExtractedClusterConfig{0.1F, 1000.0F, {16, 9, 24}}});
    if (layers) spawned.insert(*layers);
    const Entity entity = spawned.id();
    // The position in this list matters: blocks are laid out in camera order, cascades take their
    // layers in camera order, and a point light's faces are drawn for the first camera.
    world.resource_mut<kelvra_render::camera::SortedCameras>().field0.push_back(
        kelvra_render::camera::SortedCamera{entity, 0, std::nullopt, false});
    return entity;
  }

  // A point light carries six frusta, one for each cube face, while a spot light has a single one.
  Entity point_light(Vec3 position, bool shadows = true) {
    return spawn_light(std::tuple{point_record(position, shadows), kelvra_camera::primitives::CubemapFrusta{}});
  }
  Entity spot_light(ExtractedPointLight record) {
    return spawn_light(std::tuple{std::move(record), kelvra_camera::primitives::Frustum{}});
  }
  // A directional light with `record`'s bounds and one cascade and frustum per bound for each of
  // `views`.
  Entity directional_light(ExtractedDirectionalLight record, const std::vector<Entity>& views) {
    for (const Entity view : views) {
      for (std::size_t k = 0; k < record.cascade_shadow_config.bounds.size(); ++k) {
        // Cascade k gets a texel size of 0.5 x (k + 1), so 0.5, 1.0, 1.5, and each cascade can be
        // told apart in the block.
        kelvra_light::Cascade cascade;
        cascade.texel_size = 0.5F * static_cast<float>(k + 1);
        record.cascades[view].push_back(cascade);
        kelvra_camera::primitives::Frustum frustum;
        // Half-space 4 is the near one. It starts with a normal of length 2 and a finite distance
        // of 5, so a test can see both being changed in the shadow view's own frustum.
        frustum.half_spaces[4].normal_d = vecmath::Vec4(0.0F, 0.0F, -2.0F, 5.0F);
        record.frusta[view].push_back(frustum);
      }
    }
    return spawn_light(std::tuple{std::move(record)});
  }

  template <class B>
  Entity spawn_light(B bundle) {
    // The light gets a main-world counterpart of its own, which is a different entity from the
    // render-world one returned. The flush lets the observers' work take effect before the next
    // frame.
    const Entity main = world.spawn_empty().id();
    const Entity entity = world.spawn(std::move(bundle)).id();
    world.entity_mut(entity).insert(MainEntity{main});
    world.flush();
    return entity;
  }

  // Runs the system and then applies its queued commands. Tests look at components and spawned
  // views only after that second step. Nothing is extracted here, so the records stay as the test
  // left them from one frame to the next.
  void frame() {
    ASSERT_TRUE(prepare.run(world));
    prepare.apply_deferred(world);
  }

  // The light block of `view` as written this frame.
  std::vector<std::uint8_t> block(Entity view) {
    // A view without an offset has no block, and the caller gets an empty vector.
    const auto* offset = world.entity(view).get<light::ViewLightsUniformOffset>();
    if (offset == nullptr) return {};
    // The whole buffer is read back and the view's 4064 bytes are cut out at its offset, without
    // the padding up to the next stride.
    const auto bytes = light::light_block_support::read_buffer(
        gpu->device.gpu_device(), gpu->queue.value(),
        world.resource<light::LightMeta>().gpu_lights_buffer.buffer()->value());
    return light::light_block_support::slice(bytes, offset->offset, 4064);
  }
  // Offsets are in bytes from the start of a block. Directional light i starts at 400 x i and its
  // cascade k at 80 x k within that. Inside a light, 348 holds the flags, 364 the cascade count
  // and 372 the base layer; inside a cascade, 64 holds the texel size and 68 the far bound. The
  // cascade count of slot 1 is thus at 400 + 364 = 764.
  static std::uint32_t word(const std::vector<std::uint8_t>& block, std::size_t offset) {
    return light::light_block_support::word_at(block, offset);
  }
  static float number(const std::vector<std::uint8_t>& block, std::size_t offset) {
    return std::bit_cast<float>(word(block, offset));
  }

  // `std::get` throws if the buffer has another form, so this works only on a device with storage
  // buffers for these records.
  [[nodiscard]] const std::vector<GpuClusterableObject>& records() {
    return std::get<kelvra_pbr::cluster::GpuClusterableObjectBuffer::Storage>(
               world.resource<GlobalClusterableObjectMeta>().gpu_objects.form())
        .buffer.get();
  }
  // The key is the light's render-world entity, as returned by `spawn_light`, not its
  // `MainEntity`.
  [[nodiscard]] std::size_t index_of(Entity light) {
    return world.resource<GlobalClusterableObjectMeta>().index_by_entity.at(light);
  }
  // The list is ordered: the faces of the point lights, then the spot lights, then the cascades.
  // Tests index into it on that basis.
  [[nodiscard]] const std::vector<Entity>& shadow_views(Entity view) {
    return world.entity(view).get<ViewLightEntities>()->shadow_views;
  }
  // The map of `label` as the first camera binds it, or, on a device that cannot hold the other
  // map at all (fewer than six layers: no bindings), as its shadow views draw into it.
  [[nodiscard]] gpu::TextureDescriptor texture(const char* label) {
    const Entity camera = cameras_seen();
    const bool point = std::string(label) == "point_light_shadow_map_texture";
    if (const auto* bindings = world.entity(camera).get<light::ViewShadowBindings>()) {
      return (point ? bindings->point_light_shadow_map_texture : bindings->directional_light_shadow_map_texture)
          .value()
          .descriptor();
    }
    // The label tells the two maps apart, since views of both kinds are in the same list.
    for (const Entity view : shadow_views(camera)) {
      const gpu::Texture texture = world.entity(view).get<light::ShadowView>()->depth_attachment.view.value().texture();
      if (texture.descriptor().label == std::optional<std::string>(label)) return texture.descriptor();
    }
    // The failure is recorded without ending the test, so an empty descriptor is returned and the
    // caller's own checks fail as well.
    ADD_FAILURE() << "no " << label;
    return {};
  }
  // Returns the first camera of the order. At least one camera must be present, as `front` on an
  // empty list is undefined.
  [[nodiscard]] Entity cameras_seen() {
    return world.resource<kelvra_render::camera::SortedCameras>().field0.front().entity;
  }
  [[nodiscard]] bool alive(Entity entity) { return world.get_entity(entity).has_value(); }

  // Optional because the limits have to be set before the device can be made. Members are
  // destroyed in reverse order, so the device held here goes after the world and the system.
  std::optional<kelvra_pbr::render::device_support::TestRenderDevice> gpu;
  World world;
  // One system object serves all frames of a test, so state it keeps between runs, such as which
  // warnings were already logged, carries over.
  decltype(kelvra_ecs::into_system<&light::prepare_lights>()) prepare =
      kelvra_ecs::into_system<&light::prepare_lights>();
};

// Matches part of the message at warning level only, so a test can count one kind of warning while
// others are logged.
std::size_t count_warnings(const platform::log::CaptureLogs& logs, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.message.find(text) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace prepare_lights_test

using namespace prepare_lights_test;

TEST(PrepareLights, WithoutLightsEveryViewGetsAnEmptyBlockAndTheSmallestShadowMaps) {
  LightPreparation f;
  const Entity a = f.camera();
  const Entity b = f.camera();
  f.frame();
  // A view without lights still gets a full block, with the counts at zero, and not a missing one.
  for (const Entity view : {a, b}) {
    const auto block = f.block(view);
    ASSERT_EQ(block.size(), 4064U);
    EXPECT_EQ(LightPreparation::word(block, 4048), 0U) << "n_directional_lights";
    EXPECT_EQ(LightPreparation::word(block, 4052), 0U) << "spot_light_shadowmap_offset";
    EXPECT_TRUE(f.shadow_views(view).empty());
  }
  // Blocks follow the camera order, the second one a whole stride after the first.
  EXPECT_EQ(f.world.entity(a).get<light::ViewLightsUniformOffset>()->offset, 0U);
  EXPECT_EQ(f.world.entity(b).get<light::ViewLightsUniformOffset>()->offset, STRIDE);
  const auto point = f.texture("point_light_shadow_map_texture");
  EXPECT_EQ(point.label, "point_light_shadow_map_texture");
  // The maps exist even with nothing to draw, so there is something to bind. The smallest point
  // map is one cube, which takes six layers; the smallest directional map has one layer.
  EXPECT_EQ(point.size, (gpu::Extent3d{1024, 1024, 6}));
  EXPECT_EQ(point.format, gpu::TextureFormat::Depth32Float);
  // Both maps are drawn, sampled and copied from.
  constexpr auto SHADOW_USAGE = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING |
                                gpu::TextureUsages::COPY_SRC;
  EXPECT_EQ(point.usage, SHADOW_USAGE);
  const auto directional = f.texture("directional_light_shadow_map_texture");
  EXPECT_EQ(directional.label, "directional_light_shadow_map_texture");
  EXPECT_EQ(directional.size, (gpu::Extent3d{2048, 2048, 1}));
  EXPECT_EQ(directional.usage, SHADOW_USAGE);
}

TEST(PrepareLights, WithoutViewsOrABufferTheRunDoesNothing) {
  LightPreparation f;
  const Entity light = f.point_light({0.0F, 0.0F, 0.0F});
  // A made-up index of 7 is planted for the light. If the run got as far as rebuilding the index
  // table, the entry would be cleared or become 0, so finding 7 afterwards shows that it returned
  // early.
  f.world.resource_mut<GlobalClusterableObjectMeta>().index_by_entity.emplace(light, 7);
  f.frame();
  EXPECT_EQ(f.world.resource<kelvra_render::texture::TextureCache>().descriptor_count(), 0U);
  EXPECT_EQ(f.world.resource<GlobalClusterableObjectMeta>().index_by_entity.at(light), 7U);
}

TEST(PrepareLights, TheLimitWarningsAreLoggedOnceInTheSystemsLife) {
  LightPreparation f;
  const Entity view = f.camera();
  // Eleven lights without shadows and one with shadows and five cascades make twelve, two over the
  // limit of ten, and one cascade over the limit of four.
  for (int i = 0; i < 11; ++i) (void)f.directional_light(directional_record(false, 1), {view});
  const Entity five = f.directional_light(directional_record(true, 5), {view});
  const platform::log::CaptureLogs logs;
  // Both limits are exceeded in each of the two frames, yet each message may appear once.
  f.frame();
  f.frame();
  EXPECT_EQ(count_warnings(logs, "The amount of directional lights of 12 is exceeding the supported limit of 10."), 1U);
  EXPECT_EQ(
      count_warnings(logs, "The number of cascades configured for a directional light exceeds the supported limit of 4."),
      1U);
  // The shadow-casting light sorts first and gets four cascades; ten slots are filled.
  const auto block = f.block(view);
  EXPECT_EQ(LightPreparation::word(block, 4048), 10U);
  EXPECT_EQ(LightPreparation::word(block, 364), 4U) << "num_cascades of slot 0";
  // The views are stored per camera view, and there is one for each granted cascade, not for each
  // configured one.
  EXPECT_EQ(f.world.entity(five).get<LightViewEntities>()->entities.at(view).size(), 4U);
}

TEST(PrepareLights, PointLightsComeFirstAndSpotMapsFollowTheCascades) {
  LightPreparation f;
  const Entity view = f.camera();
  // The spot light is spawned first but ends up at index 1, so the order comes from the kind of
  // light and not from spawning.
  const Entity spot = f.spot_light(spot_record({0.0F, 0.0F, -1.0F}, 0.2F, 0.5F));
  const Entity point = f.point_light({1.0F, 2.0F, 3.0F});
  (void)f.directional_light(directional_record(true, 4), {view});
  f.frame();
  EXPECT_EQ(f.index_of(point), 0U);
  EXPECT_EQ(f.index_of(spot), 1U);
  ASSERT_EQ(f.records().size(), 2U);
  const auto block = f.block(view);
  // M = 4: the spot map is layer 4 + 0 of the directional texture, found by the shader as its
  // index 1 plus the offset 3.
  EXPECT_EQ(static_cast<std::int32_t>(LightPreparation::word(block, 4052)), 3);
  // Four cascades and one spot map share this texture, 4 + 1 = 5 layers. The point light takes the
  // six layers of one cube in the other.
  EXPECT_EQ(f.texture("directional_light_shadow_map_texture").size.depth_or_array_layers, 5U);
  EXPECT_EQ(f.texture("point_light_shadow_map_texture").size.depth_or_array_layers, 6U);

  const GpuClusterableObject& p = f.records()[0];
  // These are the parts of an infinite reversed projection with its near plane at 0.1 that are
  // needed to turn a distance into a depth: depth is 0.1 / distance, so 1 at the near plane and
  // falling towards 0.
  EXPECT_EQ(p.light_custom_data, vecmath::Vec4(0.0F, -1.0F, 0.1F, 0.0F));
  EXPECT_EQ(p.spot_light_tan_angle, 0.0F);
  // Position in x, y and z; the light's radius of 0.5, not its range, in w.
  EXPECT_EQ(p.position_radius, vecmath::Vec4(1.0F, 2.0F, 3.0F, 0.5F));
  // The colour times the intensity of 100, and 1 / (10 x 10) for the range.
  EXPECT_EQ(p.color_inverse_square_range, vecmath::Vec4(100.0F, 50.0F, 25.0F, 0.01F));
  EXPECT_EQ(p.flags, kelvra_pbr::cluster::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT |
                         kelvra_pbr::cluster::POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT);
  // All bits set means that the light has no decal.
  EXPECT_EQ(p.decal_index, 0xFFFF'FFFFU);
  // The tangent is taken from the outer angle of 0.5, not from the inner one of 0.2.
  EXPECT_FLOAT_EQ(f.records()[1].spot_light_tan_angle, std::tan(0.5F));
}

TEST(PrepareLights, SpotRecordsCarryTheirDirectionScaleAndOffset) {
  struct Case {
    const char* name;
    Vec3 forward;
    float inner, outer;
    bool y_negative;
    float scale;
  };
  // The scale is 1 / (cos inner - cos outer) and the offset is -cos outer x scale. For 0.2 and 0.5
  // that is 1 / (0.9801 - 0.8776), about 9.76, and about -8.56. With equal angles the difference
  // is zero, so a scale of 10000 is expected, as if the difference were 0.0001, and the division
  // stays finite.
  const float cos_diff = std::cos(0.2F) - std::cos(0.5F);
  for (const Case& c : {Case{"down", {0.0F, -1.0F, 0.0F}, 0.2F, 0.5F, true, 1.0F / cos_diff},
                        Case{"up", {0.0F, 1.0F, 0.0F}, 0.2F, 0.5F, false, 1.0F / cos_diff},
                        Case{"inner equals outer", {0.0F, -1.0F, 0.0F}, 0.5F, 0.5F, true, 10000.0F}}) {
    LightPreparation f;
    (void)f.camera();
    (void)f.spot_light(spot_record(c.forward, c.inner, c.outer));
    f.frame();
    ASSERT_EQ(f.records().size(), 1U) << c.name;
    const GpuClusterableObject& r = f.records()[0];
    EXPECT_NEAR(r.light_custom_data.x, 0.0F, 1e-6F) << c.name;
    EXPECT_NEAR(r.light_custom_data.y, 0.0F, 1e-6F) << c.name;
    // The tolerance grows with the scale: 0.1 at a scale of 10000, about 0.0001 at 9.76.
    EXPECT_NEAR(r.light_custom_data.z, c.scale, c.scale * 1e-5F) << c.name;
    EXPECT_NEAR(r.light_custom_data.w, -std::cos(c.outer) * c.scale, c.scale * 1e-5F) << c.name;
    // Straight up and straight down leave the same zeros in the first two fields, so only this
    // flag tells them apart.
    EXPECT_EQ((r.flags & kelvra_pbr::cluster::POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE) != 0, c.y_negative) << c.name;
  }
}

TEST(PrepareLights, CascadesAreGrantedWhileTheyFitTheLayers) {
  // Four layers for two lights of three cascades each: the first takes three, and the one layer
  // left is too few for the second. A light gets all its cascades for a view or none, so the
  // second is lit without shadows.
  LightPreparation f(4);
  const Entity view = f.camera();
  const Entity a = f.directional_light(directional_record(true, 3), {view});
  const Entity b = f.directional_light(directional_record(true, 3), {view});
  // Equal flags order by the entities' 64-bit ids: the lower one takes slot 0.
  const Entity first = a.to_u64() < b.to_u64() ? a : b;
  const Entity second = first == a ? b : a;
  f.frame();
  const auto block = f.block(view);
  EXPECT_EQ(LightPreparation::word(block, 348) & light::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT, 1U);
  EXPECT_EQ(LightPreparation::word(block, 364), 3U);
  EXPECT_EQ(LightPreparation::word(block, 372), 0U);
  // Slot 1 starts 400 bytes further on. The light keeps its slot, but with the shadow bit off and
  // no cascades.
  EXPECT_EQ(LightPreparation::word(block, 400 + 348) & light::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT, 0U);
  EXPECT_EQ(LightPreparation::word(block, 400 + 364), 0U);
  // Cascade k of slot 0: the cascade's texel size and bound.
  EXPECT_EQ(LightPreparation::number(block, 80 + 64), 1.0F);
  EXPECT_EQ(LightPreparation::number(block, 80 + 68), 20.0F);
  EXPECT_EQ(f.world.entity(first).get<LightViewEntities>()->entities.at(view).size(), 3U);
  // A light without shadows in a view has no entry for it at all, not an empty list.
  EXPECT_FALSE(f.world.entity(second).get<LightViewEntities>()->entities.contains(view));
  // M is min(3 + 3, L) = 4; no spot light, so four layers.
  EXPECT_EQ(f.texture("directional_light_shadow_map_texture").size.depth_or_array_layers, 4U);
}

TEST(PrepareLights, AVolumetricShadowCastingDirectionalLightTakesSlotZero) {
  LightPreparation f;
  const Entity view = f.camera();
  (void)f.directional_light(directional_record(false, 1), {view});
  // The plain light is spawned first, so slot 0 has to come from the sorting by flags.
  ExtractedDirectionalLight volumetric = directional_record(true, 1);
  volumetric.volumetric = true;
  (void)f.directional_light(std::move(volumetric), {view});
  f.frame();
  const auto block = f.block(view);
  // The whole word is compared, so a flag set by mistake would fail the check too.
  EXPECT_EQ(LightPreparation::word(block, 348),
            light::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT | light::DIRECTIONAL_LIGHT_FLAGS_VOLUMETRIC_BIT |
                light::DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT);
  EXPECT_EQ(LightPreparation::word(block, 400 + 348), light::DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT);
}

TEST(PrepareLights, ClusterFactorsFollowTheProjection) {
  const ExtractedClusterConfig config{0.1F, 1000.0F, {16, 9, 24}};
  ExtractedView view;
  view.viewport = vecmath::UVec4{0, 0, 1280, 720};
  view.clip_from_view = vecmath::Mat4::perspective_infinite_reverse_rh(1.0F, 16.0F / 9.0F, 0.1F);
  // A perspective view has logarithmic depth slices. With k = 23 / ln(10000), about 2.497,
  // ln(depth) x k - ln(0.1) x k is 0 at the near depth of 0.1 and 23 at 1000, so the 24 slices are
  // numbered 0 to 23.
  const double k = 23.0 / std::log(1000.0 / 0.1);
  vecmath::Vec4 factors = light::cluster_factors(view, config);
  // Clusters per pixel: 16 / 1280 and 9 / 720 are both 1 / 80.
  EXPECT_FLOAT_EQ(factors.x, 16.0F / 1280.0F);
  EXPECT_FLOAT_EQ(factors.y, 9.0F / 720.0F);
  EXPECT_NEAR(factors.z, k, 1e-5);
  EXPECT_NEAR(factors.w, std::log(0.1) * k, 1e-5);

  // An orthographic view has slices of equal depth, so no logarithm is involved: the factors are
  // the negated near distance and 24 slices over 0.1 - 1000 = -999.9.
  view.clip_from_view = vecmath::Mat4::orthographic_rh(-1.0F, 1.0F, -1.0F, 1.0F, 0.1F, 1000.0F);
  factors = light::cluster_factors(view, config);
  EXPECT_FLOAT_EQ(factors.z, -0.1F);
  EXPECT_FLOAT_EQ(factors.w, 24.0F / (0.1F - 1000.0F));
}

TEST(ShadowViews, PointFacesSpotsAndCascadesAreNamedAndSetUp) {
  LightPreparation f;
  const Entity view = f.camera();
  const Entity point = f.point_light({1.0F, 2.0F, 3.0F});
  (void)f.spot_light(spot_record({0.0F, 0.0F, -1.0F}, 0.2F, 0.5F));
  (void)f.directional_light(directional_record(true, 2), {view});
  f.frame();
  const auto& views = f.shadow_views(view);
  // Six faces at 0 to 5, the spot light at 6 and the two cascades at 7 and 8. The indices below
  // depend on this order.
  ASSERT_EQ(views.size(), 6U + 1U + 2U);
  const auto name = [&](std::size_t i) { return f.world.entity(views[i]).get<ShadowView>()->pass_name; };
  EXPECT_EQ(name(0), "shadow_point_light_0_+x");
  EXPECT_EQ(name(4), "shadow_point_light_0_+z");
  EXPECT_EQ(name(6), "shadow_spot_light_0");
  EXPECT_EQ(name(8), "shadow_directional_light_0_cascade_1");

  // Face 4, "+z", looks along -z from the light's position.
  const auto* face = f.world.entity(views[4]).get<ExtractedView>();
  const Vec3 looks = -Vec3(face->world_from_view.matrix3().z_axis);
  EXPECT_NEAR(looks.z, -1.0F, 1e-6F);
  EXPECT_EQ(face->world_from_view.translation(), Vec3(1.0F, 2.0F, 3.0F));
  EXPECT_EQ(face->viewport, (vecmath::UVec4{0, 0, 1024, 1024}));
  // The subview index is the face number, which keeps the faces of one light apart when phases are
  // looked up by the retained view.
  EXPECT_EQ(face->retained_view_entity.subview_index, 4U);
  EXPECT_EQ(*f.world.entity(views[4]).get<LightEntity>(), (LightEntity{LightEntity::Point{point, 4}}));

  // A cascade's near half-space is pushed to infinity along its normal.
  const auto* cascade = f.world.entity(views[8]).get<kelvra_camera::primitives::Frustum>();
  // The normal went in as (0, 0, -2) and comes out with length 1, its direction unchanged. With
  // the distance at infinity the near plane culls nothing, so a caster between the light and the
  // cascade still throws its shadow.
  EXPECT_EQ(cascade->half_spaces[4].normal_d.truncate(), Vec3(0.0F, 0.0F, -1.0F));
  EXPECT_EQ(cascade->half_spaces[4].normal_d.w, std::numeric_limits<float>::infinity());
  EXPECT_EQ(f.world.entity(views[8]).get<ExtractedView>()->viewport, (vecmath::UVec4{0, 0, 2048, 2048}));

  // Every shadow view has a live phase; the device culls, so none draws without indirect commands.
  EXPECT_EQ(f.world.resource<Phases>().phases.size(), 9U);
  for (const Entity e : views) EXPECT_FALSE(f.world.entity(e).contains<kelvra_render::view::NoIndirectDrawing>());
}

// A cube map seen from a light does not depend on the camera. Each camera therefore has six view
// entities of its own, but they point at the same six layers, and only those of the first camera
// get a phase.
TEST(ShadowViews, APointLightSeenByTwoCamerasIsRenderedForTheFirstOnly) {
  LightPreparation f;
  const Entity first = f.camera();
  const Entity second = f.camera();
  const Entity light = f.point_light({0.0F, 0.0F, 0.0F});
  f.frame();
  const auto& a = f.shadow_views(first);
  const auto& b = f.shadow_views(second);
  ASSERT_EQ(a.size(), 6U);
  ASSERT_EQ(b.size(), 6U);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NE(a[i], b[i]);
    // Equal attachments mean that the second camera samples what was drawn for the first.
    EXPECT_EQ(f.world.entity(a[i]).get<ShadowView>()->depth_attachment.view.value(),
              f.world.entity(b[i]).get<ShadowView>()->depth_attachment.view.value());
  }
  EXPECT_EQ(f.world.resource<Phases>().phases.size(), 6U);
  for (std::size_t i = 0; i < 6; ++i) {
    // Together with the count of 6 this shows that the phases are those of the first camera's
    // views and that the second camera has none.
    EXPECT_NE(f.world.resource<Phases>().get(f.world.entity(a[i]).get<ExtractedView>()->retained_view_entity), nullptr);
  }
  // Both cameras have an entry, so the second one's entities are tracked and torn down with the
  // light as well.
  EXPECT_EQ(f.world.entity(light).get<LightViewEntities>()->entities.size(), 2U);
}

// Cascades follow their camera, so each camera view's cascades take layers of their own, after
// those of the cameras before it, and the spot maps come after all of them; a view that the
// layers cannot hold any more is lit without the light's shadows.
TEST(ShadowViews, EachCameraViewsCascadesTakeLayersOfTheirOwn) {
  struct Case {
    const char* name;
    std::uint32_t layers;
    std::vector<std::uint32_t> base;  // per camera: depth_texture_base_index, or none when unshadowed
    std::uint32_t texture_layers;
    std::int32_t spot_offset;
  };
  // A mark used in this table only, for a camera whose block must have the shadow bit off.
  constexpr std::uint32_t NONE = 0xFFFF'FFFFU;
  // In the first case three cameras with two cascades each take layers 0 to 5 and the spot map
  // takes layer 6, so 7 layers and an offset of 6. In the second, two cameras take four of the
  // five layers and the one left cannot hold two cascades. The six requested cascades are counted
  // as five, the most the device has, so the offset is 5 and no layer remains for the spot light.
  for (const Case& c : {Case{"room for all", 256, {0, 2, 4}, 7, 6},
                        Case{"the third camera's cascades do not fit", 5, {0, 2, NONE}, 5, 5}}) {
    SCOPED_TRACE(c.name);
    LightPreparation f(c.layers);
    const std::vector<Entity> views{f.camera(), f.camera(), f.camera()};
    (void)f.directional_light(directional_record(true, 2), views);
    (void)f.spot_light(spot_record({0.0F, 0.0F, -1.0F}, 0.2F, 0.5F));
    f.frame();
    for (std::size_t v = 0; v < views.size(); ++v) {
      const auto block = f.block(views[v]);
      const bool shadowed =
          (LightPreparation::word(block, 348) & light::DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0;
      EXPECT_EQ(shadowed, c.base[v] != NONE) << "camera " << v;
      // The base layer is compared only for a camera with shadows; it is not checked for the
      // others.
      if (shadowed) {
        EXPECT_EQ(LightPreparation::word(block, 372), c.base[v]) << "camera " << v;
      }
      // The offset is the same in every camera's block, as the spot maps are shared and lie behind
      // the cascades of all cameras.
      EXPECT_EQ(static_cast<std::int32_t>(LightPreparation::word(block, 4052)), c.spot_offset)
          << "camera " << v;
    }
    EXPECT_EQ(f.texture("directional_light_shadow_map_texture").size.depth_or_array_layers, c.texture_layers);
  }
}

TEST(ShadowViews, ShadowsTurnedOffDropTheViewsAndThePhases) {
  LightPreparation f;
  const Entity view = f.camera();
  const Entity light = f.point_light({0.0F, 0.0F, 0.0F});
  f.frame();
  // A copy, because the next frame changes the camera's own list and the old entities are still
  // needed for the check.
  const std::vector<Entity> faces = f.shadow_views(view);
  ASSERT_EQ(faces.size(), 6U);
  // Inserting a record again does not reset the light's map, as the observers leave an existing
  // one alone. The views therefore have to be dropped by the frame that follows.
  f.world.entity_mut(light).insert(point_record({0.0F, 0.0F, 0.0F}, false));
  f.frame();
  EXPECT_TRUE(f.shadow_views(view).empty());
  EXPECT_EQ(f.world.resource<Phases>().phases.size(), 0U);
  for (const Entity e : faces) EXPECT_FALSE(f.alive(e));
  // The component stays on the light, only its entries are gone, so shadows can be turned on again
  // later.
  EXPECT_TRUE(f.world.entity(light).get<LightViewEntities>()->entities.empty());
}

TEST(ShadowViews, WithoutCullingEveryShadowViewDrawsDirectly) {
  // Without culling on the GPU the indirect draw commands are not used, and each shadow view has
  // to be marked so that it draws directly.
  LightPreparation f(256, kelvra_render::batching::GpuPreprocessingLevel::WithoutCulling);
  const Entity view = f.camera();
  (void)f.point_light({0.0F, 0.0F, 0.0F});
  f.frame();
  for (const Entity e : f.shadow_views(view)) {
    EXPECT_TRUE(f.world.entity(e).contains<kelvra_render::view::NoIndirectDrawing>());
  }
}

TEST(ShadowViews, OcclusionCullingCascadesAreListedAsTheCamerasSubviews) {
  LightPreparation f;
  const Entity view = f.camera();
  ExtractedDirectionalLight record = directional_record(true, 2);
  // The flag is set on the light, but the list of subviews ends up on the camera.
  record.occlusion_culling = true;
  (void)f.directional_light(std::move(record), {view});
  f.frame();
  const auto& views = f.shadow_views(view);
  ASSERT_EQ(views.size(), 2U);
  const auto* subviews =
      f.world.entity(view).get<kelvra_render::experimental::occlusion_culling::OcclusionCullingSubviewEntities>();
  ASSERT_NE(subviews, nullptr);
  // The two lists must agree in order as well as in content.
  EXPECT_EQ(subviews->field0, views);
  const auto* subview =
      f.world.entity(views[1]).get<kelvra_render::experimental::occlusion_culling::OcclusionCullingSubview>();
  ASSERT_NE(subview, nullptr);
  // The depth size is the edge of the directional map, 2048 by default.
  EXPECT_EQ(subview->depth_size, 2048U);
}

TEST(ShadowViewLifetime, ACascadeCountChangeReplacesTheEntitiesAndAFrameWithoutCamerasDropsAll) {
  LightPreparation f;
  const Entity view = f.camera();
  const Entity light = f.directional_light(directional_record(true, 4), {view});
  f.frame();
  // Copied, so that the entities can still be compared after later frames have changed the map.
  const std::vector<Entity> four = f.world.entity(light).get<LightViewEntities>()->entities.at(view);
  ASSERT_EQ(four.size(), 4U);
  f.frame();
  EXPECT_EQ(f.world.entity(light).get<LightViewEntities>()->entities.at(view), four) << "reused while unchanged";

  // The new record has two bounds but no cascades or frusta for the view. Those are normally
  // filled by `directional_light` when it spawns the light, so they are added by hand below before
  // the next frame.
  f.world.entity_mut(light).insert(directional_record(true, 2));
  {
    auto* record = f.world.entity_mut(light).get_mut<ExtractedDirectionalLight>();
    for (std::size_t k = 0; k < 2; ++k) {
      record->cascades[view].push_back({});
      record->frusta[view].push_back({});
    }
  }
  f.frame();
  const std::vector<Entity> two = f.world.entity(light).get<LightViewEntities>()->entities.at(view);
  ASSERT_EQ(two.size(), 2U);
  // A changed count replaces the whole set: none of the four is kept, and the two are new
  // entities.
  for (const Entity e : four) EXPECT_FALSE(f.alive(e));
  for (const Entity e : two) EXPECT_TRUE(f.alive(e));

  // No camera this frame: the buffer of earlier frames lets the run drop every entry with its
  // entities, and the phases.
  f.world.resource_mut<kelvra_render::camera::SortedCameras>().field0.clear();
  // The camera leaves both the order and the world, but the light stays and still has an entry for
  // it that must be cleared.
  f.world.despawn(view);
  f.frame();
  EXPECT_TRUE(f.world.entity(light).get<LightViewEntities>()->entities.empty());
  for (const Entity e : two) EXPECT_FALSE(f.alive(e));
  EXPECT_EQ(f.world.resource<Phases>().phases.size(), 0U);
}

// The spot budget leaves room for the cascades of the busiest view even when they outnumber the
// cascades of the first ten directional lights: eleven shadowed lights of four cascades take 44
// layers, so 212 of 256 remain for spot maps, and the texture never exceeds the device's layers.
TEST(PrepareLights, SpotMapsFitBesideEveryEnabledCascade) {
  LightPreparation f;
  const Entity view = f.camera();
  for (int i = 0; i < 11; ++i) (void)f.directional_light(directional_record(true, 4), {view});
  // 216 is what would remain if only ten lights, with forty cascades, were counted: 256 - 40. With
  // all 44 counted just 212 fit, so four spot lights must go without a shadow map.
  for (int i = 0; i < 216; ++i) (void)f.spot_light(spot_record({0.0F, 0.0F, -1.0F}, 0.2F, 0.5F));
  f.frame();
  // 44 cascades and 212 spot maps fill the 256 layers exactly.
  EXPECT_EQ(f.texture("directional_light_shadow_map_texture").size.depth_or_array_layers, 256U);
  std::size_t shadowed = 0;
  for (const GpuClusterableObject& r : f.records()) {
    shadowed += (r.flags & kelvra_pbr::cluster::POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT) != 0 ? 1 : 0;
  }
  EXPECT_EQ(shadowed, 212U);
  // There is no point light, so the first spot light has index 0 and the offset equals the number
  // of cascade layers.
  EXPECT_EQ(static_cast<std::int32_t>(LightPreparation::word(f.block(view), 4052)), 44);
}

// Shadow-map edges outside what the device can make are held to 1 and to its 2D texture limit;
// the views are as large as the maps they draw into.
TEST(PrepareLights, ShadowMapEdgesStayWithinTheDevicesLimits) {
  struct Case {
    std::size_t point, directional;
    std::uint32_t point_edge, directional_edge;
  };
  // Zero is raised to 1, as a texture cannot have an edge of 0. 100000 is lowered to the 8192 the
  // device allows, and sizes in between are kept.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{100000, 100000, 8192, 8192}, Case{512, 4096, 512, 4096}}) {
    LightPreparation f;
    const Entity view = f.camera();
    // These replace the default sizes that the fixture put in.
    f.world.insert_resource(kelvra_light::PointLightShadowMap{c.point});
    f.world.insert_resource(kelvra_light::DirectionalLightShadowMap{c.directional});
    (void)f.point_light({0.0F, 0.0F, 0.0F});
    (void)f.directional_light(directional_record(true, 1), {view});
    f.frame();
    EXPECT_EQ(f.texture("point_light_shadow_map_texture").size.width, c.point_edge) << c.point;
    EXPECT_EQ(f.texture("directional_light_shadow_map_texture").size.width, c.directional_edge) << c.directional;
    const auto& views = f.shadow_views(view);
    // Six faces and one cascade, so index 0 draws into the point map and index 6 into the
    // directional one.
    ASSERT_EQ(views.size(), 7U);
    EXPECT_EQ(f.world.entity(views[0]).get<ExtractedView>()->viewport.z, c.point_edge);
    EXPECT_EQ(f.world.entity(views[6]).get<ExtractedView>()->viewport.z, c.directional_edge);
  }
}

TEST(PrepareLights, ViewsTakeWholeStridesOfOneBufferThatFewerViewsReuse) {
  LightPreparation f;
  const Entity a = f.camera();
  const Entity b = f.camera();
  const Entity c = f.camera();
  f.frame();
  std::vector<std::uint32_t> offsets;
  for (const Entity view : {a, b, c}) offsets.push_back(f.world.entity(view).get<light::ViewLightsUniformOffset>()->offset);
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, STRIDE, 2 * STRIDE}));
  // The handle is kept by value, so that it can be compared with the buffer in use after the next
  // frame.
  const gpu::Buffer first = f.world.resource<light::LightMeta>().gpu_lights_buffer.buffer()->value();
  EXPECT_GE(first.size(), 3U * STRIDE);

  auto& sorted = f.world.resource_mut<kelvra_render::camera::SortedCameras>().field0;
  // The last camera is removed, so the offsets of the other two should not move.
  sorted.pop_back();
  f.world.despawn(c);
  f.frame();
  // Two views need 8192 bytes, which fit in the buffer made for three, so it is kept and not made
  // anew.
  EXPECT_EQ(f.world.resource<light::LightMeta>().gpu_lights_buffer.buffer()->value(), first);
  EXPECT_EQ(f.world.entity(b).get<light::ViewLightsUniformOffset>()->offset, STRIDE);
}
