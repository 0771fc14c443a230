// The depth-only pass that renders shadow maps, with alpha-tested casters that write their own depth
// bias from the fragment stage.

// Explicit placement: the biases sit in their own 16-byte row, as the host writes them.
struct ShadowView {
    light_from_world: mat4x4<f32>,
    @align(16) depth_bias: f32,
    @size(12) slope_bias: f32,
    clamp_ortho: u32,
    @align(8) @size(8) cascade: u32,
}

@group(0) @binding(0) var<uniform> view: ShadowView;
@group(1) @binding(0) var<storage, read> transforms: array<mat4x4<f32>>;
@group(2) @binding(0) var alpha_mask: texture_2d<f32>;
@group(2) @binding(1) var alpha_sampler: sampler;

struct DepthOut {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_shadow(@location(0) position: vec3<f32>, @location(1) uv: vec2<f32>,
             @builtin(instance_index) instance: u32) -> DepthOut {
    var clip = view.light_from_world * transforms[instance] * vec4<f32>(position, 1.0);
    // Casters behind the near plane of an orthographic light are pancaked onto it.
    if view.clamp_ortho != 0u {
        clip.z = max(clip.z, 0.0);
    }
    return DepthOut(clip, uv);
}

@fragment
fn fs_shadow(in: DepthOut) -> @builtin(frag_depth) f32 {
    let alpha = textureSample(alpha_mask, alpha_sampler, in.uv).a;
    let slope = max(abs(dpdx(in.position.z)), abs(dpdy(in.position.z)));
    let fine = abs(dpdxFine(in.position.z)) + abs(dpdyCoarse(in.position.z)) + fwidthCoarse(in.position.z);
    if alpha < 0.5 {
        discard;
    }
    return in.position.z + view.depth_bias + max(slope, fine * 0.5) * view.slope_bias;
}
