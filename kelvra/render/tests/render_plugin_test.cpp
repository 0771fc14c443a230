/*
 * Runs the render plugin inside small apps and checks which resources land in the main world and
 * which in the render app's world. The helpers build the input: one makes resources on a null
 * device, one puts a creation mode into a plugin, and one builds an app around that plugin. Adding
 * the plugin builds it, and with a renderer on its way this leaves a slot of future resources in
 * the main world; finishing the app empties that slot into both worlds. The tests therefore look
 * at the app in two stages, after the build and after finish, and one goes on to run frames.
 */
#include "kelvra_render/render_plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_window/event/messages.hpp>
#include <platform/testing/wait.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/empty_bind_group_layout.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/initialize.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/gpu.hpp"

namespace kelvra_render::render_plugin_test {

namespace gpu = platform::gpu;
using kelvra_image::image::CompressedFormatSupport;
using kelvra_image::image::CompressedImageFormatSupport;
using renderer::FutureRenderResources;

// Ready-made resources on a null device with exactly `features`.
settings::RenderResources null_resources(gpu::Features features) {
  // The no-op backend and the null adapter need no graphics driver, so the tests that use them can
  // run on a machine without a GPU.
  gpu::InstanceDescriptor descriptor;
  descriptor.backends = gpu::Backends::NOOP;
  const gpu::Instance instance(descriptor);
  gpu::Adapter adapter = gpu::null::adapter(instance, gpu::null::Preset::Full);
  gpu::DeviceDescriptor request;
  request.required_features = features;
  auto made = adapter.request_device(request);
  // A refused request, for example for a feature the adapter lacks, becomes an exception, which
  // GoogleTest reports as a failure of the test that called.
  if (!made) throw std::runtime_error(made.error().message);
  // The info has to be read here, because the adapter itself is moved away in the return
  // statement.
  gpu::AdapterInfo info = adapter.get_info();
  return settings::RenderResources{
      renderer::RenderDevice(made->first), renderer::RenderQueue(made->second),
      renderer::RenderAdapterInfo(std::move(info)), renderer::RenderAdapter(std::move(adapter)),
      renderer::RenderInstance(instance)};
}

// Gives back the app built but not finished, so that a test can look at the slot first and then
// call finish itself. A plugin list without one of these neighbours would leave the render
// plugin's systems without messages or resources they read.
kelvra_app::App app_with(RenderPlugin plugin) {
  kelvra_app::App app;
  // The window surfaces read the window plugin's closing messages.
  app.add_message<kelvra_window::event::WindowClosing>();
  // The camera update reads the window plugin's size and scale messages.
  app.add_message<kelvra_window::event::WindowResized>();
  app.add_message<kelvra_window::event::WindowCreated>();
  app.add_message<kelvra_window::event::WindowScaleFactorChanged>();
  // The frame counter, as in the default group: the global shader uniforms extract it. The texture
  // sub-plugin's finish reads the image plugin's default sampler.
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_diagnostic::FrameCountPlugin{}, std::move(plugin), kelvra_image::ImagePlugin{});
  // The render meshes are extracted from the mesh assets; the view targets read the clear colour
  // that the main world's camera plugin makes.
  app.add_plugins(kelvra_mesh::MeshPlugin{});
  app.init_resource<kelvra_camera::clear_color::ClearColor>();
  return app;
}

RenderPlugin with_creation(RenderCreation creation) {
  RenderPlugin plugin;
  plugin.creation = std::move(creation);
  return plugin;
}

// The whole path with a renderer the plugin makes for itself: the slot is full as soon as the
// plugins are added, so there is nothing to wait for, and finish takes the slot away and spreads
// its contents.
TEST(RenderPlugin, AutomaticCreationFillsTheSlotDuringBuildAndReadyAnswersAtOnce) {
  settings::GpuSettings settings;
  settings.backends = gpu::Backends::NOOP;
  kelvra_app::App app = app_with(with_creation(RenderCreation::Automatic{settings}));

  const auto* slot = app.world().get_resource<FutureRenderResources>();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->try_has_value(), true);
  EXPECT_NE(app.get_sub_app(RenderApp{}), nullptr);
  // A fresh plugin object can answer for this app because ready goes by the slot in the app's
  // world, not by anything the plugin remembers from its build.
  RenderPlugin plugin;
  EXPECT_TRUE(plugin.ready(app));

  app.finish();
  EXPECT_FALSE(app.world().contains_resource<FutureRenderResources>());
  // Device, queue, adapter and adapter info must be in both worlds. The instance and the pipeline
  // cache belong to the render world alone, which the last checks pin from both sides.
  for (kelvra_ecs::World* world : {&app.world(), &app.get_sub_app_mut(RenderApp{})->world()}) {
    EXPECT_TRUE(world->contains_resource<renderer::RenderDevice>());
    EXPECT_TRUE(world->contains_resource<renderer::RenderQueue>());
    EXPECT_TRUE(world->contains_resource<renderer::RenderAdapter>());
    EXPECT_TRUE(world->contains_resource<renderer::RenderAdapterInfo>());
  }
  const kelvra_ecs::World& render = app.get_sub_app(RenderApp{})->world();
  EXPECT_TRUE(render.contains_resource<renderer::RenderInstance>());
  EXPECT_TRUE(render.contains_resource<PipelineCache>());
  EXPECT_FALSE(app.world().contains_resource<renderer::RenderInstance>());
  EXPECT_FALSE(app.world().contains_resource<PipelineCache>());
}

// One plugin object gives three answers in turn as the world changes: true with no slot, false
// with an empty slot, true once the slot is filled.
TEST(RenderPlugin, ReadyWaitsOnlyForAnEmptySlot) {
  kelvra_app::App app;
  RenderPlugin plugin;
  EXPECT_TRUE(plugin.ready(app));  // no slot: no renderer is coming
  const FutureRenderResources slot;
  app.world().insert_resource(slot);
  EXPECT_FALSE(plugin.ready(app));
  // The store goes through another copy of the slot, yet ready sees it through the copy in the
  // world. Copies of a slot must share one state for this to work.
  FutureRenderResources(slot).store(null_resources({}));
  EXPECT_TRUE(plugin.ready(app));
}

TEST(RenderPlugin, ManualCreationUsesTheGivenDeviceInBothWorldsWithoutGpuWork) {
  const settings::RenderResources given = null_resources(gpu::Features(gpu::FeaturesWebGpu::TEXTURE_COMPRESSION_BC));
  // The trace starts before the app exists and is taken before finish, so an empty trace says that
  // building the plugin made no recorded call on the given device. Calls made by finish are not
  // covered.
  gpu::null::start_trace(given.device.gpu_device());
  kelvra_app::App app = app_with(with_creation(RenderCreation::Manual{given}));
  EXPECT_TRUE(gpu::null::take_trace(given.device.gpu_device()).empty());
  EXPECT_TRUE(app.world().resource<FutureRenderResources>().has_value());
  EXPECT_TRUE(app.is_plugin_added("kelvra_render::experimental::occlusion_culling::OcclusionCullingPlugin"));

  app.finish();
  const kelvra_ecs::World& render = app.get_sub_app(RenderApp{})->world();
  // Equal handles show that both worlds use the very device that was passed in and not a second
  // one made from the same settings.
  EXPECT_EQ(app.world().resource<renderer::RenderDevice>().gpu_device(), given.device.gpu_device());
  EXPECT_EQ(render.resource<renderer::RenderDevice>().gpu_device(), given.device.gpu_device());
  EXPECT_EQ(render.resource<renderer::RenderQueue>().value(), given.queue.value());
  EXPECT_EQ(render.resource<renderer::RenderInstance>().value(), given.instance.value());
  // A device with only the BC feature samples only the BC family.
  EXPECT_EQ(app.world().resource<CompressedImageFormatSupport>().value, CompressedFormatSupport(CompressedFormatSupport::BC));
  // Pins the numeric value of the BC flag too, so renumbering the flags fails here even though the
  // comparison by name above would still hold.
  EXPECT_EQ(app.world().resource<CompressedImageFormatSupport>().value.bits(), 2U);
}

// With no backend chosen there is neither a render app nor a slot. Ready must still answer true,
// or an app without a renderer would wait for ever; finish then adds the three shader libraries
// and no device.
TEST(RenderPlugin, NoBackendsMeansNoRendererAndFinishOnlyLoadsTheLibraries) {
  settings::GpuSettings settings;
  settings.backends = std::nullopt;
  kelvra_app::App app = app_with(with_creation(RenderCreation::Automatic{settings}));
  EXPECT_EQ(app.get_sub_app(RenderApp{}), nullptr);
  EXPECT_FALSE(app.world().contains_resource<FutureRenderResources>());
  RenderPlugin plugin;
  EXPECT_TRUE(plugin.ready(app));

  app.finish();
  EXPECT_EQ(app.world().resource<CoreShaderLibraryHandles>().handles.size(), 3U);
  EXPECT_FALSE(app.world().contains_resource<renderer::RenderDevice>());
  EXPECT_FALSE(app.world().contains_resource<CompressedImageFormatSupport>());
}

TEST(RenderPlugin, TheLibrariesStayLoadedAndTheRenderAppStartsOnTheGivenDevice) {
  kelvra_app::App app = app_with(with_creation(RenderCreation::Manual{null_resources({})}));
  app.finish();
  app.cleanup();
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  const auto& kept = app.world().resource<CoreShaderLibraryHandles>().handles;
  ASSERT_EQ(kept.size(), 3U);
  // Each step runs one frame and then sleeps for 5 ms, which gives loads on other threads time to
  // get on between frames.
  const auto step = [&] {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  // One frame runs here whatever the load state is, because the check of the empty layout below
  // depends on a first frame having happened.
  step();
  EXPECT_TRUE(platform::testing::step_until(step, [&] {
    bool loaded = true;
    for (const auto& handle : kept) loaded = loaded && shaders.get(handle.id()) != nullptr;
    return loaded;
  }));
  // The render start-up schedule ran at the first frame and made the empty layout.
  EXPECT_TRUE(render_resource::has_empty_bind_group_layout());
  // Three more frames give the asset systems a chance to drop shaders that nobody holds; the
  // libraries must survive them.
  for (int frame = 0; frame < 3; ++frame) app.update();
  for (const auto& handle : kept) EXPECT_NE(shaders.get(handle.id()), nullptr);
}

TEST(RenderPlugin, OnTheSoftwareVulkanDriverStartUpWarnsAndGivesAWorkingDevice) {
  // Needs a real driver, so the test skips itself where none is found instead of failing.
  if (!platform::testing::vulkan_device()) GTEST_SKIP() << "no Vulkan driver";
  settings::GpuSettings settings;
  settings.backends = gpu::Backends::VULKAN;
  // Capturing starts before the app is built, so a warning from the build is caught as well as one
  // from finish.
  const platform::log::CaptureLogs logs;
  kelvra_app::App app = app_with(with_creation(RenderCreation::Automatic{settings}));
  app.finish();

  bool warned = false;
  for (const platform::log::Record& record : logs.records())
    warned = warned || (record.level == platform::log::Level::Warn &&
                        record.message.find("only supports software rendering") != std::string::npos);
  EXPECT_TRUE(warned);
  const kelvra_ecs::World& render = app.get_sub_app(RenderApp{})->world();
  EXPECT_EQ(render.resource<renderer::RenderAdapterInfo>().value().device_type, gpu::DeviceType::Cpu);

  // The device takes a buffer, the queue writes it and a mapping reads the bytes back.
  const auto& device = render.resource<renderer::RenderDevice>();
  gpu::BufferDescriptor descriptor;
  descriptor.size = 4;
  // WebGPU lets MAP_READ be combined only with COPY_DST, and a queue write needs COPY_DST, so this
  // pair is what the round trip requires. The size of 4 also meets the rule that queue writes come
  // in multiples of four bytes.
  descriptor.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST;
  const render_resource::Buffer buffer = or_panic(device.create_buffer(descriptor));
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  render.resource<renderer::RenderQueue>().value().write_buffer(buffer.value(), 0, bytes);
  // The submit carries no commands of its own; it stands between the write and the mapping so that
  // the written bytes are handed over before they are read.
  render.resource<renderer::RenderQueue>().value().submit(std::span<const gpu::CommandBuffer>{});
  EXPECT_EQ(platform::testing::read_mapped(device.gpu_device(), buffer.value()),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace kelvra_render::render_plugin_test
