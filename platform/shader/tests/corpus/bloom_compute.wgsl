// Bloom: a compute downsample with a 13-tap filter into a storage texture mip, a workgroup size set
// by pipeline overrides, and an upsample that blends back with a 3x3 tent.

override block_x: u32 = 8u;
override block_y: u32 = 8u;

struct BloomParams {
    threshold: vec4<f32>,
    texel_size: vec2<f32>,
    mip: u32,
    upsample_radius: f32,
}

@group(0) @binding(0) var<uniform> params: BloomParams;
@group(0) @binding(1) var source: texture_2d<f32>;
@group(0) @binding(2) var linear_clamp: sampler;
@group(0) @binding(3) var destination: texture_storage_2d<rgba16float, write>;

fn soft_threshold(color: vec3<f32>) -> vec3<f32> {
    let brightness = max(color.r, max(color.g, color.b));
    var softness = clamp(brightness - params.threshold.y, 0.0, params.threshold.z);
    softness = (softness * softness) / (4.0 * params.threshold.z + 1e-4);
    let contribution = max(brightness - params.threshold.x, softness) / max(brightness, 1e-4);
    return color * contribution;
}

fn tap(uv: vec2<f32>, dx: f32, dy: f32) -> vec3<f32> {
    return textureSampleLevel(source, linear_clamp, uv + vec2(dx, dy) * params.texel_size, 0.0).rgb;
}

@compute @workgroup_size(block_x, block_y)
fn downsample(@builtin(global_invocation_id) id: vec3<u32>, @builtin(num_workgroups) groups: vec3<u32>) {
    let size = textureDimensions(destination);
    if any(id.xy >= size) {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(size);
    let a = tap(uv, -2.0, -2.0);
    let b = tap(uv, 0.0, -2.0);
    let c = tap(uv, 2.0, -2.0);
    let d = tap(uv, -1.0, -1.0);
    let e = tap(uv, 1.0, -1.0);
    let f = tap(uv, -2.0, 0.0);
    let g = tap(uv, 0.0, 0.0);
    let h = tap(uv, 2.0, 0.0);
    let i = tap(uv, -1.0, 1.0);
    let j = tap(uv, 1.0, 1.0);
    let k = tap(uv, -2.0, 2.0);
    let l = tap(uv, 0.0, 2.0);
    let m = tap(uv, 2.0, 2.0);
    var color = g * 0.125 + (a + c + k + m) * 0.03125 + (b + f + h + l) * 0.0625 + (d + e + i + j) * 0.125;
    if params.mip == 0u {
        color = soft_threshold(color);
    }
    // Every workgroup covers a tile; the last row of workgroups may hang over the edge.
    let tiles = groups.xy * vec2<u32>(block_x, block_y);
    let weight = select(1.0, 0.5, tiles.x > size.x * 2u);
    textureStore(destination, id.xy, vec4<f32>(color * weight, 1.0));
}

@compute @workgroup_size(block_x, block_y, 1)
fn upsample(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(destination);
    if id.x >= size.x || id.y >= size.y {
        return;
    }
    let uv = (vec2<f32>(id.xy) + 0.5) / vec2<f32>(size);
    let r = params.upsample_radius;
    var sum = vec3<f32>(0.0);
    for (var y = -1; y <= 1; y++) {
        for (var x = -1; x <= 1; x++) {
            let w = f32((2 - abs(x)) * (2 - abs(y))) / 16.0;
            sum += tap(uv, f32(x) * r, f32(y) * r) * w;
        }
    }
    textureStore(destination, vec2<i32>(id.xy), vec4<f32>(sum, 1.0));
}
