/*
 * Runs the mesh render plugin inside small apps and inspects what it leaves behind: loaded shader
 * libraries, registered systems and resources in the render world. The app builder supplies a
 * render sub-app on a null device with chosen limits, after which a test adds the plugin and,
 * where the choice of path matters, calls finish. Finish decides between CPU and GPU building of
 * mesh records and starts asset loads, so tests that reach it wait for those loads before the app
 * is destroyed. The case without storage buffers runs in a child process, since it fixes state for
 * the whole process.
 */
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"
#include "kelvra_pbr/render/mesh_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"
#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include "../pre_update_support.hpp"
#include "../schedule_support.hpp"
#include "render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/gpu_preprocessing_systems.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/phase_plugins.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/window.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/testing/death_test.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_pbr::render::mesh {
namespace {

namespace gpu = platform::gpu;
using kelvra_asset::Assets;
using kelvra_ecs::World;
using kelvra_render::batching::GpuPreprocessingLevel;
using kelvra_render::batching::GpuPreprocessingSupport;
using kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers;
using kelvra_render::batching::no_gpu_preprocessing::BatchedInstanceBuffer;
using kelvra_shader::Shader;
using kelvra_shader::ShaderDefVal;
using schedule_support::contains;
using schedule_support::system_of;
using schedule_support::systems_in;
using SystemType = kelvra_ecs::TypeId;

// Varies the two limits that decide between storage buffers and fixed-size uniform batches; the
// other limits keep their defaults.
gpu::Limits storage_buffers(std::uint32_t count, std::uint32_t uniform_binding_size = 65536) {
  gpu::Limits limits;
  limits.max_storage_buffers_per_shader_stage = count;
  limits.max_uniform_buffer_binding_size = uniform_binding_size;
  return limits;
}

// Task pools, assets with shaders, and (unless `render` is off) a render sub-app on a null device of
// `limits`. The main world gets a device with storage buffers for the main-app systems.
kelvra_app::App mesh_app(bool render = true, const gpu::Limits& limits = storage_buffers(8)) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  // Stopping here leaves the app without a render sub-app, so calling `render_world` on it is not
  // possible.
  if (!render) return app;
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_render::initialize_render_app(app);
  // This device goes to the render world and obeys `limits`. The main world gets a different one
  // with storage buffers, so lowering the limits affects only the render side.
  auto made = device_support::null_render_device(gpu::null::Preset::Full, {}, limits);
  app.world().insert_resource(device_support::null_render_device_with_storage_buffers(8).device);
  World& world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  // Built from the device and adapter before both are moved into the world further down; the
  // sampler below depends on the same order.
  world.insert_resource(kelvra_render::render_resource::PipelineCache(made.device, made.adapter, false));
  world.init_resource<kelvra_render::view::window::ExtractedWindows>();
  // What the mesh systems read and other plugins provide.
  world.init_resource<material::RenderMaterialBindings>();
  world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
  world.insert_resource(kelvra_render::texture::DefaultImageSampler{or_panic(made.device.create_sampler(gpu::SamplerDescriptor{}))});
  world.insert_resource(std::move(made.adapter));
  world.insert_resource(std::move(made.device));
  world.insert_resource(std::move(made.queue));
  // The sub-app needs this schedule to exist so that start-up systems have a place to go.
  app.get_sub_app_mut(kelvra_render::RenderApp{})->add_schedule(kelvra_ecs::Schedule(kelvra_render::RenderStartup{}));
  return app;
}

// The reference points into the app's sub-app, so it is valid only while the app lives, and only
// for an app built with rendering.
World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(kelvra_render::RenderApp{})->world(); }

// The main world's `PreUpdate` alone, where finished asset loads arrive: the render sub-app is left
// alone, as its systems need resources of plugins these tests do not add.
using kelvra_pbr::pre_update_support::update_until;

// The loaded shader of each kept library handle, in load order, once all have loaded.
std::vector<const Shader*> loaded_libraries(kelvra_app::App& app) {
  const auto& handles = app.world().resource<MeshShaderLibraryHandles>().handles;
  const auto& shaders = app.world().resource<Assets<Shader>>();
  std::vector<const Shader*> loaded;
  // Polls until each handle resolves. The list is cleared on every attempt because an earlier
  // attempt may have stopped halfway and left a partial result.
  const bool all = update_until(app, [&] {
    loaded.clear();
    for (const auto& handle : handles) {
      const Shader* shader = shaders.get(handle.id());
      if (shader == nullptr) return false;
      loaded.push_back(shader);
    }
    return true;
  });
  // Does not abort on a timeout: the caller receives whatever the last attempt collected, so
  // callers check the size before indexing.
  EXPECT_TRUE(all) << "the mesh shader libraries did not load";
  return loaded;
}

// Waits for the loads finish started (the libraries and the mesh shader), so that no load task
// outlives the app.
void settle(kelvra_app::App& app) {
  (void)loaded_libraries(app);
  World& render = render_world(app);
  // Without a mesh pipeline the libraries are the only loads to wait for.
  if (!render.contains_resource<MeshPipeline>()) return;
  // The handle lives in the render world, but the loaded shader arrives in the main world's
  // assets, so the id is carried across.
  const auto id = render.resource<MeshPipeline>().shader.id();
  EXPECT_TRUE(update_until(app, [&] { return app.world().resource<Assets<Shader>>().get(id) != nullptr; }));
}

// Without storage buffers, instances go into uniform buffers of limited size, and the shader must
// know how many records fit in one binding.
TEST(MeshRenderPlugin, PerObjectBatchSizeFollowsTheUniformBindingLimitWithoutStorageBuffers) {
  struct Case {
    std::uint32_t storage;
    std::uint32_t uniform_size;
    std::optional<std::uint32_t> batch;
  };
  // A record takes 176 bytes, so 65536 / 176 gives 372 and 16384 / 176 gives 93, rounded down. For
  // 2097152 the result is 5957, which is 1048576 / 176: bindings beyond that size bring no larger
  // batches. A single storage buffer per stage is already enough for having no batch size.
  for (const Case c : {Case{0, 65536, 372}, Case{0, 16384, 93}, Case{0, 2097152, 5957}, Case{1, 65536, std::nullopt},
                       Case{8, 2097152, std::nullopt}}) {
    EXPECT_EQ(per_object_buffer_batch_size(storage_buffers(c.storage, c.uniform_size)), c.batch) << c.uniform_size;
    // The definition appears exactly when there is a batch size and carries the same number,
    // keeping the shader's array length in step with the CPU side.
    const auto defs = mesh_bindings_shader_defs(storage_buffers(c.storage, c.uniform_size));
    if (c.batch) {
      EXPECT_EQ(defs, std::vector<ShaderDefVal>{ShaderDefVal::UInt("PER_OBJECT_BUFFER_BATCH_SIZE", *c.batch)});
    } else {
      EXPECT_TRUE(defs.empty());
    }
  }
}

// Without a render sub-app only the libraries are registered, the bindings library without a batch
// size.
TEST(MeshRenderPlugin, LibrariesLoadFromTheEmbeddedSourceWithTheirDefinitionsReplacingTheirSettings) {
  kelvra_app::App app = mesh_app(false);
  // Settings stored beside the view types library are replaced, not extended.
  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  // Well-formed loader settings with a definition that must not survive; it would show up in the
  // exact comparison of the view types library below.
  static constexpr std::string_view META =
      "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_shader::shader::ShaderLoader\", "
      "settings: (shader_defs: [Bool(\"STALE\", true)])))";
  // Has to happen before the plugin is added, so that the plugin finds existing settings to
  // replace.
  registry.root_dir.insert_meta(
      "kelvra_pbr/render/mesh_view_types.wgsl",
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(META.data()), META.size()));
  app.add_plugins(MeshRenderPlugin{});
  app.finish();
  const auto post_update = systems_in(app.world(), kelvra_app::PostUpdate{});
  // The systems that turn off automatic batching for skinned and morphed meshes belong to the
  // rendering setup and stay out when there is no render sub-app.
  EXPECT_FALSE(contains(post_update, system_of<&skin::no_automatic_skin_batching>()));
  EXPECT_FALSE(contains(post_update, system_of<&morph::no_automatic_morph_batching>()));
  // The mesh shader is stored for the mesh pipeline to load.
  EXPECT_TRUE(registry.root_dir.get_asset("kelvra_pbr/render/mesh.wgsl").has_value());
  const auto loaded = loaded_libraries(app);
  ASSERT_EQ(loaded.size(), 9U);
  // In load order. The positions matter, because the checks below and the child process test pick
  // libraries by index: 1 is the view types and 8 the bindings.
  const std::vector<std::string> paths = {"forward_io",       "mesh_view_types", "mesh_view_bindings",
                                          "mesh_types",       "mesh_functions",  "skinning",
                                          "morph",            "occlusion_culling", "mesh_bindings"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(loaded[i]->path, "embedded://kelvra_pbr/render/" + paths[i] + ".wgsl");
    // Other shaders import a library by this name and not by its file path, so the two must stay
    // paired.
    EXPECT_EQ(loaded[i]->import_path, kelvra_shader::ShaderImport::Custom("kelvra_pbr::" + paths[i]));
  }
  // Compared as a whole list, so the STALE definition stored earlier would make it fail.
  EXPECT_EQ(loaded[1]->shader_defs, (std::vector<ShaderDefVal>{ShaderDefVal::UInt("MAX_DIRECTIONAL_LIGHTS", 10),
                                                               ShaderDefVal::UInt("MAX_CASCADES_PER_LIGHT", 4)}));
  // The bindings library at index 8 is among the plain ones because no render device was there to
  // derive a batch size from.
  for (const std::size_t plain : {0U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) EXPECT_TRUE(loaded[plain]->shader_defs.empty());
}

// Looks at the state straight after the plugin is added and never calls finish, so what is checked
// here must not depend on the choice between CPU and GPU building.
TEST(MeshRenderPlugin, BuildRegistersTheSkinAndMorphSystemsAndResources) {
  kelvra_app::App app = mesh_app();
  app.add_plugins(MeshRenderPlugin{});
  const auto post_update = systems_in(app.world(), kelvra_app::PostUpdate{});
  EXPECT_TRUE(contains(post_update, system_of<&skin::no_automatic_skin_batching>()));
  EXPECT_TRUE(contains(post_update, system_of<&morph::no_automatic_morph_batching>()));
  World& render = render_world(app);
  EXPECT_TRUE(render.contains_resource<morph::MorphUniforms>());
  EXPECT_TRUE(render.contains_resource<morph::MorphIndices>());
  EXPECT_TRUE(render.contains_resource<MeshCullingDataBuffer>());
  // Systems are identified by the type of their function, so the lookups hold whatever order the
  // schedule runs them in.
  const auto extract = systems_in(render, kelvra_render::ExtractSchedule{});
  EXPECT_TRUE(contains(extract, system_of<&skin::extract_skins>()));
  EXPECT_TRUE(contains(extract, system_of<&morph::extract_morphs>()));
  EXPECT_TRUE(
      contains(extract, system_of<&kelvra_render::batching::gpu_preprocessing::clear_batched_gpu_instance_buffers>()));
  const auto render_systems = systems_in(render, kelvra_render::Render{});
  EXPECT_TRUE(contains(render_systems, system_of<&skin::prepare_skins>()));
  EXPECT_TRUE(contains(render_systems, system_of<&morph::prepare_morphs>()));
  EXPECT_TRUE(contains(render_systems, system_of<&set_mesh_motion_vector_flags>()));
  EXPECT_TRUE(contains(render_systems, system_of<&prepare_mesh_bind_groups>()));
  EXPECT_TRUE(contains(render_systems, system_of<&mesh_view_bindings::prepare_mesh_view_bind_groups>()));
  EXPECT_TRUE(contains(render_systems, system_of<&mesh_view_bindings::prepare_fallback_view_records>()));
  // The mesh phases, with the mesh pipeline as their batch-data provider.
  using namespace kelvra_core_pipeline;
  EXPECT_TRUE(render.contains_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<core_3d::Opaque3d>>());
  EXPECT_TRUE(render.contains_resource<
              kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>>());
  EXPECT_TRUE(render.contains_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<light::Shadow>>());
  EXPECT_TRUE(render.contains_resource<kelvra_render::render_phase::ViewSortedRenderPhases<core_3d::Transparent3d>>());
  // Naming `MeshPipeline` in the template arguments is the point: the same function instantiated
  // with another provider would be a different system and would not match.
  EXPECT_TRUE(contains(
      render_systems,
      system_of<&kelvra_render::batching::no_gpu_preprocessing::batch_and_prepare_binned_render_phase<core_3d::Opaque3d,
                                                                                                     MeshPipeline>>()));
  EXPECT_TRUE(contains(
      render_systems,
      system_of<&kelvra_render::batching::no_gpu_preprocessing::clear_batched_cpu_instance_buffers<MeshUniform>>()));
}

// GPU building needs both the request and a preprocessing level above Off. Either one alone falls
// back to the CPU.
TEST(MeshRenderPlugin, FinishChoosesTheBuildingPathByRequestAndPreprocessingLevel) {
  struct Case {
    bool requested;
    GpuPreprocessingLevel level;
    bool gpu;
  };
  // Exactly one of these two writers may be scheduled, since each uploads the instance buffer of
  // its own path.
  const SystemType cpu_write =
      system_of<&kelvra_render::batching::no_gpu_preprocessing::write_batched_instance_buffer<MeshUniform>>();
  const SystemType gpu_write = system_of<&kelvra_render::batching::gpu_preprocessing::write_batched_instance_buffers>();
  for (const Case c : {Case{false, GpuPreprocessingLevel::WithCulling, false}, Case{true, GpuPreprocessingLevel::Off, false},
                       Case{true, GpuPreprocessingLevel::WithoutCulling, true},
                       Case{true, GpuPreprocessingLevel::WithCulling, true}}) {
    SCOPED_TRACE(testing::Message() << c.requested << " " << static_cast<int>(c.level));
    kelvra_app::App app = mesh_app();
    // Must precede the plugin's finish, which reads the level to pick a path.
    render_world(app).insert_resource(GpuPreprocessingSupport{c.level});
    app.add_plugins(MeshRenderPlugin(c.requested, 0));
    app.finish();
    World& render = render_world(app);
    // The two buffer resources exclude each other, and the mesh instance table must be of the
    // matching kind.
    EXPECT_EQ(render.contains_resource<BatchedInstanceBuffers>(), c.gpu);
    EXPECT_EQ(render.contains_resource<BatchedInstanceBuffer<MeshUniform>>(), !c.gpu);
    EXPECT_EQ(render.resource<RenderMeshInstances>().is_gpu(), c.gpu);
    // The CPU path leaves no level for phases and queueing to prepare GPU-built batches by.
    EXPECT_EQ(render.resource<GpuPreprocessingSupport>().max_level, c.gpu ? c.level : GpuPreprocessingLevel::Off);
    if (c.gpu) {
      // The GPU path stores records without a static type, so the record size has to be set at run
      // time to that of `MeshUniform`.
      EXPECT_EQ(render.resource<BatchedInstanceBuffers>().output_record_size, sizeof(MeshUniform));
      // The phases were built before the path was chosen; their output buffers still hold mesh
      // records once collected.
      namespace gp = kelvra_render::batching::gpu_preprocessing;
      using Phase = kelvra_core_pipeline::core_3d::Transparent3d;
      gp::IndirectParametersBuffers indirect;
      // Performs by hand the step that moves a phase's buffers into the shared resource, because
      // the render schedule itself is not run in this test.
      gp::collect_buffers_for_phase_untyped(
          kelvra_ecs::type_id<Phase>(), render.resource_mut<gp::PhaseBatchedInstanceBuffers<Phase>>().buffers,
          render.resource_mut<gp::PhaseIndirectParametersBuffers<Phase>>().buffers,
          render.resource_mut<BatchedInstanceBuffers>(), indirect);
      // `at` throws if the phase has no entry, so a phase that was not collected also fails here.
      EXPECT_EQ(render.resource<BatchedInstanceBuffers>()
                    .per_phase.at(kelvra_ecs::type_id<Phase>())
                    .output_buffer.item_size(),
                sizeof(MeshUniform));
      // Input and output records differ: the GPU reads the compact `MeshInputUniform` and expands
      // it into the `MeshUniform` the shaders use.
      EXPECT_EQ(render.resource<BatchedInstanceBuffers>().current_input.record_size(), sizeof(MeshInputUniform));
    }
    const auto systems = systems_in(render, kelvra_render::Render{});
    EXPECT_EQ(contains(systems, gpu_write), c.gpu);
    EXPECT_EQ(contains(systems, cpu_write), !c.gpu);
    EXPECT_EQ(contains(systems, system_of<&collect_meshes_for_gpu_building>()), c.gpu);
    EXPECT_TRUE(contains(systems, system_of<&check_views_need_specialization>()));
    const auto extract = systems_in(render, kelvra_render::ExtractSchedule{});
    // Extraction has to agree with the writer checked above; mixing them would fill one path's
    // tables and upload the other's.
    EXPECT_EQ(contains(extract, system_of<&extract_meshes_for_gpu_building>()), c.gpu);
    EXPECT_EQ(contains(extract, system_of<&extract_meshes_for_cpu_building>()), !c.gpu);
    EXPECT_EQ(render.contains_resource<RenderMeshInstanceGpuQueues>(), c.gpu);
    EXPECT_TRUE(render.contains_resource<ViewKeyCache>());
    EXPECT_TRUE(render.contains_resource<MeshPipeline>());
    settle(app);
    EXPECT_TRUE(render.contains_resource<skin::SkinUniforms>());
    EXPECT_TRUE(render.contains_resource<mesh_view_bindings::MeshPipelineViewLayouts>());
  }
}

// Puts recognizable content into several resources before the plugin is added. Those holding state
// must keep it, while the CPU instance buffer must be replaced by an empty one.
TEST(MeshRenderPlugin, InitResourcesPresentBeforeAreKeptAndTheCpuBufferIsReplaced) {
  kelvra_app::App app = mesh_app();
  World& render = render_world(app);
  render.insert_resource(GpuPreprocessingSupport{GpuPreprocessingLevel::Off});
  morph::MorphUniforms morphs;
  // One weight marks this instance; a freshly made resource would have a length of 0.
  morphs.current_weights.push(0.5F);
  render.insert_resource(std::move(morphs));
  const auto& device = render.resource<kelvra_render::renderer::RenderDevice>();
  skin::SkinUniforms skins(device);
  // Seven staged matrices serve as the mark here.
  skins.staged_joint_matrices.resize(7);
  render.insert_resource(std::move(skins));
  const mesh_view_bindings::MeshPipelineViewLayouts layouts(device, render.resource<kelvra_render::renderer::RenderAdapter>());
  render.insert_resource(layouts);
  // Holds one record, so if this buffer were kept, the push at the end of the test would return
  // index 1 and not 0.
  BatchedInstanceBuffer<MeshUniform> stale(device);
  (void)stale.push(MeshUniform{});
  render.insert_resource(std::move(stale));

  app.add_plugins(MeshRenderPlugin{});
  app.finish();
  EXPECT_EQ(render.resource<morph::MorphUniforms>().current_weights.len(), 1U);
  EXPECT_EQ(render.resource<skin::SkinUniforms>().staged_joint_matrices.size(), 7U);
  // Matching ids show that the layouts inserted above are still in use; bind groups made against
  // them stay compatible.
  EXPECT_EQ(render.resource<mesh_view_bindings::MeshPipelineViewLayouts>()[{3}].main_layout.id,
            layouts[{3}].main_layout.id);
  EXPECT_EQ(render.resource<GpuPreprocessingSupport>().max_level, GpuPreprocessingLevel::Off);
  // The view bind groups' stand-in resources; the shadow samplers come from the root plugin's
  // start-up.
  EXPECT_TRUE(render.contains_resource<light::LightMeta>());
  EXPECT_TRUE(render.contains_resource<cluster::GlobalClusterableObjectMeta>());
  EXPECT_TRUE(render.contains_resource<decal::clustered::RenderClusteredDecals>());
  // A fresh buffer: nothing pushed, nothing made on the GPU.
  BatchedInstanceBuffer<MeshUniform>& buffer = render.resource_mut<BatchedInstanceBuffer<MeshUniform>>();
  // Index 0 proves the buffer was empty. The push changes the resource, which no later check
  // depends on.
  EXPECT_EQ(buffer.push(MeshUniform{}).index, 0U);
  settle(app);
}

// A device without storage buffers fixes the skins' uniform mode for the whole process, so this case
// runs in a process of its own.
void without_storage_buffers() {
  using platform::testing::child_fail;
  // A limit of 0 applies to the render device, so the batch size path is taken there.
  kelvra_app::App app = mesh_app(true, storage_buffers(0));
  app.add_plugins(MeshRenderPlugin(false, 0));
  app.finish();
  // Reports through `child_fail`, because a failed googletest expectation in the child would not
  // by itself change its exit code.
  if (!render_world(app).contains_resource<BatchedInstanceBuffer<MeshUniform>>()) child_fail("the CPU path");
  const auto loaded = loaded_libraries(app);
  if (loaded.size() != 9U) child_fail("nine libraries");
  // Index 8 is the bindings library, the last one loaded. Its 372 comes from the default uniform
  // binding size of 65536 divided by the 176-byte record.
  if (loaded[8]->shader_defs != std::vector<ShaderDefVal>{ShaderDefVal::UInt("PER_OBJECT_BUFFER_BATCH_SIZE", 372)}) {
    child_fail("the batch size definition");
  }
  // Ends the child at once without running destructors or exit handlers, so the mesh shader load
  // that may still be in progress needs no waiting.
  std::_Exit(0);
}

using MeshRenderPluginDeathTest = platform::testing::IsolatedTest;

// Passes only if the child reaches its last line and exits with code 0, which requires that none
// of its checks failed.
TEST_F(MeshRenderPluginDeathTest, WithoutStorageBuffersTheBindingsLibraryGetsTheBatchSize) {
  EXPECT_EXIT(without_storage_buffers(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh
