#pragma once

// The keyframe curves of imported animation: what the glTF loader builds from
// STEP and CUBICSPLINE samplers and from morph-target weights. Plain values
// over the keyframe cores of kelvra_math::curve, each adding one sampling rule.
//
//   SteppedKeyframeCurve<T>       one sample per key, held up to the next key
//   CubicKeyframeCurve<V>         a Hermite spline through runs of (in-tangent,
//                                 value, out-tangent) per key
//   CubicRotationCurve            the same over quaternions stored as Vec4
//                                 (x, y, z, w), normalised when sampled
//   WideLinearKeyframeCurve<T>    N weights per key, blended linearly
//   WideSteppedKeyframeCurve<T>   N weights per key, held up to the next key
//   WideCubicKeyframeCurve<T>     N splines side by side: per key N in-tangents,
//                                 N values, N out-tangents
//   WeightsCurve                  the morph-weight forms as one value (only
//                                 reflected, never sampled)
//
// Every constructor (`make`) answers the curve or a KeyframeCurveError. Key
// times are filtered (non-finite times dropped), sorted and de-duplicated
// (the first of equal times stays). The single-sample kind moves each sample
// with its time; the chunked kinds leave the value list as given and match it
// to the remaining times by position.
//
// Sampling clamps the time into the domain (before the first key: the first
// key's values; after the last: the last key's), allocates nothing, and reads
// a NaN sample time as before the first key. The wide kinds answer a lazy
// sequence of their N weights, computed as it is read. A curve is never
// changed after construction, so any number of threads may sample one at once.
//
// The reflection conversion fills CubicRotationCurve and the wide curves
// field by field without the constructors' tests. Sampling such a curve
// never reads outside its lists: without key times it stops the program with
// "called `Option::unwrap()` on a `None` value" (as `domain` does); a rotation
// curve whose runs are shorter than three values stops with its own message;
// a wide curve whose runs are too short for a weight yields fewer (or no)
// weights; a NaN key time stops the keyframe lookup with its message.

#include <kelvra_math/curve.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_animation::gltf_curves {

using kelvra_math::curve::ChunkedUnevenCore;
using kelvra_math::curve::Interval;
using kelvra_math::curve::UnevenCore;

// Why a keyframe curve could not be built. One type for every constructor;
// each meets only some of the kinds:
//   SteppedKeyframeCurve                         TooFewKeyframes
//   CubicKeyframeCurve, CubicRotationCurve       TooFewKeyframes, ValueCountMismatch
//   WideLinear-, WideSteppedKeyframeCurve        TooFewKeyframes, ValueCountNotDivisible, NoValues
//   WideCubicKeyframeCurve                       CubicValueCountMismatch, then the wide kinds' three
// Counts of times are taken after filtering, except in CubicValueCountMismatch,
// which counts the times as given.
struct KeyframeCurveError {
  // Fewer than two key times were left.
  struct TooFewKeyframes {
    std::size_t keyframe_count;
    friend bool operator==(const TooFewKeyframes&, const TooFewKeyframes&) = default;
  };
  // A cubic curve needs exactly three values per key time.
  struct ValueCountMismatch {
    std::size_t expected;
    std::size_t actual;
    friend bool operator==(const ValueCountMismatch&, const ValueCountMismatch&) = default;
  };
  // The values do not make the same number of weights for every key time.
  struct ValueCountNotDivisible {
    std::size_t value_count;
    std::size_t time_count;
    friend bool operator==(const ValueCountNotDivisible&, const ValueCountNotDivisible&) = default;
  };
  // A wide curve without values (no weights).
  struct NoValues {
    friend bool operator==(const NoValues&, const NoValues&) = default;
  };
  // A wide cubic curve's values are not a whole multiple of three per given time.
  struct CubicValueCountMismatch {
    std::size_t value_count;
    std::size_t time_count;
    friend bool operator==(const CubicValueCountMismatch&, const CubicValueCountMismatch&) = default;
  };

  std::variant<TooFewKeyframes, ValueCountMismatch, ValueCountNotDivisible, NoValues, CubicValueCountMismatch>
      error;

  friend bool operator==(const KeyframeCurveError&, const KeyframeCurveError&) = default;
};

// "TooFewKeyframes { keyframe_count: 1 }", "ValueCountMismatch { expected: 9, actual: 6 }",
// "ValueCountNotDivisible { value_count: 5, time_count: 2 }", "NoValues",
// "CubicValueCountMismatch { value_count: 9, time_count: 2 }".
std::string debug_text(const KeyframeCurveError& error);

template <class T>
using CurveResult = platform::base::Expected<T, KeyframeCurveError>;

// The reflection's access to a curve's core.
template <class C>
struct CurveCoreField;

namespace detail {

// Where a sample time falls among the keys: on one key (at it, or past an end
// of the curve), or strictly between `lower` and `upper` with the parameter s.
struct KeySpan {
  std::size_t lower;
  std::size_t upper;
  float s;
  bool between;
};

// The keyframe lookup of every kind: the bisection of kelvra_math, with a NaN
// sample time read as before the first key. `times` must not be empty.
inline KeySpan find_keys(std::span<const float> times, float t) {
  if (std::isnan(t)) return {0, 0, 0.0f, false};
  const auto datum = kelvra_math::curve::uneven_interp(times, t);
  if (const auto* between = datum.get_if<kelvra_math::curve::BetweenKeys<std::size_t>>()) {
    return {between->lower, between->upper, between->parameter, true};
  }
  const std::size_t key = std::visit(
      [](const auto& v) -> std::size_t {
        if constexpr (requires { v.key; }) {
          return v.key;
        } else {
          return v.lower;
        }
      },
      datum.value());
  return {key, key, 0.0f, false};
}

// The stepped rule between two keys: the upper key's value only once s reaches
// 1 (by rounding just below the upper key); a NaN s keeps the lower key's.
inline std::size_t stepped_key(const KeySpan& keys) {
  return keys.between && keys.s >= 1.0f ? keys.upper : keys.lower;
}

// The cubic Hermite step at parameter s between keys d seconds apart:
//   c = ((2, 1, -2, 1) * s + (-3, -2, 3, -1)) * s
//   p0 * (c.x * s + 1) + m0 * d * s * (c.y + 1) + p1 * s * c.z + m1 * d * s * c.w
// (the basis 2s^3 - 3s^2 + 1, s^3 - 2s^2 + s, -2s^3 + 3s^2, s^3 - s^2 with the
// per-second tangents scaled by d), evaluated in that order in single precision.
struct HermiteStep {
  float s = 0.0f;
  float d = 0.0f;
  float cx = 0.0f;
  float cy = 0.0f;
  float cz = 0.0f;
  float cw = 0.0f;

  HermiteStep() = default;
  HermiteStep(float s_, float d_)
      : s(s_),
        d(d_),
        cx((2.0f * s_ + -3.0f) * s_),
        cy((1.0f * s_ + -2.0f) * s_),
        cz((-2.0f * s_ + 3.0f) * s_),
        cw((1.0f * s_ + -1.0f) * s_) {}

  template <class V>
  V operator()(const V& p0, const V& m0, const V& m1, const V& p1) const {
    return p0 * (cx * s + 1.0f) + m0 * d * s * (cy + 1.0f) + p1 * s * cz + m1 * d * s * cw;
  }
};

// The first to the last key time; stops with "called `Option::unwrap()` on a
// `None` value" without times and "called `Result::unwrap()` on an `Err`
// value" when the first time is not below the last.
Interval keyframe_domain(std::span<const float> times);
// The stop of sampling a curve without key times (the message of `keyframe_domain`'s first).
[[noreturn]] void sampled_without_keys();
// The stop of sampling a rotation curve whose runs hold fewer than three values.
[[noreturn]] void short_rotation_runs(std::size_t width);

KeyframeCurveError core_error(const kelvra_math::curve::UnevenCoreBuildError& error);
KeyframeCurveError core_error(const kelvra_math::curve::ChunkedUnevenCoreBuildError& error);
// The wide cubic pre-check: a whole multiple of 3 x the given time count.
bool cubic_value_count_fits(std::size_t value_count, std::size_t time_count);

template <class Range>
std::vector<float> collect_times(Range&& times) {
  std::vector<float> out;
  for (auto&& time : times) out.push_back(static_cast<float>(time));
  return out;
}

template <class T, class Range>
std::vector<T> collect_values(Range&& values) {
  std::vector<T> out;
  for (auto&& value : values) out.push_back(static_cast<T>(value));
  return out;
}

// The chunked cores of the constructors. The times are normalised before the
// core sees them, so the core keeps every value where it was given and
// matches the runs to the normalised times by position.
template <class T, class ValueRange>
CurveResult<ChunkedUnevenCore<T>> width_three_core(std::vector<float> times, ValueRange&& values) {
  auto core = ChunkedUnevenCore<T>::make(kelvra_math::curve::filter_sort_dedup_times(std::move(times)),
                                         std::forward<ValueRange>(values), 3);
  if (!core) return platform::base::Unexpected(core_error(core.error()));
  return std::move(*core);
}

template <class T, class ValueRange>
CurveResult<ChunkedUnevenCore<T>> width_inferred_core(std::vector<float> times, ValueRange&& values) {
  auto core = ChunkedUnevenCore<T>::make_width_inferred(
      kelvra_math::curve::filter_sort_dedup_times(std::move(times)), std::forward<ValueRange>(values));
  if (!core) return platform::base::Unexpected(core_error(core.error()));
  return std::move(*core);
}

// The run of `width` values of every key, after checking that there is a key.
template <class T>
struct Runs {
  const T* values;
  std::size_t width;

  const T* of(std::size_t key) const { return values + key * width; }
};

template <class T>
Runs<T> runs_of(const ChunkedUnevenCore<T>& core) {
  if (core.times().empty()) sampled_without_keys();
  return {core.values().data(), core.values().size() / core.times().size()};
}

// The d of the Hermite step between two keys.
inline float key_interval(std::span<const float> times, const KeySpan& keys) {
  return times[keys.upper] - times[keys.lower];
}

// The in-tangent, value, out-tangent runs of a cubic core (width of at least
// three): the value at a key or outside the domain, the Hermite step between.
template <class V>
V cubic_value(const ChunkedUnevenCore<V>& core, const Runs<V>& runs, float t) {
  const KeySpan keys = find_keys(core.times(), t);
  const V* lower = runs.of(keys.lower);
  if (!keys.between) return lower[1];
  const V* upper = runs.of(keys.upper);
  const HermiteStep step(keys.s, key_interval(core.times(), keys));
  return step(lower[1], lower[2], upper[0], upper[1]);
}

// An iterator over a sequence of computed values: `Kernel::at(j)` is value j.
// Holds a copy of the kernel, so it outlives the sequence it came from.
template <class Kernel>
class KernelIterator {
 public:
  using value_type = typename Kernel::Value;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;

  KernelIterator() = default;
  KernelIterator(const Kernel& kernel, std::size_t index) : kernel_(kernel), index_(index) {}

  value_type operator*() const { return kernel_.at(index_); }
  KernelIterator& operator++() {
    ++index_;
    return *this;
  }
  KernelIterator operator++(int) {
    KernelIterator before = *this;
    ++index_;
    return before;
  }
  friend bool operator==(const KernelIterator& a, const KernelIterator& b) { return a.index_ == b.index_; }

 private:
  Kernel kernel_{};
  std::size_t index_ = 0;
};

// A lazy sequence of `size()` computed values over a curve's lists; valid
// while the curve lives.
template <class Kernel>
class KernelSequence {
 public:
  using value_type = typename Kernel::Value;
  using iterator = KernelIterator<Kernel>;

  KernelSequence(const Kernel& kernel, std::size_t count) : kernel_(kernel), count_(count) {}

  iterator begin() const { return iterator(kernel_, 0); }
  iterator end() const { return iterator(kernel_, count_); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  value_type operator[](std::size_t j) const { return kernel_.at(j); }

 private:
  Kernel kernel_;
  std::size_t count_;
};

// Weight j of a wide linear sample: the key's own at a key, else
// lower[j] * (1 - s) + upper[j] * s.
template <class T>
struct WideLinearKernel {
  using Value = T;
  const T* lower = nullptr;
  const T* upper = nullptr;
  float s = 0.0f;
  float rest = 1.0f;
  bool between = false;

  T at(std::size_t j) const { return between ? lower[j] * rest + upper[j] * s : lower[j]; }
};

// Weight j of a wide cubic sample over runs of N in-tangents, N values and N
// out-tangents: the key's value N + j at a key, else the Hermite step.
template <class T>
struct WideCubicKernel {
  using Value = T;
  const T* lower = nullptr;
  const T* upper = nullptr;
  std::size_t n = 0;
  HermiteStep step;
  bool between = false;

  T at(std::size_t j) const {
    if (!between) return lower[n + j];
    return step(lower[n + j], lower[2 * n + j], upper[j], upper[n + j]);
  }
};

}  // namespace detail

// The weights of one wide linear or wide cubic sample, computed as they are read.
template <class T>
using WideLinearSamples = detail::KernelSequence<detail::WideLinearKernel<T>>;
template <class T>
using WideCubicSamples = detail::KernelSequence<detail::WideCubicKernel<T>>;
// The weights of one wide stepped sample: a view of one key's run.
template <class T>
using WideSteppedSamples = std::span<const T>;

template <class T>
class SteppedKeyframeCurve;
template <class V>
class CubicKeyframeCurve;
class CubicRotationCurve;
template <class T>
class WideLinearKeyframeCurve;
template <class T>
class WideSteppedKeyframeCurve;
template <class T>
class WideCubicKeyframeCurve;

// The record forms, e.g. "CubicRotationCurve { core: ChunkedUnevenCore { times: [0.0, 1.0],
// values: [Vec4(0.0, 0.0, 0.0, 1.0), ...] } }"; a stepped curve's core is
// "UnevenCore { times: [...], samples: [...] }". Defined for the value types
// the loader uses: f32, Vec3 and Quat samples, f32 and Vec3 cubic values, f32 weights.
template <class T>
std::string debug_text(const SteppedKeyframeCurve<T>& curve);
template <class V>
std::string debug_text(const CubicKeyframeCurve<V>& curve);
std::string debug_text(const CubicRotationCurve& curve);
template <class T>
std::string debug_text(const WideLinearKeyframeCurve<T>& curve);
template <class T>
std::string debug_text(const WideSteppedKeyframeCurve<T>& curve);
template <class T>
std::string debug_text(const WideCubicKeyframeCurve<T>& curve);

// One sample per key, held from its own key time up to (not including) the
// next key's. Used over Vec3 (translation, scale) and Quat (rotation).
template <class T>
class SteppedKeyframeCurve final : public kelvra_math::curve::Curve<T> {
 public:
  // (time, sample) pairs in any order: non-finite times are dropped, the rest
  // sorted by time with each sample kept with its time, and of equal times
  // the first given stays. TooFewKeyframes under two pairs left.
  template <class Range>
  static CurveResult<SteppedKeyframeCurve> make(Range&& pairs) {
    auto core = UnevenCore<T>::make(std::forward<Range>(pairs));
    if (!core) return platform::base::Unexpected(detail::core_error(core.error()));
    return SteppedKeyframeCurve(std::move(*core));
  }

  const UnevenCore<T>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const override { return detail::keyframe_domain(core_.times()); }
  T sample_clamped(float t) const override {
    return core_.samples()[detail::stepped_key(detail::find_keys(core_.times(), t))];
  }

 private:
  explicit SteppedKeyframeCurve(UnevenCore<T> core) : core_(std::move(core)) {}
  UnevenCore<T> core_;
};

// A cubic Hermite spline: per key a run of in-tangent, value and out-tangent
// (the glTF CUBICSPLINE output order), tangents per second. At a key or
// outside the domain the key's value; between keys the Hermite step from the
// lower key's value and out-tangent to the upper key's in-tangent and value.
// Used over Vec3.
template <class V>
class CubicKeyframeCurve final : public kelvra_math::curve::Curve<V> {
 public:
  // Key times and their runs, three values per time left after filtering,
  // matched by position. TooFewKeyframes, then ValueCountMismatch.
  template <class TimeRange, class ValueRange>
  static CurveResult<CubicKeyframeCurve> make(TimeRange&& times, ValueRange&& values) {
    auto core = detail::width_three_core<V>(detail::collect_times(std::forward<TimeRange>(times)),
                                            std::forward<ValueRange>(values));
    if (!core) return platform::base::Unexpected(std::move(core).error());
    return CubicKeyframeCurve(std::move(*core));
  }

  const ChunkedUnevenCore<V>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const override { return detail::keyframe_domain(core_.times()); }
  V sample_clamped(float t) const override { return detail::cubic_value(core_, detail::runs_of(core_), t); }

 private:
  explicit CubicKeyframeCurve(ChunkedUnevenCore<V> core) : core_(std::move(core)) {}
  ChunkedUnevenCore<V> core_;
};

// The cubic spline of a rotation: runs of in-tangent, value and out-tangent
// quaternions stored as Vec4 (x, y, z, w). Sampled like CubicKeyframeCurve,
// then always normalised (multiplied by 1 / length), at keys and outside the
// domain too; no other correction. A zero-length result has non-finite
// components.
class CubicRotationCurve final : public kelvra_math::curve::Curve<vecmath::Quat> {
 public:
  // No keys: only the reflection conversion fills one.
  CubicRotationCurve() = default;

  // As CubicKeyframeCurve::make, over four-component vectors.
  template <class TimeRange, class ValueRange>
  static CurveResult<CubicRotationCurve> make(TimeRange&& times, ValueRange&& values) {
    auto core = detail::width_three_core<vecmath::Vec4>(detail::collect_times(std::forward<TimeRange>(times)),
                                                        std::forward<ValueRange>(values));
    if (!core) return platform::base::Unexpected(std::move(core).error());
    return CubicRotationCurve(std::move(*core));
  }

  const ChunkedUnevenCore<vecmath::Vec4>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const override { return detail::keyframe_domain(core_.times()); }
  vecmath::Quat sample_clamped(float t) const override {
    const auto runs = detail::runs_of(core_);
    if (runs.width < 3) detail::short_rotation_runs(runs.width);
    return vecmath::Quat::from_vec4(detail::cubic_value(core_, runs, t).normalize());
  }

 private:
  friend struct CurveCoreField<CubicRotationCurve>;
  explicit CubicRotationCurve(ChunkedUnevenCore<vecmath::Vec4> core) : core_(std::move(core)) {}
  ChunkedUnevenCore<vecmath::Vec4> core_;
};

// N weights per key (one per morph target), blended linearly between keys.
// Used over f32.
template <class T>
class WideLinearKeyframeCurve {
 public:
  // No keys: only the reflection conversion fills one.
  WideLinearKeyframeCurve() = default;

  // Key times and their weights, the same number per time left after
  // filtering, matched by position. TooFewKeyframes, ValueCountNotDivisible,
  // NoValues, in this order.
  template <class TimeRange, class ValueRange>
  static CurveResult<WideLinearKeyframeCurve> make(TimeRange&& times, ValueRange&& values) {
    auto core = detail::width_inferred_core<T>(detail::collect_times(std::forward<TimeRange>(times)),
                                               std::forward<ValueRange>(values));
    if (!core) return platform::base::Unexpected(std::move(core).error());
    return WideLinearKeyframeCurve(std::move(*core));
  }

  const ChunkedUnevenCore<T>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const { return detail::keyframe_domain(core_.times()); }
  WideLinearSamples<T> sample_iter_clamped(float t) const {
    const auto runs = detail::runs_of(core_);
    const detail::KeySpan keys = detail::find_keys(core_.times(), t);
    return WideLinearSamples<T>(
        {runs.of(keys.lower), runs.of(keys.upper), keys.s, 1.0f - keys.s, keys.between}, runs.width);
  }

 private:
  friend struct CurveCoreField<WideLinearKeyframeCurve>;
  explicit WideLinearKeyframeCurve(ChunkedUnevenCore<T> core) : core_(std::move(core)) {}
  ChunkedUnevenCore<T> core_;
};

// N weights per key, each held from its key time up to the next (the stepped
// rule of SteppedKeyframeCurve, per weight). Used over f32.
template <class T>
class WideSteppedKeyframeCurve {
 public:
  // No keys: only the reflection conversion fills one.
  WideSteppedKeyframeCurve() = default;

  // As WideLinearKeyframeCurve::make.
  template <class TimeRange, class ValueRange>
  static CurveResult<WideSteppedKeyframeCurve> make(TimeRange&& times, ValueRange&& values) {
    auto core = detail::width_inferred_core<T>(detail::collect_times(std::forward<TimeRange>(times)),
                                               std::forward<ValueRange>(values));
    if (!core) return platform::base::Unexpected(std::move(core).error());
    return WideSteppedKeyframeCurve(std::move(*core));
  }

  const ChunkedUnevenCore<T>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const { return detail::keyframe_domain(core_.times()); }
  WideSteppedSamples<T> sample_iter_clamped(float t) const {
    const auto runs = detail::runs_of(core_);
    return {runs.of(detail::stepped_key(detail::find_keys(core_.times(), t))), runs.width};
  }

 private:
  friend struct CurveCoreField<WideSteppedKeyframeCurve>;
  explicit WideSteppedKeyframeCurve(ChunkedUnevenCore<T> core) : core_(std::move(core)) {}
  ChunkedUnevenCore<T> core_;
};

// N Hermite splines side by side: per key N in-tangents, then N values, then
// N out-tangents (core width 3N). At a key or outside the domain the key's N
// values; between keys weight j is the Hermite step from the lower key's
// value j and out-tangent j to the upper key's in-tangent j and value j.
// Used over f32.
template <class T>
class WideCubicKeyframeCurve {
 public:
  // No keys: only the reflection conversion fills one.
  WideCubicKeyframeCurve() = default;

  // First CubicValueCountMismatch unless the value count is a whole multiple
  // of 3 x the number of times given (before filtering; with no times only no
  // values pass), then as WideLinearKeyframeCurve::make.
  template <class TimeRange, class ValueRange>
  static CurveResult<WideCubicKeyframeCurve> make(TimeRange&& times, ValueRange&& values) {
    std::vector<float> given_times = detail::collect_times(std::forward<TimeRange>(times));
    std::vector<T> given_values = detail::collect_values<T>(std::forward<ValueRange>(values));
    if (!detail::cubic_value_count_fits(given_values.size(), given_times.size())) {
      return platform::base::Unexpected(KeyframeCurveError{
          KeyframeCurveError::CubicValueCountMismatch{given_values.size(), given_times.size()}});
    }
    auto core = detail::width_inferred_core<T>(std::move(given_times), std::move(given_values));
    if (!core) return platform::base::Unexpected(std::move(core).error());
    return WideCubicKeyframeCurve(std::move(*core));
  }

  const ChunkedUnevenCore<T>& core() const { return core_; }
  // debug_text(*this): the form the clip's curve wrappers print.
  std::string debug_string() const { return debug_text(*this); }

  Interval domain() const { return detail::keyframe_domain(core_.times()); }
  // N = width / 3 weights.
  WideCubicSamples<T> sample_iter_clamped(float t) const {
    const auto runs = detail::runs_of(core_);
    const detail::KeySpan keys = detail::find_keys(core_.times(), t);
    const std::size_t n = runs.width / 3;
    detail::HermiteStep step;
    if (keys.between) step = detail::HermiteStep(keys.s, detail::key_interval(core_.times(), keys));
    return WideCubicSamples<T>({runs.of(keys.lower), runs.of(keys.upper), n, step, keys.between}, n);
  }

 private:
  friend struct CurveCoreField<WideCubicKeyframeCurve>;
  explicit WideCubicKeyframeCurve(ChunkedUnevenCore<T> core) : core_(std::move(core)) {}
  ChunkedUnevenCore<T> core_;
};

// The variants of WeightsCurve, in variant order, each holding one curve.
namespace weights_curve {
struct Constant {
  kelvra_math::curve::ConstantCurve<std::vector<float>> curve;
};
struct Linear {
  WideLinearKeyframeCurve<float> curve;
};
struct Step {
  WideSteppedKeyframeCurve<float> curve;
};
struct CubicSpline {
  WideCubicKeyframeCurve<float> curve;
};
}  // namespace weights_curve

// The morph-weight curve forms of an imported animation as one value:
// Constant, Linear, Step or CubicSpline. Reflected; nothing samples it. (The
// morph-weight wrapper of kelvra_animation::animation_curves is another type.)
struct WeightsCurve : std::variant<weights_curve::Constant, weights_curve::Linear, weights_curve::Step,
                                   weights_curve::CubicSpline> {
  using Constant = weights_curve::Constant;
  using Linear = weights_curve::Linear;
  using Step = weights_curve::Step;
  using CubicSpline = weights_curve::CubicSpline;
  using variant::variant;
};

// The record forms are instantiated in gltf_curves.cpp for the value types above.
extern template std::string debug_text(const SteppedKeyframeCurve<float>&);
extern template std::string debug_text(const SteppedKeyframeCurve<vecmath::Vec3>&);
extern template std::string debug_text(const SteppedKeyframeCurve<vecmath::Quat>&);
extern template std::string debug_text(const CubicKeyframeCurve<float>&);
extern template std::string debug_text(const CubicKeyframeCurve<vecmath::Vec3>&);
extern template std::string debug_text(const WideLinearKeyframeCurve<float>&);
extern template std::string debug_text(const WideSteppedKeyframeCurve<float>&);
extern template std::string debug_text(const WideCubicKeyframeCurve<float>&);

}  // namespace kelvra_animation::gltf_curves
