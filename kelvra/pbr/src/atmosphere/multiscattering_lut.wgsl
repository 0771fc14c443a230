// Fills the multiscattering table, one workgroup per texel: each of its 64 threads marches one
// direction of an even spread over the sphere, and the workgroup sums them. Per texel (light
// zenith cosine, altitude) it stores psi_ms, the light of all orders of scattering beyond the
// second per unit of light colour.

#import kelvra_pbr::atmosphere::bindings::{atmosphere, settings}
#import kelvra_pbr::atmosphere::functions::{
    multiscattering_lut_uv_to_r_mu,
    sample_transmittance_lut,
    sample_atmosphere,
    get_local_r,
    get_local_up,
    max_atmosphere_distance,
    FRAC_4_PI,
    MIN_EXTINCTION,
}
#import kelvra_pbr::atmosphere::morvane_functions::ray_intersects_ground
#import kelvra_render::maths::{PI, PI_2}

// The plastic number and its square: a two-dimensional low-discrepancy sequence.
const PHI_2: vec2<f32> = vec2<f32>(1.3247179572447460259609088, 1.7548776662466927600495087);

@group(0) @binding(13) var multiscattering_lut_out: texture_storage_2d<rgba16float, write>;

// One slot per thread.
var<workgroup> multi_scat_shared_mem: array<vec3<f32>, 64>;
var<workgroup> l_shared_mem: array<vec3<f32>, 64>;

struct MultiscatteringSample {
    // Second-order light.
    l_2: vec3<f32>,
    // Transfer factor.
    f_ms: vec3<f32>,
}

@compute
@workgroup_size(1, 1, 64)
fn main(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let uv = (vec2<f32>(global_id.xy) + 0.5) / vec2<f32>(settings.multiscattering_lut_size);
    let r_mu = multiscattering_lut_uv_to_r_mu(uv);
    let r = r_mu.x;
    let mu = r_mu.y;
    // A white light of unit strength whose zenith cosine at (0, r, 0) is mu.
    let light_dir = vec3<f32>(0.0, mu, -sqrt(max(1.0 - mu * mu, 0.0)));

    let n = global_id.z;
    let ms_sample = sample_multiscattering_dir(r, sphere_direction(n), light_dir);

    // The sphere's area shared evenly among the 64 directions.
    let sphere_solid_angle = 4.0 * PI / 64.0;
    multi_scat_shared_mem[n] = ms_sample.f_ms * sphere_solid_angle;
    l_shared_mem[n] = ms_sample.l_2 * sphere_solid_angle;
    workgroupBarrier();

    // Tree reduction; every thread reaches every barrier.
    for (var step = 32u; step > 0u; step >>= 1u) {
        if n < step {
            multi_scat_shared_mem[n] += multi_scat_shared_mem[n + step];
            l_shared_mem[n] += l_shared_mem[n + step];
        }
        workgroupBarrier();
    }

    if n > 0u {
        return;
    }
    // The isotropic phase function: with the solid angles, the mean over the directions.
    let f_ms = multi_scat_shared_mem[0] * FRAC_4_PI;
    let l_2 = l_shared_mem[0] * FRAC_4_PI;
    // The sum of the geometric series of all higher orders.
    let psi_ms = l_2 / (1.0 - f_ms);
    textureStore(multiscattering_lut_out, global_id.xy, vec4<f32>(psi_ms, 1.0));
}

// Thread `n`'s direction: the sequence mapped onto the sphere by an equal-area mapping.
fn sphere_direction(n: u32) -> vec3<f32> {
    let s = fract(0.5 + f32(n) * PHI_2);
    let phi = PI_2 * s.y;
    let sin_lambda = 2.0 * s.x - 1.0;
    let cos_lambda = sqrt(1.0 - sin_lambda * sin_lambda);
    return vec3<f32>(cos_lambda * cos(phi), cos_lambda * sin(phi), sin_lambda);
}

// Marches from (0, r, 0) along `ray_dir` in equal steps sampled at their middles.
fn sample_multiscattering_dir(r: f32, ray_dir: vec3<f32>, light_dir: vec3<f32>) -> MultiscatteringSample {
    let mu_view = ray_dir.y;
    let t_max = max_atmosphere_distance(r, mu_view);
    let sample_count = settings.multiscattering_lut_samples;
    let dt = t_max / f32(sample_count);
    var optical_depth = vec3<f32>(0.0);
    var l_2 = vec3<f32>(0.0);
    var f_ms = vec3<f32>(0.0);
    var throughput = vec3<f32>(1.0);
    for (var i = 0u; i < sample_count; i++) {
        let t_i = dt * (f32(i) + 0.5);
        let local_r = get_local_r(r, mu_view, t_i);
        let local_up = get_local_up(r, t_i, ray_dir);
        let medium = sample_atmosphere(local_r);
        let sample_optical_depth = medium.extinction * dt;
        let sample_transmittance = exp(-sample_optical_depth);
        optical_depth += sample_optical_depth;
        let extinction = max(medium.extinction, vec3<f32>(MIN_EXTINCTION));

        let mu_light = dot(light_dir, local_up);
        let scattering_no_phase = medium.rayleigh_scattering + medium.mie_scattering;
        f_ms += throughput * (scattering_no_phase - scattering_no_phase * sample_transmittance) / extinction;

        var shadow = vec3<f32>(0.0);
        if !ray_intersects_ground(local_r, mu_light) {
            shadow = sample_transmittance_lut(local_r, mu_light);
        }
        let s = scattering_no_phase * shadow * FRAC_4_PI;
        l_2 += throughput * (s - s * sample_transmittance) / extinction;

        throughput *= sample_transmittance;
        if all(throughput < vec3<f32>(0.001)) {
            break;
        }
    }

    if ray_intersects_ground(r, mu_view) {
        // The ground's reflection, lit through the transmittance from the ground toward the light.
        let transmittance_to_ground = exp(-optical_depth);
        let local_up = get_local_up(r, t_max, ray_dir);
        let mu_light = dot(light_dir, local_up);
        let transmittance_to_light = sample_transmittance_lut(atmosphere.bottom_radius, mu_light);
        l_2 += transmittance_to_light * transmittance_to_ground * max(mu_light, 0.0) * atmosphere.ground_albedo;
    }
    return MultiscatteringSample(l_2, f_ms);
}
