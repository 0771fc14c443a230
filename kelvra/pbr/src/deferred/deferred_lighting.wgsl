// The deferred lighting pass: one triangle over the whole viewport at the depth of the camera's
// lighting-pass id, so that the equal depth test against the id texture keeps exactly the pixels
// whose material carries that id. Each kept pixel is rebuilt from its G-buffer texel, lit like a
// forward fragment and post-processed (fog, in-shader tonemapping, debanding).

#import kelvra_pbr::prepass_utils
#import kelvra_pbr::pbr_types::STANDARD_MATERIAL_FLAGS_UNLIT_BIT
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_deferred_functions::pbr_input_from_deferred_gbuffer
#import kelvra_pbr::pbr_deferred_types::unpack_unorm3x4_plus_unorm_20_
#import kelvra_pbr::lighting
#import kelvra_pbr::mesh_view_bindings::deferred_prepass_texture

#ifdef SCREEN_SPACE_AMBIENT_OCCLUSION
#import kelvra_pbr::mesh_view_bindings::screen_space_ambient_occlusion_texture
#import kelvra_pbr::ssao_utils::ssao_multibounce
#endif

struct FullscreenVertexOutput {
    @builtin(position)
    position: vec4<f32>,
    @location(0)
    uv: vec2<f32>,
};

struct PbrDeferredLightingDepthId {
    depth_id: u32,
#ifdef SIXTEEN_BYTE_ALIGNMENT
    _padding_0: f32,
    _padding_1: f32,
    _padding_2: f32,
#endif
}

@group(2) @binding(0)
var<uniform> depth_id: PbrDeferredLightingDepthId;

@vertex
fn vertex(@builtin(vertex_index) vertex_index: u32) -> FullscreenVertexOutput {
    // Vertices 0, 1, 2 land at (-1, 1), (-1, -3) and (3, 1): the viewport and beyond.
    let uv = vec2<f32>(f32(vertex_index >> 1u), f32(vertex_index & 1u)) * 2.0;
    let clip_position = vec4<f32>(uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0),
                                  f32(depth_id.depth_id) / 255.0, 1.0);
    return FullscreenVertexOutput(clip_position, uv);
}

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    var frag_coord = vec4<f32>(in.position.xy, 0.0, 0.0);

    let deferred_data = textureLoad(deferred_prepass_texture, vec2<i32>(frag_coord.xy), 0);

#ifdef WEBGL2
    frag_coord.z = unpack_unorm3x4_plus_unorm_20_(deferred_data.b).w;
#else
#ifdef DEPTH_PREPASS
    frag_coord.z = prepass_utils::prepass_depth(in.position, 0u);
#endif
#endif

    var pbr_input = pbr_input_from_deferred_gbuffer(frag_coord, deferred_data);
    var output_color = vec4<f32>(0.0);

    if (pbr_input.material.flags & STANDARD_MATERIAL_FLAGS_UNLIT_BIT) == 0u {
#ifdef SCREEN_SPACE_AMBIENT_OCCLUSION
        let ssao = textureLoad(screen_space_ambient_occlusion_texture, vec2<i32>(in.position.xy), 0i).r;
        let ssao_multibounce = ssao_multibounce(ssao, pbr_input.material.base_color.rgb);
        pbr_input.diffuse_occlusion = min(pbr_input.diffuse_occlusion, ssao_multibounce);

        // The specular occlusion of a surface of this roughness seen at this angle.
        let NdotV = max(dot(pbr_input.N, pbr_input.V), 0.0001);
        var perceptual_roughness: f32 = pbr_input.material.perceptual_roughness;
        let roughness = lighting::perceptualRoughnessToRoughness(perceptual_roughness);
        pbr_input.specular_occlusion =
            saturate(pow(NdotV + ssao, exp2(-16.0 * roughness - 1.0)) - 1.0 + ssao);
#endif
        output_color = pbr_functions::apply_pbr_lighting(pbr_input);
    } else {
        output_color = pbr_input.material.base_color;
    }

    output_color = pbr_functions::main_pass_post_lighting_processing(pbr_input, output_color);

    return output_color;
}
