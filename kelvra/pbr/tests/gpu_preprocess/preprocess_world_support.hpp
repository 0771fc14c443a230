#pragma once

// A render world for GPU mesh preprocessing on a null device: the device, its adapter and queue,
// the pipeline cache, an asset server, the preprocessing level, the null device's trace and the
// node runner of the view-node tests.

#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include "../pass_shaders_support.hpp"
#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/null.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::world_support {

// A view-node world (the null device, its pipeline cache and the node runner) with an asset
// server, the adapter and queue, and the preprocessing level.
struct PreprocessWorld : view_node_support::ViewNodeWorld {
  explicit PreprocessWorld(kelvra_render::batching::GpuPreprocessingLevel level =
                               kelvra_render::batching::GpuPreprocessingLevel::WithCulling,
                           platform::gpu::Features features = {})
      : ViewNodeWorld(features) {
    pass_shaders_support::add_shader_assets(app);
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(gpu.adapter);
    world.insert_resource(gpu.queue);
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{level});
    platform::gpu::null::start_trace(gpu.device.gpu_device());
  }

  // The null device's trace lines that start with `prefix`, since the trace was last taken.
  std::vector<std::string> trace_lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& line : platform::gpu::null::take_trace(gpu.device.gpu_device())) {
      if (line.starts_with(prefix)) out.push_back(std::move(line));
    }
    return out;
  }

  kelvra_app::App app;
};

namespace batching = kelvra_render::batching::gpu_preprocessing;
namespace mip = kelvra_core_pipeline::experimental::mip_generation;
using kelvra_ecs::Entity;
using Lines = std::vector<std::string>;

// Two phase item types.
struct PhaseA {};
struct PhaseB {};

// A preprocessing world with the pipelines, the instance and parameter buffers, the culling
// records, the view uniforms and a texture cache, and `prepare_preprocess_bind_groups` ready to run.
struct BindGroupWorld {
  PreprocessWorld env;

  explicit BindGroupWorld(platform::gpu::Features features = {})
      : env(kelvra_render::batching::GpuPreprocessingLevel::WithCulling, features) {
    auto& world = env.world;
    world.insert_resource(PreprocessPipelines::from_world(world));
    world.insert_resource(
        batching::BatchedInstanceBuffers(sizeof(mesh::MeshUniform), sizeof(mesh::MeshInputUniform)));
    world.insert_resource(batching::IndirectParametersBuffers{});
    world.insert_resource(mesh::MeshCullingDataBuffer{});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(kelvra_core_pipeline::prepass::PreviousViewUniforms{});
    world.insert_resource(kelvra_render::texture::TextureCache{});
    system_.emplace(kelvra_ecs::into_system<&prepare_preprocess_bind_groups>());
    (void)system_->initialize(world);
  }

  const kelvra_render::renderer::RenderDevice& device() const { return env.gpu.device; }
  const kelvra_render::renderer::RenderQueue& queue() const { return env.gpu.queue; }
  batching::BatchedInstanceBuffers& batched() {
    return env.world.resource_mut<batching::BatchedInstanceBuffers>();
  }

  // Both input buffers, one record each, on the GPU.
  void write_inputs(bool previous = true) {
    const std::vector<std::uint8_t> record(sizeof(mesh::MeshInputUniform), 0);
    batched().current_input.add(record);
    batched().current_input.buffer_mut().write_buffer(device(), queue());
    if (!previous) return;
    batched().previous_input.add(record);
    batched().previous_input.buffer_mut().write_buffer(device(), queue());
  }

  void write_view_uniforms() {
    auto writer =
        env.world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(1, device(), queue());
    (void)writer->write(kelvra_render::view::view_uniform({}, {}));
    auto previous =
        env.world.resource_mut<kelvra_core_pipeline::prepass::PreviousViewUniforms>().uniforms.get_writer(
            1, device(), queue());
    (void)previous->write(kelvra_core_pipeline::prepass::PreviousViewData{});
  }

  void write_culling_data() {
    auto& culling = env.world.resource_mut<mesh::MeshCullingDataBuffer>().buffer;
    culling.push(mesh::MeshCullingData{});
    culling.write_buffer(device(), queue());
  }

  // The phase's output (one slot) on the GPU and its indirect parameters: `draws` per class, the
  // four buffers of each class written.
  template <class P>
  batching::UntypedPhaseBatchedInstanceBuffers& phase(std::uint32_t draws) {
    auto& per_phase = batched().per_phase;
    auto [entry, added] = per_phase.try_emplace(
        kelvra_ecs::type_id<P>(), batching::UntypedPhaseBatchedInstanceBuffers(sizeof(mesh::MeshUniform)));
    entry->second.output_buffer.add();
    entry->second.output_buffer.write_buffer(device());
    auto& parameters = env.world.resource_mut<batching::IndirectParametersBuffers>();
    auto [buffers, made] = parameters.phases.try_emplace(kelvra_ecs::type_id<P>(), false);
    for (const bool indexed : {true, false}) {
      if (draws == 0) continue;
      (void)buffers->second.allocate(indexed, draws);
      buffers->second.add_batch_set(indexed, 0);
    }
    const auto write = [&](auto& mesh_class) {
      mesh_class.parameters.write_buffer(device());
      mesh_class.cpu_metadata.write_buffer(device(), queue());
      mesh_class.gpu_metadata.write_buffer(device());
      mesh_class.batch_sets.write_buffer(device(), queue());
    };
    write(buffers->second.indexed);
    write(buffers->second.non_indexed);
    return entry->second;
  }

  // A view whose retained identity is `entity` itself.
  Entity view() {
    kelvra_render::view::ExtractedView extracted;
    const Entity entity = env.world.spawn(extracted).id();
    env.world.entity_mut(entity)
        .get_mut<kelvra_render::view::ExtractedView>()
        ->retained_view_entity.auxiliary_entity = entity;
    return entity;
  }

  static kelvra_render::view::RetainedViewEntity retained(Entity view) {
    kelvra_render::view::RetainedViewEntity out;
    out.auxiliary_entity = view;
    return out;
  }

  void add_pyramid(Entity view) {
    auto& cache = env.world.resource_mut<kelvra_render::texture::TextureCache>();
    const auto dummy = mip::create_depth_pyramid_dummy_texture(device(), "dummy", "dummy view");
    env.world.entity_mut(view).insert(
        std::tuple{mip::ViewDepthPyramid::create(device(), cache, dummy, 16, 16, "pyramid", "pyramid mip").value(),
                   kelvra_core_pipeline::prepass::PreviousViewUniformOffset{0}});
  }

  // Runs the system and applies its commands; answers the bind groups it made, in order.
  Lines run() {
    (void)env.trace_lines("");
    const platform::gpu::Device& device = env.gpu.device.gpu_device();
    device.push_error_scope(platform::gpu::ErrorFilter::Validation);
    EXPECT_TRUE(system_->run(env.world));
    system_->apply_deferred(env.world);
    if (const auto error = device.pop_error_scope()) ADD_FAILURE() << error->message;
    return env.trace_lines("create_bind_group ");
  }

  const PreprocessBindGroups* groups(Entity view) {
    return env.world.entity(view).get<PreprocessBindGroups>();
  }

 private:
  std::optional<decltype(kelvra_ecs::into_system<&prepare_preprocess_bind_groups>())> system_;
};

}  // namespace kelvra_pbr::render::gpu_preprocess::world_support
