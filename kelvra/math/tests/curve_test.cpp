/*
 * Tests keyframe curves from the bottom up: intervals first, then lookup of a time among uneven
 * keys, then the routines that sort and thin times, then the cores that pair ordered times with
 * samples, and last the curves that sample those cores. A lookup yields a datum whose variant says
 * where the time fell, and the tests compare it as text or pick the variant with get_if. Bad input
 * to a make function comes back as an error value, whereas a NaN in a lookup or a broken invariant
 * throws platform::base::Panic. The closing test pins the printed form of cores and curves
 * character by character.
 */
#include <kelvra_math/curve.hpp>

#include <kelvra_reflect/debug.hpp>
#include <platform/base/panic.hpp>
#include <platform/vecmath/vecmath.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_math::curve_test {

using namespace kelvra_math::curve;
using vecmath::Vec3;

constexpr float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The datum as text, payloads as indices: "AtKey(1)", "BetweenKeys(0, 1, 0.25)".
std::string datum_text(const InterpolationDatum<std::size_t>& datum) {
  // get_if yields null for a variant that is not held, so the chain asks for one variant after
  // another and returns at the first match.
  if (auto* v = datum.get_if<AtKey<std::size_t>>()) return "AtKey(" + std::to_string(v->key) + ")";
  if (auto* v = datum.get_if<BeforeFirst<std::size_t>>()) return "BeforeFirst(" + std::to_string(v->key) + ")";
  if (auto* v = datum.get_if<AfterLast<std::size_t>>()) return "AfterLast(" + std::to_string(v->key) + ")";
  // The three single-key variants have returned by now, so v is used without a null check; a fifth
  // variant would need its own branch above. std::to_string writes six decimals, which is why 0.25
  // appears as 0.250000 in the tables.
  auto* v = datum.get_if<BetweenKeys<std::size_t>>();
  return "BetweenKeys(" + std::to_string(v->lower) + ", " + std::to_string(v->upper) + ", " +
         std::to_string(v->parameter) + ")";
}

TEST(CurveInterval, MakeAcceptsOnlyAnOpenInterior) {
  // Equal ends are refused as well as reversed ones, because no point lies strictly between them.
  // A NaN on either side is refused too, while infinite ends are accepted.
  EXPECT_FALSE(Interval::make(1, 1));
  EXPECT_FALSE(Interval::make(2, 1));
  EXPECT_FALSE(Interval::make(NaN, 1));
  EXPECT_FALSE(Interval::make(0, NaN));
  ASSERT_TRUE(Interval::make(-INF, INF));
  EXPECT_EQ(*Interval::make(-INF, INF), UNBOUNDED);
  // Intervals compare their bounds as floats, so -0.0 and 0.0 count as the same start.
  EXPECT_EQ(Interval::from_fields(-0.0f, 1), Interval::from_fields(0.0f, 1));
  EXPECT_EQ(debug_text(Interval::from_fields(1, 2.5f)), "Interval { start: 1.0, end: 2.5 }");
  EXPECT_EQ(debug_text(InvalidIntervalError{}), "InvalidIntervalError");
}

TEST(CurveUnevenInterp, TableOfLookups) {
  const std::vector<float> three = {0, 1, 2};
  const std::vector<float> one = {5};
  const std::vector<float> none;
  // Rows point at the vectors above instead of copying them, so those must outlive the table. With
  // keys 0, 1, 2 and t = 1.5 the bracket is keys 1 and 2, and the parameter is (1.5 - 1) / (2 - 1)
  // = 0.5. Empty times answer BeforeFirst(0) even for NaN; there is no key 0 then, so a caller
  // must not index with it.
  const struct {
    const std::vector<float>* times;
    float t;
    std::string expected;
  } cases[] = {
      {&three, -1, "BeforeFirst(0)"},
      {&three, 0, "AtKey(0)"},
      {&three, 0.25f, "BetweenKeys(0, 1, 0.250000)"},
      {&three, 1, "AtKey(1)"},
      {&three, 1.5f, "BetweenKeys(1, 2, 0.500000)"},
      {&three, 2, "AtKey(2)"},
      {&three, 3, "AfterLast(2)"},
      {&three, -INF, "BeforeFirst(0)"},
      {&three, INF, "AfterLast(2)"},
      {&none, 7, "BeforeFirst(0)"},
      {&none, NaN, "BeforeFirst(0)"},
      {&one, 5, "AtKey(0)"},
      {&one, 4, "BeforeFirst(0)"},
      {&one, 6, "AfterLast(0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(datum_text(uneven_interp(*c.times, c.t)), c.expected) << c.t;
}

TEST(CurveUnevenInterp, NaNPanics) {
  const std::vector<float> times = {0, 1, 2};
  EXPECT_THROW(uneven_interp(times, NaN), platform::base::Panic);
  // A NaN among the keys panics as well, even though t itself is ordinary.
  const std::vector<float> bad = {0, NaN, 2};
  EXPECT_THROW(uneven_interp(bad, 1.5f), platform::base::Panic);
  // One key needs no bracket, yet a NaN t still has to panic here; only empty times let it
  // through.
  const std::vector<float> single = {5};
  EXPECT_THROW(uneven_interp(single, NaN), platform::base::Panic);
}

TEST(CurveUnevenInterp, MapKeepsVariantAndParameter) {
  const std::vector<float> times = {0, 1};
  // map rewrites the index payloads and nothing else: 0 becomes 10 and 1 becomes 20, while the
  // parameter stays 0.5.
  const auto mapped = uneven_interp(times, 0.5f).map([](std::size_t i) { return 10 * (i + 1); });
  const auto* between = mapped.get_if<BetweenKeys<std::size_t>>();
  ASSERT_NE(between, nullptr);
  EXPECT_EQ(between->lower, 10u);
  EXPECT_EQ(between->upper, 20u);
  EXPECT_EQ(between->parameter, 0.5f);
}

TEST(CurveFilterSortDedup, Table) {
  // Non-finite times are dropped before the rest is sorted and thinned. -0.0 sorts ahead of 0.0
  // but equals it, so of that pair only -0.0 survives, whichever was given first.
  const struct {
    std::vector<float> in;
    std::vector<float> out;
  } cases[] = {
      {{3, NaN, 1, INF, 1, 2, -INF}, {1, 2, 3}},
      {{0.0f, -0.0f, 1}, {-0.0f, 1}},
      {{}, {}},
      {{NaN, INF}, {}},
      {{-1, -3, -2, -3}, {-3, -2, -1}},
  };
  for (const auto& c : cases) {
    const auto out = filter_sort_dedup_times(c.in);
    ASSERT_EQ(out.size(), c.out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // EXPECT_EQ on the floats takes -0.0 and 0.0 as equal, so the sign bit is compared
      // separately.
      EXPECT_EQ(std::signbit(out[i]), std::signbit(c.out[i]));
      EXPECT_EQ(out[i], c.out[i]);
    }
  }
  std::vector<float> storage = {2, 1};
  const float* data = storage.data();
  // A moved-in vector is worked on in place: the result has the same buffer, so no second
  // allocation is made. The pointer has to be read before the move.
  EXPECT_EQ(filter_sort_dedup_times(std::move(storage)).data(), data);
}

// Times in order, with repeats and a signed zero among them, keep their positions but for the
// repeats; times out of order are sorted stably, the first of equal times kept.
TEST(CurveKeyframeOrder, KeepsTimesInOrderAndSortsTheOthersStably) {
  // The order holds indices into the given times, not into a filtered copy: with NaN and INF
  // skipped, the fifth to last kept times still map to their old places, as in {1, 3, 6}. For {0,
  // 1, 3, 2, 2, 4} the 2 at index 3 moves before the 3 at index 2, and the repeat at index 4 is
  // dropped. {0.0, -0.0, 1} counts as out of order, so index 1 wins there.
  const struct {
    std::vector<float> times;
    std::vector<std::size_t> order;
  } cases[] = {
      {{0, 0.5f, 1, 2}, {0, 1, 2, 3}},
      {{0, 1, 1, 1, 2}, {0, 1, 4}},
      {{-0.0f, 0.0f, 1}, {0, 2}},
      {{0.0f, -0.0f, 1}, {1, 2}},
      {{NaN, 0, INF, 1, 1, NaN, 2}, {1, 3, 6}},
      {{2, 1, 0}, {2, 1, 0}},
      {{0, 1, 3, 2, 2, 4}, {0, 1, 3, 2, 5}},
      {{1, 0, 1, 0}, {1, 0}},
      {{5}, {0}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cores::keyframe_order(c.times), c.order) << ::testing::PrintToString(c.times);
}

TEST(CurveUnevenCore, NormalisesPairsAndReportsTooFew) {
  using P = std::pair<float, char>;
  // Time 1 is given twice; sorting is stable, so 'a' comes before 'c' and is the one kept. Time 0
  // moves to the front and takes its sample 'b' with it.
  auto core = UnevenCore<char>::make(std::vector<P>{{1, 'a'}, {0, 'b'}, {1, 'c'}});
  ASSERT_TRUE(core);
  EXPECT_EQ(core->times(), (std::vector<float>{0, 1}));
  EXPECT_EQ(core->samples(), (std::vector<char>{'b', 'a'}));
  EXPECT_EQ(core->domain(), Interval::from_fields(0, 1));

  // Here the later pair wins: -0.0 sorts before 0.0, so 'b' is first among the equal times and 'a'
  // is dropped.
  core = UnevenCore<char>::make(std::vector<P>{{0.0f, 'a'}, {-0.0f, 'b'}, {1, 'c'}});
  ASSERT_TRUE(core);
  EXPECT_TRUE(std::signbit(core->times()[0]));
  EXPECT_EQ(core->samples(), (std::vector<char>{'b', 'c'}));

  // At least two distinct finite times must be left. The error carries the count after dropping,
  // not the count given: two samples at time 2 leave 1, two infinite times leave 0.
  const struct {
    std::vector<P> pairs;
    std::size_t remaining;
  } too_few[] = {{{{2, 'a'}, {2, 'b'}}, 1}, {{{NaN, 'a'}, {1, 'b'}}, 1}, {{}, 0}, {{{INF, 'a'}, {-INF, 'b'}}, 0}};
  for (const auto& c : too_few) {
    const auto failed = UnevenCore<char>::make(c.pairs);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), UnevenCoreBuildError{UnevenCoreBuildError::TooFewSamples{c.remaining}});
  }
}

using E = ChunkedUnevenCoreBuildError;

TEST(CurveChunkedUnevenCore, ErrorsInOrder) {
  // Several rows break more than one rule, and the expected error fixes which check comes first.
  // {NaN} with width 0 reports the width, and {1} with one value and width 2 reports too few
  // samples, not the length. Times {0, 1} with width 3 call for 2 * 3 = 6 values. With the largest
  // width the product would overflow, so the expected length stops at the maximum. No times with
  // an inferred width must not lead to a division by zero.
  const struct {
    std::vector<float> times;
    std::size_t values;
    std::size_t width;  // 0 with inferred = the width taken from the lengths
    bool inferred;
    E expected;
  } cases[] = {
      {{NaN}, 6, 0, false, E{E::WidthZero{}}},
      {{0, 1}, 5, 3, false, E{E::LengthMismatch{6, 5}}},
      {{0, 0}, 4, 2, false, E{E::TooFewSamples{1}}},
      {{1}, 1, 2, false, E{E::TooFewSamples{1}}},
      {{0, 1}, 5, std::numeric_limits<std::size_t>::max(), false,
       E{E::LengthMismatch{std::numeric_limits<std::size_t>::max(), 5}}},
      {{0, 1, 2}, 7, 0, true, E{E::LengthsNotDivisible{7, 3}}},
      {{0, 1, 2}, 0, 0, true, E{E::WidthZero{}}},
      {{0}, 7, 0, true, E{E::TooFewSamples{1}}},
      {{}, 0, 0, true, E{E::TooFewSamples{0}}},
  };
  for (const auto& c : cases) {
    // Only the number of values matters to these checks, so they are all 1.
    const std::vector<int> values(c.values, 1);
    const auto core = c.inferred ? ChunkedUnevenCore<int>::make_width_inferred(c.times, values)
                                 : ChunkedUnevenCore<int>::make(c.times, values, c.width);
    ASSERT_FALSE(core) << c.values;
    EXPECT_EQ(core.error(), c.expected) << c.values << " values";
  }
}

TEST(CurveChunkedUnevenCore, ChunksStayWithTheirTimes) {
  // Times 1, 0: the chunk given with time 0 becomes chunk 0.
  auto core = ChunkedUnevenCore<char>::make(std::vector<float>{1, 0}, std::vector<char>{'a', 'b', 'c', 'd'}, 2);
  ASSERT_TRUE(core);
  EXPECT_EQ(core->times(), (std::vector<float>{0, 1}));
  EXPECT_EQ(core->values(), (std::vector<char>{'c', 'd', 'a', 'b'}));
  EXPECT_EQ(core->chunk_width(), 2u);

  // A dropped time drops its chunk, and the width is read from the given times.
  core = ChunkedUnevenCore<char>::make_width_inferred(std::vector<float>{0, 0, NaN, 1},
                                                      std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  // Eight values over the four given times make width 2. Times at indices 0 and 3 remain, so
  // chunks "ab" and "gh" stay; dividing by the two remaining times would have given 4.
  ASSERT_TRUE(core);
  EXPECT_EQ(core->times(), (std::vector<float>{0, 1}));
  EXPECT_EQ(core->values(), (std::vector<char>{'a', 'b', 'g', 'h'}));
  EXPECT_EQ(core->chunk_width(), 2u);

  // Values that make one chunk per remaining time keep their given order.
  core = ChunkedUnevenCore<char>::make(std::vector<float>{0, 0, 1}, std::vector<char>{'a', 'b', 'c', 'd'}, 2);
  // Four values fit 2 remaining times * width 2, not 3 given times * 2, so no chunk is dropped
  // along with the repeated time.
  ASSERT_TRUE(core);
  EXPECT_EQ(core->values(), (std::vector<char>{'a', 'b', 'c', 'd'}));
}

TEST(CurveChunkedUnevenCore, SampleInterpGivesViews) {
  const auto core = ChunkedUnevenCore<float>::make(std::vector<float>{0, 1}, std::vector<float>{1, 2, 3, 4}, 2);
  ASSERT_TRUE(core);
  const auto mid = core->sample_interp(0.5f);
  const auto* between = mid.get_if<BetweenKeys<std::span<const float>>>();
  ASSERT_NE(between, nullptr);
  EXPECT_EQ(std::vector<float>(between->lower.begin(), between->lower.end()), (std::vector<float>{1, 2}));
  EXPECT_EQ(std::vector<float>(between->upper.begin(), between->upper.end()), (std::vector<float>{3, 4}));
  EXPECT_EQ(between->parameter, 0.5f);
  // The chunks are spans into the core's own storage, the second starting at 1 * 2, so the core
  // must outlive the datum.
  EXPECT_EQ(between->upper.data(), core->values().data() + 2);
  const auto after = core->sample_interp(7);
  const auto* last = after.get_if<AfterLast<std::span<const float>>>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::vector<float>(last->key.begin(), last->key.end()), (std::vector<float>{3, 4}));
}

TEST(CurveCoreDomain, PanicsOnBrokenInvariant) {
  // from_parts takes the fields without the checks of make, which lets the tests build states that
  // make would refuse. With no times there is no first or last to form a domain from.
  const auto empty = ChunkedUnevenCore<float>::from_parts({}, {});
  EXPECT_THROW(empty.domain(), platform::base::Panic);
  // The ends 2 and 1 form a reversed interval, and the panic text must name that error.
  const auto reversed = ChunkedUnevenCore<float>::from_parts({2, 1}, {0, 0});
  try {
    (void)reversed.domain();
    // Reached only if domain() returns normally, which would mean that the reversed times went
    // unnoticed.
    FAIL();
  } catch (const platform::base::Panic& panic) {
    EXPECT_NE(std::string(panic.what()).find("InvalidIntervalError"), std::string::npos);
  }
}

TEST(CurveUnevenSampleAutoCurve, Vec3InterpolatesAndClamps) {
  const auto curve =
      UnevenSampleAutoCurve<Vec3>::make(std::vector<std::pair<float, Vec3>>{{0, Vec3{0, 0, 0}}, {1, Vec3{10, 20, 30}}});
  ASSERT_TRUE(curve);
  const Curve<Vec3>& as_curve = *curve;
  EXPECT_EQ(as_curve.domain(), Interval::from_fields(0, 1));
  // Halfway between the keys each component is half of {10, 20, 30}. The two calls below lie
  // outside the domain and give the end samples instead of extrapolating.
  EXPECT_EQ(as_curve.sample_clamped(0.5f), (Vec3{5, 10, 15}));
  EXPECT_EQ(as_curve.sample_clamped(-1), (Vec3{0, 0, 0}));
  EXPECT_EQ(as_curve.sample_clamped(2), (Vec3{10, 20, 30}));
  EXPECT_FALSE(UnevenSampleAutoCurve<Vec3>::make(std::vector<std::pair<float, Vec3>>{{0, Vec3{}}}));
}

TEST(CurveConstantCurve, SamplesItsValueAnywhere) {
  const ConstantCurve<Vec3> curve(UNBOUNDED, Vec3{1, 2, 3});
  EXPECT_EQ(curve.domain(), UNBOUNDED);
  EXPECT_EQ(curve.sample_clamped(-1e30f), (Vec3{1, 2, 3}));
}

// Each core and curve prints its own record form, nested, with the element types' own forms.
TEST(CurveDebugText, CoresAndCurvesPrintTheirRecordForms) {
  using vecmath::Quat;
  using vecmath::Vec4;
  // The keys are given in reverse so that the expected text also shows them sorted.
  const auto moves = UnevenSampleAutoCurve<Vec3>::make(
      std::vector<std::pair<float, Vec3>>{{1, Vec3{4, 5, 6}}, {0, Vec3{1, 2, 3}}});
  const auto turns = UnevenSampleAutoCurve<Quat>::make(
      std::vector<std::pair<float, Quat>>{{0, Quat::IDENTITY}, {0.5f, Quat::from_xyzw(0, 1, 0, 0)}});
  const auto scalars = UnevenCore<float>::make(std::vector<std::pair<float, float>>{{-0.5f, 1e-7f}, {2, 3}});
  const auto chunks =
      ChunkedUnevenCore<Vec4>::make(std::vector<float>{0, 1}, std::vector<Vec4>(2, Vec4{0, 0, 0, 1}), 1);
  // These are checked together before the dereferences below; a failed make stops the test here.
  ASSERT_TRUE(moves && turns && scalars && chunks);
  EXPECT_EQ(moves->debug_string(),
            "UnevenSampleAutoCurve { core: UnevenCore { times: [0.0, 1.0], samples: [Vec3(1.0, 2.0, 3.0), "
            "Vec3(4.0, 5.0, 6.0)] } }");
  EXPECT_EQ(
      turns->debug_string(),
      "UnevenSampleAutoCurve { core: UnevenCore { times: [0.0, 0.5], samples: [Quat(0.0, 0.0, 0.0, 1.0), "
      "Quat(0.0, 1.0, 0.0, 0.0)] } }");
  EXPECT_EQ(kelvra_reflect::debug_string(*scalars),
            "UnevenCore { times: [-0.5, 2.0], samples: [1e-7, 3.0] }");
  EXPECT_EQ(kelvra_reflect::debug_string(*chunks),
            "ChunkedUnevenCore { times: [0.0, 1.0], values: [Vec4(0.0, 0.0, 0.0, 1.0), Vec4(0.0, 0.0, 0.0, "
            "1.0)] }");

  EXPECT_EQ(ConstantCurve<Vec3>(UNBOUNDED, Vec3{1, 2, 3}).debug_string(),
            "ConstantCurve { domain: Interval { start: -inf, end: inf }, value: Vec3(1.0, 2.0, 3.0) }");
  EXPECT_EQ(ConstantCurve<Quat>(Interval::from_fields(0, 1), Quat::IDENTITY).debug_string(),
            "ConstantCurve { domain: Interval { start: 0.0, end: 1.0 }, value: Quat(0.0, 0.0, 0.0, 1.0) }");
  EXPECT_EQ(ConstantCurve<std::vector<float>>(UNBOUNDED, {0.25f, 1}).debug_string(),
            "ConstantCurve { domain: Interval { start: -inf, end: inf }, value: [0.25, 1.0] }");
  EXPECT_EQ(ConstantCurve<std::vector<float>>(UNBOUNDED, {}).debug_string(),
            "ConstantCurve { domain: Interval { start: -inf, end: inf }, value: [] }");
  // The second argument selects the form spread over lines: one field to a line, four spaces for
  // each level, and a comma after the last field.
  EXPECT_EQ(kelvra_reflect::debug_string(ConstantCurve<float>(UNBOUNDED, NaN), true),
            "ConstantCurve {\n"
            "    domain: Interval {\n"
            "        start: -inf,\n"
            "        end: inf,\n"
            "    },\n"
            "    value: NaN,\n"
            "}");
}

}  // namespace kelvra_math::curve_test
