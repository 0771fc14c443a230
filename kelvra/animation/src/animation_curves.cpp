/*
 * Supplies the non-template parts behind the animated curves: the text of evaluation errors, the
 * resolving of a field name to its index, and the quaternion arithmetic. Broken preconditions,
 * such as an unknown field or a mismatched evaluator, end in a panic, while the quaternion
 * functions check nothing and expect unit input where they interpolate.
 */
#include "kelvra_animation/animation_curves.hpp"

#include <kelvra_reflect/type/type_info.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace kelvra_animation::animation_curves {

std::string AnimationEvaluationError::debug_string() const {
  std::string_view name;
  switch (kind_) {
    case Kind::ComponentNotPresent: name = "ComponentNotPresent"; break;
    case Kind::PropertyNotPresent: name = "PropertyNotPresent"; break;
    case Kind::InconsistentEvaluatorImplementation: name = "InconsistentEvaluatorImplementation"; break;
  }
  // Both halves are padded to 16 digits, so a high part of 1 stays distinguishable from the low
  // part that follows.
  return fmt::format("{}(TypeId(0x{:016x}{:016x}))", name, type_.high, type_.low);
}

namespace animated_field_detail {

// Named structs are searched by name; for tuple structs the name is itself the index, so "2" means
// the third field. Other kinds of type panic.
std::uint64_t field_index(const kelvra_reflect::TypeInfo& info, std::string_view field_name) {
  if (const kelvra_reflect::StructInfo* fields = info.as_struct()) {
    const std::optional<kelvra_reflect::usize> index = fields->index_of(field_name);
    if (!index) platform::base::panic("Field name should exist");
    return *index;
  }
  if (const kelvra_reflect::TupleStructInfo* fields = info.as_tuple_struct()) {
    std::string_view digits = field_name;
    // `from_chars` rejects a plus sign, so one is removed here: "+2" gives 2, "++2" still panics.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Comparing `end` rejects trailing characters as in "1x"; the error code covers signs and
    // overflow.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      platform::base::panic(
          fmt::format("Field name should be a valid tuple index: `{}` is not a decimal number", field_name));
    }
    if (index >= fields->field_len()) platform::base::panic("Field name should be a valid tuple index");
    return index;
  }
  platform::base::panic("Only structs are supported in `AnimatedField::new_unchecked`");
}

}  // namespace animated_field_detail

namespace curve_math {

namespace {

// Arc cosine on [0, 1] by the degree-7 polynomial of Abramowitz and Stegun 4.4.46.
float acos_polynomial(float d) noexcept {
  constexpr float C[8] = {1.5707963050f,  -0.2145988016f, 0.0889789874f,  -0.0501743046f,
                          0.0308918810f,  -0.0170881256f, 0.0066700901f, -0.0012624911f};
  float p = C[7];
  // Horner's scheme from the highest coefficient down. At d = 0 the result is C[0], about pi/2; at
  // d = 1 the square root makes it 0.
  for (int i = 6; i >= 0; --i) p = p * d + C[i];
  return std::sqrt(std::max(0.0f, 1.0f - d)) * p;
}

vecmath::Quat scaled(vecmath::Quat q, float s) noexcept { return vecmath::Quat::from_xyzw(q.x * s, q.y * s, q.z * s, q.w * s); }

vecmath::Quat sum(vecmath::Quat a, vecmath::Quat b) noexcept {
  return vecmath::Quat::from_xyzw(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

}  // namespace

vecmath::Quat slerp(vecmath::Quat a, vecmath::Quat b, float s) noexcept {
  float d = a.dot(b);
  // q and -q are the same rotation, so flipping `b` takes the shorter arc: a dot product of -0.6
  // becomes 0.6.
  if (d < 0.0f) {
    b = scaled(b, -1.0f);
    d = -d;
  }
  constexpr float LINEAR_ABOVE = 1.0f - 1.0f / 8388608.0f;  // 1 - 2^-23
  // Close to 1 the sine of the angle nears 0 and the division below would break down, so the
  // inputs are mixed linearly and renormalised.
  if (d > LINEAR_ABOVE) {
    const vecmath::Quat mixed = sum(scaled(a, 1.0f - s), scaled(b, s));
    return scaled(mixed, 1.0f / std::sqrt(mixed.dot(mixed)));
  }
  const float theta = acos_polynomial(d);
  // With d = 0.5 and s = 0.5, theta is about 1.047 and both factors are 0.5 / 0.866, about 0.577.
  return scaled(sum(scaled(a, std::sin((1.0f - s) * theta)), scaled(b, std::sin(s * theta))), 1.0f / std::sin(theta));
}

// Hamilton product, where order matters: i times j gives k, j times i gives -k. The result is not
// renormalised.
vecmath::Quat multiply(vecmath::Quat a, vecmath::Quat b) noexcept {
  return vecmath::Quat::from_xyzw(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                  a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                  a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                  a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

}  // namespace curve_math

namespace animatable_curve_detail {

std::string enclose(std::string_view head, const std::string& inner, std::string_view tail) {
  std::string text;
  text.reserve(head.size() + inner.size() + tail.size());
  text.append(head).append(inner).append(tail);
  return text;
}

void panic_wrong_evaluator() {
  platform::base::panic("internal error: an animatable curve was applied to an evaluator of another kind");
}

}  // namespace animatable_curve_detail

}  // namespace kelvra_animation::animation_curves
