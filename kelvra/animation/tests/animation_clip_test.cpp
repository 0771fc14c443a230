// Clips, target ids and their text forms, the target component's cloning, and event records.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_event.hpp"
#include "kelvra_animation/animation_target.hpp"
#include "kelvra_animation/animation_target_id.hpp"
#include "kelvra_animation/animation_target_id_form.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entities.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/ron/options.hpp>
#include <platform/ron/reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace animation_clip_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationEventFn;
using kelvra_animation::AnimationEventTarget;
using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::AnimationTargetIdHasher;
using kelvra_animation::TimedAnimationEvent;
using kelvra_animation::VariableCurve;
using kelvra_animation::animation_curves::AnimationCurve;
using kelvra_animation::animation_curves::AnimationCurveEvaluator;
using kelvra_animation::animation_curves::EvaluationResult;
using kelvra_animation::animation_curves::EvaluatorKey;
using kelvra_math::curve::Interval;
using platform::base::Uuid;

// Feeds the duration tests with an end that is not a number. NaN compares unequal to itself, so it
// appears below only as an input, never as an expected value.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A curve that is only a domain; `id` tells copies apart from their originals.
class DomainCurve final : public AnimationCurve {
 public:
  // The ends go in as given, including the infinite and NaN ones that the duration test relies on.
  DomainCurve(float start, float end, int id) : domain_(Interval::from_fields(start, end)), id_(id) {}
  [[nodiscard]] std::string debug_string() const override { return "DomainCurve"; }
  // Copies the whole object, id included, so a clone reports the same id from a different address.
  [[nodiscard]] VariableCurve clone_value() const override { return VariableCurve::make(*this); }
  [[nodiscard]] Interval domain() const override { return domain_; }
  [[nodiscard]] EvaluatorKey evaluator_id() const noexcept override {
    return EvaluatorKey(kelvra_reflect::type_id_of<DomainCurve>());
  }
  // There is no evaluator, so this curve suits only tests that store, copy or measure curves. Code
  // that evaluates it would get a null pointer here.
  [[nodiscard]] std::unique_ptr<AnimationCurveEvaluator> create_evaluator() const override { return nullptr; }
  EvaluationResult apply(AnimationCurveEvaluator&, float, float, kelvra_animation::GraphNodeIndex) const override {
    return {};
  }
  [[nodiscard]] int id() const { return id_; }

 private:
  Interval domain_;
  int id_;
};

VariableCurve domain_curve(float start, float end, int id = 0) { return VariableCurve::make(DomainCurve(start, end, id)); }

const AnimationTargetId ROOT = AnimationTargetId::from_name("Root");

// All steps add to one clip, so each expected duration is the running maximum and not the end of
// that step's own curve. After 2.0, a curve ending at 1.0 leaves 2.0, one ending at 3.0 raises it,
// and the infinite and NaN ends leave 3.0. The final 9.0 shows that the duration can still grow
// after a NaN end was seen.
TEST(AnimationClip, DurationIsTheLargestFiniteDomainEnd) {
  struct Step {
    float start, end;
    float duration;
  };
  const Step steps[] = {{0.5f, 2.0f, 2.0f}, {0.0f, 1.0f, 2.0f}, {0.0f, 3.0f, 3.0f}, {-INF, INF, 3.0f},
                        {0.0f, NaN, 3.0f},  {0.0f, 9.0f, 9.0f}};
  AnimationClip clip;
  for (const Step& step : steps) {
    clip.add_variable_curve_to_target(ROOT, domain_curve(step.start, step.end));
    EXPECT_EQ(clip.duration(), step.duration) << step.end;
  }
  EXPECT_EQ(clip.curves_of_target(ROOT)->size(), std::size(steps));  // every curve is kept

  // With no finite end to take, the duration stays at its starting value of zero.
  AnimationClip unbounded;
  unbounded.add_variable_curve_to_target(ROOT, domain_curve(-INF, INF));
  EXPECT_EQ(unbounded.duration(), 0.0f);
  // The end of -1 is finite but lies below the initial zero, so the duration never becomes
  // negative.
  AnimationClip below_zero;
  below_zero.add_variable_curve_to_target(ROOT, domain_curve(-3.0f, -1.0f));
  EXPECT_EQ(below_zero.duration(), 0.0f);
  // A plain "1.5 > NaN" test is false and would leave the NaN in place, so a stored NaN has to
  // give way to the first finite end.
  AnimationClip nan_duration;
  nan_duration.set_duration(NaN);
  nan_duration.add_variable_curve_to_target(ROOT, domain_curve(0.0f, 1.5f));
  EXPECT_EQ(nan_duration.duration(), 1.5f);
}

TEST(AnimationClip, CurvesAreKeptPerTargetInOrderAndCopiedDeeply) {
  AnimationClip clip;
  clip.add_variable_curve_to_target(ROOT, domain_curve(0, 1, 1));
  clip.add_variable_curve_to_target(ROOT, domain_curve(0, 1, 2));
  // An unknown target gives a null pointer rather than an empty list, so callers must check before
  // dereferencing.
  EXPECT_EQ(clip.curves_of_target(AnimationTargetId::from_name("Hips")), nullptr);

  const AnimationClip copy = clip;
  const std::vector<VariableCurve>& original = *clip.curves_of_target(ROOT);
  const std::vector<VariableCurve>& copied = *copy.curves_of_target(ROOT);
  ASSERT_EQ(copied.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Different addresses show that the copy owns its own curve objects. The ids 1 and 2 below
    // then show that their content and order survived.
    EXPECT_NE(&copied[i].get(), &original[i].get());
    EXPECT_EQ(dynamic_cast<const DomainCurve&>(copied[i].get()).id(), static_cast<int>(i) + 1);
  }
}

TEST(AnimationClip, IsAnAssetType) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<AnimationClip>(app);
  auto& clips = app.world().resource_mut<kelvra_asset::Assets<AnimationClip>>();
  AnimationClip clip;
  clip.add_variable_curve_to_target(ROOT, domain_curve(0.0f, 2.0f));
  // The clip is moved into the asset store, so from here on it is reached through the handle,
  // which stays alive across the update.
  const kelvra_asset::Handle<AnimationClip> handle = clips.add(std::move(clip));
  app.update();
  EXPECT_EQ(app.world().resource<kelvra_asset::Assets<AnimationClip>>().get(handle)->duration(), 2.0f);
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  // The lookup uses the full type path as text, so renaming the handle or clip type, or moving its
  // namespace, breaks this check.
  EXPECT_NE(registry->get_with_type_path("kelvra_asset::handle::Handle<kelvra_animation::AnimationClip>"), nullptr);
}

TEST(AnimationTargetId, DerivedFromNamePaths) {
  // The literal ids pin the derivation. A change to how names are hashed would alter every id,
  // including those already written out as text.
  EXPECT_EQ(ROOT.uuid.hyphenated(), "b862b81a-a6fb-5111-b541-552dad05afd6");
  // The word is the exclusive or of the id's two 64-bit halves: b862b81aa6fb5111 with
  // b541552dad05afd6 gives 0d23ed370bfefec7.
  EXPECT_EQ(ROOT.hash_word(), 0x0d23ed370bfefec7u);
  const std::string_view root_hips[] = {"Root", "Hips"};
  EXPECT_EQ(AnimationTargetId::from_names(root_hips).uuid.hyphenated(), "11789c6f-ae5f-5d73-9ef7-8fdab98f419e");
  const std::string_view ab_c[] = {"ab", "c"};
  const std::string_view a_bc[] = {"a", "bc"};
  // Names are joined without a separator, so both paths amount to "abc" and yield the same id.
  // Different paths can therefore name the same target.
  EXPECT_EQ(AnimationTargetId::from_names(ab_c), AnimationTargetId::from_names(a_bc));
  EXPECT_EQ(AnimationTargetId::from_names(ab_c).uuid.hyphenated(), "cc4794cf-f27b-5ee1-b697-2a9027803a14");

  // A child's hasher is its parent's, copied and extended.
  AnimationTargetIdHasher parent;
  parent.push("Root");
  AnimationTargetIdHasher child = parent;
  child.push("Hips");
  // The parent is finished only after the child was extended, so any state shared between the two
  // hashers would show up here.
  EXPECT_EQ(parent.finish(), ROOT);
  EXPECT_EQ(child.finish(), AnimationTargetId::from_names(root_hips));
}

TEST(AnimationTargetId, SwappedHalvesHashAlikeButDiffer) {
  AnimationTargetId swapped = ROOT;
  // Rotating 16 bytes by 8 swaps the halves, which an exclusive or cannot notice.
  std::rotate(swapped.uuid.bytes.begin(), swapped.uuid.bytes.begin() + 8, swapped.uuid.bytes.end());
  EXPECT_EQ(swapped.hash_word(), ROOT.hash_word());
  EXPECT_NE(swapped, ROOT);
  kelvra_animation::AnimationCurves curves;
  // Indexing inserts an empty entry. Two entries must result, so the map has to tell keys apart by
  // equality and not by hash word alone.
  curves[ROOT];
  curves[swapped];
  EXPECT_EQ(curves.size(), 2u);
}

// With this extension a single-field wrapper may be written as its bare inner value, which the
// default options refuse.
platform::ron::ReadOptions unwrapped() {
  platform::ron::ReadOptions options;
  options.extensions = platform::ron::Extension::UnwrapNewtypes;
  return options;
}

TEST(AnimationTargetId, TextForms) {
  const std::string id = "b862b81a-a6fb-5111-b541-552dad05afd6";
  struct Row {
    std::string text;
    bool unwrap;
    bool reads;
  };
  // The bare quoted id appears twice, accepted with unwrapping and refused without. Other accepted
  // rows vary the struct name, trailing comma, hyphens, braces, prefix and letter case. The
  // refused ones have a wrong struct name, an id one character short, a missing parenthesis or a
  // number in place of the string.
  const Row rows[] = {
      {"AnimationTargetId(\"" + id + "\")", false, true},
      {"(\"" + id + "\",)", false, true},
      {"\"" + id + "\"", true, true},
      {"(\"b862b81aa6fb5111b541552dad05afd6\")", false, true},
      {"(\"{" + id + "}\")", false, true},
      {"(\"urn:uuid:" + id + "\")", false, true},
      {"(\"B862B81A-A6FB-5111-B541-552DAD05AFD6\")", false, true},
      {"Target(\"" + id + "\")", false, false},
      {"(\"" + id.substr(1) + "\")", false, false},
      {"(\"" + id + "\"", false, false},
      {"\"" + id + "\"", false, false},
      {"(4)", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto read = row.unwrap ? platform::ron::from_text<AnimationTargetId>(row.text, unwrapped())
                           : platform::ron::from_text<AnimationTargetId>(row.text);
    // The error is read only when there is one, because a row that wrongly succeeds has no error
    // to print.
    EXPECT_EQ(read.has_value(), row.reads) << (read ? "" : read.error().to_string());
    if (read && row.reads) {
      EXPECT_EQ(*read, ROOT);
    }
  }
  const auto wrong_type = platform::ron::from_text<AnimationTargetId>("[1]");
  ASSERT_FALSE(wrong_type);
  EXPECT_NE(wrong_type.error().message().find("tuple struct AnimationTargetId"), std::string::npos);
}

TEST(AnimationTargetId, MaskMapsKeepTheLastValueOfARepeatedId) {
  const std::string id = "\"b862b81a-a6fb-5111-b541-552dad05afd6\"";
  // Both spellings give the same key, so the map ends with one entry, and the later 6 replaces the
  // 1.
  const auto groups = platform::ron::from_text<kelvra_animation::AnimationMaskGroups>(
      "{ (" + id + "): 1, AnimationTargetId(" + id + "): 6, }");
  ASSERT_TRUE(groups) << groups.error().to_string();
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(groups->at(ROOT), 6u);
  const auto not_a_map = platform::ron::from_text<kelvra_animation::AnimationMaskGroups>("[1]");
  ASSERT_FALSE(not_a_map);
  EXPECT_NE(not_a_map.error().message().find("a map"), std::string::npos);
}

TEST(AnimationTarget, CloningMapsThePlayerAndKeepsTheId) {
  using namespace kelvra_ecs;
  World world;
  const ComponentId id = world.register_component<AnimationTarget>();
  const ComponentInfo& info = *world.components().get_info(id);
  // This must stop the test on failure, since the custom handler is called directly below.
  ASSERT_TRUE(info.clone_behavior().is_custom());
  const Entity player = Entity::from_index(4);
  const Entity cloned_player = Entity::from_index(9);
  struct PlayerMapper final : EntityMapper {
    Entity from, to;
    // Only the player is remapped, and any other entity comes back unchanged.
    Entity get_mapped(Entity e) override { return e == from ? to : e; }
    void set_mapped(Entity, Entity) override {}
  } mapper;
  mapper.from = player;
  mapper.to = cloned_player;
  const AnimationTarget source{ROOT, player};
  Entities entities;
  EntityCloneState state;
  PendingComponents pending;
  {
    // The source and destination entities are 0 and 1, distinct from players 4 and 9, so a 9 in
    // the result can only have come from the mapper.
    ComponentCloneCtx ctx(id, info, Entity::from_index(0), Entity::from_index(1), pending, entities, mapper, state);
    info.clone_behavior().custom(&source, ctx);
  }
  ASSERT_EQ(pending.size(), 1u);
  // The pending values are untyped, and the cast holds because the only component cloned is an
  // AnimationTarget. Comparing whole objects checks the kept id and the mapped player together.
  EXPECT_EQ(*static_cast<const AnimationTarget*>(pending.values()[0]), (AnimationTarget{ROOT, cloned_player}));
}

TEST(AnimationEvents, FunctionsAreSharedAndListsTakenAsGiven) {
  int calls = 0;
  // Held by pointer so that the original can be destroyed before its copy is called. The lambda
  // refers to the local counter, which outlives both.
  auto first = std::make_unique<AnimationEventFn>(
      [&calls](kelvra_ecs::Commands&, kelvra_ecs::Entity, float, float) { ++calls; });
  const AnimationEventFn copy = *first;
  EXPECT_TRUE(copy.shares(*first));
  first.reset();
  kelvra_ecs::World world;
  kelvra_ecs::Commands commands = kelvra_ecs::Commands::for_world(world);
  copy(commands, kelvra_ecs::Entity::from_index(3), 0.5f, 1.0f);
  EXPECT_EQ(calls, 1);
  AnimationEventFn{}(commands, kelvra_ecs::Entity::from_index(3), 0.5f, 1.0f);  // the default does nothing
  EXPECT_EQ(calls, 1);

  kelvra_animation::AnimationEvents events;
  // Times before zero and far past the start are stored unchanged and in the order given.
  events[AnimationEventTarget::root()] = {TimedAnimationEvent{-1.0f, {copy}}, TimedAnimationEvent{0.5f, {copy}},
                                          TimedAnimationEvent{9.0f, {copy}}};
  // Indexing creates an empty list, which still counts as an entry, hence the size of two.
  events[AnimationEventTarget::node(ROOT)];
  EXPECT_EQ(events.size(), 2u);
  const auto& list = events.at(AnimationEventTarget::root());
  EXPECT_EQ(list.front().time, -1.0f);
  EXPECT_EQ(list.back().time, 9.0f);
  EXPECT_TRUE(list[1].event.event_fn.shares(copy));
  // The root target differs from a node target even when that node's id comes from the name
  // "Root".
  EXPECT_NE(AnimationEventTarget::root(), AnimationEventTarget::node(ROOT));
  EXPECT_EQ(AnimationEventFn::debug_text(), "AnimationEventFn");
}

}  // namespace animation_clip_test
