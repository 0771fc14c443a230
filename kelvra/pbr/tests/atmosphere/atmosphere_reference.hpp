/*
 * Evaluates light scattering in a spherical planet's atmosphere, both by marching rays through the
 * medium and by reading precomputed tables. A `Bindings` record carries planet, settings, camera,
 * lights and tables to the functions, which leave it unchanged; the builders at the end return
 * tables that the caller stores back into it. The transmittance table needs just the medium, the
 * multiscattering table reads transmittance, and the sky-view and aerial tables read both through
 * `sample_local_inscattering`. Positions are in metres from the planet centre with +y up, and
 * lookups reduce them to a radius r and the cosine mu between ray and local up. A table's
 * coordinate functions and its texel function must agree on the mapping, or lookups land on the
 * wrong ray.
 */
#pragma once

// A CPU evaluation, in 32-bit floats, of every function of the atmosphere shader library and of the
// four lookup-table passes built on it, for the tests that hold the shaders against it. Each
// function takes the group-0 globals it reads as a `Bindings` record and computes in the order the
// shader does, with the same polynomial arc functions of the render maths library; the tables are
// read with bilinear (trilinear for the aerial volume) filtering at level 0, clamped to the edge,
// the sky-view table repeating along u. Divisions by an extinction use max(extinction, 1e-30), so a
// channel without any medium integrates to 0 instead of 0/0.
//
// The uniform records are plain structs of floats here (defaults of an Earth-like planet), kept free
// of the engine's settings types so that this header depends on nothing but the standard library.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvra_pbr::atmosphere::reference {

// ---- Vectors and matrices ----------------------------------------------------------------------

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct Vec4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

struct UVec2 {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct UVec3 {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
inline Vec2 operator/(Vec2 a, Vec2 b) { return {a.x / b.x, a.y / b.y}; }
inline Vec2 operator+(Vec2 a, float s) { return {a.x + s, a.y + s}; }

// Between two vectors, * and / work component by component, as on the GPU, so per-channel colour
// products need no helper; use dot for a scalar product.
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 operator/(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator*=(Vec3& a, Vec3 b) { return a = a * b; }

inline Vec3 splat3(float s) { return {s, s, s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector has no direction: its length is 0 and the division gives NaN in each component, so
// the argument must have a length.
inline Vec3 normalize(Vec3 a) { return a / length(a); }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3 exp(Vec3 a) { return {std::exp(a.x), std::exp(a.y), std::exp(a.z)}; }
inline Vec3 min(Vec3 a, float s) { return {std::min(a.x, s), std::min(a.y, s), std::min(a.z, s)}; }
inline Vec3 max(Vec3 a, float s) { return {std::max(a.x, s), std::max(a.y, s), std::max(a.z, s)}; }
// True when x, y and z are all under s. The marches use it to stop, so a single channel that still
// transmits light keeps them going.
inline bool all_below(Vec3 a, float s) { return a.x < s && a.y < s && a.z < s; }
inline Vec3 xyz(Vec4 v) { return {v.x, v.y, v.z}; }

inline float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Weighted as two products, which gives exactly a at t = 0 and b at t = 1; the form a + (b - a) *
// t can miss b by rounding.
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// The shader's sign: 0 for 0.
inline float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
inline float fract(float x) { return x - std::floor(x); }
// The edges must differ, since equal edges divide by zero; sample_sun_radiance keeps them apart
// with a minimum half width. Halfway between them t is 0.5 and the result 0.25 * 2 = 0.5.
inline float smoothstep(float edge0, float edge1, float x) {
  const float t = saturate((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

// Column-major, as the GPU's mat4x4<f32>: columns[c] is column c.
struct Mat4 {
  std::array<Vec4, 4> columns{Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec4{0.0f, 1.0f, 0.0f, 0.0f},
                              Vec4{0.0f, 0.0f, 1.0f, 0.0f}, Vec4{0.0f, 0.0f, 0.0f, 1.0f}};
};

// Sums the columns weighted by the components of v. A v with w = 0 drops column 3, the
// translation, which is how directions are transformed below; positions use w = 1.
inline Vec4 operator*(const Mat4& m, Vec4 v) {
  const auto& c = m.columns;
  return {c[0].x * v.x + c[1].x * v.y + c[2].x * v.z + c[3].x * v.w,
          c[0].y * v.x + c[1].y * v.y + c[2].y * v.z + c[3].y * v.w,
          c[0].z * v.x + c[1].z * v.y + c[2].z * v.z + c[3].z * v.w,
          c[0].w * v.x + c[1].w * v.y + c[2].w * v.z + c[3].w * v.w};
}

// ---- Uniform values ----------------------------------------------------------------------------

struct Atmosphere {
  // Radii are in metres from the planet centre. top_radius must exceed bottom_radius, because the
  // table mappings divide by their difference or by sqrt(top^2 - bottom^2), about 1,132 km with
  // these defaults.
  float bottom_radius = 6'360'000.0f;
  float top_radius = 6'460'000.0f;
  Vec3 ground_albedo{0.3f, 0.3f, 0.3f};
  // Reciprocal of the height over which density falls to 1/e, kept positive because
  // sample_atmosphere applies the minus sign. At 8000 m the air has exp(-1), about 0.37, of its
  // ground density.
  float rayleigh_density_exp_scale = 1.0f / 8000.0f;
  // Per metre at ground density, one coefficient per colour channel. The last channel scatters
  // about 5.7 times as strongly as the first.
  Vec3 rayleigh_scattering{5.802e-6f, 1.3558e-5f, 3.31e-5f};
  float mie_density_exp_scale = 1.0f / 1200.0f;
  float mie_scattering = 3.996e-6f;
  float mie_absorption = 4.44e-7f;
  // Must stay strictly between -1 and 1: the denominator in henyey_greenstein reaches zero for g =
  // 1 when looking straight at the light. Positive values favour forward scattering.
  float mie_asymmetry = 0.8f;
  float ozone_layer_altitude = 25'000.0f;
  // Full width of the layer's triangular profile, not half of it: with these values ozone begins
  // at 10 km, peaks at 25 km and ends at 40 km.
  float ozone_layer_width = 30'000.0f;
  Vec3 ozone_absorption{6.5e-7f, 1.881e-6f, 8.5e-8f};
};

// The table sizes serve twice: the builders allocate from them, and the multiscattering, sky-view
// and aerial lookups derive coordinates from them. Changing a size without rebuilding its table
// shifts those lookups.
struct AtmosphereSettings {
  UVec2 transmittance_lut_size{256, 128};
  UVec2 multiscattering_lut_size{32, 32};
  UVec2 sky_view_lut_size{400, 200};
  UVec3 aerial_view_lut_size{32, 32, 32};
  std::uint32_t transmittance_lut_samples = 40;
  std::uint32_t multiscattering_lut_dirs = 64;
  std::uint32_t multiscattering_lut_samples = 20;
  std::uint32_t sky_view_lut_samples = 16;
  std::uint32_t aerial_view_lut_samples = 10;
  // Metres covered by the aerial table in depth, split evenly over its slices: 32,000 m over 32
  // slices gives 1,000 m each. Both the column march and the lookup read it, so a change calls for
  // a rebuild of that table.
  float aerial_view_lut_max_distance = 32'000.0f;
  // Metres per scene unit. It scales the camera position and the result of ndc_to_camera_dist; the
  // planet's radii are in metres already.
  float scene_units_to_m = 1.0f;
  std::uint32_t sky_max_samples = 16;
  std::uint32_t rendering_method = 0;
};

// What the library reads of the view record.
struct View {
  // In scene units, with y = 0 at ground level: get_view_position scales it and then adds
  // bottom_radius to y to measure from the planet centre.
  Vec3 world_position;
  // The inverse projection. Points it produces still need the divide by w.
  Mat4 view_from_clip;
  Mat4 world_from_view;
  float exposure = 1.0f;
};

// What the library reads of one directional light of the light record.
struct DirectionalLight {
  // Unit, toward the light.
  Vec3 direction_to_light{0.0f, 1.0f, 0.0f};
  Vec3 color{1.0f, 1.0f, 1.0f};
  // Full angular width of the disk in radians. With this or the intensity at 0,
  // sample_sun_radiance draws no disk, yet the light still illuminates the medium through its
  // colour.
  float sun_disk_angular_size = 0.0f;
  float sun_disk_intensity = 0.0f;
};

// ---- Tables ------------------------------------------------------------------------------------

// One linear-filtering read of a row of texels: the pair of texel indices and the weight of the
// second, for a coordinate `u` over `size` texels.
struct LinearTap {
  std::uint32_t i0 = 0;
  std::uint32_t i1 = 0;
  float f = 0.0f;
};

inline LinearTap linear_tap(float u, std::uint32_t size, bool repeat) {
  // Texel centres sit at half-integers, hence the shift by 0.5. Over 4 texels u = 0.5 gives x =
  // 1.5, so texels 1 and 2 are read with weight 0.5 each.
  const float x = u * static_cast<float>(size) - 0.5f;
  const float base = std::floor(x);
  LinearTap tap;
  tap.f = x - base;
  const auto n = static_cast<std::int64_t>(size);
  auto index = [&](std::int64_t i) {
    // In C++ the remainder of a negative number is negative, so n is added before the second
    // remainder. Over 4 texels, u = 0 gives x = -0.5 and index -1, which wraps to 3 and blends
    // with texel 0.
    if (repeat) return static_cast<std::uint32_t>(((i % n) + n) % n);
    // Index -1 becomes 0 and index n becomes n - 1, so at an edge both taps name the same texel
    // and the weight has no effect.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, n - 1));
  };
  // The index is signed until it has been wrapped or clamped, because base is -1 for coordinates
  // in the first half texel.
  const auto i = static_cast<std::int64_t>(base);
  tap.i0 = index(i);
  tap.i1 = index(i + 1);
  return tap;
}

inline Vec4 lerp4(Vec4 a, Vec4 b, float t) {
  return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t), mix(a.w, b.w, t)};
}

// A 2D table, texel (x, y) at texels[y * width + x].
struct Table2D {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Vec4> texels;
  // Repeats along u instead of clamping (the sky-view sampler).
  bool repeat_u = false;

  Table2D() = default;
  Table2D(std::uint32_t w, std::uint32_t h, bool repeat = false)
      : width(w), height(h), texels(static_cast<std::size_t>(w) * h), repeat_u(repeat) {}

  // No bounds check: x and y must lie inside the table. The widening to size_t comes before the
  // multiplication, so large tables do not overflow 32 bits.
  Vec4& at(std::uint32_t x, std::uint32_t y) { return texels[static_cast<std::size_t>(y) * width + x]; }
  const Vec4& at(std::uint32_t x, std::uint32_t y) const { return texels[static_cast<std::size_t>(y) * width + x]; }

  Vec4 sample(Vec2 uv) const {
    // Both taps along u are reused for the two rows, then the rows are blended along v. The v axis
    // clamps even in a table that repeats along u, as wrapping it would mix zenith and nadir.
    const LinearTap tu = linear_tap(uv.x, width, repeat_u);
    const LinearTap tv = linear_tap(uv.y, height, false);
    return lerp4(lerp4(at(tu.i0, tv.i0), at(tu.i1, tv.i0), tu.f), lerp4(at(tu.i0, tv.i1), at(tu.i1, tv.i1), tu.f), tv.f);
  }
};

// A 3D table, texel (x, y, z) at texels[(z * height + y) * width + x].
struct Table3D {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  std::vector<Vec4> texels;

  Table3D() = default;
  Table3D(std::uint32_t w, std::uint32_t h, std::uint32_t d)
      : width(w), height(h), depth(d), texels(static_cast<std::size_t>(w) * h * d) {}

  Vec4& at(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return texels[(static_cast<std::size_t>(z) * height + y) * width + x];
  }
  const Vec4& at(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
    return texels[(static_cast<std::size_t>(z) * height + y) * width + x];
  }

  Vec4 sample(Vec3 uvw) const {
    const LinearTap tu = linear_tap(uvw.x, width, false);
    const LinearTap tv = linear_tap(uvw.y, height, false);
    const LinearTap tw = linear_tap(uvw.z, depth, false);
    // A bilinear read within one depth layer; the final blend then joins the two neighbouring
    // layers.
    auto slice = [&](std::uint32_t z) {
      return lerp4(lerp4(at(tu.i0, tv.i0, z), at(tu.i1, tv.i0, z), tu.f),
                   lerp4(at(tu.i0, tv.i1, z), at(tu.i1, tv.i1, z), tu.f), tv.f);
    };
    return lerp4(slice(tw.i0), slice(tw.i1), tw.f);
  }
};

// The globals of bind group 0 that the library reads. A table left empty must not be read.
struct Bindings {
  Atmosphere atmosphere;
  AtmosphereSettings settings;
  Mat4 world_from_atmosphere;
  View view;
  std::vector<DirectionalLight> lights;
  Table2D transmittance_lut;
  Table2D multiscattering_lut;
  // The repeat flag belongs to the table value, so a table assigned here brings its own flag;
  // build_sky_view_lut sets it as well.
  Table2D sky_view_lut{0, 0, true};
  Table3D aerial_view_lut;
};

// ---- Constants ---------------------------------------------------------------------------------

inline constexpr float PI = 3.141592653589793f;
// PI_2 is twice PI, whereas the FRAC names are reciprocals: FRAC_PI is 1 / PI, FRAC_2_PI is 1 / (2
// PI) and FRAC_4_PI is 1 / (4 PI). Reading FRAC_2_PI as 2 / PI would be off by a factor of four.
inline constexpr float PI_2 = 6.283185307179586f;
inline constexpr float HALF_PI = 1.57079632679f;
inline constexpr float FRAC_PI = 0.3183098862f;
inline constexpr float FRAC_2_PI = 0.15915494309f;
inline constexpr float FRAC_3_16_PI = 0.0596831036594607509f;
inline constexpr float FRAC_4_PI = 0.07957747154594767f;
inline constexpr float ROOT_2 = 1.41421356f;
inline constexpr float EPSILON = 1.0f;
// Where within its step a march takes its sample, as a fraction of the step. The multiscattering
// march uses 0.5 instead.
inline constexpr float MIDPOINT_RATIO = 0.3f;
// The least extinction a march divides by.
inline constexpr float MIN_EXTINCTION = 1e-30f;
// The plastic number and its square: the multiscattering pass's direction sequence.
inline constexpr Vec2 PHI_2{1.3247179572447460259609088f, 1.7548776662466927600495087f};
// Directions of the multiscattering integral, one per thread of its workgroup.
inline constexpr std::uint32_t MULTISCATTERING_DIRECTIONS = 64;

// ---- Render maths ------------------------------------------------------------------------------

// An arc cosine of first-order accuracy.
inline float fast_acos(float in_x) {
  // The argument must lie in [-1, 1], otherwise the square root below gives NaN. The fit covers
  // non-negative values, and negative ones follow from acos(-x) = PI - acos(x).
  const float x = std::fabs(in_x);
  float res = -0.156583f * x + HALF_PI;
  res *= std::sqrt(1.0f - x);
  return in_x >= 0.0f ? res : PI - res;
}

// An arc cosine to about 7e-5 radians.
inline float fast_acos_4(float x) {
  // Same folding as fast_acos, with a cubic in |x| in front of sqrt(1 - |x|). The root factor
  // makes the result exactly 0 at x = 1; an argument beyond 1 in magnitude gives NaN.
  const float x1 = std::fabs(x);
  const float x2 = x1 * x1;
  const float x3 = x2 * x1;
  float s = -0.2121144f * x1 + 1.5707288f;
  s = 0.0742610f * x2 + s;
  s = -0.0187293f * x3 + s;
  s = std::sqrt(1.0f - x1) * s;
  return x >= 0.0f ? s : PI - s;
}

// A two-argument arc tangent by a polynomial on the octant; 0 at the origin.
inline float fast_atan2(float y, float x) {
  float t0 = std::max(std::fabs(x), std::fabs(y));
  const float t1 = std::min(std::fabs(x), std::fabs(y));
  // The smaller magnitude over the larger keeps the ratio in [0, 1], where the polynomial fits;
  // the test avoids 0 / 0 at the origin. For y = x = 1 the polynomial gives 1 - 0.301895 +
  // 0.0872929 = 0.785398, which is PI / 4.
  float t3 = t0 == 0.0f ? 0.0f : t1 / t0;
  const float t4 = t3 * t3;
  t0 = 0.0872929f;
  t0 = t0 * t4 - 0.301895f;
  t0 = t0 * t4 + 1.0f;
  t3 = t0 * t3;
  // Undo the folding in this order: swap back across the diagonal, mirror for negative x, then
  // take the sign of y. Since y = 0 counts as not positive, a negative x with y = 0 gives -PI.
  t3 = std::fabs(y) > std::fabs(x) ? (0.5f * PI) - t3 : t3;
  t3 = x < 0.0f ? PI - t3 : t3;
  t3 = y > 0.0f ? t3 : -t3;
  return t3;
}

// The signed distances (near, far) along a ray from radius `r` with zenith cosine `mu` to a sphere
// about the planet centre; (-1, -1) when the ray misses it.
inline Vec2 ray_sphere_intersect(float r, float mu, float sphere_radius) {
  // Square of half the chord the ray's line cuts through the sphere. With r = 5, mu = -1 and
  // radius 3 it is 9, so the hits are 5 - 3 = 2 and 5 + 3 = 8. A start inside the sphere gives a
  // negative near distance, and a sphere behind the start gives two negative ones.
  const float discriminant = r * r * (mu * mu - 1.0f) + sphere_radius * sphere_radius;
  if (discriminant < 0.0f) return {-1.0f, -1.0f};
  const float q = -r * mu;
  const float root = std::sqrt(discriminant);
  return {q - root, q + root};
}

// ---- Transmittance parameterisation and ray-to-sphere distances ---------------------------------

inline float distance_to_top_atmosphere_boundary(const Bindings& b, float r, float mu) {
  const float top = b.atmosphere.top_radius;
  const float discriminant = r * r * (mu * mu - 1.0f) + top * top;
  return std::max(-r * mu + std::sqrt(std::max(discriminant, 0.0f)), 0.0f);
}

// Takes the near root, where a descending ray enters the ground. It has meaning only when
// ray_intersects_ground holds, since a ray that misses still gets a number;
// max_atmosphere_distance tests that first.
inline float distance_to_bottom_atmosphere_boundary(const Bindings& b, float r, float mu) {
  const float bottom = b.atmosphere.bottom_radius;
  const float discriminant = r * r * (mu * mu - 1.0f) + bottom * bottom;
  return std::max(-r * mu - std::sqrt(std::max(discriminant, 0.0f)), 0.0f);
}

// A ray going up or level never counts as hitting, even from a start below the surface. One that
// just touches the ground, with a discriminant of 0, does.
inline bool ray_intersects_ground(const Bindings& b, float r, float mu) {
  const float bottom = b.atmosphere.bottom_radius;
  return mu < 0.0f && r * r * (mu * mu - 1.0f) + bottom * bottom >= 0.0f;
}

// Maps the distance d to the top boundary instead of mu itself. At a given radius d runs from top
// - r straight up to rho + h along the horizon, where rho is the distance to the horizon and h its
// value at the top. On the ground, mu = 1 gives d = 100 km and u = 0, while mu = 0 gives d = h and
// u = 1; v is 0 there and 1 at the top. Rays that hit the ground are outside this range.
inline Vec2 transmittance_lut_r_mu_to_uv(const Bindings& b, float r, float mu) {
  const float bottom = b.atmosphere.bottom_radius;
  const float top = b.atmosphere.top_radius;
  const float h = std::sqrt(top * top - bottom * bottom);
  const float rho = std::sqrt(std::max(r * r - bottom * bottom, 0.0f));
  const float d = distance_to_top_atmosphere_boundary(b, r, mu);
  const float d_min = top - r;
  const float d_max = rho + h;
  return {(d - d_min) / (d_max - d_min), rho / h};
}

inline Vec2 transmittance_lut_uv_to_r_mu(const Bindings& b, Vec2 uv) {
  const float bottom = b.atmosphere.bottom_radius;
  const float top = b.atmosphere.top_radius;
  const float h = std::sqrt(top * top - bottom * bottom);
  const float rho = h * uv.y;
  const float r = std::sqrt(rho * rho + bottom * bottom);
  const float d_min = top - r;
  const float d_max = rho + h;
  const float d = d_min + uv.x * (d_max - d_min);
  // Solves top^2 = r^2 + 2 r mu d + d^2 for mu, using h^2 - rho^2 = top^2 - r^2. At u = 0, v = 1
  // the point is on the top boundary and d is 0, so mu is set to 1 in place of 0 / 0. The clamp
  // below removes rounding beyond 1.
  const float mu = d == 0.0f ? 1.0f : (h * h - rho * rho - d * d) / (2.0f * r * d);
  return {r, std::clamp(mu, -1.0f, 1.0f)};
}

// ---- Other table parameterisations --------------------------------------------------------------

inline Vec2 unit_to_sub_uvs(Vec2 val, Vec2 resolution) {
  return (val + Vec2{0.5f / resolution.x, 0.5f / resolution.y}) *
         Vec2{resolution.x / (resolution.x + 1.0f), resolution.y / (resolution.y + 1.0f)};
}

// Stretches texel centres over the full range: with 32 texels, the first centre at 0.5 / 32 gives
// 0 and the last at 31.5 / 32 gives 1, so the outermost texels hold the exact ends of the
// parameter range. The resolution must be above 1, or the factor divides by zero.
inline Vec2 sub_uvs_to_unit(Vec2 val, Vec2 resolution) {
  return (val - Vec2{0.5f / resolution.x, 0.5f / resolution.y}) *
         Vec2{resolution.x / (resolution.x - 1.0f), resolution.y / (resolution.y - 1.0f)};
}

inline Vec2 size2(UVec2 size) { return {static_cast<float>(size.x), static_cast<float>(size.y)}; }

// Linear in both parameters: u covers mu from -1 to 1 and v covers the height between the two
// radii. A radius outside the atmosphere is held to the nearest end.
inline Vec2 multiscattering_lut_r_mu_to_uv(const Bindings& b, float r, float mu) {
  const float bottom = b.atmosphere.bottom_radius;
  const float top = b.atmosphere.top_radius;
  const float u = 0.5f + 0.5f * mu;
  const float v = saturate((r - bottom) / (top - bottom));
  return unit_to_sub_uvs({u, v}, size2(b.settings.multiscattering_lut_size));
}

inline Vec2 multiscattering_lut_uv_to_r_mu(const Bindings& b, Vec2 uv) {
  const Vec2 adj = sub_uvs_to_unit(uv, size2(b.settings.multiscattering_lut_size));
  const float r = mix(b.atmosphere.bottom_radius, b.atmosphere.top_radius, adj.y);
  const float mu = adj.x * 2.0f - 1.0f;
  return {r, mu};
}

// The zenith angle of the horizon seen from radius r.
inline float sky_view_horizon_zenith(const Bindings& b, float r) {
  const float bottom = b.atmosphere.bottom_radius;
  // Distance to the horizon, from the right angle between the tangent ray and the ground radius; r
  // must be at least bottom_radius or the root is NaN. From 1 km up it is about 112.8 km, its
  // ratio to r is 0.0177, and the horizon lies at a zenith angle of about 91 degrees.
  const float v_horizon = std::sqrt(r * r - bottom * bottom);
  const float beta = fast_acos_4(v_horizon / r);
  return PI - beta;
}

inline Vec2 sky_view_lut_r_mu_azimuth_to_uv(const Bindings& b, float r, float mu, float azimuth) {
  // Azimuth 0 falls at u = 0.5, with -PI and PI at the two ends, which describe the same
  // direction; the table's repetition along u joins them.
  const float u = azimuth * FRAC_2_PI + 0.5f;
  const float horizon_zenith = sky_view_horizon_zenith(b, r);
  const float view_zenith = fast_acos_4(mu);
  const float l = view_zenith - horizon_zenith;
  // The square root gives more rows to angles near the horizon, which sits at v = 0.5 with the sky
  // in the lower half of v. A view 22.5 degrees below the horizon has |l| / HALF_PI = 0.25, whose
  // root 0.5 gives v = 0.75.
  const float v = 0.5f + 0.5f * sign(l) * std::sqrt(std::fabs(l) / HALF_PI);
  return unit_to_sub_uvs({u, v}, size2(b.settings.sky_view_lut_size));
}

// (zenith angle, azimuth) of a sky-view table coordinate.
inline Vec2 sky_view_lut_uv_to_zenith_azimuth(const Bindings& b, float r, Vec2 uv) {
  // The flip of v here and the subtraction of l in the return cancel each other, so small v still
  // means a direction above the horizon, as in the lookup. Changing one of them alone would turn
  // the table upside down.
  const Vec2 adj = sub_uvs_to_unit({uv.x, 1.0f - uv.y}, size2(b.settings.sky_view_lut_size));
  const float azimuth = (adj.x - 0.5f) * PI_2;
  const float horizon_zenith = sky_view_horizon_zenith(b, r);
  const float t = std::fabs(2.0f * (adj.y - 0.5f));
  // Squaring t undoes the square root of the lookup while the sign keeps the side: adj.y = 0.75
  // gives t = 0.5 and l = 22.5 degrees above the horizon.
  const float l = sign(adj.y - 0.5f) * HALF_PI * t * t;
  return {horizon_zenith - l, azimuth};
}

// ---- Table sampling ----------------------------------------------------------------------------

inline Vec3 sample_transmittance_lut(const Bindings& b, float r, float mu) {
  return xyz(b.transmittance_lut.sample(transmittance_lut_r_mu_to_uv(b, r, mu)));
}

// Radius after travelling t along the ray, by the law of cosines; needs no 3D position.
inline float get_local_r(float r, float mu, float t) { return std::sqrt(t * t + 2.0f * r * mu * t + r * r); }

// Transmittance between the start and the point at distance t, as a ratio of two lookups to the
// top of the atmosphere: the path from the start covers the segment plus the rest of the way, and
// the division removes the rest. The limit of 1 absorbs filtering error when both values are
// nearly equal.
inline Vec3 sample_transmittance_lut_segment(const Bindings& b, float r, float mu, float t) {
  const float r_t = get_local_r(r, mu, t);
  const float mu_t = std::clamp((r * mu + t) / r_t, -1.0f, 1.0f);
  // The table does not describe rays into the ground, so the segment is followed backwards. From
  // the far point, looking up along -mu_t, the ray passes through the start, which swaps numerator
  // and denominator.
  if (ray_intersects_ground(b, r, mu)) {
    return min(sample_transmittance_lut(b, r_t, -mu_t) / sample_transmittance_lut(b, r, -mu), 1.0f);
  }
  return min(sample_transmittance_lut(b, r, mu) / sample_transmittance_lut(b, r_t, mu_t), 1.0f);
}

inline Vec3 sample_multiscattering_lut(const Bindings& b, float r, float mu) {
  return xyz(b.multiscattering_lut.sample(multiscattering_lut_r_mu_to_uv(b, r, mu)));
}

// Takes a direction in the atmosphere frame. Azimuth is measured from -z towards +x, the
// convention zenith_azimuth_to_ray_dir uses when the table is filled.
inline Vec3 sample_sky_view_lut(const Bindings& b, float r, Vec3 ray_dir_as) {
  const float mu = ray_dir_as.y;
  const float azimuth = fast_atan2(ray_dir_as.x, -ray_dir_as.z);
  return xyz(b.sky_view_lut.sample(sky_view_lut_r_mu_azimuth_to_uv(b, r, mu, azimuth)));
}

// Distance from the camera in metres. The view-space origin is the camera, so the length after the
// divide by w is already the distance.
inline float ndc_to_camera_dist(const Bindings& b, Vec3 ndc) {
  const Vec4 view_pos = b.view.view_from_clip * Vec4{ndc.x, ndc.y, ndc.z, 1.0f};
  return length(xyz(view_pos) / view_pos.w) * b.settings.scene_units_to_m;
}

inline Vec3 sample_aerial_view_lut(const Bindings& b, Vec2 uv, float t) {
  const float t_max = b.settings.aerial_view_lut_max_distance;
  const float num_slices = static_cast<float>(b.settings.aerial_view_lut_size.z);
  const float t_slice = t_max / num_slices;
  // Layer k holds the light gathered by about the end of slice k, not its middle, so the
  // coordinate moves back half a slice. With 32 slices of 1,000 m, t = 1,000 m gives w = 0.5 / 32,
  // the exact centre of layer 0.
  const float w = saturate(t / t_max - 0.5f / num_slices);
  const Vec4 sample = b.aerial_view_lut.sample({uv.x, uv.y, w});
  // Nearer than one slice there is no earlier layer to blend with, and the logarithm has no value
  // for zero light, so the result fades linearly to 0 at the camera.
  const float fade = saturate(t / t_slice);
  return exp(xyz(sample)) * fade;
}

// ---- Phase functions ---------------------------------------------------------------------------

inline float rayleigh(float neg_LdotV) { return FRAC_3_16_PI * (1.0f + neg_LdotV * neg_LdotV); }

// With g = 0.8, looking at the light gives a denominator of 0.04, whose 3/2 power is 0.008, and a
// phase of 0.36 / 0.008 / (4 PI), about 3.58. Facing away it is about 0.005. neg_LdotV is 1
// towards the light.
inline float henyey_greenstein(const Bindings& b, float neg_LdotV) {
  const float g = b.atmosphere.mie_asymmetry;
  const float denom = 1.0f + g * g - 2.0f * g * neg_LdotV;
  return FRAC_4_PI * (1.0f - g * g) / (denom * std::sqrt(denom));
}

// ---- The medium --------------------------------------------------------------------------------

struct AtmosphereSample {
  Vec3 rayleigh_scattering;
  float mie_scattering = 0.0f;
  Vec3 extinction;
};

inline AtmosphereSample sample_atmosphere(const Bindings& b, float r) {
  const Atmosphere& a = b.atmosphere;
  // A radius below the ground or above the top reads the density of the nearer boundary, so a
  // march that passes the surface sees ground-level air instead of exponentially growing density.
  const float altitude = std::clamp(r, a.bottom_radius, a.top_radius) - a.bottom_radius;
  const float mie_density = std::exp(-a.mie_density_exp_scale * altitude);
  const float rayleigh_density = std::exp(-a.rayleigh_density_exp_scale * altitude);
  const float ozone_density =
      std::max(0.0f, 1.0f - std::fabs(altitude - a.ozone_layer_altitude) / (a.ozone_layer_width * 0.5f));
  const float mie_scattering = mie_density * a.mie_scattering;
  const float mie_absorption = mie_density * a.mie_absorption;
  const Vec3 rayleigh_scattering = a.rayleigh_scattering * rayleigh_density;
  const Vec3 ozone_absorption = a.ozone_absorption * ozone_density;
  AtmosphereSample sample;
  sample.rayleigh_scattering = rayleigh_scattering;
  sample.mie_scattering = mie_scattering;
  // Extinction is what leaves the ray: scattering by both kinds of particle plus mie and ozone
  // absorption. Ozone scatters nothing, so it appears in this sum and in neither scattering value.
  sample.extinction = rayleigh_scattering + splat3(mie_scattering + mie_absorption) + ozone_absorption;
  return sample;
}

// Light scattered towards the viewer per metre at one point, before attenuation on the way to the
// viewer. It reads the transmittance and multiscattering tables for each light; without lights it
// reads neither and returns 0.
inline Vec3 sample_local_inscattering(const Bindings& b, const AtmosphereSample& local_atmosphere, Vec3 ray_dir,
                                      Vec3 world_pos) {
  const float local_r = length(world_pos);
  const Vec3 local_up = world_pos / local_r;
  Vec3 inscattering;
  for (const DirectionalLight& light : b.lights) {
    const float mu_light = dot(light.direction_to_light, local_up);
    const float neg_LdotV = dot(light.direction_to_light, ray_dir);
    const Vec3 scattering = local_atmosphere.rayleigh_scattering * rayleigh(neg_LdotV) +
                            splat3(local_atmosphere.mie_scattering * henyey_greenstein(b, neg_LdotV));
    // The planet blocks the direct light once it is below the local horizon. The test is also
    // needed because the transmittance table has no entry for rays into the ground.
    const Vec3 shadow =
        ray_intersects_ground(b, local_r, mu_light) ? Vec3{} : sample_transmittance_lut(b, local_r, mu_light);
    const Vec3 psi_ms = sample_multiscattering_lut(b, local_r, mu_light);
    // Multiple scattering is taken as equal in every direction, so it has no phase function. It is
    // not multiplied by shadow either, which lets air lit indirectly stay bright after the light
    // has set locally.
    const Vec3 multiple = psi_ms * (local_atmosphere.rayleigh_scattering + splat3(local_atmosphere.mie_scattering));
    inscattering += light.color * (shadow * scattering + multiple);
  }
  return inscattering;
}

// ---- Positions and frames ----------------------------------------------------------------------

inline float max_atmosphere_distance(const Bindings& b, float r, float mu) {
  return ray_intersects_ground(b, r, mu) ? distance_to_bottom_atmosphere_boundary(b, r, mu)
                                         : distance_to_top_atmosphere_boundary(b, r, mu);
}

inline Vec3 get_view_position(const Bindings& b) {
  const float bottom = b.atmosphere.bottom_radius;
  Vec3 p = b.view.world_position * b.settings.scene_units_to_m + Vec3{0.0f, bottom, 0.0f};
  // Lifts a camera at or below the surface to one metre above it, along its own up direction.
  // Without this the horizon calculation would take the root of zero or a negative number, and
  // upward rays would start inside the ground.
  if (length(p) < bottom + EPSILON) p = normalize(p) * (bottom + EPSILON);
  return p;
}

inline Vec3 get_local_up(float r, float t, Vec3 ray_dir) { return normalize(Vec3{0.0f, r, 0.0f} + t * ray_dir); }

// NDC y points up while uv y points down, so the top left corner (0, 0) becomes (-1, 1).
inline Vec2 uv_to_ndc(Vec2 uv) { return {uv.x * 2.0f - 1.0f, 1.0f - uv.y * 2.0f}; }

inline Vec2 ndc_to_uv(Vec2 ndc) { return {ndc.x * 0.5f + 0.5f, 0.5f - ndc.y * 0.5f}; }

inline Vec3 direction_world_to_atmosphere(const Bindings& b, Vec3 dir_ws, Vec3 up) {
  const Vec3 forward = xyz(b.view.world_from_view * Vec4{0.0f, 0.0f, -1.0f, 0.0f});
  // The horizontal part of the direction behind the camera, so the camera looks along -z of this
  // frame and its heading lands at azimuth 0, the middle of the sky-view table. The frame is
  // defined only while forward is not parallel to up.
  const Vec3 tangent_z = normalize(up * dot(forward, up) - forward);
  const Vec3 tangent_x = cross(up, tangent_z);
  return {dot(dir_ws, tangent_x), dot(dir_ws, up), dot(dir_ws, tangent_z)};
}

inline Vec3 direction_atmosphere_to_world(const Bindings& b, Vec3 dir_as) {
  // With w = 0 the translation of the matrix is ignored and the direction is only turned.
  return xyz(b.world_from_atmosphere * Vec4{dir_as.x, dir_as.y, dir_as.z, 0.0f});
}

inline Vec3 uv_to_ray_direction(const Bindings& b, Vec2 uv) {
  const Vec2 ndc = uv_to_ndc(uv);
  // The view-space point, measured from the camera at the origin, gives the ray once divided by w;
  // the second product then turns it into world space without moving it.
  const Vec4 view_pos = b.view.view_from_clip * Vec4{ndc.x, ndc.y, 1.0f, 1.0f};
  const Vec3 d = xyz(view_pos) / view_pos.w;
  return normalize(xyz(b.view.world_from_view * Vec4{d.x, d.y, d.z, 0.0f}));
}

inline Vec3 zenith_azimuth_to_ray_dir(float zenith, float azimuth) {
  const float sin_zenith = std::sin(zenith);
  const float mu = std::cos(zenith);
  const float sin_azimuth = std::sin(azimuth);
  const float cos_azimuth = std::cos(azimuth);
  return {sin_azimuth * sin_zenith, mu, -cos_azimuth * sin_zenith};
}

// ---- Sun disks ---------------------------------------------------------------------------------

// `angle_fwidths[i]` stands for the screen-space derivative width fwidth(angle) of light i, which a
// CPU evaluation cannot take; lights past its end read 0 (a flat neighbourhood, as a full-screen
// fragment of one direction has).
inline Vec3 sample_sun_radiance(const Bindings& b, Vec3 ray_dir_ws, std::span<const float> angle_fwidths = {}) {
  const Vec3 view_pos = get_view_position(b);
  const float r = length(view_pos);
  const Vec3 up = view_pos / r;
  const float mu_view = dot(ray_dir_ws, up);
  // One test for all disks: a view ray that meets the ground sees none of them.
  const float visible = ray_intersects_ground(b, r, mu_view) ? 0.0f : 1.0f;
  Vec3 radiance;
  for (std::size_t i = 0; i < b.lights.size(); ++i) {
    const DirectionalLight& light = b.lights[i];
    const float neg_LdotV = dot(light.direction_to_light, ray_dir_ws);
    const float angle = fast_acos(std::clamp(neg_LdotV, -1.0f, 1.0f));
    const float fwidth = i < angle_fwidths.size() ? angle_fwidths[i] : 0.0f;
    // Half the width of the soft edge. The minimum keeps the two smoothstep edges apart when the
    // derivative is 0, which would otherwise divide by zero.
    const float w = std::max(0.5f * fwidth, 1e-6f);
    const float size = light.sun_disk_angular_size;
    const float intensity = light.sun_disk_intensity;
    if (size > 0.0f && intensity > 0.0f) {
      const float factor = 1.0f - smoothstep(size * 0.5f - w, size * 0.5f + w, angle);
      // Area of a small disk, PI * (size / 2)^2. Dividing the colour by it turns the light's
      // illuminance into radiance, so a smaller disk is brighter for the same total. A size of
      // 0.0093 gives about 6.8e-5 steradians; the test above keeps a size of 0 from reaching the
      // division.
      const float solid_angle = size * size * 0.25f * PI;
      radiance += (light.color / solid_angle) * intensity * factor * visible;
    }
  }
  return radiance;
}

// ---- The ray march -----------------------------------------------------------------------------

struct RaymarchSegment {
  float start = 0.0f;
  float end = 0.0f;
};

struct RaymarchResult {
  Vec3 inscattering;
  Vec3 transmittance{1.0f, 1.0f, 1.0f};
};

inline RaymarchSegment get_raymarch_segment(const Bindings& b, float r, float mu) {
  const float bottom = b.atmosphere.bottom_radius;
  const float top = b.atmosphere.top_radius;
  const Vec2 top_hits = ray_sphere_intersect(r, mu, top);
  const Vec2 ground_hits = ray_sphere_intersect(r, mu, bottom);
  RaymarchSegment segment;
  // Below the surface the march starts where the ray leaves the ground; inside the atmosphere it
  // starts at once. From outside, it starts at the entry point, and a ray that misses or points
  // away keeps the empty segment (0, 0), which the march returns as no light and full
  // transmittance.
  if (r < bottom) {
    segment.start = ground_hits.y;
    segment.end = top_hits.y;
  } else if (r < top) {
    segment.start = 0.0f;
    segment.end = ray_intersects_ground(b, r, mu) ? ground_hits.x : top_hits.y;
  } else if (top_hits.x >= 0.0f) {
    segment.start = top_hits.x;
    segment.end = ray_intersects_ground(b, r, mu) ? ground_hits.x : top_hits.y;
  }
  return segment;
}

// The distances t_i of the samples a march took, for tests that follow its steps.
using RaymarchTrace = std::vector<float>;

// Walks the part of the ray inside the atmosphere, no further than t_max, gathering scattered
// light and transmittance. Set ground only if t_max reaches the surface: the reflection is decided
// by direction alone and evaluated at the end of the marched segment.
inline RaymarchResult raymarch_atmosphere(const Bindings& b, Vec3 pos, Vec3 ray_dir, float t_max,
                                          std::uint32_t max_samples, bool ground, RaymarchTrace* trace = nullptr) {
  const float r = length(pos);
  const Vec3 up = pos / r;
  const float mu = dot(ray_dir, up);
  // Short rays take fewer samples; from 100 m on they get max_samples. The count may be
  // fractional: 50 m with a maximum of 16 gives 8.5, and the loop then takes 9 samples, the last
  // at 8.3 / 8.5 of the way.
  const float sample_count = mix(1.0f, static_cast<float>(max_samples), saturate(t_max * 0.01f));
  const RaymarchSegment segment = get_raymarch_segment(b, r, mu);
  const float t_start = segment.start;
  const float t_end = std::min(segment.end, t_max);
  const float t_total = t_end - t_start;

  RaymarchResult result;
  if (t_total <= 0.0f) return result;

  // Starts at the entry point, not at 0, so empty space in front of the atmosphere adds no optical
  // depth. A step's width is the gap since the previous sample, which makes the first one 0.3 of a
  // regular step.
  float prev_t = t_start;
  Vec3 optical_depth;
  for (float s = 0.0f; s < sample_count; s += 1.0f) {
    const float t_i = t_start + t_total * (s + MIDPOINT_RATIO) / sample_count;
    const float dt = t_i - prev_t;
    prev_t = t_i;
    if (trace != nullptr) trace->push_back(t_i);

    const Vec3 sample_pos = pos + ray_dir * t_i;
    const AtmosphereSample medium = sample_atmosphere(b, length(sample_pos));
    const Vec3 sample_optical_depth = medium.extinction * dt;
    optical_depth += sample_optical_depth;
    const Vec3 sample_transmittance = exp(-sample_optical_depth);

    const Vec3 inscattering = sample_local_inscattering(b, medium, ray_dir, sample_pos);
    // Exact integral of constant in-scattering over the step while the medium attenuates it: (S -
    // S * exp(-e * dt)) / e for extinction e. Multiplying S by dt would give too much light in
    // steps where the medium is dense.
    const Vec3 s_int = (inscattering - inscattering * sample_transmittance) / max(medium.extinction, MIN_EXTINCTION);
    // The step's own attenuation is inside s_int, so the light is weighted by the transmittance
    // before this step. Swapping this line with the next would count that attenuation twice.
    result.inscattering += result.transmittance * s_int;
    result.transmittance *= sample_transmittance;
    // Below a thousandth in all three channels, further samples would barely add light; the
    // returned transmittance is then the value reached here.
    if (all_below(result.transmittance, 0.001f)) break;
  }

  if (ground && ray_intersects_ground(b, r, mu)) {
    for (const DirectionalLight& light : b.lights) {
      const Vec3 transmittance_to_ground = exp(-optical_depth);
      const Vec3 ground_pos = pos + ray_dir * t_end;
      const Vec3 normal = ground_pos / length(ground_pos);
      const float mu_light = dot(light.direction_to_light, normal);
      // Sunlight arriving at the surface: attenuated from the top of the atmosphere down to the
      // ground and scaled by the cosine of incidence, which is held at 0 for a light below the
      // local horizon.
      const Vec3 incident =
          sample_transmittance_lut(b, b.atmosphere.bottom_radius, mu_light) * std::max(mu_light, 0.0f) * light.color;
      // A matte surface reflects albedo / PI of what arrives in any direction; the result is then
      // dimmed by the optical depth between the ground and the viewer.
      result.inscattering += (transmittance_to_ground * b.atmosphere.ground_albedo / PI) * incident;
    }
  }
  return result;
}

// ---- The lookup-table passes -------------------------------------------------------------------

// The transmittance texel (x, y): (transmittance, 1).
inline Vec4 transmittance_lut_texel(const Bindings& b, std::uint32_t x, std::uint32_t y) {
  // The half moves the coordinate to the texel's centre, where a filtered lookup returns the
  // stored value unblended.
  const Vec2 uv = (Vec2{static_cast<float>(x), static_cast<float>(y)} + 0.5f) / size2(b.settings.transmittance_lut_size);
  const Vec2 r_mu = transmittance_lut_uv_to_r_mu(b, uv);
  const float r = r_mu.x;
  const float mu = r_mu.y;
  const float t_max = max_atmosphere_distance(b, r, mu);
  const auto sample_count = static_cast<float>(b.settings.transmittance_lut_samples);
  Vec3 optical_depth;
  float prev_t = 0.0f;
  for (std::uint32_t i = 0; i < b.settings.transmittance_lut_samples; ++i) {
    // Samples sit at 0.3 of equal steps: with 40 of them the first is at 0.3 / 40 of the path and
    // the next at 1.3 / 40. The radius alone decides the medium, so no position is needed.
    const float t_i = t_max * (static_cast<float>(i) + MIDPOINT_RATIO) / sample_count;
    const float dt = t_i - prev_t;
    prev_t = t_i;
    optical_depth += sample_atmosphere(b, get_local_r(r, mu, t_i)).extinction * dt;
  }
  const Vec3 transmittance = exp(-optical_depth);
  return {transmittance.x, transmittance.y, transmittance.z, 1.0f};
}

// l_2 is light scattered towards the point after reaching the medium or ground directly from the
// sun; f_ms is the share returned when the surroundings glow evenly with unit strength.
struct MultiscatteringSample {
  Vec3 l_2;
  Vec3 f_ms;
};

// One thread's direction of the multiscattering integral, marched from (0, r, 0) under a light of
// zenith cosine mu.
inline MultiscatteringSample multiscattering_direction(const Bindings& b, float r, float mu, std::uint32_t n) {
  const Vec3 light_dir{0.0f, mu, -std::sqrt(1.0f - mu * mu)};
  // Steps through a fixed low-discrepancy sequence, so neighbouring n point in well-separated
  // directions. For n = 0 both values are 0.5; for n = 1 they are about 0.825 and 0.255.
  const float sx = fract(0.5f + static_cast<float>(n) * PHI_2.x);
  const float sy = fract(0.5f + static_cast<float>(n) * PHI_2.y);
  const float phi = PI_2 * sy;
  // A height chosen evenly in [-1, 1] covers a sphere evenly by area, so the directions can share
  // one weight. The pole of this sequence is the z axis, while up is y.
  const float sin_lambda = 2.0f * sx - 1.0f;
  const float cos_lambda = std::sqrt(1.0f - sin_lambda * sin_lambda);
  const Vec3 ray_dir{cos_lambda * std::cos(phi), cos_lambda * std::sin(phi), sin_lambda};

  const float mu_view = ray_dir.y;
  const float t_max = max_atmosphere_distance(b, r, mu_view);
  const float dt = t_max / static_cast<float>(b.settings.multiscattering_lut_samples);
  Vec3 optical_depth;
  MultiscatteringSample result;
  Vec3 throughput{1.0f, 1.0f, 1.0f};
  for (std::uint32_t i = 0; i < b.settings.multiscattering_lut_samples; ++i) {
    const float t_i = dt * (static_cast<float>(i) + 0.5f);
    const float local_r = get_local_r(r, mu_view, t_i);
    const Vec3 local_up = get_local_up(r, t_i, ray_dir);
    const AtmosphereSample m = sample_atmosphere(b, local_r);
    const Vec3 sample_optical_depth = m.extinction * dt;
    const Vec3 sample_transmittance = exp(-sample_optical_depth);
    optical_depth += sample_optical_depth;
    const float mu_light = dot(light_dir, local_up);
    // Scattering is treated as equal in all directions here, which is why the phase functions are
    // absent and the direct light below gets a plain 1 / (4 PI).
    const Vec3 scattering_no_phase = m.rayleigh_scattering + splat3(m.mie_scattering);
    const Vec3 extinction = max(m.extinction, MIN_EXTINCTION);
    result.f_ms += throughput * (scattering_no_phase - scattering_no_phase * sample_transmittance) / extinction;
    const Vec3 shadow =
        ray_intersects_ground(b, local_r, mu_light) ? Vec3{} : sample_transmittance_lut(b, local_r, mu_light);
    const Vec3 s = scattering_no_phase * shadow * FRAC_4_PI;
    result.l_2 += throughput * (s - s * sample_transmittance) / extinction;
    throughput *= sample_transmittance;
    if (all_below(throughput, 0.001f)) break;
  }
  if (ray_intersects_ground(b, r, mu_view)) {
    const Vec3 transmittance_to_ground = exp(-optical_depth);
    const Vec3 local_up = get_local_up(r, t_max, ray_dir);
    const float mu_light = dot(light_dir, local_up);
    const Vec3 transmittance_to_light = sample_transmittance_lut(b, b.atmosphere.bottom_radius, mu_light);
    result.l_2 += transmittance_to_light * transmittance_to_ground * std::max(mu_light, 0.0f) * b.atmosphere.ground_albedo;
  }
  return result;
}

// The multiscattering texel (x, y): (psi_ms, 1), the 64 directions summed by the pass's tree
// reduction in the order its workgroup adds them.
inline Vec4 multiscattering_lut_texel(const Bindings& b, std::uint32_t x, std::uint32_t y) {
  const Vec2 uv = (Vec2{static_cast<float>(x), static_cast<float>(y)} + 0.5f) / size2(b.settings.multiscattering_lut_size);
  const Vec2 r_mu = multiscattering_lut_uv_to_r_mu(b, uv);
  std::array<Vec3, MULTISCATTERING_DIRECTIONS> multi_scat_shared_mem{};
  std::array<Vec3, MULTISCATTERING_DIRECTIONS> l_shared_mem{};
  const float sphere_solid_angle = 4.0f * PI;
  // Each direction stands for an equal part of the sphere. This weight and the later factor 1 / (4
  // PI) together form the average over 64 directions.
  const float w = sphere_solid_angle / static_cast<float>(MULTISCATTERING_DIRECTIONS);
  for (std::uint32_t n = 0; n < MULTISCATTERING_DIRECTIONS; ++n) {
    const MultiscatteringSample sample = multiscattering_direction(b, r_mu.x, r_mu.y, n);
    multi_scat_shared_mem[n] = sample.f_ms * w;
    l_shared_mem[n] = sample.l_2 * w;
  }
  // Folds the upper half onto the lower with steps 32, 16, 8, 4, 2 and 1, which leaves the sum in
  // element 0. Float addition depends on its order, so a plain loop could differ in the last bits.
  // The folding needs a power of two; other counts would drop entries.
  for (std::uint32_t step = MULTISCATTERING_DIRECTIONS / 2; step > 0; step /= 2) {
    for (std::uint32_t n = 0; n < step; ++n) {
      multi_scat_shared_mem[n] += multi_scat_shared_mem[n + step];
      l_shared_mem[n] += l_shared_mem[n + step];
    }
  }
  const Vec3 f_ms = multi_scat_shared_mem[0] * FRAC_4_PI;
  const Vec3 l_2 = l_shared_mem[0] * FRAC_4_PI;
  // Sums all further bounces as the series 1 + f + f^2 + ..., which equals 1 / (1 - f) for f below
  // 1. With f_ms = 0.2, two-bounce light is raised by 1.25.
  const Vec3 psi_ms = l_2 / (splat3(1.0f) - f_ms);
  return {psi_ms.x, psi_ms.y, psi_ms.z, 1.0f};
}

// The sky-view texel (x, y): (in-scattering, 1).
inline Vec4 sky_view_lut_texel(const Bindings& b, std::uint32_t x, std::uint32_t y) {
  const Vec2 uv = Vec2{static_cast<float>(x), static_cast<float>(y)} / size2(b.settings.sky_view_lut_size);
  const float r = length(get_view_position(b));
  const Vec2 zenith_azimuth = sky_view_lut_uv_to_zenith_azimuth(b, r, uv);
  const Vec3 ray_dir_as = zenith_azimuth_to_ray_dir(zenith_azimuth.x, zenith_azimuth.y);
  const Vec3 ray_dir_ws = direction_atmosphere_to_world(b, ray_dir_as);
  // The march starts on the y axis at (0, r, 0), where local up is +y, so the y component of the
  // ray is its zenith cosine. The camera's horizontal position does not enter the table.
  const float mu = ray_dir_ws.y;
  const float t_max = max_atmosphere_distance(b, r, mu);
  const RaymarchResult result =
      raymarch_atmosphere(b, Vec3{0.0f, r, 0.0f}, ray_dir_ws, t_max, b.settings.sky_view_lut_samples, true);
  return {result.inscattering.x, result.inscattering.y, result.inscattering.z, 1.0f};
}

// The aerial-view column (x, y): (ln(max(in-scattering, 1e-6)), 0) for each slice, nearest first.
inline std::vector<Vec4> aerial_view_lut_column(const Bindings& b, std::uint32_t x, std::uint32_t y) {
  const UVec3 size = b.settings.aerial_view_lut_size;
  const Vec2 uv = (Vec2{static_cast<float>(x), static_cast<float>(y)} + 0.5f) /
                  Vec2{static_cast<float>(size.x), static_cast<float>(size.y)};
  const Vec3 ray_dir = uv_to_ray_direction(b, uv);
  const Vec3 world_pos = get_view_position(b);
  const float t_max = b.settings.aerial_view_lut_max_distance;
  const auto slices = static_cast<float>(size.z);
  const auto steps = static_cast<float>(b.settings.aerial_view_lut_samples);
  // prev_t, the light and the throughput carry over from slice to slice, so a layer stores what
  // was gathered from the camera to that depth, not the slice's own share.
  float prev_t = 0.0f;
  Vec3 total_inscattering;
  Vec3 throughput{1.0f, 1.0f, 1.0f};
  std::vector<Vec4> column;
  column.reserve(size.z);
  for (std::uint32_t slice = 0; slice < size.z; ++slice) {
    for (std::uint32_t step = 0; step < b.settings.aerial_view_lut_samples; ++step) {
      // The step's share is added to the slice number before scaling. With the defaults, slice 1,
      // step 0 lies at 32,000 * 1.03 / 32 = 1,030 m.
      const float t_i =
          t_max * (static_cast<float>(slice) + (static_cast<float>(step) + MIDPOINT_RATIO) / steps) / slices;
      const float dt = t_i - prev_t;
      prev_t = t_i;
      const Vec3 sample_pos = world_pos + ray_dir * t_i;
      const AtmosphereSample medium = sample_atmosphere(b, length(sample_pos));
      const Vec3 sample_transmittance = exp(-(medium.extinction * dt));
      const Vec3 inscattering = sample_local_inscattering(b, medium, ray_dir, sample_pos);
      total_inscattering += throughput * (inscattering - inscattering * sample_transmittance) /
                            max(medium.extinction, MIN_EXTINCTION);
      throughput *= sample_transmittance;
      // Leaves the steps of this slice only. Later slices still run and push their entry, so the
      // column keeps size.z entries, which build_aerial_view_lut relies on when indexing it.
      if (all_below(throughput, 0.001f)) break;
    }
    // The floor keeps the logarithm finite where no light was gathered, giving about -13.8;
    // sample_aerial_view_lut reverses the logarithm after filtering.
    const Vec3 logged = max(total_inscattering, 1e-6f);
    column.push_back({std::log(logged.x), std::log(logged.y), std::log(logged.z), 0.0f});
  }
  return column;
}

// Tables filled texel by texel as their passes fill them, in the sizes of the settings. Each pass
// reads the tables written before it, so fill them in this order.
inline Table2D build_transmittance_lut(const Bindings& b) {
  const UVec2 size = b.settings.transmittance_lut_size;
  Table2D table(size.x, size.y);
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) table.at(x, y) = transmittance_lut_texel(b, x, y);
  return table;
}

// Needs the transmittance table in b. Lights and camera play no part, so the result stays valid
// until the atmosphere, the settings it uses or that table change.
inline Table2D build_multiscattering_lut(const Bindings& b) {
  const UVec2 size = b.settings.multiscattering_lut_size;
  Table2D table(size.x, size.y);
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) table.at(x, y) = multiscattering_lut_texel(b, x, y);
  return table;
}

// Depends on the camera height, the lights and world_from_atmosphere besides both earlier tables,
// so a change in any of them calls for a new table.
inline Table2D build_sky_view_lut(const Bindings& b) {
  const UVec2 size = b.settings.sky_view_lut_size;
  Table2D table(size.x, size.y, true);
  for (std::uint32_t y = 0; y < size.y; ++y)
    for (std::uint32_t x = 0; x < size.x; ++x) table.at(x, y) = sky_view_lut_texel(b, x, y);
  return table;
}

// Depends on the camera's position, orientation and projection, the lights and both earlier
// tables. It marches once per (x, y) and spreads the column over z, because a layer continues from
// the one before it.
inline Table3D build_aerial_view_lut(const Bindings& b) {
  const UVec3 size = b.settings.aerial_view_lut_size;
  Table3D table(size.x, size.y, size.z);
  for (std::uint32_t y = 0; y < size.y; ++y) {
    for (std::uint32_t x = 0; x < size.x; ++x) {
      const std::vector<Vec4> column = aerial_view_lut_column(b, x, y);
      for (std::uint32_t z = 0; z < size.z; ++z) table.at(x, y, z) = column[z];
    }
  }
  return table;
}

}  // namespace kelvra_pbr::atmosphere::reference
