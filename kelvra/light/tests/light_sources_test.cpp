// The light sources: defaults, the companions each light brings, insertion and removal, the point
// and spot light frusta and the shadow-map size correction.

#include "clone_through_registration.hpp"
#include "kelvra_light/ambient_light.hpp"
#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/cluster/visible_objects.hpp"
#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/shadow_settings.hpp"
#include "kelvra_light/spot_light.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/cubemap.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>

#include <string>
#include <kelvra_transform/transform.hpp>

#include <platform/log/log.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace kelvra_light {
namespace {

using kelvra_camera::camera::Camera;
using kelvra_camera::primitives::CascadesFrusta;
using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::primitives::HalfSpace;
using kelvra_camera::visibility::CascadesVisibleEntities;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_camera::visibility::VisibilityClass;
using kelvra_camera::visibility::VisibleMeshEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_image::image::Image;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

// Reads the entity's archetype, so components added automatically count as well as those named in
// the spawn.
std::size_t component_count(World& world, Entity entity) {
  return world.entity(entity).archetype().components().size();
}

// Counts repeated entries separately, which lets the tests tell one registration from two. An
// entity without the component gives 0, like one whose list holds no cluster class.
std::size_t cluster_class_entries(World& world, Entity entity) {
  const VisibilityClass* classes = world.get<VisibilityClass>(entity);
  if (classes == nullptr) return 0;
  std::size_t n = 0;
  for (const kelvra_ecs::TypeId id : *classes) n += id == kelvra_ecs::type_id<cluster::ClusterVisibilityClass>() ? 1 : 0;
  return n;
}

// Pins the default values, so a deliberate change to a default has to be made here too.
TEST(LightSources, DefaultsCastNoShadows) {
  const PointLight point;
  const SpotLight spot;
  const DirectionalLight directional;
  EXPECT_EQ(point.intensity, 1000000.0F);
  EXPECT_EQ(point.range, 20.0F);
  EXPECT_EQ(point.radius, 0.0F);
  EXPECT_EQ(point.shadow_map_near_z, 0.1F);
  EXPECT_EQ(point.shadow_depth_bias, 0.08F);
  EXPECT_EQ(point.shadow_normal_bias, 0.6F);
  // A spot light differs from a point light only in its biases and its angles.
  SpotLight as_point = spot;
  as_point.shadow_depth_bias = point.shadow_depth_bias;
  as_point.shadow_normal_bias = point.shadow_normal_bias;
  EXPECT_EQ(spot.shadow_depth_bias, 0.02F);
  EXPECT_EQ(spot.shadow_normal_bias, 1.8F);
  // The angle runs from the light's axis to the edge of the cone, so the default cone is 90
  // degrees across.
  EXPECT_EQ(spot.outer_angle, std::numbers::pi_v<float> / 4.0F);
  EXPECT_EQ(spot.inner_angle, 0.0F);
  EXPECT_EQ(as_point.range, point.range);
  EXPECT_EQ(as_point.intensity, point.intensity);
  EXPECT_EQ(directional.illuminance, 10000.0F);
  EXPECT_EQ(directional.shadow_depth_bias, 0.02F);
  EXPECT_EQ(directional.shadow_normal_bias, 1.8F);
  for (const bool shadows : {point.shadows_enabled, spot.shadows_enabled, directional.shadows_enabled}) {
    EXPECT_FALSE(shadows);
  }
  for (const bool lightmapped : {point.affects_lightmapped_mesh_diffuse, spot.affects_lightmapped_mesh_diffuse,
                                 directional.affects_lightmapped_mesh_diffuse}) {
    EXPECT_TRUE(lightmapped);
  }
  // Colours default to linear white.
  for (const kelvra_color::Color& color : {point.color, spot.color, directional.color, AmbientLight{}.color}) {
    // Checks the stored variant as well as the value, so a white held in another colour space is
    // not accepted.
    EXPECT_EQ(color.variant_name(), "LinearRgba");
    EXPECT_EQ(color, kelvra_color::Color(kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  }
  EXPECT_EQ(AmbientLight{}.brightness, 80.0F);
  EXPECT_TRUE(AmbientLight{}.affects_lightmapped_meshes);
  EXPECT_EQ(DirectionalLightShadowMap{}.size, 2048U);
  EXPECT_EQ(PointLightShadowMap{}.size, 1024U);
  EXPECT_EQ(SunDisk{}.angular_size, 0.00930842F);
  EXPECT_EQ(SunDisk{}.intensity, 1.0F);
  EXPECT_EQ(ShadowFilteringMethod{}.value, ShadowFilteringMethod::Gaussian);
}

// Spawns each light or light add-on alone and checks what else appears on the entity. No schedule
// runs, so computed companions still hold their starting values.
TEST(LightSources, EachLightBringsItsCompanions) {
  World world;
  const Entity point = world.spawn(PointLight{}).id();
  // The light itself plus nine companions: two cubemap components, three for transforms and four
  // for visibility.
  EXPECT_EQ(component_count(world, point), 10U);
  EXPECT_NE(world.get<CubemapFrusta>(point), nullptr);
  EXPECT_NE(world.get<CubemapVisibleEntities>(point), nullptr);
  EXPECT_EQ(*world.get<Transform>(point), Transform{});
  EXPECT_NE(world.get<GlobalTransform>(point), nullptr);
  EXPECT_NE(world.get<TransformTreeChanged>(point), nullptr);
  EXPECT_EQ(*world.get<Visibility>(point), Visibility{});
  EXPECT_NE(world.get<InheritedVisibility>(point), nullptr);
  EXPECT_NE(world.get<ViewVisibility>(point), nullptr);
  ASSERT_NE(world.get<VisibilityClass>(point), nullptr);
  // Together with the count below, this shows that the cluster class is the only entry.
  EXPECT_EQ(world.get<VisibilityClass>(point)->size(), 1U);
  EXPECT_EQ(cluster_class_entries(world, point), 1U);
  EXPECT_EQ(*world.get<CubemapFrusta>(point), CubemapFrusta{});

  const Transform placed = Transform::from_xyz(1.0F, 2.0F, 3.0F);
  // A component given in the spawn wins over the default one the light would bring.
  const Entity directional = world.spawn(std::tuple{DirectionalLight{}, placed}).id();
  EXPECT_EQ(*world.get<Transform>(directional), placed);
  EXPECT_EQ(world.get<cascade::CascadeShadowConfig>(directional)->bounds.size(), 4U);
  for (const bool present : {world.get<cascade::Cascades>(directional) != nullptr,
                             world.get<CascadesFrusta>(directional) != nullptr,
                             world.get<CascadesVisibleEntities>(directional) != nullptr}) {
    EXPECT_TRUE(present);
  }

  // The textures and the sun disk bring their light with all its companions.
  kelvra_asset::Assets<Image> images;
  const Entity sun = world.spawn(SunDisk{}).id();
  const Entity directional_texture = world.spawn(DirectionalLightTexture{images.add(Image()), false}).id();
  for (const Entity e : {sun, directional_texture}) {
    // Stops the test here on a missing light, since the next check dereferences it.
    ASSERT_NE(world.get<DirectionalLight>(e), nullptr);
    EXPECT_EQ(*world.get<DirectionalLight>(e), DirectionalLight{});
    EXPECT_NE(world.get<cascade::CascadeShadowConfig>(e), nullptr);
    // A light that arrives through a texture or sun disk still registers itself, and does so once.
    EXPECT_EQ(cluster_class_entries(world, e), 1U);
  }
  const Entity spot_texture = world.spawn(SpotLightTexture{images.add(Image())}).id();
  EXPECT_EQ(*world.get<SpotLight>(spot_texture), SpotLight{});
  EXPECT_EQ(*world.get<Frustum>(spot_texture), Frustum{});
  EXPECT_NE(world.get<VisibleMeshEntities>(spot_texture), nullptr);
  const Entity point_texture = world.spawn(PointLightTexture{images.add(Image()), {}}).id();
  EXPECT_EQ(*world.get<PointLight>(point_texture), PointLight{});
  EXPECT_NE(world.get<CubemapVisibleEntities>(point_texture), nullptr);

  // An ambient light turns its entity into a default camera.
  const Entity ambient = world.spawn(AmbientLight{}).id();
  ASSERT_NE(world.get<Camera>(ambient), nullptr);
  EXPECT_EQ(*world.get<Camera>(ambient), Camera{});

  // A second kind of light files the entity a second time.
  world.entity_mut(point).insert(SpotLight{});
  // Entries are appended without removing duplicates, so the point light's entry and the spot
  // light's entry are both present.
  EXPECT_EQ(cluster_class_entries(world, point), 2U);
}

// Covers replacing a light's value, removing the light, and the image reference held by a texture
// component.
TEST(LightSources, InsertingAndRemovingKeepsTheCompanions) {
  World world;
  const Entity light = world.spawn(PointLight{}).id();
  PointLight brighter;
  brighter.intensity = 5.0F;
  // The entity already has this component, so the value is replaced and nothing is newly added.
  world.entity_mut(light).insert(brighter);
  EXPECT_EQ(world.get<PointLight>(light)->intensity, 5.0F);
  // The add hook ran once.
  EXPECT_EQ(cluster_class_entries(world, light), 1U);

  world.entity_mut(light).remove<PointLight>();
  EXPECT_EQ(world.get<PointLight>(light), nullptr);
  // Of the ten components after spawning only the light has gone; its companions stay behind.
  EXPECT_EQ(component_count(world, light), 9U);
  EXPECT_NE(world.get<CubemapFrusta>(light), nullptr);

  // Overwriting a texture releases the image it held, once.
  kelvra_asset::Assets<Image> images;
  const kelvra_asset::Handle<Image> first = images.add(Image());
  // The baseline is measured rather than assumed, so the checks do not depend on how many
  // references the asset store keeps.
  const long held = first.strong().use_count();
  const Entity spot = world.spawn(SpotLightTexture{first}).id();
  EXPECT_EQ(first.strong().use_count(), held + 1);
  world.entity_mut(spot).insert(SpotLightTexture{images.add(Image())});
  // The replaced component gave back exactly one reference. A leak would leave the count one
  // higher, a double release one lower.
  EXPECT_EQ(first.strong().use_count(), held);
}

// Sets at least one field of most lights to a non-default value, so a clone that was merely
// default-constructed would compare unequal.
TEST(LightSources, ClonesCopyEveryLightValue) {
  World world;
  kelvra_asset::Assets<Image> images;
  using testing::clone_through_registration;
  DirectionalLight directional;
  directional.illuminance = 3.0F;
  directional.shadows_enabled = true;
  // The helper returns an optional, and an empty optional never equals a value, so a failed clone
  // fails the comparison as well.
  EXPECT_EQ(clone_through_registration(world, directional), directional);
  PointLight point;
  point.range = 7.0F;
  EXPECT_EQ(clone_through_registration(world, point), point);
  SpotLight spot;
  spot.outer_angle = 0.3F;
  EXPECT_EQ(clone_through_registration(world, spot), spot);
  AmbientLight ambient;
  ambient.brightness = 2.0F;
  EXPECT_EQ(clone_through_registration(world, ambient), ambient);
  EXPECT_EQ(clone_through_registration(world, ShadowFilteringMethod{ShadowFilteringMethod::Temporal}),
            ShadowFilteringMethod{ShadowFilteringMethod::Temporal});
  EXPECT_EQ(clone_through_registration(world, NotShadowCaster{}), NotShadowCaster{});

  // A texture's clone shares its image.
  const PointLightTexture texture{images.add(Image()), kelvra_camera::primitives::CubemapLayout::SequenceHorizontal};
  // Measured while the original texture already holds its reference, so whatever is added after
  // this belongs to the clone.
  const long held = texture.image.strong().use_count();
  std::optional<PointLightTexture> copy = clone_through_registration(world, texture);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, texture);
  // One more reference means the clone points at the same image; a copied image would have left
  // this count unchanged.
  EXPECT_EQ(texture.image.strong().use_count(), held + 1);
  // Destroying the clone must give its reference back.
  copy.reset();
  EXPECT_EQ(texture.image.strong().use_count(), held);
  for (const bool copied : {clone_through_registration(world, SpotLightTexture{texture.image}).has_value(),
                            clone_through_registration(world, DirectionalLightTexture{texture.image, true}).has_value(),
                            clone_through_registration(world, SunDisk{}).has_value()}) {
    EXPECT_TRUE(copied);
  }
}

// ---------------------------------------------------------------------------------------------
// Frusta

class LightFrusta : public ::testing::Test {
 protected:
  // Each test gets a fresh world and a schedule holding just the two frusta systems. Nothing
  // propagates transforms here, so the tests set the global transform themselves.
  World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  LightFrusta() {
    // Starts out empty, so no light counts as visible until a test fills the set.
    world.insert_resource(cluster::GlobalVisibleClusterableObjects{});
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&update_point_light_frusta>());
    schedule.add_systems(kelvra_ecs::into_system<&update_spot_light_frusta>());
  }

  void run() {
    // Advances the change tick so that writes made since the previous run count as newer than it.
    // Each call then acts as a separate frame for change detection.
    world.increment_change_tick();
    schedule.run(world);
  }

  // Marks the visible set changed, with `entities` in it.
  void set_visible(std::initializer_list<Entity> entities) {
    // Mutable access marks the resource as changed even if the same entities go back in, and the
    // recomputation test relies on that.
    auto& visible = world.resource_mut<cluster::GlobalVisibleClusterableObjects>();
    visible.entities.clear();
    for (const Entity e : entities) visible.entities.insert(e);
  }

  // Shadows are switched on because a light without them keeps its initial frusta.
  Entity point(GlobalTransform transform, float range = 20.0F) {
    PointLight light;
    light.shadows_enabled = true;
    light.range = range;
    return world.spawn(std::tuple{light, transform}).id();
  }
  Entity spot(GlobalTransform transform, float angle, float range = 20.0F) {
    SpotLight light;
    light.shadows_enabled = true;
    light.outer_angle = angle;
    light.range = range;
    return world.spawn(std::tuple{light, transform}).id();
  }
};

// Tests the point against each plane as normal · p + d > 0. For the far plane (0, 0, 1, 20), the
// point (0, 0, -5) gives 15 and passes, while (0, 0, -20) gives 0 and fails: a point exactly on a
// plane is outside.
bool inside(const Frustum& frustum, Vec3 p) {
  for (const HalfSpace& h : frustum.half_spaces) {
    const Vec4 n = h.normal_d;
    if (!(n.x * p.x + n.y * p.y + n.z * p.z + n.w > 0.0F)) return false;
  }
  return true;
}

// Uses an identity transform so the plane values can be written down directly.
TEST_F(LightFrusta, PointLightFacesAndFarPlane) {
  const Entity light = point(GlobalTransform());
  // Listed as visible and placed like the other light, so the shadow setting is the only
  // difference between them.
  const Entity dark = world.spawn(std::tuple{PointLight{}, GlobalTransform()}).id();
  set_visible({light, dark});
  run();
  const CubemapFrusta& frusta = *world.get<CubemapFrusta>(light);
  for (const Frustum& face : frusta.frusta) {
    // All six faces share one far plane, set by the light's own forward direction and its range of
    // 20: it keeps points with z > -20.
    EXPECT_EQ(face.half_spaces[5].normal_d, Vec4(0.0F, 0.0F, 1.0F, 20.0F));
  }
  // Face 0 looks along +X; its near plane lies 0.1 ahead.
  const Vec4 near = frusta.frusta[0].half_spaces[4].normal_d;
  // The expected plane is (1, 0, 0, -0.1), which keeps points with x > 0.1. At x = 0.2 it
  // evaluates to 0.1, inside. A tolerance is used because the face's rotation introduces rounding.
  EXPECT_NEAR(near.x, 1.0F, 1e-6F);
  EXPECT_NEAR(near.y, 0.0F, 1e-6F);
  EXPECT_NEAR(near.z, 0.0F, 1e-6F);
  EXPECT_NEAR(near.w, -0.1F, 1e-6F);
  // Without shadows the frusta keep their all-zero start.
  EXPECT_EQ(*world.get<CubemapFrusta>(dark), CubemapFrusta{});
}

// Samples random points around randomly placed lights and checks that each lies in exactly the
// face its direction selects.
TEST_F(LightFrusta, FacesCoverTheirDirectionsForAnyTransform) {
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  for (int round = 0; round < 20; ++round) {
    const Vec3 position(unit(rng) * 50.0F, unit(rng) * 50.0F, unit(rng) * 50.0F);
    Transform t = Transform::from_xyz(position.x, position.y, position.z);
    // Rotation and scale do not turn the faces.
    t.rotation = Quat::from_rotation_y(unit(rng) * 3.0F) * Quat::from_rotation_x(unit(rng));
    // Uneven scale, with x between 0.5 and 1.5 and z doubled, shows that scale does not leak into
    // the faces.
    t.scale = Vec3(1.0F + unit(rng) * 0.5F, 1.0F, 2.0F);
    const GlobalTransform transform = GlobalTransform::from(t);
    // Offsets reach at most 30 per axis, about 52 in length, so a range of 1000 keeps the far
    // plane clear of the samples.
    const Entity light = point(transform, 1000.0F);
    set_visible({light});
    run();
    const CubemapFrusta& frusta = *world.get<CubemapFrusta>(light);
    // Normalised because the scale stretches the axis. It serves only the failure message.
    const Vec3 back = Vec3(transform.matrix3().z_axis).normalize();
    for (int sample = 0; sample < 200; ++sample) {
      const Vec3 offset(unit(rng) * 30.0F, unit(rng) * 30.0F, unit(rng) * 30.0F);
      const Vec3 a(std::abs(offset.x), std::abs(offset.y), std::abs(offset.z));
      // The largest component decides which face a direction belongs to.
      const float major = std::max({a.x, a.y, a.z});
      // Away from the cube's edges and the near plane.
      if (major < 1.0F) continue;
      // Sum minus largest minus smallest leaves the middle value: for (3, 10, 4) that is 17 - 10 -
      // 3 = 4.
      const float second = a.x + a.y + a.z - major - std::min({a.x, a.y, a.z});
      // Drops directions within 5 percent of a border between faces, where rounding could tip the
      // result. With a largest value of 10, a middle of 4 is kept and one of 9.8 is dropped.
      if (major - second < 0.05F * major) continue;
      const std::size_t face = kelvra_camera::primitives::cube_face_index(offset);
      for (std::size_t i = 0; i < 6; ++i) {
        // The far plane at range 1000 along the light's own forward never cuts these points.
        ASSERT_EQ(inside(frusta.frusta[i], position + offset), i == face)
            << "round " << round << " face " << i << " back " << back.x << "," << back.y << "," << back.z;
      }
    }
    // Leaves the world with no light from this round, so the next run handles only its own.
    world.despawn(light);
  }
}

TEST_F(LightFrusta, SpotLightViewAndProjection) {
  // Looking straight down: the back direction is +Y.
  const GlobalTransform down =
      GlobalTransform::from(Transform{Vec3(0.0F, 0.0F, 0.0F), Quat::from_rotation_x(-std::numbers::pi_v<float> / 2.0F)});
  const vecmath::Affine3A view = spot_light_world_from_view(down);
  // Compares component by component, as the rotation leaves small rounding errors.
  const auto near = [](vecmath::Vec3A a, Vec3 b) {
    return std::abs(a.x - b.x) < 1e-6F && std::abs(a.y - b.y) < 1e-6F && std::abs(a.z - b.z) < 1e-6F;
  };
  // The three axes form a right-handed basis with z pointing backwards: (1, 0, 0) × (0, 0, -1) =
  // (0, 1, 0).
  EXPECT_TRUE(near(view.matrix3.x_axis, {1.0F, 0.0F, 0.0F}));
  EXPECT_TRUE(near(view.matrix3.y_axis, {0.0F, 0.0F, -1.0F}));
  EXPECT_TRUE(near(view.matrix3.z_axis, {0.0F, 1.0F, 0.0F}));

  // The x scale is 1 / tan(angle), which is 1 at 45 degrees, so the argument is the half-angle of
  // the view.
  const vecmath::Mat4 quarter = spot_light_clip_from_view(std::numbers::pi_v<float> / 4.0F, 0.1F);
  EXPECT_NEAR(quarter.x_axis.x, 1.0F, 1e-6F);
  // With these two columns, clip z is the near distance and clip w the distance ahead. Depth is
  // therefore 1 at the near plane, 0.1 / 0.2 = 0.5 at twice that distance, and tends to 0 far
  // away. The matrix itself has no far limit.
  EXPECT_EQ(quarter.z_axis, Vec4(0.0F, 0.0F, 0.0F, -1.0F));
  EXPECT_EQ(quarter.w_axis, Vec4(0.0F, 0.0F, 0.1F, 0.0F));
  const vecmath::Mat4 sixth = spot_light_clip_from_view(std::numbers::pi_v<float> / 6.0F, 0.1F);
  EXPECT_NEAR(sixth.y_axis.y, 1.0F / std::tan(std::numbers::pi_v<float> / 6.0F), 1e-5F);
}

// Computes independently, in the light's view space, whether each random point belongs in the
// frustum and compares that with the stored planes.
TEST_F(LightFrusta, SpotFrustumHoldsThePyramidOfItsCone) {
  std::mt19937 rng(28);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  for (int round = 0; round < 20; ++round) {
    const Vec3 position(unit(rng) * 50.0F, unit(rng) * 50.0F, unit(rng) * 50.0F);
    Transform t = Transform::from_xyz(position.x, position.y, position.z);
    t.rotation = Quat::from_rotation_y(unit(rng) * 3.0F) * Quat::from_rotation_x(unit(rng) * 1.5F);
    const GlobalTransform transform = GlobalTransform::from(t);
    // Maps -1 to 0.2, 0 to 0.7 and 1 to 1.2 radians. Staying below a right angle keeps the tangent
    // finite and positive.
    const float angle = 0.2F + 0.5F * (unit(rng) + 1.0F);
    const Entity light = spot(transform, angle, 25.0F);
    set_visible({light});
    run();
    const Frustum& frustum = *world.get<Frustum>(light);
    // The view basis is orthonormal around the light's back direction.
    const vecmath::Affine3A view = spot_light_world_from_view(transform);
    const Vec3 back = Vec3(transform.matrix3().z_axis).normalize();
    // A dot product of 1 between unit vectors means that the view's z axis is the light's back
    // direction.
    EXPECT_NEAR(Vec3(view.matrix3.z_axis).dot(back), 1.0F, 1e-5F);
    EXPECT_NEAR(Vec3(view.matrix3.x_axis).dot(Vec3(view.matrix3.y_axis)), 0.0F, 1e-5F);
    const vecmath::Affine3A view_from_world = view.inverse();
    const float tan_angle = std::tan(angle);
    for (int sample = 0; sample < 300; ++sample) {
      const Vec3 p = position + Vec3(unit(rng), unit(rng), unit(rng)) * 30.0F;
      const Vec3 v(view_from_world.transform_point3(vecmath::Vec3A(p)));
      // The view looks along its negative z axis, so points ahead of the light have a positive
      // depth.
      const float depth = -v.z;
      // The tolerance grows with distance, as rounding error does. Far behind the light it turns
      // negative and skips nothing, which is harmless because such points fail the near plane
      // clearly.
      const float margin = 1e-3F * (1.0F + depth);
      // Negative inside the pyramid. With a tangent of 0.5 and a depth of 10 the half-width is 5,
      // so a larger side offset of 4 gives -1. Taking the larger of x and y describes a square, so
      // corners outside the round cone still count as inside.
      const float edge = std::max(std::abs(v.x), std::abs(v.y)) - depth * tan_angle;
      if (std::abs(edge) < margin || std::abs(depth - 0.1F) < margin || std::abs(depth - 25.0F) < margin) continue;
      // The far limit is the light's range of 25 and the near limit is 0.1.
      const bool expected = depth > 0.1F && depth < 25.0F && edge < 0.0F;
      ASSERT_EQ(inside(frustum, p), expected) << "round " << round;
    }
    world.despawn(light);
  }
}

// Plants a recognisable value in one light's frusta and sees whether the next run overwrites it.
TEST_F(LightFrusta, RecomputedOnlyWhenTheLightOrTheVisibleSetChanged) {
  const Entity moved = point(GlobalTransform());
  const Entity still = point(GlobalTransform::from_xyz(5.0F, 0.0F, 0.0F));
  set_visible({moved, still});
  // Uses up the changes left by spawning and by filling the set, so later runs react only to what
  // the test does next.
  run();
  const CubemapFrusta sentinel{};
  // Writes the frusta themselves, which must not count as a change to the light. If they were
  // recomputed, the zeros would disappear.
  world.get_mut<CubemapFrusta>(still)->frusta = sentinel.frusta;
  // Assigning through mutable access marks this light's transform as changed, while the other
  // light's stays untouched.
  world.get_mut<GlobalTransform>(moved)->operator=(GlobalTransform::from_xyz(0.0F, 1.0F, 0.0F));
  run();
  EXPECT_EQ(*world.get<CubemapFrusta>(still), sentinel);
  EXPECT_NE(*world.get<CubemapFrusta>(moved), sentinel);

  // A changed set recomputes every shadow-casting light in it.
  set_visible({moved, still});
  // The same two entities went back in, so the write to the set, not a difference in its contents,
  // is what triggers the work.
  run();
  EXPECT_NE(*world.get<CubemapFrusta>(still), sentinel);
}

TEST_F(LightFrusta, SpotLightEnteringTheVisibleSetGetsItsFrustum) {
  const Entity light = spot(GlobalTransform(), 0.5F);
  run();
  // Outside the set: the frustum stays at its all-zero start.
  EXPECT_EQ(*world.get<Frustum>(light), Frustum{});
  // By now the light's own insertion is an old change, so only its entry into the visible set can
  // cause the recomputation below.
  run();
  set_visible({light});
  run();
  EXPECT_NE(*world.get<Frustum>(light), Frustum{});
  // A point five units ahead on the axis lies between the near plane and the range of 20, so the
  // planes are plausible and not merely different from zero.
  EXPECT_TRUE(inside(*world.get<Frustum>(light), Vec3(0.0F, 0.0F, -5.0F)));
}

// ---------------------------------------------------------------------------------------------
// Shadow-map size

class ShadowMapSize : public ::testing::Test {
 protected:
  // Runs only the size check, without the rest of the light plugin.
  World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  ShadowMapSize() {
    world.insert_resource(DirectionalLightShadowMap{});
    // Deliberately not a power of two, so a check that also covered point lights would change it.
    world.insert_resource(PointLightShadowMap{1500});
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&validate_shadow_map_size>());
  }

  // Advances the change tick first, so a size written between runs is noticed as new.
  void run() {
    world.increment_change_tick();
    schedule.run(world);
  }

  std::size_t size() { return world.resource<DirectionalLightShadowMap>().size; }
};

// Keeps only messages logged under the directional light target, in the order they were recorded,
// so logging from elsewhere cannot disturb the comparison.
std::vector<std::string> size_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.target == directional_light::DIRECTIONAL_LIGHT_LOG_TARGET) out.push_back(record.message);
  }
  return out;
}

// Spells out the whole expected message, so rewording the warning means changing it here as well.
// For 3000 and 4096 it ends in "correcting 3000 to 4096".
std::string correction(std::uint64_t from, std::uint64_t to) {
  return "Non-power-of-two DirectionalLightShadowMap sizes are not supported, correcting " + std::to_string(from) +
         " to " + std::to_string(to);
}

TEST_F(ShadowMapSize, PowersOfTwoAreLeftAlone) {
  // Capture has to begin before the first run, or an early warning would be missed.
  const platform::log::CaptureLogs logs;
  run();
  const auto changed = world.get_resource_change_ticks<DirectionalLightShadowMap>()->changed;
  run();
  EXPECT_EQ(size(), 2048U);
  // An unchanged tick shows that the system did not write a size that was already valid, so
  // nothing watching the resource is woken.
  EXPECT_EQ(world.get_resource_change_ticks<DirectionalLightShadowMap>()->changed, changed);
  // One is the smallest power of two and must be accepted as it stands.
  world.resource_mut<DirectionalLightShadowMap>().size = 1;
  run();
  EXPECT_EQ(size(), 1U);
  EXPECT_TRUE(size_warnings(logs).empty());
  // The point-light size is not examined.
  EXPECT_EQ(world.resource<PointLightShadowMap>().size, 1500U);
}

TEST_F(ShadowMapSize, OtherSizesRiseToTheNextPowerOfTwo) {
  const platform::log::CaptureLogs logs;
  // Handles the valid default size first, which must log nothing.
  run();
  // 1500 lies between 1024 and 2048 and rises to 2048; 0 becomes 1. Above 2^63 the next power does
  // not fit in 64 bits, so the size comes down to 2^63 instead of wrapping.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1500, 2048}, {0, 1}, {3, 4}, {(std::uint64_t{1} << 63) + 1, std::uint64_t{1} << 63}, {~std::uint64_t{0}, std::uint64_t{1} << 63}};
  std::vector<std::string> expected;
  for (const auto& [from, to] : cases) {
    world.resource_mut<DirectionalLightShadowMap>().size = from;
    run();
    EXPECT_EQ(size(), to) << from;
    expected.push_back(correction(from, to));
    // The correction itself is not seen as a new change.
    run();
  }
  // Comparing whole lists checks text, order and number at once: five messages, with none from the
  // first run or from the repeat run after each case.
  EXPECT_EQ(size_warnings(logs), expected);
}

// Writes the bad size again before each run, as a system that sets it each frame would.
TEST_F(ShadowMapSize, ASizeWrittenEveryFrameIsCorrectedEveryFrame) {
  const platform::log::CaptureLogs logs;
  for (int frame = 0; frame < 3; ++frame) {
    world.resource_mut<DirectionalLightShadowMap>().size = 3000;
    run();
    EXPECT_EQ(size(), 4096U);
  }
  // Three frames give three identical warnings, so a repeated message is not suppressed.
  EXPECT_EQ(size_warnings(logs), std::vector<std::string>(3, correction(3000, 4096)));
}

}  // namespace
}  // namespace kelvra_light
