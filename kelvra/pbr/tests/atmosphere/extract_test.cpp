// A camera's atmosphere reaching the render world and its two uniform buffers, through the generic
// extraction and uniform plugins, frame by frame on the null device.

#include "kelvra_pbr/atmosphere.hpp"

#include "../pbr_app_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/window.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_pbr::atmosphere::extract_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_camera::components::Camera3d;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::extract_component::ComponentUniforms;
using kelvra_render::extract_component::DynamicUniformIndex;

// The module's test app with the atmosphere's two extractions and two uniforms, on a null device of
// uniform offset alignment 256, so that whole frames run.
struct AtmosphereApp {
  // Members are built before this body runs, so both the app and the null device exist here. The
  // render world gets device, queue, adapter and pipeline cache from the same gpu_, and it gets
  // them before the four plugins are added below.
  AtmosphereApp() {
    World& render = render_world();
    render.insert_resource(gpu_.device);
    render.insert_resource(gpu_.queue);
    render.insert_resource(gpu_.adapter);
    render.insert_resource(kelvra_render::render_resource::PipelineCache(gpu_.device, gpu_.adapter, false));
    render.init_resource<kelvra_render::view::window::ExtractedWindows>();
    app.get_sub_app_mut(kelvra_render::RenderApp{})
        ->add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system([] {}));
    // The plugins work in pairs per type: extraction puts the component on the camera's render
    // twin, and the uniform plugin gives that twin a DynamicUniformIndex into the type's buffer.
    // GpuAtmosphereSettings is the render-side form of the AtmosphereSettings that the tests set
    // in the main world.
    app.add_plugins(kelvra_render::ExtractComponentPlugin<Atmosphere>(),
                    kelvra_render::ExtractComponentPlugin<GpuAtmosphereSettings>(),
                    kelvra_render::UniformComponentPlugin<Atmosphere>(),
                    kelvra_render::UniformComponentPlugin<GpuAtmosphereSettings>());
  }

  // The alignment is set on top of the preset, so the offsets the tests expect (0 and 256) do not
  // depend on the preset's own value.
  static render::device_support::TestRenderDevice device() {
    gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
    limits.min_uniform_buffer_offset_alignment = 256;
    return render::device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  }

  World& main() { return app.world(); }
  World& render_world() { return pbr_app_support::render_world(app); }
  template <class C>
  const C* on_twin(Entity camera) {
    // Two lookups in two worlds: the camera's RenderEntity in the main world names its twin, and
    // the twin's id is then used in the render world. Null means either no twin or a twin without
    // C, so a null result does not tell the two apart.
    const auto* twin = main().get<kelvra_render::sync_world::RenderEntity>(camera);
    if (twin == nullptr) return nullptr;
    return render_world().get<C>(twin->id());
  }
  template <class C>
  std::optional<std::uint32_t> index_of(Entity camera) {
    // The index is a byte offset into the buffer, not a slot number. Offset 0 is a valid slot,
    // which is why absence is nullopt and not 0.
    const auto* index = on_twin<DynamicUniformIndex<C>>(camera);
    if (index == nullptr) return std::nullopt;
    return index->get();
  }
  template <class C>
  const std::optional<kelvra_render::render_resource::Buffer>& gpu_buffer() {
    // The optional stays empty until a frame has had something to write for C. The reference
    // points into the render world's resource, so read it after the update whose result is wanted.
    return render_world().resource<ComponentUniforms<C>>().uniforms.buffer();
  }

  // Declared before app, so it is built first and destroyed last, after the app that was handed
  // its device.
  render::device_support::TestRenderDevice gpu_ = device();
  kelvra_app::App app = pbr_app_support::pbr_app();
};

// Covers which main-world entities are extracted, with three spawned before a single update: each
// of the first two lacks one of the needed components, and the third has both.
TEST(AtmosphereExtraction, OnlyThreeDCamerasWithAnAtmosphereGetOne) {
  AtmosphereApp env;
  // An atmosphere without a 3D camera, and a 3D camera with settings but no atmosphere.
  const Entity no_camera = env.main().spawn(Atmosphere{}).id();
  AtmosphereSettings settings;
  settings.sky_max_samples = 3;
  const Entity no_atmosphere = env.main().spawn(std::tuple{Camera3d{}, settings}).id();
  // A camera that is neither active nor visible still renders its atmosphere's tables.
  const Entity hidden = env.main().spawn(std::tuple{Camera3d{}, Atmosphere{}}).id();
  // Camera was not in the spawned tuple; it is there because Camera3d requires it. It is switched
  // off before the first update, so the camera is already inactive at its first extraction.
  env.main().get_mut<kelvra_camera::camera::Camera>(hidden)->is_active = false;
  env.main().entity_mut(hidden).insert(kelvra_camera::visibility::ViewVisibility{false});
  env.app.update();

  EXPECT_EQ(env.on_twin<Atmosphere>(no_camera), nullptr);
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(no_camera), nullptr);
  EXPECT_EQ(env.on_twin<Atmosphere>(no_atmosphere), nullptr);
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(no_atmosphere), nullptr);
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(env.on_twin<Atmosphere>(hidden), nullptr);
  EXPECT_EQ(*env.on_twin<Atmosphere>(hidden), Atmosphere{});
  // Its settings were required in, by their default.
  ASSERT_NE(env.on_twin<GpuAtmosphereSettings>(hidden), nullptr);
  EXPECT_EQ(*env.on_twin<GpuAtmosphereSettings>(hidden), GpuAtmosphereSettings{});
  // The two rejected entities took no slot, so this camera is the first in both buffers.
  EXPECT_EQ(env.index_of<Atmosphere>(hidden), std::optional<std::uint32_t>(0));
  EXPECT_EQ(env.index_of<GpuAtmosphereSettings>(hidden), std::optional<std::uint32_t>(0));
  // The render twin's atmosphere brought its required components there too.
  EXPECT_NE(env.on_twin<kelvra_render::view::Hdr>(hidden), nullptr);
}

// Checks how the uniform buffers are packed, then that a later edit is carried over without a new
// spawn.
TEST(AtmosphereExtraction, TwoCamerasGetSlotsAtTheAlignmentInBothBuffers) {
  AtmosphereApp env;
  // No atmosphere camera: nothing is written, no buffer made.
  env.app.update();
  EXPECT_FALSE(env.gpu_buffer<Atmosphere>().has_value());
  EXPECT_FALSE(env.gpu_buffer<GpuAtmosphereSettings>().has_value());

  Atmosphere small;
  small.bottom_radius = 1000.0F;
  AtmosphereSettings raymarched;
  raymarched.rendering_method = AtmosphereMode::Raymarched;
  const Entity first = env.main().spawn(std::tuple{Camera3d{}, Atmosphere{}}).id();
  const Entity second = env.main().spawn(std::tuple{Camera3d{}, small, raymarched}).id();
  env.app.update();

  std::vector<std::uint32_t> planets{*env.index_of<Atmosphere>(first), *env.index_of<Atmosphere>(second)};
  std::vector<std::uint32_t> tables{*env.index_of<GpuAtmosphereSettings>(first),
                                    *env.index_of<GpuAtmosphereSettings>(second)};
  // Which camera gets which slot is left open. Sorting drops that order and keeps what matters:
  // the offsets are distinct and one alignment step apart.
  std::sort(planets.begin(), planets.end());
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(planets, (std::vector<std::uint32_t>{0, 256}));
  EXPECT_EQ(tables, (std::vector<std::uint32_t>{0, 256}));
  ASSERT_TRUE(env.gpu_buffer<Atmosphere>().has_value());
  // Two slots of 256 bytes: the last one is padded to the alignment as well, so the size is 2 *
  // 256 = 512.
  EXPECT_EQ(env.gpu_buffer<Atmosphere>()->value().size(), 512U);
  EXPECT_EQ(env.on_twin<Atmosphere>(second)->bottom_radius, 1000.0F);
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(second)->rendering_method, 1U);
  // The first camera was spawned without settings, so it shows the default method, 0. That also
  // proves the second camera's Raymarched setting did not spill over to it.
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(first)->rendering_method, 0U);

  // A change in the main world reaches the render world in the same frame.
  env.main().get_mut<AtmosphereSettings>(first)->sky_max_samples = 7;
  env.app.update();
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(first)->sky_max_samples, 7U);
}

// Two identical cameras, one of which loses its atmosphere, so the removal can be told from a
// general loss of data.
TEST(AtmosphereExtraction, RemovingTheAtmosphereDropsEverythingOnTheTwinAtTheNextExtraction) {
  AtmosphereApp env;
  const Entity camera = env.main().spawn(std::tuple{Camera3d{}, Atmosphere{}}).id();
  const Entity other = env.main().spawn(std::tuple{Camera3d{}, Atmosphere{}}).id();
  env.app.update();
  // Establishes that the data was there. Without this, the null checks after the removal would
  // also pass for a camera that had not been extracted at all.
  ASSERT_NE(env.on_twin<GpuAtmosphereSettings>(camera), nullptr);
  ASSERT_TRUE(env.index_of<Atmosphere>(camera).has_value());

  // Just the one component goes; the entity, its Camera3d and its settings remain, so what
  // vanishes from the twin does so because of the missing Atmosphere.
  env.main().entity_mut(camera).remove<Atmosphere>();
  env.app.update();
  EXPECT_EQ(env.on_twin<Atmosphere>(camera), nullptr);
  EXPECT_EQ(env.on_twin<GpuAtmosphereSettings>(camera), nullptr);
  EXPECT_FALSE(env.index_of<Atmosphere>(camera).has_value());
  EXPECT_FALSE(env.index_of<GpuAtmosphereSettings>(camera).has_value());
  // The settings stay in the main world; the other camera keeps its atmosphere, now alone at 0.
  EXPECT_NE(env.main().get<AtmosphereSettings>(camera), nullptr);
  // In the first frame the two cameras held 0 and 256 in some order. The offsets are given out
  // anew each frame, so the remaining camera lands at 0 whichever it had before.
  EXPECT_EQ(env.index_of<Atmosphere>(other), std::optional<std::uint32_t>(0));
  EXPECT_EQ(env.index_of<GpuAtmosphereSettings>(other), std::optional<std::uint32_t>(0));
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::extract_test
