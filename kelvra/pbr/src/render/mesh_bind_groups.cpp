/*
 * Builds the bind groups that mesh draws select from and answers which one fits a given mesh. The
 * prepare system builds a single set around the CPU instance buffer, or one set per phase around
 * that phase's GPU output buffer, and stores the result as a resource. A draw then asks first for
 * its phase's set and next for the group matching its mesh, lightmap and motion vector use.
 * Lookups return pointers into the stored resource, with null for a group that was not made.
 */
#include "kelvra_pbr/render/mesh_bind_groups.hpp"

#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_render/renderer/render_device.hpp>

#include <utility>

namespace kelvra_pbr::render::mesh {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_mesh::Mesh;

// The order of the tests matters. A mesh that is both morphed and skinned must take the morphed
// pair, which was built with joints where the mesh has them, and a lightmap counts just for a mesh
// that is neither.
const rr::BindGroup* MeshPhaseBindGroups::get(kelvra_asset::AssetId<Mesh> asset_id,
                                              std::optional<lightmap::LightmapSlabIndex> lightmap, bool is_skinned,
                                              bool morph, bool motion_vectors) const {
  if (morph) {
    // Morphed groups are kept per mesh because each binds that mesh's own target texture.
    const auto it = morphed_pairs.find(asset_id);
    return it == morphed_pairs.end() ? nullptr : &it->second.get(motion_vectors);
  }
  if (is_skinned) return skinned_pair ? &skinned_pair->get(motion_vectors) : nullptr;
  if (lightmap) {
    const auto it = lightmapped_groups.find(*lightmap);
    return it == lightmapped_groups.end() ? nullptr : &it->second;
  }
  return model_only_group ? &*model_only_group : nullptr;
}

// In CPU mode the phase is ignored, as all phases read the same instance buffer. Otherwise the
// variant must hold Gpu, or std::get throws.
const MeshPhaseBindGroups* MeshBindGroups::get(kelvra_ecs::TypeId phase) const {
  if (const Cpu* shared = cpu()) return &shared->groups;
  const auto& per_phase = std::get<Gpu>(value).groups;
  const auto it = per_phase.find(phase);
  return it == per_phase.end() ? nullptr : &it->second;
}

// Makes one set around the given model buffer. With morph weights present, three usable morphed
// meshes and two lightmap slabs, that is 1 model-only, 2 skinned, 6 morphed and 2 lightmapped
// groups, 11 in all; the GPU path repeats this for each phase that has an output buffer.
MeshPhaseBindGroups prepare_mesh_bind_groups_for_phase(
    const gpu::BindingResource& model, const kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>& meshes,
    const MeshPipeline& mesh_pipeline, const kelvra_render::renderer::RenderDevice& device,
    const skin::SkinUniforms& skin_uniforms, const morph::MorphUniforms& morph_uniforms,
    lightmap::RenderLightmaps& render_lightmaps) {
  const MeshLayouts& layouts = mesh_pipeline.mesh_layouts;
  MeshPhaseBindGroups groups;
  groups.model_only_group = layouts.model_only_bind_group(device, model);

  // Made whether or not anything is skinned: the joint buffers always exist.
  groups.skinned_pair = MeshBindGroupPair{
      layouts.skinned_motion_bind_group(device, model, skin_uniforms.current_joint_buffer,
                                        skin_uniforms.previous_joint_buffer),
      layouts.skinned_bind_group(device, model, skin_uniforms.current_joint_buffer)};

  // Without a current weights buffer no morphed pairs are made, and a morphed lookup then returns
  // null.
  if (const auto& weights = morph_uniforms.current_weights.buffer()) {
    // Before the previous weights have a buffer of their own, the current ones stand in.
    const rr::Buffer& prev_weights = morph_uniforms.previous_weights.buffer().value_or(*weights);
    for (const auto& [id, mesh] : meshes) {
      // The second test guards the dereference below: a mesh can report morph targets and still
      // have no texture view for them.
      if (!mesh.has_morph_targets() || !mesh.morph_targets) continue;
      const rr::TextureView& targets = *mesh.morph_targets;
      // Both joint attributes are required, the same test set_mesh_bind_group makes when drawing,
      // so the group and the dynamic offsets agree on whether joints are bound.
      const bool is_skinned = mesh.layout.contains(Mesh::ATTRIBUTE_JOINT_INDEX) &&
                              mesh.layout.contains(Mesh::ATTRIBUTE_JOINT_WEIGHT);
      // The pair lists the motion vector group first and the plain one second, as the skinned pair
      // above does.
      MeshBindGroupPair pair =
          is_skinned
              ? MeshBindGroupPair{layouts.morphed_skinned_motion_bind_group(
                                      device, model, skin_uniforms.current_joint_buffer, *weights, targets,
                                      skin_uniforms.previous_joint_buffer, prev_weights),
                                  layouts.morphed_skinned_bind_group(device, model, skin_uniforms.current_joint_buffer,
                                                                     *weights, targets)}
              : MeshBindGroupPair{layouts.morphed_motion_bind_group(device, model, *weights, targets, prev_weights),
                                  layouts.morphed_bind_group(device, model, *weights, targets)};
      groups.morphed_pairs.insert_or_assign(id, std::move(pair));
    }
  }

  const bool bindless = render_lightmaps.binding_arrays_supported;
  // The key is the slab's position in the vector, which must be the index that the entities'
  // lightmap entries carry.
  for (std::size_t index = 0; index < render_lightmaps.slabs.size(); ++index) {
    groups.lightmapped_groups.insert_or_assign(
        lightmap::LightmapSlabIndex{static_cast<std::uint32_t>(index)},
        layouts.lightmapped_bind_group(device, model, render_lightmaps.slabs[index], bindless));
  }
  return groups;
}

void prepare_mesh_bind_groups(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> meshes,
    kelvra_ecs::Res<MeshPipeline> mesh_pipeline, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    std::optional<kelvra_ecs::Res<CpuMeshInstanceBuffer>> cpu_batched_instance_buffer,
    std::optional<kelvra_ecs::Res<GpuMeshInstanceBuffers>> gpu_batched_instance_buffers,
    kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms, kelvra_ecs::Res<morph::MorphUniforms> morph_uniforms,
    kelvra_ecs::ResMut<lightmap::RenderLightmaps> render_lightmaps) {
  if (cpu_batched_instance_buffer) {
    // If the CPU buffer exists but has no binding yet, control falls through to the GPU branch.
    // When neither branch inserts anything, a resource from an earlier run stays in place.
    if (const auto model = (*cpu_batched_instance_buffer)->binding()) {
      commands.insert_resource(MeshBindGroups{MeshBindGroups::Cpu{prepare_mesh_bind_groups_for_phase(
          *model, *meshes, *mesh_pipeline, *device, *skin_uniforms, *morph_uniforms, *render_lightmaps)}});
      return;
    }
  }
  if (gpu_batched_instance_buffers) {
    MeshBindGroups::Gpu per_phase;
    for (const auto& [phase, buffers] : (*gpu_batched_instance_buffers)->per_phase) {
      const auto& output = buffers.output_buffer.buffer();
      // A phase without an output buffer gets no entry, so the lookup by phase returns null for
      // it.
      if (!output) continue;
      // Offset 0 with no size binds the buffer from its start to its end.
      const gpu::BindingResource model = gpu::BufferBinding{output->value(), 0, std::nullopt};
      per_phase.groups.insert_or_assign(phase,
                                        prepare_mesh_bind_groups_for_phase(model, *meshes, *mesh_pipeline, *device,
                                                                           *skin_uniforms, *morph_uniforms,
                                                                           *render_lightmaps));
    }
    commands.insert_resource(MeshBindGroups{std::move(per_phase)});
  }
}

}  // namespace kelvra_pbr::render::mesh
