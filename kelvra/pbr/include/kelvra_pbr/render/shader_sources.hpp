#pragma once

// The texts of the mesh pipeline's shader files, as the mesh render plugin embeds them, and of the
// standard material's libraries:
// - "forward_io.wgsl" (`kelvra_pbr::forward_io`): the vertex input and output and the fragment
//   output;
// - "mesh_types.wgsl" (`kelvra_pbr::mesh_types`): the `Mesh` record, the skin and morph uniform
//   records, the mesh flag constants;
// - "mesh_bindings.wgsl" (`kelvra_pbr::mesh_bindings`): the mesh records at group 2, binding 0, a
//   uniform batch of PER_OBJECT_BUFFER_BATCH_SIZE records or a storage array;
// - "skinning.wgsl" (`kelvra_pbr::skinning`): the joint bindings and the skinning functions, under
//   SKINNED, uniform windows with SKINS_USE_UNIFORM_BUFFERS;
// - "morph.wgsl" (`kelvra_pbr::morph`): the morph weight and target bindings of group 2 and their
//   readers, under MORPH_TARGETS;
// - "mesh_view_bindings.wgsl" (`kelvra_pbr::mesh_view_bindings`): the per-view bindings of groups 0
//   and 1, matching the view layout of the view key bits MULTISAMPLED, DEPTH_PREPASS,
//   NORMAL_PREPASS, MOTION_VECTOR_PREPASS, DEFERRED_PREPASS and OIT_ENABLED; the cluster tables
//   are storage buffers from AVAILABLE_STORAGE_BUFFER_BINDINGS 3 on, the visibility ranges from 4
//   on, as the layouts bind them;
// - "mesh_functions.wgsl" (`kelvra_pbr::mesh_functions`): the transform helpers over the instance
//   records, the visibility-range dither level (VISIBILITY_RANGE_DITHER) and the tag; it imports
//   `position_world_to_clip` from `kelvra_pbr::view_transformations`;
// - "mesh.wgsl" (top-level, no import path): the mesh pipeline's `vertex` and `fragment` entry
//   points, with morphing under MORPH_TARGETS and skinning under SKINNED;
// - "occlusion_culling.wgsl" (`kelvra_pbr::occlusion_culling`): the box size in depth-pyramid
//   texels and the occluder depth in front of a screen box;
// - "mesh_preprocess.wgsl" (top-level, entry point `main`): GPU mesh preprocessing, direct, with
//   frustum culling (INDIRECT, FRUSTUM_CULLING) and with the early or late pass of occlusion
//   culling (OCCLUSION_CULLING with EARLY_PHASE or LATE_PHASE);
// - "build_indirect_params.wgsl" and "reset_indirect_batch_sets.wgsl" (top-level, entry point
//   `main`): the indirect draw commands of the batches (INDEXED,
//   MULTI_DRAW_INDIRECT_COUNT_SUPPORTED, EARLY_PHASE, LATE_PHASE), and the batch-set counts set back
//   to zero before them;
// - "pbr_types.wgsl" (`kelvra_pbr::pbr_types`), "pbr_bindings.wgsl" (`kelvra_pbr::pbr_bindings`):
//   the standard material's GPU record, its flags and the surface input, and its group-3 bindings;
// - "pbr_lighting.wgsl" (`kelvra_pbr::lighting`), "pbr_ambient.wgsl" (`kelvra_pbr::ambient`): the
//   light response and the ambient term;
// - "utils.wgsl" (`kelvra_pbr::utils`), "rgb9e5.wgsl" (`kelvra_pbr::rgb9e5`),
//   "view_transformations.wgsl" (`kelvra_pbr::view_transformations`) and
//   "deferred/pbr_deferred_types.wgsl" (`kelvra_pbr::pbr_deferred_types`): random numbers, packing
//   and sampling helpers, coordinate conversions, the G-buffer's flags and bit packing;
// - "shadows.wgsl" (`kelvra_pbr::shadows`), "shadow_sampling.wgsl" (`kelvra_pbr::shadow_sampling`)
//   and "clustered_forward.wgsl" (`kelvra_pbr::clustered_forward`): shadow lookups and filters,
//   the clustered light lists;
// - "pbr_functions.wgsl" (`kelvra_pbr::pbr_functions`) and "pbr_transmission.wgsl"
//   (`kelvra_pbr::transmission`): the surface helpers, the lighting of a fragment and what follows
//   it, the light through a transmissive surface;
// - "pbr_fragment.wgsl" (`kelvra_pbr::pbr_fragment`), "parallax_mapping.wgsl"
//   (`kelvra_pbr::parallax_mapping`), "pbr_prepass_functions.wgsl"
//   (`kelvra_pbr::pbr_prepass_functions`): the surface input of a fragment, its parallax offset, the
//   prepass discard and motion vector; "pbr.wgsl" and "pbr_prepass.wgsl" (no import path): the
//   standard material's fragment shaders;
// - "deferred/pbr_deferred_functions.wgsl" (`kelvra_pbr::pbr_deferred_functions`): the G-buffer
//   written from a surface input and read back into one;
// - "meshlet/dummy_visibility_buffer_resolve.wgsl"
//   (`kelvra_pbr::meshlet_visibility_buffer_resolve`): an import path only;
// - "fog.wgsl" (`kelvra_pbr::fog`) and "ssao/ssao_utils.wgsl" (`kelvra_pbr::ssao_utils`): the
//   distance fog functions and the ambient occlusion's multi-bounce;
// - "prepass/prepass_bindings.wgsl" (`kelvra_pbr::prepass_bindings`): the previous frame's view
//   matrices.

#include <string_view>

namespace kelvra_pbr::render {

[[nodiscard]] std::string_view mesh_types_shader_source() noexcept;
[[nodiscard]] std::string_view morph_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_bindings_shader_source() noexcept;
[[nodiscard]] std::string_view skinning_shader_source() noexcept;
[[nodiscard]] std::string_view forward_io_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_view_bindings_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_functions_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_shader_source() noexcept;
[[nodiscard]] std::string_view occlusion_culling_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_preprocess_shader_source() noexcept;
[[nodiscard]] std::string_view build_indirect_params_shader_source() noexcept;
[[nodiscard]] std::string_view reset_indirect_batch_sets_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_types_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_bindings_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_lighting_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_ambient_shader_source() noexcept;
[[nodiscard]] std::string_view utils_shader_source() noexcept;
[[nodiscard]] std::string_view rgb9e5_shader_source() noexcept;
[[nodiscard]] std::string_view view_transformations_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_deferred_types_shader_source() noexcept;
[[nodiscard]] std::string_view shadows_shader_source() noexcept;
[[nodiscard]] std::string_view shadow_sampling_shader_source() noexcept;
[[nodiscard]] std::string_view clustered_forward_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_transmission_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_deferred_functions_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_functions_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_fragment_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_prepass_functions_shader_source() noexcept;
[[nodiscard]] std::string_view pbr_prepass_shader_source() noexcept;
[[nodiscard]] std::string_view parallax_mapping_shader_source() noexcept;
[[nodiscard]] std::string_view meshlet_visibility_buffer_resolve_shader_source() noexcept;
[[nodiscard]] std::string_view fog_shader_source() noexcept;
[[nodiscard]] std::string_view ssao_utils_shader_source() noexcept;
[[nodiscard]] std::string_view prepass_bindings_shader_source() noexcept;

}  // namespace kelvra_pbr::render
