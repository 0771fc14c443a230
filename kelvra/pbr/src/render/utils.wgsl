#define_import_path kelvra_pbr::utils

#import kelvra_pbr::rgb9e5
#import kelvra_render::maths::{PI, PI_2, orthonormalize}

// ---- Random numbers ------------------------------------------------------------------------------
// All over a state the caller holds, with wrapping 32-bit arithmetic.

// White noise without spatial correlation: one step of a permuted congruential generator.
fn rand_u(state: ptr<function, u32>) -> u32 {
    *state = *state * 747796405u + 2891336453u;
    let word = ((*state >> ((*state >> 28u) + 4u)) ^ *state) * 277803737u;
    return (word >> 22u) ^ word;
}

// The hash times the float with bit pattern 0x2f800004, a little above 2^-32: from 0 to 1, except
// that the few hashes that round to 2^32 as floats give 1 + 2^-21.
fn rand_f(state: ptr<function, u32>) -> f32 {
    *state = *state * 747796405u + 2891336453u;
    let word = ((*state >> ((*state >> 28u) + 4u)) ^ *state) * 277803737u;
    return f32((word >> 22u) ^ word) * bitcast<f32>(0x2f800004u);
}

fn rand_vec2f(state: ptr<function, u32>) -> vec2<f32> {
    let x = rand_f(state);
    let y = rand_f(state);
    return vec2<f32>(x, y);
}

// In [0, n); 0 for n = 0 (the state still advances).
fn rand_range_u(n: u32, state: ptr<function, u32>) -> u32 {
    return rand_u(state) % max(n, 1u);
}

// ---- Coordinates and packing ---------------------------------------------------------------------

// `position` in a viewport (x, y of its origin, width, height) as UV.
fn coords_to_viewport_uv(position: vec2<f32>, viewport: vec4<f32>) -> vec2<f32> {
    return (position - viewport.xy) / viewport.zw;
}

// A direction on the octahedron unfolded to the unit square. The zero vector encodes as +z.
fn octahedral_encode(v: vec3<f32>) -> vec2<f32> {
    let l1 = abs(v.x) + abs(v.y) + abs(v.z);
    let n = select(vec3<f32>(0.0, 0.0, 1.0), v / l1, l1 > 0.0);
    let octahedral_wrap = (1.0 - abs(n.yx)) * select(vec2<f32>(-1.0), vec2<f32>(1.0), n.xy > vec2<f32>(0.0));
    let n_xy = select(octahedral_wrap, n.xy, n.z >= 0.0);
    return n_xy * 0.5 + 0.5;
}

// The unit direction of a point of the unit square.
fn octahedral_decode(v: vec2<f32>) -> vec3<f32> {
    let f = v * 2.0 - 1.0;
    return octahedral_decode_signed(f);
}

// The unit direction of a point of [-1, 1]².
fn octahedral_decode_signed(v: vec2<f32>) -> vec3<f32> {
    var n = vec3<f32>(v.xy, 1.0 - abs(v.x) - abs(v.y));
    let t = saturate(-n.z);
    let w = select(vec2<f32>(t), vec2<f32>(-t), n.xy >= vec2<f32>(0.0));
    n = vec3<f32>(n.xy + w, n.z);
    return normalize(n);
}

// ---- Noise and low-discrepancy sequences ---------------------------------------------------------

// In [0, 1), changing with the frame and repeating every 64 frames.
fn interleaved_gradient_noise(pixel_coordinates: vec2<f32>, frame: u32) -> f32 {
    let xy = pixel_coordinates + 5.588238 * f32(frame % 64u);
    return fract(52.9829189 * fract(0.06711056 * xy.x + 0.00583715 * xy.y));
}

// Point `i` of an `n`-point Hammersley set; an empty set's first coordinate is 0.
fn hammersley_2d(i: u32, n: u32) -> vec2<f32> {
    let x = select(0.0, f32(i) / f32(n), n != 0u);
    return vec2<f32>(x, f32(reverseBits(i)) * 2.3283064365386963e-10);
}

// A spiral of decreasing radius, for blur and shadow filter taps.
const SPIRAL_OFFSET_0_ = vec2<f32>(-0.7071,  0.7071);
const SPIRAL_OFFSET_1_ = vec2<f32>(-0.0000, -0.8750);
const SPIRAL_OFFSET_2_ = vec2<f32>( 0.5303,  0.5303);
const SPIRAL_OFFSET_3_ = vec2<f32>(-0.6250, -0.0000);
const SPIRAL_OFFSET_4_ = vec2<f32>( 0.3536, -0.3536);
const SPIRAL_OFFSET_5_ = vec2<f32>(-0.0000,  0.3750);
const SPIRAL_OFFSET_6_ = vec2<f32>(-0.1768, -0.1768);
const SPIRAL_OFFSET_7_ = vec2<f32>( 0.1250,  0.0000);

// ---- Hemisphere and disk sampling ----------------------------------------------------------------

// The unit normal plus a random unit vector: cosine-weighted about the normal once normalized.
fn sample_cosine_hemisphere(normal: vec3<f32>, rng: ptr<function, u32>) -> vec3<f32> {
    let cos_theta = 1.0 - 2.0 * rand_f(rng);
    let phi = PI_2 * rand_f(rng);
    let sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
    let x = sin_theta * cos(phi);
    let y = sin_theta * sin(phi);
    let z = cos_theta;
    return normal + vec3<f32>(x, y, z);
}

// A direction uniformly distributed over the hemisphere about the unit `normal`.
fn sample_uniform_hemisphere(normal: vec3<f32>, rng: ptr<function, u32>) -> vec3<f32> {
    let cos_theta = rand_f(rng);
    let phi = PI_2 * rand_f(rng);
    let sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
    let x = sin_theta * cos(phi);
    let y = sin_theta * sin(phi);
    let z = cos_theta;
    return orthonormalize(normal) * vec3<f32>(x, y, z);
}

fn uniform_hemisphere_inverse_pdf() -> f32 {
    return PI_2;
}

// A point of the disk of `disk_radius` about the origin, by the concentric square-to-disk mapping.
fn sample_disk(disk_radius: f32, rng: ptr<function, u32>) -> vec2<f32> {
    let ab = 2.0 * rand_vec2f(rng) - 1.0;
    let a = ab.x;
    var b = ab.y;
    if (b == 0.0) {
        b = 1.0;
    }

    var phi: f32;
    var r: f32;
    if (a * a > b * b) {
        r = disk_radius * a;
        phi = (PI / 4.0) * (b / a);
    } else {
        r = disk_radius * b;
        phi = (PI / 2.0) - (PI / 4.0) * (a / b);
    }

    return vec2<f32>(r * cos(phi), r * sin(phi));
}

// ---- Cube faces ----------------------------------------------------------------------------------
// Faces 0 to 5 are +X, -X, +Y, -Y, +Z, -Z.

struct CubeUV {
    uv: vec2<f32>,
    face: u32,
}

// The unit direction through `uv` of `face`; the zero vector for a face above 5.
fn sample_cube_dir(uv: vec2<f32>, face: u32) -> vec3<f32> {
    let c = 2.0 * uv - 1.0;

    var direction: vec3<f32>;
    switch face {
        case 0u: { direction = vec3<f32>(1.0, -c.y, -c.x); }
        case 1u: { direction = vec3<f32>(-1.0, -c.y, c.x); }
        case 2u: { direction = vec3<f32>(c.x, 1.0, c.y); }
        case 3u: { direction = vec3<f32>(c.x, -1.0, -c.y); }
        case 4u: { direction = vec3<f32>(c.x, -c.y, 1.0); }
        case 5u: { direction = vec3<f32>(-c.x, -c.y, -1.0); }
        default: { return vec3<f32>(0.0); }
    }
    return normalize(direction);
}

// The face and UV that `dir` passes through, the inverse of `sample_cube_dir`; ties between axes
// go to X, then Y.
fn dir_to_cube_uv(dir: vec3<f32>) -> CubeUV {
    let abs_dir = abs(dir);
    var face: u32;
    var uv: vec2<f32>;
    if (abs_dir.x >= abs_dir.y && abs_dir.x >= abs_dir.z) {
        if (dir.x > 0.0) {
            face = 0u;
            uv = vec2<f32>(-dir.z, -dir.y) / dir.x;
        } else {
            // The zero vector lands here, at the face's centre.
            face = 1u;
            uv = vec2<f32>(dir.z, -dir.y) / max(abs_dir.x, 1.17549435e-38);
        }
    } else if (abs_dir.y >= abs_dir.z) {
        if (dir.y > 0.0) {
            face = 2u;
            uv = vec2<f32>(dir.x, dir.z) / dir.y;
        } else {
            face = 3u;
            uv = vec2<f32>(dir.x, -dir.z) / abs_dir.y;
        }
    } else {
        if (dir.z > 0.0) {
            face = 4u;
            uv = vec2<f32>(dir.x, -dir.y) / dir.z;
        } else {
            face = 5u;
            uv = vec2<f32>(-dir.x, -dir.y) / abs_dir.z;
        }
    }
    return CubeUV(uv * 0.5 + 0.5, face);
}
