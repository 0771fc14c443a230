/*
 * Pins the text that vecmath values take in RON, and the values and errors that come back when
 * such text is read. Two helpers carry the work: compact turns a value into one-line text with its
 * type name, and read_error turns a failed read into its message. The tests go from writing to
 * reading, then to the wording for short sequences and to rejected input. Values are a flat run of
 * scalars, with matrices column by column and translations last.
 */
#include "platform/ron/reader.hpp"
#include "platform/ron/writer.hpp"
#include "platform/serial/vecmath.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vecmath_form_test {

namespace ron = platform::ron;
using namespace vecmath;

template <class T>
std::string compact(const T& value) {
  return ron::to_text(value, ron::WriteOptions{.pretty = false, .struct_names = true}).value();
}

// Gives a marker text for a successful read, so EXPECT_NE against the marker asserts only that the
// read failed, while EXPECT_EQ with a message pins position and wording too.
template <class T>
std::string read_error(std::string_view text) {
  auto r = ron::from_text<T>(text);
  return r ? "<read>" : r.error().to_string();
}

TEST(VecmathForm, WritesFlatTupleStructsNamedByTheType) {
  Affine3A affine;
  affine.translation = Vec3A(7, 8, 9);
  Mat2 m;
  // Replacing only the second column of the default identity gives 1, 0, 3, 4; a row-by-row text
  // would be 1, 3, 0, 4.
  m.y_axis = Vec2(3, 4);
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {compact(Vec3(1, 2, 3)), "Vec3(1.0,2.0,3.0)"},
      {compact(Vec3A(1, 2, 3)), "Vec3A(1.0,2.0,3.0)"},
      {compact(IVec2(-1, 2)), "IVec2(-1,2)"},
      {compact(U8Vec4(1, 2, 3, 4)), "U8Vec4(1,2,3,4)"},
      {compact(Quat()), "Quat(0.0,0.0,0.0,1.0)"},
      {compact(m), "Mat2(1.0,0.0,3.0,4.0)"},
      {compact(affine), "Affine3A(1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,7.0,8.0,9.0)"},
      {compact(BVec3A(true, false, true)), "BVec3A(true,false,true)"},
      {compact(BVec4(false, false, false, true)), "BVec4(false,false,false,true)"},
      {compact(EulerRot::ZXYEx), "ZXYEx"},
      {ron::to_text(Vec2(0.5f, -0.0f)).value(), "(0.5, -0.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(VecmathForm, ReadsBackEveryShape) {
  EXPECT_EQ(ron::from_text<Vec3>("(1.0, 2.0, 3.0)").value(), Vec3(1, 2, 3));
  // The type name is optional on input, and whole numbers are accepted for float components.
  EXPECT_EQ(ron::from_text<Vec3>("Vec3(1, 2, 3.5)").value(), Vec3(1, 2, 3.5f));
  EXPECT_EQ(ron::from_text<BVec3A>("(true, false, true)").value().to_bvec3(), BVec3(true, false, true));
  EXPECT_EQ(ron::from_text<BVec3A>("BVec3A(true, false, true)").value().to_bvec3(), BVec3(true, false, true));
  // A quaternion is taken as written, never normalised.
  const Quat q = ron::from_text<Quat>("(0.0, 0.0, 0.0, 2.0)").value();
  EXPECT_EQ(q.w, 2.0f);
  Mat4 m;
  m.w_axis = Vec4(5, 6, 7, 1);
  EXPECT_EQ(ron::from_text<Mat4>(compact(m)).value(), m);
  DAffine2 a;
  a.translation = DVec2(1.25, -2);
  const DAffine2 back = ron::from_text<DAffine2>(compact(a)).value();
  EXPECT_EQ(back.matrix2, a.matrix2);
  EXPECT_EQ(back.translation, a.translation);
  EXPECT_EQ(ron::from_text<EulerRot>("XYZ").value(), EulerRot::XYZ);
}

// What a short sequence is reported against names the count and the scalar of each type.
TEST(VecmathForm, ShortSequencesNameTheirExpectation) {
  using platform::serial::vecmath_form::expectation;
  // The counts are scalars, not axes: Affine3A has 9 for the matrix plus 3 for the translation,
  // Affine2 has 4 plus 2.
  const std::pair<std::string, std::string_view> cases[] = {
      {expectation<Vec3A>(), "a sequence of 3 f32 values"},
      {expectation<BVec2>(), "a sequence of 2 bool values"},
      {expectation<U64Vec3>(), "a sequence of 3 u64 values"},
      {expectation<DQuat>(), "a sequence of 4 f64 values"},
      {expectation<BVec4A>(), "a sequence of 4 bool values"},
      {expectation<Mat3A>(), "a sequence of 9 f32 values"},
      {expectation<DMat3>(), "a sequence of 9 f64 values"},
      {expectation<Affine2>(), "a sequence of 6 f32 values"},
      {expectation<DAffine2>(), "a sequence of 6 f64 values"},
      {expectation<Affine3A>(), "a sequence of 12 f32 values"},
      {expectation<I64Vec2>(), "a sequence of 2 i64 values"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

TEST(VecmathForm, RejectsOtherShapes) {
  // The column is that of the closing parenthesis, where the shortage shows: character 10 of this
  // text.
  EXPECT_EQ(read_error<Vec3>("(1.0, 2.0)"), "1:10: invalid length 2, expected a sequence of 3 f32 values");
  EXPECT_EQ(read_error<Mat4>("(1.0)"), "1:5: invalid length 1, expected a sequence of 16 f32 values");
  EXPECT_EQ(read_error<BVec2>("(true)"), "1:6: invalid length 1, expected a sequence of 2 bool values");
  EXPECT_EQ(read_error<U8Vec4>("(1, 2, 3)"), "1:9: invalid length 3, expected a sequence of 4 u8 values");
  EXPECT_NE(read_error<U8Vec2>("(1, 300)"), "<read>");
  EXPECT_NE(read_error<Vec3>("(x: 1.0, y: 2.0, z: 3.0)"), "<read>");
  // Three values would suit Vec3, so it is the wrong type name that makes this read fail.
  EXPECT_NE(read_error<Vec3>("Vec2(1.0, 2.0, 3.0)"), "<read>");
  EXPECT_NE(read_error<Vec2>("(1.0, 2.0, 3.0)"), "<read>");
  const std::string unknown = read_error<EulerRot>("xyz");
  // The first 79 characters end just after the first listed name, so the middle of the list is not
  // pinned; the next check covers its end.
  EXPECT_EQ(unknown.substr(0, 79),
            "1:1: Unexpected variant named `xyz` in enum `EulerRot`, expected one of `ZYX`, ");
  EXPECT_NE(unknown.find("`XYXEx`, `XZXEx` instead"), std::string::npos) << unknown;
}

}  // namespace vecmath_form_test
