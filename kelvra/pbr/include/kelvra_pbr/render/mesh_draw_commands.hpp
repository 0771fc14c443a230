#pragma once

// The render commands of the mesh pipeline, module kelvra_pbr::render::mesh.
//
// - `SetMeshViewBindGroup<I>`: the view's main mesh view group at group I, with the view's dynamic
//   offsets (6, or 7 with order-independent transparency).
// - `SetMeshViewBindingArrayBindGroup<I>`: the view's binding-array group at group I.
// - `SetMeshBindGroup<I>`: the item's mesh group (plain, skinned, morphed, lightmapped, with or
//   without motion vectors) at group I, with up to five dynamic offsets.
// - `DrawMesh`: binds the mesh's vertex and index buffers and issues one direct draw or one
//   indirect multi-draw.
//
// The commands hold no state and behave alike for every phase item type; the type's identity only
// picks the per-phase bind groups and indirect buffers. Each typed command forwards to an untyped
// step in the source file.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/mesh_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_core_pipeline/oit/buffers.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/render_command.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/base/range.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

namespace kelvra_pbr::render::mesh {

using kelvra_render::render_phase::QueryItem;
using kelvra_render::render_phase::RenderCommandResult;
using kelvra_render::render_phase::TrackedRenderPass;

// A short list of dynamic offsets kept in place: no draw allocates.
template <std::size_t N>
struct DynamicOffsets {
  std::array<std::uint32_t, N> values{};
  std::size_t count = 0;

  void push(std::uint32_t value) noexcept { values[count++] = value; }
  [[nodiscard]] std::span<const std::uint32_t> span() const noexcept { return {values.data(), count}; }
};

// Binds `group` at `index` of `pass` with `dynamic_offsets`.
void set_bind_group(TrackedRenderPass& pass, std::size_t index, const kelvra_render::render_resource::BindGroup& group,
                    std::span<const std::uint32_t> dynamic_offsets);

// ---- SetMeshViewBindGroup

// The dynamic offsets of the main mesh view group, in the ascending binding order of its dynamic
// buffers: view, lights, fog, light probes, screen-space reflections, environment map, and the
// order-independent-transparency settings when the view has them.
[[nodiscard]] DynamicOffsets<8> mesh_view_offsets(
    const kelvra_render::view::ViewUniformOffset& view, const light::ViewLightsUniformOffset& lights,
    const fog::ViewFogUniformOffset& fog, const light_probe::ViewLightProbesUniformOffset& light_probes,
    const ssr::ViewScreenSpaceReflectionsUniformOffset& ssr,
    const light_probe::ViewEnvironmentMapUniformOffset& environment_map,
    const kelvra_core_pipeline::oit::OrderIndependentTransparencySettingsOffset* oit);

template <std::size_t I>
struct SetMeshViewBindGroup {
  using Param = std::tuple<>;
  using ViewQuery =
      std::tuple<const kelvra_render::view::ViewUniformOffset&, const light::ViewLightsUniformOffset&,
                 const fog::ViewFogUniformOffset&, const light_probe::ViewLightProbesUniformOffset&,
                 const ssr::ViewScreenSpaceReflectionsUniformOffset&,
                 const light_probe::ViewEnvironmentMapUniformOffset&, const mesh_view_bindings::MeshViewBindGroup&,
                 kelvra_ecs::Option<const kelvra_core_pipeline::oit::OrderIndependentTransparencySettingsOffset&>>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P&, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>&, const Param&,
                                                  TrackedRenderPass& pass) {
    const auto& [view_offset, lights, fog, light_probes, ssr, environment_map, groups, oit] = view;
    set_bind_group(pass, I, groups.main,
                   mesh_view_offsets(view_offset, lights, fog, light_probes, ssr, environment_map, oit).span());
    return RenderCommandResult::success();
  }
};

// ---- SetMeshViewBindingArrayBindGroup

template <std::size_t I>
struct SetMeshViewBindingArrayBindGroup {
  using Param = std::tuple<>;
  using ViewQuery = std::tuple<const mesh_view_bindings::MeshViewBindGroup&>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P&, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>&, const Param&,
                                                  TrackedRenderPass& pass) {
    set_bind_group(pass, I, std::get<0>(view).binding_array, {});
    return RenderCommandResult::success();
  }
};

// ---- SetMeshBindGroup

// The text of the one failure of the mesh commands: the item's mesh bind group was not made.
inline constexpr std::string_view MISSING_MESH_BIND_GROUP =
    "The MeshBindGroups resource wasn't set in the render phase. It should be set by the "
    "prepare_mesh_bind_group system.\nThis is a kelvra bug! Please open an issue.";

// The dynamic offsets of a mesh group, each appended only under its condition: the item's dynamic
// offset; the skin's byte offset (uniform-buffer skins); the current morph block; with motion
// vectors, the skin's byte offset again for the previous joints (uniform-buffer skins) and the
// previous morph block (0 without one). `skin` is given only for a skinned mesh, `morph` only for
// a morphed one.
[[nodiscard]] DynamicOffsets<5> mesh_bind_group_offsets(kelvra_render::render_phase::ExtraIndex extra_index,
                                                        std::optional<std::uint32_t> skin,
                                                        std::optional<morph::MorphIndex> morph,
                                                        std::optional<morph::MorphIndex> previous_morph,
                                                        bool skins_use_uniform_buffers, bool motion_vectors);

// What `SetMeshBindGroup` reads, apart from the item.
struct MeshBindGroupInputs {
  const kelvra_render::renderer::RenderDevice& device;
  const MeshBindGroups* bind_groups;  // null while no frame has made them
  const RenderMeshInstances& mesh_instances;
  const skin::SkinUniforms& skin_uniforms;
  const morph::MorphIndices& morph_indices;
  const lightmap::RenderLightmaps& lightmaps;
  const kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>& meshes;
};

// Binds the mesh group of the item drawing `main_entity` in a phase of type `phase` at `index`.
// Whether the mesh is skinned (both joint attributes) and morphed (morph targets) follows from the
// mesh itself, as its pipeline was specialised; a skinned mesh without a skin record or a morphed
// one without morph weights is skipped, since no group fits its pipeline. An item without a mesh
// instance, or a phase without groups of its own, binds nothing and goes on.
[[nodiscard]] RenderCommandResult set_mesh_bind_group(std::size_t index, const MeshBindGroupInputs& inputs,
                                                      kelvra_ecs::TypeId phase, kelvra_render::MainEntity main_entity,
                                                      kelvra_render::render_phase::ExtraIndex extra_index,
                                                      bool motion_vectors, TrackedRenderPass& pass);

template <std::size_t I>
struct SetMeshBindGroup {
  using Param =
      std::tuple<kelvra_ecs::Res<kelvra_render::renderer::RenderDevice>, std::optional<kelvra_ecs::Res<MeshBindGroups>>,
                 kelvra_ecs::Res<RenderMeshInstances>, kelvra_ecs::Res<skin::SkinUniforms>,
                 kelvra_ecs::Res<morph::MorphIndices>, kelvra_ecs::Res<lightmap::RenderLightmaps>,
                 kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>>;
  using ViewQuery = std::tuple<kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P& item, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>&, const Param& params,
                                                  TrackedRenderPass& pass) {
    const auto& [device, bind_groups, instances, skins, morphs, lightmaps, meshes] = params;
    const MeshBindGroupInputs inputs{*device,    bind_groups ? &**bind_groups : nullptr,
                                     *instances, *skins,
                                     *morphs,    *lightmaps,
                                     *meshes};
    return set_mesh_bind_group(I, inputs, kelvra_ecs::type_id<P>(), item.main_entity(), item.extra_index(),
                               std::get<0>(view), pass);
  }
};

// ---- DrawMesh

// What `DrawMesh` reads, apart from the item.
struct DrawMeshInputs {
  const kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>& meshes;
  const RenderMeshInstances& mesh_instances;
  const kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers& indirect_parameters;
  const kelvra_render::render_resource::PipelineCache& pipeline_cache;
  const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator;
  const gpu_preprocess::PreprocessPipelines* preprocess_pipelines;  // null without GPU preprocessing
  kelvra_render::batching::GpuPreprocessingSupport preprocessing_support;
};

// Binds the mesh's buffers and draws the item: directly over `batch_range` for no extra index or
// a dynamic offset, or as an indirect multi-draw over the phase's indirect records. Missing data
// (preprocessing not ready, no mesh instance, render mesh, vertex or index slice, no indirect
// buffers) skips the item; missing indirect buffers also log a warning.
[[nodiscard]] RenderCommandResult draw_mesh(const DrawMeshInputs& inputs, bool view_has_preprocess_bind_groups,
                                            kelvra_ecs::TypeId phase, kelvra_render::MainEntity main_entity,
                                            platform::base::Range<std::uint32_t> batch_range,
                                            kelvra_render::render_phase::ExtraIndex extra_index,
                                            TrackedRenderPass& pass);

struct DrawMesh {
  using Param = std::tuple<
      kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>,
      kelvra_ecs::Res<RenderMeshInstances>,
      kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::IndirectParametersBuffers>,
      kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache>,
      kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator>,
      std::optional<kelvra_ecs::Res<gpu_preprocess::PreprocessPipelines>>,
      kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport>>;
  using ViewQuery = std::tuple<kelvra_ecs::Has<gpu_preprocess::PreprocessBindGroups>>;
  using ItemQuery = std::tuple<>;

  template <class P>
  [[nodiscard]] static RenderCommandResult render(const P& item, QueryItem<ViewQuery> view,
                                                  const std::optional<QueryItem<ItemQuery>>&, const Param& params,
                                                  TrackedRenderPass& pass) {
    const auto& [meshes, instances, indirect, cache, allocator, preprocess, support] = params;
    const DrawMeshInputs inputs{*meshes,    *instances, *indirect, *cache, *allocator,
                                preprocess ? &**preprocess : nullptr, *support};
    return draw_mesh(inputs, std::get<0>(view), kelvra_ecs::type_id<P>(), item.main_entity(), item.batch_range(),
                     item.extra_index(), pass);
  }
};

}  // namespace kelvra_pbr::render::mesh
