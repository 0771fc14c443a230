#pragma once

// The generator's one source of pseudo-random numbers: an integer hash of a seed and a few integer
// coordinates, and a counter-based stream on top of it. Everything is integer arithmetic, so the
// same seed gives the same numbers on every machine and in every build.

#include <cstdint>

namespace world_gen {

// A bijective 64-bit finaliser: every input bit flips about half the output bits.
[[nodiscard]] constexpr std::uint64_t mix64(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// Hash of a seed and two signed coordinates (a lattice point, a grid cell, a tree slot).
[[nodiscard]] constexpr std::uint64_t hash_point(std::uint64_t seed, std::int64_t i, std::int64_t j) noexcept {
  std::uint64_t h = mix64(seed ^ 0x9E3779B97F4A7C15ull);
  h = mix64(h ^ static_cast<std::uint64_t>(i));
  return mix64(h ^ (static_cast<std::uint64_t>(j) * 0xD6E8FEB86659FD93ull));
}

// The top 53 bits as a double in [0, 1).
[[nodiscard]] constexpr double unit_from_bits(std::uint64_t bits) noexcept {
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

// A stream of numbers: the n-th draw is the hash of (seed, n).
class Rng {
 public:
  constexpr explicit Rng(std::uint64_t seed) noexcept : seed_(mix64(seed)) {}

  constexpr std::uint64_t next_u64() noexcept { return mix64(seed_ + 0x9E3779B97F4A7C15ull * ++counter_); }
  // Uniform in [0, 1).
  constexpr double next_unit() noexcept { return unit_from_bits(next_u64()); }
  // Uniform in [low, high).
  constexpr double uniform(double low, double high) noexcept { return low + (high - low) * next_unit(); }
  // Uniform in 0 .. count - 1 (count > 0); the bias of the modulo is below 2^-40 for small counts.
  constexpr std::uint32_t below(std::uint32_t count) noexcept {
    return static_cast<std::uint32_t>(next_u64() % count);
  }

 private:
  std::uint64_t seed_;
  std::uint64_t counter_ = 0;
};

}  // namespace world_gen
