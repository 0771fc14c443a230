// Clustered point, spot and directional lights with shadow maps: cascaded directional shadows in a
// depth array, point shadows in a depth cube array, spot shadows in a depth 2D map, all read through
// a comparison sampler at level zero so that they may sit under non-uniform control flow.

const LIGHT_POINT: u32 = 0u;
const LIGHT_SPOT: u32 = 1u;
const LIGHT_DIRECTIONAL: u32 = 2u;
const CASCADE_COUNT = 4;

struct Light {
    position_range: vec4<f32>,
    color_intensity: vec4<f32>,
    direction_cos_angle: vec4<f32>,
    kind: u32,
    shadow_index: i32,
    depth_bias: f32,
    normal_bias: f32,
}

struct Cascades {
    world_to_shadow: array<mat4x4<f32>, CASCADE_COUNT>,
    far_bounds: vec4<f32>,
}

struct Cluster {
    offset: u32,
    count: u32,
}

@group(0) @binding(0) var<storage, read> lights: array<Light>;
@group(0) @binding(1) var<storage, read> clusters: array<Cluster>;
@group(0) @binding(2) var<storage, read> light_indices: array<u32>;
@group(0) @binding(3) var<uniform> cascades: Cascades;
@group(0) @binding(4) var directional_shadows: texture_depth_2d_array;
@group(0) @binding(5) var point_shadows: texture_depth_cube_array;
@group(0) @binding(6) var spot_shadows: texture_depth_2d;
@group(0) @binding(7) var shadow_sampler: sampler_comparison;

fn cascade_for(view_depth: f32) -> i32 {
    var cascade = 0;
    while cascade < CASCADE_COUNT - 1 && view_depth > cascades.far_bounds[cascade] {
        cascade += 1;
    }
    return cascade;
}

fn directional_shadow(world_position: vec3<f32>, view_depth: f32, bias: f32) -> f32 {
    let cascade = cascade_for(view_depth);
    let p = cascades.world_to_shadow[cascade] * vec4<f32>(world_position, 1.0);
    let uv = p.xy * vec2<f32>(0.5, -0.5) + 0.5;
    return textureSampleCompareLevel(directional_shadows, shadow_sampler, uv, cascade, p.z - bias);
}

fn point_shadow(light: Light, world_position: vec3<f32>) -> f32 {
    let to_fragment = world_position - light.position_range.xyz;
    let major = max(abs(to_fragment.x), max(abs(to_fragment.y), abs(to_fragment.z)));
    let depth = (light.position_range.w / major) * light.depth_bias;
    return textureSampleCompareLevel(point_shadows, shadow_sampler, to_fragment, light.shadow_index, depth);
}

fn spot_shadow(light: Light, world_position: vec3<f32>) -> f32 {
    let d = world_position - light.position_range.xyz;
    let uv = d.xy / max(d.z, 1e-3) * 0.5 + vec2(0.5);
    return textureSampleCompareLevel(spot_shadows, shadow_sampler, uv, length(d) / light.position_range.w);
}

fn attenuation(light: Light, world_position: vec3<f32>) -> f32 {
    let d = light.position_range.xyz - world_position;
    let distance_sq = dot(d, d);
    let factor = distance_sq / (light.position_range.w * light.position_range.w);
    let smooth_factor = saturate(1.0 - factor * factor);
    return smooth_factor * smooth_factor / max(distance_sq, 1e-4);
}

@fragment
fn fs_main(
    @builtin(position) frag_coord: vec4<f32>,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) @interpolate(flat) cluster_index: u32,
    @location(3) view_depth: f32,
) -> @location(0) vec4<f32> {
    let cluster = clusters[cluster_index];
    let n = normalize(world_normal);
    var total = vec3<f32>(0.0);
    for (var i = 0u; i < cluster.count; i++) {
        let light = lights[light_indices[cluster.offset + i]];
        var shadow = 1.0;
        var l = normalize(light.position_range.xyz - world_position);
        var strength = attenuation(light, world_position);
        switch light.kind {
            case LIGHT_POINT: {
                if light.shadow_index >= 0 {
                    shadow = point_shadow(light, world_position);
                }
            }
            case LIGHT_SPOT: {
                let cos_angle = dot(-l, light.direction_cos_angle.xyz);
                strength *= smoothstep(light.direction_cos_angle.w, 1.0, cos_angle);
                if light.shadow_index >= 0 {
                    shadow = spot_shadow(light, world_position);
                }
            }
            case LIGHT_DIRECTIONAL, default: {
                l = -light.direction_cos_angle.xyz;
                strength = 1.0;
                shadow = directional_shadow(world_position + n * light.normal_bias, view_depth, light.depth_bias);
            }
        }
        if shadow <= 0.0 {
            continue;
        }
        total += light.color_intensity.rgb * light.color_intensity.a * strength * shadow * saturate(dot(n, l));
    }
    return vec4<f32>(total, 1.0);
}
