// The extraction of point, spot and directional lights, the shadow-map sizes, the ambient light and
// the shadow filtering method into the render world.

#include "kelvra_pbr/render/light/extract.hpp"

#include <kelvra_color/color.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/main_world.hpp>
#include <platform/log/format.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace light_extraction_test {

namespace light = kelvra_pbr::render::light;
using kelvra_camera::primitives::CascadesFrusta;
using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::visibility::CascadesVisibleEntities;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::VisibleMeshEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_light::AmbientLight;
using kelvra_light::Cascade;
using kelvra_light::Cascades;
using kelvra_light::DirectionalLight;
using kelvra_light::DirectionalLightShadowMap;
using kelvra_light::PointLight;
using kelvra_light::PointLightShadowMap;
using kelvra_light::SpotLight;
using kelvra_light::cluster::GlobalVisibleClusterableObjects;
using kelvra_pbr::components::RenderCascadesVisibleEntities;
using kelvra_pbr::components::RenderCubemapVisibleEntities;
using kelvra_pbr::components::RenderVisibleMeshEntities;
using kelvra_render::MainEntity;
using kelvra_render::sync_world::RenderEntity;
using light::ExtractedDirectionalLight;
using light::ExtractedPointLight;

using Pairs = std::vector<std::pair<Entity, MainEntity>>;

// The x value marks who owns the transform: point lights use 1, spot lights 2 and directional
// lights 3, so a record that received another kind's transform compares unequal.
kelvra_transform::GlobalTransform light_transform_at(float x) {
  return kelvra_transform::GlobalTransform(
      vecmath::Affine3A::from_translation(vecmath::Vec3A(x, 2.0F, 3.0F)));
}

// A pure translation is enough to make frusta that differ by x. Tests compare them for equality
// and do not cull with them.
Frustum frustum_at(float x) {
  return Frustum::from_clip_from_world(vecmath::Mat4::from_translation(vecmath::Vec3(x, 0.0F, 0.0F)));
}

// A render world lending a main world, with the four extraction systems initialised on it.
class LightExtraction : public ::testing::Test {
 protected:
  LightExtraction() {
    // The two sizes differ, 1024 against 2048, so a value taken from the wrong resource shows up
    // in the result.
    main.insert_resource(PointLightShadowMap{1024});
    main.insert_resource(DirectionalLightShadowMap{2048});
    main.insert_resource(GlobalVisibleClusterableObjects{});
    // The resource lends `main` rather than copying it: tests change `main` afterwards and the
    // next frame sees the change.
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)lights.initialize(render);
    (void)ambient_resource.initialize(render);
    (void)ambient.initialize(render);
    (void)filtering.initialize(render);
  }

  // Runs the systems and applies their commands, in the order a frame does.
  void frame() {
    run_only();
    apply();
  }
  // Kept apart from apply() so that a test can change the render world after the commands are
  // queued and before they are carried out.
  void run_only() {
    ASSERT_TRUE(lights.run_without_applying_deferred(render));
    ASSERT_TRUE(ambient_resource.run_without_applying_deferred(render));
    ASSERT_TRUE(ambient.run_without_applying_deferred(render));
    ASSERT_TRUE(filtering.run_without_applying_deferred(render));
  }
  void apply() {
    lights.apply_deferred(render);
    ambient_resource.apply_deferred(render);
    ambient.apply_deferred(render);
    filtering.apply_deferred(render);
  }

  // A main-world mesh with a render twin, or without one.
  Entity mesh(bool twin = true) {
    auto spawned = main.spawn_empty();
    // The link is stored on the main-world side: RenderEntity names an empty entity spawned in the
    // render world.
    if (twin) spawned.insert(RenderEntity{render.spawn_empty().id()});
    return spawned.id();
  }
  // The entity must carry a RenderEntity, as the pointer is dereferenced unchecked; do not call it
  // for mesh(false).
  Entity twin(Entity main_entity) { return main.entity(main_entity).get<RenderEntity>()->id(); }

  // Membership in this set is separate from ViewVisibility. A point or spot light needs both to be
  // extracted, and tests switch them one at a time.
  void make_visible(Entity e, bool in_set) {
    auto& set = main.resource_mut<GlobalVisibleClusterableObjects>().entities;
    if (in_set) {
      set.insert(e);
    } else {
      set.erase(e);
    }
  }

  // Spawns a light that is ready for extraction: it has an empty twin, is view-visible and, unless
  // in_set is false, is listed as a visible clusterable object.
  Entity point_light(const PointLight& value, CubemapVisibleEntities visible = {}, bool in_set = true) {
    CubemapFrusta frusta;
    // Face i gets a frustum at x = i, so a test can tell from frusta[5] == frustum_at(5) that the
    // faces kept their order.
    for (std::size_t face = 0; face < 6; ++face) frusta.frusta[face] = frustum_at(static_cast<float>(face));
    const Entity e = main.spawn(std::tuple<PointLight, RenderEntity, CubemapVisibleEntities,
                                           kelvra_transform::GlobalTransform, ViewVisibility, CubemapFrusta>(
                                    value, RenderEntity{render.spawn_empty().id()}, std::move(visible),
                                    light_transform_at(1.0F), ViewVisibility{true}, frusta))
                         .id();
    make_visible(e, in_set);
    return e;
  }

  // The counterpart of point_light with one list and one frustum instead of six; x = 7 lies
  // outside the range 0 to 5 used for cube faces.
  Entity spot_light(const SpotLight& value, VisibleMeshEntities visible = {}, bool in_set = true) {
    const Entity e = main.spawn(std::tuple<SpotLight, RenderEntity, VisibleMeshEntities,
                                           kelvra_transform::GlobalTransform, ViewVisibility, Frustum>(
                                    value, RenderEntity{render.spawn_empty().id()}, std::move(visible),
                                    light_transform_at(2.0F), ViewVisibility{true}, frustum_at(7.0F)))
                         .id();
    make_visible(e, in_set);
    return e;
  }

  // Does not touch the visible set, because directional lights are extracted by their
  // ViewVisibility alone. The twin is passed in so that a test can hand over one that is already
  // despawned.
  Entity directional_light(const DirectionalLight& value, Entity render_twin) {
    return main
        .spawn(std::tuple<DirectionalLight, RenderEntity, kelvra_transform::GlobalTransform, ViewVisibility>(
            value, RenderEntity{render_twin}, light_transform_at(3.0F), ViewVisibility{true}))
        .id();
  }
  Entity directional_light(const DirectionalLight& value = {}) {
    return directional_light(value, render.spawn_empty().id());
  }

  // Writes the flag directly, as no visibility system runs in these tests. The entity must already
  // have the component.
  void set_view_visibility(Entity e, bool visible) {
    main.entity_mut(e).get_mut<ViewVisibility>()->value = visible;
  }

  // Returns null when the twin lacks T, which is how tests see that a record was never inserted or
  // was removed. The pointer leads into the render world, so it is fetched again after each frame.
  template <class T>
  const T* on_twin(Entity main_entity) {
    return render.entity(twin(main_entity)).get<T>();
  }

  // `main` is declared before `render` and so destroyed after it, which keeps the lent world alive
  // as long as the resource that refers to it.
  World main;
  World render;
  // The systems are members, so one instance runs in all frames of a test. What it remembers
  // between runs, such as which changes it has seen, carries over as it does in an app.
  decltype(kelvra_ecs::into_system<&light::extract_lights>()) lights =
      kelvra_ecs::into_system<&light::extract_lights>();
  decltype(kelvra_ecs::into_system<&light::extract_ambient_light_resource>()) ambient_resource =
      kelvra_ecs::into_system<&light::extract_ambient_light_resource>();
  decltype(kelvra_ecs::into_system<&light::extract_ambient_light>()) ambient =
      kelvra_ecs::into_system<&light::extract_ambient_light>();
  decltype(kelvra_ecs::into_system<&light::extract_shadow_filtering_method>()) filtering =
      kelvra_ecs::into_system<&light::extract_shadow_filtering_method>();
};

// The twins of the entries of `source` (main-world camera -> value) whose camera has one.
template <class Map>
std::vector<Entity> walked_cameras(const Map& source, World& main) {
  std::vector<Entity> taken;
  for (const auto& [camera, value] : source) {
    const RenderEntity* twin = main.entity(camera).template get<RenderEntity>();
    // A camera without a twin has no key to appear under in the render world, so it is not counted
    // as expected.
    if (twin == nullptr) continue;
    taken.push_back(twin->id());
  }
  return taken;
}

// Entity maps are walked in an order the tests do not rely on, so both sides of a comparison are
// sorted by the entity's 64-bit value.
std::vector<Entity> sorted_entities(std::vector<Entity> entities) {
  std::sort(entities.begin(), entities.end(), [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); });
  return entities;
}

// The sorted keys of a map, ready to compare with another sorted list whatever the map's own
// order.
template <class Map>
std::vector<Entity> keys_of(const Map& map) {
  std::vector<Entity> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return sorted_entities(std::move(keys));
}

}  // namespace light_extraction_test

using namespace light_extraction_test;

// The expected values are bias * texel * sqrt(2). For a point light the texel is 2 / size: 0.6 * 2
// / 1024 * 1.41421 = 0.00165728. For a spot light it is 2 * tan(outer angle) / directional size:
// 1.8 * 2 * 1 / 2048 * 1.41421 = 0.00248592. A directional light has no texel factor here: 1.8 *
// 1.41421 = 2.54558. A size of 0 used as 1 gives 0.6 * 2 * 1.41421 = 1.69706.
TEST_F(LightExtraction, ShadowNormalBiasesScaleByTheirShadowMapTexel) {
  enum class Kind { Point, Spot, Directional };
  struct Case {
    const char* name;
    Kind kind;
    float normal_bias;
    std::size_t point_size;
    float expected;
  };
  // A spot light's texel comes from the directional size (2048 here), whatever the point size.
  const Case cases[] = {
      {"point 0.6 at 1024", Kind::Point, 0.6F, 1024, 0.0016572815F},
      {"spot 1.8 at pi/4", Kind::Spot, 1.8F, 1024, 0.0024859221F},
      {"spot 1.8 at pi/4, point size 4096", Kind::Spot, 1.8F, 4096, 0.0024859221F},
      {"directional 1.8", Kind::Directional, 1.8F, 512, 2.5455842F},
      // A size of 0 counts as one texel, as the shadow map made for it: a finite bias.
      {"point 0.6 at 0", Kind::Point, 0.6F, 0, 1.6970563F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed through resource_mut, so the extraction sees the new size in this case's frame. The
    // directional size stays 2048 throughout.
    main.resource_mut<PointLightShadowMap>().size = c.point_size;
    Entity e;
    switch (c.kind) {
      case Kind::Point:
        e = point_light(PointLight{.shadow_normal_bias = c.normal_bias});
        break;
      case Kind::Spot:
        e = spot_light(
            SpotLight{.shadow_normal_bias = c.normal_bias, .outer_angle = std::numbers::pi_v<float> / 4.0F});
        break;
      case Kind::Directional:
        e = directional_light(DirectionalLight{.shadow_normal_bias = c.normal_bias});
        break;
    }
    // Lights of earlier cases are still alive and extracted again, but the checks read only the
    // twin of this case's light.
    frame();
    if (c.kind == Kind::Directional) {
      ASSERT_NE(on_twin<ExtractedDirectionalLight>(e), nullptr);
      EXPECT_FLOAT_EQ(on_twin<ExtractedDirectionalLight>(e)->shadow_normal_bias, c.expected);
    } else {
      ASSERT_NE(on_twin<ExtractedPointLight>(e), nullptr);
      EXPECT_FLOAT_EQ(on_twin<ExtractedPointLight>(e)->shadow_normal_bias, c.expected);
    }
  }
}

// The point light and the spot light share one record type. The test sets values that differ from
// the defaults where it can, and gives each light the companions that belong to its kind.
TEST_F(LightExtraction, PointAndSpotRecordsCarryTheLightInRenderUnitsWithTheirCompanions) {
  const kelvra_color::Srgba red{0.5F, 0.25F, 0.0F, 1.0F};
  const Entity seen = mesh();
  // This mesh has no RenderEntity, so its place in the extracted lists has to be filled by the
  // placeholder.
  const Entity lost = mesh(false);
  CubemapVisibleEntities faces;
  // Only face 2 is filled, so the check on face 0 shows that entries do not spread to other faces.
  faces.data[2].entities = {seen, lost};
  const Entity point = point_light(
      PointLight{
          .color = red, .range = 7.0F, .radius = 0.5F, .shadows_enabled = true, .shadow_depth_bias = 0.3F},
      faces);
  // Inserted on the point light alone; the spot light below has none and must report volumetric as
  // false.
  main.entity_mut(point).insert(kelvra_light::VolumetricLight{});
  // The meshes are listed in the opposite order from the cube face, so the placeholder comes first
  // here and a reordering of the list would show.
  const Entity spot = spot_light(SpotLight{.color = red, .outer_angle = 0.6F, .inner_angle = 0.2F},
                                 VisibleMeshEntities{{lost, seen}});
  frame();

  const ExtractedPointLight* p = on_twin<ExtractedPointLight>(point);
  ASSERT_NE(p, nullptr);
  // Luminous power is spread over the whole sphere: 1,000,000 / (4 * pi) = 79577.47.
  EXPECT_FLOAT_EQ(p->intensity, 79577.47F);  // 1,000,000 lm
  // The record holds the linear form of the colour, not the sRGB value set on the light.
  EXPECT_EQ(p->color, kelvra_color::to_linear(kelvra_color::Color(red)));
  EXPECT_FLOAT_EQ(p->range, 7.0F);
  EXPECT_FLOAT_EQ(p->radius, 0.5F);
  EXPECT_TRUE(p->shadows_enabled);
  EXPECT_FLOAT_EQ(p->shadow_depth_bias, 0.3F);
  EXPECT_FLOAT_EQ(p->shadow_map_near_z, 0.1F);
  EXPECT_EQ(p->transform, light_transform_at(1.0F));
  // Empty angles are what marks a record as a point light; a spot light's record has them set.
  EXPECT_FALSE(p->spot_light_angles.has_value());
  EXPECT_TRUE(p->volumetric);
  EXPECT_FALSE(p->soft_shadows_enabled);
  EXPECT_TRUE(p->affects_lightmapped_mesh_diffuse);
  EXPECT_EQ(on_twin<MainEntity>(point)->entity, point);
  // The last face is checked, so a copy that stopped early or shifted the faces would fail.
  EXPECT_EQ(on_twin<CubemapFrusta>(point)->frusta[5], frustum_at(5.0F));
  const RenderCubemapVisibleEntities* cube = on_twin<RenderCubemapVisibleEntities>(point);
  ASSERT_NE(cube, nullptr);
  // A mesh without a twin stays in the list as the placeholder, with its main entity.
  EXPECT_EQ(cube->data[2].entities,
            (Pairs{{twin(seen), MainEntity{seen}}, {kelvra_ecs::PLACEHOLDER, MainEntity{lost}}}));
  // That is 2^32 - 2, the index a consumer of the list finds where a mesh has no twin.
  EXPECT_EQ(kelvra_ecs::PLACEHOLDER.index(), 4294967294U);
  EXPECT_TRUE(cube->data[0].entities.empty());

  const ExtractedPointLight* s = on_twin<ExtractedPointLight>(spot);
  ASSERT_NE(s, nullptr);
  // The same divisor of 4 * pi as for a point light: the cone's angles do not change the
  // intensity.
  EXPECT_FLOAT_EQ(s->intensity, 79577.47F);
  ASSERT_TRUE(s->spot_light_angles.has_value());
  // The pair is (inner, outer), the reverse of the order in which the light above names its
  // angles.
  EXPECT_FLOAT_EQ(s->spot_light_angles->first, 0.2F);
  EXPECT_FLOAT_EQ(s->spot_light_angles->second, 0.6F);
  EXPECT_FALSE(s->volumetric);
  EXPECT_EQ(*on_twin<Frustum>(spot), frustum_at(7.0F));
  EXPECT_EQ(on_twin<MainEntity>(spot)->entity, spot);
  EXPECT_EQ(on_twin<RenderVisibleMeshEntities>(spot)->entities,
            (Pairs{{kelvra_ecs::PLACEHOLDER, MainEntity{lost}}, {twin(seen), MainEntity{seen}}}));
}

// One light goes without the optional components and shows the defaults; the other carries them
// all and shows that they are copied.
TEST_F(LightExtraction, DirectionalRecordDefaultsLayerZeroAndTheSunDiskAndCopiesTheRest) {
  const Entity plain = directional_light(DirectionalLight{.illuminance = 500.0F, .shadows_enabled = true});
  main.entity_mut(plain).insert(kelvra_light::VolumetricLight{});
  const Entity own = directional_light();
  // Three optional components at once: layer 3 instead of 0, a sun disk with its own size and
  // intensity, and the occlusion culling marker, whose presence alone sets a flag.
  main.entity_mut(own).insert(std::tuple<RenderLayers, kelvra_light::SunDisk,
                                         kelvra_render::experimental::occlusion_culling::OcclusionCulling>(
      RenderLayers::layer(3), kelvra_light::SunDisk{.angular_size = 0.2F, .intensity = 4.0F}, {}));
  frame();

  const ExtractedDirectionalLight* d = on_twin<ExtractedDirectionalLight>(plain);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->render_layers, RenderLayers::layer(0));
  // The light has no SunDisk, so this angular size and the intensity of 1 are what the extraction
  // fills in.
  EXPECT_FLOAT_EQ(d->sun_disk_angular_size, 0.0093084201F);
  EXPECT_FLOAT_EQ(d->sun_disk_intensity, 1.0F);
  EXPECT_FLOAT_EQ(d->illuminance, 500.0F);
  EXPECT_TRUE(d->shadows_enabled);
  EXPECT_TRUE(d->volumetric);
  EXPECT_FALSE(d->occlusion_culling);
  EXPECT_FALSE(d->soft_shadow_size.has_value());
  EXPECT_EQ(d->transform, light_transform_at(3.0F));
  // The spawn helper names no cascade configuration, yet the light has one to compare with, so it
  // comes along with the light component itself.
  EXPECT_EQ(d->cascade_shadow_config, *main.entity(plain).get<kelvra_light::CascadeShadowConfig>());
  EXPECT_EQ(on_twin<MainEntity>(plain)->entity, plain);
  // The list component is inserted even though no camera sees anything for this light.
  EXPECT_NE(on_twin<RenderCascadesVisibleEntities>(plain), nullptr);

  const ExtractedDirectionalLight* o = on_twin<ExtractedDirectionalLight>(own);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->render_layers, RenderLayers::layer(3));
  EXPECT_FLOAT_EQ(o->sun_disk_angular_size, 0.2F);
  EXPECT_FLOAT_EQ(o->sun_disk_intensity, 4.0F);
  EXPECT_TRUE(o->occlusion_culling);
}

// Leaving the visible set and losing view visibility must end the same way for a light that was
// once extracted: the record stays and the mesh lists are emptied. A light that never met both
// conditions gets nothing.
TEST_F(LightExtraction, LightsOutsideTheVisibleSetOrHiddenKeepTheirRecordWithEmptyLists) {
  const Entity m = mesh();
  CubemapVisibleEntities faces;
  // All six faces are filled, so the later comparison with a default value fails if even one face
  // keeps its mesh.
  for (auto& face : faces.data) face.entities = {m};
  const Entity leaving = point_light(PointLight{}, faces);
  const Entity hidden_spot = spot_light(SpotLight{}, VisibleMeshEntities{{m}});
  const Entity never = point_light(PointLight{}, faces, false);
  const Entity never_shown = point_light(PointLight{}, faces);
  // This light is in the set but not view-visible, the reverse of `never`, which is visible but
  // not in the set.
  set_view_visibility(never_shown, false);
  frame();
  // Confirms that the lists were filled at first; otherwise finding them empty later would prove
  // nothing.
  ASSERT_EQ(on_twin<RenderCubemapVisibleEntities>(leaving)->data[4].entities.size(), 1U);
  ASSERT_EQ(on_twin<RenderVisibleMeshEntities>(hidden_spot)->entities.size(), 1U);
  // Outside the set or not view-visible: never extracted.
  EXPECT_EQ(on_twin<ExtractedPointLight>(never), nullptr);
  EXPECT_EQ(on_twin<RenderCubemapVisibleEntities>(never), nullptr);
  EXPECT_EQ(on_twin<ExtractedPointLight>(never_shown), nullptr);

  // Each light loses a different condition: the point light leaves the set while still
  // view-visible, the spot light is hidden while still in the set.
  make_visible(leaving, false);
  set_view_visibility(hidden_spot, false);
  frame();
  ASSERT_NE(on_twin<ExtractedPointLight>(leaving), nullptr);
  EXPECT_EQ(on_twin<MainEntity>(leaving)->entity, leaving);
  // The frusta inserted in the first frame are still there, so it is the lists alone that are
  // reset.
  EXPECT_EQ(on_twin<CubemapFrusta>(leaving)->frusta[1], frustum_at(1.0F));
  EXPECT_EQ(*on_twin<RenderCubemapVisibleEntities>(leaving), RenderCubemapVisibleEntities{});
  ASSERT_NE(on_twin<ExtractedPointLight>(hidden_spot), nullptr);
  EXPECT_EQ(*on_twin<Frustum>(hidden_spot), frustum_at(7.0F));
  EXPECT_TRUE(on_twin<RenderVisibleMeshEntities>(hidden_spot)->entities.empty());

  // Back in the set, the next batch fills the lists again.
  make_visible(leaving, true);
  frame();
  EXPECT_EQ(on_twin<RenderCubemapVisibleEntities>(leaving)->data[0].entities,
            (Pairs{{twin(m), MainEntity{m}}}));
}

// A light with a NaN or infinite value, its transform's included, is left out of the frame, with one
// warning naming its entity, while the whole lights beside it are extracted as before; once whole
// again it is back, and a new bad value is named again. A light extracted before it turned bad loses
// its record. A range of plus infinity is a light without a far limit: kept, and not named.
TEST_F(LightExtraction, ALightWithANaNOrInfiniteValueIsLeftOutWithOneWarningNamingIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Picks which of the three light components a case changes and which record type it is looked up
  // in.
  enum class Kind { Point, Spot, Directional };
  using kelvra_transform::GlobalTransform;
  struct Case {
    const char* name;
    Kind kind;
    PointLight point{};
    SpotLight spot{};
    DirectionalLight directional{};
    std::optional<GlobalTransform> transform{};
    std::optional<kelvra_light::CascadeShadowConfig> cascades{};
    // Most rows expect the light to be dropped; the two rows with an infinite range set this to
    // false.
    bool left_out = true;
  };
  // Scales one axis only, so a single bad element of the matrix has to be enough for the light to
  // be refused.
  const auto scaled = [](float s) { return GlobalTransform(vecmath::Affine3A::from_scale(vecmath::Vec3A(s, 1.0F, 1.0F))); };
  const auto moved = [](float x) { return GlobalTransform(vecmath::Affine3A::from_translation(vecmath::Vec3A(x, 0.0F, 0.0F))); };
  vecmath::Affine3A nan_rotation{};
  // One element of the 3x3 part is NaN while the translation stays finite, so a check of the
  // position alone would miss it.
  nan_rotation.matrix3.y_axis.z = nan;
  // Fields are given by position, so `{}` stands for a part left at its default. A transform or
  // cascade configuration left empty means that the case does not replace it.
  const std::vector<Case> cases = {
      {"point range NaN", Kind::Point, PointLight{.range = nan}},
      {"point range -inf", Kind::Point, PointLight{.range = -inf}},
      {"point intensity NaN", Kind::Point, PointLight{.intensity = nan}},
      {"point intensity +inf", Kind::Point, PointLight{.intensity = inf}},
      {"point colour NaN", Kind::Point, PointLight{.color = kelvra_color::Srgba{nan, 0.5F, 0.5F, 1.0F}}},
      {"point colour -inf", Kind::Point, PointLight{.color = kelvra_color::Srgba{0.5F, -inf, 0.5F, 1.0F}}},
      {"point radius +inf", Kind::Point, PointLight{.radius = inf}},
      {"point near plane NaN", Kind::Point, PointLight{.shadow_map_near_z = nan}},
      {"point depth bias -inf", Kind::Point, PointLight{.shadow_depth_bias = -inf}},
      {"point scale +inf", Kind::Point, {}, {}, {}, scaled(inf)},
      {"point position NaN", Kind::Point, {}, {}, {}, moved(nan)},
      {"spot outer angle NaN", Kind::Spot, {}, SpotLight{.outer_angle = nan}},
      {"spot outer angle +inf", Kind::Spot, {}, SpotLight{.outer_angle = inf}},
      {"spot inner angle -inf", Kind::Spot, {}, SpotLight{.inner_angle = -inf}},
      {"spot normal bias NaN", Kind::Spot, {}, SpotLight{.shadow_normal_bias = nan}},
      {"spot rotation NaN", Kind::Spot, {}, {}, {}, GlobalTransform(nan_rotation)},
      {"spot scale -inf", Kind::Spot, {}, {}, {}, scaled(-inf)},
      {"sun illuminance NaN", Kind::Directional, {}, {}, DirectionalLight{.illuminance = nan}},
      {"sun illuminance +inf", Kind::Directional, {}, {}, DirectionalLight{.illuminance = inf}},
      {"sun colour NaN", Kind::Directional, {}, {}, DirectionalLight{.color = kelvra_color::Srgba{1.0F, 1.0F, nan, 1.0F}}},
      {"sun depth bias NaN", Kind::Directional, {}, {}, DirectionalLight{.shadow_depth_bias = nan}},
      {"sun rotation NaN", Kind::Directional, {}, {}, {}, GlobalTransform(nan_rotation)},
      {"sun scale +inf", Kind::Directional, {}, {}, {}, scaled(inf)},
      {"sun cascade bound +inf", Kind::Directional, {}, {}, {}, {},
       kelvra_light::CascadeShadowConfig({10.0F, inf}, 0.2F, 0.1F)},
      {"sun cascade overlap NaN", Kind::Directional, {}, {}, {}, {},
       kelvra_light::CascadeShadowConfig({10.0F, 50.0F}, nan, 0.1F)},
      {"point range +inf is kept", Kind::Point, PointLight{.range = inf}, {}, {}, {}, {}, false},
      {"spot range +inf is kept", Kind::Spot, {}, SpotLight{.range = inf}, {}, {}, {}, false},
  };
  // These three stay whole through all cases, one for each kind, and serve as the neighbours that
  // must not be affected.
  const Entity whole_point = point_light(PointLight{});
  const Entity whole_spot = spot_light(SpotLight{});
  const Entity whole_sun = directional_light();
  const auto has_record = [&](Kind kind, Entity e) {
    return kind == Kind::Directional ? on_twin<ExtractedDirectionalLight>(e) != nullptr
                                     : on_twin<ExtractedPointLight>(e) != nullptr;
  };
  const auto warnings_naming = [](const platform::log::CaptureLogs& logs, Entity e) {
    // The full text is compared, entity included, so a warning about another light is not counted.
    const std::string expected =
        fmt::format("Light {} has a NaN or infinite value and is left out of the frame", e);
    std::size_t count = 0;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Warn && record.message == expected) ++count;
    }
    return count;
  };
  // The light with the case's value in it, or the whole light.
  const auto set_light = [&](const Case& c, Entity e, bool bad) {
    // Writes whole components, not single fields, so calling it with bad = false undoes everything
    // that an earlier call changed.
    auto entity = main.entity_mut(e);
    switch (c.kind) {
      case Kind::Point: *entity.get_mut<PointLight>() = bad ? c.point : PointLight{}; break;
      case Kind::Spot: *entity.get_mut<SpotLight>() = bad ? c.spot : SpotLight{}; break;
      case Kind::Directional:
        *entity.get_mut<DirectionalLight>() = bad ? c.directional : DirectionalLight{};
        // Always replaced, also by the default, so a bad configuration from the previous step does
        // not stay on the light.
        kelvra_light::CascadeShadowConfig cascades = bad && c.cascades ? *c.cascades : kelvra_light::CascadeShadowConfig{};
        entity.insert(std::move(cascades));
        break;
    }
    *entity.get_mut<GlobalTransform>() = bad && c.transform ? *c.transform : light_transform_at(4.0F);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entity light = c.kind == Kind::Point ? point_light(PointLight{})
                         : c.kind == Kind::Spot ? spot_light(SpotLight{})
                                                 : directional_light();
    // The light starts whole and gets a record, so the bad frames that follow must remove it
    // rather than merely not create it.
    set_light(c, light, false);
    frame();
    ASSERT_TRUE(has_record(c.kind, light));

    // Capturing starts after the whole frame and lasts to the end of the case, so the counts below
    // add up over both bad phases.
    platform::log::CaptureLogs logs;
    set_light(c, light, true);
    frame();
    // The second frame with the same bad value shows that the warning is not repeated.
    frame();
    EXPECT_EQ(has_record(c.kind, light), !c.left_out);
    EXPECT_EQ(warnings_naming(logs, light), c.left_out ? 1U : 0U);
    // The whole lights beside it are drawn, and nothing names them.
    EXPECT_TRUE(has_record(Kind::Point, whole_point));
    EXPECT_TRUE(has_record(Kind::Spot, whole_spot));
    EXPECT_TRUE(has_record(Kind::Directional, whole_sun));
    for (const Entity whole : {whole_point, whole_spot, whole_sun}) EXPECT_EQ(warnings_naming(logs, whole), 0U);

    // A whole frame in between ends the bad phase; after it the same value counts as new.
    set_light(c, light, false);
    frame();
    EXPECT_TRUE(has_record(c.kind, light));
    set_light(c, light, true);
    frame();
    EXPECT_EQ(has_record(c.kind, light), !c.left_out);
    // One warning from each bad phase makes 2. A light that is kept, such as one with an infinite
    // range, has none.
    EXPECT_EQ(warnings_naming(logs, light), c.left_out ? 2U : 0U);
    main.despawn(light);
    // The despawned entity would otherwise stay listed in the set for the following cases. A
    // directional light was never put in, so nothing is erased for it.
    make_visible(light, false);
  }
}

// An entity with both components is passed over by the directional extraction, so it gets neither
// that record nor the cascade lists.
TEST_F(LightExtraction, DirectionalLightWithSpotLightIsNoDirectionalLight) {
  const Entity both = directional_light();
  main.entity_mut(both).insert(SpotLight{});
  frame();
  EXPECT_EQ(on_twin<ExtractedDirectionalLight>(both), nullptr);
  EXPECT_EQ(on_twin<RenderCascadesVisibleEntities>(both), nullptr);
  // Outside the visible set it is no spot light either.
  EXPECT_EQ(on_twin<ExtractedPointLight>(both), nullptr);
}

TEST_F(LightExtraction, ACameraWithoutATwinIsLeftOutOfEachCameraMapAndTheOthersKeepTheirs) {
  // Four cameras; the one without a twin is the second of the light's cascades map's own order, so
  // that a walk ending there would keep only the first.
  std::vector<Entity> cameras;
  for (int i = 0; i < 4; ++i) cameras.push_back(main.spawn_empty().id());
  const Entity m = mesh();
  const Entity sun = directional_light();
  {
    Cascades cascades;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      Cascade cascade;
      // Texel sizes 1 to 4 tell the cascades apart, so a list filed under the wrong camera
      // compares unequal.
      cascade.texel_size = static_cast<float>(i + 1);
      cascades.cascades.insert_or_assign(cameras[i], kelvra_light::CascadeList{cascade});
    }
    main.entity_mut(sun).insert(std::move(cascades));
  }
  // The map's own order can be read only once it is filled, which is why the camera without a twin
  // is chosen here and not by its index.
  const kelvra_light::CascadesMap& cascades = main.entity(sun).get<Cascades>()->cascades;
  auto order = cascades.begin();
  const Entity first = order->first;
  // Copied by value along with `first`, since the insert on the light further down may move its
  // components and leave references into the map stale.
  const Entity without_twin = (++order)->first;
  CascadesFrusta frusta;
  CascadesVisibleEntities visible;
  for (const Entity camera : cameras) {
    // All four cameras are listed here, each with one filled and one empty cascade, so that the
    // extraction itself has to drop the camera without a twin.
    visible.entities.insert_or_assign(camera, std::vector<VisibleMeshEntities>{VisibleMeshEntities{{m}}, {}});
    // This camera gets neither a twin nor an entry in the frusta, so it appears in two of the
    // three maps.
    if (camera == without_twin) continue;
    main.entity_mut(camera).insert(RenderEntity{render.spawn_empty().id()});
    frusta.frusta.insert_or_assign(camera, std::vector<Frustum>{frustum_at(1.0F)});
  }
  main.entity_mut(sun).insert(
      std::tuple<CascadesFrusta, CascadesVisibleEntities>(std::move(frusta), std::move(visible)));
  frame();

  const ExtractedDirectionalLight* d = on_twin<ExtractedDirectionalLight>(sun);
  ASSERT_NE(d, nullptr);
  // Four cameras less the one without a twin. A walk that stopped at that camera would give 1.
  ASSERT_EQ(d->cascades.size(), 3U);
  for (const Entity camera : cameras) {
    if (camera == without_twin) continue;
    // The render-side map is keyed by the camera's twin, not by the main-world camera.
    const auto kept = d->cascades.find(twin(camera));
    ASSERT_NE(kept, d->cascades.end());
    EXPECT_EQ(kept->second, main.entity(sun).get<Cascades>()->cascades.at(camera));
  }
  // The frusta map does not list the camera without a twin: all three.
  EXPECT_EQ(d->frusta.size(), 3U);
  EXPECT_EQ(d->frusta.at(twin(first)), std::vector<Frustum>{frustum_at(1.0F)});
  // The visible map lists it, and leaves it out.
  const std::vector<Entity> expected =
      sorted_entities(walked_cameras(main.entity(sun).get<CascadesVisibleEntities>()->entities, main));
  // Guards the expected list itself, as it is worked out from the source map and could otherwise
  // be short without notice.
  EXPECT_EQ(expected.size(), 3U);
  const RenderCascadesVisibleEntities* lists = on_twin<RenderCascadesVisibleEntities>(sun);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(keys_of(lists->entities), expected);
  for (const auto& [camera, per_cascade] : lists->entities) {
    // The empty second cascade keeps its place, so the index of a list still matches its cascade.
    ASSERT_EQ(per_cascade.size(), 2U);
    EXPECT_EQ(per_cascade[0].entities, (Pairs{{twin(m), MainEntity{m}}}));
    EXPECT_TRUE(per_cascade[1].entities.empty());
  }
}

// The render copies are overwritten with marker values that the main world never held, so a copy
// that happens without a change would be seen.
TEST_F(LightExtraction, ShadowMapSizesAreCopiedOnlyWhenChanged) {
  frame();
  ASSERT_TRUE(render.contains_resource<PointLightShadowMap>());
  EXPECT_EQ(render.resource<PointLightShadowMap>().size, 1024U);
  EXPECT_EQ(render.resource<DirectionalLightShadowMap>().size, 2048U);

  // Unchanged in the main world: the render copy is left as it is.
  render.resource_mut<PointLightShadowMap>().size = 7;
  render.resource_mut<DirectionalLightShadowMap>().size = 9;
  frame();
  EXPECT_EQ(render.resource<PointLightShadowMap>().size, 7U);
  EXPECT_EQ(render.resource<DirectionalLightShadowMap>().size, 9U);

  // Only the point size changes. The directional copy must keep its marker 9, which shows that the
  // two resources are tracked separately.
  main.resource_mut<PointLightShadowMap>().size = 512;
  frame();
  EXPECT_EQ(render.resource<PointLightShadowMap>().size, 512U);
  EXPECT_EQ(render.resource<DirectionalLightShadowMap>().size, 9U);
}

// Differs from point and spot lights, whose record stays when they are hidden: here the record and
// the lists are removed from the twin.
TEST_F(LightExtraction, HiddenDirectionalLightLosesRecordAndListsButKeepsMainEntity) {
  const Entity sun = directional_light();
  // The link is put on the twin before the first frame, so the checks below show that hiding the
  // light does not take it away.
  render.entity_mut(twin(sun)).insert(MainEntity{sun});
  frame();
  ASSERT_NE(on_twin<ExtractedDirectionalLight>(sun), nullptr);
  ASSERT_NE(on_twin<RenderCascadesVisibleEntities>(sun), nullptr);

  set_view_visibility(sun, false);
  frame();
  EXPECT_EQ(on_twin<ExtractedDirectionalLight>(sun), nullptr);
  EXPECT_EQ(on_twin<RenderCascadesVisibleEntities>(sun), nullptr);
  ASSERT_NE(on_twin<MainEntity>(sun), nullptr);
  EXPECT_EQ(on_twin<MainEntity>(sun)->entity, sun);

  // The removal is not final: a light shown again gets both components back in the next frame.
  set_view_visibility(sun, true);
  frame();
  EXPECT_NE(on_twin<ExtractedDirectionalLight>(sun), nullptr);
  EXPECT_NE(on_twin<RenderCascadesVisibleEntities>(sun), nullptr);
}

TEST_F(LightExtraction, ADirectionalLightWhoseTwinIsGoneStopsTheProgramVisibleOrNot) {
  // A hidden light also reaches for its twin, to remove the record, so a missing twin has to stop
  // the program in both cases.
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "visible" : "hidden");
    const Entity gone = render.spawn_empty().id();
    // Despawned at once, so the id is well formed but names no living entity in the render world.
    render.despawn(gone);
    const Entity sun = directional_light(DirectionalLight{}, gone);
    set_view_visibility(sun, visible);
    const std::string text = platform::testing::panic_text([&] { (void)lights.run(render); });
    // In the format string `{{` and `}}` print as single braces; the one real argument is the id
    // of the despawned twin.
    EXPECT_EQ(text,
              fmt::format("Light entity wasn't synced.: EntityDoesNotExistError {{ entity: {}, details: "
                          "EntityDoesNotExistDetails }}",
                          gone));
    // Without this the first light would still be there in the second round and could cause the
    // panic in place of the hidden one.
    main.despawn(sun);
  }
}

// Uses the gap between running the systems and applying their commands: the target is alive when
// the insert is queued and gone when it is carried out.
TEST_F(LightExtraction, ABatchWhoseTargetVanishedInsertsTheRestAndWarnsOnce) {
  const Entity kept = point_light(PointLight{});
  const Entity lost = point_light(PointLight{});
  // After this call the inserts for both lights are queued and neither record exists yet.
  run_only();
  const Entity vanished = twin(lost);
  render.despawn(vanished);
  platform::log::CaptureLogs logs;
  apply();
  EXPECT_NE(on_twin<ExtractedPointLight>(kept), nullptr);
  std::vector<platform::log::Record> warnings;
  // Only warnings are gathered, so records of other levels do not disturb the count.
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) warnings.push_back(record);
  }
  ASSERT_EQ(warnings.size(), 1U);
  // The brackets enclose exactly the one vanished entity, so the light that was kept is not listed
  // beside it.
  EXPECT_NE(warnings[0].message.find(fmt::format("[{}]", vanished)), std::string::npos)
      << warnings[0].message;
}

// The same type serves as a resource and as a component. Brightness 5 for the resource and 9 for
// the camera show at each step which of them a value came from.
TEST_F(LightExtraction, AmbientResourceAndACameraOwnAmbientLightAreCopiedSideBySide) {
  main.insert_resource(AmbientLight{.brightness = 5.0F});
  const Entity camera_twin = render.spawn_empty().id();
  const Entity camera =
      main.spawn(std::tuple<RenderEntity, AmbientLight, kelvra_light::ShadowFilteringMethod>(
                     RenderEntity{camera_twin}, AmbientLight{.brightness = 9.0F},
                     kelvra_light::ShadowFilteringMethod(kelvra_light::ShadowFilteringMethod::Hardware2x2)))
          .id();
  frame();
  ASSERT_TRUE(render.contains_resource<AmbientLight>());
  EXPECT_FLOAT_EQ(render.resource<AmbientLight>().brightness, 5.0F);
  ASSERT_NE(render.entity(camera_twin).get<AmbientLight>(), nullptr);
  EXPECT_FLOAT_EQ(render.entity(camera_twin).get<AmbientLight>()->brightness, 9.0F);
  EXPECT_EQ(*render.entity(camera_twin).get<kelvra_light::ShadowFilteringMethod>(),
            kelvra_light::ShadowFilteringMethod::Hardware2x2);

  // A changed resource is written over the render copy in the same run, in place; the camera's own
  // value is copied again every frame and neither overwrites the other.
  main.resource_mut<AmbientLight>().brightness = 6.0F;
  main.entity_mut(camera).get_mut<AmbientLight>()->brightness = 10.0F;
  // Only this system runs before the check, so the new brightness of 6 can have come from nowhere
  // else.
  ASSERT_TRUE(ambient_resource.run(render));
  EXPECT_FLOAT_EQ(render.resource<AmbientLight>().brightness, 6.0F);
  ASSERT_TRUE(lights.run(render));
  ASSERT_TRUE(ambient.run(render));
  ASSERT_TRUE(filtering.run(render));
  apply();
  // The camera's 10 was copied after the resource's 6, so this shows that the component did not
  // spill into the resource.
  EXPECT_FLOAT_EQ(render.resource<AmbientLight>().brightness, 6.0F);
  EXPECT_FLOAT_EQ(render.entity(camera_twin).get<AmbientLight>()->brightness, 10.0F);

  // Without a main-world resource the render copy stays.
  main.remove_resource<AmbientLight>();
  // The system has to run without the resource, since frame() asserts that each system ran; the
  // last copied value of 6 remains.
  frame();
  EXPECT_FLOAT_EQ(render.resource<AmbientLight>().brightness, 6.0F);
}

// An ambient light with a NaN or infinite colour or brightness lights nothing: the render copy is
// black with brightness 0, with one warning while it stays bad; once whole it is copied again.
TEST_F(LightExtraction, AnAmbientLightWithANaNOrInfiniteValueLightsNothingWithOneWarning) {
  const float inf = std::numeric_limits<float>::infinity();
  // Both sources start whole with distinct values, 5 and 9, and the same values are used again to
  // check the recovery.
  main.insert_resource(AmbientLight{.brightness = 5.0F});
  const Entity camera_twin = render.spawn_empty().id();
  const Entity camera =
      main.spawn(std::tuple<RenderEntity, AmbientLight>(RenderEntity{camera_twin}, AmbientLight{.brightness = 9.0F}))
          .id();
  frame();
  const auto count = [](const platform::log::CaptureLogs& logs, const std::string& message) {
    // Held in a local so that begin and end belong to the same container, even if records()
    // returns a new one on each call.
    const auto records = logs.records();
    return std::count_if(records.begin(), records.end(), [&](const auto& record) {
      return record.level == platform::log::Level::Warn && record.message == message;
    });
  };
  const std::string resource_warning =
      "The ambient light resource has a NaN or infinite value and is left out of the frame";
  const std::string camera_warning =
      fmt::format("Ambient light of camera {} has a NaN or infinite value and is left out of the frame", camera);
  // A NaN compares unequal to 0, so a bad value that slipped through into the copy is not taken
  // for dark.
  const auto dark = [](const AmbientLight& light) {
    const kelvra_color::LinearRgba c = light.color.to_linear();
    return light.brightness == 0.0F && c.red == 0.0F && c.green == 0.0F && c.blue == 0.0F;
  };
  // One bad value sits in the brightness and one in the colour; the other field is whole in each
  // case.
  for (const AmbientLight bad : {AmbientLight{.brightness = std::numeric_limits<float>::quiet_NaN()},
                                 AmbientLight{.color = kelvra_color::Srgba{inf, 1.0F, 1.0F, 1.0F}}}) {
    // Capturing starts anew for each bad value, so the second round must produce its own warnings
    // after the recovery at the end of the first.
    platform::log::CaptureLogs logs;
    main.resource_mut<AmbientLight>() = bad;
    *main.entity_mut(camera).get_mut<AmbientLight>() = bad;
    frame();
    // Writing the same bad value again marks the resource as changed, so a single warning cannot
    // be explained by the resource simply being skipped in the second frame.
    main.resource_mut<AmbientLight>() = bad;
    frame();
    EXPECT_TRUE(dark(render.resource<AmbientLight>()));
    EXPECT_TRUE(dark(*render.entity(camera_twin).get<AmbientLight>()));
    EXPECT_EQ(count(logs, resource_warning), 1);
    EXPECT_EQ(count(logs, camera_warning), 1);

    main.resource_mut<AmbientLight>() = AmbientLight{.brightness = 5.0F};
    *main.entity_mut(camera).get_mut<AmbientLight>() = AmbientLight{.brightness = 9.0F};
    // The zeros written for the bad value must not stick: one whole frame brings both brightnesses
    // back.
    frame();
    EXPECT_FLOAT_EQ(render.resource<AmbientLight>().brightness, 5.0F);
    EXPECT_FLOAT_EQ(render.entity(camera_twin).get<AmbientLight>()->brightness, 9.0F);
    // One warning for the resource and one for the camera. The return to whole values logs
    // nothing.
    EXPECT_EQ(logs.records().size(), 2U);
  }
}

TEST_F(LightExtraction, OutsideTheExtractStepNoSystemRuns) {
  (void)point_light(PointLight{});
  main.insert_resource(AmbientLight{});
  // Without the lent main world the systems have nothing to read from; its absence is how they
  // know that no extraction is under way.
  ASSERT_TRUE(render.remove_resource<kelvra_render::MainWorld>());
  // The parameter check fails first, and run then reports false instead of stopping the program.
  EXPECT_FALSE(lights.validate_param(render));
  EXPECT_FALSE(lights.run(render));
  EXPECT_FALSE(ambient_resource.run(render));
  EXPECT_FALSE(ambient.run(render));
  EXPECT_FALSE(filtering.run(render));
  // The main world holds both resources, so finding neither in the render world shows that the
  // systems had no effect.
  EXPECT_FALSE(render.contains_resource<PointLightShadowMap>());
  EXPECT_FALSE(render.contains_resource<AmbientLight>());
}
