#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_core_pipeline::oit::unpack_24bit_depth_8bit_alpha
#import kelvra_pbr::rgb9e5::rgb9e5_to_vec3_
#import kelvra_render::view::View

@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(1) var<storage, read_write> layers: array<vec2<u32>>;
@group(0) @binding(2) var<storage, read_write> layer_ids: array<atomic<i32>>;

@group(1) @binding(0) var depth: texture_depth_2d;

struct OitFragment {
    color: vec3<f32>,
    alpha: f32,
    depth: f32,
}

// The pixel's stored fragments, read back and sorted nearest first.
var<private> fragment_list: array<OitFragment, #{LAYER_COUNT}>;

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    // The same integer indexing as the fragments were stored with.
    let width = u32(view.viewport.z);
    let plane_size = width * u32(view.viewport.w);
    let pixel_index = u32(floor(in.position.x)) + u32(floor(in.position.y)) * width;

    let count = atomicLoad(&layer_ids[pixel_index]);
    if count == 0 {
        reset_pixel(pixel_index);
        discard;
    }
    let opaque_depth = textureLoad(depth, vec2<i32>(in.position.xy), 0);
    let result = sort_and_blend(pixel_index, plane_size, count, opaque_depth);
    reset_pixel(pixel_index);
    return result;
}

// The next transparent pass (of this view or the next one sharing the buffers) starts from empty
// lists. The layers themselves are never cleared: elements at or above a counter are never read.
fn reset_pixel(pixel_index: u32) {
    atomicStore(&layer_ids[pixel_index], 0);
}

// Blends the pixel's fragments front to back, nearest first, stopping at the first one behind the
// opaque surface or once the result is fully opaque. `stored_count` is the pixel's counter as the
// fragment stage loaded it. The result is premultiplied.
fn sort_and_blend(pixel_index: u32, plane_size: u32, stored_count: i32, opaque_depth: f32) -> vec4<f32> {
    // A counter never exceeds the layer count once the transparent pass is done; the clamp keeps a
    // stray value from reading past the list.
    let count = min(u32(max(stored_count, 0)), u32(#{LAYER_COUNT}));
    for (var i = 0u; i < count; i += 1u) {
        let stored = layers[pixel_index + i * plane_size];
        let depth_alpha = unpack_24bit_depth_8bit_alpha(stored.y);
        fragment_list[i] = OitFragment(rgb9e5_to_vec3_(stored.x), depth_alpha.y, depth_alpha.x);
    }

    // Bubble sort, greatest depth first; fragments of equal depth keep their slot order.
    for (var end = count; end > 1u; end -= 1u) {
        for (var j = 0u; j + 1u < end; j += 1u) {
            if fragment_list[j].depth < fragment_list[j + 1u].depth {
                let nearer = fragment_list[j + 1u];
                fragment_list[j + 1u] = fragment_list[j];
                fragment_list[j] = nearer;
            }
        }
    }

    var accumulated = vec4<f32>(0.0);
    for (var i = 0u; i < count; i += 1u) {
        let entry = fragment_list[i];
        if entry.depth < opaque_depth {
            break;
        }
        let premultiplied = vec4<f32>(entry.color * entry.alpha, entry.alpha);
        accumulated = vec4<f32>(
            accumulated.rgb + (1.0 - accumulated.a) * premultiplied.rgb,
            accumulated.a + (1.0 - accumulated.a) * premultiplied.a,
        );
        if accumulated.a == 1.0 {
            break;
        }
    }
    return accumulated;
}
