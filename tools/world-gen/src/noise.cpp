/*
 * Seeded value noise: random values at whole-number points are blended across each cell, and
 * layers of it are summed into fractal noise. No state is kept here between calls.
 */
#include "world_gen/noise.hpp"

#include <cmath>

#include "world_gen/random.hpp"

namespace world_gen {

namespace {

// In [-1, 1]: 53 random bits scaled.
double lattice_value(std::uint64_t seed, std::int64_t i, std::int64_t j) noexcept {
  return unit_from_bits(hash_point(seed, i, j)) * 2.0 - 1.0;
}

// First and second derivatives vanish at 0 and 1, so neighbouring cells join without a crease.
double quintic_fade(double t) noexcept { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double mix(double a, double b, double t) noexcept { return a + (b - a) * t; }

}  // namespace

double value_noise(double x, double y, std::uint64_t seed) noexcept {
  // Floor, not a bare cast, which would round toward zero: x = -0.25 lies in cell -1 at fraction
  // 0.75.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto i = static_cast<std::int64_t>(fx);
  const auto j = static_cast<std::int64_t>(fy);
  const double u = quintic_fade(x - fx);
  const double v = quintic_fade(y - fy);
  const double bottom = mix(lattice_value(seed, i, j), lattice_value(seed, i + 1, j), u);
  const double top = mix(lattice_value(seed, i, j + 1), lattice_value(seed, i + 1, j + 1), u);
  return mix(bottom, top, v);
}

double fractal_noise(double x, double y, std::uint64_t seed, int octaves) noexcept {
  double sum = 0.0;
  double amplitude = 1.0;
  double total = 0.0;
  double frequency = 1.0;
  for (int octave = 0; octave < octaves; ++octave) {
    // Each layer is also shifted, so the lattice points of the layers do not line up at the origin.
    const double shift = 17.31 * octave;
    sum += amplitude * value_noise(x * frequency + shift, y * frequency - shift, mix64(seed + static_cast<std::uint64_t>(octave)));
    total += amplitude;
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  // Dividing by the summed weights keeps the range: three octaves weigh 1 + 0.5 + 0.25 = 1.75.
  // With no octaves the result is 0.
  return total > 0.0 ? sum / total : 0.0;
}

double smoothstep(double edge0, double edge1, double x) noexcept {
  // The edges must differ; given in falling order they yield a falling ramp.
  double t = (x - edge0) / (edge1 - edge0);
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace world_gen
