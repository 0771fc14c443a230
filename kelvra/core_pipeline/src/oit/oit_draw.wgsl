#define_import_path kelvra_core_pipeline::oit

#ifdef OIT_ENABLED
#import kelvra_pbr::mesh_view_bindings::{view, oit_layers, oit_layer_ids, oit_settings}
#import kelvra_pbr::rgb9e5::vec3_to_rgb9e5_
#endif

#ifdef OIT_ENABLED
// Appends a transparent fragment to its pixel's list: the pixel's counter hands out the slot, and
// the k-th fragment of pixel p lives at element p + k * (viewport width * height) of the layers. A
// fragment below the alpha threshold, or past the layer count, is dropped; the counter of a full
// pixel is put back to the layer count so that it never runs past it.
//
// The pixel index and the plane size are computed in integers, so they stay exact in views of any
// size; the resolve shader computes them the same way.
fn oit_draw(position: vec4f, color: vec4f) {
    if color.a < oit_settings.alpha_threshold {
        return;
    }
    let width = u32(view.viewport.z);
    let plane_size = width * u32(view.viewport.w);
    let pixel_index = u32(floor(position.x)) + u32(floor(position.y)) * width;

    let slot = atomicAdd(&oit_layer_ids[pixel_index], 1);
    if slot >= oit_settings.layers_count {
        atomicStore(&oit_layer_ids[pixel_index], oit_settings.layers_count);
        return;
    }
    let layer_index = pixel_index + u32(slot) * plane_size;
    oit_layers[layer_index] = vec2(vec3_to_rgb9e5_(color.rgb), pack_24bit_depth_8bit_alpha(position.z, color.a));
}
#endif

// Depth in the low 24 bits and alpha in the high 8, each rounded to nearest after clamping to 0..1.
fn pack_24bit_depth_8bit_alpha(depth: f32, alpha: f32) -> u32 {
    let depth_bits = u32(saturate(depth) * f32(0xFFFFFFu) + 0.5);
    let alpha_bits = u32(saturate(alpha) * f32(0xFFu) + 0.5);
    return (depth_bits & 0xFFFFFFu) | ((alpha_bits & 0xFFu) << 24u);
}

// The inverse of `pack_24bit_depth_8bit_alpha`: x the depth, y the alpha.
fn unpack_24bit_depth_8bit_alpha(packed: u32) -> vec2<f32> {
    let depth_bits = packed & 0xFFFFFFu;
    let alpha_bits = (packed >> 24u) & 0xFFu;
    return vec2(f32(depth_bits) / f32(0xFFFFFFu), f32(alpha_bits) / f32(0xFFu));
}
