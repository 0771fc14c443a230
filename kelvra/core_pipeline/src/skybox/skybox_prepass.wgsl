#import kelvra_render::view::View
#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_pbr::view_transformations::uv_to_ndc

// The previous frame's view matrices.
struct PreviousViewUniforms {
    view_from_world: mat4x4<f32>,
    clip_from_world: mat4x4<f32>,
    clip_from_view: mat4x4<f32>,
    world_from_clip: mat4x4<f32>,
    view_from_clip: mat4x4<f32>,
}

@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<uniform> previous_view: PreviousViewUniforms;

// Only the motion-vector target, slot 1, is written; slot 0 is the normal target.
struct PrepassOutput {
    @location(1) motion_vector: vec4<f32>,
}

@fragment
fn fragment(in: FullscreenVertexOutput) -> PrepassOutput {
    let clip_pos = uv_to_ndc(in.uv);
    // The point at the far end of the reverse depth. It is left homogeneous: an infinite projection
    // gives it w = 0, so that it is the world direction of the pixel.
    let world_pos = view.world_from_clip * vec4(clip_pos, 0.0, 1.0);
    let prev_clip_pos = (previous_view.clip_from_world * world_pos).xy;
    let velocity = (clip_pos - prev_clip_pos) * vec2(0.5, -0.5);
    return PrepassOutput(vec4(velocity.x, velocity.y, 0.0, 1.0));
}
