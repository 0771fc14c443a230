// Fills the aerial-view volume: per screen column (u, v), the light scattered toward the camera
// from it up to the end of each depth slice, as natural logarithms so that linear filtering
// between slices follows the exponential fall-off. Each thread marches its column once through
// every slice, in a straight line that ignores the ground and the top boundary.

#import kelvra_pbr::atmosphere::bindings::settings
#import kelvra_pbr::atmosphere::functions::{
    sample_atmosphere,
    sample_local_inscattering,
    get_view_position,
    uv_to_ray_direction,
    MIDPOINT_RATIO,
    MIN_EXTINCTION,
}

@group(0) @binding(13) var aerial_view_lut_out: texture_storage_3d<rgba16float, write>;

@compute
@workgroup_size(16, 16, 1)
fn main(@builtin(global_invocation_id) idx: vec3<u32>) {
    // The dispatch rounds up to whole groups: threads past the table store nothing.
    if any(idx.xy >= settings.aerial_view_lut_size.xy) {
        return;
    }

    let uv = (vec2<f32>(idx.xy) + 0.5) / vec2<f32>(settings.aerial_view_lut_size.xy);
    let ray_dir = uv_to_ray_direction(uv);
    let world_pos = get_view_position();

    let t_max = settings.aerial_view_lut_max_distance;
    let num_slices = settings.aerial_view_lut_size.z;
    let sample_count = settings.aerial_view_lut_samples;
    var prev_t = 0.0;
    var total_inscattering = vec3<f32>(0.0);
    var throughput = vec3<f32>(1.0);

    for (var slice_i = 0u; slice_i < num_slices; slice_i++) {
        for (var step_i = 0u; step_i < sample_count; step_i++) {
            let t_i = t_max * (f32(slice_i) + (f32(step_i) + MIDPOINT_RATIO) / f32(sample_count)) / f32(num_slices);
            let dt = t_i - prev_t;
            prev_t = t_i;

            let sample_pos = world_pos + ray_dir * t_i;
            let medium = sample_atmosphere(length(sample_pos));
            let sample_transmittance = exp(-medium.extinction * dt);

            let inscattering = sample_local_inscattering(medium, ray_dir, sample_pos);
            total_inscattering += throughput * (inscattering - inscattering * sample_transmittance)
                / max(medium.extinction, vec3<f32>(MIN_EXTINCTION));
            throughput *= sample_transmittance;
            if all(throughput < vec3<f32>(0.001)) {
                break;
            }
        }
        let log_inscattering = log(max(total_inscattering, vec3<f32>(1e-6)));
        textureStore(aerial_view_lut_out, vec3<u32>(idx.xy, slice_i), vec4<f32>(log_inscattering, 0.0));
    }
}
