/*
 * Checks how MeshPipelineKey packs its settings into 64 bits, and how
 * check_views_need_specialization builds such a key for each view in a world. The first tests need
 * no world: they encode a value, then read it back or compare the raw bits. The later ones share a
 * fixture that spawns views, runs the system and looks up the results in ViewKeyCache and
 * ViewSpecializationTicks by retained view identity. Component edits show up in those two
 * resources only after the next run, so each of these tests edits, runs and then reads.
 */
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

namespace gpu = platform::gpu;
using kelvra_core_pipeline::tonemapping::DebandDither;
using kelvra_core_pipeline::tonemapping::Tonemapping;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityWorldMut;
using kelvra_ecs::World;
using kelvra_render::view::ExtractedView;
using kelvra_render::view::Msaa;
using Key = MeshPipelineKey;

TEST(MeshPipelineKey, MsaaSamplesRoundTripThroughTheirField) {
  for (const std::uint32_t samples : {1U, 2U, 4U, 8U}) {
    const Key key = Key::from_msaa_samples(samples);
    EXPECT_EQ(key.msaa_samples(), samples);
    // Masking with the complement shows that the encoder sets nothing outside its own field, so
    // its result can be ORed with other parts of a key.
    EXPECT_EQ(key.bits & ~Key::MSAA_RESERVED_BITS, 0U) << samples;
  }
  // The field holds the base-2 logarithm of the sample count: 8 samples are stored as 3, and 1
  // sample as 0, which leaves the whole key zero.
  EXPECT_EQ(Key::from_msaa_samples(8).msaa_field(), 3U);
  EXPECT_EQ(Key::from_msaa_samples(1).bits, 0U);
  EXPECT_EQ(Key::from_hdr(true).bits, Key::HDR);
  EXPECT_EQ(Key::from_hdr(false).bits, 0U);
}

TEST(MeshPipelineKey, TopologiesRoundTripAndUnproducedValuesReadAsTriangleList) {
  for (std::uint8_t t = 0; t <= 4; ++t) {
    const auto topology = static_cast<gpu::PrimitiveTopology>(t);
    const Key key = Key::from_primitive_topology(topology);
    // The topology value goes unchanged into the bits from 60 up, so t = 4 gives
    // 0x4000000000000000. Changing the numeric values of the enum therefore changes the keys.
    EXPECT_EQ(key.bits, std::uint64_t{t} << 60);
    EXPECT_EQ(key.primitive_topology(), topology);
  }
  // Three bits can hold 5, 6 and 7 although the loop above stops at 4; reading them has to fall
  // back to TriangleList. MORPH_TARGETS sets bit 63, directly above the field, so for 5 the key is
  // 0xD000000000000000 and the neighbour must not disturb the result.
  for (const std::uint64_t value : {5U, 6U, 7U}) {
    EXPECT_EQ(Key((value << 60) | Key::MORPH_TARGETS).primitive_topology(), gpu::PrimitiveTopology::TriangleList)
        << value;
  }
}

TEST(MeshPipelineKey, FieldsSitWhereTheLayoutPutsThem) {
  // Literal masks pin the layout. From bit 22 up the fields follow each other without gaps: MSAA
  // 22-24, blend 25-27, tonemapping 28-30, shadow filter 31-32, projection 33-34 and transmission
  // 35-36. Topology stands apart at 60-62.
  EXPECT_EQ(Key::MSAA_RESERVED_BITS, 0x1C00000U);
  EXPECT_EQ(Key::BLEND_RESERVED_BITS, 0xE000000U);
  EXPECT_EQ(Key::TONEMAP_METHOD_RESERVED_BITS, 0x70000000U);
  EXPECT_EQ(Key::SHADOW_FILTER_METHOD_RESERVED_BITS, 0x180000000U);
  EXPECT_EQ(Key::VIEW_PROJECTION_RESERVED_BITS, 0x600000000U);
  EXPECT_EQ(Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_RESERVED_BITS, 0x1800000000U);
  EXPECT_EQ(Key::PRIMITIVE_TOPOLOGY_RESERVED_BITS, 0x7000000000000000U);
  EXPECT_EQ(Key::DISTANCE_FOG, 0x200000U);
  EXPECT_EQ(Key::MORPH_TARGETS, 0x8000000000000000U);
  // Flags and fields never overlap.
  const std::uint64_t fields = Key::MSAA_RESERVED_BITS | Key::BLEND_RESERVED_BITS | Key::TONEMAP_METHOD_RESERVED_BITS |
                               Key::SHADOW_FILTER_METHOD_RESERVED_BITS | Key::VIEW_PROJECTION_RESERVED_BITS |
                               Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_RESERVED_BITS |
                               Key::PRIMITIVE_TOPOLOGY_RESERVED_BITS;
  // DISTANCE_FOG is bit 21, so shifting it once and subtracting one gives 0x3FFFFF, which covers
  // bits 0 to 21 in one mask. A flag added above DISTANCE_FOG would not be covered by this
  // expression.
  const std::uint64_t flags = ((Key::DISTANCE_FOG << 1) - 1) | Key::MORPH_TARGETS;
  EXPECT_EQ(fields & flags, 0U);
}

// A render world with both caches and the view-key system.
class ViewKeys : public ::testing::Test {
 protected:
  World world;
  // The system is a member so that successive runs in a test use the same initialized instance;
  // decltype spells the type that into_system returns.
  decltype(kelvra_ecs::into_system<&check_views_need_specialization>()) system =
      kelvra_ecs::into_system<&check_views_need_specialization>();

  ViewKeys() {
    world.init_resource<ViewKeyCache>();
    world.init_resource<ViewSpecializationTicks>();
    (void)system.initialize(world);
  }

  // A view with `ExtractedView` (HDR as asked, its own retained identity) and `Msaa`.
  Entity view(bool hdr, Msaa msaa = Msaa::Off) {
    const Entity e = world.spawn(msaa).id();
    ExtractedView extracted;
    extracted.hdr = hdr;
    // The view's own entity serves as its main entity, and the other identity fields keep their
    // defaults. retained() builds the same value, which is what lets key() and tick() find the
    // entry.
    extracted.retained_view_entity.main_entity = kelvra_render::MainEntity{e};
    world.entity_mut(e).insert(extracted);
    return e;
  }
  // Needs only the entity id, not a live entity, so a lookup still works after the view has been
  // despawned.
  static kelvra_render::RetainedViewEntity retained(Entity e) {
    kelvra_render::RetainedViewEntity r;
    r.main_entity = kelvra_render::MainEntity{e};
    return r;
  }
  // ASSERT_TRUE requires a function returning void, and a failure leaves only this helper; the
  // calling test carries on.
  void run() { ASSERT_TRUE(system.run(world)); }
  // Null when the cache has no entry for the view. The pointer refers to data held by the
  // resource, so copy the value if it must outlive another run.
  const Key* key(Entity e) { return world.resource<ViewKeyCache>().get(retained(e)); }
  const kelvra_ecs::Tick* tick(Entity e) { return world.resource<ViewSpecializationTicks>().get(retained(e)); }
};

// What every view without extra components gets: its samples, Gaussian shadows, non-standard
// projection, low transmission quality.
constexpr Key::Bits BASE = Key::SHADOW_FILTER_METHOD_GAUSSIAN;

TEST_F(ViewKeys, ComponentsGiveTheirBits) {
  struct Case {
    std::string name;
    bool hdr;
    std::function<void(EntityWorldMut&)> add;
    // The complete expected key, compared for equality, so an unexpected extra bit fails the case
    // just as a missing one does.
    Key::Bits expected;
  };
  // Most cases OR their bits onto BASE. The hardware and temporal shadow cases leave it out,
  // because the chosen method replaces the Gaussian value in the same field instead of adding to
  // it.
  const std::vector<Case> cases = {
      {"bare", false, [](EntityWorldMut&) {}, BASE},
      {"hdr ignores tonemapping and deband", true,
       [](EntityWorldMut& e) { e.insert(std::tuple{Tonemapping(Tonemapping::TonyMcMapface), DebandDither(DebandDither::Enabled)}); },
       BASE | Key::HDR},
      {"tonemapping none", false, [](EntityWorldMut& e) { e.insert(Tonemapping(Tonemapping::None)); },
       BASE | Key::TONEMAP_IN_SHADER | Key::TONEMAP_METHOD_NONE},
      {"tonemapping filmic", false, [](EntityWorldMut& e) { e.insert(Tonemapping(Tonemapping::BlenderFilmic)); },
       BASE | Key::TONEMAP_IN_SHADER | Key::TONEMAP_METHOD_BLENDER_FILMIC},
      {"deband without tonemapping", false, [](EntityWorldMut& e) { e.insert(DebandDither(DebandDither::Enabled)); },
       BASE | Key::DEBAND_DITHER},
      {"deband disabled", false, [](EntityWorldMut& e) { e.insert(DebandDither(DebandDither::Disabled)); }, BASE},
      {"hardware shadows", false,
       [](EntityWorldMut& e) { e.insert(kelvra_light::ShadowFilteringMethod(kelvra_light::ShadowFilteringMethod::Hardware2x2)); },
       Key::SHADOW_FILTER_METHOD_HARDWARE_2X2},
      {"temporal shadows", false,
       [](EntityWorldMut& e) { e.insert(kelvra_light::ShadowFilteringMethod(kelvra_light::ShadowFilteringMethod::Temporal)); },
       Key::SHADOW_FILTER_METHOD_TEMPORAL},
      {"perspective", false,
       [](EntityWorldMut& e) { e.insert(kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{})); },
       BASE | Key::VIEW_PROJECTION_PERSPECTIVE},
      {"orthographic", false,
       [](EntityWorldMut& e) { e.insert(kelvra_camera::projection::Projection(kelvra_camera::projection::OrthographicProjection{})); },
       BASE | Key::VIEW_PROJECTION_ORTHOGRAPHIC},
      {"custom projection", false,
       [](EntityWorldMut& e) { e.insert(kelvra_camera::projection::Projection(kelvra_camera::projection::CustomProjection{})); },
       BASE | Key::VIEW_PROJECTION_NONSTANDARD},
      // A 3D camera brings its required perspective projection along.
      {"camera 3d default quality", false, [](EntityWorldMut& e) { e.insert(kelvra_camera::Camera3d{}); },
       BASE | Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_MEDIUM | Key::VIEW_PROJECTION_PERSPECTIVE},
      {"camera 3d ultra", false,
       [](EntityWorldMut& e) {
         kelvra_camera::Camera3d camera;
         camera.screen_space_specular_transmission_quality = kelvra_camera::ScreenSpaceTransmissionQuality::Ultra;
         e.insert(camera);
       },
       BASE | Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_ULTRA | Key::VIEW_PROJECTION_PERSPECTIVE},
      {"every marker", false,
       [](EntityWorldMut& e) {
         namespace prepass = kelvra_core_pipeline::prepass;
         // Ten components go onto one view and ten flags are expected, so this case also shows
         // that the flags combine without displacing one another.
         e.insert(std::tuple{prepass::NormalPrepass{}, prepass::DepthPrepass{}, prepass::MotionVectorPrepass{},
                             prepass::DeferredPrepass{}, kelvra_render::camera::TemporalJitter{},
                             ssao::ScreenSpaceAmbientOcclusion{}, fog::DistanceFog{},
                             light_probe::RenderViewLightProbes<kelvra_light::EnvironmentMapLight>{},
                             light_probe::RenderViewLightProbes<kelvra_light::IrradianceVolume>{},
                             kelvra_core_pipeline::oit::OrderIndependentTransparencySettings{}});
       },
       BASE | Key::NORMAL_PREPASS | Key::DEPTH_PREPASS | Key::MOTION_VECTOR_PREPASS | Key::DEFERRED_PREPASS |
           Key::TEMPORAL_JITTER | Key::SCREEN_SPACE_AMBIENT_OCCLUSION | Key::DISTANCE_FOG | Key::ENVIRONMENT_MAP |
           Key::IRRADIANCE_VOLUME | Key::OIT_ENABLED},
  };
  // Kept in the same order as cases; the checking loop pairs the two by index.
  std::vector<Entity> views;
  for (const Case& c : cases) {
    const Entity e = view(c.hdr);
    EntityWorldMut entity = world.entity_mut(e);
    c.add(entity);
    views.push_back(e);
  }
  // One run handles all the views together, so bits carried over from one view to the next would
  // also show up as a mismatch.
  run();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Key* found = key(views[i]);
    // Stops the test before the null pointer would be dereferenced, and names the case.
    ASSERT_NE(found, nullptr) << cases[i].name;
    EXPECT_EQ(found->bits, cases[i].expected) << cases[i].name;
  }
}

TEST_F(ViewKeys, SampleCountsFillTheMsaaField) {
  const Entity eight = view(false, Msaa::Sample8);
  const Entity off = view(false, Msaa::Off);
  run();
  EXPECT_EQ(key(eight)->msaa_field(), 3U);
  EXPECT_EQ(key(eight)->msaa_samples(), 8U);
  EXPECT_EQ(key(off)->msaa_field(), 0U);
  EXPECT_EQ(key(off)->msaa_samples(), 1U);
}

TEST_F(ViewKeys, ATickIsStoredOnlyWhenTheKeyChanges) {
  const Entity steady = view(false);
  const Entity changing = view(false);
  run();
  // Copied by value, because later runs may update the stored tick and the comparisons below need
  // the old one.
  const kelvra_ecs::Tick first = *tick(steady);
  // Both views are new in the same run, so they receive the same tick.
  EXPECT_EQ(tick(changing)->get(), first.get());

  // Replaces the Msaa::Off given at spawn, which changes the key of this view alone; the other
  // view is the control.
  world.entity_mut(changing).insert(Msaa(Msaa::Sample4));
  run();
  const kelvra_ecs::Tick second = *tick(changing);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(tick(steady)->get(), first.get());
  EXPECT_EQ(key(changing)->msaa_samples(), 4U);

  // Nothing has changed since the previous run, so the same key results and the stored tick must
  // stay as it was.
  run();
  EXPECT_EQ(tick(changing)->get(), second.get());
}

TEST_F(ViewKeys, ViewsThatDisappearLeaveBothMaps) {
  const Entity kept = view(false);
  const Entity gone = view(true);
  const Entity demoted = view(false);
  run();
  EXPECT_EQ(world.resource<ViewKeyCache>().size(), 3U);
  world.despawn(gone);
  // Without `Msaa` the entity is no longer a view.
  world.entity_mut(demoted).remove<Msaa>();
  run();
  // Of three entries, one goes by despawning and one by losing a component, which leaves only
  // kept.
  EXPECT_EQ(world.resource<ViewKeyCache>().size(), 1U);
  EXPECT_EQ(world.resource<ViewSpecializationTicks>().size(), 1U);
  EXPECT_NE(key(kept), nullptr);
  EXPECT_EQ(key(gone), nullptr);
  EXPECT_EQ(tick(demoted), nullptr);

  // One view replaced by another keeps the count but not the entry.
  world.despawn(kept);
  // The cache holds one entry before and after this swap, so cleanup that merely compared the
  // number of entries with the number of views would miss the stale one.
  const Entity replacement = view(false);
  run();
  EXPECT_EQ(world.resource<ViewKeyCache>().size(), 1U);
  EXPECT_EQ(key(kept), nullptr);
  EXPECT_NE(key(replacement), nullptr);
  EXPECT_NE(tick(replacement), nullptr);
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
