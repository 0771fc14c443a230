/*
 * Checks how 3D cameras in the main world become render phases, build modes and prepass markers in
 * the render world, and how two further systems adjust sampling and depth usage. The frame tests
 * change cameras in the main world, update the app, then read the phase stores by view key and the
 * markers through the camera's render entity. State carries over from one update to the next, so
 * the order of changes, updates and checks in a test matters. The other tests call one function
 * directly or run one system in a bare world.
 */
#include "kelvra_core_pipeline/core_3d/camera_phases.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/sync_world.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "render_test_support.hpp"

namespace kelvra_core_pipeline::core_3d::core_3d_camera_phases_test {

namespace rp = kelvra_render::render_phase;
using kelvra_camera::Camera3d;
using kelvra_camera::camera::Camera;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::batching::GpuPreprocessingSupport;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;
using kelvra_render::view::Msaa;
using kelvra_render::view::NoIndirectDrawing;
using rp::InstanceBuildMode;

// The camera's wish lowers the mode in one case only: with culling on the device, `true` turns
// `GpuBuiltCulled` into `GpuBuilt`. Below that level the device is already the limit, so both
// values of the flag give the same mode.
TEST(Core3dCameraPhases, TheModeIsTheLesserOfTheDevicesAndTheCamerasWish) {
  struct Row {
    GpuPreprocessingLevel level;
    bool no_indirect_drawing;
    InstanceBuildMode mode;
  };
  const Row rows[] = {
      {GpuPreprocessingLevel::Off, false, InstanceBuildMode::CpuBuilt},
      {GpuPreprocessingLevel::Off, true, InstanceBuildMode::CpuBuilt},
      {GpuPreprocessingLevel::WithoutCulling, false, InstanceBuildMode::GpuBuilt},
      {GpuPreprocessingLevel::WithoutCulling, true, InstanceBuildMode::GpuBuilt},
      {GpuPreprocessingLevel::WithCulling, false, InstanceBuildMode::GpuBuiltCulled},
      {GpuPreprocessingLevel::WithCulling, true, InstanceBuildMode::GpuBuilt},
  };
  for (const Row& row : rows) {
    // The flag takes the lowest bit, so each row gets its own number: a level of value 1 gives 2
    // without the flag and 3 with it.
    SCOPED_TRACE(static_cast<int>(row.level) * 2 + (row.no_indirect_drawing ? 1 : 0));
    EXPECT_EQ(camera_instance_build_mode(GpuPreprocessingSupport{row.level}, row.no_indirect_drawing), row.mode);
  }
}

// The render app with the eight phase stores, a device that culls and both extractions.
struct PhaseApp {
  kelvra_app::App app = render_test_support::render_app();
  // Points into `app`, and is null until the constructor has set it. A copied or moved `PhaseApp`
  // would still point at the world of the old one, so the tests keep it in place.
  World* render = nullptr;

  PhaseApp() {
    render = &app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
    // The stores are inserted by hand because only the two extraction systems are added here, and
    // they need the stores to exist when they run.
    render->init_resource<rp::ViewBinnedRenderPhases<Opaque3d>>();
    render->init_resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>();
    render->init_resource<rp::ViewSortedRenderPhases<Transmissive3d>>();
    render->init_resource<rp::ViewSortedRenderPhases<Transparent3d>>();
    render->init_resource<rp::ViewBinnedRenderPhases<prepass::Opaque3dPrepass>>();
    render->init_resource<rp::ViewBinnedRenderPhases<prepass::AlphaMask3dPrepass>>();
    render->init_resource<rp::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>();
    render->init_resource<rp::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>();
    // A fixed level keeps the expected modes independent of what the null device reports:
    // `GpuBuiltCulled` by default, `GpuBuilt` with `NoIndirectDrawing`.
    render->insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::WithCulling});
    // The systems go into the extraction schedule, where the main world can be read while the
    // render world is written.
    app.get_sub_app_mut(kelvra_render::RenderApp{})
        ->add_systems(kelvra_render::ExtractSchedule{},
                      kelvra_ecs::group(extract_core_3d_camera_phases_system(), extract_camera_prepass_phase_system()));
    app.finish();
    app.cleanup();
  }

  // Spawns a camera that meets the conditions for the main phases and joins the given components
  // to it. The argument has to be a tuple, even for one component; an empty tuple gives the plain
  // camera. Phases appear with the next update, not here.
  template <class B>
  Entity camera(B&& bundle) {
    return app.world()
        .spawn(std::tuple_cat(std::tuple{Camera3d{}, tonemapping::Tonemapping{}, SyncToRenderWorld{}},
                              std::forward<B>(bundle)))
        .id();
  }

  // An empty result means that the camera has no such phase. Comparing it with a mode therefore
  // fails for a missing phase instead of dereferencing null.
  template <class P>
  [[nodiscard]] std::optional<InstanceBuildMode> binned(Entity camera) {
    const auto* phase = render->resource<rp::ViewBinnedRenderPhases<P>>().get(camera_view_key(camera));
    return phase ? std::optional(phase->build_mode) : std::nullopt;
  }
  template <class P>
  [[nodiscard]] bool sorted(Entity camera) {
    return render->resource<rp::ViewSortedRenderPhases<P>>().get(camera_view_key(camera)) != nullptr;
  }
  // Whether the camera has each kind of phase: the four main, the two prepass and the two
  // deferred ones.
  [[nodiscard]] std::vector<bool> phases(Entity camera) {
    return {binned<Opaque3d>(camera).has_value(),
            binned<AlphaMask3d>(camera).has_value(),
            sorted<Transmissive3d>(camera),
            sorted<Transparent3d>(camera),
            binned<prepass::Opaque3dPrepass>(camera).has_value(),
            binned<prepass::AlphaMask3dPrepass>(camera).has_value(),
            binned<deferred::Opaque3dDeferred>(camera).has_value(),
            binned<deferred::AlphaMask3dDeferred>(camera).has_value()};
  }
  // Counts entries whatever their key, so it also finds phases left behind by a camera that is
  // gone or stored under a key no test asks for.
  [[nodiscard]] std::size_t phase_count() {
    return render->resource<rp::ViewBinnedRenderPhases<Opaque3d>>().phases.size() +
           render->resource<rp::ViewBinnedRenderPhases<AlphaMask3d>>().phases.size() +
           render->resource<rp::ViewSortedRenderPhases<Transmissive3d>>().phases.size() +
           render->resource<rp::ViewSortedRenderPhases<Transparent3d>>().phases.size() +
           render->resource<rp::ViewBinnedRenderPhases<prepass::Opaque3dPrepass>>().phases.size() +
           render->resource<rp::ViewBinnedRenderPhases<prepass::AlphaMask3dPrepass>>().phases.size() +
           render->resource<rp::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>().phases.size() +
           render->resource<rp::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>().phases.size();
  }
  // The prepass markers of the camera's render entity: depth, normal, motion vectors, deferred.
  [[nodiscard]] std::vector<bool> markers(Entity camera) {
    // The link exists once an update has synced the camera; before that, this would dereference
    // null.
    const Entity twin = app.world().get<RenderEntity>(camera)->id();
    return {render->get<prepass::DepthPrepass>(twin) != nullptr, render->get<prepass::NormalPrepass>(twin) != nullptr,
            render->get<prepass::MotionVectorPrepass>(twin) != nullptr,
            render->get<prepass::DeferredPrepass>(twin) != nullptr};
  }
};

const std::vector<bool> MAIN_ONLY{true, true, true, true, false, false, false, false};
// The parentheses ask for eight times `false`; braces would be read as a list of two elements.
const std::vector<bool> NONE(8, false);

TEST(Core3dCameraPhases, ActiveCamerasGetTheMainPhasesInTheirModeUntilTheyGo) {
  PhaseApp phases;
  const Entity culled = phases.camera(std::tuple{});
  const Entity direct = phases.camera(std::tuple{NoIndirectDrawing{}});
  Camera inactive_camera;
  inactive_camera.is_active = false;
  const Entity inactive = phases.camera(std::tuple{inactive_camera});
  // Without `Tonemapping` the view's mesh bind groups cannot be made: no phases.
  const Entity untoned = phases.camera(std::tuple{});
  // The helper puts the component on each camera, so it is taken off afterwards, before the first
  // update can extract the camera with it.
  phases.app.world().entity_mut(untoned).remove<tonemapping::Tonemapping>();
  phases.app.update();

  EXPECT_EQ(phases.phases(untoned), NONE);
  EXPECT_EQ(phases.phases(culled), MAIN_ONLY);
  EXPECT_EQ(phases.binned<Opaque3d>(culled), InstanceBuildMode::GpuBuiltCulled);
  EXPECT_EQ(phases.binned<AlphaMask3d>(culled), InstanceBuildMode::GpuBuiltCulled);
  EXPECT_EQ(phases.phases(direct), MAIN_ONLY);
  EXPECT_EQ(phases.binned<Opaque3d>(direct), InstanceBuildMode::GpuBuilt);
  EXPECT_EQ(phases.binned<AlphaMask3d>(direct), InstanceBuildMode::GpuBuilt);
  EXPECT_EQ(phases.phases(inactive), NONE);
  // Two cameras with four main phases each make eight, so `inactive` and `untoned` left nothing in
  // the stores.
  EXPECT_EQ(phases.phase_count(), 8U);

  // Live phases are emptied, and take the camera's new mode when the marker goes; an inactive
  // camera and a despawned one lose theirs; a camera turned active gets them.
  rp::SortedRenderPhase<Transparent3d>* transparent =
      phases.render->resource_mut<rp::ViewSortedRenderPhases<Transparent3d>>().get(camera_view_key(direct));
  ASSERT_NE(transparent, nullptr);
  // Only the presence of the item matters: the list must hold something for the next frame to
  // clear.
  transparent->add(Transparent3d(1.0F, {}, {Entity::from_index(7), kelvra_render::MainEntity{Entity::from_index(7)}}, 0,
                                 false));
  // Three changes share one update: `direct` moves from `GpuBuilt` to `GpuBuiltCulled`, `culled`
  // loses its phases and `inactive` gains them.
  phases.app.world().entity_mut(direct).remove<NoIndirectDrawing>();
  phases.app.world().get_mut<Camera>(culled)->is_active = false;
  phases.app.world().get_mut<Camera>(inactive)->is_active = true;
  phases.app.update();
  EXPECT_EQ(phases.phases(culled), NONE);
  // The phase already existed with `GpuBuilt`, so the mode has to be set again for each frame and
  // not just when a phase is made.
  EXPECT_EQ(phases.binned<Opaque3d>(direct), InstanceBuildMode::GpuBuiltCulled);
  EXPECT_EQ(phases.binned<AlphaMask3d>(direct), InstanceBuildMode::GpuBuiltCulled);
  // Looked up again instead of using `transparent`: the update removed one phase and added
  // another, which may have moved the entries.
  EXPECT_TRUE(phases.render->resource<rp::ViewSortedRenderPhases<Transparent3d>>()
                  .get(camera_view_key(direct))
                  ->items.empty());
  EXPECT_EQ(phases.binned<Opaque3d>(inactive), InstanceBuildMode::GpuBuiltCulled);

  // These two are the last cameras with phases. `culled` and `untoned` still live but have none,
  // so the count has to reach zero.
  phases.app.world().despawn(direct);
  phases.app.world().despawn(inactive);
  phases.app.update();
  EXPECT_EQ(phases.phase_count(), 0U);
}

// Covers which marker brings which phases. Normal or motion vectors alone bring both prepass
// phases, and the deferred marker alone brings the two deferred phases without the prepass ones.
TEST(Core3dCameraPhases, PrepassMarkersGivePhasesAndAreMirroredOntoTheRenderEntity) {
  PhaseApp phases;
  const Entity normal = phases.camera(std::tuple{prepass::NormalPrepass{}});
  const Entity deferred = phases.camera(std::tuple{prepass::DeferredPrepass{}, NoIndirectDrawing{}});
  const Entity all = phases.camera(std::tuple{prepass::DepthPrepass{}, prepass::NormalPrepass{},
                                              prepass::MotionVectorPrepass{}, prepass::DeferredPrepass{}});
  // The control: without markers it must show no prepass phase and no marker, whatever the cameras
  // beside it have.
  const Entity plain = phases.camera(std::tuple{});
  phases.app.update();

  EXPECT_EQ(phases.phases(normal), (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_EQ(phases.markers(normal), (std::vector<bool>{false, true, false, false}));
  // Positions 4 and 5 stay false: the deferred marker does not count as a prepass marker for those
  // two phases.
  EXPECT_EQ(phases.phases(deferred), (std::vector<bool>{true, true, true, true, false, false, true, true}));
  // `NoIndirectDrawing` lowers the mode of the deferred phases just as it does for the main ones.
  EXPECT_EQ(phases.binned<deferred::Opaque3dDeferred>(deferred), InstanceBuildMode::GpuBuilt);
  EXPECT_EQ(phases.markers(deferred), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(phases.phases(all), std::vector<bool>(8, true));
  EXPECT_EQ(phases.binned<prepass::AlphaMask3dPrepass>(all), InstanceBuildMode::GpuBuiltCulled);
  EXPECT_EQ(phases.markers(all), std::vector<bool>(4, true));
  EXPECT_EQ(phases.phases(plain), MAIN_ONLY);
  EXPECT_EQ(phases.markers(plain), std::vector<bool>(4, false));

  // Markers taken away go from the render entity and take their phases; one added comes.
  phases.app.world().entity_mut(all).remove<std::tuple<prepass::DepthPrepass, prepass::NormalPrepass,
                                                       prepass::MotionVectorPrepass, prepass::DeferredPrepass>>();
  // A camera that had its first frame without markers gains one, so the extraction has to look at
  // markers each frame and not only when the camera is new.
  phases.app.world().entity_mut(plain).insert(prepass::MotionVectorPrepass{});
  phases.app.update();
  EXPECT_EQ(phases.phases(all), MAIN_ONLY);
  // The render entity lives on between frames, so a marker missing in the main world must be
  // removed from it explicitly; otherwise the old one would stay.
  EXPECT_EQ(phases.markers(all), std::vector<bool>(4, false));
  EXPECT_EQ(phases.phases(plain), (std::vector<bool>{true, true, true, true, true, true, false, false}));
  EXPECT_EQ(phases.markers(plain), (std::vector<bool>{false, false, true, false}));

  // An inactive camera loses its phases and keeps the markers its render entity has.
  phases.app.world().get_mut<Camera>(deferred)->is_active = false;
  // Removing the marker in the main world as well separates the two outcomes: if the inactive
  // camera were still mirrored, its render entity would lose the marker. Finding it there
  // afterwards shows that the extraction left the entity alone.
  phases.app.world().entity_mut(deferred).remove<prepass::DeferredPrepass>();
  phases.app.update();
  EXPECT_EQ(phases.phases(deferred), NONE);
  EXPECT_EQ(phases.markers(deferred), (std::vector<bool>{false, false, false, true}));
}

// A camera that links to a dead render entity must end the update with a panic and not be passed
// over in silence.
TEST(Core3dCameraPhases, ACameraWhoseRenderEntityIsGoneStopsTheFrame) {
  PhaseApp phases;
  // Spawning and despawning yields an id that was once real in the render world but no longer
  // names a living entity.
  const Entity gone = phases.render->spawn_empty().id();
  phases.render->despawn(gone);
  phases.app.world().spawn(std::tuple{Camera3d{}, tonemapping::Tonemapping{}, RenderEntity{gone}});
  EXPECT_EQ(platform::testing::panic_text([&] { phases.app.update(); }), "Camera entity wasn't synced.");
}

// Of the four entities only `deferred_4` meets the three conditions of camera, deferred marker and
// more than one sample. Each of the others lacks exactly one and must keep its setting.
TEST(Core3dCameraPhases, CheckMsaaTurnsMultisamplingOffForDeferredCameras) {
  World world;
  const Entity deferred_4 = world.spawn(std::tuple{Camera{}, prepass::DeferredPrepass{}, Msaa{Msaa::Sample4}}).id();
  const Entity deferred_off = world.spawn(std::tuple{Camera{}, prepass::DeferredPrepass{}, Msaa{Msaa::Off}}).id();
  const Entity forward = world.spawn(std::tuple{Camera{}, Msaa{Msaa::Sample4}}).id();
  const Entity not_a_camera = world.spawn(std::tuple{prepass::DeferredPrepass{}, Msaa{Msaa::Sample8}}).id();
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  schedule.add_systems(check_msaa_system());

  // Each call runs the schedule once and returns the warnings of that run, so calling it again is
  // how the test moves on to the next frame.
  const auto warnings = [&] {
    // Capturing has to begin before the run, and ends with the call; the messages are copied out
    // so that they outlive it.
    const platform::log::CaptureLogs logs;
    // The change tick tells a write from no write, which the value cannot: setting `Off` to `Off`
    // would look the same but trigger change detection.
    const kelvra_ecs::Tick before = world.entity(deferred_off).get_ref<Msaa>()->last_changed();
    schedule.run(world);
    std::vector<std::string> found;
    for (const auto& record : logs.records()) {
      if (record.level != platform::log::Level::Warn) continue;
      EXPECT_EQ(record.target, "kelvra_core_pipeline::core_3d");
      found.push_back(record.message);
    }
    // A camera already off is left untouched, not rewritten.
    EXPECT_EQ(world.entity(deferred_off).get_ref<Msaa>()->last_changed(), before);
    return found;
  };
  // One camera was corrected, so one warning is expected; `deferred_off` must not add a second.
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"MSAA is incompatible with deferred rendering and has been disabled."});
  EXPECT_EQ(*world.get<Msaa>(deferred_4), Msaa::Off);
  EXPECT_EQ(*world.get<Msaa>(forward), Msaa::Sample4);
  EXPECT_EQ(*world.get<Msaa>(not_a_camera), Msaa::Sample8);
  // The first run left `deferred_4` at `Off`, so the second finds nothing to correct and stays
  // silent.
  EXPECT_TRUE(warnings().empty());

  // Set back, it is turned off again, with the warning again.
  *world.get_mut<Msaa>(deferred_4) = Msaa::Sample2;
  // The warning is tied to the correction and not given once per program: going from `Sample2` to
  // `Off` reports again.
  EXPECT_EQ(warnings().size(), 1U);
  EXPECT_EQ(*world.get<Msaa>(deferred_4), Msaa::Off);
}

// Each view differs in one condition, and the usage bits and change ticks show which views were
// written. Occlusion culling without `NoIndirectDrawing`, or the transparency settings, lead to
// the texture binding bit.
TEST(Core3dCameraPhases, OcclusionCulledAndOitViewsGetASampleableDepthTexture) {
  using kelvra_render::experimental::occlusion_culling::OcclusionCulling;
  using platform::gpu::TextureUsages;
  World world;
  Camera3d unknown_bits;
  // The extra bit 0x100 works as a tracer: a view that is written loses it, while one that is left
  // alone still has it.
  unknown_bits.depth_texture_usages.field0 = static_cast<std::uint32_t>(TextureUsages::RENDER_ATTACHMENT) | 0x100U;
  Camera3d sampled;
  // Has the binding bit but not the attachment bit, so it also shows that the systems add nothing
  // beyond the binding.
  sampled.depth_texture_usages.field0 = static_cast<std::uint32_t>(TextureUsages::TEXTURE_BINDING);
  const Entity culled = world.spawn(std::tuple{unknown_bits, OcclusionCulling{}, prepass::DepthPrepass{}}).id();
  const Entity already = world.spawn(std::tuple{sampled, OcclusionCulling{}, prepass::DepthPrepass{}}).id();
  const Entity direct =
      world.spawn(std::tuple{unknown_bits, OcclusionCulling{}, prepass::DepthPrepass{}, NoIndirectDrawing{}}).id();
  const Entity no_prepass = world.spawn(std::tuple{unknown_bits, OcclusionCulling{}}).id();
  const Entity not_culled = world.spawn(std::tuple{unknown_bits, prepass::DepthPrepass{}}).id();
  // The resolve of order-independent transparency binds the depth texture too; a view that has the
  // bit already is not written.
  const Entity oit = world.spawn(std::tuple{unknown_bits, oit::OrderIndependentTransparencySettings{}}).id();
  const Entity oit_sampled = world.spawn(std::tuple{sampled, oit::OrderIndependentTransparencySettings{}}).id();
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};
  schedule.add_systems(configure_occlusion_culling_view_targets_system());
  // Both ticks are read before the run, so that a later comparison can tell whether the component
  // was written.
  const kelvra_ecs::Tick before = world.entity(already).get_ref<Camera3d>()->last_changed();
  const kelvra_ecs::Tick oit_before = world.entity(oit_sampled).get_ref<Camera3d>()->last_changed();
  (void)world.increment_change_tick();
  // The world's tick was advanced first, so a write in this run carries a later tick than the
  // spawn; with equal ticks the comparison for `already` could not see the write.
  schedule.run(world);

  const auto bits = [&](Entity view) { return world.get<Camera3d>(view)->depth_texture_usages.field0; };
  // The attachment bit survives, the binding bit is added and 0x100 is dropped.
  EXPECT_EQ(bits(culled), static_cast<std::uint32_t>(TextureUsages::RENDER_ATTACHMENT | TextureUsages::TEXTURE_BINDING));
  EXPECT_EQ(bits(already), static_cast<std::uint32_t>(TextureUsages::TEXTURE_BINDING));
  // Its depth pyramid samples the main pass's depth.
  EXPECT_EQ(bits(no_prepass), bits(culled));
  EXPECT_EQ(bits(oit), bits(culled));
  // The transparency path checks for the bit before it writes, so this view's tick stays as it
  // was; the occlusion culling path writes regardless.
  EXPECT_EQ(world.entity(oit_sampled).get_ref<Camera3d>()->last_changed(), oit_before);
  // Written although the bit was there.
  EXPECT_NE(world.entity(already).get_ref<Camera3d>()->last_changed(), before);
  // Equality includes 0x100: `direct` is excluded by `NoIndirectDrawing`, and `not_culled` has a
  // depth prepass but neither of the components that ask for sampling.
  for (const Entity untouched : {direct, not_culled}) EXPECT_EQ(bits(untouched), unknown_bits.depth_texture_usages.field0);
}

}  // namespace kelvra_core_pipeline::core_3d::core_3d_camera_phases_test
