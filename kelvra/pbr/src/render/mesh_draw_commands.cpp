/*
 * Records the commands that draw one mesh item: it binds the view and mesh groups with their
 * dynamic offsets, then issues a direct or an indirect draw. The mesh group comes from the set
 * prepared for the item's phase, and its offsets are positional, so the same skin, morph and
 * motion vector choices must steer both the group and the offset list. draw_mesh then sets the
 * vertex and index buffers and picks the call from two questions: whether the mesh has indices,
 * and whether the item carries an indirect range. Both steps look the entity up again, and missing
 * data ends a step early instead of drawing with partial state.
 */
#include "kelvra_pbr/render/mesh_draw_commands.hpp"

#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/render_resource/buffer_slice.hpp>
#include <platform/log/log.hpp>

#include <variant>

namespace kelvra_pbr::render::mesh {

namespace {

constexpr std::string_view DRAW_COMMANDS_LOG_TARGET = "kelvra_pbr::render::mesh";

using kelvra_render::render_phase::ExtraIndex;

// The indirect draws of one mesh class: the record buffer, its record stride, the batch-set
// buffer, and the warnings of a phase without them.
struct IndirectClass {
  // Points at the optional itself, so that a buffer not yet created can be told apart when the
  // draw is made.
  const std::optional<kelvra_render::render_resource::Buffer>* parameters;
  const std::optional<kelvra_render::render_resource::Buffer>* batch_sets;
  // Bytes from one record to the next, used to turn a record index into a buffer offset.
  std::uint64_t stride;
};

void log_missing(std::string_view text) { platform::log::warn(DRAW_COMMANDS_LOG_TARGET, "{}", text); }

}  // namespace

void set_bind_group(TrackedRenderPass& pass, std::size_t index, const kelvra_render::render_resource::BindGroup& group,
                    std::span<const std::uint32_t> dynamic_offsets) {
  pass.set_bind_group(index, group, dynamic_offsets);
}

// Offsets are matched to dynamic bindings by position, so this order must follow the view group's
// layout. Six are pushed for each view and a seventh when order-independent transparency is on,
// which fits the capacity of 8.
DynamicOffsets<8> mesh_view_offsets(
    const kelvra_render::view::ViewUniformOffset& view, const light::ViewLightsUniformOffset& lights,
    const fog::ViewFogUniformOffset& fog, const light_probe::ViewLightProbesUniformOffset& light_probes,
    const ssr::ViewScreenSpaceReflectionsUniformOffset& ssr,
    const light_probe::ViewEnvironmentMapUniformOffset& environment_map,
    const kelvra_core_pipeline::oit::OrderIndependentTransparencySettingsOffset* oit) {
  DynamicOffsets<8> offsets;
  offsets.push(view.offset);
  offsets.push(lights.offset);
  offsets.push(fog.offset);
  offsets.push(light_probes.offset);
  offsets.push(ssr.offset);
  offsets.push(environment_map.offset);
  // Comes last, so leaving it out does not shift the other offsets.
  if (oit != nullptr) offsets.push(oit->offset);
  return offsets;
}

// Gives the offsets in binding order, current data before previous. With uniform offset 256, skin
// 512, morph 1024, previous morph 768, uniform-buffer skins and motion vectors, the list is 256,
// 512, 1024, 512, 768, which fills all five places. Without motion vectors it ends after 1024.
DynamicOffsets<5> mesh_bind_group_offsets(ExtraIndex extra_index, std::optional<std::uint32_t> skin,
                                          std::optional<morph::MorphIndex> morph,
                                          std::optional<morph::MorphIndex> previous_morph,
                                          bool skins_use_uniform_buffers, bool motion_vectors) {
  DynamicOffsets<5> offsets;
  if (const auto* uniform = std::get_if<ExtraIndex::UniformOffset>(&extra_index.value)) offsets.push(uniform->offset);
  // When skins are not in uniform buffers no offset is pushed for them, as an extra one would move
  // every later offset to the wrong binding.
  const bool skin_offset = skin.has_value() && skins_use_uniform_buffers;
  if (skin_offset) offsets.push(*skin);
  if (morph) offsets.push(morph->byte_offset);
  if (motion_vectors) {
    // The previous joints are addressed with the same offset as the current ones, in their own
    // buffer.
    if (skin_offset) offsets.push(*skin);
    // A morph without a previous entry still pushes 0, because the motion vector group needs a
    // value for that binding.
    if (morph) offsets.push(previous_morph ? previous_morph->byte_offset : 0);
  }
  return offsets;
}

RenderCommandResult set_mesh_bind_group(std::size_t index, const MeshBindGroupInputs& inputs, kelvra_ecs::TypeId phase,
                                        kelvra_render::MainEntity main_entity, ExtraIndex extra_index,
                                        bool motion_vectors, TrackedRenderPass& pass) {
  const std::optional<kelvra_asset::AssetId<kelvra_mesh::Mesh>> mesh_id = inputs.mesh_instances.mesh_asset_id(main_entity);
  // Nothing is bound for an entity without a mesh instance; draw_mesh makes the same lookup and
  // skips it.
  if (!mesh_id) return RenderCommandResult::success();
  // No frame has made mesh groups yet: nothing could be bound, and drawing with another item's
  // group would read the wrong records.
  if (inputs.bind_groups == nullptr) return RenderCommandResult::skip();
  const kelvra_render::mesh::RenderMesh* mesh = inputs.meshes.get(*mesh_id);
  if (mesh == nullptr) return RenderCommandResult::skip();

  // The mesh's own attributes decide, as they decided its pipeline's group layout.
  const bool is_skinned = mesh->layout.contains(kelvra_mesh::Mesh::ATTRIBUTE_JOINT_INDEX) &&
                          mesh->layout.contains(kelvra_mesh::Mesh::ATTRIBUTE_JOINT_WEIGHT);
  const bool is_morphed = mesh->has_morph_targets();
  const std::optional<std::uint32_t> skin =
      is_skinned ? inputs.skin_uniforms.skin_joint_byte_offset(main_entity) : std::nullopt;
  std::optional<morph::MorphIndex> morph;
  std::optional<morph::MorphIndex> previous_morph;
  // The current and previous offsets are looked up apart, since an entity may be in one table and
  // not in the other. A missing current offset stops the draw below, while a missing previous one
  // does not.
  if (is_morphed) {
    const auto& current = inputs.morph_indices.current_offsets;
    if (const auto found = current.find(main_entity); found != current.end()) morph = found->second;
    const auto& previous = inputs.morph_indices.previous_offsets;
    if (const auto found = previous.find(main_entity); found != previous.end()) previous_morph = found->second;
  }
  // Passed on for any mesh, but the group lookup uses it just for one that is neither skinned nor
  // morphed.
  std::optional<lightmap::LightmapSlabIndex> lightmap;
  const auto& lightmaps = inputs.lightmaps.lightmap_by_entity;
  if (const auto found = lightmaps.find(main_entity); found != lightmaps.end()) lightmap = found->second.slab;

  const MeshPhaseBindGroups* groups = inputs.bind_groups->get(phase);
  if (groups == nullptr) return RenderCommandResult::success();
  // The pipeline expects the skinned or morphed layout; without the joints or weights to bind there
  // is no group that fits it.
  if ((is_skinned && !skin) || (is_morphed && !morph)) return RenderCommandResult::skip();
  const kelvra_render::render_resource::BindGroup* group =
      groups->get(*mesh_id, lightmap, is_skinned, is_morphed, motion_vectors);
  // Reported as a failure and not a skip: the mesh and its offsets were found, yet no group was
  // prepared for this combination, for example a lightmap slab that has no entry.
  if (group == nullptr) return RenderCommandResult::failure(MISSING_MESH_BIND_GROUP);

  const DynamicOffsets<5> offsets = mesh_bind_group_offsets(
      extra_index, skin, morph, previous_morph, skin::skins_use_uniform_buffers(inputs.device), motion_vectors);
  pass.set_bind_group(index, *group, offsets.span());
  return RenderCommandResult::success();
}

// Expects the pipeline and bind groups to be set already, and adds the mesh buffers and the draw
// call.
RenderCommandResult draw_mesh(const DrawMeshInputs& inputs, bool view_has_preprocess_bind_groups,
                              kelvra_ecs::TypeId phase, kelvra_render::MainEntity main_entity,
                              platform::base::Range<std::uint32_t> batch_range, ExtraIndex extra_index,
                              TrackedRenderPass& pass) {
  // Applies just when preprocessing pipelines exist. Until they are loaded and the view has its
  // preprocess groups, the item is skipped, as its preprocessed data cannot be relied on.
  if (inputs.preprocess_pipelines != nullptr &&
      (!view_has_preprocess_bind_groups ||
       !inputs.preprocess_pipelines->pipelines_are_loaded(inputs.pipeline_cache, inputs.preprocessing_support))) {
    return RenderCommandResult::skip();
  }
  const std::optional<kelvra_asset::AssetId<kelvra_mesh::Mesh>> mesh_id = inputs.mesh_instances.mesh_asset_id(main_entity);
  if (!mesh_id) return RenderCommandResult::skip();
  const kelvra_render::mesh::RenderMesh* mesh = inputs.meshes.get(*mesh_id);
  if (mesh == nullptr) return RenderCommandResult::skip();
  // A mesh can be known as an asset and still have no space in the allocator, so this is tested
  // apart from the lookup above.
  const auto vertices = inputs.mesh_allocator.mesh_vertex_slice(*mesh_id);
  if (!vertices) return RenderCommandResult::skip();
  pass.set_vertex_buffer(0, kelvra_render::render_resource::BufferSlice(*vertices->buffer));

  const auto* indirect = std::get_if<ExtraIndex::Indirect>(&extra_index.value);
  // Used by the direct draws; an indirect draw takes its instance counts from the records in the
  // buffer.
  const std::uint32_t instance_count = batch_range.end - batch_range.start;
  const kelvra_render::mesh::RenderMeshIndexing::Indexed* indexed = mesh->indexing.indexed();
  if (indexed != nullptr) {
    const auto indices = inputs.mesh_allocator.mesh_index_slice(*mesh_id);
    if (!indices) return RenderCommandResult::skip();
    pass.set_index_buffer(kelvra_render::render_resource::BufferSlice(*indices->buffer), 0, indexed->index_format);
    if (indirect == nullptr) {
      // Meshes share large buffers, so the slice starts locate this one. With indices from 300, 36
      // of them, vertices from 1000 and batch range 4 to 7, it reads indices 300 to 335, adds 1000
      // to each and draws instances 4, 5 and 6.
      pass.draw_indexed(indices->start, indexed->index_count, static_cast<std::int32_t>(vertices->start),
                        batch_range.start, instance_count);
      return RenderCommandResult::success();
    }
  } else if (indirect == nullptr) {
    // Without indices the vertex count is the slice length: a slice from 1000 to 1024 draws 24
    // vertices.
    pass.draw(vertices->start, vertices->end - vertices->start, batch_range.start, instance_count);
    return RenderCommandResult::success();
  }

  // From here on the item is indirect, both direct cases having returned.
  const auto* phase_buffers = inputs.indirect_parameters.get(phase);
  if (phase_buffers == nullptr) {
    log_missing(indexed != nullptr
                    ? "Not rendering mesh because indexed indirect parameters buffer wasn't present for this phase"
                    : "Not rendering mesh because non-indexed indirect parameters buffer wasn't present for this phase");
    return RenderCommandResult::skip();
  }
  const IndirectClass mesh_class =
      indexed != nullptr
          ? IndirectClass{&phase_buffers->indexed.parameters.buffer(), &phase_buffers->indexed.batch_sets.buffer(), 20}
          : IndirectClass{&phase_buffers->non_indexed.parameters.buffer(),
                          &phase_buffers->non_indexed.batch_sets.buffer(), 16};
  // Both buffers are required, even for an item that has no batch set.
  if (!mesh_class.parameters->has_value() || !mesh_class.batch_sets->has_value()) {
    log_missing(indexed != nullptr ? "Not rendering mesh because indexed indirect parameters buffer wasn't present"
                                   : "Not rendering mesh because non-indexed indirect parameters buffer wasn't present");
    return RenderCommandResult::skip();
  }
  const auto& parameters = **mesh_class.parameters;
  // The start is widened before multiplying so that a large index cannot overflow 32 bits. An
  // indexed range 3 to 5 gives offset 60 and count 2; the same range without indices starts at 48.
  const std::uint64_t offset = std::uint64_t{indirect->range.start} * mesh_class.stride;
  const std::uint32_t count = indirect->range.end - indirect->range.start;
  // With a batch set, the GPU reads the actual number of draws from the batch-set buffer and count
  // is just the upper limit; batch set 2 reads it at byte 16. Without one, exactly count records
  // are drawn.
  if (indirect->batch_set) {
    const std::uint64_t count_offset = std::uint64_t{*indirect->batch_set} * 8;
    if (indexed != nullptr) {
      pass.multi_draw_indexed_indirect_count(parameters, offset, **mesh_class.batch_sets, count_offset, count);
    } else {
      pass.multi_draw_indirect_count(parameters, offset, **mesh_class.batch_sets, count_offset, count);
    }
  } else if (indexed != nullptr) {
    pass.multi_draw_indexed_indirect(parameters, offset, count);
  } else {
    pass.multi_draw_indirect(parameters, offset, count);
  }
  return RenderCommandResult::success();
}

}  // namespace kelvra_pbr::render::mesh
