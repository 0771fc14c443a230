// The curve layer: fields of components as properties, the evaluator stack machine of Vec3 and
// Quat values with its blend, add and commit rules, and the morph-weight curve and evaluator.

#include "kelvra_animation/animation_curves.hpp"
#include "kelvra_animation/gltf_curves.hpp"
#include "kelvra_animation/reflect/weights_curve.hpp"
#include "kelvra_animation/weights_curve.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace animation_curves_test {

using namespace kelvra_animation::animation_curves;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::VariableCurve;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_math::curve::ConstantCurve;
using kelvra_math::curve::Interval;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::Vec3;

// Returns a reference into the component, not a copy, so that a commit made through the field
// writes the Transform itself.
struct TranslationOf {
  Vec3& operator()(Transform& transform) const { return transform.translation; }
};
struct RotationOf {
  Quat& operator()(Transform& transform) const { return transform.rotation; }
};
using Translation = AnimatedField<Transform, Vec3, TranslationOf>;
using Rotation = AnimatedField<Transform, Quat, RotationOf>;

// The tests name nodes by bare numbers; by convention here 0 is the parent a register is pushed
// for, and 1 and up are its children.
GraphNodeIndex node(std::uint32_t index) { return GraphNodeIndex{index}; }

// The lookup result is dereferenced unchecked, so the entity must exist in the world. It may have
// no components at all, as the commit tests for a bare entity need. The view is taken through the
// world cell, which lets a test go on reading the world while it holds one.
AnimationEntityMut view_of(World& world, Entity entity) {
  return AnimationEntityMut(*world.as_unsafe_world_cell().get_entity(entity));
}

// The name gives the field index in the evaluator key and the accessor in the type gives the place
// that is written, so both must mean the same field. A name the component lacks panics.
Translation translation() { return Translation::new_unchecked("translation"); }
Rotation rotation() { return Rotation::new_unchecked("rotation"); }

// Each call gives an evaluator with an empty stack and an empty register, so tests never see
// elements of one another.
AnimatableCurveEvaluator<Vec3> vec3_evaluator() { return AnimatableCurveEvaluator<Vec3>(translation().clone_property()); }
AnimatableCurveEvaluator<Quat> quat_evaluator() { return AnimatableCurveEvaluator<Quat>(rotation().clone_property()); }

// Compares component by component, so q and -q count as different although they are the same
// rotation. The slerp test relies on this to see which sign comes back.
void expect_near(Quat a, Quat b, float eps = 1e-6f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

// The key is the component type plus the position of the field in the reflected struct:
// translation is 0 and rotation is 1. Reordering the reflected fields of Transform would change
// these numbers and fail here.
TEST(AnimatedField, KeysFieldsByTheirReflectedIndex) {
  EXPECT_EQ(translation().evaluator_key()->field_index, 0u);
  EXPECT_EQ(rotation().evaluator_key()->field_index, 1u);
  EXPECT_EQ(translation().evaluator_key()->component, kelvra_reflect::type_id_of<Transform>());
  // The two sides are separately built fields, so the id depends on the property and not on the
  // instance. Curves made apart for one property can therefore be matched to one evaluator.
  EXPECT_EQ(translation().evaluator_id(), translation().evaluator_id());
  EXPECT_FALSE(translation().evaluator_id() == rotation().evaluator_id());
  EXPECT_EQ(platform::testing::panic_text([] { (void)Translation::new_unchecked("position"); }),
            "Field name should exist");
}

TEST(Evaluator, BlendInterpolatesByTheRunningWeightShareInEitherOrder) {
  // Both rounds give node 1 the value 0 with weight 1 and node 2 the value 4 with weight 3. Only
  // the order on the stack changes, so the result must not.
  for (const bool reversed : {false, true}) {
    AnimatableCurveEvaluator<Vec3> e = vec3_evaluator();
    const GraphNodeIndex first = node(reversed ? 2 : 1);
    const GraphNodeIndex second = node(reversed ? 1 : 2);
    e.evaluator.push(reversed ? Vec3(4, 0, 0) : Vec3(0, 0, 0), reversed ? 3.0f : 1.0f, first);
    e.evaluator.push(reversed ? Vec3(0, 0, 0) : Vec3(4, 0, 0), reversed ? 1.0f : 3.0f, second);
    // Children are folded in ascending order; the top must belong to the child named.
    ASSERT_TRUE(e.blend(node(1)));  // the top is node 2 when not reversed: nothing happens then
    // In the reversed round node 1 was on top and is already folded, so this call takes node 2 and
    // the last one meets an empty stack. Both a foreign top and an empty stack count as success
    // with nothing done.
    ASSERT_TRUE(e.blend(node(2)));
    ASSERT_TRUE(e.blend(node(1)));
    ASSERT_TRUE(e.evaluator.blend_register);
    // Not reversed, the register starts as 4 with weight 3, then node 1 joins with the share 1 /
    // (3 + 1): 4 + (0 - 4) * 0.25 = 3. Reversed, it starts as 0 with weight 1 and node 2 has the
    // share 3 / 4: 0 + 4 * 0.75 = 3.
    EXPECT_EQ(e.evaluator.blend_register->value, Vec3(3, 0, 0));
    EXPECT_EQ(e.evaluator.blend_register->weight, 4.0f);
    // The result goes back on the stack under the parent's node and with the weight passed in, 1,
    // not the summed 4. The register is emptied by this, or the next parent would start with
    // values left from these children.
    ASSERT_TRUE(e.push_blend_register(1.0f, node(0)));
    ASSERT_EQ(e.evaluator.stack.size(), 1u);
    EXPECT_EQ(e.evaluator.stack[0].value, Vec3(3, 0, 0));
    EXPECT_EQ(e.evaluator.stack[0].weight, 1.0f);
    EXPECT_EQ(e.evaluator.stack[0].graph_node, node(0));
    EXPECT_FALSE(e.evaluator.blend_register);
    ASSERT_TRUE(e.push_blend_register(1.0f, node(0)));  // an empty register pushes nothing
    EXPECT_EQ(e.evaluator.stack.size(), 1u);
  }
}

// Adding scales each value by its weight and does not divide by the sum: (0, 2, 0) * 1 + (1, 0, 0)
// * 0.5 = (0.5, 2, 0). The weights are still summed, to 1.5. Node 2 is named first because it was
// pushed last and lies on top.
TEST(Evaluator, AddSumsWeightedValues) {
  AnimatableCurveEvaluator<Vec3> e = vec3_evaluator();
  e.evaluator.push(Vec3(1, 0, 0), 0.5f, node(1));
  e.evaluator.push(Vec3(0, 2, 0), 1.0f, node(2));
  ASSERT_TRUE(e.add(node(2)));
  ASSERT_TRUE(e.add(node(1)));
  EXPECT_EQ(e.evaluator.blend_register->value, Vec3(0.5f, 2, 0));
  EXPECT_EQ(e.evaluator.blend_register->weight, 1.5f);
}

// With both weights zero the share of the second element would be 0 / 0. The register then keeps
// the value it took first, here that of node 2, so no NaN gets into the result.
TEST(Evaluator, ZeroSummedWeightsKeepTheRegister) {
  AnimatableCurveEvaluator<Vec3> e = vec3_evaluator();
  e.evaluator.push(Vec3(1, 2, 3), 0.0f, node(1));
  e.evaluator.push(Vec3(7, 7, 7), 0.0f, node(2));
  ASSERT_TRUE(e.blend(node(2)));
  ASSERT_TRUE(e.blend(node(1)));
  EXPECT_EQ(e.evaluator.blend_register->value, Vec3(7, 7, 7));
  EXPECT_EQ(e.evaluator.blend_register->weight, 0.0f);
}

// Quaternion products depend on their order, so an add node of rotations must fold its children in
// a settled one. Vec3 addition would not show a mistake here.
TEST(Evaluator, AddedRotationsComposeWithTheLaterChildOnTheLeft) {
  // Quarter turns about two different axes give clearly different products in the two orders.
  const Quat about_x = Quat::from_rotation_x(std::numbers::pi_v<float> / 2);
  const Quat about_y = Quat::from_rotation_y(std::numbers::pi_v<float> / 2);
  // As the player drives an add node with children 1 and 2: the later child's clip is applied
  // first, then the children are folded in ascending order.
  const auto added = [](Quat first, Quat second) {
    AnimatableCurveEvaluator<Quat> e = quat_evaluator();
    // Pushing the second child first leaves node 1 on top, so folding 1 and then 2 finds each
    // child in turn. In the other push order the first add would do nothing, and only node 2 would
    // reach the register.
    e.evaluator.push(second, 1.0f, node(2));
    e.evaluator.push(first, 1.0f, node(1));
    (void)e.add(node(1));
    (void)e.add(node(2));
    return e.evaluator.blend_register->value;
  };
  // The register starts as about_x from node 1, then about_y from node 2 is multiplied on from the
  // left.
  expect_near(added(about_x, about_y), curve_math::multiply(about_y, about_x), 1e-5f);
  expect_near(added(about_y, about_x), curve_math::multiply(about_x, about_y), 1e-5f);
  // Without this the two checks above could both pass for products that hardly differ, and would
  // prove nothing about the order.
  EXPECT_FALSE(added(about_x, about_y).abs_diff_eq(added(about_y, about_x), 1e-3f));
}

TEST(CurveMath, SlerpTakesTheShorterArcAndMixesNearlyEqualRotationsLinearly) {
  const Quat a = Quat::from_rotation_z(0.3f);
  expect_near(curve_math::slerp(a, -a, 0.7f), a);  // dot -1: the second is negated first
  // The nudged x leaves b slightly longer than unit length, so the next line divides the dot
  // product by the length of b.
  const Quat b = Quat::from_xyzw(a.x + 1e-4f, a.y, a.z, a.w);
  // Makes sure the pair is close enough for the linear mix. A spherical mix divides by the sine of
  // the angle between the two, which is almost zero here.
  ASSERT_GT(a.dot(b) / std::sqrt(b.dot(b)), 0.99999988f);
  const Quat linear = curve_math::slerp(a, b, 0.5f);
  EXPECT_NEAR(linear.length(), 1.0f, 1e-6f);
  // Halfway through a turn of 1 radian is a turn of 0.5. The dot product of this pair is cos(0.5),
  // about 0.88, far from 1, so the spherical formula is the one under test.
  expect_near(curve_math::slerp(Quat::IDENTITY, Quat::from_rotation_z(1.0f), 0.5f), Quat::from_rotation_z(0.5f),
              2e-6f);
}

// Nested blends and adds of random translations against the same rules in double precision.
TEST(Evaluator, NestedBlendsAndAddsMatchADoublePrecisionReference) {
  // The fixed seed repeats the same rounds on every run with one standard library. The
  // distribution's algorithm is left to the library, so another one may draw other values.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  // Weights start at 0.1, so no sum is zero: the reference can divide by it, and the rule for zero
  // weights never comes into play.
  std::uniform_real_distribution<float> weight(0.1f, 2.0f);
  for (int round = 0; round < 200; ++round) {
    AnimatableCurveEvaluator<Vec3> e = vec3_evaluator();
    double reference = 0.0;
    // A root blend (node 0) of two children: an add node (node 1) of clips 3 and 4, and clip 2.
    const float v2 = value(rng), v3 = value(rng), v4 = value(rng);
    const float w2 = weight(rng), w3 = weight(rng), w4 = weight(rng), w1 = weight(rng);
    // The inner node is finished before clip 2 is pushed, because a fold looks only at the top of
    // the stack. Afterwards the stack holds a single element, the sum under node 1 with weight w1.
    e.evaluator.push(Vec3(v3, 0, 0), w3, node(3));
    e.evaluator.push(Vec3(v4, 0, 0), w4, node(4));
    (void)e.add(node(3));  // the top is clip 4: nothing
    (void)e.add(node(4));
    (void)e.add(node(3));
    (void)e.push_blend_register(w1, node(1));
    // The summed weight w3 + w4 does not appear further on: pushing the register replaced it with
    // w1.
    const double added = double(v4) * w4 + double(v3) * w3;
    // Clip 2 now lies above node 1, so the two blends name node 2 first and node 1 second.
    e.evaluator.push(Vec3(v2, 0, 0), w2, node(2));
    (void)e.blend(node(2));
    (void)e.blend(node(1));
    // The weighted mean equals the step by step blend. With v2 = 2, w2 = 1, added = 6 and w1 = 3
    // it is (2 + 18) / 4 = 5, and the evaluator reaches the same by 2 + (6 - 2) * 3 / 4.
    reference = (double(v2) * w2 + added * w1) / (double(w2) + w1);
    // The tolerance grows with results above 1, since a sum can reach about 40 and float error
    // grows with it. Below 1 it stays absolute, as a relative bound would be too strict where
    // terms nearly cancel.
    EXPECT_NEAR(e.evaluator.blend_register->value.x, reference, 1e-4 * std::max(1.0, std::abs(reference)));
  }
}

// GoogleTest builds the fixture anew for each test, so entities and change ticks do not carry over
// between them.
class CommitTest : public ::testing::Test {
 protected:
  AnimationEntityMut view(Entity entity) { return view_of(world, entity); }
  World world;
};

TEST_F(CommitTest, WritesTheTopAndReportsMissingPieces) {
  const Entity target = world.spawn(Transform()).id();
  AnimatableCurveEvaluator<Vec3> e = vec3_evaluator();
  // The two elements are never folded. The commit writes the top one, (2, 3, 4), and neither mixes
  // in nor writes the one below.
  e.evaluator.push(Vec3(1, 1, 1), 1.0f, node(1));
  e.evaluator.push(Vec3(2, 3, 4), 1.0f, node(2));
  AnimationEntityMut entity = view(target);
  ASSERT_TRUE(e.commit(entity));
  EXPECT_EQ(world.get<Transform>(target)->translation, Vec3(2, 3, 4));
  // A second curve of the clip for the same property left its element below: the commit that
  // wrote clears it, and the register.
  EXPECT_TRUE(e.evaluator.stack.empty());
  EXPECT_FALSE(e.evaluator.blend_register);

  world.increment_change_tick();
  // The first commit emptied the stack, so committing the same evaluator again has nothing to
  // write. It reports this as an error that carries the evaluator's own type id.
  const auto empty = e.commit(entity);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), AnimationEvaluationError::inconsistent_evaluator_implementation(e.type_id()));
  // The failure does not undo the mark: the component still reads as changed although nothing was
  // written.
  EXPECT_TRUE(world.entity(target).get_ref<Transform>()->is_changed());

  const Entity bare = world.spawn_empty().id();
  // The stack is filled again so that the entity without a Transform is the sole reason for the
  // failure.
  e.evaluator.push(Vec3(5, 5, 5), 1.0f, node(1));
  AnimationEntityMut bare_view = view(bare);
  const auto missing = e.commit(bare_view);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AnimationEvaluationError::component_not_present(kelvra_reflect::type_id_of<Transform>()));
  // The component is found missing before anything is taken from the stack, so the element is
  // still there afterwards.
  EXPECT_EQ(e.evaluator.stack.size(), 1u);
  // Only the start of the text is compared, because the digits of the type id are not known to the
  // test.
  EXPECT_THAT(missing.error().debug_string(), ::testing::StartsWith("ComponentNotPresent(TypeId(0x"));
}

TEST_F(CommitTest, ACurveOfOneClipNodeWritesItsSampleExactly) {
  const AnimatableCurve curve(translation(), ConstantCurve<Vec3>(Interval::from_fields(0, 1), Vec3(1.5f, 2, 3)));
  std::unique_ptr<AnimationCurveEvaluator> evaluator = curve.create_evaluator();
  // The arguments after the evaluator are the sample time 0.5, the weight 0.25 and the node. The
  // weight is stored beside the sample and not multiplied in, so a lone clip commits (1.5, 2, 3)
  // and not a quarter of it.
  ASSERT_TRUE(curve.apply(*evaluator, 0.5f, 0.25f, node(1)));
  const Entity target = world.spawn(Transform()).id();
  AnimationEntityMut entity = view(target);
  ASSERT_TRUE(evaluator->commit(entity));
  EXPECT_EQ(world.get<Transform>(target)->translation, Vec3(1.5f, 2, 3));
  EXPECT_EQ(curve.evaluator_id(), translation().evaluator_id());
  // The clone is handed out as a VariableCurve, without the concrete type, and still answers with
  // the domain of its source.
  const VariableCurve copy = curve.clone_value();
  EXPECT_EQ(copy->domain(), Interval::from_fields(0, 1));
}

// ---- morph weights ----

using ConstantWeights = ConstantCurve<std::vector<float>>;

// The domain is unbounded, so any time samples the same list. Callers use the returned curve as a
// temporary that is gone after the statement, so the evaluator must hold its own copies of the
// values.
VariableCurve weights(std::vector<float> values) {
  return VariableCurve::make(WeightsCurve<ConstantWeights>(
      ConstantWeights(Interval::from_fields(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()),
                      std::move(values))));
}

// The weights 0.25 and 0.75 sum to 1, so dividing by the sum changes nothing and both modes share
// one expectation: 1 * 0.25 = 0.25, 4 * 0.75 = 3, and 2 * 0.25 + 2 * 0.75 = 2.
TEST(WeightsCurveEvaluator, BlendAndAddOfTwoClips) {
  for (const bool additive : {false, true}) {
    WeightsCurveEvaluator e;
    ASSERT_TRUE(weights({1, 0, 2})->apply(e, 0.0f, 0.25f, node(1)));
    ASSERT_TRUE(weights({0, 4, 2})->apply(e, 0.0f, 0.75f, node(2)));
    // Node 2 is on top, so the first call for node 1 does nothing. Node 2 is folded next, then
    // node 1.
    for (const std::uint32_t child : {1u, 2u, 1u}) ASSERT_TRUE(additive ? e.add(node(child)) : e.blend(node(child)));
    ASSERT_EQ(e.blend_register_blend_weight, std::optional<float>(1.0f));
    EXPECT_THAT(e.blend_register_morph_target_weights, ::testing::ElementsAre(0.25f, 3.0f, 2.0f));
  }
}

TEST(WeightsCurveEvaluator, CommitWritesTheTopEntryIntoTheFirstWeights) {
  World world;
  // The filler 9 occurs in none of the clips, so a weight that the commit did not touch can be
  // told from a written one.
  const auto morph = [&](std::size_t count) {
    return world.spawn(kelvra_mesh::MorphWeights{std::vector<float>(count, 9.0f), std::nullopt}).id();
  };
  // The clip has 4 weights. A component with 6 keeps its last two, and one with 2 takes the first
  // two and does not grow.
  for (const std::size_t count : {6u, 2u}) {
    const Entity target = morph(count);
    WeightsCurveEvaluator e;
    (void)weights({1, 2, 3, 4})->apply(e, 0.0f, 1.0f, node(1));
    AnimationEntityMut entity = view_of(world, target);
    ASSERT_TRUE(e.commit(entity));
    const std::vector<float> expected = count == 6 ? std::vector<float>{1, 2, 3, 4, 9, 9} : std::vector<float>{1, 2};
    EXPECT_EQ(world.get<kelvra_mesh::MorphWeights>(target)->weights, expected);
    // The values lie in one flat list and the weights with their nodes in another, so a commit has
    // to empty both or later entries would no longer match up.
    EXPECT_TRUE(e.stack_morph_target_weights.empty());
    EXPECT_TRUE(e.stack_blend_weights_and_graph_nodes.empty());
  }

  // An empty stack fails as every evaluator's does, after the fetch marked the component changed;
  // its weights stay. One written before empties it too.
  const Entity untouched = morph(2);
  world.increment_change_tick();
  AnimationEntityMut untouched_view = view_of(world, untouched);
  // Both rounds use the same entity, and the second one writes {1, 2} into it. The round that
  // expects the untouched 9s must therefore come first.
  for (const bool written_before : {false, true}) {
    WeightsCurveEvaluator empty;
    if (written_before) {
      (void)weights({1, 2})->apply(empty, 0.0f, 1.0f, node(1));
      ASSERT_TRUE(empty.commit(untouched_view));
    }
    const auto failed = empty.commit(untouched_view);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AnimationEvaluationError::inconsistent_evaluator_implementation(empty.type_id()));
    EXPECT_TRUE(world.entity(untouched).get_ref<kelvra_mesh::MorphWeights>()->is_changed());
    EXPECT_EQ(world.get<kelvra_mesh::MorphWeights>(untouched)->weights,
              written_before ? std::vector<float>({1, 2}) : std::vector<float>({9, 9}));
  }

  const Entity bare = world.spawn_empty().id();
  WeightsCurveEvaluator kept;
  (void)weights({1, 2})->apply(kept, 0.0f, 1.0f, node(1));
  AnimationEntityMut bare_view = view_of(world, bare);
  const auto missing = kept.commit(bare_view);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AnimationEvaluationError::Kind::ComponentNotPresent);
  // As with the field evaluator, a missing component leaves the stack alone: both values of the
  // entry are still there.
  EXPECT_EQ(kept.stack_morph_target_weights.size(), 2u);
}

// Two clips of different weight counts for one target: entries are fitted to the count of the
// first, so a blend never takes more values than an entry holds.
TEST(WeightsCurveEvaluator, EntriesOfOtherCountsArePaddedOrCut) {
  WeightsCurveEvaluator e;
  (void)weights({1, 2, 3, 4})->apply(e, 0.0f, 1.0f, node(1));
  (void)weights({5, 6})->apply(e, 0.0f, 1.0f, node(2));
  (void)weights({7, 8, 9, 10, 11, 12})->apply(e, 0.0f, 2.0f, node(3));
  // The first entry fixes the count at 4. {5, 6} is then padded with zeros to 5, 6, 0, 0, and the
  // list of six is cut to 7, 8, 9, 10.
  EXPECT_EQ(e.morph_target_count, std::optional<std::uint32_t>(4));
  EXPECT_THAT(e.stack_morph_target_weights, ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10));
  for (const std::uint32_t child : {3u, 2u, 1u}) (void)e.add(node(child));
  // The weights are 1, 1 and 2, so the first sum is 1 + 5 + 2 * 7 = 20 and the third is 3 + 0 + 2
  // * 9 = 21, where the padding adds nothing.
  EXPECT_THAT(e.blend_register_morph_target_weights, ::testing::ElementsAre(20, 24, 21, 24));
  (void)e.push_blend_register(1.0f, node(0));
  EXPECT_THAT(e.stack_morph_target_weights, ::testing::ElementsAre(20, 24, 21, 24));
}

// The imported kinds behind the wrappers: a wide curve's samples go straight onto the stack, a
// stepped curve drives a field.
TEST(WeightsCurve, WrapsTheImportedKeyframeCurves) {
  using kelvra_animation::gltf_curves::WideLinearKeyframeCurve;
  const std::vector<float> times = {0.0f, 1.0f};
  // Four values over two keys make two weights per key: {0, 2} at time 0 and {4, 6} at time 1.
  // Halfway between them the sample is {2, 4}.
  const std::vector<float> values = {0.0f, 2.0f, 4.0f, 6.0f};
  auto wide = WideLinearKeyframeCurve<float>::make(times, values);
  ASSERT_TRUE(wide);
  const WeightsCurve curve(std::move(*wide));
  EXPECT_THAT(curve.debug_string(), ::testing::StartsWith("WeightsCurve(WideLinearKeyframeCurve"));
  EXPECT_EQ(curve.domain(), Interval::from_fields(0.0f, 1.0f));
  std::unique_ptr<AnimationCurveEvaluator> evaluator = curve.create_evaluator();
  ASSERT_TRUE(curve.apply(*evaluator, 0.5f, 1.0f, node(1)));
  // This reference points into the evaluator owned above. The name also hides the helper weights()
  // for the rest of the test.
  const auto& weights = *evaluator->downcast<WeightsCurveEvaluator>();
  EXPECT_THAT(weights.stack_morph_target_weights, ::testing::ElementsAre(2.0f, 4.0f));

  using kelvra_animation::gltf_curves::SteppedKeyframeCurve;
  const std::vector<std::pair<float, Vec3>> keys = {{0.0f, Vec3(1, 0, 0)}, {1.0f, Vec3(2, 0, 0)}};
  auto stepped = SteppedKeyframeCurve<Vec3>::make(keys);
  ASSERT_TRUE(stepped);
  const AnimatableCurve field(translation(), std::move(*stepped));
  EXPECT_THAT(field.debug_string(), ::testing::StartsWith("AnimatableCurve { curve: SteppedKeyframeCurve"));
  std::unique_ptr<AnimationCurveEvaluator> vec3 = field.create_evaluator();
  ASSERT_TRUE(field.apply(*vec3, 0.5f, 1.0f, node(1)));
  // A stepped curve holds the value of the last key passed, so at 0.5 it gives the key at time 0
  // and not the mean of 1.5.
  EXPECT_EQ(vec3->downcast<AnimatableCurveEvaluator<Vec3>>()->evaluator.stack.back().value, Vec3(1, 0, 0));
}

TEST(WeightsCurveEvaluator, Reflection) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration* registration =
      registry.get_with_type_path("kelvra_animation::animation_curves::WeightsCurveEvaluator");
  ASSERT_NE(registration, nullptr);
  const auto* from_reflect = registration->data<kelvra_reflect::ReflectFromReflect>();
  ASSERT_NE(from_reflect, nullptr);
  // No default is registered for the evaluator, and the partial struct below shows that an absent
  // field is refused, not filled in.
  EXPECT_EQ(registration->data<kelvra_reflect::ReflectDefault>(), nullptr);

  WeightsCurveEvaluator source;
  (void)weights({1, 2})->apply(source, 0.0f, 0.5f, node(3));
  // The dynamic form keeps only names and values. Building the evaluator back from it shows that
  // its fields carry the whole state, including the count of 2 taken from the first entry.
  const kelvra_reflect::PartialReflectBox dynamic = kelvra_reflect::as_partial_reflect(source).to_dynamic();
  const auto rebuilt = from_reflect->from_reflect(dynamic.as_ref());
  ASSERT_TRUE(rebuilt);
  const auto* typed = rebuilt->as_ref().as_any().downcast<WeightsCurveEvaluator>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->stack_morph_target_weights, source.stack_morph_target_weights);
  EXPECT_EQ(typed->morph_target_count, std::optional<std::uint32_t>(2));

  // Holds four of the five fields. Empty lists and an empty optional count as present, so the
  // absent morph_target_count alone makes the first conversion fail.
  kelvra_reflect::DynamicStruct partial;
  partial.insert("stack_morph_target_weights", std::vector<float>{});
  partial.insert("stack_blend_weights_and_graph_nodes", std::vector<std::tuple<float, GraphNodeIndex>>{});
  partial.insert("blend_register_morph_target_weights", std::vector<float>{});
  partial.insert("blend_register_blend_weight", std::optional<float>{});
  EXPECT_FALSE(from_reflect->from_reflect(partial.as_partial()));
  partial.insert("morph_target_count", std::optional<std::uint32_t>{3});
  // A field that the evaluator does not know is ignored. The count of 3 beside an empty stack is
  // accepted too: the fields are not checked against each other.
  partial.insert("extra", 1.0f);
  EXPECT_TRUE(from_reflect->from_reflect(partial.as_partial()));
}

}  // namespace animation_curves_test
