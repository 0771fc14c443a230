// The imported keyframe curves: error texts, domains, the stops of sampling a
// curve without usable keys, and the record forms of the curves.

#include "kelvra_animation/gltf_curves.hpp"

#include <kelvra_reflect/debug.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <type_traits>

namespace kelvra_animation::gltf_curves {

namespace {

using kelvra_reflect::Formatter;

// Shared by keyframe_domain, for an empty time list, and sampled_without_keys.
constexpr const char* GLTF_CURVE_NO_KEYS = "called `Option::unwrap()` on a `None` value";
constexpr const char* GLTF_CURVE_BAD_DOMAIN = "called `Result::unwrap()` on an `Err` value";

std::string gltf_count_text(std::size_t count) { return std::to_string(count); }

// "<name> { core: <core> }".
template <class Curve>
std::string gltf_curve_text(std::string_view name, const Curve& curve) {
  // The formatter writes into out, so out is declared first and returned only after finish has
  // run.
  std::string out;
  Formatter f(out);
  (void)f.debug_struct(name).field("core", curve.core()).finish();
  return out;
}

}  // namespace

// Gives the kind and its counts as text, for example "TooFewKeyframes { keyframe_count: 1 }".
std::string debug_text(const KeyframeCurveError& error) {
  using E = KeyframeCurveError;
  return std::visit(
      [](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, E::TooFewKeyframes>) {
          return "TooFewKeyframes { keyframe_count: " + gltf_count_text(kind.keyframe_count) + " }";
        } else if constexpr (std::is_same_v<K, E::ValueCountMismatch>) {
          return "ValueCountMismatch { expected: " + gltf_count_text(kind.expected) +
                 ", actual: " + gltf_count_text(kind.actual) + " }";
        } else if constexpr (std::is_same_v<K, E::ValueCountNotDivisible>) {
          return "ValueCountNotDivisible { value_count: " + gltf_count_text(kind.value_count) +
                 ", time_count: " + gltf_count_text(kind.time_count) + " }";
        } else if constexpr (std::is_same_v<K, E::NoValues>) {
          return "NoValues";
        } else {
          // This branch takes whatever kind is left, so a new error kind needs its own test above,
          // or it is treated as a cubic mismatch.
          return "CubicValueCountMismatch { value_count: " + gltf_count_text(kind.value_count) +
                 ", time_count: " + gltf_count_text(kind.time_count) + " }";
        }
      },
      error.error);
}

namespace detail {

// The domain runs from the first to the last key time: times 0, 0.5 and 2 give 0 to 2. Only those
// two are looked at, so the order of the times in between is not checked here.
Interval keyframe_domain(std::span<const float> times) {
  // front() and back() on an empty span are undefined, so this test has to come first.
  if (times.empty()) platform::base::panic(GLTF_CURVE_NO_KEYS);
  const auto domain = Interval::make(times.front(), times.back());
  // Bounds that Interval::make refuses end in a panic, so a caller that gets a result has a usable
  // interval.
  if (!domain) platform::base::panic(GLTF_CURVE_BAD_DOMAIN);
  return *domain;
}

void sampled_without_keys() { platform::base::panic(GLTF_CURVE_NO_KEYS); }

// Makes no test of width itself: the caller decides when to stop, and this builds the text and
// panics.
void short_rotation_runs(std::size_t width) {
  platform::base::panic("CubicRotationCurve sampled with " + gltf_count_text(width) +
                        " values per key; a key needs 3 (in-tangent, value, out-tangent)");
}

// Relies on the error holding its first alternative; std::get throws if another one is held.
KeyframeCurveError core_error(const kelvra_math::curve::UnevenCoreBuildError& error) {
  return {KeyframeCurveError::TooFewKeyframes{std::get<0>(error.error).sample_count}};
}

// Maps each failure of the chunked core to its keyframe counterpart. A width of zero becomes
// NoValues, and the counts of the other kinds carry over unchanged.
KeyframeCurveError core_error(const kelvra_math::curve::ChunkedUnevenCoreBuildError& error) {
  using Core = kelvra_math::curve::ChunkedUnevenCoreBuildError;
  using E = KeyframeCurveError;
  return std::visit(
      [](const auto& kind) -> E {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Core::WidthZero>) {
          return {E::NoValues{}};
        } else if constexpr (std::is_same_v<K, Core::TooFewSamples>) {
          return {E::TooFewKeyframes{kind.sample_count}};
        } else if constexpr (std::is_same_v<K, Core::LengthMismatch>) {
          return {E::ValueCountMismatch{kind.expected_values, kind.actual_values}};
        } else {
          return {E::ValueCountNotDivisible{kind.value_count, kind.time_count}};
        }
      },
      error.error);
}

bool cubic_value_count_fits(std::size_t value_count, std::size_t time_count) {
  // value_count % (3 * time_count) == 0, without forming the product.
  if (time_count == 0) return value_count == 0;
  // With 12 values and 2 times, 12 % 2 is 0 and 6 % 3 is 0, so the count fits; 8 values give a
  // quotient of 4 and do not. Leaving out 3 * time_count means a huge time count cannot wrap
  // around.
  return value_count % time_count == 0 && (value_count / time_count) % 3 == 0;
}

}  // namespace detail

template <class T>
std::string debug_text(const SteppedKeyframeCurve<T>& curve) {
  return gltf_curve_text("SteppedKeyframeCurve", curve);
}
template <class V>
std::string debug_text(const CubicKeyframeCurve<V>& curve) {
  return gltf_curve_text("CubicKeyframeCurve", curve);
}
std::string debug_text(const CubicRotationCurve& curve) {
  return gltf_curve_text("CubicRotationCurve", curve);
}
template <class T>
std::string debug_text(const WideLinearKeyframeCurve<T>& curve) {
  return gltf_curve_text("WideLinearKeyframeCurve", curve);
}
template <class T>
std::string debug_text(const WideSteppedKeyframeCurve<T>& curve) {
  return gltf_curve_text("WideSteppedKeyframeCurve", curve);
}
template <class T>
std::string debug_text(const WideCubicKeyframeCurve<T>& curve) {
  return gltf_curve_text("WideCubicKeyframeCurve", curve);
}

// The templates above are defined in this source file, so other sources can link only against the
// element types listed here. A curve with a new element type needs its own line.
template std::string debug_text(const SteppedKeyframeCurve<float>&);
template std::string debug_text(const SteppedKeyframeCurve<vecmath::Vec3>&);
template std::string debug_text(const SteppedKeyframeCurve<vecmath::Quat>&);
template std::string debug_text(const CubicKeyframeCurve<float>&);
template std::string debug_text(const CubicKeyframeCurve<vecmath::Vec3>&);
template std::string debug_text(const WideLinearKeyframeCurve<float>&);
template std::string debug_text(const WideSteppedKeyframeCurve<float>&);
template std::string debug_text(const WideCubicKeyframeCurve<float>&);

}  // namespace kelvra_animation::gltf_curves
