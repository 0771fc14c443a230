// The standard material's fragment shader: the forward main passes, and the deferred G-buffer pass
// under PREPASS_PIPELINE. Its forward-decal extension runs it with FORWARD_DECAL.

#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_functions::{alpha_discard, visibility_range_dither}
#import kelvra_pbr::pbr_fragment::pbr_input_from_standard_material
#import kelvra_pbr::decal::clustered::apply_decal_base_color

#ifdef PREPASS_PIPELINE
#import kelvra_pbr::prepass_io::{VertexOutput, FragmentOutput}
#import kelvra_pbr::pbr_deferred_functions::deferred_output
#else
#import kelvra_pbr::forward_io::{VertexOutput, FragmentOutput}
#import kelvra_pbr::pbr_functions::{apply_pbr_lighting, main_pass_post_lighting_processing}
#import kelvra_pbr::pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT
#ifdef OIT_ENABLED
#import kelvra_core_pipeline::oit::oit_draw
#endif
#ifdef FORWARD_DECAL
#import kelvra_pbr::decal::forward::get_forward_decal_info
#endif
#endif

@fragment
fn fragment(vertex_output: VertexOutput, @builtin(front_facing) is_front: bool) -> FragmentOutput {
    var in = vertex_output;

#ifdef VISIBILITY_RANGE_DITHER
    visibility_range_dither(in.position, in.visibility_range_dither);
#endif

    // A forward decal shades the surface behind it at the decal's own position and coordinates.
    // Decals are blended, so they never reach the G-buffer pass.
#ifndef PREPASS_PIPELINE
#ifdef FORWARD_DECAL
    let forward_decal_info = get_forward_decal_info(in);
    in.world_position = forward_decal_info.world_position;
#ifdef VERTEX_UVS_A
    in.uv = forward_decal_info.uv;
#endif
#endif
#endif

    var pbr_input = pbr_input_from_standard_material(in, is_front);

    pbr_input.material.base_color = alpha_discard(pbr_input.material, pbr_input.material.base_color);
    pbr_input.material.base_color = apply_decal_base_color(
        pbr_input.world_position.xyz,
        pbr_input.frag_coord.xy,
        pbr_input.material.base_color,
    );

#ifdef PREPASS_PIPELINE
    let out = deferred_output(in, pbr_input);
#else
    var out: FragmentOutput;
    if (pbr_input.material.flags & STANDARD_MATERIAL_FLAGS_UNLIT_BIT) == 0u {
        out.color = apply_pbr_lighting(pbr_input);
    } else {
        out.color = pbr_input.material.base_color;
    }
    out.color = main_pass_post_lighting_processing(pbr_input, out.color);

#ifdef OIT_ENABLED
    // Transparent fragments go to the per-pixel layers; only the resolve pass draws them.
    let alpha_mode = pbr_input.material.flags & pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_RESERVED_BITS;
    if alpha_mode != pbr_types::STANDARD_MATERIAL_FLAGS_ALPHA_MODE_OPAQUE {
        oit_draw(in.position, out.color);
        discard;
    }
#endif

#ifdef FORWARD_DECAL
    out.color.a = min(forward_decal_info.alpha, out.color.a);
#endif
#endif

    return out;
}
