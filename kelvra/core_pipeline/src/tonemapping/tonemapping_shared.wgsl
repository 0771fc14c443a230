#define_import_path kelvra_core_pipeline::tonemapping

// Placeholder until the operators land.
fn tonemapping_luminance(v: vec3<f32>) -> f32 {
    return dot(v, vec3<f32>(0.2126, 0.7152, 0.0722));
}
