#define_import_path kelvra_pbr::atmosphere::functions

// What the atmosphere's entry shaders share: the parameterisations of the multiscattering,
// sky-view and aerial-view tables, the table look-ups, the phase functions, the medium, the
// in-scattering at a point, the sun disk, the frames and the ray march.
//
// Planet frame: the planet's centre is the origin and world +y is up; the observer sits at its
// world position in metres plus (0, bottom_radius, 0). Atmosphere space (`_as`) is the view turned
// horizontal: y up, z the camera's backward direction made horizontal, x = y × z.

#import kelvra_pbr::atmosphere::types::{Atmosphere, AtmosphereSettings}
#import kelvra_pbr::atmosphere::bindings::{
    atmosphere,
    settings,
    atmosphere_transforms,
    view,
    lights,
    transmittance_lut,
    transmittance_lut_sampler,
    multiscattering_lut,
    multiscattering_lut_sampler,
    sky_view_lut,
    sky_view_lut_sampler,
    aerial_view_lut,
    aerial_view_lut_sampler,
}
#import kelvra_pbr::atmosphere::morvane_functions::{
    transmittance_lut_r_mu_to_uv,
    distance_to_top_atmosphere_boundary,
    distance_to_bottom_atmosphere_boundary,
    ray_intersects_ground,
}
#import kelvra_render::maths::{PI, HALF_PI, PI_2, fast_acos, fast_acos_4, fast_atan2, ray_sphere_intersect}

const FRAC_PI: f32 = 0.3183098862;                   // 1/π
const FRAC_2_PI: f32 = 0.15915494309;                // 1/(2π)
const FRAC_3_16_PI: f32 = 0.0596831036594607509;     // 3/(16π)
const FRAC_4_PI: f32 = 0.07957747154594767;          // 1/(4π), the isotropic phase function
const ROOT_2: f32 = 1.41421356;                      // √2
// One metre: the least height of the observer above the ground.
const EPSILON: f32 = 1.0;
// Where in each ray-march step its one sample lies (0 start, 1 end): nearer the start, after the
// exponential fall of density.
const MIDPOINT_RATIO: f32 = 0.3;
// The least extinction a march divides by: a medium that is clear in some channel adds nothing
// there instead of 0 / 0.
const MIN_EXTINCTION: f32 = 1e-30;

// The medium at one point, per metre.
struct AtmosphereSample {
    rayleigh_scattering: vec3<f32>,
    mie_scattering: f32,
    // Rayleigh and Mie scattering plus Mie and ozone absorption.
    extinction: vec3<f32>,
}

// Distances along a ray where a march begins and ends.
struct RaymarchSegment {
    start: f32,
    end: f32,
}

struct RaymarchResult {
    // Light scattered toward the observer along the ray, the lights' colours included.
    inscattering: vec3<f32>,
    transmittance: vec3<f32>,
}

// ---- Parameterisations -------------------------------------------------------------------------

// A unit coordinate to the sampling coordinate of a table of `resolution` texels.
fn unit_to_sub_uvs(val: vec2<f32>, resolution: vec2<f32>) -> vec2<f32> {
    return (val + 0.5 / resolution) * (resolution / (resolution + 1.0));
}

// A texel coordinate of a table of `resolution` texels to its unit coordinate.
fn sub_uvs_to_unit(val: vec2<f32>, resolution: vec2<f32>) -> vec2<f32> {
    return (val - 0.5 / resolution) * (resolution / (resolution - 1.0));
}

// `mu` is the light's zenith cosine at radius `r`.
fn multiscattering_lut_r_mu_to_uv(r: f32, mu: f32) -> vec2<f32> {
    let u = 0.5 + 0.5 * mu;
    let v = saturate((r - atmosphere.bottom_radius) / (atmosphere.top_radius - atmosphere.bottom_radius));
    return unit_to_sub_uvs(vec2<f32>(u, v), vec2<f32>(settings.multiscattering_lut_size));
}

fn multiscattering_lut_uv_to_r_mu(uv: vec2<f32>) -> vec2<f32> {
    let adj_uv = sub_uvs_to_unit(uv, vec2<f32>(settings.multiscattering_lut_size));
    let r = mix(atmosphere.bottom_radius, atmosphere.top_radius, adj_uv.y);
    let mu = adj_uv.x * 2.0 - 1.0;
    return vec2<f32>(r, mu);
}

// The zenith angle of the horizon seen from radius `r`, and its supplement beta.
fn horizon_zenith_of(r: f32) -> f32 {
    let v_horizon = sqrt(r * r - atmosphere.bottom_radius * atmosphere.bottom_radius);
    let beta = fast_acos_4(v_horizon / r);
    return PI - beta;
}

// Azimuth along u (0 in the middle column); latitude from the horizon along v, rows crowding
// toward the horizon by the square root. The horizon lies at v = 0.5.
fn sky_view_lut_r_mu_azimuth_to_uv(r: f32, mu: f32, azimuth: f32) -> vec2<f32> {
    let u = azimuth * FRAC_2_PI + 0.5;
    let horizon_zenith = horizon_zenith_of(r);
    let view_zenith = fast_acos_4(mu);
    // Negative above the horizon.
    let l = view_zenith - horizon_zenith;
    let v = 0.5 + 0.5 * sign(l) * sqrt(abs(l) / HALF_PI);
    return unit_to_sub_uvs(vec2<f32>(u, v), vec2<f32>(settings.sky_view_lut_size));
}

// The texel coordinate to (zenith angle, azimuth); row 0 looks straight up.
fn sky_view_lut_uv_to_zenith_azimuth(r: f32, uv: vec2<f32>) -> vec2<f32> {
    let adj_uv = sub_uvs_to_unit(vec2<f32>(uv.x, 1.0 - uv.y), vec2<f32>(settings.sky_view_lut_size));
    let azimuth = (adj_uv.x - 0.5) * PI_2;
    let horizon_zenith = horizon_zenith_of(r);
    let t = abs(2.0 * (adj_uv.y - 0.5));
    let l = sign(adj_uv.y - 0.5) * HALF_PI * t * t;
    return vec2<f32>(horizon_zenith - l, azimuth);
}

// ---- Table look-ups ----------------------------------------------------------------------------

// Transmittance from radius `r` along `mu` to the top boundary, or to the ground.
fn sample_transmittance_lut(r: f32, mu: f32) -> vec3<f32> {
    let uv = transmittance_lut_r_mu_to_uv(r, mu);
    return textureSampleLevel(transmittance_lut, transmittance_lut_sampler, uv, 0.0).rgb;
}

// Transmittance from the ray's origin to the point at distance `t` along it, at most 1. Lives here
// rather than with the transmittance parameterisation since it needs the table look-up.
fn sample_transmittance_lut_segment(r: f32, mu: f32, t: f32) -> vec3<f32> {
    let r_t = get_local_r(r, mu, t);
    let mu_t = clamp((r * mu + t) / r_t, -1.0, 1.0);
    if ray_intersects_ground(r, mu) {
        // Reversed, so that both look-ups point away from the ground.
        return min(sample_transmittance_lut(r_t, -mu_t) / sample_transmittance_lut(r, -mu), vec3<f32>(1.0));
    }
    return min(sample_transmittance_lut(r, mu) / sample_transmittance_lut(r_t, mu_t), vec3<f32>(1.0));
}

// The multiple-scattering term per unit of light colour; `mu` is the light's zenith cosine.
fn sample_multiscattering_lut(r: f32, mu: f32) -> vec3<f32> {
    let uv = multiscattering_lut_r_mu_to_uv(r, mu);
    return textureSampleLevel(multiscattering_lut, multiscattering_lut_sampler, uv, 0.0).rgb;
}

// In-scattered light toward the observer along an atmosphere-space direction.
fn sample_sky_view_lut(r: f32, ray_dir_as: vec3<f32>) -> vec3<f32> {
    let mu = ray_dir_as.y;
    let azimuth = fast_atan2(ray_dir_as.x, -ray_dir_as.z);
    let uv = sky_view_lut_r_mu_azimuth_to_uv(r, mu, azimuth);
    return textureSampleLevel(sky_view_lut, sky_view_lut_sampler, uv, 0.0).rgb;
}

// Distance in metres from the camera to the point at `ndc`.
fn ndc_to_camera_dist(ndc: vec3<f32>) -> f32 {
    let view_pos = view.view_from_clip * vec4<f32>(ndc, 1.0);
    return length(view_pos.xyz / view_pos.w) * settings.scene_units_to_m;
}

// In-scattered light between the camera and distance `t` (metres) through screen point `uv`.
fn sample_aerial_view_lut(uv: vec2<f32>, t: f32) -> vec3<f32> {
    let t_max = settings.aerial_view_lut_max_distance;
    let num_slices = f32(settings.aerial_view_lut_size.z);
    let t_slice = t_max / num_slices;
    // Each texel holds the integral over its whole slice: read the end of slice s at its centre.
    let w = saturate(t / t_max - 0.5 / num_slices);
    let lut_sample = textureSampleLevel(aerial_view_lut, aerial_view_lut_sampler, vec3<f32>(uv, w), 0.0);
    // Depths within the first slice would all read it: fade to nothing toward the camera.
    let fade = saturate(t / t_slice);
    // The table holds logarithms.
    return exp(lut_sample.rgb) * fade;
}

// ---- Phase functions ---------------------------------------------------------------------------

// `neg_LdotV`: the direction toward the light dotted with the ray direction.
fn rayleigh(neg_LdotV: f32) -> f32 {
    return FRAC_3_16_PI * (1.0 + neg_LdotV * neg_LdotV);
}

fn henyey_greenstein(neg_LdotV: f32) -> f32 {
    let g = atmosphere.mie_asymmetry;
    let denom = 1.0 + g * g - 2.0 * g * neg_LdotV;
    return FRAC_4_PI * (1.0 - g * g) / (denom * sqrt(denom));
}

// ---- The medium --------------------------------------------------------------------------------

// The medium at radius `r`; below the ground it is the ground's, above the top the top's.
fn sample_atmosphere(r: f32) -> AtmosphereSample {
    let altitude = clamp(r, atmosphere.bottom_radius, atmosphere.top_radius) - atmosphere.bottom_radius;

    let mie_density = exp(-atmosphere.mie_density_exp_scale * altitude);
    let rayleigh_density = exp(-atmosphere.rayleigh_density_exp_scale * altitude);
    // A tent of full width `ozone_layer_width` around `ozone_layer_altitude`.
    let ozone_density =
        max(0.0, 1.0 - abs(altitude - atmosphere.ozone_layer_altitude) / (atmosphere.ozone_layer_width * 0.5));

    let mie_scattering = mie_density * atmosphere.mie_scattering;
    let mie_absorption = mie_density * atmosphere.mie_absorption;
    let rayleigh_scattering = rayleigh_density * atmosphere.rayleigh_scattering;
    let ozone_absorption = ozone_density * atmosphere.ozone_absorption;

    var result: AtmosphereSample;
    result.rayleigh_scattering = rayleigh_scattering;
    result.mie_scattering = mie_scattering;
    result.extinction = rayleigh_scattering + mie_scattering + mie_absorption + ozone_absorption;
    return result;
}

// Light of every directional light scattered toward the observer at `world_pos` (planet frame),
// single scattering through the transmittance table plus the multiple-scattering term.
fn sample_local_inscattering(local_atmosphere: AtmosphereSample, ray_dir: vec3<f32>, world_pos: vec3<f32>) -> vec3<f32> {
    let local_r = length(world_pos);
    let local_up = world_pos / local_r;
    var inscattering = vec3<f32>(0.0);
    for (var light_i: u32 = 0u; light_i < lights.n_directional_lights; light_i++) {
        let light = &lights.directional_lights[light_i];
        let mu_light = dot((*light).direction_to_light, local_up);
        let neg_LdotV = dot((*light).direction_to_light, ray_dir);
        let rayleigh_phase = rayleigh(neg_LdotV);
        let mie_phase = henyey_greenstein(neg_LdotV);
        let scattering_coeff =
            local_atmosphere.rayleigh_scattering * rayleigh_phase + local_atmosphere.mie_scattering * mie_phase;

        // The planet hides the light.
        var shadow = vec3<f32>(0.0);
        if !ray_intersects_ground(local_r, mu_light) {
            shadow = sample_transmittance_lut(local_r, mu_light);
        }

        let psi_ms = sample_multiscattering_lut(local_r, mu_light);
        let multiscattering = psi_ms * (local_atmosphere.rayleigh_scattering + local_atmosphere.mie_scattering);

        inscattering += (*light).color.rgb * (shadow * scattering_coeff + multiscattering);
    }
    return inscattering;
}

// The sun disks of the directional lights along `ray_dir_ws`, their edges smoothed over about one
// pixel. Fragment stage only: it takes screen-space derivatives.
fn sample_sun_radiance(ray_dir_ws: vec3<f32>) -> vec3<f32> {
    let view_pos = get_view_position();
    let r = length(view_pos);
    let up = view_pos / r;
    let mu_view = dot(ray_dir_ws, up);
    let visible = select(1.0, 0.0, ray_intersects_ground(r, mu_view));
    var sun_radiance = vec3<f32>(0.0);
    for (var light_i: u32 = 0u; light_i < lights.n_directional_lights; light_i++) {
        let light = &lights.directional_lights[light_i];
        let neg_LdotV = dot((*light).direction_to_light, ray_dir_ws);
        let angle = fast_acos(clamp(neg_LdotV, -1.0, 1.0));
        let w = max(0.5 * fwidth(angle), 1e-6);
        let sun_angular_size = (*light).sun_disk_angular_size;
        let sun_intensity = (*light).sun_disk_intensity;
        if sun_angular_size > 0.0 && sun_intensity > 0.0 {
            let factor = 1.0 - smoothstep(sun_angular_size * 0.5 - w, sun_angular_size * 0.5 + w, angle);
            // The small-angle solid angle of a disk of that angular diameter.
            let sun_solid_angle = sun_angular_size * sun_angular_size * 0.25 * PI;
            sun_radiance += ((*light).color.rgb / sun_solid_angle) * sun_intensity * factor * visible;
        }
    }
    return sun_radiance;
}

// ---- Positions and frames ----------------------------------------------------------------------

// The distance to the ground for a ray that meets it, else to the top boundary.
fn max_atmosphere_distance(r: f32, mu: f32) -> f32 {
    let t_top = distance_to_top_atmosphere_boundary(r, mu);
    let t_bottom = distance_to_bottom_atmosphere_boundary(r, mu);
    let hits = ray_intersects_ground(r, mu);
    return select(t_top, t_bottom, hits);
}

// The observer in the planet frame, at least one metre above the ground: at the ground radius
// itself the square roots of the parameterisations cancel and render black.
fn get_view_position() -> vec3<f32> {
    var world_pos = view.world_position * settings.scene_units_to_m + vec3<f32>(0.0, atmosphere.bottom_radius, 0.0);
    let min_radius = atmosphere.bottom_radius + EPSILON;
    if length(world_pos) < min_radius {
        world_pos = normalize(world_pos) * min_radius;
    }
    return world_pos;
}

// The up direction at distance `t` along a ray that starts at (0, r, 0).
fn get_local_up(r: f32, t: f32, ray_dir: vec3<f32>) -> vec3<f32> {
    return normalize(vec3<f32>(0.0, r, 0.0) + t * ray_dir);
}

// The radius at distance `t` along a ray from radius `r` with zenith cosine `mu`.
fn get_local_r(r: f32, mu: f32, t: f32) -> f32 {
    return sqrt(t * t + 2.0 * r * mu * t + r * r);
}

// Screen uv ((0, 0) at the top-left) to normalised device x, y.
fn uv_to_ndc(uv: vec2<f32>) -> vec2<f32> {
    return uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0);
}

fn ndc_to_uv(ndc: vec2<f32>) -> vec2<f32> {
    return ndc * vec2<f32>(0.5, -0.5) + vec2<f32>(0.5);
}

// A world direction to atmosphere space around the local `up`.
fn direction_world_to_atmosphere(dir_ws: vec3<f32>, up: vec3<f32>) -> vec3<f32> {
    let forward_ws = (view.world_from_view * vec4<f32>(0.0, 0.0, -1.0, 0.0)).xyz;
    let tangent_z = normalize(up * dot(forward_ws, up) - forward_ws);
    let tangent_x = cross(up, tangent_z);
    return vec3<f32>(dot(dir_ws, tangent_x), dot(dir_ws, up), dot(dir_ws, tangent_z));
}

fn direction_atmosphere_to_world(dir_as: vec3<f32>) -> vec3<f32> {
    return (atmosphere_transforms.world_from_atmosphere * vec4<f32>(dir_as, 0.0)).xyz;
}

// The unit world direction of the view ray through screen point `uv`. Only directions are used,
// never the camera's translation, so it stays exact far from the world origin.
fn uv_to_ray_direction(uv: vec2<f32>) -> vec3<f32> {
    // A point on the near plane: the far plane of the infinite reversed projection is at infinity.
    let view_position_homogeneous = view.view_from_clip * vec4<f32>(uv_to_ndc(uv), 1.0, 1.0);
    let view_ray_direction = view_position_homogeneous.xyz / view_position_homogeneous.w;
    return normalize((view.world_from_view * vec4<f32>(view_ray_direction, 0.0)).xyz);
}

// An atmosphere-space direction; azimuth 0 looks along -z, positive toward +x.
fn zenith_azimuth_to_ray_dir(zenith: f32, azimuth: f32) -> vec3<f32> {
    let sin_zenith = sin(zenith);
    let mu = cos(zenith);
    let sin_azimuth = sin(azimuth);
    let cos_azimuth = cos(azimuth);
    return vec3<f32>(sin_azimuth * sin_zenith, mu, -cos_azimuth * sin_zenith);
}

// ---- The ray march -----------------------------------------------------------------------------

// Where a march from radius `r` along `mu` enters and leaves the atmosphere; (0, 0) for a ray from
// above it that misses it.
fn get_raymarch_segment(r: f32, mu: f32) -> RaymarchSegment {
    let atmosphere_hits = ray_sphere_intersect(r, mu, atmosphere.top_radius);
    let ground_hits = ray_sphere_intersect(r, mu, atmosphere.bottom_radius);

    var segment: RaymarchSegment;
    segment.start = 0.0;
    segment.end = 0.0;
    if r < atmosphere.bottom_radius {
        // Inside the planet.
        segment.start = ground_hits.y;
        segment.end = atmosphere_hits.y;
    } else if r < atmosphere.top_radius {
        segment.start = 0.0;
        segment.end = select(atmosphere_hits.y, ground_hits.x, ray_intersects_ground(r, mu));
    } else if atmosphere_hits.x >= 0.0 {
        // From above the atmosphere, entering it.
        segment.start = atmosphere_hits.x;
        segment.end = select(atmosphere_hits.y, ground_hits.x, ray_intersects_ground(r, mu));
    }
    return segment;
}

// Marches from `pos` (planet frame) along the unit `ray_dir` up to `t_max` metres with at most
// `max_samples` steps (fewer for rays shorter than 100 m), adding the light the ground reflects
// when `ground` is set and the ray meets it.
fn raymarch_atmosphere(pos: vec3<f32>, ray_dir: vec3<f32>, t_max: f32, max_samples: u32, ground: bool) -> RaymarchResult {
    let r = length(pos);
    let up = pos / r;
    let mu = dot(ray_dir, up);

    let sample_count = mix(1.0, f32(max_samples), saturate(t_max * 0.01));

    let segment = get_raymarch_segment(r, mu);
    let t_start = segment.start;
    let t_end = min(segment.end, t_max);
    let t_total = t_end - t_start;

    var result: RaymarchResult;
    result.inscattering = vec3<f32>(0.0);
    result.transmittance = vec3<f32>(1.0);
    if t_total <= 0.0 {
        return result;
    }

    var prev_t = t_start;
    var optical_depth = vec3<f32>(0.0);
    for (var s = 0.0; s < sample_count; s += 1.0) {
        let t_i = t_start + t_total * (s + MIDPOINT_RATIO) / sample_count;
        let dt = t_i - prev_t;
        prev_t = t_i;

        let sample_pos = pos + ray_dir * t_i;
        let medium = sample_atmosphere(length(sample_pos));

        let sample_optical_depth = medium.extinction * dt;
        optical_depth += sample_optical_depth;
        let sample_transmittance = exp(-sample_optical_depth);

        let inscattering = sample_local_inscattering(medium, ray_dir, sample_pos);
        // The exact integral over the step of a source constant within it.
        let s_int = (inscattering - inscattering * sample_transmittance) / max(medium.extinction, vec3<f32>(MIN_EXTINCTION));
        result.inscattering += result.transmittance * s_int;
        result.transmittance *= sample_transmittance;
        if all(result.transmittance < vec3<f32>(0.001)) {
            break;
        }
    }

    if ground && ray_intersects_ground(r, mu) {
        // A Lambertian ground lit through the transmittance from the ground toward each light.
        let transmittance_to_ground = exp(-optical_depth);
        let ground_pos = pos + ray_dir * t_end;
        let ground_normal = normalize(ground_pos);
        for (var light_i: u32 = 0u; light_i < lights.n_directional_lights; light_i++) {
            let light = &lights.directional_lights[light_i];
            let mu_light = dot((*light).direction_to_light, ground_normal);
            let transmittance_to_light = sample_transmittance_lut(atmosphere.bottom_radius, mu_light);
            let light_luminance = transmittance_to_light * max(mu_light, 0.0) * (*light).color.rgb;
            let ground_luminance = transmittance_to_ground * atmosphere.ground_albedo * FRAC_PI;
            result.inscattering += ground_luminance * light_luminance;
        }
    }
    return result;
}
