// Fills the transmittance table: per texel, the transmittance from its (r, mu) to the top
// boundary, or to the ground for rays that meet it.

#import kelvra_pbr::atmosphere::bindings::settings
#import kelvra_pbr::atmosphere::functions::{sample_atmosphere, get_local_r, max_atmosphere_distance, MIDPOINT_RATIO}
#import kelvra_pbr::atmosphere::morvane_functions::transmittance_lut_uv_to_r_mu

@group(0) @binding(13) var transmittance_lut_out: texture_storage_2d<rgba16float, write>;

@compute
@workgroup_size(16, 16, 1)
fn main(@builtin(global_invocation_id) idx: vec3<u32>) {
    // The dispatch rounds up to whole groups: threads past the table store nothing.
    if any(idx.xy >= settings.transmittance_lut_size) {
        return;
    }
    let uv = (vec2<f32>(idx.xy) + 0.5) / vec2<f32>(settings.transmittance_lut_size);
    let r_mu = transmittance_lut_uv_to_r_mu(uv);
    let optical_depth = ray_optical_depth(r_mu.x, r_mu.y, settings.transmittance_lut_samples);
    textureStore(transmittance_lut_out, idx.xy, vec4<f32>(exp(-optical_depth), 1.0));
}

// The optical depth along the ray in `sample_count` steps, each sampled at MIDPOINT_RATIO of it.
fn ray_optical_depth(r: f32, mu: f32, sample_count: u32) -> vec3<f32> {
    let t_max = max_atmosphere_distance(r, mu);
    var optical_depth = vec3<f32>(0.0);
    var prev_t = 0.0;
    for (var i = 0u; i < sample_count; i++) {
        let t_i = t_max * (f32(i) + MIDPOINT_RATIO) / f32(sample_count);
        let dt = t_i - prev_t;
        prev_t = t_i;
        let medium = sample_atmosphere(get_local_r(r, mu, t_i));
        optical_depth += medium.extinction * dt;
    }
    return optical_depth;
}
