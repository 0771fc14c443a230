#define_import_path kelvra_pbr::parallax_mapping

// Parallax mapping of the standard material's depth map: texture coordinates displaced along the
// view direction so that a flat surface shows the depth map's relief. Steep parallax marches
// through depth layers until it passes below the surface; then either relief mapping bisects the
// last step (RELIEF_MAPPING) or parallax occlusion mapping interpolates across it.

#ifdef BINDLESS
#import kelvra_render::bindless::{bindless_samplers_filtering, bindless_textures_2d}
#import kelvra_pbr::pbr_bindings::material_indices
#else
#import kelvra_pbr::pbr_bindings::{depth_map_texture, depth_map_sampler}
#endif

// The smallest steepness the step length is divided by: a view parallel to the surface would
// otherwise step infinitely far.
const MIN_PARALLAX_STEEPNESS: f32 = 1e-4;

// The depth map's red channel at `uv`, at level 0: the samples stand in a loop with a
// data-dependent bound, where implicit derivatives are not available.
fn sample_depth_map(uv: vec2<f32>, material_bind_group_slot: u32) -> f32 {
#ifdef BINDLESS
    let indices = material_indices[material_bind_group_slot];
    return textureSampleLevel(
        bindless_textures_2d[indices.depth_map_texture],
        bindless_samplers_filtering[indices.depth_map_sampler],
        uv,
        0.0,
    ).r;
#else
    return textureSampleLevel(depth_map_texture, depth_map_sampler, uv, 0.0).r;
#endif
}

// The displaced coordinates of `original_uv`. `Vt` is the tangent-space direction from the camera
// toward the fragment (the negated tangent-space view vector). A `max_layer_count` below 1 turns
// the mapping off. Layers run from one for a perpendicular view to `max_layer_count` for a view
// parallel to the surface.
fn parallaxed_uv(
    depth_scale: f32,
    max_layer_count: f32,
    max_steps: u32,
    original_uv: vec2<f32>,
    Vt: vec3<f32>,
    material_bind_group_slot: u32,
) -> vec2<f32> {
    if max_layer_count < 1.0 {
        return original_uv;
    }
    var uv = original_uv;

    let steepness = abs(Vt.z);
    let layer_count = mix(max_layer_count, 1.0, steepness);
    let layer_depth = 1.0 / layer_count;
    // Texture v grows downward while tangent-space y grows upward.
    var delta_uv = depth_scale * layer_depth * vec2<f32>(Vt.x, -Vt.y) / max(steepness, MIN_PARALLAX_STEEPNESS);

    // Steep parallax: step layer by layer until the ray is below the depth map.
    var current_layer_depth = 0.0;
    var texture_depth = sample_depth_map(uv, material_bind_group_slot);
    for (var i: i32 = 0; texture_depth > current_layer_depth && i <= i32(layer_count); i++) {
        current_layer_depth += layer_depth;
        uv += delta_uv;
        texture_depth = sample_depth_map(uv, material_bind_group_slot);
    }

#ifdef RELIEF_MAPPING
    // Bisect the last step `max_steps` times, starting from its middle.
    var delta_depth = 0.5 * layer_depth;
    delta_uv *= 0.5;
    uv -= delta_uv;
    current_layer_depth -= delta_depth;
    for (var i: u32 = 0u; i < max_steps; i++) {
        texture_depth = sample_depth_map(uv, material_bind_group_slot);
        delta_uv *= 0.5;
        delta_depth *= 0.5;
        if texture_depth > current_layer_depth {
            uv += delta_uv;
            current_layer_depth += delta_depth;
        } else {
            uv -= delta_uv;
            current_layer_depth -= delta_depth;
        }
    }
#else
    // Parallax occlusion: interpolate between the last two layers by their depth differences.
    let previous_uv = uv - delta_uv;
    let next_depth = texture_depth - current_layer_depth;
    let previous_depth = sample_depth_map(previous_uv, material_bind_group_slot) - current_layer_depth + layer_depth;
    let weight = next_depth / (next_depth - previous_depth);
    uv = mix(uv, previous_uv, weight);
#endif

    return uv;
}
