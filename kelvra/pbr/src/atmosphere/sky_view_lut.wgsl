// Fills the sky-view table: per texel (azimuth, latitude from the horizon) around the observer,
// the light scattered toward it along that direction, the ground's reflection included.

#import kelvra_pbr::atmosphere::bindings::settings
#import kelvra_pbr::atmosphere::functions::{
    sky_view_lut_uv_to_zenith_azimuth,
    zenith_azimuth_to_ray_dir,
    direction_atmosphere_to_world,
    get_view_position,
    max_atmosphere_distance,
    raymarch_atmosphere,
}

@group(0) @binding(13) var sky_view_lut_out: texture_storage_2d<rgba16float, write>;

@compute
@workgroup_size(16, 16, 1)
fn main(@builtin(global_invocation_id) idx: vec3<u32>) {
    // The dispatch rounds up to whole groups: threads past the table store nothing.
    if any(idx.xy >= settings.sky_view_lut_size) {
        return;
    }
    // No half-texel offset: the inverse mapping makes its own sub-texel correction.
    let uv = vec2<f32>(idx.xy) / vec2<f32>(settings.sky_view_lut_size);

    let r = length(get_view_position());
    let zenith_azimuth = sky_view_lut_uv_to_zenith_azimuth(r, uv);
    let ray_dir_as = zenith_azimuth_to_ray_dir(zenith_azimuth.x, zenith_azimuth.y);
    let ray_dir_ws = direction_atmosphere_to_world(ray_dir_as);

    // The observer moved onto the +y axis at its own radius.
    let mu = ray_dir_ws.y;
    let t_max = max_atmosphere_distance(r, mu);
    let result = raymarch_atmosphere(vec3<f32>(0.0, r, 0.0), ray_dir_ws, t_max, settings.sky_view_lut_samples, true);

    // The transmittance of the march is not kept: the sky pass reads the transmittance table.
    textureStore(sky_view_lut_out, idx.xy, vec4<f32>(result.inscattering, 1.0));
}
