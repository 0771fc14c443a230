/*
 * Works out the generated maps texel by texel in plain functions that share no state beyond the
 * `Cube` objects passed in. The caller allocates these; `copy_base_level` and `downsample` must
 * fill the intermediate cube before `radiance_level` reads it, while `irradiance` needs only its
 * base level. `level_filter` supplies the roughness and sample count for `radiance_level`. Both
 * filters turn a texel into a direction, draw sample directions around it and look them up through
 * `sample_environment`. Random numbers are seeded from texel coordinates, so a repeated run gives
 * the same result.
 */
#pragma once

// Environment-map generation on the CPU, one thread, step for step as the generation shaders do
// it: the copy of the source's base level, the mip chain (every second texel, then means of 2 x 2),
// the radiance filter of one specular level and the irradiance filter. Cube maps are six faces of
// RGBA floats, face after face, rows top to bottom. No test framework: benches include it too.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvra_pbr::light_probe::generate_reference {

constexpr float PI = 3.141592653589793F;

// The members default to zero, which the filters rely on when they declare a sum without an
// initial value.
struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vec3 operator*(float s, Vec3 a) { return a * s; }
  friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
};
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// The vector must not be zero: 1 / 0 is infinite, and infinity times 0 is NaN.
inline Vec3 normalize(Vec3 a) { return a * (1.0F / length(a)); }
// Takes away twice the part of `i` along `n`, which is a mirror image only if `n` has unit length.
inline Vec3 reflect(Vec3 i, Vec3 n) { return i - 2.0F * dot(n, i) * n; }

using Texel = std::array<float, 4>;

// One square cube map of `size` with `levels` levels, each six faces of RGBA.
struct Cube {
  std::uint32_t size = 0;
  std::vector<std::vector<float>> levels;

  // Every level starts as zeros, alpha included, so texels that no step writes stay at 0.
  Cube(std::uint32_t width, std::uint32_t level_count) : size(width), levels(level_count) {
    for (std::uint32_t level = 0; level < level_count; ++level) {
      // The product starts as std::size_t so that it is not computed in 32 bits: a width of 16384
      // needs 6442450944 floats for level 0 alone.
      levels[level].assign(std::size_t{level_size(level)} * level_size(level) * 6 * 4, 0.0F);
    }
  }
  // Halves the width for each level, rounding down, and stays at 1 once the chain has run out. The
  // shift is only defined for levels below 32.
  [[nodiscard]] std::uint32_t level_size(std::uint32_t level) const { return std::max(1U, size >> level); }
  // The index of a texel's red float, with no range check. At size 4, face 1, x 2, y 3 it is ((1 *
  // 4 + 3) * 4 + 2) * 4 = 120.
  [[nodiscard]] std::size_t at(std::uint32_t level, std::uint32_t face, std::uint32_t x, std::uint32_t y) const {
    const std::size_t s = level_size(level);
    return ((face * s + y) * s + x) * 4;
  }
  [[nodiscard]] Texel texel(std::uint32_t level, std::uint32_t face, std::uint32_t x, std::uint32_t y) const {
    const float* p = levels[level].data() + at(level, face, x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  void set(std::uint32_t level, std::uint32_t face, std::uint32_t x, std::uint32_t y, Texel value) {
    std::memcpy(levels[level].data() + at(level, face, x, y), value.data(), sizeof(value));
  }
};

// The number of levels of a full chain for `width`.
inline std::uint32_t level_count(std::uint32_t width) { return 32U - static_cast<std::uint32_t>(std::countl_zero(width)); }

// The levels below the base level that the mip chain builds.
inline std::uint32_t chain_mips(std::uint32_t width) { return std::min(level_count(width) - 1, 12U); }

// The nearest half float of `value` as a float, rounding to nearest even.
inline float round_to_half(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = bits & 0x80000000U;
  const float magnitude = std::fabs(value);
  // Below 2^-14, the smallest normal half, the spacing no longer shrinks with the value, so the
  // value is scaled until one step is 1 and rounded to an integer. This relies on the default
  // rounding mode, nearest even.
  if (magnitude < 6.103515625e-05F) {
    // Subnormal halves: steps of 2^-24.
    const float rounded = std::nearbyint(magnitude * 16777216.0F) / 16777216.0F;
    // The magnitude has lost the sign, so it is put back here; a negative value that rounds to
    // zero stays negative zero.
    return sign != 0 ? -rounded : rounded;
  }
  std::uint32_t m = bits & 0x7FFFFFFFU;
  // A float has 23 mantissa bits and a half 10, so the low 13 bits are what has to be rounded
  // away.
  const std::uint32_t rest = m & 0x1FFFU;
  m &= ~0x1FFFU;
  // Ties go up only when the lowest kept bit is set: 2049 becomes 2048, while 2051 becomes 2052. A
  // carry out of the mantissa runs into the exponent, which gives the next power of two as it
  // should.
  if (rest > 0x1000U || (rest == 0x1000U && (m & 0x2000U) != 0)) m += 0x2000U;
  m |= sign;
  float out = 0;
  std::memcpy(&out, &m, 4);
  return out;
}

// Adds from left to right before scaling. Float addition depends on its order, so swapping the
// arguments can change the last bit of a result.
inline Texel mean_of_four(Texel a, Texel b, Texel c, Texel d) {
  Texel out{};
  for (int i = 0; i < 4; ++i) out[i] = (a[i] + b[i] + c[i] + d[i]) * 0.25F;
  return out;
}

// Level 0 of the intermediate texture: the source's colour with alpha 1.
inline void copy_base_level(const Cube& source, Cube& intermediate) {
  // The loops run over the source's size and write the same coordinates, so level 0 of
  // `intermediate` must be at least as wide.
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < source.size; ++y) {
      for (std::uint32_t x = 0; x < source.size; ++x) {
        const Texel t = source.texel(0, face, x, y);
        intermediate.set(0, face, x, y, {t[0], t[1], t[2], 1.0F});
      }
    }
  }
}

// Levels 1 to `chain_mips` of the intermediate texture from `source`: level 1 every second source
// texel, each further level the mean of 2 x 2 texels of the one above. The first pass keeps levels
// 1 to 6 unrounded between levels, the second reads level 6 back from the texture; `half_stores`
// rounds what a level is built from as the half-float texture would.
inline void downsample(const Cube& source, Cube& intermediate, bool half_stores) {
  // A width of 1 gives 0, and the loop below does nothing. Otherwise `intermediate` must have at
  // least `mips` + 1 levels.
  const std::uint32_t mips = chain_mips(source.size);
  const auto round = [&](Texel t) {
    if (half_stores) {
      for (float& c : t) c = round_to_half(c);
    }
    return t;
  };
  std::vector<float> above;  // the unrounded level above, face after face
  std::uint32_t above_size = source.size;
  for (std::uint32_t level = 1; level <= mips; ++level) {
    const std::uint32_t size = intermediate.level_size(level);
    std::vector<float> current(std::size_t{size} * size * 6 * 4);
    for (std::uint32_t face = 0; face < 6; ++face) {
      for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
          Texel value{};
          if (level == 1) {
            // Takes the top left texel of each 2 x 2 block with no averaging: texel (3, 5) of
            // level 1 is source texel (6, 10). It reads the source, alpha included, because
            // `above` is still empty at this level.
            value = source.texel(0, face, 2 * x, 2 * y);
          } else {
            const auto in = [&](std::uint32_t dx, std::uint32_t dy) {
              Texel t{};
              // Stays inside the level above because `size` is half of `above_size` rounded down.
              // With an odd size the last row and column are not read.
              const std::size_t index = ((face * above_size + 2 * y + dy) * above_size + 2 * x + dx) * 4;
              std::memcpy(t.data(), above.data() + index, sizeof(t));
              return level == 7 ? round(t) : t;
            };
            value = mean_of_four(in(0, 0), in(1, 0), in(0, 1), in(1, 1));
          }
          // `current` keeps the unrounded value for the next level; only the copy stored in the
          // texture is rounded.
          std::memcpy(current.data() + ((face * size + y) * size + x) * 4, value.data(), sizeof(value));
          intermediate.set(level, face, x, y, round(value));
        }
      }
    }
    // The data and its size have to change together, as the index into `above` is computed from
    // both.
    above = std::move(current);
    above_size = size;
  }
}

// ---- Directions ----------------------------------------------------------------------------------

inline Vec3 sample_cube_dir(float u, float v, std::uint32_t face) {
  // Maps 0..1 to -1..1 on the face. The faces run +X, -X, +Y, -Y, +Z, -Z, and the middle of face 0
  // gives (1, 0, 0).
  const float cx = 2.0F * u - 1.0F, cy = 2.0F * v - 1.0F;
  Vec3 d;
  switch (face) {
    case 0: d = {1.0F, -cy, -cx}; break;
    case 1: d = {-1.0F, -cy, cx}; break;
    case 2: d = {cx, 1.0F, cy}; break;
    case 3: d = {cx, -1.0F, -cy}; break;
    case 4: d = {cx, -cy, 1.0F}; break;
    default: d = {-cx, -cy, -1.0F}; break;
  }
  // One component is always 1 or -1, so the length is never zero.
  return normalize(d);
}

struct CubeUv {
  float u, v;
  std::uint32_t face;
};

// The inverse of `sample_cube_dir`. It divides by the largest component, so the direction need not
// have unit length but must not be zero.
inline CubeUv dir_to_cube_uv(Vec3 d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  float u = 0, v = 0;
  std::uint32_t face = 0;
  // On a tie x wins over y and y over z: (1, 1, 0) lands on face 0 with u = 0.5 and v = 0, the top
  // edge.
  if (ax >= ay && ax >= az) {
    if (d.x > 0) { face = 0; u = -d.z / d.x; v = -d.y / d.x; }
    else { face = 1; u = d.z / ax; v = -d.y / ax; }
  } else if (ay >= az) {
    if (d.y > 0) { face = 2; u = d.x / d.y; v = d.z / d.y; }
    else { face = 3; u = d.x / ay; v = -d.z / ay; }
  } else {
    if (d.z > 0) { face = 4; u = d.x / d.z; v = -d.y / d.z; }
    else { face = 5; u = -d.x / az; v = -d.y / az; }
  }
  return {u * 0.5F + 0.5F, v * 0.5F + 0.5F, face};
}

// Bilinear sample of one level at (u, v) of `face`, clamped to the edge.
inline Vec3 sample_bilinear(const Cube& cube, std::uint32_t level, std::uint32_t face, float u, float v) {
  const std::uint32_t size = cube.level_size(level);
  // Texel centres lie at half steps, so 0.5 is taken off to make whole numbers fall on centres.
  const float fx = u * static_cast<float>(size) - 0.5F, fy = v * static_cast<float>(size) - 0.5F;
  const float x0 = std::floor(fx), y0 = std::floor(fy);
  const float wx = fx - x0, wy = fy - y0;
  const int last = static_cast<int>(size) - 1;
  // Neighbours beyond the border repeat the edge texel and never come from another face. At size 4
  // with u = 0, `fx` is -0.5, and both columns -1 and 0 become column 0.
  const auto clamp = [last](float c) { return static_cast<std::uint32_t>(std::clamp(static_cast<int>(c), 0, last)); };
  const std::uint32_t xa = clamp(x0), xb = clamp(x0 + 1), ya = clamp(y0), yb = clamp(y0 + 1);
  const float* base = cube.levels[level].data();
  const auto rgb = [&](std::uint32_t x, std::uint32_t y) {
    const float* p = base + cube.at(level, face, x, y);
    return Vec3{p[0], p[1], p[2]};
  };
  const Vec3 top = rgb(xa, ya) * (1 - wx) + rgb(xb, ya) * wx;
  const Vec3 bottom = rgb(xa, yb) * (1 - wx) + rgb(xb, yb) * wx;
  return top * (1 - wy) + bottom * wy;
}

// The cube in `direction` at `lod`, linear between texels and between levels.
inline Vec3 sample_environment(const Cube& cube, Vec3 direction, float lod) {
  const CubeUv c = dir_to_cube_uv(direction);
  const float last = static_cast<float>(cube.levels.size() - 1);
  const float l = std::clamp(lod, 0.0F, last);
  const auto low = static_cast<std::uint32_t>(std::floor(l));
  const float t = l - static_cast<float>(low);
  const Vec3 a = sample_bilinear(cube, low, c.face, c.u, c.v);
  // Returns early on a whole level, and keeps the lookup below from reading past the last one. A
  // lod of 2.25 blends 0.75 of level 2 with 0.25 of level 3.
  if (t == 0.0F || low + 1 >= cube.levels.size()) return a;
  return a * (1 - t) + sample_bilinear(cube, low + 1, c.face, c.u, c.v) * t;
}

// ---- Random numbers and sampling -----------------------------------------------------------------

inline float rand_f(std::uint32_t& state) {
  // Advances the caller's state, so two calls in a row give different numbers. The unsigned
  // arithmetic is meant to wrap.
  state = state * 747796405U + 2891336453U;
  const std::uint32_t word = ((state >> ((state >> 28U) + 4U)) ^ state) * 277803737U;
  return static_cast<float>((word >> 22U) ^ word) * 2.3283075e-10F;
}

inline std::array<float, 2> hammersley_2d(std::uint32_t i, std::uint32_t n) {
  // Reverses the 32 bits by swapping ever smaller halves. With n = 4, i = 1 gives (0.25, 0.5) and
  // i = 3 gives (0.75, 0.75), which spreads the points evenly for any power of two.
  std::uint32_t r = i;
  r = (r << 16U) | (r >> 16U);
  r = ((r & 0x00FF00FFU) << 8U) | ((r & 0xFF00FF00U) >> 8U);
  r = ((r & 0x0F0F0F0FU) << 4U) | ((r & 0xF0F0F0F0U) >> 4U);
  r = ((r & 0x33333333U) << 2U) | ((r & 0xCCCCCCCCU) >> 2U);
  r = ((r & 0x55555555U) << 1U) | ((r & 0xAAAAAAAAU) >> 1U);
  return {static_cast<float>(i) / static_cast<float>(n), static_cast<float>(r) * 2.3283064365386963e-10F};
}

// `roughness` is the squared perceptual value and must not be 0, since NdotH = 1 would then divide
// 0 by 0. At NdotH = 1 the result is 1 / (PI * roughness^2).
inline float d_ggx(float roughness, float NdotH) {
  const float a = NdotH * roughness;
  const float k = roughness / ((1.0F - NdotH * NdotH) + a * a);
  return k * k * (1.0F / PI);
}

// The product of one masking term for each direction; each term is 1 when its cosine is 1.
inline float g_smith(float NdotV, float NdotL, float roughness) {
  const float k = roughness / 2.0F;
  return NdotL / (NdotL * (1.0F - k) + k) * (NdotV / (NdotV * (1.0F - k) + k));
}

inline float ggx_vndf_pdf(Vec3 i, float NdotH, float roughness) {
  const float ndf = d_ggx(roughness, NdotH);
  const float aix = roughness * i.x, aiy = roughness * i.y;
  const float len2 = aix * aix + aiy * aiy;
  const float t = std::sqrt(len2 + i.z * i.z);
  if (i.z >= 0.0F) {
    const float a2 = roughness * roughness;
    const float s = 1.0F + std::sqrt(i.x * i.x + i.y * i.y);
    const float s2 = s * s;
    // Has the same form as `k` in `sample_visible_ggx`, which bounds the cap that is sampled, so
    // the two have to be changed together.
    const float k = (1.0F - a2) * s2 / (s2 + a2 * i.z * i.z);
    return ndf / (2.0F * (k * i.z + t));
  }
  return ndf * (t - i.z) / (2.0F * len2);
}

// Stretches the view so that the lobe becomes a sphere, picks a point on a cap of it, and undoes
// the stretch to get the half vector. The reflected direction it returns can point below the
// surface, so the caller has to test for that.
inline Vec3 sample_visible_ggx(std::array<float, 2> xi, float alpha, Vec3 n, Vec3 view) {
  const float wi_n = dot(view, n);
  const Vec3 wi_z = -n * wi_n;
  const Vec3 wi_xy = view + wi_z;
  const Vec3 wi_std = -normalize(alpha * wi_xy + wi_z);
  const float wi_std_z = dot(wi_std, n);
  const float s = 1.0F + length(wi_xy);
  const float a = std::clamp(alpha, 0.0F, 1.0F);
  const float a2 = a * a, s2 = s * s;
  const float k = (1.0F - a2) * s2 / (s2 + a2 * wi_n * wi_n);
  // The cap is shortened only for a view above the surface. With view = n and alpha = 0.25, k is
  // 0.9375 / 1.0625 = 0.88, so z below runs from 1 down to -0.88.
  const float b = wi_n > 0.0F ? k * wi_std_z : wi_std_z;
  const float z = 1.0F - xi[1] * (1.0F + b);
  const float sin_theta = std::sqrt(std::max(0.0F, 1.0F - z * z));
  const float phi = 2.0F * PI * xi[0] - PI;
  const Vec3 c_std{sin_theta * std::cos(phi), sin_theta * std::sin(phi), z};
  Vec3 c;
  // Turns the cap from the z axis to `n`. Choosing the branch by the sign of n.z keeps wr.z at
  // least 1 in magnitude, so the division holds even for n = (0, 0, -1).
  if (n.z >= 0.0F) {
    const Vec3 wr = n + Vec3{0, 0, 1};
    c = dot(wr, c_std) * wr * (1.0F / wr.z) - c_std;
  } else {
    const Vec3 flipped{c_std.x, -c_std.y, -c_std.z};
    const Vec3 wr = n - Vec3{0, 0, 1};
    c = dot(wr, flipped) * wr * (1.0F / -wr.z) - flipped;
  }
  const Vec3 wm = c + wi_std;
  const Vec3 wm_z = n * dot(n, wm);
  // This difference is the tangential part with its sign flipped, which undoes the flip made when
  // `wi_std` was negated.
  const Vec3 wm_xy = wm_z - wm;
  const Vec3 h = normalize(alpha * wm_xy + wm_z);
  return reflect(-view, h);
}

// ---- Filters -------------------------------------------------------------------------------------

// Level `level` of the specular map (of `width` at level 0) from `intermediate`: the radiance
// filter of perceptual roughness `perceptual_roughness` with `sample_count` samples per texel.
inline void radiance_level(const Cube& intermediate, std::uint32_t width, std::uint32_t level,
                           float perceptual_roughness, std::uint32_t sample_count, Cube& specular) {
  const std::uint32_t size = std::max(1U, width >> level);
  const float clamped = std::clamp(perceptual_roughness, 0.089F, 1.0F);
  const float roughness = clamped * clamped;
  const float texel_solid_angle = 4.0F * PI / (6.0F * static_cast<float>(size) * static_cast<float>(size));
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const float fs = static_cast<float>(size);
        const Vec3 N = sample_cube_dir((static_cast<float>(x) + 0.5F) / fs, (static_cast<float>(y) + 0.5F) / fs, face);
        const Vec3 V = N;
        // The seed depends on x and y only, so the same texel on all six faces gets the same
        // offsets.
        std::uint32_t state = (x * 3966231743U) ^ (y * 3928936651U);
        const float o0 = rand_f(state);
        const float o1 = rand_f(state);
        // The lower clamp gives 0.089^2 = 0.0079, so smooth levels take this branch and copy the
        // base level in the texel's direction. Level 1 of 10 has 0.111^2 = 0.0123 and is sampled.
        if (roughness < 0.01F) {
          const Vec3 c = sample_environment(intermediate, N, 0.0F);
          specular.set(level, face, x, y, {c.x, c.y, c.z, 1.0F});
          continue;
        }
        const float NdotV = dot(N, V);
        Vec3 radiance;
        float weight = 0.0F;
        for (std::uint32_t i = 0; i < sample_count; ++i) {
          const auto h = hammersley_2d(i, sample_count);
          const float s0 = h[0] + o0, s1 = h[1] + o1;
          // Shifts the whole point set by the texel's offset and wraps it into 0..1: 0.75 + 0.5
          // becomes 0.25. Neighbouring texels then do not share one pattern.
          const std::array<float, 2> xi{s0 - std::floor(s0), s1 - std::floor(s1)};
          const Vec3 L = sample_visible_ggx(xi, roughness, N, V);
          const float NdotL = dot(N, L);
          // Directions at or below the horizon add nothing to the sum or to the weight, so they do
          // not darken the result.
          if (NdotL <= 0.0F) continue;
          const Vec3 H = normalize(V + L);
          const float NdotH = dot(N, H);
          const float G = g_smith(NdotV, NdotL, roughness);
          const float pdf = ggx_vndf_pdf(V, NdotH, roughness);
          const float sample_solid_angle = 1.0F / (static_cast<float>(sample_count) * pdf);
          // A level up makes a texel's area four times as large, hence half of log2: a ratio of 16
          // gives lod 2. Ratios below 1 would be negative and use level 0.
          const float lod = std::max(0.0F, 0.5F * std::log2(sample_solid_angle / texel_solid_angle));
          radiance = radiance + sample_environment(intermediate, L, lod) * (NdotL * G);
          weight += NdotL * G;
        }
        // Dividing by the summed weights keeps an evenly coloured environment at its colour. If
        // every sample was skipped the texel stays black instead of becoming NaN.
        if (weight > 0.0F) radiance = radiance * (1.0F / weight);
        specular.set(level, face, x, y, {radiance.x, radiance.y, radiance.z, 1.0F});
      }
    }
  }
}

// The perceptual roughness and sample count of specular level `level` of `levels`.
struct LevelFilter {
  float roughness;
  std::uint32_t sample_count;
};
inline LevelFilter level_filter(std::uint32_t level, std::uint32_t levels) {
  // A single level has no range to divide by and counts as the mirror level. The last level gets
  // roughness 1 and so 32 << 4 = 512 samples.
  const float r = levels == 1 ? 0.0F : static_cast<float>(level) / static_cast<float>(levels - 1);
  return {r, 32U << static_cast<std::uint32_t>(std::floor(4.0F * r))};
}

// The 32 x 32 diffuse map from level 0 of `intermediate`, `sample_count` samples per texel.
inline void irradiance(const Cube& intermediate, std::uint32_t sample_count, Cube& diffuse) {
  const std::uint32_t size = diffuse.size;
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const float fs = static_cast<float>(size);
        const Vec3 N = sample_cube_dir((static_cast<float>(x) + 0.5F) / fs, (static_cast<float>(y) + 0.5F) / fs, face);
        Vec3 sum;
        for (std::uint32_t i = 0; i < sample_count; ++i) {
          // Each sample has its own seed made of texel, face and index, so no result depends on
          // the order of the loops.
          std::uint32_t state = (x * 2131358057U) ^ (y * 3416869721U) ^ (face * 1199786941U) ^ (i * 566200673U);
          const float cos_theta = 1.0F - 2.0F * rand_f(state);
          const float phi = 2.0F * PI * rand_f(state);
          // `rand_f` can return slightly more than 1, which puts the cosine just below -1; without
          // the clamp the square root would then be NaN.
          const float sin_theta = std::sqrt(std::max(1.0F - cos_theta * cos_theta, 0.0F));
          // A random point on the unit sphere added to the unit normal gives directions whose
          // density follows the cosine, which is why the plain mean below needs no weights. The
          // sum is left unnormalized, as the cube lookup divides by its largest component.
          const Vec3 direction = N + Vec3{sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
          sum = sum + sample_environment(intermediate, direction, 0.0F);
        }
        // `sample_count` must not be 0, or the empty sum would be multiplied by infinity and give
        // NaN.
        const Vec3 c = sum * (1.0F / static_cast<float>(sample_count));
        diffuse.set(0, face, x, y, {c.x, c.y, c.z, 1.0F});
      }
    }
  }
}

}  // namespace kelvra_pbr::light_probe::generate_reference
