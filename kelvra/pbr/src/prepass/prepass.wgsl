// The default prepass shader: the vertex stage takes a mesh vertex to clip space (morphed and
// skinned as the mesh is) and hands on what the prepass outputs need; the fragment stage writes
// the world normal, the motion vector, a placeholder G-buffer texel and the emulated unclipped
// depth, each only where its prepass is on. It discards nothing: alpha masking is the materials'
// own prepass shaders' work.

#import kelvra_pbr::prepass_bindings
#import kelvra_pbr::mesh_bindings::mesh
#import kelvra_pbr::mesh_functions
#import kelvra_pbr::prepass_io::{Vertex, VertexOutput, FragmentOutput}
#import kelvra_pbr::skinning
#import kelvra_pbr::morph
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::view_transformations::position_world_to_clip

#ifdef DEFERRED_PREPASS
#import kelvra_pbr::rgb9e5
#endif

#ifdef MORPH_TARGETS
// The vertex with every morph target of a non-zero weight added, scaled by its weight. A target
// whose weight is exactly 0 is not read at all.
fn morph_vertex(vertex_in: Vertex) -> Vertex {
    var vertex = vertex_in;
    // The target textures are indexed from the mesh's first vertex.
    let vertex_index = vertex.index - mesh[vertex.instance_index].first_vertex_index;
    let layer_count = morph::layer_count();
    for (var i: u32 = 0u; i < layer_count; i++) {
        let weight = morph::weight_at(i);
        if weight == 0.0 {
            continue;
        }
        vertex.position += weight * morph::morph(vertex_index, morph::position_offset, i);
#ifdef NORMAL_PREPASS_OR_DEFERRED_PREPASS
#ifdef VERTEX_NORMALS
        vertex.normal += weight * morph::morph(vertex_index, morph::normal_offset, i);
#endif
#ifdef VERTEX_TANGENTS
        vertex.tangent += vec4<f32>(weight * morph::morph(vertex_index, morph::tangent_offset, i), 0.0);
#endif
#endif // NORMAL_PREPASS_OR_DEFERRED_PREPASS
    }
    return vertex;
}

#ifdef HAS_PREVIOUS_MORPH
// The position morphed with last frame's weights.
fn morph_prev_vertex(vertex_in: Vertex) -> Vertex {
    var vertex = vertex_in;
    let vertex_index = vertex.index - mesh[vertex.instance_index].first_vertex_index;
    let layer_count = morph::layer_count();
    for (var i: u32 = 0u; i < layer_count; i++) {
        let weight = morph::prev_weight_at(i);
        if weight == 0.0 {
            continue;
        }
        vertex.position += weight * morph::morph(vertex_index, morph::position_offset, i);
    }
    return vertex;
}
#endif // HAS_PREVIOUS_MORPH
#endif // MORPH_TARGETS

@vertex
fn vertex(vertex_no_morph: Vertex) -> VertexOutput {
    // Members no step below writes stay zero.
    var out: VertexOutput;

#ifdef MORPH_TARGETS
    var vertex = morph_vertex(vertex_no_morph);
#else
    var vertex = vertex_no_morph;
#endif

    // Every per-instance lookup takes the instance index of the unmorphed input.
    let instance_index = vertex_no_morph.instance_index;
    let mesh_world_from_local = mesh_functions::get_world_from_local(instance_index);

#ifdef SKINNED
    let world_from_local = skinning::skin_model(vertex.joint_indices, vertex.joint_weights, instance_index);
#else
    let world_from_local = mesh_world_from_local;
#endif

    out.world_position = mesh_functions::mesh_position_local_to_world(world_from_local, vec4<f32>(vertex.position, 1.0));
    out.position = position_world_to_clip(out.world_position.xyz);

#ifdef UNCLIPPED_DEPTH_ORTHO_EMULATION
    // Depth is reversed: geometry nearer than the near plane has clip z above 1.0. It is drawn at
    // the near plane instead of clipped, and the fragment stage writes its real depth back.
    out.unclipped_depth = out.position.z;
    out.position.z = min(out.position.z, 1.0);
#endif

#ifdef VERTEX_UVS_A
    out.uv = vertex.uv;
#endif
#ifdef VERTEX_UVS_B
    out.uv_b = vertex.uv_b;
#endif

#ifdef NORMAL_PREPASS_OR_DEFERRED_PREPASS
#ifdef VERTEX_NORMALS
#ifdef SKINNED
    out.world_normal = skinning::skin_normals(world_from_local, vertex.normal);
#else
    out.world_normal = mesh_functions::mesh_normal_local_to_world(vertex.normal, instance_index);
#endif
#endif // VERTEX_NORMALS
#ifdef VERTEX_TANGENTS
    out.world_tangent = mesh_functions::mesh_tangent_local_to_world(world_from_local, vertex.tangent, instance_index);
#endif
#endif // NORMAL_PREPASS_OR_DEFERRED_PREPASS

#ifdef VERTEX_COLORS
    out.color = vertex.color;
#endif

#ifdef MOTION_VECTOR_PREPASS
#ifdef MORPH_TARGETS
#ifdef HAS_PREVIOUS_MORPH
    let prev_vertex = morph_prev_vertex(vertex_no_morph);
#else
    let prev_vertex = vertex_no_morph;
#endif
#else
    let prev_vertex = vertex_no_morph;
#endif // MORPH_TARGETS

#ifdef SKINNED
#ifdef HAS_PREVIOUS_SKIN
    let prev_world_from_local =
        skinning::skin_prev_model(prev_vertex.joint_indices, prev_vertex.joint_weights, instance_index);
#else
    let prev_world_from_local = mesh_functions::get_previous_world_from_local(instance_index);
#endif
#else
    let prev_world_from_local = mesh_functions::get_previous_world_from_local(instance_index);
#endif // SKINNED

    out.previous_world_position =
        mesh_functions::mesh_position_local_to_world(prev_world_from_local, vec4<f32>(prev_vertex.position, 1.0));
#endif // MOTION_VECTOR_PREPASS

#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    out.instance_index = instance_index;
#endif

#ifdef VISIBILITY_RANGE_DITHER
    // From the object's origin, not the vertex, so the whole instance fades as one; skinning does
    // not move it.
    out.visibility_range_dither = mesh_functions::get_visibility_range_dither_level(
        instance_index, mesh_world_from_local[3]);
#endif

    return out;
}

#ifdef PREPASS_FRAGMENT
@fragment
fn fragment(in: VertexOutput) -> FragmentOutput {
    var out: FragmentOutput;

#ifdef NORMAL_PREPASS
    // Stored as interpolated, without renormalising; the reader normalises.
    out.normal = vec4<f32>(in.world_normal * 0.5 + vec3<f32>(0.5), 1.0);
#endif

#ifdef UNCLIPPED_DEPTH_ORTHO_EMULATION
    out.frag_depth = in.unclipped_depth;
#endif

#ifdef MOTION_VECTOR_PREPASS
    // The unjittered projection, so that temporal jitter does not show as motion.
    let clip_position_t = view.unjittered_clip_from_world * in.world_position;
    let clip_position = clip_position_t.xy / clip_position_t.w;
    let previous_clip_position_t = prepass_bindings::previous_view_uniforms.clip_from_world * in.previous_world_position;
    let previous_clip_position = previous_clip_position_t.xy / previous_clip_position_t.w;
    // An offset in texture coordinates: a whole screen width or height is 1.0, and v runs opposite
    // to clip-space y.
    out.motion_vector = (clip_position - previous_clip_position) * vec2<f32>(0.5, -0.5);
#endif

#ifdef DEFERRED_PREPASS
    // No material data here: a placeholder the deferred lighting pass shows as emissive magenta.
    out.deferred = vec4<u32>(0u, rgb9e5::vec3_to_rgb9e5_(vec3<f32>(1.0, 0.0, 1.0)), 0u, 0u);
    out.deferred_lighting_pass_id = 1u;
#endif

    return out;
}
#endif // PREPASS_FRAGMENT
