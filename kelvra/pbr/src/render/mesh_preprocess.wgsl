// GPU mesh preprocessing: one invocation per work item (a mesh instance in a view) expands the
// instance's input record into the `Mesh` record that the mesh shaders draw with, with its
// current and previous transforms and its inverse-transpose matrix.
//
// Variants:
// - direct (no definitions besides WRITE_INDIRECT_PARAMETERS_METADATA): a work item names its
//   output slot;
// - INDIRECT and FRUSTUM_CULLING: a work item names its batch; instances outside the view frustum
//   are dropped, and the survivors of a batch take consecutive output slots from the batch's base,
//   counted in its GPU metadata for the indirect-parameters builder;
// - with OCCLUSION_CULLING and EARLY_PHASE: instances also hidden behind the previous frame's
//   depth pyramid are queued for the late pass instead of drawn;
// - with OCCLUSION_CULLING and LATE_PHASE: the queued instances are tested again against this
//   frame's early depth; those that pass follow the batch's early instances in the output.

#import kelvra_pbr::mesh_preprocess_types::{IndirectParametersCpuMetadata, IndirectParametersGpuMetadata, MeshInput}
#import kelvra_pbr::mesh_types::{Mesh, MESH_FLAGS_NO_FRUSTUM_CULLING_BIT}
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::occlusion_culling
#import kelvra_pbr::prepass_bindings::previous_view_uniforms
#import kelvra_pbr::view_transformations::ndc_to_uv
#import kelvra_render::maths::{affine3_to_square, inverse_mat3x3, mat4x4_to_mat3x3}

// The model-space bounding box of a mesh, indexed like the input records.
struct MeshCullingData {
    // The box center in xyz; w is not read.
    aabb_center: vec4<f32>,
    // The half extents in xyz; w is not read.
    aabb_half_extents: vec4<f32>,
}

// One instance to preprocess.
struct PreprocessWorkItem {
    // The instance's input record.
    input_index: u32,
    // Direct: the output slot. Indirect: the batch, that is the index of its indirect parameters
    // and metadata.
    output_or_indirect_parameters_index: u32,
}

// The indirect dispatch of a view's late pass and the number of work items queued for it.
struct LatePreprocessWorkItemIndirectParameters {
    // Workgroups of the late pass: always ceil(work_item_count / 64).
    dispatch_x: atomic<u32>,
    dispatch_y: u32,
    dispatch_z: u32,
    work_item_count: atomic<u32>,
    pad: vec4<u32>,
}

struct PushConstants {
    // The view's record in the late dispatch buffer.
    late_preprocess_work_item_indirect_offset: u32,
}

@group(0) @binding(3) var<storage> current_input: array<MeshInput>;
@group(0) @binding(4) var<storage> previous_input: array<MeshInput>;
// In the late pass, the work items that the early pass queued.
@group(0) @binding(5) var<storage> work_items: array<PreprocessWorkItem>;
@group(0) @binding(6) var<storage, read_write> output: array<Mesh>;
#ifdef INDIRECT
@group(0) @binding(7) var<storage> indirect_parameters_cpu_metadata: array<IndirectParametersCpuMetadata>;
@group(0) @binding(8) var<storage, read_write> indirect_parameters_gpu_metadata: array<IndirectParametersGpuMetadata>;
#endif
#ifdef FRUSTUM_CULLING
@group(0) @binding(9) var<storage> mesh_culling_data: array<MeshCullingData>;
#endif
#ifdef OCCLUSION_CULLING
@group(0) @binding(10) var depth_pyramid: texture_2d<f32>;
#ifdef EARLY_PHASE
@group(0) @binding(11) var<storage, read_write> late_preprocess_work_items: array<PreprocessWorkItem>;
#endif
@group(0) @binding(12) var<storage, read_write> late_preprocess_work_item_indirect_parameters: array<LatePreprocessWorkItemIndirectParameters>;

var<push_constant> push_constants: PushConstants;
#endif

#ifdef FRUSTUM_CULLING
// Whether the box of half extents `aabb_half_extents` around the world-space `aabb_center`
// (w = 1), oriented by `world_from_local`, reaches into the half space of every view plane but
// the far one.
fn view_frustum_intersects_obb(
    world_from_local: mat4x4<f32>,
    aabb_center: vec4<f32>,
    aabb_half_extents: vec3<f32>,
) -> bool {
    for (var i = 0; i < 5; i += 1) {
        let plane = view.frustum[i];
        // The box's extent along the plane normal.
        let relative_radius = dot(
            abs(vec3<f32>(
                dot(plane.xyz, world_from_local[0].xyz),
                dot(plane.xyz, world_from_local[1].xyz),
                dot(plane.xyz, world_from_local[2].xyz),
            )),
            aabb_half_extents,
        );
        if (dot(plane, aabb_center) + relative_radius <= 0.0) {
            return false;
        }
    }
    return true;
}
#endif

@compute
@workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) global_invocation_id: vec3<u32>) {
    let instance_index = global_invocation_id.x;

#ifdef LATE_PHASE
    // The count may exceed the list when the early pass found no room for some items: it drew
    // those itself.
    let late_count = atomicLoad(&late_preprocess_work_item_indirect_parameters[
        push_constants.late_preprocess_work_item_indirect_offset].work_item_count);
    if (instance_index >= late_count || instance_index >= arrayLength(&work_items)) {
        return;
    }
#else
    if (instance_index >= arrayLength(&work_items)) {
        return;
    }
#endif

    let input_index = work_items[instance_index].input_index;
#ifdef INDIRECT
    let indirect_parameters_index = work_items[instance_index].output_or_indirect_parameters_index;

#ifndef LATE_PHASE
    // The first work item of a run of its batch records the batch's mesh, whether or not the
    // instance survives culling. Item 0 never reads the one before it.
    var starts_batch = instance_index == 0u;
    if (!starts_batch) {
        starts_batch =
            work_items[instance_index - 1u].output_or_indirect_parameters_index != indirect_parameters_index;
    }
    if (starts_batch) {
        indirect_parameters_gpu_metadata[indirect_parameters_index].mesh_index = input_index;
    }
#endif
#else
    let mesh_output_index = work_items[instance_index].output_or_indirect_parameters_index;
#endif

    let world_from_local_affine_transpose = current_input[input_index].world_from_local;
    let world_from_local = affine3_to_square(world_from_local_affine_transpose);

#ifdef FRUSTUM_CULLING
    let aabb_center = mesh_culling_data[input_index].aabb_center.xyz;
    let aabb_half_extents = mesh_culling_data[input_index].aabb_half_extents.xyz;
    if ((current_input[input_index].flags & MESH_FLAGS_NO_FRUSTUM_CULLING_BIT) == 0u) {
        let world_center = world_from_local * vec4<f32>(aabb_center, 1.0);
        if (!view_frustum_intersects_obb(world_from_local, world_center, aabb_half_extents)) {
            return;
        }
    }
#endif

    // The previous input index is valid only in the frame in which the input was written; an
    // input left unchanged has not moved.
    var previous_world_from_local_affine_transpose = world_from_local_affine_transpose;
    let previous_input_index = current_input[input_index].previous_input_index;
    if (current_input[input_index].timestamp == view.frame_count && previous_input_index != 0xffffffffu) {
        previous_world_from_local_affine_transpose = previous_input[previous_input_index].world_from_local;
    }
    let previous_world_from_local = affine3_to_square(previous_world_from_local_affine_transpose);

#ifdef OCCLUSION_CULLING
    // The early pass tests where the instance was against the previous frame's depth, the late
    // pass where it is against this frame's. The no-frustum-culling flag does not spare it.
#ifdef EARLY_PHASE
    let occlusion_world_from_local = previous_world_from_local;
    let occlusion_view_from_world = previous_view_uniforms.view_from_world;
    let occlusion_clip_from_world = previous_view_uniforms.clip_from_world;
    let occlusion_clip_from_view = previous_view_uniforms.clip_from_view;
#else
    let occlusion_world_from_local = world_from_local;
    let occlusion_view_from_world = view.view_from_world;
    let occlusion_clip_from_world = view.clip_from_world;
    let occlusion_clip_from_view = view.clip_from_view;
#endif

    // The box starts empty, from the infinities. Their bits are read from variables: a constant
    // expression may not make an infinity.
    var positive_infinity_bits = 0x7f800000u;
    var negative_infinity_bits = 0xff800000u;
    let positive_infinity = bitcast<f32>(positive_infinity_bits);
    let negative_infinity = bitcast<f32>(negative_infinity_bits);
    var aabb = vec4<f32>(positive_infinity, positive_infinity, negative_infinity, negative_infinity);
    var max_depth_view = negative_infinity;
    for (var i = 0u; i < 8u; i += 1u) {
        let corner_sign = select(
            vec3<f32>(-1.0),
            vec3<f32>(1.0),
            vec3<bool>((i & 1u) != 0u, (i & 2u) != 0u, (i & 4u) != 0u),
        );
        let local_pos = aabb_center + corner_sign * aabb_half_extents;
        let world_pos = occlusion_world_from_local * vec4<f32>(local_pos, 1.0);
        let view_pos = occlusion_view_from_world * world_pos;
        let clip_pos = occlusion_clip_from_world * world_pos;
        let uv_pos = ndc_to_uv(clip_pos.xy / clip_pos.w);
        aabb = vec4<f32>(min(aabb.xy, uv_pos), max(aabb.zw, uv_pos));
        max_depth_view = max(max_depth_view, view_pos.z);
    }

    // A box reaching past the near plane is taken from the near plane on: the view depth whose
    // device depth is 1, which is -clip_from_view[3][2] for a perspective projection but not for
    // an orthographic one.
    let near_plane_view = (occlusion_clip_from_view[3][3] - occlusion_clip_from_view[3][2]) /
        (occlusion_clip_from_view[2][2] - occlusion_clip_from_view[2][3]);
    max_depth_view = min(near_plane_view, max_depth_view);

    let aabb_pixel_size = occlusion_culling::get_aabb_size_in_pixels(aabb, depth_pyramid);
    let occluder_depth = occlusion_culling::get_occluder_depth(aabb, aabb_pixel_size, depth_pyramid);

    // Depth grows towards the camera: the box's nearest point behind the occluder is hidden.
    let aabb_near_clip = occlusion_clip_from_view * vec4<f32>(0.0, 0.0, max_depth_view, 1.0);
    let aabb_near_depth = aabb_near_clip.z / aabb_near_clip.w;
    var occluded = aabb_near_depth < occluder_depth;
#ifdef EARLY_PHASE
    if (occluded) {
        let late_parameters_index = push_constants.late_preprocess_work_item_indirect_offset;
        let late_work_item_index = atomicAdd(
            &late_preprocess_work_item_indirect_parameters[late_parameters_index].work_item_count, 1u);
        // The invocation that opens a workgroup's worth of late items raises the dispatch.
        if (late_work_item_index % 64u == 0u) {
            atomicAdd(&late_preprocess_work_item_indirect_parameters[late_parameters_index].dispatch_x, 1u);
        }
        if (late_work_item_index < arrayLength(&late_preprocess_work_items)) {
            late_preprocess_work_items[late_work_item_index].input_index = input_index;
            late_preprocess_work_items[late_work_item_index].output_or_indirect_parameters_index =
                indirect_parameters_index;
        } else {
            // No room to test it again: it is drawn now rather than lost.
            occluded = false;
        }
    }
#endif
    if (occluded) {
        return;
    }
#endif

    // The inverse transpose of the linear part, for normals.
    let local_from_world_transpose = transpose(inverse_mat3x3(mat4x4_to_mat3x3(world_from_local)));
    let local_from_world_transpose_a = mat2x4<f32>(
        vec4<f32>(local_from_world_transpose[0].xyz, local_from_world_transpose[1].x),
        vec4<f32>(local_from_world_transpose[1].yz, local_from_world_transpose[2].xy),
    );
    let local_from_world_transpose_b = local_from_world_transpose[2].z;

#ifdef INDIRECT
    // Early instances of a batch take its first slots, late instances follow them.
#ifdef LATE_PHASE
    let batch_output_index =
        atomicLoad(&indirect_parameters_gpu_metadata[indirect_parameters_index].early_instance_count) +
        atomicAdd(&indirect_parameters_gpu_metadata[indirect_parameters_index].late_instance_count, 1u);
#else
    let batch_output_index =
        atomicAdd(&indirect_parameters_gpu_metadata[indirect_parameters_index].early_instance_count, 1u);
#endif
    let mesh_output_index =
        indirect_parameters_cpu_metadata[indirect_parameters_index].base_output_index + batch_output_index;
#endif

    output[mesh_output_index].world_from_local = world_from_local_affine_transpose;
    output[mesh_output_index].previous_world_from_local = previous_world_from_local_affine_transpose;
    output[mesh_output_index].local_from_world_transpose_a = local_from_world_transpose_a;
    output[mesh_output_index].local_from_world_transpose_b = local_from_world_transpose_b;
    output[mesh_output_index].flags = current_input[input_index].flags;
    output[mesh_output_index].lightmap_uv_rect = current_input[input_index].lightmap_uv_rect;
    output[mesh_output_index].first_vertex_index = current_input[input_index].first_vertex_index;
    output[mesh_output_index].current_skin_index = current_input[input_index].current_skin_index;
    output[mesh_output_index].material_and_lightmap_bind_group_slot =
        current_input[input_index].material_and_lightmap_bind_group_slot;
    output[mesh_output_index].tag = current_input[input_index].tag;
}
