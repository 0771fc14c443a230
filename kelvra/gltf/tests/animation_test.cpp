/*
 * Builds small glTF documents in memory and checks how their animation channels become animation
 * clips: which keys survive, which curve type results, and when bad data skips one channel or
 * fails the whole animation. Most tests add accessors and channels to a Rig, call its clip(), find
 * the curves of node 1 by a fixed target id and sample them at chosen times. Log capture has to
 * start before the clip is built, since skipped channels show up as warnings and not as errors.
 * One test runs the import of all animations through a load context, and one calls the component
 * and accessor readers directly.
 */
#include "kelvra_gltf/loader/animation.hpp"
#include "kelvra_gltf/loader/animation_channels.hpp"

#include "gltf_app_support.hpp"
#include "gltf_document_support.hpp"

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_animation/weights_curve.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/loader.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::animation_test {

using gltf_document_support::DocumentBuilder;
using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::VariableCurve;
using platform::gltf::Index;
using platform::gltf::Interpolation;
using platform::gltf::TargetPath;
using vecmath::Quat;
using vecmath::Vec3;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A document of nodes "Root" (0) with child "Hips" (1), a node outside every scene (2), and
// animations built channel by channel over the builder's buffer.
struct Rig {
  DocumentBuilder b;
  // Filled once by the constructor; nodes or scenes changed afterwards are not reflected, so a
  // test that needs another hierarchy has to collect the paths again.
  gltf_ext::NodePaths paths;

  Rig() {
    // Names, children and the scene are all set before the paths are collected. Node 2 has a name,
    // but no scene or parent leads to it, so it gets no path and its channels are ignored.
    b.document.nodes.resize(3);
    b.document.nodes[0].name = "Root";
    b.document.nodes[0].children = {1};
    b.document.nodes[1].name = "Hips";
    b.document.nodes[2].name = "Loose";
    b.document.scenes.resize(1);
    b.document.scenes[0].nodes = {0};
    paths = gltf_ext::collect_paths(b.document);
  }

  // Adds a channel of a new sampler over the two accessors to animation `animation`.
  void channel(Index input, Index output, TargetPath path,
               Interpolation interpolation = Interpolation::Linear, Index node = 1,
               std::size_t animation = 0) {
    // Growing here lets a test address animations by number: a first call with animation 2 would
    // also create empty animations 0 and 1. The resize may move the animations, so the reference
    // below is taken after it.
    if (b.document.animations.size() <= animation) b.document.animations.resize(animation + 1);
    platform::gltf::Animation& a = b.document.animations[animation];
    platform::gltf::AnimationSampler& sampler = a.samplers.emplace_back();
    sampler.input = input;
    sampler.output = output;
    sampler.interpolation = interpolation;
    platform::gltf::AnimationChannel& added = a.channels.emplace_back();
    // The sampler just appended is the last one, so the second channel of an animation refers to
    // sampler 1. No sampler is shared, though two channels may share accessors.
    added.sampler = static_cast<Index>(a.samplers.size() - 1);
    added.node = node;
    added.path = path;
  }

  // Builds one animation with a new budget per call, so what an earlier call charged does not
  // count against the next. Errors are handed back unchecked, because several tests expect them.
  platform::base::Expected<AnimationClip, GltfError> clip(
      bool convert = false, std::size_t animation = 0,
      std::uint64_t budget_bytes = platform::gltf::ByteBudget::DEFAULT_BYTES) {
    platform::gltf::ByteBudget budget(budget_bytes);
    // Sized to the current node count and replaced on each call, so marks from a previous
    // animation do not carry over.
    roots = platform::base::FixedBitSet(b.document.nodes.size());
    return animation_clip(b.document, animation, b.blocks(), paths, convert, budget, roots);
  }

  platform::base::FixedBitSet roots;
};

// Target id of node 1, written out as a literal instead of being computed from the path. The names
// set in Rig and this value belong together: renaming "Root" or "Hips" makes the lookups find
// nothing. The static is parsed once, on first use.
const AnimationTargetId& hips_id() {
  static const AnimationTargetId id{*platform::base::Uuid::parse("11789c6f-ae5f-5d73-9ef7-8fdab98f419e")};
  return id;
}

// The one curve of the clip's target "Root/Hips", or null.
const VariableCurve* hips_curve(const AnimationClip& clip) {
  // Two curves give null just as none does, so a non-null result also proves that exactly one
  // channel of the node was kept. The pointer refers into the clip and must not outlive it.
  const std::vector<VariableCurve>* curves = clip.curves_of_target(hips_id());
  return curves != nullptr && curves->size() == 1 ? &curves->front() : nullptr;
}

// Applies the curve at full weight to a fresh evaluator, so the last stack entry is this curve's
// value with nothing blended in. A has to be the type the curve animates: Vec3 for translations
// and scales, Quat for rotations.
template <class A>
A sample(const VariableCurve& curve, float t) {
  auto evaluator = curve->create_evaluator();
  EXPECT_TRUE(curve->apply(*evaluator, t, 1.0f, {}).has_value());
  return evaluator->downcast<kelvra_animation::animation_curves::AnimatableCurveEvaluator<A>>()
      ->evaluator.stack.back()
      .value;
}

// Weight curves use an evaluator of their own, whose stack is a flat list of floats, one per morph
// target. After a single apply on a fresh evaluator that list is the sampled value itself.
std::vector<float> sample_weights(const VariableCurve& curve, float t) {
  auto evaluator = curve->create_evaluator();
  EXPECT_TRUE(curve->apply(*evaluator, t, 1.0f, {}).has_value());
  return evaluator->downcast<kelvra_animation::animation_curves::WeightsCurveEvaluator>()
      ->stack_morph_target_weights;
}

// Keeps the order of logging and drops other levels, so tests can compare the whole list and
// thereby also notice an unexpected extra warning.
std::vector<std::string> warnings_in(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

// Names node 1 because that is the default node of Rig::channel; a case on another node would need
// another text.
const std::string INVALID_KEYS_OF_HIPS = "Invalid keyframe data for node 1; curve could not be constructed";

// Puts each number in x and leaves y and z at zero, so a case can be written as one float per
// output element.
std::vector<std::array<float, 3>> xs(std::vector<float> values) {
  std::vector<std::array<float, 3>> out;
  for (const float x : values) out.push_back({x, 0, 0});
  return out;
}

// One key list and what the curve must give for it. For cubic cases the values hold three entries
// per key, in the order in-tangent, value, out-tangent.
struct KeysCase {
  const char* what;
  Interpolation interpolation;
  std::vector<float> times;
  std::vector<float> values;  // x of translations
  // Expected domain of the curve; the end is also the expected clip duration, since the clip has
  // one curve.
  float start, end;
  std::vector<std::pair<float, float>> samples;  // time, x
};

TEST(GltfAnimation, KeyframesAreFilteredSortedAndDeduplicatedBeforeTheCurveIsBuilt) {
  // Times and values are paired before filtering. In the first case the NaN takes 12 with it,
  // leaving (1, 11) and (2, 13), so time 1.5 gives 12; dropping the time alone would give 11.5.
  // With 99 dropped, 0.75 lies halfway between 10 and 20. Samples outside the domain take the
  // nearest end, as 5 gives 13. In the cubic case the equal tangents cancel at the midpoint,
  // leaving (10 + 20) / 2 = 15.
  const std::vector<KeysCase> cases = {
      {"a NaN time drops its sample",
       Interpolation::Linear,
       {0, 1, NOT_A_NUMBER, 2},
       {10, 11, 12, 13},
       0,
       2,
       {{1, 11}, {2, 13}, {1.5f, 12}, {5, 13}, {-1, 10}}},
      {"reversed times keep their samples",
       Interpolation::Linear,
       {1, 0},
       {10, 20},
       0,
       1,
       {{0, 20}, {1, 10}}},
      {"the first of equal times stays",
       Interpolation::Linear,
       {0, 0.5f, 0.5f, 1},
       {0, 10, 99, 20},
       0,
       1,
       {{0.5f, 10}, {0.75f, 15}}},
      {"stepped",
       Interpolation::Step,
       {0, 1, NOT_A_NUMBER, 2},
       {10, 11, 12, 13},
       0,
       2,
       {{0.9f, 10}, {1.5f, 11}}},
      {"pairs cut at the shorter list", Interpolation::Step, {0, 1, 2}, {10, 11}, 0, 1, {{3, 11}}},
      {"cubic, equal tangents",
       Interpolation::CubicSpline,
       {0, 2},
       {5, 10, 5, 5, 20, 5},
       0,
       2,
       {{1, 15}, {0, 10}}},
  };
  for (const KeysCase& c : cases) {
    Rig rig;
    // The accessor lengths are left as the case gives them, so unequal lists reach the loader
    // unequal.
    rig.channel(rig.b.add_scalars(c.times), rig.b.add<float, 3>(xs(c.values)), TargetPath::Translation,
                c.interpolation);
    auto clip = rig.clip();
    ASSERT_TRUE(clip.has_value()) << c.what;
    const VariableCurve* curve = hips_curve(*clip);
    ASSERT_NE(curve, nullptr) << c.what;
    EXPECT_EQ((*curve)->domain().start(), c.start) << c.what;
    EXPECT_EQ((*curve)->domain().end(), c.end) << c.what;
    EXPECT_EQ(clip->duration(), c.end) << c.what;
    for (const auto& [t, x] : c.samples)
      EXPECT_FLOAT_EQ(sample<Vec3>(*curve, t).x, x) << c.what << " at " << t;
  }
}

TEST(GltfAnimation, OneKeyTimeIsAConstantOverTheWholeLine) {
  Rig rig;
  // One time accessor serves all four channels; they differ in path, interpolation and number of
  // outputs per key.
  const Index one = rig.b.add_scalars<float>({0.5f});
  rig.channel(one, rig.b.add<float, 3>({{1, 2, 3}}), TargetPath::Translation, Interpolation::Linear);
  rig.channel(one, rig.b.add<float, 4>({{0, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 0, 3}}), TargetPath::Rotation,
              Interpolation::CubicSpline);
  // Six floats for one cubic key are three groups of two targets: in-tangents 1 and 2, values 3
  // and 4, out-tangents 5 and 6.
  rig.channel(one, rig.b.add_scalars<float>({1, 2, 3, 4, 5, 6}), TargetPath::Weights,
              Interpolation::CubicSpline);
  rig.channel(one, rig.b.add_scalars<float>({7, 8}), TargetPath::Weights, Interpolation::Step);
  auto clip = rig.clip();
  ASSERT_TRUE(clip.has_value());
  const std::vector<VariableCurve>* curves = clip->curves_of_target(hips_id());
  ASSERT_NE(curves, nullptr);
  // All four channels target the same node, and two of them the same property, yet none replaces
  // another. The indices used below rely on the curves keeping channel order.
  ASSERT_EQ(curves->size(), 4U);
  for (const VariableCurve& curve : *curves) {
    EXPECT_EQ(curve->domain().start(), -INF);
    EXPECT_EQ(curve->domain().end(), INF);
  }
  EXPECT_EQ(clip->duration(), 0.0f);  // an unbounded end does not raise it
  EXPECT_EQ(sample<Vec3>((*curves)[0], -1e9f), Vec3(1, 2, 3));
  // The value of the cubic triple, not its in-tangent.
  EXPECT_EQ(sample<Quat>((*curves)[1], 7), Quat::from_xyzw(0, 1, 0, 0));
  EXPECT_EQ(sample_weights((*curves)[2], 3), (std::vector<float>{3, 4}));
  EXPECT_EQ(sample_weights((*curves)[3], 3), (std::vector<float>{7, 8}));
}

// A loaded curve prints the record form of the curve it holds, whatever the interpolation: the
// linear and one-key curves as the stepped, cubic and weight curves do.
TEST(GltfAnimation, EachCurvePrintsTheCurveItHolds) {
  const std::string unbounded = "domain: Interval { start: -inf, end: inf }";
  const std::string two_keys = "times: [0.0, 1.0]";
  // The output is a flat float list that the loop regroups by path. Cubic outputs are three times
  // as long: 18 floats are 2 keys of 3 vectors with 3 components. The first case gives its times
  // reversed, so its text also shows that the stored samples follow the sorted times.
  const struct {
    TargetPath path;
    Interpolation interpolation;
    std::vector<float> times;
    std::vector<float> output;  // three floats per translation, four per rotation
    std::string text;
  } cases[] = {
      {TargetPath::Translation,
       Interpolation::Linear,
       {1, 0},
       {4, 5, 6, 1, 2, 3},
       "AnimatableCurve { curve: UnevenSampleAutoCurve { core: UnevenCore { " + two_keys +
           ", samples: [Vec3(1.0, 2.0, 3.0), Vec3(4.0, 5.0, 6.0)] } } }"},
      {TargetPath::Rotation,
       Interpolation::Linear,
       {0, 1},
       {0, 0, 0, 1, 0, 1, 0, 0},
       "AnimatableCurve { curve: UnevenSampleAutoCurve { core: UnevenCore { " + two_keys +
           ", samples: [Quat(0.0, 0.0, 0.0, 1.0), Quat(0.0, 1.0, 0.0, 0.0)] } } }"},
      {TargetPath::Scale,
       Interpolation::Linear,
       {0.5f},
       {1, 2, 3},
       "AnimatableCurve { curve: ConstantCurve { " + unbounded + ", value: Vec3(1.0, 2.0, 3.0) } }"},
      {TargetPath::Rotation,
       Interpolation::CubicSpline,
       {0.5f},
       {0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 3},
       "AnimatableCurve { curve: ConstantCurve { " + unbounded + ", value: Quat(0.0, 1.0, 0.0, 0.0) } }"},
      {TargetPath::Weights,
       Interpolation::Step,
       {0.5f},
       {7, 8},
       "WeightsCurve(ConstantCurve { " + unbounded + ", value: [7.0, 8.0] })"},
      {TargetPath::Translation,
       Interpolation::Step,
       {0, 1},
       {1, 2, 3, 4, 5, 6},
       "AnimatableCurve { curve: SteppedKeyframeCurve { core: UnevenCore { " + two_keys +
           ", samples: [Vec3(1.0, 2.0, 3.0), Vec3(4.0, 5.0, 6.0)] } } }"},
      {TargetPath::Translation,
       Interpolation::CubicSpline,
       {0, 1},
       std::vector<float>(18, 1),
       "AnimatableCurve { curve: CubicKeyframeCurve { core: ChunkedUnevenCore { " + two_keys +
           ", values: [Vec3(1.0, 1.0, 1.0), Vec3(1.0, 1.0, 1.0), Vec3(1.0, 1.0, 1.0), Vec3(1.0, 1.0, 1.0), "
           "Vec3(1.0, 1.0, 1.0), Vec3(1.0, 1.0, 1.0)] } } }"},
      {TargetPath::Weights,
       Interpolation::Linear,
       {0, 1},
       {1, 2, 3, 4},
       "WeightsCurve(WideLinearKeyframeCurve { core: ChunkedUnevenCore { " + two_keys +
           ", values: [1.0, 2.0, 3.0, 4.0] } })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    const Index times = rig.b.add_scalars(c.times);
    Index output = 0;
    // Weights stay scalars because their number per key is not a property of the accessor; it
    // follows from the output length over the number of times, here 4 / 2 = 2.
    if (c.path == TargetPath::Weights) {
      output = rig.b.add_scalars(c.output);
    } else if (c.path == TargetPath::Rotation) {
      std::vector<std::array<float, 4>> rotations;
      // The bound admits whole groups of four, so an incomplete tail would be left out instead of
      // read past the end.
      for (std::size_t i = 0; i + 3 < c.output.size(); i += 4)
        rotations.push_back({c.output[i], c.output[i + 1], c.output[i + 2], c.output[i + 3]});
      output = rig.b.add<float, 4>(rotations);
    } else {
      // Translations and scales share this branch, both being three floats per element.
      std::vector<std::array<float, 3>> vectors;
      for (std::size_t i = 0; i + 2 < c.output.size(); i += 3)
        vectors.push_back({c.output[i], c.output[i + 1], c.output[i + 2]});
      output = rig.b.add<float, 3>(vectors);
    }
    rig.channel(times, output, c.path, c.interpolation);
    auto clip = rig.clip();
    ASSERT_TRUE(clip.has_value());
    const VariableCurve* curve = hips_curve(*clip);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ((*curve)->debug_string(), c.text);
  }
}

TEST(GltfAnimation, KeysThatMakeNoCurveSkipTheChannelWithTheInvalidKeyframeWarning) {
  struct Case {
    const char* what;
    TargetPath path;
    Interpolation interpolation;
    std::vector<float> times;
    std::size_t values;  // floats of the output, in threes for translations, fours for rotations
    // Changes the declared type while the stored bytes stay floats. A 32-bit integer is as wide as
    // a float, so the view still fits the count and the type alone is what rules the channel out.
    platform::gltf::ComponentType stored = platform::gltf::ComponentType::Float;
  };
  // Two equal times leave one key after deduplication, which is not turned into a constant the way
  // a single given time is. Cubic data needs three elements per key: 15 floats are 5 vectors where
  // 2 times need 6, and 10 weights do not divide by 2 × 3. A single cubic rotation of 4 floats
  // holds just the in-tangent, so the value in second place is absent.
  const std::vector<Case> cases = {
      {"two equal times", TargetPath::Translation, Interpolation::Linear, {0, 0}, 6},
      {"only NaN and infinite times", TargetPath::Scale, Interpolation::Step, {NOT_A_NUMBER, INF, -INF}, 9},
      {"cubic translation of 2 times and 5 values",
       TargetPath::Translation,
       Interpolation::CubicSpline,
       {0, 1},
       15},
      {"cubic weights of 2 times and 10 values", TargetPath::Weights, Interpolation::CubicSpline, {0, 1}, 10},
      {"weights not dividing among the times", TargetPath::Weights, Interpolation::Linear, {0, 1}, 3},
      {"one time without a value", TargetPath::Translation, Interpolation::Linear, {0}, 0},
      {"one cubic time without its value", TargetPath::Rotation, Interpolation::CubicSpline, {0}, 4},
      {"one time without weights", TargetPath::Weights, Interpolation::Linear, {0}, 0},
      {"an interpolation of an extension", TargetPath::Scale, Interpolation::Other, {0, 1}, 6},
      {"rotations stored as 32-bit integers",
       TargetPath::Rotation,
       Interpolation::Linear,
       {0, 1},
       8,
       platform::gltf::ComponentType::UnsignedInt},
      {"weights stored as 32-bit integers",
       TargetPath::Weights,
       Interpolation::Step,
       {0, 1},
       2,
       platform::gltf::ComponentType::UnsignedInt},
  };
  for (const Case& c : cases) {
    Rig rig;
    const std::size_t width = c.path == TargetPath::Rotation ? 4 : c.path == TargetPath::Weights ? 1 : 3;
    platform::gltf::Accessor output;
    std::vector<float> values(c.values, 0.25f);
    output.buffer_view = rig.b.add_view(values.data(), values.size() * sizeof(float));
    output.component_type = c.stored;
    output.type = gltf_document_support::accessor_type_of(width);
    // Zero for the cases without values, which gives an accessor that exists but is empty; that is
    // a skipped channel, unlike an accessor with no view, which fails the animation.
    output.count = c.values / width;
    rig.channel(rig.b.add_scalars(c.times), rig.b.add_accessor(output), c.path, c.interpolation);
    // A good channel after it is kept.
    rig.channel(rig.b.add_scalars<float>({0, 1}), rig.b.add<float, 3>({{1, 1, 1}, {2, 2, 2}}),
                TargetPath::Scale);

    const platform::log::CaptureLogs logs;
    auto clip = rig.clip();
    // Unusable keys cost one channel and not the clip, so building must succeed and leave one
    // warning behind.
    ASSERT_TRUE(clip.has_value()) << c.what;
    EXPECT_EQ(warnings_in(logs), std::vector{INVALID_KEYS_OF_HIPS}) << c.what;
    // Non-null means the refused channel left no curve on the node, and the value 2 below shows
    // that the remaining one is the later scale channel.
    const VariableCurve* kept = hips_curve(*clip);
    ASSERT_NE(kept, nullptr) << c.what;
    EXPECT_EQ(sample<Vec3>(*kept, 1), Vec3(2, 2, 2)) << c.what;
  }
}

TEST(GltfAnimation, RotationsAndWeightsDecodeNormalisedIntegers) {
  using platform::gltf::ComponentType;
  // Copies the component into a zeroed four-byte buffer, wide enough for the largest type tried,
  // and decodes it from there.
  const auto decode = [](ComponentType type, auto c) {
    std::uint8_t bytes[4] = {};
    std::memcpy(bytes, &c, sizeof(c));
    return normalized_component(type, bytes);
  };
  EXPECT_EQ(decode(ComponentType::UnsignedByte, std::uint8_t{255}), 1.0f);
  // -128 / 127 is about -1.008, so the result is clamped to -1. The lowest 16-bit value below is
  // the same case.
  EXPECT_EQ(decode(ComponentType::Byte, std::int8_t{-128}), -1.0f);
  EXPECT_EQ(decode(ComponentType::Byte, std::int8_t{127}), 1.0f);
  EXPECT_EQ(decode(ComponentType::Short, std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(decode(ComponentType::UnsignedShort, std::uint16_t{65535}), 1.0f);
  EXPECT_EQ(decode(ComponentType::Float, 0.3f), 0.3f);
  // A type with no decoding gives an empty result instead of a number, which is how rotations and
  // weights stored this way end up without a curve.
  EXPECT_EQ(decode(ComponentType::UnsignedInt, std::uint32_t{1}), std::nullopt);

  DocumentBuilder b;
  platform::gltf::ByteBudget budget(platform::gltf::ByteBudget::DEFAULT_BYTES);
  // The four components decode to -1, 0, 1 and 1 and are expected back as they are: the reader
  // does not scale the quaternion to unit length.
  const Index bytes = b.add<std::int8_t, 4>({{-128, 0, 127, 127}}, true);
  const Index shorts = b.add<std::uint16_t, 4>({{0, 65535, 0, 65535}}, true);
  const Index weights = b.add_scalars<std::uint8_t>({255, 0});
  EXPECT_EQ(read_rotations(b.document, bytes, b.blocks(), false, budget).value(),
            std::vector{Quat::from_xyzw(-1, 0, 1, 1)});
  // With conversion on, x and z change sign, so zeros there become -0.0. That compares equal to
  // 0.0, so the signs in the expected value are for the reader.
  EXPECT_EQ(read_rotations(b.document, shorts, b.blocks(), true, budget).value(),
            std::vector{Quat::from_xyzw(-0.0f, 1, -0.0f, 1)});
  EXPECT_EQ(read_weights(b.document, weights, b.blocks(), budget).value(), (std::vector<float>{1, 0}));
}

// The conversion is a half turn about y. It negates x and z of a position and x and z of a
// quaternion, while a scale is a size along the axes and stays the same under that turn.
TEST(GltfAnimation, ModelForwardTurnsTranslationsAndRotationsButNotScales) {
  Rig rig;
  const Index times = rig.b.add_scalars<float>({0, 1});
  rig.channel(times, rig.b.add<float, 3>({{1, 2, 3}, {1, 2, 3}}), TargetPath::Translation,
              Interpolation::Step);
  // The squared length of this quaternion is 0.95, so the exact comparison below also requires
  // that its components are passed on without normalising.
  rig.channel(times, rig.b.add<float, 4>({{0.1f, 0.2f, 0.3f, 0.9f}, {0.1f, 0.2f, 0.3f, 0.9f}}),
              TargetPath::Rotation, Interpolation::Step);
  rig.channel(times, rig.b.add<float, 3>({{1, 2, 3}, {1, 2, 3}}), TargetPath::Scale, Interpolation::Step);
  auto clip = rig.clip(true);
  ASSERT_TRUE(clip.has_value());
  const std::vector<VariableCurve>& curves = *clip->curves_of_target(hips_id());
  ASSERT_EQ(curves.size(), 3U);
  EXPECT_EQ(sample<Vec3>(curves[0], 0), Vec3(-1, 2, -3));
  EXPECT_EQ(sample<Quat>(curves[1], 0), Quat::from_xyzw(-0.1f, 0.2f, -0.3f, 0.9f));
  EXPECT_EQ(sample<Vec3>(curves[2], 0), Vec3(1, 2, 3));
}

TEST(GltfAnimation, CubicWeightsGiveTheirValuesPerKey) {
  Rig rig;
  // Per key: two in-tangents, two values, two out-tangents.
  rig.channel(rig.b.add_scalars<float>({0, 1}),
              rig.b.add_scalars<float>({0, 0, 1, 2, 0, 0, 0, 0, 3, 4, 0, 0}), TargetPath::Weights,
              Interpolation::CubicSpline);
  auto clip = rig.clip();
  ASSERT_TRUE(clip.has_value());
  const VariableCurve* curve = hips_curve(*clip);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(sample_weights(*curve, 0), (std::vector<float>{1, 2}));
  EXPECT_EQ(sample_weights(*curve, 1), (std::vector<float>{3, 4}));
  // Halfway between the keys with zero tangents the spline gives the plain mean: (1 + 3) / 2 and
  // (2 + 4) / 2.
  EXPECT_EQ(sample_weights(*curve, 0.5f), (std::vector<float>{2, 3}));
}

TEST(GltfAnimation, SparseInputsAreSkippedAndSparseOutputsRead) {
  Rig rig;
  // Three keys over a zero base: the value of key 1 comes from the sparse storage.
  const std::uint8_t index = 1;
  const std::array<float, 3> value = {5, 0, 0};
  platform::gltf::Accessor sparse;
  sparse.component_type = platform::gltf::ComponentType::Float;
  sparse.type = platform::gltf::AccessorType::Vec3;
  sparse.count = 3;
  // No base view is set, so elements start as zeros and the one sparse entry replaces element 1
  // with (5, 0, 0).
  sparse.sparse =
      platform::gltf::Sparse{.count = 1,
                             .indices = {.buffer_view = rig.b.add_view(&index, 1),
                                         .component_type = platform::gltf::ComponentType::UnsignedByte},
                             .values = {.buffer_view = rig.b.add_view(value.data(), sizeof(value))}};
  const Index output = rig.b.add_accessor(sparse);
  rig.channel(rig.b.add_scalars<float>({0, 1, 2}), output, TargetPath::Translation);
  // Reuses the same sparse storage as scalars, so the accessor is sparse in the same way and
  // differs in serving as key times.
  platform::gltf::Accessor sparse_times = sparse;
  sparse_times.type = platform::gltf::AccessorType::Scalar;
  rig.channel(rig.b.add_accessor(sparse_times), output, TargetPath::Scale);

  const platform::log::CaptureLogs logs;
  auto clip = rig.clip();
  ASSERT_TRUE(clip.has_value());
  // Sparse times skip their channel with a warning and do not fail the clip. The single entry also
  // shows that the sparse output was accepted silently.
  EXPECT_EQ(warnings_in(logs),
            std::vector<std::string>{"Sparse accessor not supported for animation sampler input"});
  const VariableCurve* curve = hips_curve(*clip);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(sample<Vec3>(*curve, 1), Vec3(5, 0, 0));
  // Key 2 has no sparse entry and keeps the zero of the base.
  EXPECT_EQ(sample<Vec3>(*curve, 2), Vec3(0, 0, 0));
}

TEST(GltfAnimation, UnreadableSamplerDataFailsTheLoad) {
  struct Case {
    const char* what;
    bool bad_input;
    std::string warning;
  };
  for (const Case& c :
       {Case{"input without a view", true, "Animations without a sampler input are not supported"},
        Case{"output without a view", false, "Animations without a sampler output are not supported"}}) {
    Rig rig;
    const Index good_times = rig.b.add_scalars<float>({0, 1});
    const Index good_values = rig.b.add<float, 3>({{0, 0, 0}, {1, 1, 1}});
    // Has neither a view nor sparse storage, so there is nothing to read. Count and type match the
    // good accessor it stands in for, leaving the absent view as the sole difference.
    platform::gltf::Accessor viewless;
    viewless.count = 2;
    viewless.type = c.bad_input ? platform::gltf::AccessorType::Scalar : platform::gltf::AccessorType::Vec3;
    const Index bad = rig.b.add_accessor(viewless);
    rig.channel(good_times, good_values, TargetPath::Translation, Interpolation::Linear, 1, 0);
    // Animation 1 gets one bad side and one good one, so the warning tells which side was refused.
    rig.channel(c.bad_input ? bad : good_times, c.bad_input ? good_values : bad, TargetPath::Translation,
                Interpolation::Linear, 1, 1);
    const platform::log::CaptureLogs logs;
    // Animation 0 is built under the same log capture: it must succeed and add no warning of its
    // own, because the list compared below covers both calls.
    ASSERT_TRUE(rig.clip(false, 0).has_value());
    auto failed = rig.clip(false, 1);
    ASSERT_FALSE(failed.has_value()) << c.what;
    // The error text is the same for a bad input and a bad output; the logged warning is what
    // tells them apart.
    EXPECT_EQ(failed.error().to_string(), "Missing sampler for animation 1") << c.what;
    EXPECT_EQ(warnings_in(logs), std::vector{c.warning}) << c.what;
  }
}

TEST(GltfAnimation, HostileKeysFailOrSkipWithoutReadingPastTheBuffer) {
  Rig rig;
  const Index times = rig.b.add_scalars<float>({0, 1});
  // A count far past the view: the window is refused before anything is read.
  platform::gltf::Accessor huge;
  // Eight bytes, two floats, under an accessor that claims 2^40 elements.
  huge.buffer_view = rig.b.add_view(std::array<float, 2>{0, 1}.data(), 8);
  huge.count = std::uint64_t{1} << 40;
  const Index huge_times = rig.b.add_accessor(huge);
  // A view past the end of its buffer.
  platform::gltf::Accessor past = huge;
  // One element fits the length the view claims, so the refusal has to come from comparing the
  // view with its buffer.
  past.count = 1;
  past.buffer_view = rig.b.add_view(nullptr, 0);
  // The view is added empty and then stretched to 1 MiB, more than the buffer holds, because the
  // builder's own call takes its length together with the data.
  rig.b.document.buffer_views[*past.buffer_view].byte_length = 1 << 20;
  const Index past_end = rig.b.add_accessor(past);
  const Index values = rig.b.add<float, 3>({{0, 0, 0}, {1, 1, 1}});
  rig.channel(huge_times, values, TargetPath::Translation, Interpolation::Linear, 1, 0);
  rig.channel(times, past_end, TargetPath::Weights, Interpolation::Linear, 1, 1);
  rig.channel(times, values, TargetPath::Translation, Interpolation::Linear, 1, 2);
  // A sampler index past the animation's samplers and a channel without a node.
  rig.b.document.animations[2].channels.emplace_back().node = std::nullopt;
  // Appended after animations 0 to 2, so this becomes animation 3. It has no samplers at all,
  // which puts index 7 out of range.
  platform::gltf::AnimationChannel& past_samplers =
      rig.b.document.animations.emplace_back().channels.emplace_back();
  past_samplers.sampler = 7;
  past_samplers.node = 1;

  EXPECT_EQ(rig.clip(false, 0).error().to_string(), "Missing sampler for animation 0");
  EXPECT_EQ(rig.clip(false, 1).error().to_string(), "Missing sampler for animation 1");
  EXPECT_EQ(rig.clip(false, 3).error().to_string(), "Missing sampler for animation 3");
  // Times and values the budget cannot hold twice over.
  auto over = rig.clip(false, 2, 40);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), GltfError::Kind::OverBudget);
  EXPECT_TRUE(over.error().to_string().starts_with(
      "the key frames of sampler 0 of animation 2 would exceed the load's memory budget: it takes "))
      << over.error().to_string();
  // The keys take 2 × 4 bytes of times and 2 × 12 of translations, 32 in all. A budget of 40
  // covers them once but not twice (64); this one is 4 × 32 = 128 and is enough.
  auto fits = rig.clip(false, 2, 4 * (2 * 4 + 2 * 12));
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->curves().size(), 1U);  // the node-less channel is passed over
}

TEST(GltfAnimation, TargetsAreNamedByTheirPathAndANodeOutsideEverySceneIsIgnored) {
  Rig rig;
  const Index times = rig.b.add_scalars<float>({0, 1});
  const Index values = rig.b.add<float, 3>({{0, 0, 0}, {1, 1, 1}});
  // The channel on the unreachable node comes first, so the test also shows that ignoring it does
  // not stop the channel after it.
  rig.channel(times, values, TargetPath::Translation, Interpolation::Linear, 2);
  rig.channel(times, values, TargetPath::Translation, Interpolation::Linear, 1);
  rig.b.document.animations[0].name = "walk";
  rig.channel(times, values, TargetPath::Scale, Interpolation::Linear, 0, 1);
  rig.b.document.animations[1].name = "walk";

  gltf_app_support::GltfApp app;
  // Clips are registered as an asset type with the app before the load context is made, as the
  // import adds them to that context as labeled parts.
  kelvra_asset::init_asset<AnimationClip>(app.app);
  kelvra_asset::LoadContext context{
      app.server(), kelvra_asset::AssetPath::parse("models/rig.gltf").into_owned(), false, false};
  platform::gltf::ByteBudget budget(platform::gltf::ByteBudget::DEFAULT_BYTES);
  const platform::log::CaptureLogs logs;
  auto out = import_animations(rig.b.document, rig.b.blocks(), rig.paths, false, context, budget);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(warnings_in(logs), std::vector<std::string>{
                                   "Animation ignored for node 2: part of its hierarchy is missing a name"});
  ASSERT_EQ(out->animations.size(), 2U);
  // Roots are the top nodes of animated paths. Node 1 is animated but lies under node 0, so node 0
  // is marked; the ignored channel marks nothing for node 2.
  EXPECT_TRUE(out->animation_roots.contains(0));
  EXPECT_FALSE(out->animation_roots.contains(1));
  EXPECT_FALSE(out->animation_roots.contains(2));
  // A later animation of one name replaces the earlier.
  ASSERT_EQ(out->animations_by_name.size(), 1U);
  // Both animations stay in the list even though the name map holds one entry.
  EXPECT_EQ(out->animations_by_name.at("walk"), out->animations[1]);

  const AnimationClip* first = nullptr;
  // The label is built from the animation's index and not its name, so the first "walk" can still
  // be found after the second took over the name.
  for (const auto& [text, labeled] : context.parts_by_label()) {
    if (text.view() == "Animation0") first = labeled.loaded().get<AnimationClip>();
  }
  ASSERT_NE(first, nullptr);
  // Of the two channels of animation 0, the one on node 2 was ignored, leaving the curve on
  // "Root/Hips".
  ASSERT_EQ(first->curves().size(), 1U);
  EXPECT_NE(hips_curve(*first), nullptr);
  EXPECT_EQ(first->duration(), 1.0f);
}

}  // namespace kelvra_gltf::loader::animation_test
