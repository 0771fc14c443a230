/*
 * Checks that adding the skybox plugin registers its shaders, helper plugins and render resources,
 * and that skyboxes spawned in the main world arrive in the render world with correctly scaled and
 * placed uniform records. The tests build an app on a null device, spawn entities with a skybox,
 * call update() to carry one frame across, and then look at the render-side twin of each entity.
 * SkyboxApp keeps the app together with a pointer to its render world, and its lookups need an
 * update after the spawn. Plugin registration is observed through captured log lines.
 */
#include "kelvra_core_pipeline/skybox/plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/types.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/skybox/pipeline.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "render_test_support.hpp"
#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::skybox::skybox_plugin_test {

namespace support = tonemapping::tonemapping_app_support;
namespace rr = kelvra_render::render_resource;
using kelvra_camera::camera::Exposure;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::extract_component::ComponentUniforms;
using kelvra_render::extract_component::DynamicUniformIndex;

constexpr std::string_view EXTRACT_PLUGIN =
    "kelvra_render::extract_component::ExtractComponentPlugin<kelvra_core_pipeline::skybox::Skybox>";
constexpr std::string_view SYNC_PLUGIN =
    "kelvra_render::sync_component::SyncComponentPlugin<kelvra_core_pipeline::skybox::Skybox>";
constexpr std::string_view UNIFORM_PLUGIN =
    "kelvra_render::extract_component::UniformComponentPlugin<kelvra_core_pipeline::skybox::SkyboxUniforms>";

// The embedded text at `path`, or "<none>".
std::string embedded_text(kelvra_app::App& app, std::string_view path) {
  // Reads straight from the registry's in-memory directory, so no asset server or load state takes
  // part in the comparison.
  const auto& embedded = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = embedded.root_dir.get_asset(path);
  if (!stored) return "<none>";
  const std::span<const std::uint8_t> bytes = stored->value.bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The plugins `f` adds, by the names the uniqueness check knows them by, in order.
template <class F>
std::vector<std::string> added_plugins(F&& f) {
  // The capture has to exist before f() runs, since the names are recovered from messages logged
  // while the plugins are being added.
  const platform::log::CaptureLogs logs;
  f();
  std::vector<std::string> names;
  constexpr std::string_view PREFIX = "added plugin: ";
  for (const auto& record : logs.records())
    if (record.message.starts_with(PREFIX)) names.push_back(record.message.substr(PREFIX.size()));
  return names;
}

// Only the skybox's plugins of `names`, in their order.
std::vector<std::string> skybox_plugins(const std::vector<std::string>& names) {
  const std::string_view wanted[] = {"kelvra_core_pipeline::skybox::SkyboxPlugin", EXTRACT_PLUGIN, SYNC_PLUGIN,
                                     UNIFORM_PLUGIN};
  // A name that occurs twice in the log is kept twice, so comparing the result with ALL_FOUR also
  // catches a plugin added twice.
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (std::find(std::begin(wanted), std::end(wanted), name) != std::end(wanted)) found.push_back(name);
  return found;
}

// The log order counts too, as the tests compare whole vectors: the skybox plugin's own name comes
// before the names of its helpers.
const std::vector<std::string> ALL_FOUR = {"kelvra_core_pipeline::skybox::SkyboxPlugin", std::string(EXTRACT_PLUGIN),
                                           std::string(SYNC_PLUGIN), std::string(UNIFORM_PLUGIN)};

// Without a render sub-app: both shaders embedded and both plugins added, nothing else.
TEST(SkyboxPlugin, WithoutARenderAppEmbedsTheShadersAndAddsThePluginsOnly) {
  kelvra_app::App app = support::tonemapping_test_app(false);
  const auto names = added_plugins([&] { app.add_plugins(SkyboxPlugin{}); });
  EXPECT_EQ(skybox_plugins(names), ALL_FOUR);
  EXPECT_EQ(embedded_text(app, "kelvra_core_pipeline/skybox/skybox.wgsl"), skybox_shader_source());
  EXPECT_EQ(embedded_text(app, "kelvra_core_pipeline/skybox/skybox_prepass.wgsl"),
            prepass::skybox_prepass_shader_source());
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
  // A second one is a duplicate.
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(SkyboxPlugin{}); }),
            "Error adding plugin kelvra_core_pipeline::skybox::SkyboxPlugin: : plugin was already added in "
            "application");
}

// The core pipeline on the null device, finished; the skybox plugin comes with the 3D core.
struct SkyboxApp {
  kelvra_app::App app = support::tonemapping_test_app(true);
  // Points into the world owned by app, so it is valid only while this object's app stays in
  // place.
  World* render = nullptr;
  std::vector<std::string> plugins;

  // `before` runs on the render world ahead of the plugin builds.
  template <class Before>
  explicit SkyboxApp(Before&& before) {
    render = &support::render_world(app);
    // Runs before add_plugins so that a test can plant a device with other limits, or a resource
    // the plugin has to respect.
    before(*render);
    plugins = added_plugins([&] { app.add_plugins(CorePipelinePlugin{}); });
    // Goes in between adding the plugins and finish(), so the resource is present when the
    // finishing steps and the first frame run.
    render->insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
    app.finish();
    app.cleanup();
  }
  SkyboxApp() : SkyboxApp([](World&) {}) {}

  // Dereferences the main entity's RenderEntity without a check, so the entity must already have
  // been synced; the tests call update() between spawning and asking.
  [[nodiscard]] Entity twin(Entity main) {
    return app.world().get<kelvra_render::sync_world::RenderEntity>(main)->entity;
  }
  // Gives 0 when no buffer has been created, which is how a frame without skyboxes shows.
  [[nodiscard]] std::uint64_t buffer_size() {
    const auto& buffer = render->resource<ComponentUniforms<SkyboxUniforms>>().uniforms.buffer();
    return buffer ? buffer->value().size() : 0;
  }
  // The byte offset of the twin's record in the uniform buffer. 0xFFFFFFFF stands for a missing
  // component; it is odd, so it can't be mistaken for an aligned offset.
  [[nodiscard]] std::uint32_t index(Entity main) {
    const auto* index = render->get<DynamicUniformIndex<SkyboxUniforms>>(twin(main));
    return index ? index->get() : 0xFFFFFFFFU;
  }
};

// Without ev100 the entity has no Exposure component, which exercises the fallback exposure; with
// it, even at 0.0, the component is present.
Entity sky_camera(World& world, float brightness, std::optional<float> ev100 = {}) {
  Skybox skybox;
  skybox.brightness = brightness;
  if (ev100) return world.spawn(std::tuple{skybox, Exposure{.exposure_value = *ev100}}).id();
  return world.spawn(skybox).id();
}

TEST(SkyboxPlugin, AddsItsPluginsResourcesAndStartUpPipelines) {
  SkyboxApp sky;
  EXPECT_EQ(skybox_plugins(sky.plugins), ALL_FOUR);
  EXPECT_TRUE(sky.render->contains_resource<rr::SpecializedRenderPipelines<SkyboxPipeline>>());
  EXPECT_TRUE(sky.render->contains_resource<rr::SpecializedRenderPipelines<prepass::SkyboxPrepassPipeline>>());
  EXPECT_TRUE(sky.render->contains_resource<kelvra_core_pipeline::prepass::PreviousViewUniforms>());
  const auto& uniforms = sky.render->resource<ComponentUniforms<SkyboxUniforms>>().uniforms;
  EXPECT_FALSE(uniforms.buffer().has_value());
  EXPECT_FALSE(uniforms.label().has_value());
  // The pipelines themselves appear during the first update(), so they must be absent here and
  // present after it.
  EXPECT_FALSE(sky.render->contains_resource<SkyboxPipeline>());
  EXPECT_FALSE(sky.render->contains_resource<prepass::SkyboxPrepassPipeline>());
  sky.app.update();
  EXPECT_TRUE(sky.render->contains_resource<SkyboxPipeline>());
  EXPECT_TRUE(sky.render->contains_resource<prepass::SkyboxPrepassPipeline>());
  // No skybox anywhere: no buffer is made.
  EXPECT_EQ(sky.buffer_size(), 0U);
}

// A resource another plugin inserted first stays as it was.
TEST(SkyboxPlugin, KeepsResourcesInsertedBeforeIt) {
  SkyboxApp sky([](World& render) {
    kelvra_core_pipeline::prepass::PreviousViewUniforms previous;
    // The label marks this instance: if the plugin replaced the resource with a fresh one, the
    // label would be gone.
    previous.uniforms.set_label("earlier");
    render.insert_resource(std::move(previous));
  });
  EXPECT_EQ(sky.render->resource<kelvra_core_pipeline::prepass::PreviousViewUniforms>().uniforms.label(),
            std::optional<std::string>("earlier"));
}

// Each twin gets the skybox, its exposure-scaled uniform and the offset of its record; the buffer
// grows to the count of the frame and never shrinks.
TEST(SkyboxPlugin, TwinsGetTheSkyboxItsUniformsAndTheirOffsets) {
  SkyboxApp sky;
  World& main = sky.app.world();
  const Entity plain = sky_camera(main, 1000.0F);
  // Brightness is multiplied by the exposure, 1 / (1.2 * 2^ev100). With ev100 = 0 that is 1 / 1.2,
  // so 1.2 becomes 1.0, the value expected below.
  const Entity exposed = sky_camera(main, 1.2F, 0.0F);
  sky.app.update();
  const Entity twins[] = {sky.twin(plain), sky.twin(exposed)};
  ASSERT_NE(sky.render->get<Skybox>(twins[0]), nullptr);
  EXPECT_EQ(sky.render->get<Skybox>(twins[0])->brightness, 1000.0F);
  ASSERT_NE(sky.render->get<SkyboxUniforms>(twins[0]), nullptr);
  // There is no Exposure component here, so the default exposure applies: a factor of about 1 /
  // 998 turns 1000 into 1.0019.
  EXPECT_NEAR(sky.render->get<SkyboxUniforms>(twins[0])->brightness, 1.001908F, 1e-6F);
  ASSERT_NE(sky.render->get<SkyboxUniforms>(twins[1]), nullptr);
  EXPECT_FLOAT_EQ(sky.render->get<SkyboxUniforms>(twins[1])->brightness, 1.0F);
  std::vector<std::uint32_t> offsets = {sky.index(plain), sky.index(exposed)};
  // The test doesn't fix which twin is written first, so the offsets are sorted before they are
  // compared.
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 256}));
  EXPECT_EQ(sky.buffer_size(), 512U);

  // A change in the main world reaches the twin the next frame.
  main.get_mut<Skybox>(plain)->brightness = 0.0F;
  const Entity third = sky_camera(main, 2.0F);
  sky.app.update();
  EXPECT_EQ(sky.render->get<SkyboxUniforms>(sky.twin(plain))->brightness, 0.0F);
  EXPECT_EQ(sky.buffer_size(), 768U);
  offsets = {sky.index(plain), sky.index(exposed), sky.index(third)};
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 256, 512}));

  main.despawn(exposed);
  main.despawn(third);
  sky.app.update();
  // One record would need 256 bytes, but the buffer keeps the 768 of the fullest frame, and the
  // surviving record sits at its front.
  EXPECT_EQ(sky.buffer_size(), 768U);
  EXPECT_EQ(sky.index(plain), 0U);
}

// The records lie at a stride of 80 rounded up to the device's uniform offset alignment.
TEST(SkyboxPlugin, RecordsFollowAtTheDevicesAlignment) {
  struct Row {
    std::uint32_t alignment;
    std::uint32_t stride;
  };
  // 80 rounds up to 96 for an alignment of 32 (3 * 32) and to 128 for both 64 (2 * 64) and 128.
  for (const Row row : {Row{32, 96}, Row{64, 128}, Row{128, 128}}) {
    SCOPED_TRACE(row.alignment);
    // Each row needs an app of its own, because the device limits have to be in place before the
    // plugins build.
    SkyboxApp sky([&](World& render) {
      platform::gpu::Limits limits;
      limits.min_uniform_buffer_offset_alignment = row.alignment;
      render_test_support::TestRenderDevice gpu = render_test_support::null_render_device(false, limits);
      render.insert_resource(std::move(gpu.device));
      render.insert_resource(std::move(gpu.queue));
    });
    const Entity first = sky_camera(sky.app.world(), 1.0F);
    const Entity second = sky_camera(sky.app.world(), 1.0F);
    sky.app.update();
    std::vector<std::uint32_t> offsets = {sky.index(first), sky.index(second)};
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, row.stride}));
    EXPECT_EQ(sky.buffer_size(), 2U * row.stride);
  }
}

TEST(SkyboxPlugin, RemovingTheSkyboxTakesAllThreeRenderComponents) {
  SkyboxApp sky;
  World& main = sky.app.world();
  const Entity camera = sky_camera(main, 1.0F);
  const Entity other = sky_camera(main, 1.0F);
  sky.app.update();
  const Entity first_twin = sky.twin(camera);
  // Proves that the component was there in the first place; without this the null checks after the
  // removal could pass for an entity that never had one.
  ASSERT_NE(sky.render->get<DynamicUniformIndex<SkyboxUniforms>>(first_twin), nullptr);
  main.entity_mut(camera).remove<Skybox>();
  sky.app.update();
  // Looked up again after the frame, since the test doesn't rely on the removal keeping the same
  // render entity.
  const Entity twin = sky.twin(camera);
  EXPECT_EQ(sky.render->get<Skybox>(twin), nullptr);
  EXPECT_EQ(sky.render->get<SkyboxUniforms>(twin), nullptr);
  EXPECT_EQ(sky.render->get<DynamicUniformIndex<SkyboxUniforms>>(twin), nullptr);
  // The other camera keeps its sky, now alone at offset 0.
  EXPECT_NE(sky.render->get<Skybox>(sky.twin(other)), nullptr);
  EXPECT_EQ(sky.index(other), 0U);
}

}  // namespace kelvra_core_pipeline::skybox::skybox_plugin_test
