#define_import_path kelvra_render::maths

const PI: f32 = 3.141592653589793;      // π
const PI_2: f32 = 6.283185307179586;    // 2π
const HALF_PI: f32 = 1.57079632679;     // π/2
const FRAC_PI_3: f32 = 1.0471975512;    // π/3
const E: f32 = 2.718281828459045;       // exp(1)

// The 2D affine transform whose three columns are the matrix's, as a 3x3 matrix.
fn affine2_to_square(affine: mat3x2<f32>) -> mat3x3<f32> {
    return mat3x3<f32>(
        vec3<f32>(affine[0].xy, 0.0),
        vec3<f32>(affine[1].xy, 0.0),
        vec3<f32>(affine[2].xy, 1.0),
    );
}

// The 3D affine transform held as its three rows, as a 4x4 matrix.
fn affine3_to_square(affine: mat3x4<f32>) -> mat4x4<f32> {
    return transpose(mat4x4<f32>(
        affine[0],
        affine[1],
        affine[2],
        vec4<f32>(0.0, 0.0, 0.0, 1.0),
    ));
}

// Nine floats packed into a 2x4 matrix and one float, unpacked column by column into a 3x3 matrix.
fn mat2x4_f32_to_mat3x3_unpack(a: mat2x4<f32>, b: f32) -> mat3x3<f32> {
    return mat3x3<f32>(
        a[0].xyz,
        vec3<f32>(a[0].w, a[1].xy),
        vec3<f32>(a[1].zw, b),
    );
}

// The linear part of an affine transform: its first three columns, without the translation.
fn affine3_to_mat3x3(affine: mat4x3<f32>) -> mat3x3<f32> {
    return mat3x3<f32>(affine[0].xyz, affine[1].xyz, affine[2].xyz);
}

// The inverse of a 3x3 matrix by its adjugate.
fn inverse_mat3x3(matrix: mat3x3<f32>) -> mat3x3<f32> {
    let tmp0 = cross(matrix[1], matrix[2]);
    let tmp1 = cross(matrix[2], matrix[0]);
    let tmp2 = cross(matrix[0], matrix[1]);
    let inv_det = 1.0 / dot(matrix[2], tmp2);
    return transpose(mat3x3<f32>(tmp0 * inv_det, tmp1 * inv_det, tmp2 * inv_det));
}

// The inverse of an affine transform: the inverse linear part and the translation it undoes.
fn inverse_affine3(affine: mat4x3<f32>) -> mat4x3<f32> {
    let matrix3 = affine3_to_mat3x3(affine);
    let inv_matrix3 = inverse_mat3x3(matrix3);
    return mat4x3<f32>(inv_matrix3[0], inv_matrix3[1], inv_matrix3[2], -(inv_matrix3 * affine[3]));
}

// The upper-left 3x3 part of a 4x4 matrix.
fn mat4x4_to_mat3x3(m: mat4x4<f32>) -> mat3x3<f32> {
    return mat3x3<f32>(m[0].xyz, m[1].xyz, m[2].xyz);
}

// The magnitude of `a` with the sign bit of `b`, negative zero included.
fn copysign(a: f32, b: f32) -> f32 {
    return bitcast<f32>((bitcast<u32>(a) & 0x7FFFFFFFu) | (bitcast<u32>(b) & 0x80000000u));
}

// A right-handed orthonormal basis whose third column is the unit vector `z_normalized`. The CPU
// side builds spot-light view bases with the same formula and must agree with it exactly, which
// is why the sign comes from `copysign` (a sign function would map -0 to 0).
fn orthonormalize(z_normalized: vec3<f32>) -> mat3x3<f32> {
    let s = copysign(1.0, z_normalized.z);
    let a = -1.0 / (s + z_normalized.z);
    let b = z_normalized.x * z_normalized.y * a;
    let x_basis = vec3<f32>(1.0 + s * z_normalized.x * z_normalized.x * a, s * b, -s * z_normalized.x);
    let y_basis = vec3<f32>(b, s + z_normalized.y * z_normalized.y * a, -z_normalized.y);
    return mat3x3<f32>(x_basis, y_basis, z_normalized);
}

// Whether any part of the sphere lies on the positive side of the plane.
fn sphere_intersects_plane_half_space(plane: vec4<f32>, sphere_center: vec4<f32>, sphere_radius: f32) -> bool {
    return dot(plane, sphere_center) + sphere_radius > 0.0;
}

// The distances along a ray to a sphere at the origin, for a ray origin `r` from the centre and the
// cosine `mu` of its zenith angle; (-1, -1) when the ray misses.
fn ray_sphere_intersect(r: f32, mu: f32, sphere_radius: f32) -> vec2<f32> {
    let discriminant = r * r * (mu * mu - 1.0) + sphere_radius * sphere_radius;
    if discriminant < 0.0 {
        return vec2<f32>(-1.0, -1.0);
    }
    let q = -r * mu;
    let root = sqrt(discriminant);
    return vec2<f32>(q - root, q + root);
}

// pow(|color|, power) with the sign of `color`: no NaN for negative input.
fn powsafe(color: vec3<f32>, power: f32) -> vec3<f32> {
    return pow(abs(color), vec3<f32>(power)) * sign(color);
}

// The projection of `lhs` onto `rhs`.
fn project_onto(lhs: vec3<f32>, rhs: vec3<f32>) -> vec3<f32> {
    let other_len_sq_rcp = 1.0 / dot(rhs, rhs);
    return rhs * dot(lhs, rhs) * other_len_sq_rcp;
}

// An arc cosine of first-order accuracy.
fn fast_acos(in_x: f32) -> f32 {
    let x = abs(in_x);
    var res = -0.156583 * x + HALF_PI;
    res *= sqrt(1.0 - x);
    return select(PI - res, res, in_x >= 0.0);
}

// An arc cosine to about 7e-5 radians.
fn fast_acos_4(x: f32) -> f32 {
    let x1 = abs(x);
    let x2 = x1 * x1;
    let x3 = x2 * x1;
    var s = -0.2121144 * x1 + 1.5707288;
    s = 0.0742610 * x2 + s;
    s = -0.0187293 * x3 + s;
    s = sqrt(1.0 - x1) * s;
    return select(PI - s, s, x >= 0.0);
}

// A two-argument arc tangent by a polynomial on the octant; 0 at the origin, where the ratio of
// the octant would be 0 / 0.
fn fast_atan2(y: f32, x: f32) -> f32 {
    var t0 = max(abs(x), abs(y));
    let t1 = min(abs(x), abs(y));
    var t3 = select(t1 / t0, 0.0, t0 == 0.0);
    let t4 = t3 * t3;
    t0 = 0.0872929;
    t0 = t0 * t4 - 0.301895;
    t0 = t0 * t4 + 1.0;
    t3 = t0 * t3;
    t3 = select(t3, (0.5 * PI) - t3, abs(y) > abs(x));
    t3 = select(t3, PI - t3, x < 0.0);
    t3 = select(-t3, t3, y > 0.0);
    return t3;
}
