#define_import_path kelvra_pbr::ssao_utils

// The ambient visibility `x` of a surface of colour `base_color` once the light it bounces onto
// itself is counted: bright surfaces darken less in their creases.
fn ssao_multibounce(x: f32, base_color: vec3<f32>) -> vec3<f32> {
    let a = 2.0404 * base_color - 0.3324;
    let b = -4.7951 * base_color + 0.6417;
    let c = 2.7552 * base_color + 0.6903;
    return max(vec3<f32>(x), ((x * a + b) * x + c) * x);
}
