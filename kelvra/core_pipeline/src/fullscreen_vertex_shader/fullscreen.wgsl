#define_import_path kelvra_core_pipeline::fullscreen_vertex_shader

struct FullscreenVertexOutput {
    @builtin(position)
    position: vec4<f32>,
    @location(0)
    uv: vec2<f32>,
};

// One triangle over the whole target from vertex indices 0, 1 and 2, with no vertex buffer:
// (-1, 1) with uv (0, 0), (-1, -3) with uv (0, 2) and (3, 1) with uv (2, 0). It covers the visible
// square exactly once; uv runs from (0, 0) at its top-left corner to (1, 1) at its bottom-right.
@vertex
fn fullscreen_vertex_shader(@builtin(vertex_index) vertex_index: u32) -> FullscreenVertexOutput {
    let uv = vec2<f32>(f32(vertex_index >> 1u), f32(vertex_index & 1u)) * 2.0;
    let clip_position = vec4<f32>(uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0), 0.0, 1.0);

    return FullscreenVertexOutput(clip_position, uv);
}
