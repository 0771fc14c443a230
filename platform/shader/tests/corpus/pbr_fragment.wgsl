// A metallic-roughness material lit by directional lights: texture samples at the top of the entry
// point, where control flow is uniform, and the lighting in helper functions.

const PI: f32 = 3.141592653589793;
const MIN_ROUGHNESS = 0.089;

struct Material {
    base_color: vec4<f32>,
    emissive: vec4<f32>,
    metallic: f32,
    roughness: f32,
    occlusion_strength: f32,
    alpha_cutoff: f32,
}

struct DirectionalLight {
    direction: vec3<f32>,
    intensity: f32,
    color: vec3<f32>,
    flags: u32,
}

@group(1) @binding(0) var<uniform> material: Material;
@group(1) @binding(1) var base_color_texture: texture_2d<f32>;
@group(1) @binding(2) var base_color_sampler: sampler;
@group(1) @binding(3) var normal_map: texture_2d<f32>;
@group(1) @binding(4) var metallic_roughness_texture: texture_2d<f32>;
@group(2) @binding(0) var<storage, read> lights: array<DirectionalLight>;

fn distribution_ggx(n_dot_h: f32, roughness: f32) -> f32 {
    let a = roughness * roughness;
    let a2 = a * a;
    let d = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

fn visibility_smith(n_dot_v: f32, n_dot_l: f32, roughness: f32) -> f32 {
    let a2 = roughness * roughness * roughness * roughness;
    let v = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - a2) + a2);
    let l = n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - a2) + a2);
    return 0.5 / (v + l);
}

fn fresnel_schlick(f0: vec3<f32>, v_dot_h: f32) -> vec3<f32> {
    return f0 + (vec3(1.0) - f0) * pow(1.0 - v_dot_h, 5.0);
}

@fragment
fn fs_main(
    @builtin(position) frag_coord: vec4<f32>,
    @builtin(front_facing) front_facing: bool,
    @location(0) world_position: vec3<f32>,
    @location(1) world_normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) world_tangent: vec4<f32>,
) -> @location(0) vec4<f32> {
    let base = textureSample(base_color_texture, base_color_sampler, uv) * material.base_color;
    let tangent_normal = textureSampleBias(normal_map, base_color_sampler, uv, -0.5).xyz * 2.0 - 1.0;
    let mr = textureSample(metallic_roughness_texture, base_color_sampler, uv);
    if base.a < material.alpha_cutoff {
        discard;
    }
    var n = normalize(world_normal);
    if !front_facing {
        n = -n;
    }
    let t = normalize(world_tangent.xyz - n * dot(n, world_tangent.xyz));
    let b = cross(n, t) * world_tangent.w;
    n = normalize(mat3x3<f32>(t, b, n) * tangent_normal);
    let roughness = clamp(material.roughness * mr.g, MIN_ROUGHNESS, 1.0);
    let metallic = saturate(material.metallic * mr.b);
    let f0 = mix(vec3<f32>(0.04), base.rgb, metallic);
    let v = normalize(-world_position);
    let n_dot_v = max(dot(n, v), 1e-4);
    var color = material.emissive.rgb;
    for (var i = 0u; i < arrayLength(&lights); i++) {
        let light = lights[i];
        if (light.flags & 1u) == 0u {
            continue;
        }
        let l = -light.direction;
        let h = normalize(l + v);
        let n_dot_l = saturate(dot(n, l));
        let n_dot_h = saturate(dot(n, h));
        let f = fresnel_schlick(f0, saturate(dot(v, h)));
        let specular = distribution_ggx(n_dot_h, roughness) * visibility_smith(n_dot_v, n_dot_l, roughness) * f;
        let diffuse = (1.0 - f) * (1.0 - metallic) * base.rgb / PI;
        color += (diffuse + specular) * light.color * light.intensity * n_dot_l;
    }
    return vec4<f32>(color, base.a);
}
