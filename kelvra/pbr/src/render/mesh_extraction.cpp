/*
 * Copies the visible meshes of the main world into the CPU-path instance table and later adds
 * motion vector flags to it. Extraction has two stages: tasks fill separate queues in parallel,
 * then a single thread empties the queues into the table, so the table itself needs no locking.
 * The table is rebuilt from nothing on each run, which is why set_mesh_motion_vector_flags has to
 * run after extraction; flags set earlier would be lost with the old records.
 */
#include "kelvra_pbr/render/mesh_extraction.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <platform/base/panic.hpp>

#include <optional>
#include <utility>

namespace kelvra_pbr::render::mesh {

namespace {

using kelvra_ecs::Entity;
using kelvra_render::MainEntity;

}  // namespace

// Collects the per-entity switches into one word, with the transform's 3x3 part passed along to
// the packing call.
std::uint32_t mesh_flags_of(Entity entity, bool has_visibility_range,
                            const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
                            bool no_frustum_culling, bool not_shadow_receiver,
                            bool transmitted_shadow_receiver,
                            const kelvra_transform::GlobalTransform& transform) noexcept {
  MeshFlagsInput input;
  // The lookup is avoided when no ranges are registered, and the index then keeps its initial
  // value, as it does for an entity without a range.
  if (has_visibility_range && !ranges.entities.empty()) {
    const auto* info = ranges.get(MainEntity{entity});
    // An unlisted entity keeps the "no range" index.
    input.visibility_range_index = info != nullptr ? info->buffer_index : std::uint16_t{0xFFFF};
  }
  input.no_frustum_culling = no_frustum_culling;
  input.not_shadow_receiver = not_shadow_receiver;
  input.transmitted_shadow_receiver = transmitted_shadow_receiver;
  return mesh_flags_word(input, transform.matrix3());
}

// Takes the pool and tables as plain references, so it can run apart from the system wrapper
// below. The queues must be empty on entry, which the merge at the end ensures for the next call.
void extract_meshes_for_cpu_building_in(
    const kelvra_tasks::TaskPool& pool, RenderMeshInstances& instances,
    const material::RenderMaterialInstances& material_instances,
    const material::RenderMaterialBindings& material_bindings,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceCpuQueues& queues, CpuMeshQuery& meshes) {
  meshes.par_iter().with_pool(pool).for_each_init(
      [&queues] { return queues.borrow_local_mut(); },
      [&](auto& queue, Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
          const kelvra_transform::GlobalTransform& transform,
          const prepass::PreviousGlobalTransform* previous, const kelvra_mesh::Mesh3d& mesh,
          const kelvra_mesh::MeshTag* tag, bool no_frustum_culling, bool not_shadow_receiver,
          bool transmitted_shadow_receiver, bool not_shadow_caster, bool no_automatic_batching,
          bool has_visibility_range, const kelvra_camera::visibility::RenderLayers* render_layers) {
        // A hidden entity gets no record, and as the table is cleared below, one from an earlier
        // run goes away too.
        if (!visibility.get()) return;
        const std::uint32_t flags =
            mesh_flags_of(entity, has_visibility_range, ranges, no_frustum_culling, not_shadow_receiver,
                          transmitted_shadow_receiver, transform);
        // The material binding is filled in as the records are moved into the table.
        RenderMeshInstanceCpu instance;
        instance.shared = RenderMeshInstanceShared::for_cpu_building(
            previous, mesh, tag, material_bind_groups::MaterialBindingId{}, not_shadow_caster,
            no_automatic_batching, render_layers);
        instance.transforms.world_from_local = kelvra_math::Affine3::from(transform.affine());
        // Without a previous transform the current one is used for both, so the object shows no
        // movement of its own; a newly spawned mesh would otherwise produce a false motion vector.
        instance.transforms.previous_world_from_local = previous != nullptr
                                                            ? kelvra_math::Affine3::from(previous->value)
                                                            : instance.transforms.world_from_local;
        instance.transforms.flags = flags;
        queue->emplace_back(entity, std::move(instance));
      });

  // Null means the table holds the GPU variant. That is a setup error and not a state to recover
  // from, so it panics.
  RenderMeshInstancesCpu* map = instances.cpu();
  if (map == nullptr) {
    platform::base::panic(
        "`extract_meshes_for_cpu_building` should only be called if we're using CPU `MeshUniform` building");
  }
  // The table is emptied keeping its storage, and room for this frame's records is asked for once,
  // in place of growing step by step.
  std::size_t total = 0;
  // Counts all queues before reserving. Queues of 100, 0 and 40 records reserve room for 140.
  queues.for_each([&total](const std::vector<std::pair<Entity, RenderMeshInstanceCpu>>& queue) {
    total += queue.size();
  });
  // Clearing here drops entities that were despawned, hidden or lost their mesh since the last
  // run.
  kelvra_ecs::clear_keeping_room(*map);
  map->reserve(total);
  // Neighbouring records mostly share a material, so the last binding found is kept.
  std::optional<std::pair<kelvra_asset::UntypedAssetId, material_bind_groups::MaterialBindingId>>
      last_binding;
  // Looks up a binding again just when the material id changes: records with materials A, A, B, B
  // cost two lookups, while A, B, A, B cost four. A material without a binding yields the default
  // id, and that result is kept as well, so a run of such records does not repeat the search. The
  // cache lives for one call, so bindings changed between runs are seen.
  const auto binding_of = [&](MainEntity main) {
    const kelvra_asset::UntypedAssetId material_id = material_instances.material_id(main);
    if (!last_binding || last_binding->first != material_id) {
      const auto binding = material_bindings.bindings.find(material_id);
      last_binding.emplace(material_id, binding != material_bindings.bindings.end()
                                            ? binding->second
                                            : material_bind_groups::MaterialBindingId{});
    }
    return last_binding->second;
  };
  queues.for_each([&](std::vector<std::pair<Entity, RenderMeshInstanceCpu>>& queue) {
    for (auto& [entity, instance] : queue) {
      const MainEntity main{entity};
      // Must come before the move on the next line, which leaves the queued instance in a
      // moved-from state.
      instance.shared.material_binding = binding_of(main);
      map->insert_or_assign(main, std::move(instance));
    }
    // Empties the queue but keeps its capacity for the next run. Without this the old records
    // would be merged again, bringing back entities that are gone.
    queue.clear();
  });
}

// The queues are local to the system, so their storage lasts from run to run and is reused.
void extract_meshes_for_cpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::Res<material::RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<material::RenderMaterialBindings> material_bindings,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> ranges,
    kelvra_ecs::Local<RenderMeshInstanceCpuQueues> queues, kelvra_render::Extract<CpuMeshQuery> meshes) {
  const kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  extract_meshes_for_cpu_building_in(pool, instances.get_mut(), *material_instances, *material_bindings,
                                     *ranges, *queues, meshes.get());
}

// Marks the instances that have earlier skin or morph data, so that motion vectors can take it
// into account. The flags are added to those already present and do not replace them.
void set_mesh_motion_vector_flags(kelvra_ecs::ResMut<RenderMeshInstances> instances,
                                  kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms,
                                  kelvra_ecs::Res<morph::MorphIndices> morph_indices) {
  RenderMeshInstances& table = instances.get_mut();
  for (const MainEntity entity : skin_uniforms->skinned_entities()) {
    table.insert_mesh_instance_flags(entity, mesh_instance_flags::HAS_PREV_SKIN);
  }
  // Goes through the previous offsets and not the current ones, so a mesh whose morph weights
  // first appear in this frame is not marked.
  for (const auto& entry : morph_indices->previous_offsets) {
    table.insert_mesh_instance_flags(entry.first, mesh_instance_flags::HAS_PREV_MORPH);
  }
}

}  // namespace kelvra_pbr::render::mesh
