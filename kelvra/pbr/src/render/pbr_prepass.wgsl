// The standard material's prepass fragment shader. With PREPASS_FRAGMENT it writes the prepass
// outputs the view asks for (normals, motion vectors, the unclipped depth); without it the depth
// prepass only drops the fragments the material's alpha hides. No parallax mapping is applied
// here.

#import kelvra_pbr::pbr_prepass_functions
#import kelvra_pbr::pbr_bindings
#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_functions::SampleBias
#import kelvra_pbr::prepass_io
#import kelvra_pbr::mesh_bindings::mesh
#import kelvra_pbr::mesh_view_bindings::view

#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#import kelvra_pbr::pbr_bindings::material_indices
#endif

#ifdef PREPASS_FRAGMENT
@fragment
fn fragment(in: prepass_io::VertexOutput, @builtin(front_facing) is_front: bool) -> prepass_io::FragmentOutput {
    // The mesh pipelines hand every pass its instance index; a vertex stage without one reads the
    // first record.
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    let instance_index = in.instance_index;
#else
    let instance_index = 0u;
#endif
    let slot = mesh[instance_index].material_and_lightmap_bind_group_slot & 0xffffu;
#ifdef BINDLESS
    let indices = material_indices[slot];
    let material = pbr_bindings::material_array[indices.material];
#else
    let material = pbr_bindings::material;
#endif
    let flags = material.flags;
    let uv_transform = material.uv_transform;

#ifdef VISIBILITY_RANGE_DITHER
    pbr_functions::visibility_range_dither(in.position, in.visibility_range_dither);
#endif

    pbr_prepass_functions::prepass_alpha_discard(in);

    var out: prepass_io::FragmentOutput;

#ifdef UNCLIPPED_DEPTH_ORTHO_EMULATION
    out.frag_depth = in.unclipped_depth;
#endif

#ifdef NORMAL_PREPASS
#ifdef VERTEX_UVS
#ifdef VERTEX_TANGENTS
#ifdef STANDARD_MATERIAL_NORMAL_MAP
    var uv = vec2<f32>(0.0);
#ifdef VERTEX_UVS_A
    uv = in.uv;
#endif
#ifdef STANDARD_MATERIAL_NORMAL_MAP_UV_B
#ifdef VERTEX_UVS_B
    uv = in.uv_b;
#endif
#endif
    uv = (uv_transform * vec3<f32>(uv, 1.0)).xy;
    var bias: SampleBias;
    bias.mip_bias = view.mip_bias;
#ifdef BINDLESS
    // The bindless material, and so the branch on its flags below, comes through the mesh record,
    // which differs between the invocations of one draw: the normal map takes gradients computed
    // here, where every invocation runs, scaled to the level the view's mip bias gives.
    let gradient_scale = exp2(bias.mip_bias);
    let uv_ddx = dpdx(uv) * gradient_scale;
    let uv_ddy = dpdy(uv) * gradient_scale;
#endif
#endif // STANDARD_MATERIAL_NORMAL_MAP
#endif // VERTEX_TANGENTS
#endif // VERTEX_UVS

    // Normals are stored in [0, 1]. A lit material's normal is turned toward the viewer and
    // normal-mapped as in the main pass; an unlit one's is the interpolated normal.
    if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT) == 0u {
        let double_sided = (flags & pbr_types::STANDARD_MATERIAL_FLAGS_DOUBLE_SIDED_BIT) != 0u;
        var normal = pbr_functions::prepare_world_normal(in.world_normal, double_sided, is_front);

#ifdef VERTEX_UVS
#ifdef VERTEX_TANGENTS
#ifdef STANDARD_MATERIAL_NORMAL_MAP
#ifdef BINDLESS
        let Nt = textureSampleGrad(
            bindless_textures_2d[indices.normal_map_texture],
            bindless_samplers_filtering[indices.normal_map_sampler],
            uv,
            uv_ddx,
            uv_ddy,
        ).rgb;
#else
        let Nt = textureSampleBias(
            pbr_bindings::normal_map_texture, pbr_bindings::normal_map_sampler, uv, bias.mip_bias).rgb;
#endif
        normal = pbr_functions::apply_normal_mapping(
            flags,
            pbr_functions::calculate_tbn_mikktspace(normal, in.world_tangent),
            double_sided,
            is_front,
            Nt,
        );
#endif // STANDARD_MATERIAL_NORMAL_MAP
#endif // VERTEX_TANGENTS
#endif // VERTEX_UVS

        out.normal = vec4<f32>(normal * 0.5 + vec3<f32>(0.5), 1.0);
    } else {
        out.normal = vec4<f32>(in.world_normal * 0.5 + vec3<f32>(0.5), 1.0);
    }
#endif // NORMAL_PREPASS

#ifdef MOTION_VECTOR_PREPASS
    out.motion_vector = pbr_prepass_functions::calculate_motion_vector(in.world_position, in.previous_world_position);
#endif

    return out;
}
#else
@fragment
fn fragment(in: prepass_io::VertexOutput) {
    pbr_prepass_functions::prepass_alpha_discard(in);
}
#endif // PREPASS_FRAGMENT
