// An edge-detecting anti-aliasing filter: neighbour lumas from offset samples, a search along the
// edge, and derivative-based sharpening under data-dependent branches, which the module-wide
// diagnostic directive allows.

diagnostic(off, derivative_uniformity);

const EDGE_THRESHOLD_MIN: f32 = 0.0312;
const EDGE_THRESHOLD_MAX: f32 = 0.125;
const SEARCH_STEPS = 8u;
const QUALITY = array<f32, 8>(1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 4.0, 8.0);

@group(0) @binding(0) var screen: texture_2d<f32>;
@group(0) @binding(1) var screen_sampler: sampler;

fn luma(c: vec3<f32>) -> f32 {
    return sqrt(dot(c, vec3<f32>(0.299, 0.587, 0.114)));
}

fn luma_at(uv: vec2<f32>, offset: vec2<f32>, texel: vec2<f32>) -> f32 {
    return luma(textureSampleLevel(screen, screen_sampler, uv + offset * texel, 0.0).rgb);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let texel = 1.0 / vec2<f32>(textureDimensions(screen, 0));
    let center = textureSampleLevel(screen, screen_sampler, uv, 0.0);
    let l_center = luma(center.rgb);
    let l_down = luma(textureSampleLevel(screen, screen_sampler, uv, 0.0, vec2<i32>(0, 1)).rgb);
    let l_up = luma(textureSampleLevel(screen, screen_sampler, uv, 0.0, vec2<i32>(0, -1)).rgb);
    let l_left = luma(textureSampleLevel(screen, screen_sampler, uv, 0.0, vec2(-1, 0)).rgb);
    let l_right = luma(textureSampleLevel(screen, screen_sampler, uv, 0.0, vec2(1, 0)).rgb);
    let l_min = min(l_center, min(min(l_down, l_up), min(l_left, l_right)));
    let l_max = max(l_center, max(max(l_down, l_up), max(l_left, l_right)));
    let range = l_max - l_min;
    if range < max(EDGE_THRESHOLD_MIN, l_max * EDGE_THRESHOLD_MAX) {
        return center;
    }
    let horizontal = abs(l_up + l_down - 2.0 * l_center) >= abs(l_left + l_right - 2.0 * l_center);
    let step_length = select(texel.x, texel.y, horizontal);
    let edge_dir = select(vec2<f32>(0.0, 1.0), vec2<f32>(1.0, 0.0), horizontal);
    let gradient = 0.25 * range;
    var end_a = uv;
    var end_b = uv;
    var done_a = false;
    var done_b = false;
    for (var i = 0u; i < SEARCH_STEPS; i++) {
        if !done_a {
            end_a -= edge_dir * texel * QUALITY[i];
            done_a = abs(luma_at(end_a, vec2(0.0), texel) - l_center) >= gradient;
        }
        if !done_b {
            end_b += edge_dir * texel * QUALITY[i];
            done_b = abs(luma_at(end_b, vec2(0.0), texel) - l_center) >= gradient;
        }
        if done_a && done_b {
            break;
        }
    }
    let dist_a = length(uv - end_a);
    let dist_b = length(end_b - uv);
    let pixel_offset = 0.5 - min(dist_a, dist_b) / (dist_a + dist_b);
    let offset_uv = uv + edge_dir.yx * step_length * pixel_offset;
    // Derivatives of the filtered result sharpen along the edge.
    let filtered = textureSample(screen, screen_sampler, offset_uv);
    let sharpen = fwidthFine(filtered.rgb) + abs(dpdxCoarse(filtered.rgb)) + abs(dpdyFine(filtered.g));
    return vec4<f32>(filtered.rgb - sharpen * 0.05, filtered.a);
}
