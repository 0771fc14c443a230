#define_import_path kelvra_pbr::pbr_prepass_functions

// What the prepasses do with a standard material's fragment before they write it: drop the
// fragments the main pass would not show, and the screen-space motion of the surface.

#import kelvra_pbr::prepass_io::VertexOutput
#import kelvra_pbr::mesh_bindings::mesh
#import kelvra_pbr::mesh_view_bindings::view
#import kelvra_pbr::pbr_bindings
#import kelvra_pbr::pbr_types

#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#import kelvra_pbr::pbr_bindings::material_indices
#endif

#ifdef MOTION_VECTOR_PREPASS
#import kelvra_pbr::prepass_bindings::previous_view_uniforms
#endif

// The alpha below which the blended modes leave no trace in the prepass.
const PREMULTIPLIED_ALPHA_CUTOFF: f32 = 0.05;

// Discards the fragments of a mask or blended material that its alpha hides: mask mode below its
// cutoff; blend, add and alpha-to-coverage below `PREMULTIPLIED_ALPHA_CUTOFF`; premultiplied mode
// only when every channel is below it, since a premultiplied colour adds light at any alpha.
// Opaque and multiply never discard. Only the material's base colour and its texture count here;
// vertex colours and parallax mapping play no part.
fn prepass_alpha_discard(in: VertexOutput) {
#ifdef MAY_DISCARD
    // The mesh pipelines hand every pass its instance index; a vertex stage without one reads the
    // first record.
#ifdef VERTEX_OUTPUT_INSTANCE_INDEX
    let instance_index = in.instance_index;
#else
    let instance_index = 0u;
#endif
    let slot = mesh[instance_index].material_and_lightmap_bind_group_slot & 0xffffu;
#ifdef BINDLESS
    let material = pbr_bindings::material_array[material_indices[slot].material];
#else
    let material = pbr_bindings::material;
#endif
    var output_color = material.base_color;
    let flags = material.flags;

#ifdef VERTEX_UVS
    var uv = vec2<f32>(0.0);
#ifdef VERTEX_UVS_A
    uv = in.uv;
#endif
#ifdef STANDARD_MATERIAL_BASE_COLOR_UV_B
#ifdef VERTEX_UVS_B
    uv = in.uv_b;
#endif
#endif
    uv = (material.uv_transform * vec3<f32>(uv, 1.0)).xy;
#ifdef BINDLESS
    // The bindless material, and so the branch on its texture bit, comes through the mesh record,
    // which differs between the invocations of one draw: the sample takes gradients computed here,
    // where every invocation runs, scaled to the level the view's mip bias gives.
    let gradient_scale = exp2(view.mip_bias);
    let uv_ddx = dpdx(uv) * gradient_scale;
    let uv_ddy = dpdy(uv) * gradient_scale;
#endif
    if (flags & pbr_types::STANDARD_MATERIAL_FLAGS_BASE_COLOR_TEXTURE_BIT) != 0u {
#ifdef BINDLESS
        let indices = material_indices[slot];
        output_color *= textureSampleGrad(
            bindless_textures_2d[indices.base_color_texture],
            bindless_samplers_filtering[indices.base_color_sampler],
            uv,
            uv_ddx,
            uv_ddy,
        );
#else
        output_color *= textureSampleBias(
            pbr_bindings::base_color_texture, pbr_bindings::base_color_sampler, uv, view.mip_bias);
#endif
    }
#endif // VERTEX_UVS

    let alpha_mode = flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_MASK {
        if output_color.a < material.alpha_cutoff {
            discard;
        }
    } else if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_BLEND
        || alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ADD
        || alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_ALPHA_TO_COVERAGE {
        if output_color.a < PREMULTIPLIED_ALPHA_CUTOFF {
            discard;
        }
    } else if alpha_mode == pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_PREMULTIPLIED {
        if all(output_color < vec4<f32>(PREMULTIPLIED_ALPHA_CUTOFF)) {
            discard;
        }
    }
#endif // MAY_DISCARD
}

#ifdef MOTION_VECTOR_PREPASS
// The surface's motion since the previous frame as a UV-space offset in [-1, 1]: this frame's
// position through the unjittered projection, the previous one through the previous frame's.
fn calculate_motion_vector(world_position: vec4<f32>, previous_world_position: vec4<f32>) -> vec2<f32> {
    let clip_position_t = view.unjittered_clip_from_world * world_position;
    let clip_position = clip_position_t.xy / clip_position_t.w;
    let previous_clip_position_t = previous_view_uniforms.clip_from_world * previous_world_position;
    let previous_clip_position = previous_clip_position_t.xy / previous_clip_position_t.w;
    // Clip y points up, UV v down.
    return (clip_position - previous_clip_position) * vec2<f32>(0.5, -0.5);
}
#endif
