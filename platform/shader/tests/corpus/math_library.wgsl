// Procedural sky and noise helpers that exercise the numeric built-ins: trigonometry, exponentials,
// splitting floats, geometric functions and matrix operations, both at run time and folded in
// constant expressions.

const TAU = 6.283185307179586;
const EIGHTH = 0x1p-3;
const HEX_HALF = 0x0.8p0f;
const SUN_ANGLE = radians(0.53);
const FOLDED = vec4<f32>(sqrt(2.0), exp2(-1.0), log2(8.0), inverseSqrt(4.0));
const FOLDED_MATRIX = transpose(mat2x2<f32>(1.0, 2.0, 3.0, 4.0));
const FOLDED_INT = max(3, abs(-7)) * clamp(12, 0, 10) + (17 % 5) - (1 << 4u);
const_assert FOLDED_INT == 56;
const_assert all(FOLDED_MATRIX[0] == vec2(1.0, 3.0));

struct SkyParams {
    sun_direction: vec3<f32>,
    time: f32,
    rayleigh: vec3<f32>,
    mie_g: f32,
}

@group(0) @binding(0) var<uniform> sky: SkyParams;

@must_use
fn hash(p: vec2<f32>) -> f32 {
    let h = dot(p, vec2(127.1, 311.7));
    return fract(sin(h) * 43758.5453123);
}

fn value_noise(p: vec2<f32>) -> f32 {
    let split = modf(p);
    let i = split.whole;
    let f = split.fract;
    let u = f * f * (3.0 - 2.0 * f);
    let a = hash(i);
    let b = hash(i + vec2(1.0, 0.0));
    let c = hash(i + vec2(0.0, 1.0));
    let d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

fn mie_phase(cos_theta: f32, g: f32) -> f32 {
    let g2 = g * g;
    return (1.0 - g2) / (2.0 * TAU * pow(1.0 + g2 - 2.0 * g * cos_theta, 1.5));
}

fn rotation(angle: f32) -> mat2x2<f32> {
    let c = cos(angle);
    let s = sin(angle);
    return mat2x2<f32>(c, s, -s, c);
}

@fragment
fn fs_sky(@location(0) view_dir: vec3<f32>, @location(1) uv: vec2<f32>) -> @location(0) vec4<f32> {
    let v = normalize(view_dir);
    let cos_theta = dot(v, normalize(sky.sun_direction));
    let elevation = asin(clamp(v.y, -1.0, 1.0));
    let azimuth = atan2(v.z, v.x);
    let sun = smoothstep(cos(SUN_ANGLE), 1.0, cos_theta);
    let rayleigh = sky.rayleigh * (3.0 / (16.0 * 3.14159265)) * (1.0 + cos_theta * cos_theta);
    let mie = mie_phase(cos_theta, sky.mie_g);
    let clouds = value_noise(rotation(sky.time * 0.01) * uv * 8.0) * step(0.0, elevation);
    let exponent = frexp(max(cos_theta, 1e-3));
    let rebuilt = ldexp(exponent.fract, exponent.exp);
    let bend = tan(elevation) * 0.1 + tanh(azimuth) * 0.01 + atan(elevation) + acos(clamp(cos_theta, -1.0, 1.0));
    let hyper = sinh(0.5) + cosh(elevation) + asinh(cos_theta) + acosh(1.0 + abs(cos_theta)) + atanh(0.5 * cos_theta);
    let reflected = reflect(v, vec3(0.0, 1.0, 0.0));
    let refracted = refract(v, vec3(0.0, 1.0, 0.0), 1.0 / 1.33);
    let facing = faceForward(vec3(0.0, 1.0, 0.0), v, reflected);
    let geometry = distance(reflected, refracted) + length(facing) + dot(cross(reflected, facing), v);
    let rounding = round(bend) + ceil(hyper) + floor(mie) + trunc(rebuilt) + sign(azimuth) + fma(sun, 2.0, 1.0);
    let logs = log(1.0 + abs(bend)) + exp(-abs(hyper)) + degrees(elevation) * 0.001 + EIGHTH * HEX_HALF;
    let m3 = mat3x3<f32>(reflected, refracted, facing);
    let det = determinant(m3) + determinant(transpose(m3) * m3) + FOLDED.x * FOLDED_MATRIX[1][0];
    var color = rayleigh + vec3(mie * 0.1 + sun) + vec3(clouds);
    color = color * (1.0 + 0.0 * (geometry + rounding + logs + det));
    color = min(max(color, vec3(0.0)), vec3(64.0));
    let outer = mat2x2<f32>(uv.x * uv, uv.y * uv);
    return vec4<f32>(color, saturate(outer[0][0] + FOLDED.w));
}
