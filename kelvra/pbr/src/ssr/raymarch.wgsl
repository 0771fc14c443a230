#define_import_path kelvra_pbr::raymarch

// A ray marcher over the depth prepass: a linear search along the ray in device coordinates,
// narrowed by bisection and, optionally, one secant step. Depths are compared as scaled linear
// depths (1 / device depth, the view distance in units of the near plane), which holds for the
// reversed-depth perspective projection only.

#import kelvra_pbr::mesh_view_bindings::depth_prepass_texture
#import kelvra_pbr::view_transformations::{
    direction_world_to_clip,
    ndc_to_uv,
    perspective_camera_near,
    position_world_to_ndc,
}

// Bilinear and nearest taps of the depth prepass (group 2 of the reflection pass).
@group(2) @binding(2) var depth_linear_sampler: sampler;
@group(2) @binding(3) var depth_nearest_sampler: sampler;

struct HybridRootFinder {
    linear_steps: u32,
    bisection_steps: u32,
    use_secant: bool,
    linear_march_exponent: f32,
    jitter: f32,
    min_t: f32,
    max_t: f32,
}

fn hybrid_root_finder_new_with_linear_steps(v: u32) -> HybridRootFinder {
    var res: HybridRootFinder;
    res.linear_steps = v;
    res.bisection_steps = 0u;
    res.use_secant = false;
    res.linear_march_exponent = 1.0;
    res.jitter = 1.0;
    res.min_t = 0.0;
    res.max_t = 1.0;
    return res;
}

// One sample of the distance function.
struct DistanceWithPenetration {
    // Signed distance from the ray point to the depth surface in scaled linear depth; negative
    // when the point lies behind the surface.
    distance: f32,
    // Whether a negative distance counts as an intersection.
    valid: bool,
    // How far the point lies behind the nearer depth estimate.
    penetration: f32,
}

fn distance_with_penetration_zero() -> DistanceWithPenetration {
    return DistanceWithPenetration(0.0, false, 0.0);
}

struct DepthRaymarchDistanceFn {
    depth_tex_size: vec2<f32>,
    march_behind_surfaces: bool,
    // In scaled linear depth.
    depth_thickness: f32,
    use_sloppy_march: bool,
}

fn depth_raymarch_distance_fn_evaluate(
    distance_fn: ptr<function, DepthRaymarchDistanceFn>,
    ray_point_cs: vec3<f32>,
) -> DistanceWithPenetration {
    let interp_uv = ndc_to_uv(ray_point_cs.xy);
    let ray_depth = 1.0 / ray_point_cs.z;

    let linear_depth = 1.0 / textureSampleLevel(depth_prepass_texture, depth_linear_sampler, interp_uv, 0u);
    let unfiltered_depth = 1.0 / textureSampleLevel(depth_prepass_texture, depth_nearest_sampler, interp_uv, 0u);

    var max_depth: f32;
    var min_depth: f32;
    if (*distance_fn).use_sloppy_march {
        max_depth = unfiltered_depth;
        min_depth = unfiltered_depth;
    } else {
        // Occlusion only behind both the smooth and the discrete surface: no staircase self-hits
        // of the nearest taps, no false hits of the bilinear surface at object borders.
        max_depth = max(linear_depth, unfiltered_depth);
        min_depth = min(linear_depth, unfiltered_depth);
    }

    let bias = 0.000002;
    var res: DistanceWithPenetration;
    res.distance = max_depth * (1.0 + bias) - ray_depth;
    res.penetration = ray_depth - min_depth;
    if (*distance_fn).march_behind_surfaces {
        res.valid = res.penetration < (*distance_fn).depth_thickness;
    } else {
        res.valid = true;
    }
    return res;
}

fn intersects(d: DistanceWithPenetration) -> bool {
    return d.distance < 0.0 && d.valid;
}

// Searches the segment from `start` to `end` for the first intersection; true when one was found.
// `hit_t` is then the refined position along the segment and `hit_d` its sample; `miss_t` is the
// last position known to be in front of the surface.
fn hybrid_root_finder_find_root(
    root_finder: ptr<function, HybridRootFinder>,
    start: vec3<f32>,
    end: vec3<f32>,
    distance_fn: ptr<function, DepthRaymarchDistanceFn>,
    hit_t: ptr<function, f32>,
    miss_t: ptr<function, f32>,
    hit_d: ptr<function, DistanceWithPenetration>,
) -> bool {
    let dir = end - start;
    let min_t = (*root_finder).min_t;
    let max_t = (*root_finder).max_t;

    var min_d = distance_with_penetration_zero();
    var max_d = distance_with_penetration_zero();
    var lo_t = min_t;
    var hi_t = max_t;
    var intersected = false;

    let linear_steps = (*root_finder).linear_steps;
    if linear_steps > 0u {
        for (var step = 0u; step < linear_steps; step += 1u) {
            let t = mix(min_t, max_t,
                pow((f32(step) + (*root_finder).jitter) / f32(linear_steps), (*root_finder).linear_march_exponent));
            let d = depth_raymarch_distance_fn_evaluate(distance_fn, start + dir * t);
            if intersects(d) {
                hi_t = t;
                max_d = d;
                intersected = true;
                break;
            }
            lo_t = t;
            min_d = d;
        }
    }

    *miss_t = lo_t;
    *hit_t = lo_t;

    if !intersected {
        return false;
    }

    for (var step = 0u; step < (*root_finder).bisection_steps; step += 1u) {
        let mid_t = (lo_t + hi_t) * 0.5;
        let d = depth_raymarch_distance_fn_evaluate(distance_fn, start + dir * mid_t);
        if intersects(d) {
            hi_t = mid_t;
            max_d = d;
        } else {
            lo_t = mid_t;
            min_d = d;
        }
    }

    if (*root_finder).use_secant {
        let mid_t = mix(lo_t, hi_t, min_d.distance / (min_d.distance - max_d.distance));
        let d = depth_raymarch_distance_fn_evaluate(distance_fn, start + dir * mid_t);
        if abs(d.distance) < min_d.distance * 0.9 && d.valid {
            *hit_t = mid_t;
            *hit_d = d;
        } else {
            *hit_t = hi_t;
            *hit_d = max_d;
        }
        return true;
    }

    *hit_t = hi_t;
    *hit_d = max_d;
    return true;
}

struct DepthRayMarchResult {
    hit: bool,
    // Along the clipped ray, 0 to 1.
    hit_t: f32,
    hit_uv: vec2<f32>,
    // In view-space units.
    hit_penetration: f32,
    // As a fraction of the thickness.
    hit_penetration_frac: f32,
}

struct DepthRayMarch {
    linear_steps: u32,
    linear_march_exponent: f32,
    bisection_steps: u32,
    use_secant: bool,
    jitter: f32,
    // Device coordinates.
    ray_start_cs: vec3<f32>,
    ray_end_cs: vec3<f32>,
    march_behind_surfaces: bool,
    use_sloppy_march: bool,
    // In view-space units.
    depth_thickness_linear_z: f32,
    // In pixels.
    depth_tex_size: vec2<f32>,
}

fn depth_ray_march_new_from_depth(depth_tex_size: vec2<f32>) -> DepthRayMarch {
    var res: DepthRayMarch;
    res.jitter = 1.0;
    res.linear_steps = 4u;
    res.bisection_steps = 0u;
    res.linear_march_exponent = 1.0;
    res.depth_tex_size = depth_tex_size;
    res.depth_thickness_linear_z = 1.0;
    res.march_behind_surfaces = false;
    res.use_sloppy_march = false;
    res.use_secant = false;
    res.ray_start_cs = vec3<f32>(0.0);
    res.ray_end_cs = vec3<f32>(0.0);
    return res;
}

fn depth_ray_march_from_cs(raymarch: ptr<function, DepthRayMarch>, v: vec3<f32>) {
    (*raymarch).ray_start_cs = v;
}

// Sets the end point from a clip-space direction, clipping the start into the frustum and the end
// to its boundary (an infinite ray) or to the end point itself, whichever is nearer.
fn depth_ray_march_to_cs_dir_impl(raymarch: ptr<function, DepthRayMarch>, dir_cs: vec4<f32>, infinite: bool) {
    var end_cs = vec4<f32>((*raymarch).ray_start_cs, 1.0) + dir_cs;

    // Perspective divide, never by zero.
    end_cs /= select(-1.0, 1.0, end_cs.w >= 0.0) * max(1e-10, abs(end_cs.w));

    // Clip the start to the frustum, in x and y only.
    var delta_cs = end_cs.xyz - (*raymarch).ray_start_cs;
    let near_edge = select(vec3<f32>(-1.0, -1.0, 0.0), vec3<f32>(1.0), delta_cs < vec3<f32>(0.0));
    let dist_to_near_edge = (near_edge - (*raymarch).ray_start_cs) / delta_cs;
    let max_dist_to_near_edge = max(dist_to_near_edge.x, dist_to_near_edge.y);
    (*raymarch).ray_start_cs += delta_cs * max(0.0, max_dist_to_near_edge);

    // Clip the end.
    delta_cs = end_cs.xyz - (*raymarch).ray_start_cs;
    let far_edge = select(vec3<f32>(-1.0, -1.0, 0.0), vec3<f32>(1.0), delta_cs >= vec3<f32>(0.0));
    let dist_to_far_edge = (far_edge - (*raymarch).ray_start_cs) / delta_cs;
    let min_dist_to_far_edge = min(min(dist_to_far_edge.x, dist_to_far_edge.y), dist_to_far_edge.z);

    if infinite {
        delta_cs *= min_dist_to_far_edge;
    } else {
        delta_cs *= min(1.0, min_dist_to_far_edge);
    }

    (*raymarch).ray_end_cs = (*raymarch).ray_start_cs + delta_cs;
}

fn depth_ray_march_to_cs(raymarch: ptr<function, DepthRayMarch>, end_cs: vec3<f32>) {
    let dir = vec4<f32>(end_cs - (*raymarch).ray_start_cs, 0.0) * sign(end_cs.z);
    depth_ray_march_to_cs_dir_impl(raymarch, dir, false);
}

fn depth_ray_march_to_cs_dir(raymarch: ptr<function, DepthRayMarch>, dir: vec4<f32>) {
    depth_ray_march_to_cs_dir_impl(raymarch, dir, true);
}

fn depth_ray_march_to_ws_dir(raymarch: ptr<function, DepthRayMarch>, dir: vec3<f32>) {
    depth_ray_march_to_cs_dir_impl(raymarch, direction_world_to_clip(dir), true);
}

fn depth_ray_march_to_ws(raymarch: ptr<function, DepthRayMarch>, end: vec3<f32>) {
    depth_ray_march_to_cs(raymarch, position_world_to_ndc(end));
}

fn depth_ray_march_march(raymarch: ptr<function, DepthRayMarch>) -> DepthRayMarchResult {
    var res = DepthRayMarchResult(false, 0.0, vec2<f32>(0.0), 0.0, 0.0);

    let ray_start_uv = ndc_to_uv((*raymarch).ray_start_cs.xy);
    let ray_end_uv = ndc_to_uv((*raymarch).ray_end_cs.xy);

    let ray_uv_delta = ray_end_uv - ray_start_uv;
    let ray_len_px = length(ray_uv_delta * (*raymarch).depth_tex_size);

    // At least 2 steps, at most one per pixel of ray length.
    let min_px_per_step = 1u;
    let step_count = max(2, min(i32((*raymarch).linear_steps), i32(floor(ray_len_px / f32(min_px_per_step)))));

    let linear_z_to_scaled_linear_z = 1.0 / perspective_camera_near();
    let depth_thickness = (*raymarch).depth_thickness_linear_z * linear_z_to_scaled_linear_z;

    var distance_fn: DepthRaymarchDistanceFn;
    distance_fn.depth_tex_size = (*raymarch).depth_tex_size;
    distance_fn.march_behind_surfaces = (*raymarch).march_behind_surfaces;
    distance_fn.depth_thickness = depth_thickness;
    distance_fn.use_sloppy_march = (*raymarch).use_sloppy_march;

    var hit: DistanceWithPenetration;
    var hit_t = 0.0;
    var miss_t = 0.0;
    var root_finder = hybrid_root_finder_new_with_linear_steps(u32(step_count));
    root_finder.bisection_steps = (*raymarch).bisection_steps;
    root_finder.use_secant = (*raymarch).use_secant;
    root_finder.linear_march_exponent = (*raymarch).linear_march_exponent;
    root_finder.jitter = (*raymarch).jitter;
    let intersected = hybrid_root_finder_find_root(&root_finder, (*raymarch).ray_start_cs, (*raymarch).ray_end_cs,
        &distance_fn, &hit_t, &miss_t, &hit);

    if intersected && hit.penetration < depth_thickness && hit.distance < depth_thickness {
        res.hit = true;
        res.hit_t = hit_t;
        res.hit_uv = mix(ray_start_uv, ray_end_uv, res.hit_t);
        res.hit_penetration = hit.penetration / linear_z_to_scaled_linear_z;
        res.hit_penetration_frac = hit.penetration / depth_thickness;
        return res;
    }

    res.hit_t = miss_t;
    res.hit_uv = mix(ray_start_uv, ray_end_uv, res.hit_t);
    return res;
}
