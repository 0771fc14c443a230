#pragma once

// Smooth value noise on the plane, built from hash_point alone and evaluated with +, -, * and floor,
// so its results are bit for bit the same everywhere.

#include <cstdint>

namespace world_gen {

// Value noise in [-1, 1] with one lattice cell per unit: random values at the integer points,
// blended with the quintic fade, so the field and its first two derivatives are continuous.
[[nodiscard]] double value_noise(double x, double y, std::uint64_t seed) noexcept;

// `octaves` (1 or more) layers of value noise, each of twice the frequency and half the amplitude
// of the one before, each with a seed of its own, divided by the sum of the amplitudes: in [-1, 1].
[[nodiscard]] double fractal_noise(double x, double y, std::uint64_t seed, int octaves) noexcept;

// 0 below `edge0`, 1 above `edge1` (edge0 < edge1), the cubic Hermite step between.
[[nodiscard]] double smoothstep(double edge0, double edge1, double x) noexcept;

}  // namespace world_gen
