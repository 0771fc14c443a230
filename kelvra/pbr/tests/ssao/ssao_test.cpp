// Ambient occlusion's settings, its render-world set-up (capability checks, noise table, layouts and
// pipelines, the main pass's specialisation) and the registration of both screen-space effects'
// camera components.

#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"
#include "kelvra_pbr/ssao/prepare.hpp"
#include "kelvra_pbr/ssr.hpp"

#include "../pass_shaders_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <platform/testing/panic_text.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_core_pipeline::prepass::DeferredPrepass;
using kelvra_core_pipeline::prepass::DepthPrepass;
using kelvra_core_pipeline::prepass::NormalPrepass;
using kelvra_ecs::Entity;
using kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion;
using kelvra_pbr::ssao::SsaoPipelineKey;
using kelvra_pbr::ssao::SsaoPipelines;
using kelvra_pbr::ssr::ScreenSpaceReflections;
using kelvra_render::sync_world::SyncToRenderWorld;
using Quality = kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel;
using Counts = std::pair<std::uint32_t, std::uint32_t>;

// Pins the value semantics that pipeline caching rests on: equality and hash follow the quality
// variant, and the counts matter for Custom alone.
TEST(Ssao, SettingsDefaultToHighWithAQuarterThicknessAndPresetsMapToTheirCounts) {
  const ScreenSpaceAmbientOcclusion settings;
  EXPECT_EQ(settings.quality_level, Quality::high());
  EXPECT_EQ(settings.constant_object_thickness, 0.25F);
  // The pairs are slices, then samples per slice side. Custom(0, 40) comes back unchanged because
  // sample_counts does no clamping; that happens later, in SsaoPipelines::specialize.
  const std::vector<std::pair<Quality, Counts>> presets{
      {Quality::low(), {1, 2}},   {Quality::medium(), {2, 2}},         {Quality::high(), {3, 3}},
      {Quality::ultra(), {9, 3}}, {Quality::custom(9, 3), {9, 3}},     {Quality::custom(0, 40), {0, 40}},
  };
  for (const auto& [quality, counts] : presets) EXPECT_EQ(quality.sample_counts(), counts);
  // Equal counts, different values: the variant decides.
  EXPECT_NE(Quality::custom(9, 3), Quality::ultra());
  // High also maps to 3 and 3, yet the two differ as values, so they become separate keys in the
  // pipeline cache.
  EXPECT_NE(Quality::custom(3, 3), Quality::high());
  EXPECT_EQ(Quality::custom(3, 3), Quality::custom(3, 3));
  EXPECT_NE(Quality::custom(3, 3), Quality::custom(3, 4));
  // Counts kept in a preset's unused fields take no part.
  Quality high_with_counts = Quality::high();
  // The count fields can be written on any variant, so a High value may carry a stray 7. Equality
  // and hash both have to ignore it, or equal keys could land in different hash buckets.
  high_with_counts.slice_count = 7;
  EXPECT_EQ(high_with_counts, Quality::high());
  EXPECT_EQ(high_with_counts.fixed_hash(), Quality::high().fixed_hash());
  // The jitter flag must reach the key's hash too, as it changes the shader's defs.
  EXPECT_NE((SsaoPipelineKey{Quality::high(), false}.fixed_hash()), (SsaoPipelineKey{Quality::high(), true}.fixed_hash()));
}

// Tries the check first as a plain function over features and limits, then through the plugin's
// finish on a null device.
TEST(Ssao, CapabilityChecksRunFormatFirstThenTheStorageTextureLimit) {
  const gpu::TextureFormatFeatures no_storage{gpu::TextureUsages::TEXTURE_BINDING, {}};
  const gpu::TextureFormatFeatures storage{gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING, {}};
  // Changes one limit and leaves the others at their defaults, so the results below depend on that
  // number alone.
  const auto limits = [](std::uint32_t storage_textures) {
    gpu::Limits out;
    out.max_storage_textures_per_shader_stage = storage_textures;
    return out;
  };
  const std::string format_warning =
      "ScreenSpaceAmbientOcclusionPlugin not loaded. GPU lacks support: TextureFormat::R16Float does not support "
      "TextureUsages::STORAGE_BINDING.";
  const std::string limit_warning =
      "ScreenSpaceAmbientOcclusionPlugin not loaded. GPU lacks support: Limits::max_storage_textures_per_shader_stage "
      "is less than 5.";
  // Both requirements fail here, and the format's message is the one returned. This fixes the
  // order of the checks.
  EXPECT_EQ(kelvra_pbr::ssao::ssao_unsupported_reason(no_storage, limits(4)), format_warning);
  EXPECT_EQ(kelvra_pbr::ssao::ssao_unsupported_reason(no_storage, limits(8)), format_warning);
  EXPECT_EQ(kelvra_pbr::ssao::ssao_unsupported_reason(storage, limits(4)), limit_warning);
  // Five is the boundary: a limit of 4 is refused and 5 is enough, which gives no reason at all.
  EXPECT_EQ(kelvra_pbr::ssao::ssao_unsupported_reason(storage, limits(5)), std::nullopt);

  // The null back end's r16float has no storage binding: the plugin's finish warns about the format
  // only, and makes nothing.
  auto made = kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Lavapipe, {}, limits(4));
  kelvra_app::App app;
  kelvra_app::SubApp render;
  // The adapter and device go in before the sub-app is moved into the app, because finish looks
  // for them in the render world.
  render.world().insert_resource(made.adapter);
  render.world().insert_resource(made.device);
  app.insert_sub_app(kelvra_render::RenderApp{}, std::move(render));
  // Capturing starts after the device is made, so messages from its creation cannot enter the list
  // of warnings.
  const platform::log::CaptureLogs logs;
  kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionPlugin{}.finish(app);
  std::vector<std::string> warnings;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
  }
  // The device was also made with a limit of 4, so a single warning shows that finish stops at the
  // first failed requirement.
  EXPECT_EQ(warnings, std::vector<std::string>{format_warning});
  const kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  EXPECT_FALSE(render_world.contains_resource<SsaoPipelines>());
  EXPECT_FALSE(render_world.contains_resource<rr::SpecializedComputePipelines<SsaoPipelines>>());
}

// Checks the table in two ways: the corner against known values, then the whole for being a
// permutation.
TEST(Ssao, HilbertTableIsAPermutationStartingWithTheCurvesFirstSteps) {
  const auto table = kelvra_pbr::ssao::hilbert_index_table();
  // The first argument is the row and the second the column: (0, 1) gives 3, the second entry of
  // the first row below, and (1, 0) gives 1, the first entry of the second row.
  EXPECT_EQ(kelvra_pbr::ssao::hilbert_index(0, 1), 3);
  EXPECT_EQ(kelvra_pbr::ssao::hilbert_index(1, 0), 1);
  // Following the values 0, 1, 2, 3, 4 visits (0,0), (1,0), (1,1), (0,1), (0,2) as row and column,
  // and each step moves to a neighbouring cell.
  const std::vector<std::vector<std::uint16_t>> first_rows{{0, 3, 4, 5}, {1, 2, 7, 6}, {14, 13, 8, 9}, {15, 12, 11, 10}};
  for (std::size_t row = 0; row < first_rows.size(); ++row) {
    // The table is flat with 64 entries to a row, so row 2 starts at index 128, where 14 is
    // expected.
    EXPECT_EQ(std::vector<std::uint16_t>(table.begin() + row * 64, table.begin() + row * 64 + 4), first_rows[row]);
  }
  std::vector<std::uint16_t> sorted(table.begin(), table.end());
  std::sort(sorted.begin(), sorted.end());
  // After sorting, entry i must equal i, which rules out both repeats and gaps. The assertion
  // stops at the first mismatch, since one repeated value would shift many entries after it.
  for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
}

// The pipelines' world: a null device, its queue and pipeline cache, and an asset server.
struct SsaoPipelineWorld {
  // The app supplies the asset server that is copied into the separate world below. The tests hand
  // that world to from_world and to the prepare system.
  kelvra_app::App app;
  kelvra_ecs::World world;

  SsaoPipelineWorld() {
    // This has to come first, because the asset server copied further down is read from this app's
    // world.
    kelvra_pbr::pass_shaders_support::add_shader_assets(app);
    // The Lavapipe preset of the capability test lacks storage binding for r16float, so the
    // pipelines are built on the Full preset with default limits instead.
    auto made = kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Full, {}, gpu::Limits{});
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    // The cache is made from the same device and adapter that the world then holds as resources,
    // so layouts and pipelines belong to one device.
    world.insert_resource(rr::PipelineCache(made.device, made.adapter, false));
    world.insert_resource(made.device);
    world.insert_resource(made.adapter);
    world.insert_resource(made.queue);
  }
};

// Turns each def into its name, kind and value, in the descriptor's order, such as "SLICE_COUNT
// int 3". Including the kind makes a signed 3 differ from an unsigned 3, and keeping the order
// makes a reordering of the defs show up as a failure.
std::vector<std::string> def_texts(const rr::ComputePipelineDescriptor& descriptor) {
  std::vector<std::string> out;
  for (const auto& def : descriptor.shader_defs) {
    std::string text = def.name();
    switch (def.kind()) {
      case kelvra_shader::ShaderDefVal::Kind::Int: text += " int " + std::to_string(def.as_int()); break;
      case kelvra_shader::ShaderDefVal::Kind::UInt: text += " uint " + std::to_string(def.as_uint()); break;
      case kelvra_shader::ShaderDefVal::Kind::Bool: text += def.as_bool() ? " bool true" : " bool false"; break;
    }
    out.push_back(std::move(text));
  }
  return out;
}

// Separates the two halves of specialisation: SsaoPipelines turns a key into a descriptor, and
// SpecializedComputePipelines maps keys to queued pipeline ids.
TEST(Ssao, PipelinesQueueTheFixedPassesAndSpecialiseTheMainPassPerKey) {
  SsaoPipelineWorld fixture;
  const SsaoPipelines pipelines = SsaoPipelines::from_world(fixture.world);
  EXPECT_NE(pipelines.preprocess_depth_pipeline, pipelines.spatial_denoise_pipeline);

  // A direct call to specialize returns the descriptor itself, which lets its fields be compared
  // without going through the cache.
  const rr::ComputePipelineDescriptor high = pipelines.specialize({Quality::high(), false});
  EXPECT_EQ(high.label, std::optional<std::string>("ssao_ssao_pipeline"));
  ASSERT_EQ(high.layout.size(), 2u);
  // A layout's position is its bind group number in the shader: the main pass's own bindings are
  // group 0 and the common ones group 1.
  EXPECT_EQ(high.layout[0].id, pipelines.ssao_bind_group_layout.id);
  EXPECT_EQ(high.layout[1].id, pipelines.common_bind_group_layout.id);
  // With no entry point named, WebGPU takes the module's single compute entry point, so the shader
  // has to keep exactly one.
  EXPECT_EQ(high.entry_point, std::nullopt);
  EXPECT_EQ(def_texts(high), (std::vector<std::string>{"SLICE_COUNT int 3", "SAMPLES_PER_SLICE_SIDE int 3"}));
  // The jitter def is added after the two counts, and the non-jittered descriptor above has no
  // such def at all.
  EXPECT_EQ(def_texts(pipelines.specialize({Quality::ultra(), true})),
            (std::vector<std::string>{"SLICE_COUNT int 9", "SAMPLES_PER_SLICE_SIDE int 3", "TEMPORAL_JITTER bool true"}));

  // High and Custom 3/3 are two keys: two cache entries, two queued pipelines, equal defs.
  rr::SpecializedComputePipelines<SsaoPipelines> specialized;
  const auto& cache = fixture.world.resource<rr::PipelineCache>();
  const rr::CachedComputePipelineId high_id = specialized.specialize(cache, pipelines, {Quality::high(), false});
  const rr::CachedComputePipelineId custom_id = specialized.specialize(cache, pipelines, {Quality::custom(3, 3), false});
  EXPECT_NE(high_id, custom_id);
  // Asking again for a known key gives back its first id instead of queueing another pipeline.
  EXPECT_EQ(specialized.specialize(cache, pipelines, {Quality::high(), false}), high_id);
  EXPECT_EQ(def_texts(pipelines.specialize({Quality::custom(3, 3), false})), def_texts(high));
}

// Covers both ends of the clamp, which is applied when the shader defs are made and leaves the
// settings value alone.
TEST(Ssao, CustomCountsAreClampedAtSpecialisationAndWarnedAboutOnce) {
  SsaoPipelineWorld fixture;
  const SsaoPipelines pipelines = SsaoPipelines::from_world(fixture.world);
  const platform::log::CaptureLogs logs;
  // Zero becomes 1 for both counts, and 40 samples become 16. The last case passes unchanged: 16
  // samples are just within the cap, and 20 slices are not cut to it.
  const std::vector<std::pair<Quality, std::vector<std::string>>> cases{
      {Quality::custom(0, 0), {"SLICE_COUNT int 1", "SAMPLES_PER_SLICE_SIDE int 1"}},
      {Quality::custom(4, 40), {"SLICE_COUNT int 4", "SAMPLES_PER_SLICE_SIDE int 16"}},
      {Quality::custom(20, 16), {"SLICE_COUNT int 20", "SAMPLES_PER_SLICE_SIDE int 16"}},
  };
  for (const auto& [quality, defs] : cases) EXPECT_EQ(def_texts(pipelines.specialize({quality, false})), defs);
  // Two of the three cases above are clamped, so a warning for each clamped call would make this 2
  // and fail the check.
  std::size_t warnings = 0;
  for (const auto& record : logs.records()) warnings += record.level == platform::log::Level::Warn ? 1 : 0;
  // Once per program: an earlier test in this process may have taken it.
  EXPECT_LE(warnings, 1u);
}

// Registration: the main world with the entity sync and the settings' sync, and a render world.
struct SyncedWorlds {
  // The render world here is a bare world, not a sub-app, so the tests decide exactly when the two
  // worlds are synchronised.
  kelvra_app::App app;
  kelvra_ecs::World render;

  SyncedWorlds() {
    // Both plugins are added before an entity can hold the settings. The late-registration test
    // further down shows the panic that the other order gives.
    app.add_plugins(kelvra_render::sync_world::SyncWorldPlugin{});
    app.add_plugins(kelvra_render::sync_component::SyncComponentPlugin<ScreenSpaceAmbientOcclusion>{});
  }
  kelvra_ecs::World& main() { return app.world(); }
  // Runs the entity sync by hand. It works through the pending records, spawning or replacing
  // twins in the render world.
  void extract() { kelvra_render::sync_world::entity_sync_system(main(), render); }
  // Dereferences the link without a check, so the entity must have been through extract() first.
  Entity twin_of(Entity entity) { return main().get<kelvra_render::sync_world::RenderEntity>(entity)->id(); }
  // The number of sync records waiting for the next extract(); it returns to zero once they are
  // handled.
  std::size_t pending() { return main().resource<kelvra_render::sync_world::PendingSyncEntity>().records().size(); }
};

// Follows one camera through insert, re-insert, a second effect and removal, checking its
// components, archetypes and pending records on the way. The steps build on each other, so their
// order matters.
TEST(Ssao, SettingsBringTheirPrepassesAndTwinAndRemovalRebuildsTheTwin) {
  SyncedWorlds worlds;
  const Entity camera = worlds.main().spawn_empty().id();
  // Taken after the empty spawn, so the difference counts just the archetypes that the insert
  // creates.
  const std::size_t archetypes = worlds.main().archetypes().len();
  worlds.main().entity_mut(camera).insert(ScreenSpaceAmbientOcclusion{Quality::low(), 0.5F});
  // Adding the required components one after another would pass through further archetypes and
  // raise the count by more than one.
  EXPECT_EQ(worlds.main().archetypes().len(), archetypes + 1) << "one structural change";
  // The four are the settings, the depth and normal prepass markers and the sync marker. The link
  // to the twin is missing because no sync has run yet.
  EXPECT_EQ(worlds.main().entity(camera).archetype().components().size(), 4u);
  EXPECT_NE(worlds.main().get<DepthPrepass>(camera), nullptr);
  EXPECT_NE(worlds.main().get<NormalPrepass>(camera), nullptr);
  EXPECT_NE(worlds.main().get<SyncToRenderWorld>(camera), nullptr);
  // The newly added sync marker leaves one record, which the following extract() uses to create
  // the twin.
  EXPECT_EQ(worlds.pending(), 1u);
  worlds.extract();
  const Entity first_twin = worlds.twin_of(camera);

  // A re-insert with every requirement present replaces the value and adds nothing.
  worlds.main().entity_mut(camera).insert(ScreenSpaceAmbientOcclusion{Quality::ultra(), 1.0F});
  EXPECT_EQ(worlds.main().get<ScreenSpaceAmbientOcclusion>(camera)->quality_level, Quality::ultra());
  // Replacing a value is not a removal, so no record is queued and the existing twin stays in use.
  EXPECT_EQ(worlds.pending(), 0u);
  // Without DepthPrepass the re-insert adds it again.
  worlds.main().entity_mut(camera).remove<DepthPrepass>();
  // Requirements are looked at on each insert, not just the first, so a marker removed by hand
  // returns with the next one.
  worlds.main().entity_mut(camera).insert(ScreenSpaceAmbientOcclusion{});
  EXPECT_NE(worlds.main().get<DepthPrepass>(camera), nullptr);

  // The reflections' settings bring their markers in one change of their own...
  const Entity reflecting = worlds.main().spawn_empty().id();
  const std::size_t before_reflections = worlds.main().archetypes().len();
  worlds.main().entity_mut(reflecting).insert(ScreenSpaceReflections{});
  EXPECT_EQ(worlds.main().archetypes().len(), before_reflections + 1) << "one structural change";
  // The three are the settings and the depth and deferred markers. There is no sync marker because
  // SyncedWorlds registers the sync plugin for the occlusion settings alone.
  EXPECT_EQ(worlds.main().entity(reflecting).archetype().components().size(), 3u);
  EXPECT_NE(worlds.main().get<DepthPrepass>(reflecting), nullptr);
  EXPECT_NE(worlds.main().get<DeferredPrepass>(reflecting), nullptr);
  // ...and on a camera with both effects, one of each marker.
  worlds.main().entity_mut(camera).insert(ScreenSpaceReflections{});
  // The settings, three markers, the sync marker and the twin's link: nothing twice.
  EXPECT_EQ(worlds.main().entity(camera).archetype().components().size(), 7u);
  EXPECT_NE(worlds.main().get<DeferredPrepass>(camera), nullptr);

  // Removal keeps the markers and the twin's link, and the next sync gives a fresh twin.
  worlds.render.entity_mut(first_twin).insert(ScreenSpaceAmbientOcclusion{});
  // The old twin was given its own settings just before, so stale render data would show up if the
  // sync merely kept that twin.
  worlds.main().entity_mut(camera).remove<ScreenSpaceAmbientOcclusion>();
  EXPECT_NE(worlds.main().get<DepthPrepass>(camera), nullptr);
  EXPECT_NE(worlds.main().get<NormalPrepass>(camera), nullptr);
  EXPECT_NE(worlds.main().get<SyncToRenderWorld>(camera), nullptr);
  // Removing the synced component queues a record although the entity itself lives on. That record
  // is what makes the next sync rebuild the twin.
  EXPECT_EQ(worlds.pending(), 1u);
  worlds.extract();
  const Entity second_twin = worlds.twin_of(camera);
  EXPECT_NE(second_twin, first_twin);
  // The old twin is despawned along with whatever it held, and the new one starts without the
  // settings.
  EXPECT_FALSE(worlds.render.get_entity(first_twin).has_value());
  EXPECT_EQ(worlds.render.get<ScreenSpaceAmbientOcclusion>(second_twin), nullptr);
  // The render world's registration has the static requirements only.
  worlds.render.entity_mut(second_twin).insert(ScreenSpaceAmbientOcclusion{});
  EXPECT_NE(worlds.render.get<DepthPrepass>(second_twin), nullptr);
  // The prepass markers are required by the component type itself and appear in either world. The
  // sync marker is required through the plugin, which registered it in the main world alone, so a
  // twin does not ask for a twin of its own.
  EXPECT_EQ(worlds.render.get<SyncToRenderWorld>(second_twin), nullptr);
}

// The plugin adds a requirement to the settings component, which is refused once an archetype
// containing that component exists. Plugins therefore have to be added before the first such
// entity is spawned.
TEST(Ssao, SettingsSyncAddedAfterAnEntityHoldsThemStops) {
  kelvra_app::App app;
  app.add_plugins(kelvra_render::sync_world::SyncWorldPlugin{});
  (void)app.world().spawn(ScreenSpaceAmbientOcclusion{});
  try {
    app.add_plugins(kelvra_render::sync_component::SyncComponentPlugin<ScreenSpaceAmbientOcclusion>{});
    // Reached if the plugin was accepted; without it, a missing panic would let the test pass.
    ADD_FAILURE() << "no panic";
  } catch (const platform::base::Panic& panic) {
    // The search text ends at the opening bracket, so the test does not depend on the value
    // printed inside the error.
    EXPECT_NE(panic.message().find("called `Result::unwrap()` on an `Err` value: ArchetypeExists("), std::string::npos)
        << panic.message();
  }
}

}  // namespace

namespace {

using kelvra_render::sync_world::RenderEntity;

// A render world lending a main world, with the settings' extraction initialised on it.
struct SsaoExtraction {
  // Declared before the render world, which borrows it, so it is destroyed after that world. The
  // borrow also means that a SsaoExtraction must stay where it was built.
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  decltype(kelvra_ecs::into_system<&kelvra_pbr::ssao::extract_ssao_settings>()) extract =
      kelvra_ecs::into_system<&kelvra_pbr::ssao::extract_ssao_settings>();

  SsaoExtraction() {
    // The loan is put in place before the system is initialised. Cameras spawned later are still
    // seen, because the resource refers to the main world rather than holding a snapshot.
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
  }
  void frame() {
    (void)extract.run(render);
    // The system's changes to the twins are deferred, so they become visible in the render world
    // after this call, not after run.
    extract.apply_deferred(render);
  }
  // An SSAO camera with both prepasses and a render twin.
  Entity camera(kelvra_render::view::Msaa msaa, bool active = true) {
    kelvra_camera::camera::Camera camera;
    camera.is_active = active;
    ScreenSpaceAmbientOcclusion settings;
    // Differs from the default of 0.25, so finding 0.5 on a twin shows that the value was copied
    // from the main world.
    settings.constant_object_thickness = 0.5F;
    // The link is made by hand with an empty render entity, standing in for the entity sync, which
    // does not run in this fixture.
    return main
        .spawn(std::tuple{kelvra_camera::Camera3d{}, camera, settings, msaa, DepthPrepass{}, NormalPrepass{},
                          RenderEntity{render.spawn_empty().id()}})
        .id();
  }
  // Null means that the twin exists without the settings. The camera must still have its link,
  // which is dereferenced here unchecked.
  const ScreenSpaceAmbientOcclusion* twin_settings(Entity camera) {
    return render.get<ScreenSpaceAmbientOcclusion>(main.get<RenderEntity>(camera)->id());
  }
};

}  // namespace

TEST(SsaoExtraction, ActiveCamerasAreMirroredAndAMultisampledOneIsSkippedAlone) {
  using kelvra_render::view::Msaa;
  SsaoExtraction env;
  // Spawned before the valid camera with the same set of components, so the query meets it first,
  // and giving up at the error would leave the next one without settings.
  const Entity multisampled = env.camera(Msaa::Sample4);
  const Entity active = env.camera(Msaa::Off);
  const Entity inactive = env.camera(Msaa::Off, false);
  // The inactive camera's twin starts with settings, so finding none later proves that extraction
  // removed them, not just that it added nothing.
  env.render.entity_mut(env.main.get<RenderEntity>(inactive)->id()).insert(ScreenSpaceAmbientOcclusion{});
  // Neither a camera without `Camera3d` nor one without the normal prepass is looked at.
  const Entity flat = env.camera(Msaa::Off);
  env.main.entity_mut(flat).remove<kelvra_camera::Camera3d>();
  const Entity no_normals = env.camera(Msaa::Off);
  env.main.entity_mut(no_normals).remove<NormalPrepass>();

  std::vector<platform::log::Record> records;
  {
    // The inner scope ends the capture before the panic case below, which keeps the records to
    // these two frames.
    const platform::log::CaptureLogs logs;
    env.frame();
    env.frame();
    records = logs.records();
  }
  // Logged each frame; the cameras after it are still brought up to date.
  ASSERT_EQ(records.size(), 2U);
  // Two frames give two records, both for the multisampled camera, so the skipped and inactive
  // cameras log nothing.
  for (const auto& record : records) {
    EXPECT_EQ(record.level, platform::log::Level::Error);
    EXPECT_EQ(record.message, "SSAO is being used which requires Msaa::Off, but Msaa is currently set to Msaa::Sample4");
  }
  EXPECT_EQ(env.twin_settings(multisampled), nullptr);
  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(env.twin_settings(active), nullptr);
  EXPECT_EQ(env.twin_settings(active)->constant_object_thickness, 0.5F);
  EXPECT_EQ(env.twin_settings(inactive), nullptr);
  EXPECT_EQ(env.twin_settings(flat), nullptr);
  EXPECT_EQ(env.twin_settings(no_normals), nullptr);

  // A camera whose twin is gone stops the program.
  const Entity unsynced = env.camera(Msaa::Off);
  // The main camera keeps its link to a render entity that no longer exists, which extraction
  // treats as fatal instead of skipping the camera.
  env.render.despawn(env.main.get<RenderEntity>(unsynced)->id());
  EXPECT_EQ(platform::testing::panic_text([&] { env.frame(); }), "SSAO entity wasn't synced.");
}

// Drives the prepare system over one view and compares the pipeline id it stores as jitter and
// thickness change.
TEST(SsaoPipelineIds, EachKeyIsSpecialisedOnceAndJitterGivesAnIdOfItsOwn) {
  SsaoPipelineWorld fixture;
  // The pipelines and the specialisation cache are put in place before the system runs, since it
  // draws its ids from them.
  fixture.world.insert_resource(SsaoPipelines::from_world(fixture.world));
  fixture.world.init_resource<rr::SpecializedComputePipelines<SsaoPipelines>>();
  auto prepare = kelvra_ecs::into_system<&kelvra_pbr::ssao::prepare_ssao_pipelines>();
  (void)prepare.initialize(fixture.world);
  const auto run = [&] {
    (void)prepare.run(fixture.world);
    // The id component is inserted through deferred commands, so reading it before this step would
    // find the old id, or none on the first run.
    prepare.apply_deferred(fixture.world);
  };
  const Entity view = fixture.world.spawn(ScreenSpaceAmbientOcclusion{}).id();
  // Looks the component up afresh on each call, because adding or removing jitter moves the entity
  // to another archetype and a kept pointer would dangle.
  const auto id = [&] { return fixture.world.get<kelvra_pbr::ssao::SsaoPipelineId>(view)->id; };
  run();
  const rr::CachedComputePipelineId plain = id();
  fixture.world.entity_mut(view).insert(kelvra_render::camera::TemporalJitter{});
  // The settings are unchanged, yet the system has to notice the new jitter component and replace
  // the stored id.
  run();
  const rr::CachedComputePipelineId jittered = id();
  EXPECT_NE(plain, jittered);
  fixture.world.entity_mut(view).remove<kelvra_render::camera::TemporalJitter>();
  run();
  // Going back to the first key finds its cached pipeline, so switching jitter on and off does not
  // queue more of them.
  EXPECT_EQ(id(), plain);
  // The thickness is not part of the key.
  fixture.world.entity_mut(view).get_mut<ScreenSpaceAmbientOcclusion>()->constant_object_thickness = 1.0F;
  run();
  // The thickness went from 0.25 to 1.0 with the same quality and jitter, and the same pipeline is
  // kept.
  EXPECT_EQ(id(), plain);
}
