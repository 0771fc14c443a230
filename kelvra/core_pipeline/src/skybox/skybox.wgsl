#import kelvra_render::view::View
#import kelvra_pbr::utils::coords_to_viewport_uv

struct SkyboxUniforms {
    brightness: f32,
    // Turns a world-space direction into the direction the cube map is sampled at.
    transform: mat4x4<f32>,
#ifdef SIXTEEN_BYTE_ALIGNMENT
    _wasm_padding_8b: u32,
    _wasm_padding_12b: u32,
    _wasm_padding_16b: u32,
#endif
}

@group(0) @binding(0) var skybox: texture_cube<f32>;
@group(0) @binding(1) var skybox_sampler: sampler;
@group(0) @binding(2) var<uniform> view: View;
@group(0) @binding(3) var<uniform> uniforms: SkyboxUniforms;

// The world-space direction, turned by the sky's rotation, that the pixel at `position` looks along.
fn coords_to_ray_direction(position: vec2<f32>, viewport: vec4<f32>) -> vec3<f32> {
    let uv = coords_to_viewport_uv(position, viewport);
    let ndc = uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0);
    // The near plane: with an infinite reverse projection the far plane lies at infinity.
    let view_position_homogeneous = view.view_from_clip * vec4<f32>(ndc, 1.0, 1.0);
    let view_ray_direction = view_position_homogeneous.xyz / view_position_homogeneous.w;
    // w = 0 leaves the camera's translation out, so a far-away camera loses no precision.
    let world_ray_direction = (view.world_from_view * vec4<f32>(view_ray_direction, 0.0)).xyz;
    let rotated = (uniforms.transform * vec4<f32>(world_ray_direction, 0.0)).xyz;
    return normalize(rotated);
}

struct VertexOutput {
    @builtin(position) position: vec4<f32>,
}

// One triangle whose square part covers the clip rectangle, at the far depth 0.0:
// vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3).
@vertex
fn skybox_vertex(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
    let x = f32(vertex_index & 1u);
    let y = f32((vertex_index >> 1u) & 1u);
    var out: VertexOutput;
    out.position = vec4<f32>(x * 4.0 - 1.0, y * 4.0 - 1.0, 0.0, 1.0);
    return out;
}

@fragment
fn skybox_fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    let ray = coords_to_ray_direction(in.position.xy, view.viewport);
    // The cube map is left-handed: z is turned around.
    let color = textureSample(skybox, skybox_sampler, ray * vec3<f32>(1.0, 1.0, -1.0));
    return vec4<f32>(color.rgb * uniforms.brightness, color.a);
}
