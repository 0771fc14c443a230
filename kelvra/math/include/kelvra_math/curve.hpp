#pragma once

// Curve domains, keyframe cores and the keyframe lookup that imported
// animation is stored in and sampled from.
//
//   kelvra_math::curve::interval        Interval, InvalidIntervalError
//   kelvra_math::curve::cores           InterpolationDatum, uneven_interp,
//                                       filter_sort_dedup_times, UnevenCore,
//                                       ChunkedUnevenCore and their build errors
//   kelvra_math::curve::adaptors        ConstantCurve
//   kelvra_math::curve::sample_curves   UnevenSampleAutoCurve
//
// Every name is also reachable from kelvra_math::curve.

#include <platform/vecmath/vecmath.hpp>

#include <cmath>
#include <cstddef>
#include <platform/base/expected.hpp>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <type_traits>

namespace kelvra_reflect {
template <class T>
struct DeclTag;
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_math::curve {

// What writing a record form on the reflection's formatter gives.
using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

namespace interval {

// The error of Interval::make: equal, reversed or NaN ends.
struct InvalidIntervalError {
  friend bool operator==(InvalidIntervalError, InvalidIntervalError) = default;
};

// A closed interval of floats with a non-empty interior, possibly unbounded at
// either end. `make` keeps start < end; values built field by field (the
// reflection conversion, the text reader) are not tested.
class Interval {
 public:
  Interval() = default;

  // Succeeds exactly when start < end.
  static platform::base::Expected<Interval, InvalidIntervalError> make(float start, float end);
  // The two ends as given, without the test.
  static Interval from_fields(float start, float end) {
    Interval interval;
    interval.start_ = start;
    interval.end_ = end;
    return interval;
  }

  float start() const { return start_; }
  float end() const { return end_; }

  // The record form "Interval { start: 1.0, end: 2.0 }" on the reflection's
  // formatter.
  template <class Formatter>
  auto debug(Formatter& f) const {
    return f.debug_struct("Interval").field("start", start_).field("end", end_).finish();
  }

  // Float equality of start, then end (-0.0 equals +0.0, NaN equals nothing).
  friend bool operator==(const Interval& a, const Interval& b) { return a.start_ == b.start_ && a.end_ == b.end_; }

 private:
  // The reflection declaration names the fields.
  template <class KelvraDeclared>
  requires std::is_same_v<KelvraDeclared, Interval>
  friend constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KelvraDeclared>);

  float start_ = 0.0f;
  float end_ = 0.0f;
};

// The interval from -infinity to +infinity.
extern const Interval UNBOUNDED;

// "Interval { start: 1.0, end: 2.0 }" and "InvalidIntervalError".
std::string debug_text(const Interval& interval);
std::string debug_text(InvalidIntervalError);

}  // namespace interval

using interval::Interval;
using interval::InvalidIntervalError;
using interval::UNBOUNDED;

// A value over an interval of time.
template <class T>
class Curve {
 public:
  virtual ~Curve() = default;
  virtual Interval domain() const = 0;
  // The value at t, with t held inside the domain.
  virtual T sample_clamped(float t) const = 0;
};

namespace cores {

// The answer of a keyframe lookup, with a payload per surrounding key.
template <class T>
struct AtKey {
  T key;
};
template <class T>
struct BeforeFirst {
  T key;
};
template <class T>
struct AfterLast {
  T key;
};
// Strictly between two neighbouring keys; parameter is 0 at lower, 1 at upper.
template <class T>
struct BetweenKeys {
  T lower;
  T upper;
  float parameter;
};

template <class T>
class InterpolationDatum {
 public:
  using Value = std::variant<AtKey<T>, BeforeFirst<T>, AfterLast<T>, BetweenKeys<T>>;

  InterpolationDatum(AtKey<T> v) : value_(std::move(v)) {}
  InterpolationDatum(BeforeFirst<T> v) : value_(std::move(v)) {}
  InterpolationDatum(AfterLast<T> v) : value_(std::move(v)) {}
  InterpolationDatum(BetweenKeys<T> v) : value_(std::move(v)) {}

  const Value& value() const { return value_; }

  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }

  // Applies f to every payload (lower before upper), keeping the variant and
  // the parameter.
  template <class F>
  auto map(F&& f) const -> InterpolationDatum<std::invoke_result_t<F&, const T&>> {
    using U = std::invoke_result_t<F&, const T&>;
    switch (value_.index()) {
      case 0: return AtKey<U>{f(std::get<0>(value_).key)};
      case 1: return BeforeFirst<U>{f(std::get<1>(value_).key)};
      case 2: return AfterLast<U>{f(std::get<2>(value_).key)};
      default: {
        const auto& between = std::get<3>(value_);
        U lower = f(between.lower);
        U upper = f(between.upper);
        return BetweenKeys<U>{std::move(lower), std::move(upper), between.parameter};
      }
    }
  }

 private:
  Value value_;
};

namespace detail {
[[noreturn]] void unordered_comparison();
}

// The keyframe lookup over ascending, NaN-free times: one bisection with a
// number of rounds fixed by the count. t must not be NaN; an unordered
// comparison is a broken precondition and panics.
inline InterpolationDatum<std::size_t> uneven_interp(std::span<const float> times, float t) {
  const std::size_t n = times.size();
  if (n == 0) return BeforeFirst<std::size_t>{0};
  std::size_t base = 0;
  std::size_t size = n;
  bool unordered = false;
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    const float key = times[mid];
    unordered |= std::isunordered(key, t);
    base = key <= t ? mid : base;
    size -= half;
  }
  const float key = times[base];
  if (unordered || std::isunordered(key, t)) detail::unordered_comparison();
  if (key == t) return AtKey<std::size_t>{base};
  const std::size_t index = key < t ? base + 1 : base;
  if (index == 0) return BeforeFirst<std::size_t>{0};
  if (index >= n) return AfterLast<std::size_t>{n - 1};
  const float lower = times[index - 1];
  const float upper = times[index];
  const float along = t - lower;
  const float span = upper - lower;
  return BetweenKeys<std::size_t>{index - 1, index, along / span};
}

// Keeps the finite times, sorts them by the IEEE total order (-0.0 before
// +0.0) and drops each time equal to the one kept before it. Reuses the
// list's storage.
std::vector<float> filter_sort_dedup_times(std::vector<float> times);

// The positions of `times` that a keyframe core keeps, in key order: finite
// times only, stably sorted by the total order, the first of each run of
// equal times.
std::vector<std::size_t> keyframe_order(std::span<const float> times);

struct UnevenCoreBuildError {
  struct TooFewSamples {
    std::size_t sample_count;
    friend bool operator==(const TooFewSamples&, const TooFewSamples&) = default;
  };
  std::variant<TooFewSamples> error;
  friend bool operator==(const UnevenCoreBuildError&, const UnevenCoreBuildError&) = default;
};

struct ChunkedUnevenCoreBuildError {
  struct WidthZero {
    friend bool operator==(const WidthZero&, const WidthZero&) = default;
  };
  struct TooFewSamples {
    std::size_t sample_count;
    friend bool operator==(const TooFewSamples&, const TooFewSamples&) = default;
  };
  struct LengthMismatch {
    std::size_t expected_values;
    std::size_t actual_values;
    friend bool operator==(const LengthMismatch&, const LengthMismatch&) = default;
  };
  struct LengthsNotDivisible {
    std::size_t value_count;
    std::size_t time_count;
    friend bool operator==(const LengthsNotDivisible&, const LengthsNotDivisible&) = default;
  };
  std::variant<WidthZero, TooFewSamples, LengthMismatch, LengthsNotDivisible> error;
  friend bool operator==(const ChunkedUnevenCoreBuildError&, const ChunkedUnevenCoreBuildError&) = default;
};

namespace detail {
// The domain of a core: its first to its last time; panics on no times or an
// invalid interval (neither happens for a core built by the constructors).
Interval core_domain(std::span<const float> times);
// The core's width-and-layout plan for the chunked constructors.
struct ChunkPlan {
  std::vector<float> times;
  // Positions of the given chunks to keep, in key order; empty keeps the
  // values as given.
  std::vector<std::size_t> chunks;
  bool paired = false;
  std::size_t width = 0;
};
platform::base::Expected<ChunkPlan, ChunkedUnevenCoreBuildError> plan_chunks(std::vector<float> times, std::size_t value_count,
                                                                  std::size_t width);
platform::base::Expected<ChunkPlan, ChunkedUnevenCoreBuildError> plan_chunks_inferred(std::vector<float> times,
                                                                           std::size_t value_count);
}  // namespace detail

// Keyframes with one sample per key time. Times are finite, strictly
// ascending and at least two; sample i belongs to time i.
template <class T>
class UnevenCore {
 public:
  // Pairs of (time, sample), in any order; see keyframe_order for the pairs
  // that stay.
  template <class Range>
  static platform::base::Expected<UnevenCore, UnevenCoreBuildError> make(Range&& pairs) {
    std::vector<float> times;
    std::vector<T> given;
    for (auto&& [time, sample] : pairs) {
      times.push_back(static_cast<float>(time));
      given.push_back(static_cast<T>(sample));
    }
    const std::vector<std::size_t> order = keyframe_order(times);
    if (order.size() < 2) return platform::base::Unexpected(UnevenCoreBuildError{UnevenCoreBuildError::TooFewSamples{order.size()}});
    UnevenCore core;
    core.times_.reserve(order.size());
    core.samples_.reserve(order.size());
    for (const std::size_t i : order) {
      core.times_.push_back(times[i]);
      core.samples_.push_back(std::move(given[i]));
    }
    return core;
  }

  const std::vector<float>& times() const { return times_; }
  const std::vector<T>& samples() const { return samples_; }
  Interval domain() const { return detail::core_domain(times_); }

  // The record form "UnevenCore { times: [0.0, 1.0], samples: [...] }", for
  // samples of f32, Vec3 and Quat.
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  // The sample at t: a copy of the key's sample at or outside the keys,
  // interpolate(lower, upper, parameter) between two keys.
  template <class F>
  T sample_by(float t, F&& interpolate) const {
    const auto datum = uneven_interp(times_, t);
    if (const auto* between = datum.template get_if<BetweenKeys<std::size_t>>()) {
      return interpolate(samples_[between->lower], samples_[between->upper], between->parameter);
    }
    return std::visit([&](const auto& v) -> T {
      if constexpr (requires { v.key; }) return samples_[v.key];
      else return samples_[0];
    }, datum.value());
  }

 private:
  std::vector<float> times_;
  std::vector<T> samples_;
};

// The reflection's access to a core's fields.
template <class T>
struct ChunkedUnevenCoreFields;

// Keyframes with a fixed-width chunk of values per key time; chunk i is the
// `chunk_width` values from i * chunk_width and belongs to time i.
template <class T>
class ChunkedUnevenCore {
 public:
  // When the values make one chunk of `width` per given time, each chunk
  // stays with its time through the sort, filter and deduplication (a dropped
  // time drops its chunk). Otherwise the times are normalised alone and the
  // values must then make one chunk per remaining time.
  template <class TimeRange, class ValueRange>
  static platform::base::Expected<ChunkedUnevenCore, ChunkedUnevenCoreBuildError> make(TimeRange&& times, ValueRange&& values,
                                                                            std::size_t width) {
    auto [t, v] = collect(times, values);
    auto plan = detail::plan_chunks(std::move(t), v.size(), width);
    if (!plan) return platform::base::Unexpected(plan.error());
    return build(std::move(*plan), std::move(v));
  }

  // As make, with the width taken from the two lengths.
  template <class TimeRange, class ValueRange>
  static platform::base::Expected<ChunkedUnevenCore, ChunkedUnevenCoreBuildError> make_width_inferred(TimeRange&& times,
                                                                                           ValueRange&& values) {
    auto [t, v] = collect(times, values);
    auto plan = detail::plan_chunks_inferred(std::move(t), v.size());
    if (!plan) return platform::base::Unexpected(plan.error());
    return build(std::move(*plan), std::move(v));
  }

  // Fields as stored, without any test (the reflection conversion).
  static ChunkedUnevenCore from_parts(std::vector<float> times, std::vector<T> values) {
    ChunkedUnevenCore core;
    core.times_ = std::move(times);
    core.values_ = std::move(values);
    return core;
  }

  const std::vector<float>& times() const { return times_; }
  const std::vector<T>& values() const { return values_; }
  std::vector<float>& times_mut() { return times_; }
  std::vector<T>& values_mut() { return values_; }
  Interval domain() const { return detail::core_domain(times_); }
  std::size_t chunk_width() const { return values_.size() / times_.size(); }

  // The record form "ChunkedUnevenCore { times: [0.0, 1.0], values: [...] }",
  // for values of f32, Vec3 and Vec4.
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  // The surrounding keys' chunks, as views into the value list.
  InterpolationDatum<std::span<const T>> sample_interp(float t) const {
    const std::size_t width = chunk_width();
    const std::span<const T> all(values_);
    return uneven_interp(times_, t).map([&](std::size_t i) { return all.subspan(i * width, width); });
  }

 private:
  friend struct ChunkedUnevenCoreFields<T>;

  template <class TimeRange, class ValueRange>
  static std::pair<std::vector<float>, std::vector<T>> collect(TimeRange& times, ValueRange& values) {
    std::vector<float> t;
    for (auto&& time : times) t.push_back(static_cast<float>(time));
    std::vector<T> v;
    for (auto&& value : values) v.push_back(static_cast<T>(value));
    return {std::move(t), std::move(v)};
  }

  static ChunkedUnevenCore build(detail::ChunkPlan plan, std::vector<T> values) {
    ChunkedUnevenCore core;
    core.times_ = std::move(plan.times);
    if (!plan.paired) {
      core.values_ = std::move(values);
      return core;
    }
    core.values_.reserve(plan.chunks.size() * plan.width);
    for (const std::size_t chunk : plan.chunks) {
      for (std::size_t j = 0; j < plan.width; ++j) core.values_.push_back(std::move(values[chunk * plan.width + j]));
    }
    return core;
  }

  std::vector<float> times_;
  std::vector<T> values_;
};

}  // namespace cores

using cores::AfterLast;
using cores::AtKey;
using cores::BeforeFirst;
using cores::BetweenKeys;
using cores::ChunkedUnevenCore;
using cores::ChunkedUnevenCoreBuildError;
using cores::filter_sort_dedup_times;
using cores::InterpolationDatum;
using cores::uneven_interp;
using cores::UnevenCore;
using cores::UnevenCoreBuildError;

// The interpolation a sample type keeps stable between two samples.
template <class T>
struct StableInterpolate;

template <>
struct StableInterpolate<float> {
  static float interpolate(float a, float b, float s) { return a * (1.0f - s) + b * s; }
};

template <>
struct StableInterpolate<vecmath::Vec3> {
  static vecmath::Vec3 interpolate(vecmath::Vec3 a, vecmath::Vec3 b, float s) {
    const float r = 1.0f - s;
    return {a.x * r + b.x * s, a.y * r + b.y * s, a.z * r + b.z * s};
  }
};

template <>
struct StableInterpolate<vecmath::Quat> {
  static vecmath::Quat interpolate(vecmath::Quat a, vecmath::Quat b, float s) { return a.slerp(b, s); }
};

namespace sample_curves {

// An UnevenCore interpolated between neighbouring keys by the sample type's
// stable interpolation, and clamped to the end samples outside its domain.
template <class T>
class UnevenSampleAutoCurve final : public Curve<T> {
 public:
  template <class Range>
  static platform::base::Expected<UnevenSampleAutoCurve, UnevenCoreBuildError> make(Range&& pairs) {
    auto core = UnevenCore<T>::make(std::forward<Range>(pairs));
    if (!core) return platform::base::Unexpected(core.error());
    return UnevenSampleAutoCurve(std::move(*core));
  }

  const UnevenCore<T>& core() const { return core_; }
  Interval domain() const override { return core_.domain(); }
  T sample_clamped(float t) const override {
    return core_.sample_by(t, [](const T& a, const T& b, float s) { return StableInterpolate<T>::interpolate(a, b, s); });
  }

  // The record form "UnevenSampleAutoCurve { core: UnevenCore { ... } }", for
  // samples of f32, Vec3 and Quat; debug_string is the form as a string, the
  // one an animation curve prints of the curve it holds.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
  std::string debug_string() const;

 private:
  explicit UnevenSampleAutoCurve(UnevenCore<T> core) : core_(std::move(core)) {}
  UnevenCore<T> core_;
};

}  // namespace sample_curves

namespace adaptors {

// The reflection's access to a constant curve's fields.
template <class T>
struct ConstantCurveFields;

// One value over its whole domain.
template <class T>
class ConstantCurve final : public Curve<T> {
 public:
  // Over the interval 0 to 0 (the reflection conversion fills both fields).
  ConstantCurve() = default;
  ConstantCurve(Interval domain, T value) : domain_(domain), value_(std::move(value)) {}

  Interval domain() const override { return domain_; }
  T sample_clamped(float) const override { return value_; }
  const T& value() const { return value_; }

  // The record form "ConstantCurve { domain: Interval { ... }, value: ... }",
  // for values of f32, Vec3, Quat and lists of f32; debug_string as above.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
  std::string debug_string() const;

 private:
  friend struct ConstantCurveFields<T>;

  Interval domain_;
  T value_{};
};

}  // namespace adaptors

using adaptors::ConstantCurve;
using sample_curves::UnevenSampleAutoCurve;

// The record forms are built in the library, for the element types above.
extern template DebugResult cores::UnevenCore<float>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult cores::UnevenCore<vecmath::Vec3>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult cores::UnevenCore<vecmath::Quat>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult cores::ChunkedUnevenCore<float>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult cores::ChunkedUnevenCore<vecmath::Vec3>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult cores::ChunkedUnevenCore<vecmath::Vec4>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult sample_curves::UnevenSampleAutoCurve<float>::debug(
    kelvra_reflect::Formatter&) const;
extern template DebugResult sample_curves::UnevenSampleAutoCurve<vecmath::Vec3>::debug(
    kelvra_reflect::Formatter&) const;
extern template DebugResult sample_curves::UnevenSampleAutoCurve<vecmath::Quat>::debug(
    kelvra_reflect::Formatter&) const;
extern template DebugResult adaptors::ConstantCurve<float>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult adaptors::ConstantCurve<vecmath::Vec3>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult adaptors::ConstantCurve<vecmath::Quat>::debug(kelvra_reflect::Formatter&) const;
extern template DebugResult adaptors::ConstantCurve<std::vector<float>>::debug(
    kelvra_reflect::Formatter&) const;
extern template std::string sample_curves::UnevenSampleAutoCurve<float>::debug_string() const;
extern template std::string sample_curves::UnevenSampleAutoCurve<vecmath::Vec3>::debug_string() const;
extern template std::string sample_curves::UnevenSampleAutoCurve<vecmath::Quat>::debug_string() const;
extern template std::string adaptors::ConstantCurve<float>::debug_string() const;
extern template std::string adaptors::ConstantCurve<vecmath::Vec3>::debug_string() const;
extern template std::string adaptors::ConstantCurve<vecmath::Quat>::debug_string() const;
extern template std::string adaptors::ConstantCurve<std::vector<float>>::debug_string() const;

}  // namespace kelvra_math::curve
