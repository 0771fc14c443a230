/*
 * Each transform undoes or reads its table's encoding one channel at a time, applies a tone curve
 * and returns linear display light in [0, 1]. The AgX and Filmic ones share the logistic curve and
 * the gamma decode, and AgX then mixes the channels with a matrix inverted once. The third has no
 * sigmoid: it scales the three channels together by the largest of them. All three are pure
 * functions of their argument.
 */
#include "lut_gen/transforms.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace lut_gen {

namespace transforms_detail {

using Matrix = std::array<std::array<double, 3>, 3>;

// A logistic curve through (0, 0) and (1, 1): slope `steepness` per unit of the encoding around
// `pivot`.
double sigmoid(double x, double steepness, double pivot) noexcept {
  auto logistic = [&](double v) { return 1.0 / (1.0 + std::exp(-steepness * (v - pivot))); };
  // The raw logistic misses 0 and 1 at the ends: with steepness 8 and pivot 0.5 it runs from about
  // 0.018 to 0.982. Subtracting `low` and dividing by the span makes the ends exact.
  const double low = logistic(0.0);
  const double high = logistic(1.0);
  return (logistic(std::clamp(x, 0.0, 1.0)) - low) / (high - low);
}

double unit(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

// Adjugate over determinant. There is no test for a zero determinant, so the matrix passed must be
// invertible.
Matrix inverse(const double (&m)[3][3]) noexcept {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix out{};
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return out;
}

// Display encoding to linear display light.
constexpr double DISPLAY_GAMMA = 2.2;

constexpr double AGX_STEEPNESS = 8.0;
// Middle grey is encoded at 10 / 16.5 = 0.606, just below this pivot.
constexpr double AGX_PIVOT = 0.62;
constexpr double FILMIC_STEEPNESS = 8.0;
constexpr double FILMIC_PIVOT = 0.5;
constexpr double TONY_RATE = 1.2;
constexpr double TONY_WHITE_POWER = 4.0;

}  // namespace transforms_detail

Rgb agx_transform(Rgb encoded) noexcept {
  using namespace transforms_detail;
  // Computed on the first call and shared by later ones.
  static const Matrix outset = inverse(AGX_INSET);
  auto curve = [](double e) { return std::pow(sigmoid(e, AGX_STEEPNESS, AGX_PIVOT), DISPLAY_GAMMA); };
  const std::array<double, 3> c{curve(encoded.r), curve(encoded.g), curve(encoded.b)};
  // The outset has negative terms off its diagonal, so a saturated colour can leave [0, 1] and is
  // clamped.
  auto row = [&](int i) { return unit(outset[i][0] * c[0] + outset[i][1] * c[1] + outset[i][2] * c[2]); };
  return {row(0), row(1), row(2)};
}

Rgb blender_filmic_transform(Rgb encoded) noexcept {
  using namespace transforms_detail;
  auto curve = [](double e) { return unit(std::pow(sigmoid(e, FILMIC_STEEPNESS, FILMIC_PIVOT), DISPLAY_GAMMA)); };
  return {curve(encoded.r), curve(encoded.g), curve(encoded.b)};
}

Rgb tony_mc_mapface_transform(Rgb encoded) noexcept {
  using namespace transforms_detail;
  // The stimulus back from s / (s + 1); an encoded 1 is an unbounded stimulus.
  auto stimulus = [](double t) {
    t = unit(t);
    return t >= 1.0 ? INFINITY : t / (1.0 - t);
  };
  const double r = stimulus(encoded.r);
  const double g = stimulus(encoded.g);
  const double b = stimulus(encoded.b);
  const double largest = std::max({r, g, b});
  // Black and an infinite stimulus leave here, because `v / largest` below would be 0 / 0 or
  // infinity / infinity, a NaN.
  if (largest <= 0.0) return {0.0, 0.0, 0.0};
  if (std::isinf(largest)) return {1.0, 1.0, 1.0};
  const double compressed = 1.0 - std::exp(-TONY_RATE * largest);
  const double white = std::pow(compressed, TONY_WHITE_POWER);
  // A stimulus of (0.1, 0.05, 0) gives compressed = 0.113 and white = 0.00016, so green comes out
  // at half of red. As compressed nears 1, white does too and lifts the smaller channels.
  auto channel = [&](double v) { return unit(compressed * (v / largest + (1.0 - v / largest) * white)); };
  return {channel(r), channel(g), channel(b)};
}

}  // namespace lut_gen
