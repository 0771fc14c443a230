// The mesh pipeline's own shader: the vertex stage takes a mesh vertex to clip space and hands on
// the interpolated surface data; the fragment stage outputs the vertex colour.

#import kelvra_pbr::mesh_bindings::mesh
#import kelvra_pbr::mesh_functions
#import kelvra_pbr::skinning
#import kelvra_pbr::morph
#import kelvra_pbr::forward_io::{Vertex, VertexOutput}
#import kelvra_pbr::view_transformations::position_world_to_clip

#ifdef MORPH_TARGETS
// The vertex with every morph target of a non-zero weight added, each target scaled by its weight.
// A target whose weight is exactly 0 is not read at all.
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
#ifdef VERTEX_POSITIONS
        vertex.position += weight * morph::morph(vertex_index, morph::position_offset, i);
#endif
#ifdef VERTEX_NORMALS
        vertex.normal += weight * morph::morph(vertex_index, morph::normal_offset, i);
#endif
#ifdef VERTEX_TANGENTS
        vertex.tangent += vec4<f32>(weight * morph::morph(vertex_index, morph::tangent_offset, i), 0.0);
#endif
    }
    return vertex;
}
#endif

@vertex
fn vertex(vertex_no_morph: Vertex) -> VertexOutput {
    // Members no step below writes stay zero.
    var out: VertexOutput;

#ifdef MORPH_TARGETS
    var vertex = morph_vertex(vertex_no_morph);
#else
    var vertex = vertex_no_morph;
#endif

    // The instance index always comes from the unmorphed input.
    let instance_index = vertex_no_morph.instance_index;
    let mesh_world_from_local = mesh_functions::get_world_from_local(instance_index);

#ifdef SKINNED
    let world_from_local = skinning::skin_model(vertex.joint_indices, vertex.joint_weights, instance_index);
#else
    let world_from_local = mesh_world_from_local;
#endif

#ifdef VERTEX_NORMALS
#ifdef SKINNED
    out.world_normal = skinning::skin_normals(world_from_local, vertex.normal);
#else
    out.world_normal = mesh_functions::mesh_normal_local_to_world(vertex.normal, instance_index);
#endif
#endif

#ifdef VERTEX_POSITIONS
    out.world_position = mesh_functions::mesh_position_local_to_world(world_from_local, vec4<f32>(vertex.position, 1.0));
    out.position = position_world_to_clip(out.world_position.xyz);
#endif

#ifdef VERTEX_UVS_A
    out.uv = vertex.uv;
#endif
#ifdef VERTEX_UVS_B
    out.uv_b = vertex.uv_b;
#endif

#ifdef VERTEX_TANGENTS
    out.world_tangent = mesh_functions::mesh_tangent_local_to_world(world_from_local, vertex.tangent, instance_index);
#endif

#ifdef VERTEX_COLORS
    out.color = vertex.color;
#endif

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

// The vertex colour, or opaque magenta for a mesh without colours.
@fragment
fn fragment(surface: VertexOutput) -> @location(0) vec4<f32> {
#ifdef VERTEX_COLORS
    return surface.color;
#else
    return vec4<f32>(1.0, 0.0, 1.0, 1.0);
#endif
}
