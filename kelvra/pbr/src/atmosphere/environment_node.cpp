// The probes' compute passes, one per probe for each atmosphere view.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>

namespace kelvra_pbr::atmosphere::environment {

// Records the compute work that fills the probes' environment maps, for the one view the graph is
// running. The constructor builds the two query states, `update` brings them up to date with the
// world, and `run` then reads them to find the view's five uniform offsets and dispatch one pass
// per probe. Since `run` is const and does not refresh the states itself, `update` has to come
// first.
EnvironmentNode::EnvironmentNode(kelvra_ecs::World& world) : view_query_(world), probe_query_(world) {}

// Query states remember which archetypes match. Entities in an archetype created since the last
// call would not be found by `run` without this.
void EnvironmentNode::update(kelvra_ecs::World& world) {
  view_query_.update_archetypes(world);
  probe_query_.update_archetypes(world);
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> EnvironmentNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    const kelvra_ecs::World& world) const {
  namespace gpu = platform::gpu;
  const auto& pipeline_cache = world.resource<kelvra_render::render_resource::PipelineCache>();
  const auto& pipelines = world.resource<AtmosphereProbePipeline>();
  const kelvra_render::render_resource::ComputePipeline* pipeline =
      pipeline_cache.get_compute_pipeline(pipelines.environment);
  // The pipeline may not be ready yet. That is no error: the node succeeds without recording
  // anything, and the maps keep what they held.
  if (pipeline == nullptr) return {};

  // The states belong to the world they were built from; this confirms it before the unchecked
  // access below relies on them.
  view_query_.validate_world(world.id());
  probe_query_.validate_world(world.id());
  // Both queries only read, so lending them the world mutably changes nothing.
  auto& lent = const_cast<kelvra_ecs::World&>(world);
  const kelvra_ecs::Query<ViewQuery> views(lent.as_unsafe_world_cell(), view_query_, world.last_change_tick(),
                                           world.read_change_tick());
  kelvra_ecs::Query<ProbeQuery> probes(lent.as_unsafe_world_cell(), probe_query_, world.last_change_tick(),
                                       world.read_change_tick());

  // A camera without an atmosphere lacks the offsets.
  const auto view = views.get_unchecked(graph.view_entity());
  if (!view) return {};
  const auto& [atmosphere, settings, transform, view_uniform, lights] = *view;
  // Dynamic offsets are matched to the group's dynamic bindings by position, so this order must
  // follow the bind group layout. They depend on the view alone, and the same five serve each
  // probe in the loop.
  const std::array<std::uint32_t, 5> offsets{atmosphere.get(), settings.get(), transform.index,
                                             view_uniform.offset, lights.offset};

  for (auto [bind_groups, probe] : probes.iter()) {
    const gpu::CommandEncoder& encoder = render.command_encoder();
    gpu::ComputePassDescriptor descriptor;
    descriptor.label = "environment_pass";
    gpu::ComputePass pass = encoder.begin_compute_pass(descriptor);
    pass.set_pipeline(pipeline->value());
    pass.set_bind_group(0, bind_groups.environment.value(), offsets);
    // Faces narrower than a workgroup get none along that axis and keep their contents.
    pass.dispatch_workgroups(probe.size.x / ENVIRONMENT_WORKGROUP_SIZE,
                             probe.size.y / ENVIRONMENT_WORKGROUP_SIZE, 6);
    // An encoder allows one open pass at a time, so this pass has to end before the next probe
    // begins its own.
    pass.end();
  }
  return {};
}

}  // namespace kelvra_pbr::atmosphere::environment
