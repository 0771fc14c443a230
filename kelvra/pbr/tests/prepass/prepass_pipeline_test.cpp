/*
 * Tests the layouts, device flags and shared handles that `PrepassPipeline::create` puts together,
 * then the plugin that embeds the shaders and registers the start-up systems. The pipeline tests
 * build a mesh pipeline on a null device and read the result back through labels, ids and the
 * device's call trace; one test repeats the creation on a software Vulkan driver and is skipped
 * without one. The plugin tests run an app with the asset plugin, with or without a render app,
 * and pump updates until the embedded shaders have loaded. The start-up test drives the system by
 * hand, so it must insert the device, adapter, mesh and material pipelines first.
 */
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"

#include "kelvra_pbr/prepass/shader_sources.hpp"
#include "kelvra_pbr/prepass/view_bind_group.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include "pre_update_support.hpp"
#include "render/render_device_support.hpp"
#include "schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_pbr::prepass::prepass_pipeline_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_pbr::render::device_support::null_render_device;
using kelvra_pbr::render::device_support::null_render_device_with_storage_buffers;
using kelvra_pbr::render::device_support::TestRenderDevice;

// Builds the mesh pipeline straight from the device and adapter, with no world or start-up system.
// Layout ids are compared with the pipeline they were taken from, so a test that checks sharing
// has to keep this object and pass it on instead of calling the helper twice.
kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline_of(const TestRenderDevice& gpu) {
  namespace mesh = kelvra_pbr::render::mesh;
  return mesh::MeshPipeline(kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter),
                            nullptr, gpu.device.get_supported_read_only_binding_type(3),
                            mesh::MeshLayouts::create(gpu.device, gpu.adapter), {}, std::nullopt, false, false, false);
}

// Shortcut for tests that look only at the prepass pipeline: the mesh pipeline is a local that
// does not outlive the call, and the default shader handle is left empty.
PrepassPipeline pipeline_of(const TestRenderDevice& gpu) {
  const auto mesh_pipeline = mesh_pipeline_of(gpu);
  return PrepassPipeline::create(gpu.device, gpu.adapter, mesh_pipeline, kelvra_pbr::material::MaterialPipeline{mesh_pipeline},
                                 {});
}

// Keeps the bind group layout lines of a device trace in call order, so other calls recorded
// during creation do not disturb the comparison.
std::vector<std::string> layout_lines(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const auto& line : trace) {
    if (line.starts_with("create_bind_group_layout ")) out.push_back(line);
  }
  return out;
}

TEST(PrepassPipeline, ViewLayoutsHoldViewGlobalsPreviousViewAndVisibilityRanges) {
  using gpu::BindingType;
  using gpu::ShaderStages;
  // The ranges are one vec4 of a storage buffer's runtime array, or the uniform buffer's whole
  // array of 64.
  const auto expected = [](BindingType ranges, bool motion_vectors) {
    // A vec4 takes 16 bytes, so the uniform form needs 64 * 16 = 1024 and the storage form 16 for
    // one element. `ranges` is a by-value copy, so the case's own binding type stays unchanged.
    ranges.min_binding_size = ranges.kind == gpu::BindingKind::UniformBuffer ? 1024 : 16;
    std::vector<gpu::BindGroupLayoutEntry> entries{
        {0, ShaderStages::VERTEX_FRAGMENT, BindingType::uniform_buffer(true, 768), std::nullopt},
        {1, ShaderStages::VERTEX_FRAGMENT, BindingType::uniform_buffer(false, 12), std::nullopt}};
    // Binding 2 is left out, not renumbered, when there are no motion vectors: the slots are then
    // 0, 1 and 14, and the shader's binding numbers stay the same in both layouts.
    if (motion_vectors) {
      entries.push_back({2, ShaderStages::VERTEX_FRAGMENT, BindingType::uniform_buffer(true, 320), std::nullopt});
    }
    entries.push_back({14, ShaderStages::VERTEX, ranges, std::nullopt});
    return entries;
  };
  // Four storage buffers a stage are enough for a read-only storage buffer; three are not.
  struct Case {
    std::uint32_t storage_buffers;
    BindingType ranges;
  };
  // 4 and 3 sit on either side of the switch from storage to uniform; 8 and 0 check that the
  // choice holds further away from it.
  for (const Case& c : {Case{8, BindingType::storage_buffer(true)}, Case{4, BindingType::storage_buffer(true)},
                        Case{3, BindingType::uniform_buffer()}, Case{0, BindingType::uniform_buffer()}}) {
    SCOPED_TRACE(c.storage_buffers);
    const TestRenderDevice gpu = null_render_device_with_storage_buffers(c.storage_buffers);
    // Asks the device with the same constant the prepass uses, so the entries are tested with the
    // binding type the device really reports, while `expected` uses the type written in the case.
    const auto ranges = gpu.device.get_supported_read_only_binding_type(PREPASS_VISIBILITY_RANGES_STORAGE_BUFFER_COUNT);
    EXPECT_EQ(prepass_view_layout_entries(ranges, true), expected(c.ranges, true));
    EXPECT_EQ(prepass_view_layout_entries(ranges, false), expected(c.ranges, false));

    // The resource makes its layouts from those entries, in the order motion, no motion, empty.
    const auto mesh_pipeline = mesh_pipeline_of(gpu);
    // The trace starts after the mesh pipeline has been built, otherwise that pipeline's own
    // layouts would show up in the list compared below.
    gpu::null::start_trace(gpu.device.gpu_device());
    gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    const PrepassPipeline pipeline = PrepassPipeline::create(
        gpu.device, gpu.adapter, mesh_pipeline, kelvra_pbr::material::MaterialPipeline{mesh_pipeline}, {});
    // The scope is popped right after creation, so a validation error caught here belongs to the
    // prepass pipeline; its message is printed on failure.
    const auto error = gpu.device.gpu_device().pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    const auto lines = layout_lines(gpu::null::take_trace(gpu.device.gpu_device()));
    // The entry counts follow from the lists above: 4 with the previous view, 3 without it, and 0
    // for the empty layout. Comparing the whole vector also fails on an extra layout or a changed
    // order.
    EXPECT_EQ(lines, (std::vector<std::string>{"create_bind_group_layout 'prepass_view_layout_motion_vectors' entries 4",
                                              "create_bind_group_layout 'prepass_view_layout_no_motion_vectors' entries 3",
                                              "create_bind_group_layout 'prepass_empty_layout' entries 0"}));
    // The trace shows what was created but not where it was stored; the labels show that each
    // field holds its own layout.
    EXPECT_EQ(pipeline.view_layout_motion_vectors.value.label(), "prepass_view_layout_motion_vectors");
    EXPECT_EQ(pipeline.view_layout_no_motion_vectors.value.label(), "prepass_view_layout_no_motion_vectors");
    EXPECT_EQ(pipeline.empty_layout.value.label(), "prepass_empty_layout");
  }
}

TEST(PrepassPipeline, DeviceFactsAndSharedLayoutsComeFromTheDeviceAndTheMeshPipeline) {
  // Depth-clip-control is the first standard feature; the software rasteriser's preset has it.
  const TestRenderDevice lavapipe = null_render_device(gpu::null::Preset::Lavapipe,
                                                       gpu::null::preset_features(gpu::null::Preset::Lavapipe),
                                                       gpu::null::preset_limits(gpu::null::Preset::Lavapipe));
  EXPECT_TRUE(pipeline_of(lavapipe).depth_clip_control_supported);
  // `bare` and `clip` share the preset and differ only in the requested feature, so the flag has
  // to follow the device's enabled features and not the preset.
  const TestRenderDevice bare = null_render_device(gpu::null::Preset::Full, {}, {});
  EXPECT_FALSE(pipeline_of(bare).depth_clip_control_supported);
  const TestRenderDevice clip = null_render_device(gpu::null::Preset::Full, gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL, {});
  EXPECT_TRUE(pipeline_of(clip).depth_clip_control_supported);

  // One mesh pipeline feeds both the material pipeline and `create`, which is what makes the id
  // comparisons below meaningful.
  const auto mesh_pipeline = mesh_pipeline_of(bare);
  const kelvra_pbr::material::MaterialPipeline material{mesh_pipeline};
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x9A55));
  const PrepassPipeline pipeline = PrepassPipeline::create(bare.device, bare.adapter, mesh_pipeline, material, shader);
  // The handle is built from a fixed id and never loaded; `create` just has to store it.
  EXPECT_EQ(pipeline.default_shader, shader);
  EXPECT_EQ(pipeline.skins_use_uniform_buffers, kelvra_pbr::render::skin::skins_use_uniform_buffers(bare.device));
  EXPECT_FALSE(pipeline.binding_arrays_are_usable);
  // Equal ids mean the prepass reuses the mesh pipeline's layouts and did not create equivalent
  // ones of its own.
  EXPECT_EQ(pipeline.mesh_layouts.model_only.id, mesh_pipeline.mesh_layouts.model_only.id);
  EXPECT_EQ(pipeline.mesh_layouts.morphed_skinned_motion.id, mesh_pipeline.mesh_layouts.morphed_skinned_motion.id);
  EXPECT_EQ(pipeline.material_pipeline.mesh_pipeline.view_layouts[{}].main_layout.id,
            mesh_pipeline.view_layouts[{}].main_layout.id);
  // A copy is the same layouts.
  const PrepassPipeline copy = pipeline;  // NOLINT(performance-unnecessary-copy-initialization)
  // Ids survive copying, so code that holds a copy of the pipeline still refers to the same device
  // layouts.
  EXPECT_EQ(copy.view_layout_motion_vectors.id, pipeline.view_layout_motion_vectors.id);
  EXPECT_EQ(copy.empty_layout.id, pipeline.empty_layout.id);
}

TEST(PrepassPipeline, TheSoftwareDriverHasDepthClipControlAndAcceptsTheLayouts) {
  platform::testing::choose_software_vulkan_driver();
  // The driver is selected before a device is requested; a machine without a usable one skips the
  // test and does not fail it.
  if (!platform::testing::vulkan_device()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  const auto adapters = gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN);
  ASSERT_FALSE(adapters.empty());
  // The device is requested with all the features the first adapter lists, since a feature the
  // adapter has but the device did not enable would leave the flag false.
  auto made = platform::testing::vulkan_device(adapters.front().features());
  ASSERT_TRUE(made.has_value());
  const TestRenderDevice gpu{kelvra_render::renderer::RenderAdapter(adapters.front()),
                             kelvra_render::renderer::RenderDevice(made->first),
                             kelvra_render::renderer::RenderQueue(made->second)};
  // Here a real driver validates the layouts, which the null device cannot stand in for, so the
  // same error scope check is repeated.
  gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  const PrepassPipeline pipeline = pipeline_of(gpu);
  const auto error = gpu.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  EXPECT_TRUE(pipeline.depth_clip_control_supported);
}

// ---- The plugin ------------------------------------------------------------------------------

kelvra_app::App prepass_app(bool render) {
  // The task pool and asset plugins and the shader asset registration come first because the
  // plugin under test places its files in the embedded asset source. With `render` false no render
  // sub-app exists, which is how the tests reach the plugin's other path.
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  if (render) kelvra_render::initialize_render_app(app);
  return app;
}

// The shaders of `handles` once all have loaded (the main world's `PreUpdate` delivers them).
std::vector<const kelvra_shader::Shader*> loaded(kelvra_app::App& app,
                                                 const std::vector<kelvra_asset::Handle<kelvra_shader::Shader>>& handles) {
  // The returned pointers point into this resource of `app`, so they are for use while the app is
  // alive and its shader assets are left alone.
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  std::vector<const kelvra_shader::Shader*> out;
  const bool all = pre_update_support::update_until(app, [&] {
    // The predicate can run many times; without the clear, shaders found in an earlier round would
    // be counted again and the sizes could match too early.
    out.clear();
    for (const auto& handle : handles) {
      if (const kelvra_shader::Shader* shader = shaders.get(handle.id())) out.push_back(shader);
    }
    // Equal sizes mean that no handle was passed over, so `out[i]` is the shader of `handles[i]`,
    // which the callers rely on when they index the result.
    return out.size() == handles.size();
  });
  if (all) return out;
  // On a timeout the test is marked as failed and an empty list comes back, so callers assert the
  // size before they index.
  ADD_FAILURE() << "the prepass shaders did not load";
  return {};
}

TEST(PrepassPipelinePlugin, IsUniqueAndNamedByItsTypePath) {
  EXPECT_EQ(PrepassPipelinePlugin{}.name(), "kelvra_pbr::prepass::PrepassPipelinePlugin");
  EXPECT_TRUE(PrepassPipelinePlugin{}.is_unique());
  kelvra_app::App app = prepass_app(false);
  app.add_plugins(PrepassPipelinePlugin{});
  // Uniqueness is enforced when the plugin is added: the second add panics, and the message
  // carries the name checked above.
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(PrepassPipelinePlugin{}); }),
            "Error adding plugin kelvra_pbr::prepass::PrepassPipelinePlugin: : plugin was already added in application");
  (void)loaded(app, app.world().resource<PrepassShaderLibraryHandles>().handles);

  // Without the asset plugin there is no embedded source to place the files in.
  kelvra_app::App bare;
  const std::string text = platform::testing::panic_text([&] { bare.add_plugins(PrepassPipelinePlugin{}); });
  EXPECT_TRUE(text.starts_with("Requested resource ")) << text;
  EXPECT_NE(text.find("does not exist in the `World`."), std::string::npos) << text;
}

TEST(PrepassPipelinePlugin, WithoutARenderAppEmbedsTheFourFilesAndKeepsTheLibrariesLoaded) {
  kelvra_app::App app = prepass_app(false);
  app.add_plugins(PrepassPipelinePlugin{});
  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  struct File {
    const char* path;
    std::string_view source;
  };
  for (const File& file : {File{"kelvra_pbr/prepass/prepass.wgsl", prepass_shader_source()},
                           File{"kelvra_pbr/prepass/prepass_bindings.wgsl",
                                kelvra_pbr::render::prepass_bindings_shader_source()},
                           File{"kelvra_pbr/prepass/prepass_utils.wgsl", prepass_utils_shader_source()},
                           File{"kelvra_pbr/prepass/prepass_io.wgsl", prepass_io_shader_source()}}) {
    const auto data = registry.root_dir.get_asset(file.path);
    ASSERT_TRUE(data.has_value()) << file.path;
    const auto bytes = data->value.bytes();
    // The view is made from pointer and length, because the stored bytes need not end in a null
    // character.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.source) << file.path;
  }
  const auto shaders = loaded(app, app.world().resource<PrepassShaderLibraryHandles>().handles);
  // Four files are embedded but only three are libraries held by handle; `prepass.wgsl` is loaded
  // later by `init_prepass_pipeline`.
  ASSERT_EQ(shaders.size(), 3U);
  using kelvra_shader::ShaderImport;
  EXPECT_EQ(shaders[0]->path, "embedded://kelvra_pbr/prepass/prepass_bindings.wgsl");
  EXPECT_EQ(shaders[0]->import_path, ShaderImport::Custom("kelvra_pbr::prepass_bindings"));
  EXPECT_EQ(shaders[1]->import_path, ShaderImport::Custom("kelvra_pbr::prepass_utils"));
  EXPECT_EQ(shaders[2]->import_path, ShaderImport::Custom("kelvra_pbr::prepass_io"));
  // Confirms that the plugin did not create a render sub-app itself when none was there.
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
}

TEST(PrepassPipelinePlugin, TheRenderAppGetsTheStartUpAndBindGroupSystems) {
  kelvra_app::App app = prepass_app(true);
  app.add_plugins(PrepassPipelinePlugin{});
  // The pointer is dereferenced without a check because `prepass_app(true)` has just set up the
  // render app.
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  using kelvra_pbr::schedule_support::contains;
  using kelvra_pbr::schedule_support::system_of;
  using kelvra_pbr::schedule_support::systems_in;
  // Initialisation belongs to the start-up schedule, while the bind group system sits in the
  // `Render` schedule.
  const auto startup = systems_in(render, kelvra_render::RenderStartup{});
  EXPECT_TRUE(contains(startup, system_of<&init_prepass_pipeline>()));
  EXPECT_TRUE(contains(startup, system_of<&init_prepass_view_bind_group>()));
  EXPECT_TRUE(contains(systems_in(render, kelvra_render::Render{}), system_of<&prepare_prepass_view_bind_group>()));
  EXPECT_TRUE(render.contains_resource<kelvra_pbr::prepass::PrepassMeshPipelines>());
  (void)loaded(app, app.world().resource<PrepassShaderLibraryHandles>().handles);
}

TEST(PrepassPipelinePlugin, StartUpLoadsTheDefaultShaderAndInsertsThePipeline) {
  kelvra_app::App app = prepass_app(false);
  app.add_plugins(PrepassPipelinePlugin{});
  // The main world stands in for the render world: the start-up system needs the asset server.
  kelvra_ecs::World& world = app.world();
  const TestRenderDevice gpu = null_render_device_with_storage_buffers(8);
  // These four resources go in before the system is initialised and run; the shader library
  // handles and asset server are already in the main world through the plugins.
  world.insert_resource(gpu.device);
  world.insert_resource(gpu.adapter);
  const auto mesh_pipeline = mesh_pipeline_of(gpu);
  world.insert_resource(mesh_pipeline);
  world.insert_resource(kelvra_pbr::material::MaterialPipeline{mesh_pipeline});
  auto init = kelvra_ecs::into_system<&init_prepass_pipeline>();
  (void)init.initialize(world);
  ASSERT_TRUE(init.run(world));
  // Commands queued by a system reach the world only when its deferred work is applied, so the
  // check for the resource comes after this call.
  init.apply_deferred(world);
  ASSERT_TRUE(world.contains_resource<PrepassPipeline>());
  const PrepassPipeline& pipeline = world.resource<PrepassPipeline>();
  // Takes a copy, so adding the default shader does not alter the resource. The three libraries
  // keep indices 0 to 2 and the default shader becomes index 3.
  auto handles = world.resource<PrepassShaderLibraryHandles>().handles;
  handles.push_back(pipeline.default_shader);
  const auto shaders = loaded(app, handles);
  ASSERT_EQ(shaders.size(), 4U);
  EXPECT_EQ(shaders[3]->path, "embedded://kelvra_pbr/prepass/prepass.wgsl");
  // The default shader is an entry point file and not a library, so it must not declare a custom
  // import path as the other three do.
  EXPECT_NE(shaders[3]->import_path.kind(), kelvra_shader::ShaderImport::Kind::Custom);
}

}  // namespace
}  // namespace kelvra_pbr::prepass::prepass_pipeline_test
