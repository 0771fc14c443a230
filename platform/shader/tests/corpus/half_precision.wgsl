// Half-precision colour math for a post effect: 16-bit vectors and matrices in function code,
// conversions at the edges, and half literals in constant expressions.

enable f16;

const HALF_WHITE: vec3<f16> = vec3<f16>(1.0h, 1.0h, 1.0h);
const SATURATION = 1.2h;
const CONTRAST: f16 = f16(1.05);

@group(0) @binding(0) var scene: texture_2d<f32>;
@group(0) @binding(1) var scene_sampler: sampler;

fn luminance(c: vec3<f16>) -> f16 {
    return dot(c, vec3<f16>(0.2126h, 0.7152h, 0.0722h));
}

fn adjust(c: vec3<f16>) -> vec3<f16> {
    let grey = vec3<f16>(luminance(c));
    let saturated = mix(grey, c, SATURATION);
    let contrasted = (saturated - 0.5h) * CONTRAST + 0.5h;
    let m = mat3x3<f16>(
        vec3<f16>(1.0h, 0.02h, 0.0h),
        vec3<f16>(0.0h, 0.98h, 0.01h),
        vec3<f16>(0.0h, 0.0h, 1.0h),
    );
    return clamp(m * contrasted, vec3<f16>(0.0h), HALF_WHITE);
}

@fragment
fn fs_main(@location(0) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let color = textureSample(scene, scene_sampler, uv);
    var c = vec3<f16>(color.rgb);
    c = adjust(c);
    let vignette = f16(1.0 - 0.3 * length(uv - 0.5));
    c *= vignette;
    let q = quantizeToF16(color.a);
    return vec4<f32>(vec3<f32>(c), q);
}
