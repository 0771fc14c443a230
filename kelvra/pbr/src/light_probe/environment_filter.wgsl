// Filters an environment map's intermediate cube texture (six layers of a 2D array, one per face,
// with its mip chain) into the maps of image-based light, one invocation per output texel:
// - `generate_radiance_map` writes one level of the specular map per dispatch: the GGX lobe of the
//   level's roughness around the texel's direction, importance-sampled from the visible normals,
//   each sample read from the level of the chain whose texels match its solid angle. Levels of
//   roughness below 0.1 take a single sample in the texel's direction.
// - `generate_irradiance_map` writes the diffuse map: the cosine-weighted mean of the base level
//   over the hemisphere of the texel's direction.
// Both are deterministic: the random numbers depend only on the texel, the face and the sample.

#import kelvra_render::maths::PI
#import kelvra_pbr::lighting::{perceptualRoughnessToRoughness, G_Smith, ggx_vndf_pdf, sample_visible_ggx}
#import kelvra_pbr::utils::{sample_cube_dir, dir_to_cube_uv, hammersley_2d, rand_vec2f, sample_cosine_hemisphere}

struct FilteringConstants {
    // The specular level being written (read by neither entry point).
    mip_level: f32,
    sample_count: u32,
    // The level's perceptual roughness (read by the radiance entry point only).
    roughness: f32,
    // Log2 of the blue-noise texture's width and height (unused: the offsets come from a hash).
    noise_size_bits: vec2<u32>,
}

@group(0) @binding(0) var input_texture: texture_2d_array<f32>;
@group(0) @binding(1) var input_sampler: sampler;
@group(0) @binding(2) var output_texture: texture_storage_2d_array<rgba16float, write>;
@group(0) @binding(3) var<uniform> constants: FilteringConstants;
@group(0) @binding(4) var blue_noise_texture: texture_2d_array<f32>;

// The input in `direction` (of any length) at `level`, filtered between texels and levels.
fn sample_environment(direction: vec3<f32>, level: f32) -> vec3<f32> {
    let cube = dir_to_cube_uv(direction);
    return textureSampleLevel(input_texture, input_sampler, cube.uv, cube.face, level).rgb;
}

// The unit direction through the centre of texel `texel` of `face` of an output of `size`.
fn texel_direction(texel: vec2<u32>, face: u32, size: vec2<u32>) -> vec3<f32> {
    let uv = (vec2<f32>(texel) + 0.5) / vec2<f32>(size);
    return sample_cube_dir(uv, face);
}

@compute
@workgroup_size(8, 8, 1)
fn generate_radiance_map(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let size = textureDimensions(output_texture);
    if (any(global_id.xy >= size)) {
        return;
    }
    let face = global_id.z;
    let N = texel_direction(global_id.xy, face, size);
    let V = N;
    let roughness = perceptualRoughnessToRoughness(constants.roughness);

    // The texel's rotation of the point set.
    var state = (global_id.x * 3966231743u) ^ (global_id.y * 3928936651u);
    let offset = rand_vec2f(&state);

    if (roughness < 0.01) {
        textureStore(output_texture, global_id.xy, face, vec4<f32>(sample_environment(N, 0.0), 1.0));
        return;
    }

    let sample_count = constants.sample_count;
    // The solid angle of one texel of the level being written.
    let width = f32(size.x);
    let texel_solid_angle = 4.0 * PI / (6.0 * width * width);
    let NdotV = dot(N, V);
    var radiance = vec3<f32>(0.0);
    var weight = 0.0;
    for (var i = 0u; i < sample_count; i += 1u) {
        let xi = fract(hammersley_2d(i, sample_count) + offset);
        let L = sample_visible_ggx(xi, roughness, N, V);
        let NdotL = dot(N, L);
        if (NdotL <= 0.0) {
            continue;
        }
        let H = normalize(V + L);
        let NdotH = dot(N, H);
        let G = G_Smith(NdotV, NdotL, roughness);
        let pdf = ggx_vndf_pdf(V, NdotH, roughness);
        // The sample's share of the sphere against a texel's: the level whose texels match it.
        let sample_solid_angle = 1.0 / (f32(sample_count) * pdf);
        let level = max(0.0, 0.5 * log2(sample_solid_angle / texel_solid_angle));
        let color = sample_environment(L, level);
        radiance += color * NdotL * G;
        weight += NdotL * G;
    }
    if (weight > 0.0) {
        radiance = radiance / weight;
    }
    textureStore(output_texture, global_id.xy, face, vec4<f32>(radiance, 1.0));
}

@compute
@workgroup_size(8, 8, 1)
fn generate_irradiance_map(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let size = textureDimensions(output_texture);
    if (any(global_id.xy >= size)) {
        return;
    }
    let face = global_id.z;
    let N = texel_direction(global_id.xy, face, size);

    let sample_count = constants.sample_count;
    var sum = vec3<f32>(0.0);
    for (var i = 0u; i < sample_count; i += 1u) {
        var state = (global_id.x * 2131358057u) ^ (global_id.y * 3416869721u) ^ (face * 1199786941u) ^
            (i * 566200673u);
        // Cosine-weighted directions carry the cosine term: a plain mean is the convolution.
        let direction = sample_cosine_hemisphere(N, &state);
        sum += sample_environment(direction, 0.0);
    }
    textureStore(output_texture, global_id.xy, face, vec4<f32>(sum / f32(sample_count), 1.0));
}
