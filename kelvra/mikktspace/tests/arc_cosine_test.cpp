#include "arc_cosine.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace arc_cosine_test {

// The float the library's double arc cosine rounds to, NaN as one value.
std::uint32_t library_bits(float c) {
  const float expected = static_cast<float>(std::acos(static_cast<double>(c)));
  return std::isnan(expected) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(expected);
}

std::uint32_t bits(float value) {
  return std::isnan(value) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(value);
}

TEST(ArcCosine, MatchesTheLibraryBitForBit) {
  // Every 4093rd float of [-1, 1] by its bits, both signs, and the values where the polynomial's
  // ranges meet or the result is zero or undefined.
  std::vector<float> in;
  for (std::uint32_t b = 0; b <= 0x3f800000u; b += 4093) {
    in.push_back(std::bit_cast<float>(b));
    in.push_back(-std::bit_cast<float>(b));
  }
  const float edges[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         0.5f,
                         -0.5f,
                         std::nextafter(0.5f, 1.0f),
                         std::nextafter(0.5f, 0.0f),
                         std::nextafter(-0.5f, -1.0f),
                         std::nextafter(1.0f, 0.0f),
                         std::nextafter(-1.0f, 0.0f),
                         std::numeric_limits<float>::denorm_min(),
                         std::nextafter(1.0f, 2.0f),
                         -2.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  in.insert(in.end(), std::begin(edges), std::end(edges));
  std::vector<float> out(in.size());
  kelvra_mikktspace::arc_cosines(in.data(), out.data(), in.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (bits(out[i]) != library_bits(in[i])) {
      ADD_FAILURE() << "acos(" << in[i] << ") gave " << out[i];
      if (++wrong == 10) break;
    }
  }
  // In place, as the tangent stage uses it, and for every count's leftover.
  for (std::size_t count = 0; count <= 9; ++count) {
    std::vector<float> values(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count));
    kelvra_mikktspace::arc_cosines(values.data(), values.data(), count);
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(bits(values[i]), library_bits(in[i])) << count << " " << i;
  }
}

}  // namespace arc_cosine_test
