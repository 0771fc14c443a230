// Screen-space ambient occlusion: hemisphere samples of the depth buffer around each pixel, rotated by
// a tiling noise texture, written to an occlusion target.

const KERNEL_SIZE: u32 = 16u;

struct SsaoParams {
    kernel: array<vec4<f32>, KERNEL_SIZE>,
    projection: mat4x4<f32>,
    inverse_projection: mat4x4<f32>,
    radius: f32,
    bias: f32,
    intensity: f32,
    slice_count: u32,
}

@group(0) @binding(0) var<uniform> params: SsaoParams;
@group(0) @binding(1) var depth_buffer: texture_depth_2d;
@group(0) @binding(2) var normal_buffer: texture_2d<f32>;
@group(0) @binding(3) var noise: texture_2d<f32>;
@group(0) @binding(4) var point_clamp: sampler;
@group(0) @binding(5) var occlusion: texture_storage_2d<r32float, write>;

fn view_position(pixel: vec2<i32>, size: vec2<f32>) -> vec3<f32> {
    let depth = textureLoad(depth_buffer, pixel, 0);
    let ndc = vec2<f32>(pixel) / size * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    let p = params.inverse_projection * vec4<f32>(ndc, depth, 1.0);
    return p.xyz / p.w;
}

@compute @workgroup_size(8, 8, 1)
fn ssao(@builtin(global_invocation_id) gid: vec3<u32>, @builtin(local_invocation_id) lid: vec3<u32>) {
    let dims = textureDimensions(depth_buffer);
    if gid.x >= dims.x || gid.y >= dims.y {
        return;
    }
    let size = vec2<f32>(dims);
    let pixel = vec2<i32>(gid.xy);
    let origin = view_position(pixel, size);
    let normal = normalize(textureLoad(normal_buffer, pixel, 0).xyz * 2.0 - 1.0);
    let noise_size = textureDimensions(noise);
    let random = textureLoad(noise, vec2<u32>(lid.xy) % noise_size, 0).xyz;
    let tangent = normalize(random - normal * dot(random, normal));
    let tbn = mat3x3<f32>(tangent, cross(normal, tangent), normal);
    var occluded = 0.0;
    var i = 0u;
    while i < KERNEL_SIZE {
        let sample_pos = origin + tbn * params.kernel[i].xyz * params.radius;
        let clip = params.projection * vec4<f32>(sample_pos, 1.0);
        let uv = clip.xy / clip.w * vec2(0.5, -0.5) + 0.5;
        i += 1u;
        if any(uv < vec2(0.0)) || any(uv > vec2(1.0)) {
            continue;
        }
        let scene_depth = textureSampleLevel(depth_buffer, point_clamp, uv, 0);
        let scene = params.inverse_projection * vec4<f32>(clip.xy / clip.w, scene_depth, 1.0);
        let scene_z = scene.z / scene.w;
        let range_check = smoothstep(0.0, 1.0, params.radius / abs(origin.z - scene_z));
        occluded += select(0.0, 1.0, scene_z >= sample_pos.z + params.bias) * range_check;
    }
    let ao = pow(1.0 - occluded / f32(KERNEL_SIZE), params.intensity);
    textureStore(occlusion, pixel, vec4<f32>(ao, 0.0, 0.0, 1.0));
}
