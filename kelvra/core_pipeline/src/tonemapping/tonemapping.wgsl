#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_core_pipeline::tonemapping::{tone_mapping, screen_space_dither}
#import kelvra_render::maths::powsafe
#import kelvra_render::view::View

// Group 0: the view uniform (dynamic offset), the HDR source with its non-filtering sampler, and the
// method's lookup table at bindings 3 and 4 (TONEMAPPING_LUT_TEXTURE_BINDING_INDEX and
// TONEMAPPING_LUT_SAMPLER_BINDING_INDEX, which the pipeline sets to those numbers). The table's
// bindings come in through the shared module, for the methods that sample one.
@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var hdr_texture: texture_2d<f32>;
@group(0) @binding(2) var hdr_sampler: sampler;

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    let hdr_color = textureSample(hdr_texture, hdr_sampler, in.uv);

    var output_rgb = tone_mapping(hdr_color, view.color_grading).rgb;

#ifdef DEBAND_DITHER
    // The dither is added in a gamma-2.2 encoding and decoded again; powsafe keeps the sign of a
    // channel the dither pushed below zero.
    output_rgb = powsafe(output_rgb, 1.0 / 2.2);
    output_rgb = output_rgb + screen_space_dither(in.position.xy);
    output_rgb = powsafe(output_rgb, 2.2);
#endif

    return vec4<f32>(output_rgb, hdr_color.a);
}
