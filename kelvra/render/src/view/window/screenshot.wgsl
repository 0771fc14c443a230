// Draws a captured texture back onto the target it was captured from: one triangle that covers the
// whole target, each fragment taking the texel under it unchanged.

@group(0) @binding(0) var t: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> @builtin(position) vec4<f32> {
    // Vertices 0, 1, 2 land at (-1, -1), (3, -1) and (-1, 3).
    let x = f32((vertex_index & 1u) << 2u);
    let y = f32((vertex_index & 2u) << 1u);
    return vec4<f32>(x - 1.0, y - 1.0, 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    return textureLoad(t, vec2<i32>(floor(position.xy)), 0);
}
