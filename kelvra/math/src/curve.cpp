/*
 * Prepares keyframe times and values for the curve cores and writes cores and curves as debug
 * text. Given times are stripped of non-finite entries, sorted and freed of duplicates, either as
 * plain times or as indices that let the values follow their times. The chunk planners choose
 * between these two ways by comparing the number of values with the number of times, and return a
 * plan or a build error. The text half is made of templates, instantiated at the end for a fixed
 * set of value types.
 */
#include <kelvra_math/curve.hpp>

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/errors.hpp>
#include <platform/base/panic.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <limits>

namespace kelvra_math::curve {

namespace interval {

// The strict comparison refuses equal ends, reversed ends and NaN alike: (1, 1) fails, while
// infinite ends in order pass.
platform::base::Expected<Interval, InvalidIntervalError> Interval::make(float start, float end) {
  if (start < end) return from_fields(start, end);
  return platform::base::Unexpected(InvalidIntervalError{});
}

const Interval UNBOUNDED =
    Interval::from_fields(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());

std::string debug_text(const Interval& interval) {
  return "Interval { start: " + kelvra_reflect::float_text(interval.start()) +
         ", end: " + kelvra_reflect::float_text(interval.end()) + " }";
}

std::string debug_text(InvalidIntervalError) { return "InvalidIntervalError"; }

}  // namespace interval

namespace {

// A key whose unsigned order is the IEEE total order of the float.
std::uint32_t curve_total_order_key(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  // Negative floats have all bits flipped, so larger magnitudes sort lower; the others only gain
  // the top bit, which puts them above. -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0 (0x3F800000)
  // becomes 0xBF800000; -0.0 lands just below +0.0.
  return bits ^ ((bits >> 31) != 0 ? 0xFFFFFFFFu : 0x80000000u);
}

}  // namespace

namespace cores {

std::vector<float> filter_sort_dedup_times(std::vector<float> times) {
  // Removing NaN first matters for the later duplicate test too, as NaN never equals itself.
  std::erase_if(times, [](float time) { return !std::isfinite(time); });
  if (times.size() < 2) return times;
  // Equal total-order keys are equal bit patterns, so an unstable sort by
  // the key orders the floats as a stable sort would.
  std::sort(times.begin(), times.end(),
            [](float a, float b) { return curve_total_order_key(a) < curve_total_order_key(b); });
  // Duplicates are judged by float equality, not by key, so -0.0 and +0.0 merge and the -0.0,
  // sorted first, stays.
  const auto last = std::unique(times.begin(), times.end(), [](float kept, float next) { return kept == next; });
  times.erase(last, times.end());
  return times;
}

// Returns indices into the given times so that samples can be moved along with them. Times {2,
// NaN, 1, 2} give the order {2, 0, 3}, then {2, 0} once the second 2 is dropped.
std::vector<std::size_t> keyframe_order(std::span<const float> times) {
  std::vector<std::size_t> order;
  order.reserve(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (std::isfinite(times[i])) order.push_back(i);
  }
  if (order.size() < 2) return order;
  const auto earlier = [&](std::size_t a, std::size_t b) {
    return curve_total_order_key(times[a]) < curve_total_order_key(times[b]);
  };
  // Key times are most often written in order already, and a stable sort of an ordered list
  // leaves it as it is: one pass tells, and only a list out of order is sorted.
  if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
  // The stable sort keeps the given order among identical times, so the earliest given one wins.
  const auto last =
      std::unique(order.begin(), order.end(), [&](std::size_t kept, std::size_t next) { return times[kept] == times[next]; });
  order.erase(last, order.end());
  return order;
}

namespace detail {

// Times kept by the two functions above are finite, so with such a list the sample time is the
// NaN.
void unordered_comparison() {
  platform::base::panic("keyframe lookup compared a NaN sample time or key time");
}

// Takes first and last as the ends, so the times must be sorted: {0, 1, 3} spans 0 to 3. A single
// time gives equal ends, which make refuses, and that panics as well.
Interval core_domain(std::span<const float> times) {
  if (times.empty()) platform::base::panic("the domain of a keyframe core without times");
  const auto domain = Interval::make(times.front(), times.back());
  if (!domain) {
    platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " + debug_text(domain.error()));
  }
  return *domain;
}

namespace {

using BuildError = ChunkedUnevenCoreBuildError;

// Pairs chunk i with given time i and keeps the chunks of the times that stay.
platform::base::Expected<ChunkPlan, BuildError> curve_paired_plan(const std::vector<float>& times, std::size_t width) {
  ChunkPlan plan;
  plan.paired = true;
  plan.width = width;
  plan.chunks = keyframe_order(times);
  // Counts the times that remain after cleaning, so three equal times are reported as one sample.
  if (plan.chunks.size() < 2) return platform::base::Unexpected(BuildError{BuildError::TooFewSamples{plan.chunks.size()}});
  plan.times.reserve(plan.chunks.size());
  // Picked through the same indices, so entry k of times belongs to entry k of chunks.
  for (const std::size_t i : plan.chunks) plan.times.push_back(times[i]);
  return plan;
}

}  // namespace

// Values may match the times as given or the times after cleaning, and the first is tried first.
// With times {0, 1, 1} and width 2, six values are paired and the third chunk is dropped, while
// four values fit the cleaned {0, 1}.
platform::base::Expected<ChunkPlan, BuildError> plan_chunks(std::vector<float> times, std::size_t value_count,
                                                 std::size_t width) {
  // Must come first: width 0 with no values would otherwise satisfy the pairing test below.
  if (width == 0) return platform::base::Unexpected(BuildError{BuildError::WidthZero{}});
  std::size_t given_values = 0;
  const bool overflow = __builtin_mul_overflow(width, times.size(), &given_values);
  // An overflowed product is not a real count, so it must not be compared with value_count.
  if (!overflow && !times.empty() && given_values == value_count) return curve_paired_plan(times, width);
  ChunkPlan plan;
  plan.times = filter_sort_dedup_times(std::move(times));
  plan.width = width;
  const std::size_t count = plan.times.size();
  if (count < 2) return platform::base::Unexpected(BuildError{BuildError::TooFewSamples{count}});
  std::size_t expected = 0;
  // A product too large for size_t is reported as the largest size_t instead of a wrapped,
  // misleading number.
  if (__builtin_mul_overflow(width, count, &expected)) expected = std::numeric_limits<std::size_t>::max();
  if (expected != value_count) return platform::base::Unexpected(BuildError{BuildError::LengthMismatch{expected, value_count}});
  return plan;
}

// Same two attempts, but the width is derived. With times {0, 1, 1}, six values give width 2 by
// pairing; four do not divide by three, so the cleaned two times give width 2. Twelve divide by
// both counts, and pairing wins with width 4.
platform::base::Expected<ChunkPlan, BuildError> plan_chunks_inferred(std::vector<float> times, std::size_t value_count) {
  // Zero values would divide evenly into width 0, so they are left for the error checks below.
  if (!times.empty() && value_count != 0 && value_count % times.size() == 0) {
    return curve_paired_plan(times, value_count / times.size());
  }
  ChunkPlan plan;
  plan.times = filter_sort_dedup_times(std::move(times));
  const std::size_t count = plan.times.size();
  // Also guards the remainder below against a count of zero.
  if (count < 2) return platform::base::Unexpected(BuildError{BuildError::TooFewSamples{count}});
  if (value_count % count != 0) return platform::base::Unexpected(BuildError{BuildError::LengthsNotDivisible{value_count, count}});
  // Zero passes the divisibility test, so it needs its own check before the width is set.
  if (value_count == 0) return platform::base::Unexpected(BuildError{BuildError::WidthZero{}});
  plan.width = value_count / count;
  return plan;
}

}  // namespace detail

}  // namespace cores

// The record forms of the cores and curves: floats in their shortest form,
// vectors and quaternions in their own ("Vec3(1.0, 2.0, 3.0)"), lists in list
// style.
namespace {

using kelvra_reflect::Formatter;

// Declared ahead because a value can itself be a list: the two templates call each other.
template <class T>
DebugResult write_curve_list(Formatter& f, const std::vector<T>& items);

template <class T>
DebugResult write_curve_value(Formatter& f, const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return kelvra_reflect::write_debug_f32(f, value);
  } else if constexpr (std::is_same_v<T, std::vector<float>>) {
    return write_curve_list(f, value);
  } else {
    return kelvra_reflect::as_partial_reflect(value).debug(f);
  }
}

template <class T>
DebugResult write_curve_list(Formatter& f, const std::vector<T>& items) {
  kelvra_reflect::DebugList list = f.debug_list();
  for (const T& item : items)
    list.entry_with([&](Formatter& inner) { return write_curve_value(inner, item); });
  return list.finish();
}

// "<name> { times: [...], <values_name>: [...] }": a core's form.
template <class T>
DebugResult write_core(Formatter& f, std::string_view name, const std::vector<float>& times,
                       std::string_view values_name, const std::vector<T>& values) {
  return f.debug_struct(name)
      .field_with("times", [&](Formatter& inner) { return write_curve_list(inner, times); })
      .field_with(values_name, [&](Formatter& inner) { return write_curve_list(inner, values); })
      .finish();
}

template <class C>
std::string curve_record_text(const C& curve) {
  // The formatter writes into this string. Its status is dropped, so after a failed write the
  // caller gets whatever text was produced.
  std::string out;
  Formatter f(out);
  (void)curve.debug(f);
  return out;
}

}  // namespace

template <class T>
DebugResult UnevenCore<T>::debug(Formatter& f) const {
  return write_core(f, "UnevenCore", times_, "samples", samples_);
}

template <class T>
DebugResult ChunkedUnevenCore<T>::debug(Formatter& f) const {
  return write_core(f, "ChunkedUnevenCore", times_, "values", values_);
}

template <class T>
DebugResult UnevenSampleAutoCurve<T>::debug(Formatter& f) const {
  // The core is nested as a field and prints through its own debug form.
  return f.debug_struct("UnevenSampleAutoCurve").field("core", core_).finish();
}

template <class T>
std::string UnevenSampleAutoCurve<T>::debug_string() const {
  return curve_record_text(*this);
}

template <class T>
DebugResult ConstantCurve<T>::debug(Formatter& f) const {
  return f.debug_struct("ConstantCurve")
      .field("domain", domain_)
      .field_with("value", [&](Formatter& inner) { return write_curve_value(inner, value_); })
      .finish();
}

template <class T>
std::string ConstantCurve<T>::debug_string() const {
  return curve_record_text(*this);
}

// The template bodies are in this source file, so other units can link only the types listed here;
// a new value type needs its own line.
template DebugResult UnevenCore<float>::debug(Formatter&) const;
template DebugResult UnevenCore<vecmath::Vec3>::debug(Formatter&) const;
template DebugResult UnevenCore<vecmath::Quat>::debug(Formatter&) const;
template DebugResult ChunkedUnevenCore<float>::debug(Formatter&) const;
template DebugResult ChunkedUnevenCore<vecmath::Vec3>::debug(Formatter&) const;
template DebugResult ChunkedUnevenCore<vecmath::Vec4>::debug(Formatter&) const;
template DebugResult UnevenSampleAutoCurve<float>::debug(Formatter&) const;
template DebugResult UnevenSampleAutoCurve<vecmath::Vec3>::debug(Formatter&) const;
template DebugResult UnevenSampleAutoCurve<vecmath::Quat>::debug(Formatter&) const;
template DebugResult ConstantCurve<float>::debug(Formatter&) const;
template DebugResult ConstantCurve<vecmath::Vec3>::debug(Formatter&) const;
template DebugResult ConstantCurve<vecmath::Quat>::debug(Formatter&) const;
template DebugResult ConstantCurve<std::vector<float>>::debug(Formatter&) const;

// Only the curves have debug_string, so the cores do not appear in this list.
template std::string UnevenSampleAutoCurve<float>::debug_string() const;
template std::string UnevenSampleAutoCurve<vecmath::Vec3>::debug_string() const;
template std::string UnevenSampleAutoCurve<vecmath::Quat>::debug_string() const;
template std::string ConstantCurve<float>::debug_string() const;
template std::string ConstantCurve<vecmath::Vec3>::debug_string() const;
template std::string ConstantCurve<vecmath::Quat>::debug_string() const;
template std::string ConstantCurve<std::vector<float>>::debug_string() const;

}  // namespace kelvra_math::curve
