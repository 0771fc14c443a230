#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput

@group(0) @binding(1) var hdr_texture: texture_2d<f32>;
@group(0) @binding(2) var hdr_sampler: sampler;

// Placeholder until the pass shader lands.
@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    return textureSample(hdr_texture, hdr_sampler, in.uv);
}
