/*
 * Turns mesh entities into the input records from which the GPU builds its mesh data, in two
 * stages joined by queues. Extraction resets the queues, reads changed meshes in parallel and
 * leaves a builder or a removal in a local queue. Collection then drains the queues one after
 * another, looks up geometry, material, lightmap and skin, and writes the input buffers and the
 * instance map. Meshes whose material isn't ready are noted in MeshesToReextractNextFrame, which
 * the next extraction must read before the next collection clears it. Culling data lies in a
 * separate buffer under the same slot numbers.
 */
#include "kelvra_pbr/render/gpu_mesh_building.hpp"

#include "kelvra_pbr/render/mesh_extraction.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <platform/base/panic.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <tuple>
#include <utility>

namespace kelvra_pbr::render::mesh {

namespace {

using kelvra_ecs::Entity;
using kelvra_render::MainEntity;
using kelvra_render::batching::gpu_preprocessing::InstanceInputUniformBuffer;

// The span views the record itself, so it must not outlive it. It covers the whole struct, `pad`
// included.
std::span<const std::uint8_t> record_bytes(const MeshInputUniform& record) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(MeshInputUniform)};
}

// Calls `fn(row)` with the entity's row of `query` when the query matches it; answers whether it did.
template <class Query, class Fn>
bool with_row(Query& query, Entity entity, Fn&& fn) {
  // Spreads the query's tuple into GpuMeshRow::of, so the query's element order must match that
  // function's parameters. An entity that has gone or no longer matches simply yields false, which
  // the callers here ignore.
  auto item = query.get(entity);
  if (!item) return false;
  std::apply([&fn](auto&&... elements) { fn(GpuMeshRow::of(elements...)); }, *item);
  return true;
}

}  // namespace

// ---- Builder

std::optional<std::uint32_t> RenderMeshInstanceGpuBuilder::update(
    MainEntity entity, RenderMeshInstancesGpu& instances, InstanceInputUniformBuffer& current_input,
    InstanceInputUniformBuffer& previous_input,
    const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator,
    const material::RenderMaterialInstances& material_instances,
    const material::RenderMaterialBindings& material_bindings, const lightmap::RenderLightmaps& lightmaps,
    const skin::SkinUniforms& skin_uniforms, std::uint32_t timestamp,
    MeshesToReextractNextFrame& to_reextract) && {
  // These zeros stay when the allocator holds no vertices for the mesh; the record is still
  // written, with a count of zero.
  std::uint32_t first_vertex_index = 0;
  std::uint32_t vertex_count = 0;
  if (const auto slice = mesh_allocator.mesh_vertex_slice(shared.mesh_asset_id)) {
    first_vertex_index = slice->start;
    // The slice is half open: start 100 and end 124 mean 24 vertices.
    vertex_count = slice->end - slice->start;
  }
  // Kept apart from the count so that the record can tell a mesh without indices from one whose
  // index slice is empty.
  bool indexed = false;
  std::uint32_t first_index_index = 0;
  std::uint32_t index_count = 0;
  if (const auto slice = mesh_allocator.mesh_index_slice(shared.mesh_asset_id)) {
    indexed = true;
    first_index_index = slice->start;
    index_count = slice->end - slice->start;
  }
  // The skin table answers in bytes while the record wants a position counted in matrices. An
  // offset of three times JOINT_MATRIX_BYTES becomes index 3; an entity without a skin gets
  // NO_SKIN_INDEX.
  const std::optional<std::uint32_t> skin_byte_offset = skin_uniforms.skin_joint_byte_offset(entity);
  const std::uint32_t skin_index =
      skin_byte_offset ? *skin_byte_offset / static_cast<std::uint32_t>(skin::JOINT_MATRIX_BYTES)
                       : NO_SKIN_INDEX;

  // The placeholder id stands for no material of its own and takes a default binding at once.
  // Without this case such a mesh could be deferred again and again, waiting for a binding under
  // that id.
  const kelvra_asset::UntypedAssetId material_id = material_instances.material_id(entity);
  if (material_id == material::placeholder_material_id()) {
    shared.material_binding = {};
  } else {
    const auto binding = material_bindings.bindings.find(material_id);
    if (binding == material_bindings.bindings.end()) {
      // The material's data is not prepared yet: try again next frame, leaving the mesh as it is.
      to_reextract.entities.insert(entity);
      // Neither the input buffers nor the instance map have been touched up to here, so leaving
      // now can't produce half an update. The empty answer also keeps the collection from storing
      // culling data.
      return std::nullopt;
    }
    shared.material_binding = binding->second;
  }

  std::optional<std::uint16_t> lightmap_slot;
  // The slab goes into the shared instance data and the slot into the record below; both stay
  // empty for an entity without a lightmap.
  shared.lightmap_slab.reset();
  if (const auto found = lightmaps.lightmap_by_entity.find(entity); found != lightmaps.lightmap_by_entity.end()) {
    lightmap_slot = found->second.slot.value;
    shared.lightmap_slab = found->second.slab;
  }

  MeshInputUniform record;
  record.world_from_local = transpose_affine(to_affine3a(world_from_local));
  record.lightmap_uv_rect = lightmap_uv_rect;
  record.flags = flags;
  // Means that there is no record of last frame. The branches below replace it when they add one
  // to the previous buffer.
  record.previous_input_index = 0xFFFFFFFF;
  record.first_vertex_index = first_vertex_index;
  record.first_index_index = first_index_index;
  // One field serves both kinds of mesh: with 36 indices over 24 vertices it holds 36, without
  // indices it holds 24.
  record.index_count = indexed ? index_count : vertex_count;
  record.current_skin_index = skin_index;
  record.material_and_lightmap_bind_group_slot =
      material_and_lightmap_slot(shared.material_binding.slot.value, lightmap_slot);
  record.timestamp = timestamp;
  record.tag = shared.tag;
  record.pad = 0;

  const vecmath::Vec3 translation = world_from_local.translation;
  // A known entity keeps its slot, so whatever refers to the instance by slot number, culling data
  // included, stays valid across updates.
  if (const auto existing = instances.find(entity); existing != instances.end()) {
    const std::uint32_t slot = existing->second.input_uniform_index;
    const std::span<const std::uint8_t> old = current_input.get(slot);
    // A slot beyond the buffer doesn't come back as a full record. Stopping here keeps the memcpy
    // below from writing past the end of the vector.
    if (old.size() != sizeof(MeshInputUniform)) {
      platform::base::panic("index out of bounds: the mesh input slot " + std::to_string(slot) +
                            " is outside the " + std::to_string(current_input.len()) +
                            " slots of the input buffer");
    }
    // The order matters: the old bytes must reach the previous buffer before the memcpy overwrites
    // them, and the new record must hold their index before it is copied itself.
    record.previous_input_index = previous_input.add(old);
    std::vector<std::uint8_t>& bytes = current_input.buffer_mut().values_mut();
    // The buffer is addressed in bytes, so slot 3 starts at three times the record size. The
    // multiplication is done in std::size_t and can't wrap at 32 bits.
    std::memcpy(bytes.data() + std::size_t{slot} * sizeof(MeshInputUniform), &record,
                sizeof(MeshInputUniform));
    existing->second = RenderMeshInstanceGpu{std::move(shared), slot, translation};
    return slot;
  }
  // A mesh new to the instances has no record of last frame; its previous transform, when it has
  // one, is what the GPU takes as last frame's, so that it does not start with zero motion.
  if (previous_world_from_local) {
    // Copies the finished record and swaps in only the older transform, in the same transposed
    // form, so the comparison below is like for like. When the two are equal no previous record is
    // spent and the index stays 0xFFFFFFFF.
    MeshInputUniform previous = record;
    previous.world_from_local = transpose_affine(*previous_world_from_local);
    if (previous.world_from_local != record.world_from_local) {
      record.previous_input_index = previous_input.add(record_bytes(previous));
    }
  }
  // Comes last because the record's bytes are handed over here; a previous index set afterwards
  // would not reach the buffer.
  const std::uint32_t slot = current_input.add(record_bytes(record));
  instances.insert_or_assign(
      entity, RenderMeshInstanceGpu{std::move(shared), slot == 0xFFFFFFFF ? 0 : slot, translation});
  return slot;
}

// ---- Queues

void RenderMeshInstanceGpuQueue::reset(bool any_gpu_culling) {
  // A queue already of the right kind is only cleared, which lets its vectors keep their capacity
  // from frame to frame. Otherwise it is replaced by an empty one of the other kind. Either way it
  // has a definite kind afterwards.
  if (any_gpu_culling) {
    if (auto* queue = with_culling_data()) {
      queue->updates.clear();
      queue->removals.clear();
    } else {
      value_.emplace<WithCullingData>();
    }
  } else {
    if (auto* queue = without_culling_data()) {
      queue->updates.clear();
      queue->removals.clear();
    } else {
      value_.emplace<WithoutCullingData>();
    }
  }
}

// The presence of `culling` decides which kind of queue is needed. Within a frame it must agree
// with the flag given to `reset`, which extract_mesh_for_gpu_building ensures by making culling
// data exactly when `any_gpu_culling` is set.
void RenderMeshInstanceGpuQueue::enqueue(MainEntity entity, RenderMeshInstanceGpuBuilder builder,
                                         std::optional<MeshCullingData> culling) {
  if (culling) {
    if (auto* queue = with_culling_data()) {
      queue->updates.push_back(CulledUpdate{entity, std::move(builder), *culling});
      return;
    }
    WithCullingData fresh;
    fresh.updates.push_back(CulledUpdate{entity, std::move(builder), *culling});
    // Replaces the whole variant, so entries waiting in a queue of the other kind are dropped with
    // it. The same holds for the plain case below.
    value_ = std::move(fresh);
    return;
  }
  if (auto* queue = without_culling_data()) {
    queue->updates.push_back(Update{entity, std::move(builder)});
    return;
  }
  WithoutCullingData fresh;
  fresh.updates.push_back(Update{entity, std::move(builder)});
  value_ = std::move(fresh);
}

// The flag matters only for a queue that has no kind yet. Once it has one, the removal joins that
// kind whatever the flag says, so updates already waiting are not lost.
void RenderMeshInstanceGpuQueue::remove(MainEntity entity, bool gpu_culling) {
  if (is_empty_kind()) {
    if (gpu_culling) {
      value_.emplace<WithCullingData>().removals.push_back(entity);
    } else {
      value_.emplace<WithoutCullingData>().removals.push_back(entity);
    }
    return;
  }
  if (auto* queue = with_culling_data()) {
    queue->removals.push_back(entity);
  } else {
    // Needs no null check: the empty kind returned above and the culling kind was just ruled out.
    without_culling_data()->removals.push_back(entity);
  }
}

// Null means that the queue has no kind yet; a queue with a kind but nothing to remove gives a
// pointer to an empty vector.
const std::vector<MainEntity>* RenderMeshInstanceGpuQueue::removals() const noexcept {
  if (const auto* queue = with_culling_data()) return &queue->removals;
  if (const auto* queue = without_culling_data()) return &queue->removals;
  return nullptr;
}

std::size_t RenderMeshInstanceGpuQueue::update_count() const noexcept {
  if (const auto* queue = with_culling_data()) return queue->updates.size();
  if (const auto* queue = without_culling_data()) return queue->updates.size();
  return 0;
}

// ---- Extraction

void extract_mesh_for_gpu_building(
    const GpuMeshRow& row, const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceGpuQueue& queue, bool any_gpu_culling) {
  const MainEntity entity{row.entity};
  // A hidden mesh is queued as a removal even if it never had an instance; the collection ignores
  // removals of unknown entities.
  if (!row.visibility->get()) {
    queue.remove(entity, any_gpu_culling);
    return;
  }
  // Holds only what can be read from the main world. Material binding, lightmap slab and geometry
  // ranges are filled in later by `update`, when the render-side tables are at hand.
  RenderMeshInstanceGpuBuilder builder;
  builder.flags = mesh_flags_of(row.entity, row.has_visibility_range, ranges, row.no_frustum_culling,
                                row.not_shadow_receiver, row.transmitted_shadow_receiver, *row.transform);
  builder.shared = RenderMeshInstanceShared::for_cpu_building(row.previous_transform, *row.mesh, row.tag, {},
                                                              row.not_shadow_caster,
                                                              row.no_automatic_batching, row.render_layers);
  builder.world_from_local = kelvra_math::Affine3::from(row.transform->affine());
  // Left empty without a PreviousGlobalTransform, in which case a new instance starts with no
  // previous record.
  if (row.previous_transform != nullptr) builder.previous_world_from_local = row.previous_transform->value;
  builder.lightmap_uv_rect = pack_lightmap_uv_rect(
      row.lightmap != nullptr ? std::optional<kelvra_math::Rect>(row.lightmap->uv_rect) : std::nullopt);
  std::optional<MeshCullingData> culling;
  // With GPU culling on, a mesh without bounds still gets culling data, made from an empty
  // optional. Leaving `culling` empty for it would make `enqueue` switch the queue's kind and drop
  // its waiting entries.
  if (any_gpu_culling) {
    culling = MeshCullingData::from_aabb(
        row.aabb != nullptr ? std::optional<kelvra_camera::primitives::Aabb>(*row.aabb) : std::nullopt);
  }
  queue.enqueue(entity, std::move(builder), culling);
}

void extract_meshes_for_gpu_building_in(
    const kelvra_tasks::TaskPool& pool, RenderMeshInstances& instances,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceGpuQueues& queues, ChangedGpuMeshQuery& changed_meshes, AllGpuMeshQuery& all_meshes,
    kelvra_ecs::RemovedComponents<kelvra_mesh::Mesh3d>& removed_meshes,
    std::span<const Entity> removed_markers, bool any_gpu_culling, MeshesToReextractNextFrame& to_reextract) {
  // Has to come before the parallel loop, which appends to these queues; entries left from an
  // earlier frame would otherwise be collected with the new ones.
  queues.for_each([any_gpu_culling](RenderMeshInstanceGpuQueue& queue) { queue.reset(any_gpu_culling); });
  if (!instances.is_gpu()) {
    platform::base::panic(
        "`extract_meshes_for_gpu_building` should only be called if we're using GPU `MeshUniform` building");
  }

  // The first function borrows a local queue for a batch of work and the second fills it, so the
  // workers need no lock around each mesh.
  changed_meshes.par_iter().with_pool(pool).for_each_init(
      [&queues] { return queues.borrow_local_mut(); },
      [&ranges, any_gpu_culling](
          auto& queue, Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
          const kelvra_transform::GlobalTransform& transform,
          const prepass::PreviousGlobalTransform* previous, const lightmap::Lightmap* lightmap,
          const kelvra_camera::primitives::Aabb* aabb, const kelvra_mesh::Mesh3d& mesh,
          const kelvra_mesh::MeshTag* tag, bool no_frustum_culling, bool not_shadow_receiver,
          bool transmitted_shadow_receiver, bool not_shadow_caster, bool no_automatic_batching,
          bool has_visibility_range, const kelvra_camera::visibility::RenderLayers* render_layers) {
        const GpuMeshRow row =
            GpuMeshRow::of(entity, visibility, transform, previous, lightmap, aabb, mesh, tag,
                           no_frustum_culling, not_shadow_receiver, transmitted_shadow_receiver,
                           not_shadow_caster, no_automatic_batching, has_visibility_range, render_layers);
        extract_mesh_for_gpu_building(row, ranges, *queue, any_gpu_culling);
      });

  // Borrowed only after the parallel loop has ended. The deferred, marker and removal passes below
  // run on this thread and share this one queue.
  auto queue = queues.borrow_local_mut();
  const auto extract_row = [&](const GpuMeshRow& row) {
    extract_mesh_for_gpu_building(row, ranges, *queue, any_gpu_culling);
  };

  // Meshes the last collection deferred, while they are still meshes.
  for (const MainEntity entity : to_reextract.entities)
    (void)with_row(all_meshes, entity.entity, extract_row);

  // Meshes that lost an optional or marker component: nothing present changed, yet the instance
  // did. Those extracted above already are left.
  for (std::size_t i = 0; i < removed_markers.size(); ++i) {
    const Entity entity = removed_markers[i];
    // An entity that lost several components appears several times. In the list A, B, A the third
    // entry finds A in the part before it and is skipped, so a mesh isn't extracted twice and its
    // current record isn't copied over last frame's.
    if (std::find(removed_markers.begin(), removed_markers.begin() + static_cast<std::ptrdiff_t>(i),
                  entity) != removed_markers.begin() + static_cast<std::ptrdiff_t>(i)) {
      continue;
    }
    if (changed_meshes.contains(entity) || to_reextract.entities.contains(MainEntity{entity})) continue;
    (void)with_row(all_meshes, entity, extract_row);
  }

  // Meshes that lost their `Mesh3d` (or were despawned), unless they have one again and were
  // extracted above. A deferred mesh that is gone is removed like any other: its old instance would
  // otherwise stay for good.
  for (const Entity entity : removed_meshes.read()) {
    // The query matches entities that have their mesh component, so a match here means that it was
    // put back and the parallel loop has dealt with it.
    if (changed_meshes.contains(entity)) continue;
    if (to_reextract.entities.contains(MainEntity{entity}) && all_meshes.contains(entity)) continue;
    queue->remove(MainEntity{entity}, any_gpu_culling);
  }
}

void extract_meshes_for_gpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> ranges,
    kelvra_ecs::ResMut<RenderMeshInstanceGpuQueues> queues,
    kelvra_render::Extract<ChangedGpuMeshQuery> changed_meshes,
    kelvra_render::Extract<AllGpuMeshQuery> all_meshes, ExtractRemoved<kelvra_mesh::Mesh3d> removed_meshes,
    kelvra_render::Extract<GpuCullingCameraQuery> gpu_culling_cameras,
    kelvra_ecs::ResMut<MeshesToReextractNextFrame> to_reextract,
    kelvra_ecs::Local<RemovedMeshMarkers> markers,
    ExtractRemoved<prepass::PreviousGlobalTransform> removed_previous_transforms,
    ExtractRemoved<lightmap::Lightmap> removed_lightmaps,
    ExtractRemoved<kelvra_camera::primitives::Aabb> removed_aabbs,
    ExtractRemoved<kelvra_mesh::MeshTag> removed_tags,
    ExtractRemoved<kelvra_camera::visibility::NoFrustumCulling> removed_no_frustum_culling,
    ExtractRemoved<kelvra_light::NotShadowReceiver> removed_not_shadow_receivers,
    ExtractRemoved<kelvra_light::TransmittedShadowReceiver> removed_transmitted_shadow_receivers,
    ExtractRemoved<kelvra_light::NotShadowCaster> removed_not_shadow_casters,
    ExtractRemoved<kelvra_render::batching::NoAutomaticBatching> removed_no_automatic_batching,
    ExtractRemoved<kelvra_camera::visibility::VisibilityRange> removed_visibility_ranges,
    ExtractRemoved<kelvra_mesh::SkinnedMesh> removed_skins,
    ExtractRemoved<kelvra_camera::visibility::RenderLayers> removed_render_layers) {
  // One camera with GPU culling is enough to make all queues carry culling data for this frame.
  const bool any_gpu_culling = !gpu_culling_cameras->is_empty();
  // Merges the separate removal streams into one list. An optional component added to the mesh row
  // needs its stream here too, or losing it would leave the instance with its old data.
  markers->gather(
      removed_previous_transforms, removed_lightmaps, removed_aabbs, removed_tags, removed_no_frustum_culling,
      removed_not_shadow_receivers, removed_transmitted_shadow_receivers, removed_not_shadow_casters,
      removed_no_automatic_batching, removed_visibility_ranges, removed_skins, removed_render_layers);
  const kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  extract_meshes_for_gpu_building_in(pool, instances.get_mut(), *ranges, queues.get_mut(),
                                     changed_meshes.get(), all_meshes.get(), removed_meshes.get(),
                                     markers->entities, any_gpu_culling, to_reextract.get_mut());
}

// ---- Collection

void store_mesh_culling_data(MeshCullingDataBuffer& culling, std::uint32_t slot,
                             const MeshCullingData& data) {
  std::vector<MeshCullingData>& records = culling.buffer.values_mut();
  // Slots may arrive in any order, so the vector grows up to the one asked for: slot 5 in a buffer
  // of 3 makes it 6 long, with slots 3 and 4 holding default records until their own data comes.
  if (records.size() < std::size_t{slot} + 1) records.resize(std::size_t{slot} + 1, MeshCullingData{});
  records[slot] = data;
}

void collect_meshes_for_gpu_building_with(
    RenderMeshInstances& instances,
    kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers& buffers,
    MeshCullingDataBuffer& culling, RenderMeshInstanceGpuQueues& queues,
    const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator,
    const material::RenderMaterialInstances& material_instances,
    const material::RenderMaterialBindings& material_bindings, const lightmap::RenderLightmaps& lightmaps,
    const skin::SkinUniforms& skin_uniforms, std::uint32_t frame_count,
    MeshesToReextractNextFrame& to_reextract) {
  RenderMeshInstancesGpu* map = instances.gpu();
  if (map == nullptr) return;
  // Extraction has already queued the entities listed here. Clearing has to precede the updates,
  // since `update` adds those that must wait once more.
  to_reextract.entities.clear();
  InstanceInputUniformBuffer& current = buffers.current_input;
  InstanceInputUniformBuffer& previous = buffers.previous_input;
  // This buffer is rebuilt on each collection, so the indices given out by `update` count from its
  // fresh start.
  previous.clear();

  const auto update = [&](MainEntity entity, RenderMeshInstanceGpuBuilder& builder) {
    return std::move(builder).update(entity, *map, current, previous, mesh_allocator, material_instances,
                                     material_bindings, lightmaps, skin_uniforms, frame_count, to_reextract);
  };
  // An unknown entity is skipped, so repeated removals do no harm. The slot is given back before
  // the erase, because the erase invalidates `found`.
  const auto remove = [&](MainEntity entity) {
    const auto found = map->find(entity);
    if (found == map->end()) return;
    current.remove(found->second.input_uniform_index);
    map->erase(found);
  };

  // Within a queue updates run before removals, so an entity found in both ends up removed.
  // `update` consumes its builder, and for that reason the lists are cleared straight afterwards.
  queues.for_each([&](RenderMeshInstanceGpuQueue& queue) {
    if (auto* plain = queue.without_culling_data()) {
      for (auto& entry : plain->updates) (void)update(entry.entity, entry.builder);
      plain->updates.clear();
      for (const MainEntity entity : plain->removals) remove(entity);
      plain->removals.clear();
    } else if (auto* culled = queue.with_culling_data()) {
      for (auto& entry : culled->updates) {
        // A deferred mesh returns no slot and its culling data is dropped here; the next
        // extraction builds both again.
        if (const auto slot = update(entry.entity, entry.builder))
          store_mesh_culling_data(culling, *slot, entry.culling);
      }
      culled->updates.clear();
      for (const MainEntity entity : culled->removals) remove(entity);
      culled->removals.clear();
    }
  });

  // The shaders bind the previous input buffer every frame, so it never stays empty. The filler is
  // zero throughout, unlike a default record (whose previous index and skin index are 0xFFFFFFFF).
  if (previous.len() == 0) {
    static constexpr std::array<std::uint8_t, sizeof(MeshInputUniform)> ZERO_RECORD{};
    (void)previous.add(ZERO_RECORD);
  }
}

void collect_meshes_for_gpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::ResMut<kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers> buffers,
    kelvra_ecs::ResMut<MeshCullingDataBuffer> culling, kelvra_ecs::ResMut<RenderMeshInstanceGpuQueues> queues,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    kelvra_ecs::Res<material::RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<material::RenderMaterialBindings> material_bindings,
    kelvra_ecs::Res<lightmap::RenderLightmaps> lightmaps, kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms,
    kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count,
    kelvra_ecs::ResMut<MeshesToReextractNextFrame> to_reextract) {
  // Returns quietly when meshes aren't built on the GPU, whereas the extraction stops the program
  // in that case.
  if (!instances->is_gpu()) return;
  collect_meshes_for_gpu_building_with(instances.get_mut(), buffers.get_mut(), culling.get_mut(),
                                       queues.get_mut(), *mesh_allocator, *material_instances,
                                       *material_bindings, *lightmaps, *skin_uniforms, frame_count->value,
                                       to_reextract.get_mut());
}

// Uploads what store_mesh_culling_data has gathered, so it must run after the collection for the
// GPU to see this frame's records.
void write_mesh_culling_data_buffer(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                                    kelvra_ecs::ResMut<MeshCullingDataBuffer> culling) {
  culling.get_mut().buffer.write_buffer(*device, *queue);
}

}  // namespace kelvra_pbr::render::mesh
