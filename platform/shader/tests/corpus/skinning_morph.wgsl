// Skinned and morphed vertices: four joint matrices blended by weight, then morph target offsets read
// from a 3D texture whose layers hold position, normal and tangent displacements.

const MAX_MORPH_WEIGHTS: u32 = 64u;
const JOINTS_PER_VERTEX = 4;

struct Skin {
    joints: array<mat4x4<f32>, 256>,
}

struct MorphWeights {
    weights: array<vec4<f32>, 16>,
}

struct View {
    clip_from_world: mat4x4<f32>,
}

@group(0) @binding(0) var<uniform> view: View;
@group(1) @binding(0) var<uniform> skin: Skin;
@group(1) @binding(1) var<uniform> morph: MorphWeights;
@group(1) @binding(2) var morph_targets: texture_3d<f32>;

fn morph_weight(i: u32) -> f32 {
    return morph.weights[i / 4u][i % 4u];
}

// Adds the displacement of each morph target with a weight to `position` and `normal`.
fn apply_morphs(vertex_index: u32, position: ptr<function, vec3<f32>>, normal: ptr<function, vec3<f32>>) {
    let size = textureDimensions(morph_targets);
    let target_count = min(size.z / 3u, MAX_MORPH_WEIGHTS);
    let texel = vec2<u32>(vertex_index % size.x, vertex_index / size.x);
    var i = 0u;
    loop {
        if i >= target_count {
            break;
        }
        let w = morph_weight(i);
        if w != 0.0 {
            let delta_p = textureLoad(morph_targets, vec3<u32>(texel, i * 3u), 0).xyz;
            let delta_n = textureLoad(morph_targets, vec3<u32>(texel, i * 3u + 1u), 0).xyz;
            *position += w * delta_p;
            (*normal) += w * delta_n;
        }
        continuing {
            i++;
        }
    }
}

fn skin_matrix(joints: vec4<u32>, weights: vec4<f32>) -> mat4x4<f32> {
    var m = mat4x4<f32>();
    for (var j = 0; j < JOINTS_PER_VERTEX; j++) {
        m += skin.joints[joints[j]] * weights[j];
    }
    return m;
}

struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) normal: vec3<f32>,
}

@vertex
fn vs_main(
    @builtin(vertex_index) vertex_index: u32,
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) joints: vec4<u32>,
    @location(3) weights: vec4<f32>,
) -> Out {
    var p = position;
    var n = normal;
    apply_morphs(vertex_index, &p, &n);
    let m = skin_matrix(joints, weights);
    let world = m * vec4<f32>(p, 1.0);
    let normal_matrix = mat3x3<f32>(m[0].xyz, m[1].xyz, m[2].xyz);
    return Out(view.clip_from_world * world, normalize(normal_matrix * n));
}
