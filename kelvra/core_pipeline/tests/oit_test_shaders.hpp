#pragma once

// Test-only stand-ins for the two renderer libraries the transparency shaders import, holding only
// what those shaders use: `kelvra_pbr::mesh_view_bindings` (the view at binding 0 and, with
// OIT_ENABLED, the layers, the layer ids and the settings at 26 to 28 of group 0) and
// `kelvra_pbr::rgb9e5` (the shared-exponent colour packing of the rgb9e5ufloat texel layout).

namespace kelvra_core_pipeline::oit_test_shaders {

inline constexpr const char* MESH_VIEW_BINDINGS = R"(
#define_import_path kelvra_pbr::mesh_view_bindings

#import kelvra_render::view::View

@group(0) @binding(0) var<uniform> view: View;

#ifdef OIT_ENABLED
struct OrderIndependentTransparencySettings {
    layers_count: i32,
    alpha_threshold: f32,
}

@group(0) @binding(26) var<storage, read_write> oit_layers: array<vec2<u32>>;
@group(0) @binding(27) var<storage, read_write> oit_layer_ids: array<atomic<i32>>;
@group(0) @binding(28) var<uniform> oit_settings: OrderIndependentTransparencySettings;
#endif
)";

inline constexpr const char* RGB9E5 = R"(
#define_import_path kelvra_pbr::rgb9e5

const EXPONENT_BIAS: i32 = 15;
const MANTISSA_BITS: i32 = 9;
const MAX_VALUE: f32 = 65408.0;

fn floor_log2_(x: f32) -> i32 {
    return i32((bitcast<u32>(x) >> 23u) & 0xFFu) - 127;
}

fn vec3_to_rgb9e5_(rgb_in: vec3<f32>) -> u32 {
    let rgb = clamp(rgb_in, vec3<f32>(0.0), vec3<f32>(MAX_VALUE));
    let largest = max(rgb.r, max(rgb.g, rgb.b));
    var exponent = max(-EXPONENT_BIAS - 1, floor_log2_(largest)) + 1 + EXPONENT_BIAS;
    var scale = exp2(f32(exponent - EXPONENT_BIAS - MANTISSA_BITS));
    if u32(floor(largest / scale + 0.5)) == 512u {
        scale = scale * 2.0;
        exponent = exponent + 1;
    }
    let mantissas = vec3<u32>(floor(rgb / scale + 0.5));
    return (u32(exponent) << 27u) | (mantissas.b << 18u) | (mantissas.g << 9u) | mantissas.r;
}

fn rgb9e5_to_vec3_(packed: u32) -> vec3<f32> {
    let scale = exp2(f32(i32(packed >> 27u) - EXPONENT_BIAS - MANTISSA_BITS));
    return vec3<f32>(f32(packed & 0x1FFu), f32((packed >> 9u) & 0x1FFu), f32((packed >> 18u) & 0x1FFu)) * scale;
}
)";

}  // namespace kelvra_core_pipeline::oit_test_shaders
