// A fullscreen triangle and the tonemapping pass over the HDR target: exposure and the curve come
// from pipeline overrides, the colour matrices are constant expressions.

@id(0) override exposure: f32 = 1.0;
@id(1) override tonemapper: u32 = 1u;
override white_point: f32 = 4.0 * exposure;
override dither: bool = true;

const ACES_INPUT = mat3x3<f32>(
    vec3<f32>(0.59719, 0.07600, 0.02840),
    vec3<f32>(0.35458, 0.90834, 0.13383),
    vec3<f32>(0.04823, 0.01566, 0.83777),
);
const ACES_OUTPUT = mat3x3<f32>(
    vec3(1.60475, -0.10208, -0.00327),
    vec3(-0.53108, 1.10813, -0.07276),
    vec3(-0.07367, -0.00605, 1.07602),
);
const LUMA = vec3(0.2126, 0.7152, 0.0722);
const HALF_LUMA = LUMA * 0.5;
const_assert abs(LUMA.x + LUMA.y + LUMA.z - 1.0) < 1e-6;

struct FullscreenOut {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn fullscreen(@builtin(vertex_index) index: u32) -> FullscreenOut {
    let uv = vec2<f32>(f32(index >> 1u), f32(index & 1u)) * 2.0;
    let clip = vec4<f32>(uv * vec2<f32>(2.0, -2.0) + vec2<f32>(-1.0, 1.0), 0.0, 1.0);
    return FullscreenOut(clip, uv);
}

@group(0) @binding(0) var hdr_texture: texture_2d<f32>;

fn rrt_odt_fit(v: vec3<f32>) -> vec3<f32> {
    let a = v * (v + 0.0245786) - 0.000090537;
    let b = v * (0.983729 * v + 0.4329510) + 0.238081;
    return a / b;
}

fn reinhard_extended(color: vec3<f32>) -> vec3<f32> {
    let l = dot(color, LUMA);
    let scaled = l * (1.0 + l / (white_point * white_point)) / (1.0 + l);
    return color * (scaled / max(l, 1e-5));
}

fn screen_noise(p: vec2<f32>) -> f32 {
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
}

@fragment
fn tonemap(in: FullscreenOut) -> @location(0) vec4<f32> {
    let texel = vec2<i32>(in.position.xy);
    let hdr = textureLoad(hdr_texture, texel, 0);
    var color = hdr.rgb * exposure;
    switch tonemapper {
        case 0u: {
            color = saturate(color);
        }
        case 1u: {
            color = saturate(ACES_OUTPUT * rrt_odt_fit(ACES_INPUT * color));
        }
        default: {
            color = reinhard_extended(color);
        }
    }
    color = pow(color, vec3(1.0 / 2.2));
    if dither {
        color += vec3(screen_noise(in.position.xy) / 255.0) + HALF_LUMA * 0.0;
    }
    return vec4<f32>(color, hdr.a);
}
