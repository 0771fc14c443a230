/*
 * Pins down how the glTF keyframe curves are built and sampled. Each test passes raw times and
 * values to a `make` function, asserts on the result it returns, and then samples the curve with a
 * time that may lie outside the keys or be NaN. The tables mix ordinary input with unsorted,
 * duplicate and non-finite times, so they fix both the clean-up of times and which error wins when
 * several could apply. Single-value curves are read with `sample_clamped`, wide ones through the
 * sequence from `sample_iter_clamped`. The closing tests cover printed forms, large input and
 * sampling from several threads.
 */
#include <kelvra_animation/gltf_curves.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_animation::gltf_curves_test {

using namespace kelvra_animation::gltf_curves;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;
using Error = KeyframeCurveError;

// NaN compares unequal to everything, itself included, so it serves here only as input; results
// expected to be non-finite are checked with std::isfinite instead of EXPECT_EQ.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// Reads a sample sequence to its end and stores the results, so a lazily computed range can be
// compared with a plain vector in one EXPECT_EQ.
template <class Range>
std::vector<float> collect(const Range& samples) {
  return std::vector<float>(samples.begin(), samples.end());
}

std::string describe(const Error& error) { return debug_text(error); }

TEST(GltfCurvesStepped, EachKeyHoldsUntilTheNextOne) {
  const auto curve =
      SteppedKeyframeCurve<float>::make(std::vector<std::pair<float, float>>{{0, 10}, {1, 20}});
  // ASSERT rather than EXPECT: it leaves the test on failure, so the dereferences further down are
  // reached only when a curve exists.
  ASSERT_TRUE(curve);
  // Keys at -100 and 1: just below 1 the parameter rounds to exactly 1, which already takes the upper value.
  const auto wide =
      SteppedKeyframeCurve<float>::make(std::vector<std::pair<float, float>>{{-100, 10}, {1, 20}});
  ASSERT_TRUE(wide);
  // The largest float below 1. On the curve with keys 0 and 1 the parameter is this number itself,
  // still under 1, so the lower value 10 holds.
  const float below_one = std::nextafter(1.0f, 0.0f);
  // The pointer lets one table drive both curves. Times before the first key give its value, times
  // after the last key give the last value, and NaN is expected to give the first value.
  const struct {
    const SteppedKeyframeCurve<float>* curve;
    float t;
    float expected;
  } cases[] = {
      {&*curve, 0.0f, 10},   {&*curve, 0.5f, 10},  {&*curve, 0.999f, 10},   {&*curve, below_one, 10},
      {&*curve, 1.0f, 20},   {&*curve, -5.0f, 10}, {&*curve, 7.0f, 20},     {&*curve, NAN_F, 10},
      {&*curve, -INF_F, 10}, {&*curve, INF_F, 20}, {&*wide, below_one, 20}, {&*wide, 0.5f, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(c.curve->sample_clamped(c.t), c.expected) << c.t;
  EXPECT_EQ(curve->domain(), Interval::make(0, 1).value());
}

TEST(GltfCurvesStepped, PairsAreFilteredSortedAndDeduplicated) {
  using Pairs = std::vector<std::pair<float, Vec3>>;
  const Vec3 a{1, 0, 0}, b{2, 0, 0}, c{3, 0, 0}, d{4, 0, 0};
  // The NaN and infinite keys go, leaving {1, b}, {0, a}, {1, c}. Sorting puts a first, and of the
  // two keys at 1 the one given first stays, so b survives and c is dropped.
  const auto shuffled =
      SteppedKeyframeCurve<Vec3>::make(Pairs{{1, b}, {NAN_F, d}, {0, a}, {1, c}, {INF_F, d}});
  ASSERT_TRUE(shuffled);
  EXPECT_EQ(shuffled->core().times(), (std::vector<float>{0, 1}));
  EXPECT_EQ(shuffled->core().samples(), (std::vector<Vec3>{a, b}));

  // The error reports the keys left after clean-up, not the three passed in: the NaN goes, the two
  // keys at 0 merge, and one remains.
  const auto too_few = SteppedKeyframeCurve<Vec3>::make(Pairs{{0, a}, {NAN_F, b}, {0, c}});
  ASSERT_FALSE(too_few);
  EXPECT_EQ(too_few.error(), Error{Error::TooFewKeyframes{1}}) << describe(too_few.error());
}

// Runs of (in-tangent, value, out-tangent) for float keys.
std::vector<float> cubic_runs(std::initializer_list<std::initializer_list<float>> keys) {
  // Flattens the runs key by key, so {{0, 0, 0}, {0, 1, 0}} becomes 0, 0, 0, 0, 1, 0. Nothing
  // checks the length of a run; each caller must give three floats per key.
  std::vector<float> out;
  for (const auto& key : keys) out.insert(out.end(), key.begin(), key.end());
  return out;
}

TEST(GltfCurvesCubic, HermiteStepAndKeys) {
  // Zero tangents from 0 to 1: the upper value's weight -2s^3 + 3s^2.
  const auto flat =
      CubicKeyframeCurve<float>::make(std::vector<float>{0, 1}, cubic_runs({{0, 0, 0}, {0, 1, 0}}));
  ASSERT_TRUE(flat);
  // At s = 0.5 the weight is -0.25 + 0.75 = 0.5; at 0.25 it is -0.03125 + 0.1875 = 0.15625. These
  // fractions are exact in binary, which is why exact comparison works.
  EXPECT_EQ(flat->sample_clamped(0.5f), 0.5f);
  EXPECT_EQ(flat->sample_clamped(0.25f), 0.15625f);

  // Every input distinct, keys 2 s apart, s = 0.25: 1 * 0.84375 + 2 * 2 * 0.25 * 0.5625
  // + 5 * 0.25 * 0.625 + 3 * 2 * 0.25 * -0.1875. The lower in-tangent and upper out-tangent are unused.
  const auto mixed =
      CubicKeyframeCurve<float>::make(std::vector<float>{0, 2}, cubic_runs({{100, 1, 2}, {3, 5, -100}}));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->sample_clamped(0.5f), 1.90625f);
  // At a key, outside the keys and for NaN, the result must be the stored value exactly, with
  // neither 100 nor -100 leaking in from the unused tangents.
  const struct {
    float t;
    float expected;
  } keys[] = {{0.0f, 1}, {2.0f, 5}, {-1.0f, 1}, {3.0f, 5}, {NAN_F, 1}};
  for (const auto& c : keys) EXPECT_EQ(mixed->sample_clamped(c.t), c.expected) << c.t;
  // One float step before the last key the full cubic is evaluated, so rounding is allowed for;
  // the spline must still run into the key's value without a jump.
  EXPECT_NEAR(mixed->sample_clamped(std::nextafter(2.0f, 0.0f)), 5.0f, 1e-5f);
}

TEST(GltfCurvesCubic, TangentsScaleWithTheKeyInterval) {
  // Only the first key's out-tangent is non-zero, so the sample is that tangent alone times its
  // weight and the key interval.
  const std::vector<Vec3> runs{Vec3{}, Vec3{}, Vec3{1, 2, 0}, Vec3{}, Vec3{}, Vec3{}};
  const auto short_keys = CubicKeyframeCurve<Vec3>::make(std::vector<float>{0, 1}, runs);
  const auto long_keys = CubicKeyframeCurve<Vec3>::make(std::vector<float>{0, 2}, runs);
  ASSERT_TRUE(short_keys && long_keys);
  // Both curves are sampled halfway, where the tangent's weight is 0.5 * 0.25 = 0.125. With keys 1
  // s apart that gives (0.125, 0.25, 0); with keys 2 s apart the same tangent counts double.
  const Vec3 near = short_keys->sample_clamped(0.5f);
  EXPECT_EQ(near, (Vec3{0.125f, 0.25f, 0}));
  EXPECT_EQ(long_keys->sample_clamped(1.0f), near * 2.0f);
}

TEST(GltfCurvesCubic, ValuesStayInTheirOrderAgainstNormalisedTimes) {
  // Unsorted times: the runs are matched to the sorted times by position, not moved with their times.
  const auto reversed =
      CubicKeyframeCurve<float>::make(std::vector<float>{1, 0}, cubic_runs({{0, 7, 0}, {0, 9, 0}}));
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->sample_clamped(0), 7);
  EXPECT_EQ(reversed->sample_clamped(1), 9);

  // The count must be three values per time left after clean-up. {0, 1, 1, 2} keeps three times
  // and needs 9 values, so 12, which would fit the four raw times, is refused as well. {0, NaN}
  // with 6 values shows that too few keys is reported ahead of a wrong count.
  const struct {
    std::vector<float> times;
    std::size_t values;
    std::optional<Error> error;
  } cases[] = {
      {{0, 1, 1, 2}, 6, Error{Error::ValueCountMismatch{9, 6}}},
      {{0, 1, 1, 2}, 12, Error{Error::ValueCountMismatch{9, 12}}},
      {{0, NAN_F, 1}, 9, Error{Error::ValueCountMismatch{6, 9}}},
      {{0, INF_F, 1, -INF_F}, 6, std::nullopt},
      {{0, NAN_F}, 6, Error{Error::TooFewKeyframes{1}}},
      {{}, 0, Error{Error::TooFewKeyframes{0}}},
      {{2, 0, 1}, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every entry is the same valid rotation, so only the counts can decide the outcome.
    const std::vector<Vec4> values(c.values, Vec4{0, 0, 0, 1});
    const auto curve = CubicRotationCurve::make(c.times, values);
    if (c.error) {
      ASSERT_FALSE(curve) << c.times.size();
      EXPECT_EQ(curve.error(), *c.error) << describe(curve.error());
    } else {
      // The streamed text is evaluated only if the check fails, so error() is not called on a
      // result that holds a curve.
      EXPECT_TRUE(curve) << describe(curve.error());
    }
  }
}

TEST(GltfCurvesRotation, SamplesAreAlwaysNormalised) {
  // The stored rotations have lengths 2 and 3 * sqrt(2), so a sample that skipped normalising
  // would be caught even exactly on a key: (0, 3, 0, 3) must come out with y = w = 1 / sqrt(2).
  const std::vector<Vec4> runs{Vec4{}, Vec4{0, 0, 0, 2}, Vec4{}, Vec4{}, Vec4{0, 3, 0, 3}, Vec4{}};
  const auto curve = CubicRotationCurve::make(std::vector<float>{0, 1}, runs);
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->sample_clamped(0), Quat::IDENTITY);
  EXPECT_EQ(curve->sample_clamped(-3), Quat::IDENTITY);
  EXPECT_EQ(curve->sample_clamped(NAN_F), Quat::IDENTITY);
  const float half = 1.0f / std::sqrt(2.0f);
  for (const float t : {1.0f, 5.0f}) {
    const Quat q = curve->sample_clamped(t);
    EXPECT_FLOAT_EQ(q.y, half) << t;
    EXPECT_FLOAT_EQ(q.w, half) << t;
  }
  // Between the keys the raw blend is not of unit length either: at 0.5 it is (0, 1.5, 0, 2.5),
  // about 2.9 long, before it is normalised.
  for (const float t : {0.1f, 0.5f, 0.9f}) EXPECT_NEAR(curve->sample_clamped(t).length(), 1.0f, 1e-6f) << t;

  // A zero-length rotation is no error: its components come out non-finite.
  const auto zero = CubicRotationCurve::make(std::vector<float>{0, 1}, std::vector<Vec4>(6, Vec4{}));
  ASSERT_TRUE(zero);
  EXPECT_FALSE(std::isfinite(zero->sample_clamped(0.5f).w));
}

// The width of a wide curve built by `make`, or its error.
template <class Curve>
std::optional<Error> wide_error(const std::vector<float>& times, std::size_t value_count,
                                std::size_t* width) {
  // The values are all 1 because only their number matters. `width` is written on success alone,
  // and for a cubic curve it counts both tangents too: 12 values over 2 keys give 6, which is two
  // weights.
  const auto curve = Curve::make(times, std::vector<float>(value_count, 1.0f));
  if (!curve) return curve.error();
  *width = curve->core().values().size() / curve->core().times().size();
  return std::nullopt;
}

TEST(GltfCurvesWide, ConstructionChecksTheCounts) {
  enum Kind { Linear, Stepped, Cubic };
  // The order of checks shows in the rows. A cubic count must first be a multiple of three times
  // the raw time count: 9 values fail for 2 times but pass for {0, NaN, 1}. The core then drops
  // the NaN and finds that 9 does not divide by the 2 times left. With 18 values both steps pass,
  // and the width is 18 / 2 = 9.
  const struct {
    Kind kind;
    std::vector<float> times;
    std::size_t values;
    std::optional<Error> error;
    // The default lets the rows that expect an error leave the width out.
    std::size_t width = 0;
  } cases[] = {
      {Linear, {0, 1}, 5, Error{Error::ValueCountNotDivisible{5, 2}}},
      {Linear, {0, 1}, 6, std::nullopt, 3},
      {Stepped, {0, 1}, 0, Error{Error::NoValues{}}},
      {Stepped, {0}, 3, Error{Error::TooFewKeyframes{1}}},
      {Stepped, {0, NAN_F, INF_F, 1}, 4, std::nullopt, 2},
      {Linear, {0, 1, 1}, 3, Error{Error::ValueCountNotDivisible{3, 2}}},
      {Cubic, {0, 1}, 9, Error{Error::CubicValueCountMismatch{9, 2}}},
      {Cubic, {0, 1}, 12, std::nullopt, 6},
      {Cubic, {}, 0, Error{Error::TooFewKeyframes{0}}},
      {Cubic, {}, 3, Error{Error::CubicValueCountMismatch{3, 0}}},
      // The pre-check counts the NaN; the core does not.
      {Cubic, {0, NAN_F, 1}, 9, Error{Error::ValueCountNotDivisible{9, 2}}},
      {Cubic, {0, NAN_F, 1}, 18, std::nullopt, 9},
      {Cubic, {0, 1}, 0, Error{Error::NoValues{}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::size_t width = 0;
    // Each kind is a different type, so the choice is made among calls that all return the same
    // optional error; only the selected one runs.
    const std::optional<Error> error =
        c.kind == Linear    ? wide_error<WideLinearKeyframeCurve<float>>(c.times, c.values, &width)
        : c.kind == Stepped ? wide_error<WideSteppedKeyframeCurve<float>>(c.times, c.values, &width)
                            : wide_error<WideCubicKeyframeCurve<float>>(c.times, c.values, &width);
    if (c.error) {
      ASSERT_TRUE(error) << i;
      EXPECT_EQ(*error, *c.error) << i << ": " << describe(*error);
    } else {
      ASSERT_FALSE(error) << i << ": " << describe(*error);
      EXPECT_EQ(width, c.width) << i;
    }
  }
}

TEST(GltfCurvesWide, SamplesAreLazySequencesOfTheWeights) {
  // A forward range can be walked more than once and its iterators copied, which a single-pass
  // input range would not allow.
  static_assert(std::ranges::forward_range<WideLinearSamples<float>>);
  static_assert(std::ranges::forward_range<WideCubicSamples<float>>);
  const std::vector<float> times{0, 1};

  const auto linear = WideLinearKeyframeCurve<float>::make(times, std::vector<float>{0, 10, 2, 20});
  ASSERT_TRUE(linear);
  // Values are stored key by key: 0, 10 belong to time 0 and 2, 20 to time 1. At 0.25 the weights
  // are 0 + 0.25 * 2 = 0.5 and 10 + 0.25 * 10 = 12.5.
  const struct {
    float t;
    std::vector<float> weights;
  } linear_cases[] = {{0.25f, {0.5f, 12.5f}}, {0, {0, 10}}, {1, {2, 20}},
                      {-1, {0, 10}},          {9, {2, 20}}, {NAN_F, {0, 10}}};
  for (const auto& c : linear_cases) EXPECT_EQ(collect(linear->sample_iter_clamped(c.t)), c.weights) << c.t;

  const auto stepped = WideSteppedKeyframeCurve<float>::make(times, std::vector<float>{0, 10, 2, 20});
  ASSERT_TRUE(stepped);
  EXPECT_EQ(collect(stepped->sample_iter_clamped(0.999f)), (std::vector<float>{0, 10}));
  EXPECT_EQ(collect(stepped->sample_iter_clamped(1)), (std::vector<float>{2, 20}));
  EXPECT_EQ(collect(stepped->sample_iter_clamped(NAN_F)), (std::vector<float>{0, 10}));

  // Two weights per key: in-tangents, values, out-tangents. Weight 0 is the flat spline from 0 to
  // 1, weight 1 the mixed one (keys 2 s apart) of HermiteStepAndKeys.
  const auto cubic = WideCubicKeyframeCurve<float>::make(
      std::vector<float>{0, 2}, std::vector<float>{9, 100, 0, 1, 0, 2, 0, 3, 1, 5, 9, -100});
  // The first key reads as in-tangents 9, 100, values 0, 1 and out-tangents 0, 2. Weight 1
  // therefore has the runs 100, 1, 2 and 3, 5, -100; mixing up sections or weights would bring in
  // a 9 or a 100.
  ASSERT_TRUE(cubic);
  const WideCubicSamples<float> between = cubic->sample_iter_clamped(0.5f);
  EXPECT_EQ(between.size(), 2u);
  EXPECT_EQ(between[0], 0.15625f);
  EXPECT_EQ(between[1], 1.90625f);
  // Exactly on a key the sequence must cover the middle section of that key's block, the values,
  // and neither of the tangent sections around it.
  EXPECT_EQ(collect(cubic->sample_iter_clamped(2)), (std::vector<float>{1, 5}));
  EXPECT_EQ(collect(cubic->sample_iter_clamped(-2)), (std::vector<float>{0, 1}));
  EXPECT_EQ(collect(cubic->sample_iter_clamped(NAN_F)), (std::vector<float>{0, 1}));
  // An iterator keeps what it reads after its sequence is gone.
  const auto it = cubic->sample_iter_clamped(0.5f).begin();
  EXPECT_EQ(*it, 0.15625f);
  EXPECT_EQ(cubic->domain(), Interval::make(0, 2).value());
}

TEST(GltfCurvesText, RecordFormsOfCurvesAndErrors) {
  using P = std::vector<std::pair<float, float>>;
  const auto stepped = SteppedKeyframeCurve<float>::make(P{{0, 1}, {0.5f, 2}});
  const auto moves =
      SteppedKeyframeCurve<Vec3>::make(std::vector<std::pair<float, Vec3>>{{0, Vec3{1, 2, 3}}, {1, Vec3{}}});
  const auto rotation =
      CubicRotationCurve::make(std::vector<float>{0, 1}, std::vector<Vec4>(6, Vec4{0, 0, 0, 1}));
  const auto weights =
      WideCubicKeyframeCurve<float>::make(std::vector<float>{0, 1}, std::vector<float>(6, 0.25f));
  ASSERT_TRUE(stepped && moves && rotation && weights);
  // The text is compared whole, so spacing, field names and the ".0" on whole numbers are all part
  // of the format.
  EXPECT_EQ(debug_text(*stepped),
            "SteppedKeyframeCurve { core: UnevenCore { times: [0.0, 0.5], samples: [1.0, 2.0] } }");
  EXPECT_EQ(debug_text(*moves),
            "SteppedKeyframeCurve { core: UnevenCore { times: [0.0, 1.0], samples: [Vec3(1.0, 2.0, 3.0), "
            "Vec3(0.0, 0.0, 0.0)] } }");
  const std::string unit = "Vec4(0.0, 0.0, 0.0, 1.0)";
  EXPECT_EQ(debug_text(*rotation),
            "CubicRotationCurve { core: ChunkedUnevenCore { times: [0.0, 1.0], values: [" + unit + ", " +
                unit + ", " + unit + ", " + unit + ", " + unit + ", " + unit + "] } }");
  EXPECT_EQ(
      debug_text(*weights),
      "WideCubicKeyframeCurve { core: ChunkedUnevenCore { times: [0.0, 1.0], values: [0.25, 0.25, 0.25, "
      "0.25, 0.25, 0.25] } }");
  // The clip's curve wrappers print a curve through its debug_string.
  EXPECT_EQ(moves->debug_string(), debug_text(*moves));
  EXPECT_EQ(rotation->debug_string(), debug_text(*rotation));

  // An error with fields prints them in braces by name; NoValues has none and prints as the bare
  // name.
  const struct {
    Error error;
    const char* text;
  } errors[] = {
      {Error{Error::TooFewKeyframes{1}}, "TooFewKeyframes { keyframe_count: 1 }"},
      {Error{Error::ValueCountMismatch{9, 6}}, "ValueCountMismatch { expected: 9, actual: 6 }"},
      {Error{Error::ValueCountNotDivisible{5, 2}},
       "ValueCountNotDivisible { value_count: 5, time_count: 2 }"},
      {Error{Error::NoValues{}}, "NoValues"},
      {Error{Error::CubicValueCountMismatch{9, 2}},
       "CubicValueCountMismatch { value_count: 9, time_count: 2 }"},
  };
  for (const auto& c : errors) EXPECT_EQ(debug_text(c.error), c.text);
}

TEST(GltfCurvesHostile, HugeKeyCountsAndNonFiniteInput) {
  constexpr std::size_t KEYS = 100'000;
  std::vector<float> times(KEYS);
  // Steps of 0.5 and weights up to 199999 are exact in float, so the samples can be compared
  // exactly.
  for (std::size_t i = 0; i < KEYS; ++i) times[i] = static_cast<float>(i) * 0.5f;
  std::vector<float> weights(KEYS * 2);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>(i);
  const auto linear = WideLinearKeyframeCurve<float>::make(times, weights);
  ASSERT_TRUE(linear);
  // 1000.25 lies halfway between key 2000 at 1000.0, with weights 4000 and 4001, and key 2001 at
  // 1000.5, with 4002 and 4003, giving 4001 and 4002.
  EXPECT_EQ(collect(linear->sample_iter_clamped(1000.25f)), (std::vector<float>{4001, 4002}));
  EXPECT_EQ(collect(linear->sample_iter_clamped(INF_F)), (std::vector<float>{199998, 199999}));

  // Times that are all NaN or infinite, and every value non-finite.
  const std::vector<float> hostile_times(KEYS, NAN_F);
  // Three values per raw time pass the cubic count check, so the failure comes from no time being
  // left after the NaNs are dropped.
  const auto none = WideCubicKeyframeCurve<float>::make(hostile_times, std::vector<float>(KEYS * 3, 1.0f));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), Error{Error::TooFewKeyframes{0}});
  // Times are filtered but values are not: 0 and 1 remain, six values fit two keys, and the curve
  // is built although its samples are non-finite.
  const auto rotations = CubicRotationCurve::make(std::vector<float>{INF_F, 0, -INF_F, 1, NAN_F},
                                                  std::vector<Vec4>(6, Vec4{NAN_F, INF_F, -INF_F, 0}));
  ASSERT_TRUE(rotations);
  EXPECT_FALSE(std::isfinite(rotations->sample_clamped(0.5f).x));
}

TEST(GltfCurvesThreads, ConcurrentSamplingReadsOnly) {
  const auto rotation = CubicRotationCurve::make(
      std::vector<float>{0, 1, 3},
      std::vector<Vec4>{Vec4{}, Vec4{0, 0, 0, 1}, Vec4{1, 0, 0, 0}, Vec4{}, Vec4{0, 1, 0, 1}, Vec4{},
                        Vec4{0, 0, 1, 0}, Vec4{1, 1, 1, 1}, Vec4{}});
  const auto weights =
      WideCubicKeyframeCurve<float>::make(std::vector<float>{0, 1, 3}, std::vector<float>(18, 0.5f));
  ASSERT_TRUE(rotation && weights);
  std::vector<Quat> expected_rotations;
  std::vector<float> expected_weights;
  // The reference samples are taken on this thread before any worker starts. The times run from 0
  // to 3.15, so the last ones pass the final key at 3 and cover clamping too.
  for (int i = 0; i < 64; ++i) {
    const float t = static_cast<float>(i) * 0.05f;
    expected_rotations.push_back(rotation->sample_clamped(t));
    for (const float w : weights->sample_iter_clamped(t)) expected_weights.push_back(w);
  }
  // One counter per worker: each thread writes only its own element, so no lock is needed. The
  // vector's size also sets the number of threads.
  std::vector<int> mismatches(4, 0);
  {
    // The inner block matters: a jthread joins when destroyed, so all workers have finished at its
    // closing brace, before the counters are read.
    std::vector<std::jthread> threads;
    for (std::size_t worker = 0; worker < mismatches.size(); ++worker) {
      // `worker` is captured by value because the loop goes on changing it; everything else is
      // captured by reference and outlives the threads.
      threads.emplace_back([&, worker] {
        for (int round = 0; round < 50; ++round) {
          // Walks expected_weights in the order it was filled, two entries per time, and has to
          // restart at 0 in every round.
          std::size_t w = 0;
          for (int i = 0; i < 64; ++i) {
            // Must stay the same expression as in the reference loop, since the results are
            // compared for exact equality.
            const float t = static_cast<float>(i) * 0.05f;
            if (!(rotation->sample_clamped(t) == expected_rotations[static_cast<std::size_t>(i)]))
              ++mismatches[worker];
            for (const float value : weights->sample_iter_clamped(t)) {
              if (value != expected_weights[w++]) ++mismatches[worker];
            }
          }
        }
      });
    }
  }
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace kelvra_animation::gltf_curves_test
