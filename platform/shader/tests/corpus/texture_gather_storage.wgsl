// Texture reads the other passes need: gathers for percentage-closer filtering and depth
// downsampling, comparison samples with and without a level, storage textures read, written and
// updated in place, and every query on sampled, depth and storage textures.

@group(0) @binding(0) var depth_map: texture_depth_2d;
@group(0) @binding(1) var depth_cube: texture_depth_cube;
@group(0) @binding(2) var albedo: texture_2d<f32>;
@group(0) @binding(3) var layers: texture_2d_array<f32>;
@group(0) @binding(4) var volume: texture_3d<f32>;
@group(0) @binding(5) var point_sampler: sampler;
@group(0) @binding(6) var compare_sampler: sampler_comparison;
@group(0) @binding(7) var ids: texture_2d<u32>;
@group(0) @binding(8) var signed_data: texture_2d<i32>;

@group(1) @binding(0) var hiz: texture_storage_2d<r32float, read_write>;
@group(1) @binding(1) var counters: texture_storage_2d<r32uint, read_write>;
@group(1) @binding(2) var froxels: texture_storage_3d<rgba16float, write>;
@group(1) @binding(3) var history: texture_storage_2d_array<rgba8unorm, write>;
@group(1) @binding(4) var readback: texture_storage_2d<rgba32float, read>;

@fragment
fn pcf(@location(0) uv: vec2<f32>, @location(1) depth: f32, @location(2) dir: vec3<f32>) -> @location(0) vec4<f32> {
    let gathered = textureGatherCompare(depth_map, compare_sampler, uv, depth);
    let filtered = textureSampleCompare(depth_map, compare_sampler, uv, depth, vec2<i32>(1, 1));
    let cube = textureSampleCompare(depth_cube, compare_sampler, dir, depth);
    let raw_depths = textureGather(depth_map, point_sampler, uv);
    let reds = textureGather(0, albedo, point_sampler, uv);
    let greens = textureGather(1u, layers, point_sampler, uv, 2, vec2<i32>(-1, 0));
    let cube_depth = textureSample(depth_cube, point_sampler, dir);
    let d = textureSample(depth_map, point_sampler, uv);
    let lit = dot(gathered, vec4(0.25)) * filtered * cube;
    return vec4<f32>(lit, dot(reds, greens), max(d, cube_depth), min(raw_depths.x, raw_depths.w));
}

@compute @workgroup_size(8, 8)
fn downsample_depth(@builtin(global_invocation_id) id: vec3<u32>) {
    let size = textureDimensions(hiz);
    // No early return: the texture barrier below needs every invocation to reach it.
    if all(id.xy < size) {
        let src = vec2<i32>(id.xy) * 2;
        var farthest = 0.0;
        for (var y = 0; y < 2; y++) {
            for (var x = 0; x < 2; x++) {
                farthest = max(farthest, textureLoad(depth_map, src + vec2(x, y), 0));
            }
        }
        let previous = textureLoad(hiz, id.xy).r;
        textureStore(hiz, id.xy, vec4<f32>(max(previous, farthest), 0.0, 0.0, 0.0));
        let count = textureLoad(counters, id.xy).x + 1u;
        textureStore(counters, id.xy, vec4<u32>(count, 0u, 0u, 0u));
    }
    textureBarrier();

    let fog_size = textureDimensions(froxels);
    let texel = vec3<u32>(id.xy % fog_size.xy, id.x % fog_size.z);
    let fog = textureLoad(volume, texel, 0) + textureLoad(readback, vec2<u32>(texel.xy));
    textureStore(froxels, texel, fog);

    let history_size = vec3<u32>(textureDimensions(history), textureNumLayers(history));
    let layer = id.y % history_size.z;
    textureStore(history, id.xy % history_size.xy, layer, textureLoad(layers, vec2<i32>(id.xy), i32(layer), 0));

    let albedo_levels = textureNumLevels(albedo);
    let base_size = textureDimensions(albedo, albedo_levels - 1u);
    let array_size = textureDimensions(layers, 0);
    let layer_count = textureNumLayers(layers);
    let volume_size = textureDimensions(volume);
    let depth_size = textureDimensions(depth_map) + textureDimensions(depth_cube, 0);
    let id_value = textureLoad(ids, vec2<u32>(0u, 0u), 0).x + u32(textureLoad(signed_data, vec2<i32>(0, 0), 0).y);
    let total = base_size.x + array_size.y + layer_count + volume_size.z + depth_size.x + id_value +
        textureNumLevels(depth_map) + textureNumLevels(layers) + textureNumLevels(volume) + textureNumLevels(depth_cube);
    textureStore(counters, vec2<u32>(0u, 0u), vec4<u32>(total));
}
