#pragma once

// The double-precision side of the module's software-Vulkan tests, which hold what a shader
// answers against an evaluation on the CPU: vectors and column-major 4x4 matrices, rounding to the
// 32 bits the GPU receives, record bytes written at the offsets a composed module lays them out
// with, half-precision and shared-exponent texels, the light response of the lighting libraries
// (directional and ambient light with the BRDF terms under them), and a closeness check of GPU
// results against the evaluation scaled to its size.

#include "lighting_shader_support.hpp"

#include <platform/shader/ir/module.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::cpu_reference {

using Vec4 = std::array<float, 4>;

inline constexpr double PI = std::numbers::pi;

// ---- Vectors -------------------------------------------------------------------------------------

struct D3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator-(D3 a) { return {-a.x, -a.y, -a.z}; }
inline D3 operator*(D3 a, D3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline D3 operator*(double s, D3 a) { return a * s; }
inline D3 operator+(D3 a, double s) { return {a.x + s, a.y + s, a.z + s}; }
inline double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(D3 a) { return std::sqrt(dot(a, a)); }
inline D3 normalize(D3 a) { return a * (1.0 / length(a)); }
inline D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline D3 reflect(D3 i, D3 n) { return i - 2.0 * dot(n, i) * n; }
inline double saturate(double x) { return std::clamp(x, 0.0, 1.0); }

// Rounded to 32 bits, as the GPU receives it.
inline double f32(double x) { return static_cast<float>(x); }
inline D3 f32(D3 v) { return {f32(v.x), f32(v.y), f32(v.z)}; }

inline Vec4 vec4(D3 v, double w) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), static_cast<float>(w)};
}
inline Vec4 vec4(double x, double y, double z, double w) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}
inline D3 xyz(const Vec4& v) { return {v[0], v[1], v[2]}; }

// ---- Matrices ------------------------------------------------------------------------------------

// Column-major: m[column][row].
using M4 = std::array<std::array<double, 4>, 4>;
using D4 = std::array<double, 4>;

inline D4 times(const M4& m, D4 v) {
  D4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[r] += m[c][r] * v[c];
  return out;
}

inline M4 times(const M4& a, const M4& b) {
  M4 out{};
  for (int c = 0; c < 4; ++c) out[c] = times(a, b[c]);
  return out;
}

// By Gauss-Jordan elimination with partial pivoting, on the row-major transpose.
inline M4 inverse(const M4& m) {
  std::array<std::array<double, 8>, 4> a{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) a[r][c] = m[c][r];
    a[r][4 + r] = 1.0;
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    std::swap(a[col], a[pivot]);
    const double p = a[col][col];
    for (double& x : a[col]) x /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
    }
  }
  M4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c][r] = a[r][4 + c];
  return out;
}

inline M4 f32(const M4& m) {
  M4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c][r] = static_cast<float>(m[c][r]);
  return out;
}

// Infinite reverse-z perspective: depth 1 at the near plane, falling toward 0 at infinity.
inline M4 perspective(double fov_y, double aspect, double near) {
  const double f = 1.0 / std::tan(fov_y / 2.0);
  M4 m{};
  m[0][0] = f / aspect;
  m[1][1] = f;
  m[2][3] = -1.0;
  m[3][2] = near;
  return m;
}

// ---- Record bytes --------------------------------------------------------------------------------

// Writes `value` at byte `offset` of `bytes`, which must hold it.
template <class T>
void put(std::vector<std::uint8_t>& bytes, std::uint32_t offset, const T& value) {
  ASSERT_LE(offset + sizeof value, bytes.size());
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Writes `m` as the GPU's column-major mat4x4<f32> at byte `offset`.
inline void put_matrix(std::vector<std::uint8_t>& bytes, std::uint32_t offset, const M4& m) {
  for (std::uint32_t c = 0; c < 4; ++c)
    for (std::uint32_t r = 0; r < 4; ++r) put(bytes, offset + (c * 4 + r) * 4, static_cast<float>(m[c][r]));
}

// Byte offsets of the records' members as a composed module lays them out; a missing record or
// member fails the test and answers 0.
struct Layout {
  const platform::shader::ir::Module* module;

  std::uint32_t size(std::string_view record) const {
    const auto* r = shader_testing::struct_named(*module, record);
    EXPECT_NE(r, nullptr) << record;
    return r == nullptr ? 0 : r->span;
  }
  std::uint32_t at(std::string_view record, std::string_view member) const {
    const auto* r = shader_testing::struct_named(*module, record);
    const auto* m = r == nullptr ? nullptr : shader_testing::member_named(*r, member);
    EXPECT_NE(m, nullptr) << record << "." << member;
    return m == nullptr ? 0 : m->offset;
  }
  std::uint32_t stride(std::string_view record, std::string_view member) const {
    const auto* r = shader_testing::struct_named(*module, record);
    const auto* m = r == nullptr ? nullptr : shader_testing::member_named(*r, member);
    const auto* array =
        m == nullptr ? nullptr : std::get_if<platform::shader::ir::type::Array>(&module->types[m->ty].inner);
    EXPECT_NE(array, nullptr) << record << "." << member;
    return array == nullptr ? 0 : array->stride;
  }
};

// ---- Texel encodings -----------------------------------------------------------------------------

// Half-precision bits of `v`: NaN, zero, or a normal number exactly representable in half
// precision (the mantissa's low bits are dropped, not rounded).
inline std::uint16_t half_of(float v) {
  if (std::isnan(v)) return 0x7E00;
  if (v == 0.0F) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  const int exponent = static_cast<int>((bits >> 23) & 0xFFU) - 127 + 15;
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) |
                                    ((bits >> 13) & 0x3FFU));
}

// The colour of a shared-exponent word: three 9-bit mantissas under a 5-bit exponent.
inline std::array<float, 3> rgb_of_rgb9e5(std::uint32_t v) {
  const float scale = std::ldexp(1.0F, static_cast<int>(v >> 27) - 24);
  return {static_cast<float>(v & 0x1FFU) * scale, static_cast<float>((v >> 9) & 0x1FFU) * scale,
          static_cast<float>((v >> 18) & 0x1FFU) * scale};
}

// ---- The light response --------------------------------------------------------------------------

using D2 = std::array<double, 2>;

inline double d_ggx(double roughness, double NdotH) {
  const double a = NdotH * roughness;
  const double k = roughness / ((1.0 - NdotH * NdotH) + a * a);
  return k * k / PI;
}

inline double d_ggx_anisotropic(double at, double ab, double NdotH, double TdotH, double BdotH) {
  const double a2 = at * ab;
  const D3 f{ab * TdotH, at * BdotH, a2 * NdotH};
  const double w2 = a2 / dot(f, f);
  return a2 * w2 * w2 / PI;
}

inline double v_smith_ggx_correlated(double roughness, double NdotV, double NdotL) {
  const double a2 = roughness * roughness;
  const double lambda_v = NdotL * std::sqrt((NdotV - a2 * NdotV) * NdotV + a2);
  const double lambda_l = NdotV * std::sqrt((NdotL - a2 * NdotL) * NdotL + a2);
  return 0.5 / (lambda_v + lambda_l);
}

inline double v_ggx_anisotropic(double at, double ab, double NdotL, double NdotV, double BdotV, double TdotV,
                                double TdotL, double BdotL) {
  const double gv = NdotL * length({at * TdotV, ab * BdotV, NdotV});
  const double gl = NdotV * length({at * TdotL, ab * BdotL, NdotL});
  return saturate(0.5 / (gv + gl));
}

inline double v_kelemen(double LdotH) { return 0.25 / (LdotH * LdotH); }

inline double f_schlick(double f0, double f90, double VdotH) {
  return f0 + (f90 - f0) * std::pow(1.0 - VdotH, 5.0);
}

inline D3 f_schlick_vec(D3 f0, double f90, double VdotH) {
  return {f_schlick(f0.x, f90, VdotH), f_schlick(f0.y, f90, VdotH), f_schlick(f0.z, f90, VdotH)};
}

// Schlick's approximation with f90 from F0: a reflectance below 2% is taken for none.
inline D3 fresnel(D3 f0, double LdotH) {
  return f_schlick_vec(f0, saturate(dot(f0, {16.5, 16.5, 16.5})), LdotH);
}

inline D3 specular_multiscatter(double D, double V, D3 F, D3 F0, D2 F_ab, double specular_intensity) {
  return (specular_intensity * D * V) * F * (F0 * (1.0 / F_ab[0] - 1.0) + 1.0);
}

// The scale and bias of the environment BRDF's analytic fit.
inline D2 f_ab(double perceptual_roughness, double NdotV) {
  const std::array<double, 4> c0{-1.0, -0.0275, -0.572, 0.022};
  const std::array<double, 4> c1{1.0, 0.0425, 1.04, -0.04};
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) r[i] = perceptual_roughness * c0[i] + c1[i];
  const double a004 = std::min(r[0] * r[0], std::exp2(-9.28 * NdotV)) * r[0] + r[1];
  return {-1.04 * a004 + r[2], 1.04 * a004 + r[3]};
}

inline D3 env_brdf_approx(D3 F0, D2 F_ab) { return F0 * F_ab[0] + F_ab[1]; }

inline double perceptual_roughness_to_roughness(double perceptual_roughness) {
  const double clamped = std::clamp(perceptual_roughness, f32(0.089), 1.0);
  return clamped * clamped;
}

// The half vector and cosines of one light direction.
struct Derived {
  D3 H;
  double NdotL = 0.0;
  double NdotH = 0.0;
  double LdotH = 0.0;
};

inline Derived derive(D3 N, D3 V, D3 L) {
  const D3 H = normalize(L + V);
  return {H, saturate(dot(N, L)), saturate(dot(N, H)), saturate(dot(L, H))};
}

// One specular layer of a fragment: the base layer or the clearcoat.
struct Layer {
  D3 N;
  D3 R;
  double NdotV = 0.0;
  double perceptual_roughness = 0.0;
  double roughness = 0.0;
};

// A fragment's lighting input.
struct Input {
  Layer base;
  Layer coat;
  D3 P;
  D3 V;
  D3 diffuse_color;
  D3 F0;
  D2 F_ab{};
  double clearcoat_strength = 0.0;
  double anisotropy = 0.0;
  D3 Ta;
  D3 Ba;
};

// The material features the light response changes with.
struct Features {
  bool clearcoat = false;
  bool anisotropy = false;
};

inline double fd_burley(const Input& input, const Derived& d) {
  const double f90 = 0.5 + 2.0 * input.base.roughness * d.LdotH * d.LdotH;
  return f_schlick(1.0, f90, d.NdotL) * f_schlick(1.0, f90, input.base.NdotV) / PI;
}

inline D3 specular(const Input& input, const Derived& d, double specular_intensity) {
  const double r = input.base.roughness;
  return specular_multiscatter(d_ggx(r, d.NdotH), v_smith_ggx_correlated(r, input.base.NdotV, d.NdotL),
                               fresnel(input.F0, d.LdotH), input.F0, input.F_ab, specular_intensity);
}

// The clearcoat's Fresnel term and its specular light.
inline D2 specular_clearcoat(const Input& input, const Derived& d, double strength,
                             double specular_intensity) {
  const double Fc = f_schlick(f32(0.04), 1.0, d.LdotH) * strength;
  return {Fc, specular_intensity * d_ggx(input.coat.roughness, d.NdotH) * v_kelemen(d.LdotH) * Fc};
}

inline D3 specular_anisotropy(const Input& input, const Derived& d, D3 L, double specular_intensity) {
  const double ab = input.base.roughness;
  const double at = ab + (1.0 - ab) * input.anisotropy * input.anisotropy;
  const double Da = d_ggx_anisotropic(at, ab, d.NdotH, dot(input.Ta, d.H), dot(input.Ba, d.H));
  const double Va = v_ggx_anisotropic(at, ab, d.NdotL, input.base.NdotV, dot(input.Ba, input.V),
                                      dot(input.Ta, input.V), dot(input.Ta, L), dot(input.Ba, L));
  return specular_multiscatter(Da, Va, fresnel(input.F0, d.LdotH), input.F0, input.F_ab, specular_intensity);
}

struct Directional {
  D3 direction_to_light;
  D3 color;
};

inline D3 directional_light(const Directional& light, const Input& input, bool enable_diffuse,
                            Features features) {
  const D3 L = light.direction_to_light;
  const Derived d = derive(input.base.N, input.V, L);
  const D3 diffuse = enable_diffuse ? input.diffuse_color * fd_burley(input, d) : D3{};
  const D3 specular_light =
      features.anisotropy ? specular_anisotropy(input, d, L, 1.0) : specular(input, d, 1.0);
  D3 color = (diffuse + specular_light) * d.NdotL;
  if (features.clearcoat) {
    const Derived dc = derive(input.coat.N, input.V, L);
    const D2 terms = specular_clearcoat(input, dc, input.clearcoat_strength, 1.0);
    color = (diffuse + specular_light * (1.0 - terms[0])) * (1.0 - terms[0]) * d.NdotL +
            D3{1, 1, 1} * (terms[1] * dc.NdotL);
  }
  return color * light.color;
}

inline D3 ambient_light(const Input& input, D3 occlusion, D3 ambient_color) {
  const D3 diffuse = env_brdf_approx(input.diffuse_color, f_ab(1.0, input.base.NdotV));
  const D3 specular_ambient =
      env_brdf_approx(input.F0, f_ab(input.base.perceptual_roughness, input.base.NdotV));
  const double specular_occlusion = saturate(dot(input.F0, {16.5, 16.5, 16.5}));
  return (diffuse + specular_ambient * specular_occlusion) * ambient_color * occlusion;
}

// ---- Closeness -----------------------------------------------------------------------------------

// Whether `actual` is within `relative` of `expected`, measured against the largest magnitude of
// `expected` (at least `floor`), so components near zero of a vector are not held to their own size.
inline ::testing::AssertionResult relatively_near(std::span<const float> actual,
                                                  std::span<const double> expected, double relative,
                                                  double floor = 0.0) {
  if (actual.size() < expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " values for " << expected.size() << " expected";
  }
  double scale = floor;
  for (const double e : expected) scale = std::max(scale, std::abs(e));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double error = std::abs(static_cast<double>(actual[i]) - expected[i]);
    if (!(error <= relative * scale)) {
      std::ostringstream text;
      for (std::size_t j = 0; j < expected.size(); ++j)
        text << " " << actual[j] << " (expected " << expected[j] << ")";
      return ::testing::AssertionFailure()
             << "component " << i << " off by " << error / scale << " of its scale:" << text.str();
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult relatively_near(std::span<const float> actual, const Vec4& expected,
                                                  double relative, double floor = 0.0) {
  const std::array<double, 4> e{expected[0], expected[1], expected[2], expected[3]};
  return relatively_near(actual, e, relative, floor);
}

}  // namespace kelvra_pbr::render::cpu_reference
