/*
 * Provides per-lane boolean logic in two storage forms that convert to each other. The plain
 * structs work on bool fields, while the SIMD-sized pair inherits its storage and operators from
 * one template that keeps each lane as a 32-bit mask. In that template, all, any and equality go
 * through bitmask, which packs the used lanes into the low bits of an integer.
 */
#pragma once

#include <array>
#include <cstdint>

#include "platform/vecmath/fwd.hpp"

// Boolean vectors: BVec2/3/4 hold one bool per lane; BVec3A/BVec4A are masks in one 16-byte SIMD
// register, each lane all ones (true) or all zeros (false). Nothing here hashes: boolean vectors
// are compared, never used as keys.

namespace vecmath {

struct BVec2 {
  bool x = false;
  bool y = false;

  constexpr BVec2() = default;
  constexpr BVec2(bool x_, bool y_) : x(x_), y(y_) {}
  static constexpr BVec2 splat(bool v) { return {v, v}; }
  // Only declared here because BVec2 is still incomplete inside its own body; the constexpr
  // definitions follow the struct.
  static const BVec2 ALL_FALSE;
  static const BVec2 ALL_TRUE;

  // Yields one bool for the whole vector, not a result per lane.
  friend constexpr bool operator==(const BVec2&, const BVec2&) = default;
  constexpr BVec2 operator&(BVec2 o) const { return {x && o.x, y && o.y}; }
  constexpr BVec2 operator|(BVec2 o) const { return {x || o.x, y || o.y}; }
  constexpr BVec2 operator!() const { return {!x, !y}; }
  constexpr bool all() const { return x && y; }
  constexpr bool any() const { return x || y; }
  // Lane i in bit i.
  constexpr std::uint32_t bitmask() const { return std::uint32_t(x) | std::uint32_t(y) << 1; }
};
inline constexpr BVec2 BVec2::ALL_FALSE{false, false};
inline constexpr BVec2 BVec2::ALL_TRUE{true, true};

struct BVec3 {
  bool x = false;
  bool y = false;
  bool z = false;

  constexpr BVec3() = default;
  constexpr BVec3(bool x_, bool y_, bool z_) : x(x_), y(y_), z(z_) {}
  static constexpr BVec3 splat(bool v) { return {v, v, v}; }
  static const BVec3 ALL_FALSE;
  static const BVec3 ALL_TRUE;

  friend constexpr bool operator==(const BVec3&, const BVec3&) = default;
  constexpr BVec3 operator&(BVec3 o) const { return {x && o.x, y && o.y, z && o.z}; }
  constexpr BVec3 operator|(BVec3 o) const { return {x || o.x, y || o.y, z || o.z}; }
  constexpr BVec3 operator!() const { return {!x, !y, !z}; }
  constexpr bool all() const { return x && y && z; }
  constexpr bool any() const { return x || y || z; }
  // Lane i goes to bit i, so {true, false, true} gives 1 | 0 | 4 = 5.
  constexpr std::uint32_t bitmask() const {
    return std::uint32_t(x) | std::uint32_t(y) << 1 | std::uint32_t(z) << 2;
  }
};
inline constexpr BVec3 BVec3::ALL_FALSE{false, false, false};
inline constexpr BVec3 BVec3::ALL_TRUE{true, true, true};

struct BVec4 {
  bool x = false;
  bool y = false;
  bool z = false;
  bool w = false;

  constexpr BVec4() = default;
  constexpr BVec4(bool x_, bool y_, bool z_, bool w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr BVec4 splat(bool v) { return {v, v, v, v}; }
  static const BVec4 ALL_FALSE;
  static const BVec4 ALL_TRUE;

  friend constexpr bool operator==(const BVec4&, const BVec4&) = default;
  constexpr BVec4 operator&(BVec4 o) const { return {x && o.x, y && o.y, z && o.z, w && o.w}; }
  constexpr BVec4 operator|(BVec4 o) const { return {x || o.x, y || o.y, z || o.z, w || o.w}; }
  constexpr BVec4 operator!() const { return {!x, !y, !z, !w}; }
  constexpr bool all() const { return x && y && z && w; }
  constexpr bool any() const { return x || y || z || w; }
  constexpr std::uint32_t bitmask() const {
    return std::uint32_t(x) | std::uint32_t(y) << 1 | std::uint32_t(z) << 2 | std::uint32_t(w) << 3;
  }
};
inline constexpr BVec4 BVec4::ALL_FALSE{false, false, false, false};
inline constexpr BVec4 BVec4::ALL_TRUE{true, true, true, true};

namespace detail {

// True must be all ones, not 1, because operator! flips bits: ~0xFFFFFFFF is 0, whereas ~1 would
// be 0xFFFFFFFE and still test as true.
inline constexpr std::uint32_t lane_mask(bool v) { return v ? 0xFFFF'FFFFu : 0u; }

// N used lanes of 32-bit masks in one 16-byte register; lanes past N stay zero.
template <int N>
class alignas(16) BoolMask {
 public:
  constexpr BoolMask() = default;
  static constexpr BoolMask splat(bool v) {
    BoolMask m;
    for (int i = 0; i < N; ++i) m.lanes_[i] = lane_mask(v);
    return m;
  }

  // Lane i as a bool; i must be below N.
  constexpr bool test(int i) const { return lanes_[i] != 0; }
  // i must be below N and is not checked. With N = 3, setting lane 3 would break the rule that
  // unused lanes stay zero.
  constexpr void set(int i, bool v) { lanes_[i] = lane_mask(v); }
  // Lane i as its 32-bit mask, 0 or 0xffffffff.
  constexpr std::uint32_t lane(int i) const { return lanes_[i]; }
  constexpr std::uint32_t bitmask() const {
    std::uint32_t bits = 0;
    for (int i = 0; i < N; ++i) bits |= std::uint32_t(test(i)) << i;
    return bits;
  }
  // Compares with N low bits set: for N = 3 that is (1 << 3) - 1 = 7, so a mask with only lanes 0
  // and 1 true gives 3 and fails.
  constexpr bool all() const { return bitmask() == (1u << N) - 1; }
  constexpr bool any() const { return bitmask() != 0; }

  constexpr BoolMask operator&(BoolMask o) const {
    BoolMask m;
    for (int i = 0; i < N; ++i) m.lanes_[i] = lanes_[i] & o.lanes_[i];
    return m;
  }
  constexpr BoolMask operator|(BoolMask o) const {
    BoolMask m;
    for (int i = 0; i < N; ++i) m.lanes_[i] = lanes_[i] | o.lanes_[i];
    return m;
  }
  constexpr BoolMask operator!() const {
    BoolMask m;
    // Stops at N on purpose: inverting all four lanes would turn the unused lane of a 3-lane mask
    // to all ones.
    for (int i = 0; i < N; ++i) m.lanes_[i] = ~lanes_[i];
    return m;
  }
  // Going through bitmask compares used lanes only, so the contents of an unused lane can't affect
  // equality.
  friend constexpr bool operator==(const BoolMask& a, const BoolMask& b) {
    return a.bitmask() == b.bitmask();
  }

 protected:
  // Four elements even when N is 3, to fill the 16-byte register; the zero initializer is what
  // clears the unused lane.
  std::array<std::uint32_t, 4> lanes_{};
};

}  // namespace detail

class BVec3A : public detail::BoolMask<3> {
 public:
  constexpr BVec3A() = default;
  // Left implicit because the inherited splat, &, | and ! return the base type; this lets their
  // results be assigned straight back to a BVec3A.
  constexpr BVec3A(detail::BoolMask<3> m) : detail::BoolMask<3>(m) {}
  constexpr BVec3A(bool x, bool y, bool z) {
    set(0, x);
    set(1, y);
    set(2, z);
  }
  // Widens each bool to a full lane mask; to_bvec3 reverses it without loss by testing each lane
  // against zero.
  constexpr explicit BVec3A(BVec3 b) : BVec3A(b.x, b.y, b.z) {}
  constexpr BVec3 to_bvec3() const { return {test(0), test(1), test(2)}; }
};

class BVec4A : public detail::BoolMask<4> {
 public:
  constexpr BVec4A() = default;
  // Converts results of the inherited operators back, as in BVec3A; here all four lanes are used,
  // so all() needs a bitmask of 15.
  constexpr BVec4A(detail::BoolMask<4> m) : detail::BoolMask<4>(m) {}
  constexpr BVec4A(bool x, bool y, bool z, bool w) {
    set(0, x);
    set(1, y);
    set(2, z);
    set(3, w);
  }
  constexpr explicit BVec4A(BVec4 b) : BVec4A(b.x, b.y, b.z, b.w) {}
  constexpr BVec4 to_bvec4() const { return {test(0), test(1), test(2), test(3)}; }
};

}  // namespace vecmath
