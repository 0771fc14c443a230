/*
 * Checks the vector, mask, quaternion, Euler, matrix and affine types against hand-worked values
 * and against each other. Results that floating point can represent exactly are compared with ==,
 * while those that pass through roots, trigonometry or inversion are compared component by
 * component within a tolerance. Many tests loop over a local table of cases and stream a label or
 * an input value, so that a failure names its row. Where one transform has several forms
 * (quaternion, matrix, affine, padded or double precision), the same inputs go through more than
 * one of them and the results must agree. The tests share just the constants and same_rotation
 * below, so they can run in any order.
 */
#include "platform/vecmath/vecmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/base/hash.hpp"

namespace vecmath_test {

using namespace vecmath;

constexpr float PI = std::numbers::pi_v<float>;
// An absolute tolerance, so its strictness depends on the size of the values: near 1 it is about
// 80 float steps, near 10 only about 10. Some comparisons that add up more rounding use 1e-4f
// instead.
constexpr float EPS = 1e-5f;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Two unit quaternions describe the same rotation when they are equal up to sign.
bool same_rotation(const Quat& a, const Quat& b, float eps = EPS) {
  // Both signs must be tried because a rotation matrix is built from products of two quaternion
  // components, so q and -q give the same matrix and the sign cannot be recovered. For example,
  // (0, 0, 0, 1) and (0, 0, 0, -1) both leave every vector in place.
  return a.abs_diff_eq(b, eps) || a.abs_diff_eq(-b, eps);
}

// Default construction gives the neutral value of each type: zero for vectors, false for masks,
// and identity for quaternions, matrices and affine transforms. A zero quaternion or matrix would
// collapse whatever it is applied to.
TEST(VecmathDefaults, ValuesAndConstants) {
  EXPECT_EQ(Vec3{}, Vec3(0, 0, 0));
  EXPECT_EQ(Vec4{}, Vec4::ZERO);
  EXPECT_EQ(IVec2{}, IVec2(0, 0));
  EXPECT_EQ(BVec3{}, BVec3::ALL_FALSE);
  EXPECT_FALSE(BVec4A{}.any());
  EXPECT_EQ(Quat{}, Quat::from_xyzw(0, 0, 0, 1));
  EXPECT_EQ(DQuat{}, DQuat::IDENTITY);
  EXPECT_EQ(Mat4{}, Mat4::from_cols(Vec4::X, Vec4::Y, Vec4::Z, Vec4::W));
  EXPECT_EQ(Mat3A{}, Mat3A::from_cols(Vec3A::X, Vec3A::Y, Vec3A::Z));
  EXPECT_EQ(DMat2{}, DMat2::from_diagonal(DVec2::ONE));
  EXPECT_EQ(Affine3A{}.matrix3, Mat3A::IDENTITY);
  EXPECT_EQ(Affine3A{}.translation, Vec3A::ZERO);
  EXPECT_EQ(DAffine2{}.matrix2, DMat2::IDENTITY);
  EXPECT_EQ(Vec3::X.cross(Vec3::Y), Vec3::Z);
  EXPECT_EQ(EULER_ROT_DEFAULT, EulerRot::YXZ);
}

TEST(VecmathEquality, FloatComparisonPerComponent) {
  // Equality has to follow float rules, not compare bytes: a NaN with the same bits is still
  // unequal to itself, and 0.0 equals -0.0 although their sign bits differ.
  EXPECT_NE(Vec3(NAN_F, 0, 0), Vec3(NAN_F, 0, 0));
  EXPECT_NE(Quat::from_xyzw(0, 0, 0, NAN_F), Quat::from_xyzw(0, 0, 0, NAN_F));
  EXPECT_EQ(Vec3(0.0f, 0, 0), Vec3(-0.0f, 0, 0));
  EXPECT_NE(Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 5));
  Mat4 m;
  m.w_axis.z = NAN_F;
  // Both operands are the same object, so a shortcut in == that returns true for equal addresses
  // would break this.
  EXPECT_NE(m, m);

  // The fourth lane of a Vec3A is padding and never compared.
  const Vec3A a(1, 2, 3);
  float raw[4] = {1, 2, 3, 99};
  Vec3A b;
  // Copying the raw bytes is how 99 gets into the padding lane. The copy reads sizeof b bytes, so
  // raw must stay at least as large as a Vec3A.
  std::memcpy(&b, raw, sizeof b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Mat3A::from_cols(a, a, a), Mat3A::from_cols(b, b, b));
}

TEST(VecmathVector, ComponentWiseArithmetic) {
  const Vec3 a(1, 2, 3);
  const Vec3 b(4, -5, 6);
  struct Case {
    std::string_view what;
    Vec3 got;
    Vec3 want;
  };
  // The inputs are small and the quotients and blends are exact in binary, so == is enough. The
  // cross product is (2*6 - 3*-5, 3*4 - 1*6, 1*-5 - 2*4) = (27, 6, -13). The lerp is a + (b - a) *
  // 0.25 = (1 + 0.75, 2 - 1.75, 3 + 0.75).
  const Case cases[] = {
      {"a + b", a + b, {5, -3, 9}},
      {"a - b", a - b, {-3, 7, -3}},
      {"a * b", a * b, {4, -10, 18}},
      {"b / a", b / a, {4, -2.5f, 2}},
      {"a * 2", a * 2.0f, {2, 4, 6}},
      {"2 * a", 2.0f * a, {2, 4, 6}},
      {"b / 2", b / 2.0f, {2, -2.5f, 3}},
      {"-a", -a, {-1, -2, -3}},
      {"a x b", a.cross(b), {27, 6, -13}},
      {"min", a.min(b), {1, -5, 3}},
      {"max", a.max(b), {4, 2, 6}},
      {"abs", b.abs(), {4, 5, 6}},
      {"lerp 0.25", a.lerp(b, 0.25f), {1.75f, 0.25f, 3.75f}},
      {"clamp", b.clamp(Vec3::splat(-1), Vec3::splat(5)), {4, -1, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // 1*4 + 2*-5 + 3*6 = 12. The lengths below use 3-4-5 triangles so that the square root is exact.
  EXPECT_EQ(a.dot(b), 12.0f);
  EXPECT_EQ(Vec3(3, 0, 4).length(), 5.0f);
  EXPECT_EQ(Vec3(3, 0, 4).length_squared(), 25.0f);
  EXPECT_EQ(Vec3(1, 1, 1).distance(Vec3(4, 5, 1)), 5.0f);
  EXPECT_EQ(Vec2(3, 4).length(), 5.0f);
  // x1*y2 - y1*x2 = 1*1 - 0*0 = 1; the result is positive when the second vector lies
  // counter-clockwise from the first.
  EXPECT_EQ(Vec2(1, 0).perp_dot(Vec2(0, 1)), 1.0f);
  EXPECT_EQ(Vec4(1, 2, 3, 4).dot(Vec4(1, 1, 1, 1)), 10.0f);
  EXPECT_EQ(Vec4(-1, 7, 3, 4).max_element(), 7.0f);
  EXPECT_EQ(Vec3A(1, 2, 3).cross(Vec3A(4, -5, 6)), Vec3A(27, 6, -13));

  Vec3 c = a;
  c += b;
  c *= 2.0f;
  EXPECT_EQ(c, Vec3(10, -6, 18));
  EXPECT_EQ(Vec3A(Vec3(1, 2, 3)), Vec3A(1, 2, 3));
  EXPECT_EQ(Vec3(DVec3(0.5, 1.5, -2)), Vec3(0.5f, 1.5f, -2));
  EXPECT_EQ(a.extend(7), Vec4(1, 2, 3, 7));
  EXPECT_EQ(Vec4(1, 2, 3, 7).truncate(), a);
}

TEST(VecmathVector, IntegerVectors) {
  EXPECT_EQ(IVec3(1, -2, 3) + IVec3(4, 5, -6), IVec3(5, 3, -3));
  // Integer division drops the fraction: 7 / 2 = 3 and 9 / 2 = 4.
  EXPECT_EQ(IVec3(7, -8, 9) / 2, IVec3(3, -4, 4));
  EXPECT_EQ(IVec3(1, 2, 3).cross(IVec3(4, 5, 6)), IVec3(-3, 6, -3));
  EXPECT_EQ(IVec2(-3, 4).abs(), IVec2(3, 4));
  EXPECT_EQ(I16Vec4(1, 2, 3, 4).dot(I16Vec4(1, 1, 1, 1)), 10);
  // Unsigned lanes wrap; narrow lanes stay in their own width.
  EXPECT_EQ(U8Vec2(250, 1) + U8Vec2(10, 2), U8Vec2(4, 3));
  // 1 - 2 wraps to 2^32 - 1 in the first lane, and nothing is borrowed from the second, which
  // stays 5 - 5 = 0.
  EXPECT_EQ(UVec2(1, 5) - UVec2(2, 5), UVec2(0xFFFF'FFFFu, 0));
  EXPECT_EQ(U64Vec3(1, 2, 3).element_sum(), 6u);
  // Conversion from float truncates toward zero. Rounding would give 2 and -2, and taking the
  // floor would turn -1.9 into -2.
  EXPECT_EQ(IVec3(Vec3(1.9f, -1.9f, 0)), IVec3(1, -1, 0));
}

TEST(VecmathVector, IntegerVectorsHashByValue) {
  EXPECT_EQ(IVec3(1, 2, 3).fixed_hash(), IVec3(1, 2, 3).fixed_hash());
  // The same numbers in another order must hash differently, so a plain sum or xor of the lanes
  // would not do.
  EXPECT_NE(IVec3(1, 2, 3).fixed_hash(), IVec3(3, 2, 1).fixed_hash());
  EXPECT_EQ(U16Vec3(7, 8, 9).fixed_hash(), U16Vec3(7, 8, 9).fixed_hash());
  // The number of lanes and the element type count as well. The extra lane here is zero, and in
  // the next check -1 and 2^64 - 1 have identical bits, so hashing the non-zero lanes or the raw
  // bytes alone would make each pair collide.
  EXPECT_NE(IVec2(1, 2).fixed_hash(), IVec3(1, 2, 0).fixed_hash());
  EXPECT_NE(I64Vec2(-1, 0).fixed_hash(), U64Vec2(0xFFFF'FFFF'FFFF'FFFFull, 0).fixed_hash());

  // The set needs hash and equality to agree: the second insert of (1, 2) has to find the first,
  // which leaves two entries.
  platform::base::HashSet<IVec2> set;
  set.insert(IVec2(1, 2));
  set.insert(IVec2(1, 2));
  set.insert(IVec2(2, 1));
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(IVec2(2, 1)));
}

TEST(VecmathVector, Normalize) {
  struct Case {
    Vec3 input;
    Vec3 unit;
  };
  // The last row guards the lower end of the range: 1e-15 squared is 1e-30, still well above the
  // smallest normal float (about 1.2e-38), so such a short vector has a usable length and must not
  // be treated as zero.
  const Case cases[] = {
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
      {{1e-15f, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.input.normalize().abs_diff_eq(c.unit, EPS)) << c.input.x;
    EXPECT_TRUE(c.input.normalize_or_zero().abs_diff_eq(c.unit, EPS));
    // An ASSERT rather than an EXPECT, because the next line dereferences the optional and must
    // not run when it is empty.
    ASSERT_TRUE(c.input.try_normalize().has_value());
    EXPECT_TRUE(c.input.try_normalize()->is_normalized());
  }

  // No direction: normalize divides by zero, the checked forms refuse.
  const Vec3 degenerate[] = {Vec3::ZERO, {std::numeric_limits<float>::infinity(), 0, 0}, {NAN_F, 1, 0}};
  // A zero vector has length 0, an infinite component makes the length infinite, and a NaN spreads
  // into it, so none of the three has a finite positive length to divide by.
  for (const Vec3& v : degenerate) {
    EXPECT_FALSE(v.try_normalize().has_value()) << v.x;
    EXPECT_EQ(v.normalize_or_zero(), Vec3::ZERO) << v.x;
    EXPECT_EQ(v.normalize_or(Vec3::Y), Vec3::Y) << v.x;
  }
  EXPECT_TRUE(Vec3::ZERO.normalize().is_nan());
  EXPECT_TRUE(Vec2::ZERO.normalize().is_nan());
  EXPECT_TRUE(Vec4::ZERO.normalize().is_nan());
  EXPECT_TRUE(Quat::from_xyzw(0, 0, 0, 0).normalize().is_nan());
  EXPECT_EQ(Vec4::ZERO.normalize_or_zero(), Vec4::ZERO);
  EXPECT_TRUE(DVec2(0, 5).normalize().abs_diff_eq(DVec2(0, 1), 1e-12));
}

TEST(VecmathBoolVectors, MasksAndLanes) {
  const BVec3A m(true, false, true);
  // A true lane has all 32 bits set rather than holding the value 1, so it can serve directly as a
  // bitwise select mask.
  EXPECT_EQ(m.lane(0), 0xFFFF'FFFFu);
  EXPECT_EQ(m.lane(1), 0u);
  // Bit i of the bitmask stands for lane i, so lane 0 is the lowest bit: lanes 0 and 2 give 1 + 4
  // = 0b101. The literal therefore reads in the reverse order of the constructor arguments.
  EXPECT_EQ(m.bitmask(), 0b101u);
  EXPECT_TRUE(m.any());
  EXPECT_FALSE(m.all());
  EXPECT_TRUE(BVec3A((!m) | m).all());
  EXPECT_EQ(BVec3A(m & BVec3A(true, true, false)), BVec3A(true, false, false));
  EXPECT_EQ(m.to_bvec3(), BVec3(true, false, true));
  EXPECT_EQ(BVec4A(BVec4(false, true, false, true)).bitmask(), 0b1010u);
  EXPECT_TRUE(BVec4A::splat(true).all());
  EXPECT_EQ(BVec4(true, false, true, true).bitmask(), 0b1101u);
  EXPECT_EQ(!BVec2(true, false), BVec2(false, true));
}

TEST(VecmathQuat, AxisRotationsTurnCounterClockwise) {
  struct Case {
    std::string_view what;
    Quat q;
    Vec3 v;
    Vec3 want;
  };
  // Positive quarter turns follow the cycle X to Y to Z to X, which is why the turn about y takes
  // Z to X and needs a negative angle to take X to Z. A turn of 120 degrees about (1, 1, 1) moves
  // all three axes one step along that cycle.
  const Case cases[] = {
      {"z 90", Quat::from_rotation_z(PI / 2), Vec3::X, Vec3::Y},
      {"x 90", Quat::from_rotation_x(PI / 2), Vec3::Y, Vec3::Z},
      {"y 90", Quat::from_rotation_y(PI / 2), Vec3::Z, Vec3::X},
      {"y -90", Quat::from_rotation_y(-PI / 2), Vec3::X, Vec3::Z},
      {"axis (1,1,1) 120", Quat::from_axis_angle(Vec3(1, 1, 1).normalize(), 2 * PI / 3), Vec3::X, Vec3::Y},
      {"z 180", Quat::from_rotation_z(PI), Vec3(1, 2, 3), Vec3(-1, -2, 3)},
      {"identity", Quat::IDENTITY, Vec3(1, 2, 3), Vec3(1, 2, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE((c.q * c.v).abs_diff_eq(c.want, EPS)) << c.what;
    // The padded vector has its own overload, and the matrix built from the quaternion is a third
    // route to the same result. Applying the inverse to the expected vector then checks the way
    // back.
    EXPECT_TRUE(Vec3(c.q * Vec3A(c.v)).abs_diff_eq(c.want, EPS)) << c.what;
    EXPECT_TRUE((Mat3::from_quat(c.q) * c.v).abs_diff_eq(c.want, EPS)) << c.what;
    EXPECT_TRUE((c.q.inverse() * c.want).abs_diff_eq(c.v, EPS)) << c.what;
  }
  EXPECT_TRUE(Quat::from_axis_angle(Vec3::X, 0.7f).abs_diff_eq(Quat::from_rotation_x(0.7f), EPS));
  EXPECT_TRUE((Mat3::from_rotation_y(0.7f) * Vec3(1, 2, 3))
                  .abs_diff_eq(Mat3::from_quat(Quat::from_rotation_y(0.7f)) * Vec3(1, 2, 3), EPS));
  // The axis is already unit length (0.36 + 0.64 = 1). The pair (-axis, 2*pi - angle) would
  // describe the same rotation, so the check also fixes which of the two is returned.
  const auto [axis, angle] = Quat::from_axis_angle(Vec3(0, 0.6f, 0.8f), 1.25f).to_axis_angle();
  EXPECT_TRUE(axis.abs_diff_eq(Vec3(0, 0.6f, 0.8f), EPS));
  EXPECT_NEAR(angle, 1.25f, EPS);
}

TEST(VecmathQuat, HamiltonProduct) {
  const Quat i = Quat::from_xyzw(1, 0, 0, 0);
  const Quat j = Quat::from_xyzw(0, 1, 0, 0);
  const Quat k = Quat::from_xyzw(0, 0, 1, 0);
  EXPECT_EQ(i * j, k);
  EXPECT_EQ(j * i, -k);
  EXPECT_EQ(j * k, i);
  EXPECT_EQ(i * i, Quat::from_xyzw(0, 0, 0, -1));
  // Non-unit operands exercise every term of the product: w = 4*8 - 1*5 - 2*6 - 3*7 = -6 and x =
  // 4*5 + 1*8 + 2*7 - 3*6 = 24.
  EXPECT_EQ(Quat::from_xyzw(1, 2, 3, 4) * Quat::from_xyzw(5, 6, 7, 8), Quat::from_xyzw(24, 48, 48, -6));

  // (a * b) rotates by b first.
  const Quat a = Quat::from_rotation_x(PI / 2);
  const Quat b = Quat::from_rotation_z(PI / 2);
  // b turns X into Y, then a turns Y into Z. In the other order a would leave X alone and the
  // result would be Y.
  EXPECT_TRUE(((a * b) * Vec3::X).abs_diff_eq(Vec3::Z, EPS));
  EXPECT_TRUE(((a * b) * Vec3(1, 2, 3)).abs_diff_eq(a * (b * Vec3(1, 2, 3)), EPS));
  EXPECT_TRUE((Quat::from_rotation_z(0.3f) * Quat::from_rotation_z(0.4f))
                  .abs_diff_eq(Quat::from_rotation_z(0.7f), EPS));
  EXPECT_TRUE((a * a.inverse()).abs_diff_eq(Quat::IDENTITY, EPS));
  // The conjugate flips x, y and z without rescaling, so it equals the inverse just for unit
  // quaternions.
  EXPECT_EQ(Quat::from_xyzw(1, 2, 3, 4).conjugate(), Quat::from_xyzw(-1, -2, -3, 4));
  // Nothing normalises behind the caller's back.
  EXPECT_EQ(Quat::from_xyzw(0, 0, 0, 2) * Quat::from_xyzw(0, 0, 0, 3), Quat::from_xyzw(0, 0, 0, 6));
  EXPECT_TRUE(Quat::from_xyzw(0, 3, 0, 4).normalize().abs_diff_eq(Quat::from_xyzw(0, 0.6f, 0, 0.8f), EPS));
}

// The trace of a rotation matrix is 1 + 2*cos(angle), so small turns give a positive trace, while
// 2.5 radians gives about -0.60. At a half turn w is practically zero, so a conversion that
// divided by w would fail on those rows.
TEST(VecmathQuat, MatrixRoundTrips) {
  // Covers each branch of the matrix-to-quaternion conversion (positive trace, then the largest
  // diagonal element in x, y or z).
  const Quat cases[] = {
      Quat::IDENTITY,
      Quat::from_rotation_x(PI),
      Quat::from_rotation_y(PI),
      Quat::from_rotation_z(PI),
      Quat::from_axis_angle(Vec3(1, 2, 3).normalize(), 2.5f),
      Quat::from_axis_angle(Vec3(-3, 1, 0.5f).normalize(), 3.0f),
      Quat::from_axis_angle(Vec3(0.2f, -1, 0.1f).normalize(), 2.9f),
      Quat::from_rotation_y(0.01f),
  };
  for (const Quat& q : cases) {
    EXPECT_TRUE(same_rotation(Quat::from_mat3(Mat3::from_quat(q)), q)) << q.x << " " << q.y << " " << q.z;
    EXPECT_TRUE(same_rotation(Quat::from_mat3(Mat3A::from_quat(q)), q));
    EXPECT_TRUE(same_rotation(Quat::from_mat4(Mat4::from_quat(q)), q));
    const Vec3 v(0.3f, -1.2f, 2);
    // Compares the matrix with the quaternion on a real vector, because a transposition made in
    // both conversions would cancel out in the round trips above.
    EXPECT_TRUE((Mat4::from_quat(q).transform_vector3(v)).abs_diff_eq(q * v, EPS));
  }
}

TEST(VecmathQuat, RotationArc) {
  struct Case {
    Vec3 from;
    Vec3 to;
  };
  // For opposite vectors the cross product is zero and any perpendicular axis will do, so the loop
  // checks where the vector lands and not the quaternion itself. The row with equal vectors covers
  // the case where no turn is needed.
  const Case cases[] = {
      {Vec3::X, Vec3::Y},  {Vec3::Y, Vec3(1, 1, 1).normalize()},         {Vec3::Z, Vec3::Z},
      {Vec3::X, -Vec3::X}, {Vec3(0, 0.6f, 0.8f), Vec3(0, -0.6f, -0.8f)},
  };
  for (const Case& c : cases) {
    const Quat q = Quat::from_rotation_arc(c.from, c.to);
    EXPECT_TRUE(q.is_normalized());
    EXPECT_TRUE((q * c.from).abs_diff_eq(c.to, EPS)) << c.to.x << " " << c.to.y << " " << c.to.z;
  }
  EXPECT_TRUE(Quat::from_rotation_arc(Vec3::X, Vec3::Y).abs_diff_eq(Quat::from_rotation_z(PI / 2), EPS));
}

TEST(VecmathQuat, Slerp) {
  const Quat a = Quat::IDENTITY;
  const Quat b = Quat::from_rotation_z(PI / 2);
  EXPECT_TRUE(a.slerp(b, 0).abs_diff_eq(a, EPS));
  EXPECT_TRUE(a.slerp(b, 1).abs_diff_eq(b, EPS));
  // Slerp divides the angle evenly: half of 90 degrees is 45, and a quarter is 22.5.
  EXPECT_TRUE(a.slerp(b, 0.5f).abs_diff_eq(Quat::from_rotation_z(PI / 4), EPS));
  EXPECT_TRUE(a.slerp(b, 0.25f).abs_diff_eq(Quat::from_rotation_z(PI / 8), EPS));
  // -b is the same rotation: the blend still takes the short way.
  EXPECT_TRUE(same_rotation(a.slerp(-b, 0.5f), Quat::from_rotation_z(PI / 4)));
  // Almost equal rotations blend without dividing by a vanishing sine.
  const Quat c = Quat::from_rotation_x(1e-4f);
  // The dot product of a and c is cos(5e-5), about 1 - 1.25e-9, which rounds to 1 in float. The
  // angle recovered from it would be 0 and the usual slerp weights would become 0 / 0.
  const Quat mid = a.slerp(c, 0.5f);
  EXPECT_TRUE(mid.is_finite());
  EXPECT_TRUE(mid.abs_diff_eq(Quat::from_rotation_x(5e-5f), EPS));
  // 0.9 - 0.2 = 0.7 is the full rotation angle; the angle between the quaternions as 4D vectors is
  // half of that.
  EXPECT_NEAR(Quat::from_rotation_y(0.2f).angle_between(Quat::from_rotation_y(0.9f)), 0.7f, 1e-4f);
}

TEST(VecmathEuler, NamesAndIndices) {
  EXPECT_EQ(name(EulerRot::ZYX), "ZYX");
  EXPECT_EQ(name(EulerRot::XZX), "XZX");
  EXPECT_EQ(name(EulerRot::XYZEx), "XYZEx");
  // The Ex orders start at 12, after the twelve plain ones, in the same sequence: YZY is 9, so
  // YZYEx is 21. The name table is indexed by the enum value, so the two must be reordered
  // together.
  EXPECT_EQ(static_cast<int>(EulerRot::ZYXEx), 12);
  EXPECT_EQ(static_cast<int>(EulerRot::YZYEx), 21);
  for (EulerRot order : ALL_EULER_ROTS) EXPECT_EQ(euler_rot_from_name(name(order)), order);
  // The lookup needs an exact match, so lower case, a cut-off name and a trailing space are
  // refused.
  for (std::string_view bad : {"xyz", "ZYXE", "", "XYZEx "}) EXPECT_FALSE(euler_rot_from_name(bad)) << bad;
}

TEST(VecmathEuler, OrdersComposeAxisRotations) {
  const float a = 0.3f, b = -0.4f, c = 0.5f;
  const Quat rx = Quat::from_rotation_x(a), ry = Quat::from_rotation_y(b), rz = Quat::from_rotation_z(c);
  // A plain order multiplies the axis rotations in the order of its letters, and the Ex form
  // multiplies them in reverse. In both the angles are passed in letter order, so ZYXEx with (c,
  // b, a) equals XYZ with (a, b, c).
  EXPECT_TRUE(Quat::from_euler(EulerRot::XYZ, a, b, c).abs_diff_eq(rx * ry * rz, EPS));
  EXPECT_TRUE(Quat::from_euler(EulerRot::XYZEx, a, b, c).abs_diff_eq(rz * ry * rx, EPS));
  EXPECT_TRUE(Quat::from_euler(EulerRot::ZYXEx, c, b, a).abs_diff_eq(rx * ry * rz, EPS));
  EXPECT_TRUE(Quat::from_euler(EulerRot::YXZ, b, a, c).abs_diff_eq(ry * rx * rz, EPS));
  EXPECT_TRUE(
      Quat::from_euler(EulerRot::ZXZ, c, a, 0.2f).abs_diff_eq(rz * rx * Quat::from_rotation_z(0.2f), EPS));
  // Yaw alone about Y, as the camera controls use it.
  EXPECT_TRUE(Quat::from_euler(EulerRot::YXZ, 1.1f, 0, 0).abs_diff_eq(Quat::from_rotation_y(1.1f), EPS));
  EXPECT_TRUE(
      Mat3::from_euler(EulerRot::XYZ, a, b, c)
          .abs_diff_eq(Mat3::from_rotation_x(a) * Mat3::from_rotation_y(b) * Mat3::from_rotation_z(c), EPS));
}

TEST(VecmathEuler, RoundTripEveryOrder) {
  // Middle angles inside the ranges to_euler returns: (-pi/2, pi/2) for three distinct axes,
  // (0, pi) when the first axis repeats.
  const std::array<float, 3> angle_sets[] = {{0.3f, 0.4f, 0.5f}, {-2.5f, 1.2f, 3.0f}, {1.0f, 0.05f, -0.7f}};
  // The outer angles stay within (-pi, pi], the range atan2 returns, so they come back without a
  // shift of 2*pi. A middle angle of 0.05 lies close to the lock of the repeated-axis orders,
  // where rounding grows by about 1 / sin(0.05) = 20, hence the tolerance of 1e-4.
  for (EulerRot order : ALL_EULER_ROTS) {
    for (const auto& angles : angle_sets) {
      const Quat q = Quat::from_euler(order, angles[0], angles[1], angles[2]);
      const auto back = q.to_euler(order);
      EXPECT_NEAR(back[0], angles[0], 1e-4f) << name(order);
      EXPECT_NEAR(back[1], angles[1], 1e-4f) << name(order);
      EXPECT_NEAR(back[2], angles[2], 1e-4f) << name(order);
    }
    // Double precision goes through the same conversion.
    const DQuat d = DQuat::from_euler(order, 0.1, 0.7, -0.2);
    const auto back = d.to_euler(order);
    EXPECT_NEAR(back[1], 0.7, 1e-9) << name(order);
  }
}

TEST(VecmathEuler, GimbalLockKeepsTheRotation) {
  struct Case {
    EulerRot order;
    float a, b, c;
  };
  const Case cases[] = {
      {EulerRot::YXZ, 0.4f, PI / 2, 0.3f},
      {EulerRot::XYZ, -0.2f, -PI / 2, 0.9f},
      {EulerRot::ZXZ, 0.5f, 0, 0.25f},
      {EulerRot::XYXEx, 0.5f, PI, 0.25f},
  };
  // With the middle angle at the lock, the outer two turn about the same line and cannot be told
  // apart: ZXZ with 0.5, 0, 0.25 is a single turn of 0.75 about Z. So the rotation rebuilt from
  // the returned angles is compared, not the angles.
  for (const Case& c : cases) {
    const Quat q = Quat::from_euler(c.order, c.a, c.b, c.c);
    const auto e = q.to_euler(c.order);
    EXPECT_TRUE(same_rotation(Quat::from_euler(c.order, e[0], e[1], e[2]), q, 1e-4f)) << name(c.order);
    EXPECT_TRUE(std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2]));
  }
}

TEST(VecmathMatrix, DeterminantAndInverse) {
  // Block diagonal: det = (1*4 - 3*2) * (1*1 - 0) = -2.
  const Mat4 block = Mat4::from_cols({1, 3, 0, 0}, {2, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 1});
  EXPECT_FLOAT_EQ(block.determinant(), -2.0f);
  // The upper block has rows (1 2) and (3 4), so its inverse is (4 -2; -3 1) / -2, which gives the
  // columns (-2, 1.5) and (1, -0.5).
  EXPECT_TRUE(block.inverse().abs_diff_eq(
      Mat4::from_cols({-2, 1.5f, 0, 0}, {1, -0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, -2, 1}), EPS));
  EXPECT_FLOAT_EQ(Mat4::from_diagonal({2, 3, 4, 0.5f}).determinant(), 12.0f);

  const Mat4 cases[] = {
      block,
      Mat4::from_scale_rotation_translation({2, 0.5f, 3}, Quat::from_axis_angle(Vec3(1, 2, 2) / 3.0f, 0.8f),
                                            {10, -4, 2}),
      Mat4::perspective_rh(1.0f, 1.5f, 0.1f, 100.0f),
      Mat4::look_at_rh({3, 4, 5}, {0, 1, 0}, Vec3::Y),
      Mat4::from_cols({2, 1, 0, 1}, {0, 3, 1, 0}, {1, 0, 4, 2}, {0, 2, 1, 5}),
  };
  // Multiplying on both sides catches an inverse that is right for one order alone. The
  // determinant tolerance is scaled by the determinant itself, because its size differs widely
  // between the cases.
  for (const Mat4& m : cases) {
    EXPECT_TRUE((m.inverse() * m).abs_diff_eq(Mat4::IDENTITY, EPS)) << m.x_axis.x;
    EXPECT_TRUE((m * m.inverse()).abs_diff_eq(Mat4::IDENTITY, EPS)) << m.x_axis.x;
    EXPECT_NEAR(m.transpose().determinant(), m.determinant(), 1e-4f * std::abs(m.determinant()));
  }

  const Mat3 m3 = Mat3::from_cols({2, 0, 1}, {1, 3, 0}, {0, 1, 4});
  // Rows (2 1 0), (0 3 1), (1 0 4): det = 2 * 12 - 1 * (0 - 1) = 25.
  EXPECT_FLOAT_EQ(m3.determinant(), 25.0f);
  EXPECT_TRUE((m3.inverse() * m3).abs_diff_eq(Mat3::IDENTITY, EPS));
  const Mat3A m3a = Mat3A::from(m3);
  EXPECT_TRUE((m3a * m3a.inverse()).abs_diff_eq(Mat3A::IDENTITY, EPS));
  const DMat3 dm3 = DMat3::from(m3);
  EXPECT_TRUE((dm3.inverse() * dm3).abs_diff_eq(DMat3::IDENTITY, 1e-12));

  const Mat2 m2 = Mat2::from_cols({4, 2}, {7, 6});
  // 4*6 - 7*2 = 10, and the inverse has the rows (6 -7) and (-2 4) divided by 10.
  EXPECT_FLOAT_EQ(m2.determinant(), 10.0f);
  EXPECT_TRUE(m2.inverse().abs_diff_eq(Mat2::from_cols({0.6f, -0.2f}, {-0.7f, 0.4f}), EPS));

  const DMat4 d = DMat4::from_cols({2, 1, 0, 1}, {0, 3, 1, 0}, {1, 0, 4, 2}, {0, 2, 1, 5});
  EXPECT_TRUE((d.inverse() * d).abs_diff_eq(DMat4::IDENTITY, 1e-12));
}

TEST(VecmathMatrix, ProductsAndTranspose) {
  const Mat2 a = Mat2::from_cols({1, 2}, {3, 4});
  const Mat2 b = Mat2::from_cols({5, 6}, {7, 8});
  // Rows of a: (1 3), (2 4); a * b's first column = a * (5, 6) = (23, 34).
  EXPECT_EQ(a * b, Mat2::from_cols({23, 34}, {31, 46}));
  EXPECT_EQ(a.transpose(), Mat2::from_cols({1, 3}, {2, 4}));
  EXPECT_EQ(a * Vec2(1, 1), Vec2(4, 6));

  const Mat4 m = Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  // The vector picks the first and the last column: (1, 2, 3, 4) + (13, 14, 15, 16).
  EXPECT_EQ(m * Vec4(1, 0, 0, 1), Vec4(14, 16, 18, 20));
  EXPECT_EQ(m.row(1), Vec4(2, 6, 10, 14));
  EXPECT_EQ(m.transpose().x_axis, Vec4(1, 5, 9, 13));
  EXPECT_EQ(Mat4::IDENTITY * m, m);
  // A scale on the right multiplies whole columns, so w doubles too. On the left it would multiply
  // rows and give (2, 4, 6, 4).
  EXPECT_EQ((m * Mat4::from_scale({2, 2, 2})).x_axis, Vec4(2, 4, 6, 8));
}

TEST(VecmathMatrix, ScaleRotationTranslation) {
  struct Case {
    Vec3 scale;
    Quat rotation;
    Vec3 translation;
  };
  // The last row mirrors. A negative determinant shows that an odd number of axes is flipped but
  // not which one, so the decomposition has to assign the sign to one axis; the expected scale has
  // it on x.
  const Case cases[] = {
      {{1, 1, 1}, Quat::IDENTITY, {0, 0, 0}},
      {{2, 3, 4}, Quat::from_rotation_y(0.6f), {1, 2, 3}},
      {{-2, 0.5f, 1}, Quat::from_axis_angle(Vec3(0, 0.6f, 0.8f), 2.2f), {-5, 0, 9}},
  };
  for (const Case& c : cases) {
    const Mat4 m = Mat4::from_scale_rotation_translation(c.scale, c.rotation, c.translation);
    EXPECT_TRUE(m.transform_point3(Vec3(1, 1, 1))
                    .abs_diff_eq(c.rotation * (c.scale * Vec3(1, 1, 1)) + c.translation, 1e-4f));
    const auto [s, r, t] = m.to_scale_rotation_translation();
    EXPECT_TRUE(s.abs_diff_eq(c.scale, EPS)) << c.scale.x;
    EXPECT_TRUE(same_rotation(r, c.rotation)) << c.scale.x;
    EXPECT_TRUE(t.abs_diff_eq(c.translation, EPS));
  }
  const Mat4 m = Mat4::from_translation({1, 2, 3});
  EXPECT_EQ(m.transform_point3(Vec3(1, 1, 1)), Vec3(2, 3, 4));
  // A vector is a direction and ignores the translation that moves the point above.
  EXPECT_EQ(m.transform_vector3(Vec3(1, 1, 1)), Vec3(1, 1, 1));
  EXPECT_EQ(m.transform_point3(Vec3A(1, 1, 1)), Vec3A(2, 3, 4));
}

TEST(VecmathMatrix, LookAtMapsIntoViewSpace) {
  struct Case {
    std::string_view what;
    Mat4 view;
    Vec3 world;
    Vec3 view_space;
  };
  // View space has the camera at the origin looking along -z, so a target 5 units ahead lands at z
  // = -5. look_at takes a target point and look_to a direction.
  const Mat4 from_z = Mat4::look_at_rh({0, 0, 5}, Vec3::ZERO, Vec3::Y);
  // Right is forward x up = X x Y = Z, so world +z becomes view +x.
  const Mat4 toward_x = Mat4::look_to_rh(Vec3::ZERO, Vec3::X, Vec3::Y);
  const Mat4 offset = Mat4::look_at_rh({1, 2, 3}, {1, 2, 0}, Vec3::Y);
  const Case cases[] = {
      {"target ahead", from_z, Vec3::ZERO, {0, 0, -5}},
      {"right of target", from_z, {1, 0, 0}, {1, 0, -5}},
      {"above target", from_z, {0, 2, 0}, {0, 2, -5}},
      {"eye itself", from_z, {0, 0, 5}, Vec3::ZERO},
      {"ahead along x", toward_x, {2, 0, 0}, {0, 0, -2}},
      {"right is +z", toward_x, {0, 0, 1}, {1, 0, 0}},
      {"eye off origin", offset, {1, 2, 3}, Vec3::ZERO},
      {"target off origin", offset, {1, 2, 0}, {0, 0, -3}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(c.view.transform_point3(c.world).abs_diff_eq(c.view_space, EPS)) << c.what;
  const Affine3A affine_view = Affine3A::look_at_rh({0, 0, 5}, Vec3A::ZERO, Vec3A::Y);
  EXPECT_TRUE(affine_view.transform_point3(Vec3(1, 0, 0)).abs_diff_eq(Vec3(1, 0, -5), EPS));
}

TEST(VecmathMatrix, Projections) {
  struct Case {
    std::string_view what;
    Mat4 projection;
    Vec3 view_point;
    Vec3 ndc;
  };
  // Field of view 90 degrees, so tan(fov / 2) = 1; aspect 2 halves x.
  const Mat4 persp = Mat4::perspective_rh(PI / 2, 2, 1, 10);
  // There is no far plane here: depth is near / distance, which is 1 at the near plane, 1 / 2 at
  // twice that distance, and approaches 0 far away.
  const Mat4 reverse = Mat4::perspective_infinite_reverse_rh(PI / 2, 2, 1);
  const Mat4 ortho = Mat4::orthographic_rh(-2, 2, -1, 1, 0.5f, 10.5f);
  const Case cases[] = {
      {"near centre", persp, {0, 0, -1}, {0, 0, 0}},
      {"far centre", persp, {0, 0, -10}, {0, 0, 1}},
      {"near corner", persp, {2, 1, -1}, {1, 1, 0}},
      {"far corner", persp, {-20, 10, -10}, {-1, 1, 1}},
      {"reverse near", reverse, {0, 0, -1}, {0, 0, 1}},
      {"reverse twice near", reverse, {2, -2, -2}, {0.5f, -1, 0.5f}},
      {"reverse far", reverse, {0, 0, -1e6f}, {0, 0, 1e-6f}},
      {"ortho near corner", ortho, {2, 1, -0.5f}, {1, 1, 0}},
      {"ortho far corner", ortho, {-2, -1, -10.5f}, {-1, -1, 1}},
      {"ortho middle", ortho, {0, 0, -5.5f}, {0, 0, 0.5f}},
  };
  // project_point3 includes the division by clip w. For the far corner, x = -20 / 2 / 10 = -1 and
  // y = 10 / 10 = 1. Near and far are given as positive distances, while the points lie at
  // negative z.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.projection.project_point3(c.view_point).abs_diff_eq(c.ndc, EPS)) << c.what;
  }
  // Clip w of a perspective projection is the distance in front of the camera.
  EXPECT_FLOAT_EQ((persp * Vec4(0, 0, -4, 1)).w, 4.0f);
}

TEST(VecmathAffine, TransformsComposeAndInvert) {
  const Affine3A a = Affine3A::from_scale_rotation_translation(Vec3A(2, 2, 2), Quat::from_rotation_z(PI / 2),
                                                               Vec3A(1, 0, 0));
  // Scale, then rotate, then translate: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0) -> (1, 2, 0).
  EXPECT_TRUE(a.transform_point3(Vec3A(1, 0, 0)).abs_diff_eq(Vec3A(1, 2, 0), EPS));
  EXPECT_TRUE(a.transform_point3(Vec3(1, 0, 0)).abs_diff_eq(Vec3(1, 2, 0), EPS));
  EXPECT_TRUE(a.transform_vector3(Vec3A(1, 0, 0)).abs_diff_eq(Vec3A(0, 2, 0), EPS));

  const Affine3A b = Affine3A::from_scale_rotation_translation(
      Vec3(1, 3, 0.5f), Quat::from_axis_angle(Vec3(1, 2, 2) / 3.0f, -1.1f), Vec3(0, -2, 7));
  const Vec3A p(0.5f, -1, 2);
  // As with quaternions, the right-hand transform is applied first.
  EXPECT_TRUE((a * b).transform_point3(p).abs_diff_eq(a.transform_point3(b.transform_point3(p)), 1e-4f));
  for (const Affine3A& t : {a, b, a * b}) {
    EXPECT_TRUE((t.inverse() * t).abs_diff_eq(Affine3A::IDENTITY, EPS));
    EXPECT_TRUE(t.to_mat4().transform_point3(p).abs_diff_eq(t.transform_point3(p), 1e-4f));
    // The tolerance is zero because converting to a Mat4 and back should move the same numbers
    // without any arithmetic.
    EXPECT_TRUE(Affine3A::from_mat4(t.to_mat4()).abs_diff_eq(t, 0));
  }
  EXPECT_TRUE(a.to_mat4().abs_diff_eq(
      Mat4::from_scale_rotation_translation(Vec3(2, 2, 2), Quat::from_rotation_z(PI / 2), Vec3(1, 0, 0)),
      EPS));
  EXPECT_TRUE((a * Mat4::IDENTITY).abs_diff_eq(a.to_mat4(), EPS));
  const auto [s, r, t] = b.to_scale_rotation_translation();
  EXPECT_TRUE(s.abs_diff_eq(Vec3(1, 3, 0.5f), EPS));
  EXPECT_TRUE(t.abs_diff_eq(Vec3(0, -2, 7), EPS));
  EXPECT_TRUE(same_rotation(r, Quat::from_axis_angle(Vec3(1, 2, 2) / 3.0f, -1.1f)));

  const DAffine3 d =
      DAffine3::from_scale_rotation_translation(DVec3(2, 2, 2), DQuat::from_rotation_z(0.5), DVec3(1, 0, 0));
  EXPECT_TRUE((d.inverse() * d).abs_diff_eq(DAffine3::IDENTITY, 1e-12));

  // (1, 0) is scaled to (2, 0), turned to (0, 2) and shifted to (1, 2); the vector form stops
  // before the shift.
  const Affine2 a2 = Affine2::from_scale_angle_translation({2, 2}, PI / 2, {1, 0});
  EXPECT_TRUE(a2.transform_point2({1, 0}).abs_diff_eq({1, 2}, EPS));
  EXPECT_TRUE(a2.transform_vector2({1, 0}).abs_diff_eq({0, 2}, EPS));
  EXPECT_TRUE((a2.inverse() * a2).abs_diff_eq(Affine2::IDENTITY, EPS));
  // The 3x3 matrix carries the translation in its last column, so it has to move a point exactly
  // as the affine form does.
  EXPECT_TRUE(a2.to_mat3().transform_point2({3, -1}).abs_diff_eq(a2.transform_point2({3, -1}), EPS));
  const DAffine2 d2 = DAffine2::from_scale_angle_translation({1, 3}, 0.4, {-2, 5});
  EXPECT_TRUE((d2 * d2.inverse()).abs_diff_eq(DAffine2::IDENTITY, 1e-12));
}

}  // namespace vecmath_test
