#define_import_path kelvra_pbr::rgb9e5

// Shared-exponent colour packing: three unsigned 9-bit mantissas (red in bits 0-8, green 9-17,
// blue 18-26) with one 5-bit exponent (bits 27-31, bias 15) in a u32. Non-negative values from 0
// to MAX_RGB9E5_ only; the largest channel keeps 9 bits of precision, the others share its scale.

const RGB9E5_EXPONENT_BITS = 5u;
const RGB9E5_MANTISSA_BITS = 9;
const RGB9E5_MANTISSA_BITSU = 9u;
const RGB9E5_EXP_BIAS = 15;
const RGB9E5_MAX_VALID_BIASED_EXP = 31u;

const MAX_RGB9E5_EXP = 16u;
const RGB9E5_MANTISSA_VALUES = 512;
const MAX_RGB9E5_MANTISSA = 511;
const MAX_RGB9E5_MANTISSAU = 511u;
// The largest encodable value: 511 / 512 × 2^16.
const MAX_RGB9E5_ = 65408.0;
const EPSILON_RGB9E5_ = 0.000000059604645;

// The unbiased exponent field of `x`: floor(log2(x)) for a normal positive `x`, −127 for zero.
fn floor_log2_(x: f32) -> i32 {
    let f = bitcast<u32>(x);
    let biasedexponent = (f & 0x7F800000u) >> 23u;
    return i32(biasedexponent) - 127;
}

// 2^`e` exactly, for `e` from −126 to 127 (the exponents used here stay within −24 to 7).
fn exact_exp2_(e: i32) -> f32 {
    return bitcast<f32>(u32(e + 127) << 23u);
}

fn vec3_to_rgb9e5_(rgb_in: vec3<f32>) -> u32 {
    let rgb = clamp(rgb_in, vec3<f32>(0.0), vec3<f32>(MAX_RGB9E5_));

    let maxrgb = max(rgb.r, max(rgb.g, rgb.b));
    var exp_shared = max(-RGB9E5_EXP_BIAS - 1, floor_log2_(maxrgb)) + 1 + RGB9E5_EXP_BIAS;
    var denom = exact_exp2_(exp_shared - RGB9E5_EXP_BIAS - RGB9E5_MANTISSA_BITS);

    // Rounding the largest channel can carry it out of 9 bits: take the next exponent.
    let maxm = i32(floor(maxrgb / denom + 0.5));
    if (maxm == RGB9E5_MANTISSA_VALUES) {
        denom *= 2.0;
        exp_shared += 1;
    }

    let n = vec3<u32>(floor(rgb / denom + 0.5));
    return (u32(exp_shared) << 27u) | (n.b << 18u) | (n.g << 9u) | n.r;
}

// `bits` bits of `value` from bit `offset` on.
fn extract_bits(value: u32, offset: u32, bits: u32) -> u32 {
    let mask = (1u << bits) - 1u;
    return (value >> offset) & mask;
}

fn rgb9e5_to_vec3_(v: u32) -> vec3<f32> {
    let exponent = i32(extract_bits(v, 27u, RGB9E5_EXPONENT_BITS)) - RGB9E5_EXP_BIAS - RGB9E5_MANTISSA_BITS;
    let scale = exact_exp2_(exponent);
    return vec3<f32>(
        f32(extract_bits(v, 0u, RGB9E5_MANTISSA_BITSU)),
        f32(extract_bits(v, 9u, RGB9E5_MANTISSA_BITSU)),
        f32(extract_bits(v, 18u, RGB9E5_MANTISSA_BITSU))
    ) * scale;
}
