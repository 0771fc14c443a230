// The occlusion pass: for each pixel, `SLICE_COUNT` screen-space directions spread over half a turn,
// each stepped `SAMPLES_PER_SLICE_SIDE` times on both sides of the pixel. Every depth sample marks
// the angular sectors it hides (between its front and a point `thickness` behind it) in a 32-bit
// mask per slice; the visibility is the share of unmarked sectors, never below 0.03. It also writes
// each pixel's edge weights towards its four neighbours for the denoiser.

#import kelvra_render::view::View
#import kelvra_render::globals::Globals
#import kelvra_render::maths::{PI, HALF_PI, fast_acos}

@group(0) @binding(0) var preprocessed_depth: texture_2d<f32>;
@group(0) @binding(1) var normals: texture_2d<f32>;
@group(0) @binding(2) var hilbert_index_lut: texture_2d<u32>;
@group(0) @binding(3) var ambient_occlusion: texture_storage_2d<r16float, write>;
@group(0) @binding(4) var depth_differences: texture_storage_2d<r32uint, write>;
@group(0) @binding(5) var<uniform> globals: Globals;
@group(0) @binding(6) var<uniform> thickness: f32;

@group(1) @binding(0) var point_clamp_sampler: sampler;
@group(1) @binding(1) var linear_clamp_sampler: sampler;
@group(1) @binding(2) var<uniform> view: View;

// The pixel's depth, after storing its edge weights (left, right, top, bottom; 1 for a continuous
// surface, 0 across a depth step). A pixel with nothing rendered (depth 0) has no edges at all, so
// the denoiser neither takes from it nor gives to it.
fn calculate_neighboring_depth_differences(pixel_coordinates: vec2<i32>) -> f32 {
    let uv = vec2<f32>(pixel_coordinates) / view.viewport.zw;
    let depths_upper_left = textureGather(0, preprocessed_depth, point_clamp_sampler, uv);
    let depths_bottom_right = textureGather(0, preprocessed_depth, point_clamp_sampler, uv, vec2<i32>(1i, 1i));
    let depth_center = depths_upper_left.y;
    let depth_left = depths_upper_left.x;
    let depth_top = depths_upper_left.z;
    let depth_bottom = depths_bottom_right.x;
    let depth_right = depths_bottom_right.z;

    var edge_info = vec4<f32>(depth_left, depth_right, depth_top, depth_bottom) - depth_center;
    let slope_left_right = (edge_info.y - edge_info.x) * 0.5;
    let slope_top_bottom = (edge_info.w - edge_info.z) * 0.5;
    let edge_info_slope_adjusted =
        edge_info + vec4<f32>(slope_left_right, -slope_left_right, slope_top_bottom, -slope_top_bottom);
    edge_info = min(abs(edge_info), abs(edge_info_slope_adjusted));
    let bias = 0.25;
    let scale = depth_center * 0.011;
    if depth_center > 0.0 {
        edge_info = saturate((1.0 + bias) - edge_info / scale);
    } else {
        edge_info = vec4<f32>(0.0);
    }

    textureStore(depth_differences, pixel_coordinates, vec4<u32>(pack4x8unorm(edge_info), 0u, 0u, 0u));
    return depth_center;
}

fn load_normal_view_space(uv: vec2<f32>) -> vec3<f32> {
    var world_normal = textureSampleLevel(normals, point_clamp_sampler, uv, 0.0).xyz;
    world_normal = (world_normal * 2.0) - 1.0;
    let view_from_world = mat3x3<f32>(
        view.view_from_world[0].xyz,
        view.view_from_world[1].xyz,
        view.view_from_world[2].xyz,
    );
    return view_from_world * world_normal;
}

fn reconstruct_view_space_position(depth: f32, uv: vec2<f32>) -> vec3<f32> {
    let clip_xy = vec2<f32>(uv.x * 2.0 - 1.0, 1.0 - 2.0 * uv.y);
    let t = view.view_from_clip * vec4<f32>(clip_xy, depth, 1.0);
    return t.xyz / t.w;
}

fn load_and_reconstruct_view_space_position(uv: vec2<f32>, sample_mip_level: f32) -> vec3<f32> {
    let depth = textureSampleLevel(preprocessed_depth, linear_clamp_sampler, uv, sample_mip_level).r;
    return reconstruct_view_space_position(depth, uv);
}

// Two numbers of the R2 sequence from the pixel's Hilbert index; with temporal jitter the index
// moves on every frame and comes back after 64.
fn load_noise(pixel_coordinates: vec2<i32>) -> vec2<f32> {
    var index = textureLoad(hilbert_index_lut, pixel_coordinates % 64i, 0i).r;
#ifdef TEMPORAL_JITTER
    index += 288u * (globals.frame_count % 64u);
#endif
    return fract(0.5 + f32(index) * vec2<f32>(0.75487766624669276005, 0.5698402909980532659114));
}

// Marks the sectors whose centres lie between `min_horizon` and `max_horizon` (fractions of the
// half turn) among `sectors`; sectors past the 32nd are dropped. A sample in the pixel's own
// tangent plane lies on the border of the half turn, where the error of the arc cosines (up to
// 0.01 radians) puts it a little inside or outside: by the centres it marks nothing either way.
fn update_sectors(min_horizon: f32, max_horizon: f32, sectors: f32, bitmask: u32) -> u32 {
    let start_horizon = min(u32(floor(min_horizon * sectors + 0.5)), 32u);
    let end_horizon = min(u32(floor(max_horizon * sectors + 0.5)), 32u);
    let angle_horizon = select(0u, end_horizon - start_horizon, end_horizon > start_horizon);
    return insertBits(bitmask, 0xFFFFFFFFu, start_horizon, min(angle_horizon, 32u - start_horizon));
}

fn process_sample(
    delta_position: vec3<f32>,
    view_vec: vec3<f32>,
    sampling_direction: f32,
    n: vec2<f32>,
    sectors: f32,
    bitmask: ptr<function, u32>,
) {
    let delta_position_back_face = delta_position - (view_vec * thickness);
    // A cosine of unit vectors can round past +-1; the arc cosine would then be NaN, and a NaN
    // horizon sets sectors the slice does not have.
    var front_back_horizon = vec2<f32>(
        fast_acos(clamp(dot(normalize(delta_position), view_vec), -1.0, 1.0)),
        fast_acos(clamp(dot(normalize(delta_position_back_face), view_vec), -1.0, 1.0)),
    );
    // The angles are radians from the view vector; `n` and the sectors are fractions of the half
    // turn, so the angles are taken as fractions of it too.
    front_back_horizon = saturate(n - vec2<f32>(sampling_direction) * front_back_horizon * (1.0 / PI));
    if sampling_direction >= 0.0 {
        front_back_horizon = front_back_horizon.yx;
    }
    *bitmask = update_sectors(front_back_horizon.x, front_back_horizon.y, sectors, *bitmask);
}

fn in_view(uv: vec2<f32>) -> bool {
    return all(uv >= vec2<f32>(0.0)) && all(uv <= vec2<f32>(1.0));
}

@compute
@workgroup_size(8, 8, 1)
fn ssao(@builtin(global_invocation_id) global_id: vec3<u32>) {
    let slice_count = f32(#{SLICE_COUNT});
    let samples_per_slice_side = f32(#{SAMPLES_PER_SLICE_SIDE});
    let effect_radius = 0.5 * 1.457;

    let pixel_coordinates = vec2<i32>(global_id.xy);
    let uv = (vec2<f32>(pixel_coordinates) + 0.5) / view.viewport.zw;

    var pixel_depth = calculate_neighboring_depth_differences(pixel_coordinates);
    pixel_depth += 0.00001;

    let pixel_position = reconstruct_view_space_position(pixel_depth, uv);
    let pixel_normal = load_normal_view_space(uv);
    let view_vec = normalize(-pixel_position);

    let noise = load_noise(pixel_coordinates);
    let sample_scale = (-0.5 * effect_radius * view.clip_from_view[0][0]) / pixel_position.z;

    var occluded_sample_count = 0u;
    for (var slice_t = 0.0; slice_t < slice_count; slice_t += 1.0) {
        let slice = slice_t + noise.x;
        let phi = (PI / slice_count) * slice;
        let omega = vec2<f32>(cos(phi), sin(phi));

        let direction = vec3<f32>(omega.xy, 0.0);
        let orthographic_direction = direction - (dot(direction, view_vec) * view_vec);
        let axis = cross(direction, view_vec);
        let projected_normal = pixel_normal - axis * dot(pixel_normal, axis);
        let projected_normal_length = length(projected_normal);

        let sign_norm = sign(dot(orthographic_direction, projected_normal));
        let cos_norm = saturate(dot(projected_normal, view_vec) / projected_normal_length);
        let n = vec2<f32>((HALF_PI - sign_norm * fast_acos(cos_norm)) * (1.0 / PI));

        var sample_mask = 0u;
        let step = vec2<f32>(omega.x, -omega.y) * sample_scale;
        for (var sample_t = 0.0; sample_t < samples_per_slice_side; sample_t += 1.0) {
            let t = fract(noise.y + (slice_t + sample_t * samples_per_slice_side) * 0.6180339887498948482);
            var s = (sample_t + t) / samples_per_slice_side;
            s *= s;
            let sample_offset = s * step;

            let sample_mip_level = clamp(log2(length(sample_offset * view.viewport.zw)) - 3.3, 0.0, 5.0);
            let sample_uv_1 = uv + sample_offset;
            let sample_uv_2 = uv - sample_offset;
            let sample_position_1 = load_and_reconstruct_view_space_position(sample_uv_1, sample_mip_level);
            let sample_position_2 = load_and_reconstruct_view_space_position(sample_uv_2, sample_mip_level);

            // A sample beyond the view's edge reads the border's depth again, at a place the border
            // does not show (for ground receding to the top, a point standing up out of it): it
            // tells nothing and hides nothing.
            if in_view(sample_uv_1) {
                process_sample(sample_position_1 - pixel_position, view_vec, -1.0, n, samples_per_slice_side * 2.0,
                               &sample_mask);
            }
            if in_view(sample_uv_2) {
                process_sample(sample_position_2 - pixel_position, view_vec, 1.0, n, samples_per_slice_side * 2.0,
                               &sample_mask);
            }
        }
        occluded_sample_count += countOneBits(sample_mask);
    }

    var visibility = 1.0 - f32(occluded_sample_count) / (slice_count * 2.0 * samples_per_slice_side);
    visibility = clamp(visibility, 0.03, 1.0);
    textureStore(ambient_occlusion, pixel_coordinates, vec4<f32>(visibility, 0.0, 0.0, 0.0));
}
