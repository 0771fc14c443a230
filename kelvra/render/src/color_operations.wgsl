#define_import_path kelvra_render::color_operations

#import kelvra_render::maths::FRAC_PI_3

// HSV to RGB: the hue in radians in [0, 2π), saturation, value and the result in [0, 1].
fn hsv_to_rgb(hsv: vec3<f32>) -> vec3<f32> {
    let n = vec3<f32>(5.0, 3.0, 1.0);
    let k = (n + hsv.x / FRAC_PI_3) % 6.0;
    return hsv.z - hsv.z * hsv.y * max(vec3<f32>(0.0), min(k, min(4.0 - k, vec3<f32>(1.0))));
}

// RGB to HSV, the inverse of `hsv_to_rgb`. A grey colour has no hue: it gets hue 0 rather than the
// NaN of dividing by its zero chroma, which `hsv_to_rgb` would carry into the colour on drivers whose
// min and max pass a NaN on; its saturation is 0 and its value the grey level.
fn rgb_to_hsv(rgb: vec3<f32>) -> vec3<f32> {
    let x_max = max(rgb.r, max(rgb.g, rgb.b));
    let x_min = min(rgb.r, min(rgb.g, rgb.b));
    let c = x_max - x_min;
    var swizzle = vec3<f32>(0.0);
    if x_max == rgb.r {
        swizzle = vec3<f32>(rgb.gb, 0.0);
    } else if x_max == rgb.g {
        swizzle = vec3<f32>(rgb.br, 2.0);
    } else {
        swizzle = vec3<f32>(rgb.rg, 4.0);
    }
    let h = select(0.0, FRAC_PI_3 * (((swizzle.x - swizzle.y) / c + swizzle.z) % 6.0), c > 0.0);
    var s = 0.0;
    if x_max > 0.0 {
        s = c / x_max;
    }
    return vec3<f32>(h, s, x_max);
}
