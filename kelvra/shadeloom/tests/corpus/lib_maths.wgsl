#define_import_path kelvra_render::maths

const PI: f32 = 3.141592653589793;
const HALF_PI: f32 = 1.5707963267948966;

fn saturate(x: f32) -> f32 {
    return clamp(x, 0.0, 1.0);
}

fn sqr(x: f32) -> f32 {
    return x * x;
}

fn luminance(c: vec3<f32>) -> f32 {
    return dot(c, vec3<f32>(0.2126, 0.7152, 0.0722));
}
