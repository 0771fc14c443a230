#pragma once

#include <cmath>

namespace kelvra_mikktspace {

// Smallest positive normal float: a value counts as non-zero above it.
inline constexpr float NON_ZERO_THRESHOLD = 1.1754944e-38f;

[[nodiscard]] inline bool is_non_zero(float value) { return std::fabs(value) > NON_ZERO_THRESHOLD; }

struct Float3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Float3 operator*(float s, Float3 v) { return {s * v.x, s * v.y, s * v.z}; }
  // Exact comparison of all three coordinates: -0 equals +0, NaN equals nothing.
  friend bool operator==(Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

[[nodiscard]] inline float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

[[nodiscard]] inline float length(Float3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Scaled by the reciprocal of the length when any component is non-zero,
// otherwise unchanged.
[[nodiscard]] inline Float3 normalise(Float3 v) {
  if (is_non_zero(v.x) || is_non_zero(v.y) || is_non_zero(v.z)) {
    return (1.0f / length(v)) * v;
  }
  return v;
}

// `v` without its component along `n`; `n` is used as given, not normalised.
[[nodiscard]] inline Float3 project(Float3 v, Float3 n) { return v - dot(n, v) * n; }

struct RawTangentSpace {
  Float3 tangent_dir;
  Float3 bitangent_dir;
  float tangent_mag = 0.0f;
  float bitangent_mag = 0.0f;
};

}  // namespace kelvra_mikktspace
