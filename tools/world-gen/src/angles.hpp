#pragma once

// Sine and cosine as polynomials of our own, so that no library's rounding reaches a written byte:
// the argument is folded into [-pi/2, pi/2] and the Taylor series taken to the 11th power, which is
// within a few units of the last place of a float there.

namespace world_gen::angles {

inline constexpr double PI = 3.14159265358979323846;

[[nodiscard]] constexpr double sin(double x) noexcept {
  // Into [-pi, pi], then by symmetry into [-pi/2, pi/2].
  const double turns = x / (2 * PI);
  const double whole = static_cast<double>(static_cast<long long>(turns + (turns >= 0 ? 0.5 : -0.5)));
  x -= whole * 2 * PI;
  if (x > PI / 2) x = PI - x;
  if (x < -PI / 2) x = -PI - x;
  const double x2 = x * x;
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110 * (1 - x2 / 156))))));
}

[[nodiscard]] constexpr double cos(double x) noexcept { return sin(x + PI / 2); }

}  // namespace world_gen::angles
