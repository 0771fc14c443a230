// Reflection of the clip, the target id and component, the mask-group map, the clip handle and the
// event records; dynamic maps keyed by values without a reflected hash; the text reader on them.

#include <kelvra_animation/reflect/animation_clip.hpp>
#include <kelvra_animation/reflect/animation_event.hpp>
#include <kelvra_animation/reflect/animation_target.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace animation_clip_reflect_test {

namespace kr = kelvra_reflect;
using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationEventData;
using kelvra_animation::AnimationEventFn;
using kelvra_animation::AnimationEvents;
using kelvra_animation::AnimationEventTarget;
using kelvra_animation::AnimationMaskGroups;
using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::TimedAnimationEvent;
using kelvra_animation::VariableCurve;
using kelvra_animation::animation_curves::AnimationCurve;
using kelvra_animation::animation_curves::AnimationCurveEvaluator;
using kelvra_animation::animation_curves::EvaluationResult;
using kelvra_animation::animation_curves::EvaluatorKey;
using kelvra_ecs::Entity;
using kr::checks::debug_of;
using kr::checks::error_as;
using kr::type_id_of;

// A curve that is only a domain.
class EndCurve final : public AnimationCurve {
 public:
  explicit EndCurve(float end) : end_(end) {}
  [[nodiscard]] std::string debug_string() const override { return "EndCurve"; }
  // Cloning wraps a copy of the whole object, so a cloned curve keeps the same end time and a
  // cloned clip the same domain.
  [[nodiscard]] VariableCurve clone_value() const override { return VariableCurve::make(*this); }
  [[nodiscard]] kelvra_math::curve::Interval domain() const override {
    // The domain runs from zero to the given end. A clip that receives this curve takes its
    // duration from here: EndCurve(1.5f) yields the 1.5 that the tests below expect.
    return kelvra_math::curve::Interval::from_fields(0.0f, end_);
  }
  [[nodiscard]] EvaluatorKey evaluator_id() const noexcept override {
    return EvaluatorKey(type_id_of<EndCurve>());
  }
  // There is no evaluator behind this curve, and apply hands back an empty result. Clips built
  // with it can be stored, cloned and compared, but a test that plays one would need a curve with
  // a real evaluator.
  [[nodiscard]] std::unique_ptr<AnimationCurveEvaluator> create_evaluator() const override { return nullptr; }
  EvaluationResult apply(AnimationCurveEvaluator&, float, float, kelvra_animation::GraphNodeIndex) const override {
    return {};
  }

 private:
  float end_;
};

// Both ids are derived from their names alone, so they are the same in each run. The tests rely on
// them being different, since they serve as two separate map keys and as the before and after
// values of an apply.
const AnimationTargetId HAND = AnimationTargetId::from_name("Hand");
const AnimationTargetId FOOT = AnimationTargetId::from_name("Foot");

// The function holds a reference to the caller's counter, so the counter must outlive the function
// and whatever shares it. The tests declare it ahead of the clip or event for that reason. The
// result does not share with a default-made function, which lets a test tell a kept function from
// a replaced one.
AnimationEventFn counting_fn(int& calls) {
  return AnimationEventFn([&calls](kelvra_ecs::Commands&, Entity, float, float) { ++calls; });
}

// The do-nothing function: every default-made function shares it.
bool does_nothing(const AnimationEventFn& fn) { return fn.shares(AnimationEventFn()); }

// A clip with a curve, two root events and one event on the hand.
AnimationClip sample_clip(const AnimationEventFn& fn) {
  // The resulting clip lasts 1.5, the end of its single curve. The root events at 0.25 and 1.0 and
  // the hand event at 0.5 all fall inside that span, and all three hold the same function. The
  // lists are written straight into the event map, already in rising time order.
  AnimationClip clip;
  clip.add_variable_curve_to_target(HAND, VariableCurve::make(EndCurve(1.5f)));
  clip.events_mut()[AnimationEventTarget::root()] = {TimedAnimationEvent{0.25f, {fn}},
                                                     TimedAnimationEvent{1.0f, {fn}}};
  clip.events_mut()[AnimationEventTarget::node(HAND)] = {TimedAnimationEvent{0.5f, {fn}}};
  return clip;
}

// Elements of an initializer list are const, so the boxes cannot be moved out of it. Each value is
// copied through to_dynamic instead, and the fields go in one by one in the order written, which
// matters where an apply stops partway.
kr::DynamicStruct struct_of(std::initializer_list<std::pair<std::string_view, kr::PartialReflectBox>> fields) {
  kr::DynamicStruct out;
  for (const auto& field : fields) out.insert_boxed(field.first, field.second.as_ref().to_dynamic());
  return out;
}

// Field 0 is the uuid, which is all a target id reflects. Extra fields are filler to make the
// tuple too long: uuid_tuple(HAND, 1) gives the uuid followed by the number 7.
kr::DynamicTupleStruct uuid_tuple(const AnimationTargetId& id, int extra_fields = 0) {
  kr::DynamicTupleStruct out;
  out.insert(id.uuid);
  for (int i = 0; i < extra_fields; ++i) out.insert(kr::u32{7});
  return out;
}

// This holds what register_derived_types brings in, with nothing registered by hand. Tests that
// look types up here therefore also check that the types register themselves.
kr::TypeRegistry startup_registry() {
  kr::TypeRegistry registry;
  registry.register_derived_types();
  return registry;
}

// ---- The clip ----

TEST(AnimationClipReflect, ClipShapeAndPaths) {
  const AnimationClip clip = sample_clip(AnimationEventFn());
  const kr::PartialReflectRef value = kr::as_partial_reflect(clip);
  EXPECT_EQ(value.type_path(), "kelvra_animation::AnimationClip");
  EXPECT_EQ(value.short_type_path(), "AnimationClip");
  EXPECT_EQ(value.type_ident(), kr::OptionalText("AnimationClip"));
  EXPECT_EQ(value.module_path(), kr::OptionalText("kelvra_animation"));
  EXPECT_EQ(value.crate_name(), kr::OptionalText("kelvra_animation"));
  const kr::StructRef fields = *kr::as_struct(value);
  EXPECT_EQ(fields.field_len(), 2u);
  EXPECT_EQ(fields.name_at(0), kr::OptionalText("events"));
  EXPECT_EQ(fields.name_at(1), kr::OptionalText("duration"));
  // Curves are not a reflected field. Whatever passes through the field view, such as a dynamic
  // copy, a patch, a comparison or text, carries only the events and the duration.
  EXPECT_FALSE(fields.field("curves"));
  EXPECT_EQ(*fields.field("duration")->try_as_reflect()->downcast_ref<float>(), 1.5f);
  // A missing hash is an empty optional, not zero. Code that wants a clip as a key in a reflected
  // map has to deal with that case.
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(kr::as_partial_reflect(AnimationClip())),
            "kelvra_animation::AnimationClip { events: {}, duration: 0.0 }");

  // The paths of the event list and map, the mask-group map and the clip handle.
  EXPECT_EQ(kr::TypePath<AnimationEvents>::type_path(),
            "kelvra_platform::collections::HashMap<kelvra_animation::AnimationEventTarget, "
            "std::Vec<kelvra_animation::TimedAnimationEvent>, kelvra_platform::hash::FixedHasher>");
  EXPECT_EQ(kr::TypePath<AnimationMaskGroups>::type_path(),
            "kelvra_platform::collections::HashMap<kelvra_animation::AnimationTargetId, u64, "
            "kelvra_platform::hash::FixedHasher>");
  EXPECT_EQ(kr::TypePath<AnimationMaskGroups>::short_type_path(), "HashMap<AnimationTargetId, u64, FixedHasher>");
  EXPECT_EQ(kr::TypePath<AnimationMaskGroups>::type_ident(), kr::OptionalText("HashMap"));
  EXPECT_EQ(kr::TypePath<AnimationMaskGroups>::crate_name(), kr::OptionalText("kelvra_platform"));
  using ClipHandle = kelvra_asset::Handle<AnimationClip>;
  EXPECT_EQ(kr::TypePath<ClipHandle>::type_path(), "kelvra_asset::handle::Handle<kelvra_animation::AnimationClip>");
  EXPECT_EQ(kr::TypePath<ClipHandle>::short_type_path(), "Handle<AnimationClip>");
  EXPECT_EQ(kr::TypePath<ClipHandle>::module_path(), kr::OptionalText("kelvra_asset::handle"));
  EXPECT_EQ(kr::TypePath<ClipHandle>::crate_name(), kr::OptionalText("kelvra_asset"));
}

TEST(AnimationClipReflect, ClipFromReflectStartsFromTheDefault) {
  // An empty struct is enough, because conversion fills a default clip with whichever fields it
  // finds. Target ids and timed events are stricter and fail when a field is absent.
  const std::optional<AnimationClip> empty = kr::FromReflect<AnimationClip>::from_reflect(kr::DynamicStruct().as_partial());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->curves().empty());
  EXPECT_TRUE(empty->events().empty());
  EXPECT_EQ(empty->duration(), 0.0f);
  // The kind is checked before any field is looked at, so an empty tuple struct is refused
  // although an empty struct is accepted.
  EXPECT_FALSE(kr::FromReflect<AnimationClip>::from_reflect(kr::DynamicTupleStruct().as_partial()));

  // A field that does not convert keeps its default; names the clip lacks are passed over.
  const kr::DynamicStruct texty =
      struct_of({{"duration", kr::partial_reflect_box(std::string("long"))}, {"extra", kr::partial_reflect_box(1.0f)}});
  const std::optional<AnimationClip> kept = kr::FromReflect<AnimationClip>::from_reflect(texty.as_partial());
  ASSERT_TRUE(kept);
  // The string under "duration" cannot become a float, so the default 0.0 remains and the
  // conversion as a whole still succeeds. A caller gets no sign from the result that a field was
  // dropped.
  EXPECT_EQ(kept->duration(), 0.0f);
}

TEST(AnimationClipReflect, CloneCarriesCurvesAndTheDynamicCopyDoesNot) {
  int calls = 0;
  const AnimationClip clip = sample_clip(counting_fn(calls));
  // reflect_clone yields a real AnimationClip, which is why the downcast works and the curve on
  // the hand is still there. Compare the dynamic copy further down, which is built from the
  // reflected fields only.
  auto clone = kr::as_partial_reflect(clip).reflect_clone();
  ASSERT_TRUE(clone);
  const auto* cloned = clone->as_ref().downcast_ref<AnimationClip>();
  ASSERT_NE(cloned, nullptr);
  ASSERT_NE(cloned->curves_of_target(HAND), nullptr);
  EXPECT_EQ(cloned->curves_of_target(HAND)->size(), 1u);
  // The clone's events share the functions.
  EXPECT_TRUE(cloned->events().at(AnimationEventTarget::root())[0].event.event_fn.shares(
      clip.events().at(AnimationEventTarget::root())[0].event.event_fn));

  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(clip).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(kr::as_struct(dynamic.as_ref())->field_len(), 2u);
  // The rebuilt clip has no curves yet still lasts 1.5. The duration is copied as a plain field
  // and is not worked out again from the curves, so the two can disagree after such a trip.
  const std::optional<AnimationClip> rebuilt = kr::FromReflect<AnimationClip>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->curves().empty());
  EXPECT_EQ(rebuilt->duration(), 1.5f);
}

TEST(AnimationClipReflect, ClipApplyAndEquality) {
  AnimationClip clip = sample_clip(AnimationEventFn());
  const kr::DynamicStruct patch =
      struct_of({{"duration", kr::partial_reflect_box(4.0f)}, {"extra", kr::partial_reflect_box(std::string("x"))}});
  // The patch overwrites the duration of 1.5 with 4.0 and skips the name the clip does not have.
  // The curve stays, so after an apply the duration may be longer than the curves it first came
  // from.
  ASSERT_TRUE(kr::as_partial_reflect_mut(clip).try_apply(patch.as_partial()));
  EXPECT_EQ(clip.duration(), 4.0f);
  EXPECT_EQ(clip.curves().size(), 1u);

  const kr::DynamicList list;
  const auto mismatch =
      error_as<kr::ApplyError::MismatchedKinds>(kr::as_partial_reflect_mut(clip).try_apply(kr::as_partial_reflect(list)));
  EXPECT_EQ(mismatch.from_kind, kr::ReflectKind::List);
  EXPECT_EQ(mismatch.to_kind, kr::ReflectKind::Struct);
  // A failing field ends the walk: the duration applied before it stays.
  const kr::DynamicStruct bad_events =
      struct_of({{"duration", kr::partial_reflect_box(5.0f)}, {"events", kr::partial_reflect_box(kr::u32{1})}});
  // The clip lists events before duration, yet the duration ends up at 5.0 rather than 4.0. The
  // walk therefore follows the order of the patch, where the duration comes first, and only then
  // fails on a number given for the event map. An apply that fails can leave a clip half changed.
  EXPECT_FALSE(kr::as_partial_reflect_mut(clip).try_apply(bad_events.as_partial()));
  EXPECT_EQ(clip.duration(), 5.0f);

  const kr::PartialReflectRef self = kr::as_partial_reflect(clip);
  const kr::DynamicStruct duration_only = struct_of({{"duration", kr::partial_reflect_box(5.0f)}});
  // The one field given does match at 5.0, but the patch has one field and the clip two. Equality
  // needs the same number of fields, so a partial struct that is fine for applying is not equal.
  EXPECT_EQ(self.reflect_partial_eq(duration_only.as_partial()), std::optional<bool>(false));
  const kr::DynamicStruct with_name =
      struct_of({{"duration", kr::partial_reflect_box(5.0f)}, {"name", kr::partial_reflect_box(5.0f)}});
  // Here the counts agree at two, and the duration matches again. The name that the clip lacks
  // makes the comparison false, whereas an apply would have passed over it.
  EXPECT_EQ(self.reflect_partial_eq(with_name.as_partial()), std::optional<bool>(false));
  // Its own dynamic copy, events and all, is equal both ways; the curves take no part.
  const kr::PartialReflectBox dynamic = self.to_dynamic();
  // The events compare equal although a function has no reflected equality of its own. Their
  // payload reflects no fields, so the function is never asked.
  EXPECT_EQ(self.reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(true));
  EXPECT_EQ(dynamic.as_ref().reflect_partial_eq(self), std::optional<bool>(true));
  EXPECT_EQ(self.reflect_partial_eq(kr::as_partial_reflect(AnimationClip())), std::optional<bool>(false));
}

TEST(AnimationClipReflect, ClipRegistrationAndTheAssetRecord) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<AnimationClip>(app);
  {
    // The read of the registry is confined to this block. It has to end before
    // register_asset_reflect below adds to the same registry.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    const kr::TypeRegistration* clip = registry->get(type_id_of<AnimationClip>());
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(clip->contains<kr::ReflectFromReflect>());
    EXPECT_TRUE(clip->contains<kr::ReflectDefault>());
    // Setting up the asset registers the clip and its handle as plain reflected types. The asset
    // and handle records are a separate step, so they must still be absent here for the checks
    // after that step to prove anything.
    EXPECT_FALSE(clip->contains<kelvra_asset::ReflectAsset>());
    const kr::TypeRegistration* handle = registry->get(type_id_of<kelvra_asset::Handle<AnimationClip>>());
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->contains<kelvra_asset::ReflectHandle>());
    const auto made = clip->data<kr::ReflectDefault>()->create_default();
    EXPECT_EQ(made.as_ref().as_partial().reflect_partial_eq(kr::as_partial_reflect(AnimationClip())),
              std::optional<bool>(true));
  }
  kelvra_asset::register_asset_reflect<AnimationClip>(app);
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* asset = registry->get_type_data<kelvra_asset::ReflectAsset>(type_id_of<AnimationClip>());
  ASSERT_NE(asset, nullptr);
  // The asset record ties three types together: from the clip's type id it leads to the handle
  // type and to the resource that stores the clips. A wrong id here would send a type-erased
  // lookup to another asset's storage.
  EXPECT_EQ(asset->handle_type_id(), type_id_of<kelvra_asset::Handle<AnimationClip>>());
  EXPECT_EQ(asset->assets_resource_type_id(), type_id_of<kelvra_asset::Assets<AnimationClip>>());
  EXPECT_NE(registry->get_type_data<kelvra_asset::ReflectHandle>(type_id_of<kelvra_asset::Handle<AnimationClip>>()),
            nullptr);
  // Adding the asset records must extend the existing registration, not replace it, so the default
  // found earlier has to survive.
  EXPECT_TRUE(registry->get(type_id_of<AnimationClip>())->contains<kr::ReflectDefault>());
}

// ---- Target ids and targets ----

TEST(AnimationClipReflect, TargetIdAndTarget) {
  const kr::PartialReflectRef id = kr::as_partial_reflect(HAND);
  EXPECT_EQ(id.type_path(), "kelvra_animation::AnimationTargetId");
  EXPECT_EQ(id.short_type_path(), "AnimationTargetId");
  EXPECT_EQ(id.reflect_kind(), kr::ReflectKind::TupleStruct);
  // An id offers no reflected hash even though it works as a key in the typed maps. This is what
  // forces dynamic maps to find ids by equality and makes the text reader refuse them as keys.
  EXPECT_EQ(id.reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(id), "kelvra_animation::AnimationTargetId(" + HAND.uuid.hyphenated() + ")");

  // Two fields convert (the second is passed over) but are not equal: the field counts differ.
  const kr::DynamicTupleStruct two = uuid_tuple(HAND, 1);
  EXPECT_EQ(kr::FromReflect<AnimationTargetId>::from_reflect(two.as_partial()), HAND);
  EXPECT_EQ(id.reflect_partial_eq(two.as_partial()), std::optional<bool>(false));
  EXPECT_EQ(id.reflect_partial_eq(uuid_tuple(HAND).as_partial()), std::optional<bool>(true));
  // The uuid is required. With no field 0 there is nothing to build an id from, and unlike the
  // clip there is no default to start from.
  EXPECT_FALSE(kr::FromReflect<AnimationTargetId>::from_reflect(kr::DynamicTupleStruct().as_partial()));
  AnimationTargetId changed = FOOT;
  // The value starts as the foot, so ending as the hand shows that field 0 was written. The
  // surplus second field is ignored by an apply, just as in the conversion above, and counts only
  // in the equality check.
  ASSERT_TRUE(kr::as_partial_reflect_mut(changed).try_apply(two.as_partial()));
  EXPECT_EQ(changed, HAND);
  EXPECT_EQ(error_as<kr::ApplyError::MismatchedKinds>(
                kr::as_partial_reflect_mut(changed).try_apply(kr::DynamicStruct().as_partial()))
                .to_kind,
            kr::ReflectKind::TupleStruct);

  const AnimationTarget target{HAND, Entity::from_index(3)};
  EXPECT_EQ(debug_of(kr::as_partial_reflect(target)),
            "kelvra_animation::AnimationTarget { id: " + debug_of(id) + ", player: " +
                debug_of(kr::as_partial_reflect(target.player)) + " }");
  kr::DynamicStruct no_player;
  no_player.insert("id", uuid_tuple(HAND));
  // Both fields are needed: the id alone does not make a target. Once the player is added, the
  // same struct converts, and the nested id is rebuilt from a dynamic tuple struct rather than
  // from a typed id.
  EXPECT_FALSE(kr::FromReflect<AnimationTarget>::from_reflect(no_player.as_partial()));
  no_player.insert("player", Entity::from_index(4));
  EXPECT_EQ(kr::FromReflect<AnimationTarget>::from_reflect(no_player.as_partial()),
            (AnimationTarget{HAND, Entity::from_index(4)}));
}

// Sends whichever entity it is given to the same target and counts the requests. The count lets a
// test see how many entities a component passed through the mapper.
struct FixedMapper final : kelvra_ecs::EntityMapper {
  Entity to;
  int asked = 0;
  explicit FixedMapper(Entity target) : to(target) {}
  Entity get_mapped(Entity) override {
    ++asked;
    return to;
  }
  void set_mapped(Entity, Entity) override {}
};

TEST(AnimationClipReflect, TargetComponentMapsOnlyThePlayer) {
  const kr::TypeRegistry registry = startup_registry();
  const kr::TypeRegistration* registration = registry.get(type_id_of<AnimationTarget>());
  ASSERT_NE(registration, nullptr);
  // A target has no default to fall back on, so the insert path below has to build the component
  // entirely from the source value.
  EXPECT_FALSE(registration->contains<kr::ReflectDefault>());
  const auto* component = registration->data<kelvra_ecs::reflect::ReflectComponent>();
  ASSERT_NE(component, nullptr);

  kelvra_ecs::World world;
  const Entity mapped_player = world.spawn_empty().id();
  const AnimationTarget source{HAND, Entity::from_index(40)};
  // The two passes cover the two paths. First the entity already has a target for the foot with
  // player 41, which must be overwritten; then it has none, and one must be inserted. Both have to
  // end with the hand's id and the mapped player. The mapper is made anew in each pass, so its
  // count starts at zero.
  for (const bool had : {true, false}) {
    kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
    if (had) entity.insert(AnimationTarget{FOOT, Entity::from_index(41)});
    FixedMapper mapper(mapped_player);
    component->apply_or_insert_mapped(entity, kr::as_partial_reflect(source), registry, mapper,
                                      kelvra_ecs::RelationshipHookMode::Run);
    ASSERT_NE(entity.get<AnimationTarget>(), nullptr) << had;
    EXPECT_EQ(*entity.get<AnimationTarget>(), (AnimationTarget{HAND, mapped_player})) << had;
    // Exactly one request means that only the player went through the mapper. The target id is not
    // an entity and must come across unchanged. A count of two would mean the player was mapped
    // twice, which with a real mapper could give a different entity.
    EXPECT_EQ(mapper.asked, 1) << had;
  }
  // The stand-alone mapping likewise.
  AnimationTarget held = source;
  FixedMapper mapper(mapped_player);
  // This form changes a component in place, without a world or a registry. The held copy starts
  // with player 40 and ends with the mapped player.
  component->map_entities(kr::as_reflect_mut(held), mapper);
  EXPECT_EQ(held, (AnimationTarget{HAND, mapped_player}));
}

// ---- The mask-group map ----

TEST(AnimationClipReflect, MaskGroupMapRegistrationConversionAndRoundTrip) {
  // Starting from an empty registry shows what registering the map brings along: the key type, the
  // value type and, through the key's field, the uuid.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<AnimationMaskGroups>();
  const kr::TypeRegistration* registration = registry.get_with_short_type_path("HashMap<AnimationTargetId, u64, FixedHasher>");
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->type_id(), type_id_of<AnimationMaskGroups>());
  EXPECT_TRUE(registry.contains(type_id_of<AnimationTargetId>()));
  EXPECT_TRUE(registry.contains(type_id_of<kr::u64>()));
  EXPECT_TRUE(registry.contains(type_id_of<platform::base::Uuid>()));

  // A struct key does not convert to an id.
  kr::DynamicMap struct_keyed;
  (void)struct_keyed.insert_boxed(kr::DynamicStruct().into_box(), kr::partial_reflect_box(kr::u64{1}));
  // One key that does not convert fails the whole map. The entry is not dropped, in contrast to a
  // clip, which keeps going when a field does not convert.
  EXPECT_FALSE(kr::FromReflect<AnimationMaskGroups>::from_reflect(struct_keyed.as_map().as_partial()));

  // The dynamic copy keeps the ids (without a reflected hash) apart and finds them by equality.
  AnimationMaskGroups groups;
  groups[HAND] = 1;
  groups[FOOT] = 6;
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(groups).to_dynamic();
  const kr::MapRef map = *kr::as_map(dynamic.as_ref());
  EXPECT_EQ(map.len(), 2u);
  // The lookup uses a typed id against the keys of a dynamic copy. With no hash to go by, the
  // match rests on reflected equality, and finding 6 under the foot shows that the two ids did not
  // merge into one entry.
  ASSERT_TRUE(map.get(kr::as_partial_reflect(FOOT)));
  EXPECT_EQ(*map.get(kr::as_partial_reflect(FOOT))->try_as_reflect()->downcast_ref<kr::u64>(), 6u);
  EXPECT_EQ(kr::FromReflect<AnimationMaskGroups>::from_reflect(dynamic.as_ref()), groups);
  EXPECT_EQ(kr::as_partial_reflect(groups).reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(true));

  // Applied into a dynamic map, whose keys become dynamic tuple structs, and back.
  kr::DynamicMap patched;
  (void)patched.insert(AnimationTargetId::from_name("Gone"), kr::u64{9});
  // The map starts with one foreign key and ends with two entries, not three. Applying a map makes
  // the key set match the source: entries the source lacks are removed.
  kr::as_partial_reflect_mut(patched).apply(kr::as_partial_reflect(groups));
  EXPECT_EQ(patched.len(), 2u);
  EXPECT_EQ(kr::FromReflect<AnimationMaskGroups>::from_reflect(kr::as_partial_reflect(patched)), groups);
  groups[HAND] = 3;
  // The second apply meets keys that are already present. It must find them by equality and change
  // the hand from 1 to 3 in place; if it failed to recognise them, the old entries would not be
  // replaced and the comparison below would fail.
  kr::as_partial_reflect_mut(patched).apply(kr::as_partial_reflect(groups));
  EXPECT_EQ(kr::FromReflect<AnimationMaskGroups>::from_reflect(kr::as_partial_reflect(patched)), groups);
  AnimationMaskGroups target;
  target[AnimationTargetId::from_name("Gone")] = 2;
  // The same rule holds in the typed direction: the entry for "Gone" disappears, and the dynamic
  // keys turn back into ids.
  kr::as_partial_reflect_mut(target).apply(kr::as_partial_reflect(patched));
  EXPECT_EQ(target, groups);

  auto clone = kr::as_partial_reflect(groups).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<AnimationMaskGroups>(), groups);
}

// A map keyed by values without a reflected hash read from text is an error, never a stop.
TEST(AnimationClipReflect, TextReaderRefusesMapsKeyedByUnhashedValues) {
  kr::TypeRegistry registry = startup_registry();
  registry.register_type<AnimationMaskGroups>();
  const std::string hand = "\"" + HAND.uuid.hyphenated() + "\"";
  // The reference is taken after the last type is registered, so no later registration can disturb
  // it while the texts are read.
  const kr::TypeRegistration& groups = *registry.get(type_id_of<AnimationMaskGroups>());
  const std::string map_path(kr::TypePath<AnimationMaskGroups>::type_path());

  // An empty map holds no key, so nothing needs a hash and the text reads. The refusal below
  // depends on the keys, not on the map type as such.
  auto empty = kr::read_reflect_text("{}", groups, registry);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(kr::FromReflect<AnimationMaskGroups>::from_reflect(empty->as_ref()), AnimationMaskGroups{});

  // The key is written once with its type name and once without, and the second text also repeats
  // it. Both fail with the same message about hashing, so the repeated key plays no part in the
  // result.
  for (const std::string& text : {"{AnimationTargetId(" + hand + "): 1}", "{(" + hand + "): 1, (" + hand + "): 2}"}) {
    auto read = kr::read_reflect_text(text, groups, registry);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(),
              "the key of type `kelvra_animation::AnimationTargetId` cannot be hashed (stack: `" + map_path + "`)")
        << text;
  }

  // A clip's events: the root's list reads, a node's list is refused with the clip in the chain.
  const kr::TypeRegistration& clip = *registry.get(type_id_of<AnimationClip>());
  // The Root key can be hashed, so this map is accepted. The empty parentheses are the whole
  // payload, because the function is not a reflected field, and each event read this way gets the
  // do-nothing function.
  auto root_only = kr::read_reflect_text("(events: {Root: [(time: 0.5, event: ())]}, duration: 2.0)", clip, registry);
  ASSERT_TRUE(root_only) << root_only.error().message();
  const auto* read_clip = root_only->as_ref().try_as_reflect()->downcast_ref<AnimationClip>();
  ASSERT_NE(read_clip, nullptr);
  EXPECT_EQ(read_clip->duration(), 2.0f);
  ASSERT_EQ(read_clip->events().at(AnimationEventTarget::root()).size(), 1u);
  EXPECT_TRUE(does_nothing(read_clip->events().at(AnimationEventTarget::root())[0].event.event_fn));

  // Even an empty list under a node is refused, since the problem is the key. The search from
  // position 0 tests only how the message begins; the rest of it is printed if the check fails.
  auto node = kr::read_reflect_text("(events: {Node((" + hand + ")): []}, duration: 1.0)", clip, registry);
  ASSERT_FALSE(node);
  EXPECT_EQ(node.error().message().rfind("the key of type `kelvra_animation::AnimationEventTarget` cannot be hashed", 0),
            0u)
      << node.error().message();
  // An event without its payload does not convert, so the clip keeps its default (empty) events.
  auto partial = kr::read_reflect_text("(events: {Root: [(time: 0.5)]})", clip, registry);
  ASSERT_TRUE(partial) << partial.error().message();
  EXPECT_TRUE(partial->as_ref().try_as_reflect()->downcast_ref<AnimationClip>()->events().empty());
  // Other hostile texts end with an error.
  for (const std::string& text : {"(events: {Elbow: []})", "(duration: \"x\")",
                                 "(events: {Root: [(time: 0.5, event: (event_fn: 1))]})", "(events: {Root: ["}) {
    // The texts fail in four ways: an unknown variant, a string for the duration, a field the
    // payload does not reflect, and input that breaks off inside a list. A wrong type is an error
    // in the reader, while from-reflect merely keeps the default for that field.
    EXPECT_FALSE(kr::read_reflect_text(text, clip, registry)) << text;
  }
  const kr::TypeRegistration& function = *registry.get(type_id_of<AnimationEventFn>());
  // The function is opaque, so there is no text form to read it from, not even an empty one.
  EXPECT_FALSE(kr::read_reflect_text("()", function, registry));
}

// ---- Event records ----

TEST(AnimationClipReflect, EventTargetVariantsHashEqualityAndConversion) {
  const AnimationEventTarget root = AnimationEventTarget::root();
  const AnimationEventTarget node = AnimationEventTarget::node(HAND);
  EXPECT_EQ(kr::as_partial_reflect(root).type_path(), "kelvra_animation::AnimationEventTarget");
  EXPECT_EQ(kr::as_partial_reflect(root).short_type_path(), "AnimationEventTarget");
  EXPECT_TRUE(kr::as_partial_reflect(root).reflect_hash().has_value());
  // The hash of an enum depends on its fields. Root has none and can be hashed; Node holds a
  // target id without a hash, so the whole value has none. One map may therefore mix keys with and
  // without a hash.
  EXPECT_EQ(kr::as_partial_reflect(node).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(kr::as_partial_reflect(root)), "Root");
  EXPECT_EQ(debug_of(kr::as_partial_reflect(node)), "Node(" + debug_of(kr::as_partial_reflect(HAND)) + ")");
  const kr::EnumRef node_view = *kr::as_enum(kr::as_partial_reflect(node));
  EXPECT_EQ(node_view.variant_name(), "Node");
  EXPECT_EQ(node_view.variant_index(), 1u);
  EXPECT_EQ(node_view.field_len(), 1u);

  // Its dynamic copy converts back; equality by variant and field.
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(node).to_dynamic();
  EXPECT_EQ(kr::FromReflect<AnimationEventTarget>::from_reflect(dynamic.as_ref()), node);
  EXPECT_EQ(kr::as_partial_reflect(node).reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(true));
  EXPECT_EQ(kr::as_partial_reflect(node).reflect_partial_eq(kr::as_partial_reflect(root)), std::optional<bool>(false));
  EXPECT_FALSE(kr::FromReflect<AnimationEventTarget>::from_reflect(kr::DynamicEnum("Elbow", {}).as_partial()));
  // The variant name is right but its field is absent. No id is made up for it, so the conversion
  // fails just as it does for an unknown variant.
  EXPECT_FALSE(kr::FromReflect<AnimationEventTarget>::from_reflect(kr::DynamicEnum("Node", {}).as_partial()));

  // Apply: another variant by name, the same variant's field in place, errors leave the value.
  AnimationEventTarget changed = root;
  ASSERT_TRUE(kr::as_partial_reflect_mut(changed).try_apply(dynamic.as_ref()));
  EXPECT_EQ(changed, node);
  kr::DynamicTuple foot;
  foot.insert_boxed(uuid_tuple(FOOT).into_box());
  // The value is already a Node, so only its field changes, from the hand to the foot. The field
  // arrives as a dynamic tuple struct inside a tuple, which shows that the nested apply accepts
  // dynamic values too.
  ASSERT_TRUE(kr::as_partial_reflect_mut(changed).try_apply(kr::DynamicEnum("Node", kr::DynamicVariant(std::move(foot))).as_partial()));
  EXPECT_EQ(changed, AnimationEventTarget::node(FOOT));
  // The assignment inside the call puts the value back to Root first, so the apply has to switch
  // variants. That needs the id, which the patch lacks. The missing field is named by position,
  // hence ".0".
  const auto missing = error_as<kr::ApplyError::MissingEnumField>(
      kr::as_partial_reflect_mut(changed = root).try_apply(kr::DynamicEnum("Node", {}).as_partial()));
  EXPECT_EQ(missing.variant_name, "Node");
  EXPECT_EQ(missing.field_name, ".0");
  const auto unknown =
      error_as<kr::ApplyError::UnknownVariant>(kr::as_partial_reflect_mut(changed).try_apply(kr::DynamicEnum("Elbow", {}).as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_animation::AnimationEventTarget");
  // This covers both failed applies: neither the missing field nor the unknown variant may leave a
  // half-built Node behind.
  EXPECT_EQ(changed, root);
}

TEST(AnimationClipReflect, TimedEventsSharedAndRebuiltFunctions) {
  int calls = 0;
  const TimedAnimationEvent event{0.5f, {counting_fn(calls)}};
  const kr::PartialReflectRef value = kr::as_partial_reflect(event);
  EXPECT_EQ(kr::as_struct(value)->field_len(), 2u);
  EXPECT_EQ(debug_of(value),
            "kelvra_animation::TimedAnimationEvent { time: 0.5, event: kelvra_animation::AnimationEventData }");

  // A reflected clone shares the function; from-reflect needs both fields and gets the do-nothing one.
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->as_ref().downcast_ref<TimedAnimationEvent>()->event.event_fn.shares(event.event.event_fn));
  // The source is the typed event itself, not a dynamic copy, and the function is still lost. The
  // payload shows no fields, so from-reflect has nothing to take it from. Use reflect_clone where
  // the function must be kept.
  const std::optional<TimedAnimationEvent> rebuilt = kr::FromReflect<TimedAnimationEvent>::from_reflect(value);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->time, 0.5f);
  EXPECT_TRUE(does_nothing(rebuilt->event.event_fn));
  const kr::DynamicStruct time_only = struct_of({{"time", kr::partial_reflect_box(0.5f)}});
  EXPECT_FALSE(kr::FromReflect<TimedAnimationEvent>::from_reflect(time_only.as_partial()));
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), std::optional<bool>(true));
  EXPECT_EQ(value.reflect_hash(), std::nullopt);

  // The payload: no fields; any struct converts, applies (changing nothing) and, without fields, is equal.
  const kr::PartialReflectRef data = kr::as_partial_reflect(event.event);
  EXPECT_EQ(kr::as_struct(data)->field_len(), 0u);
  EXPECT_FALSE(kr::as_struct(data)->field("event_fn"));
  EXPECT_EQ(debug_of(data), "kelvra_animation::AnimationEventData");
  EXPECT_TRUE(does_nothing(kr::FromReflect<AnimationEventData>::from_reflect(time_only.as_partial())->event_fn));
  AnimationEventData held = event.event;
  // The patch has a time and the payload has no such field, so the apply succeeds without touching
  // the function. Patching an event therefore never swaps its callback through the payload.
  ASSERT_TRUE(kr::as_partial_reflect_mut(held).try_apply(time_only.as_partial()));
  EXPECT_TRUE(held.event_fn.shares(event.event.event_fn));
  EXPECT_EQ(data.reflect_partial_eq(kr::DynamicStruct().as_partial()), std::optional<bool>(true));
  // Accepting a struct and being equal to it are separate questions: the payload has no fields and
  // the patch has one, so the counts differ.
  EXPECT_EQ(data.reflect_partial_eq(time_only.as_partial()), std::optional<bool>(false));
}

TEST(AnimationClipReflect, EventFunctionIsOpaqueAndShared) {
  int calls = 0;
  const AnimationEventFn fn = counting_fn(calls);
  const kr::PartialReflectRef value = kr::as_partial_reflect(fn);
  EXPECT_EQ(value.reflect_kind(), kr::ReflectKind::Opaque);
  EXPECT_EQ(debug_of(value), "AnimationEventFn");
  // The answer is empty, meaning that no comparison is defined, and not false. This holds even for
  // a value compared with itself; to ask whether two functions are the same, use shares.
  EXPECT_EQ(value.reflect_partial_eq(value), std::nullopt);
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
  // An opaque value has no parts to copy, so its dynamic copy is again a typed function that
  // shares with the source. Reflected directly, the function survives; reached through the event
  // payload, it does not.
  EXPECT_TRUE(value.to_dynamic().as_ref().try_as_reflect()->downcast_ref<AnimationEventFn>()->shares(fn));
  EXPECT_TRUE(kr::FromReflect<AnimationEventFn>::from_reflect(value)->shares(fn));
  EXPECT_FALSE(kr::FromReflect<AnimationEventFn>::from_reflect(kr::as_partial_reflect(1.0f)));

  AnimationEventFn other;
  // Applying to the function itself does replace it, unlike applying to the payload that contains
  // it. The refused float further down must then leave this shared function in place.
  ASSERT_TRUE(kr::as_partial_reflect_mut(other).try_apply(value));
  EXPECT_TRUE(other.shares(fn));
  const auto mismatch =
      error_as<kr::ApplyError::MismatchedTypes>(kr::as_partial_reflect_mut(other).try_apply(kr::as_partial_reflect(1.0f)));
  EXPECT_EQ(mismatch.from_type, "f32");
  EXPECT_EQ(mismatch.to_type, "kelvra_animation::AnimationEventFn");
  EXPECT_TRUE(other.shares(fn));

  const kr::TypeRegistry registry = startup_registry();
  const auto* made = registry.get_type_data<kr::ReflectDefault>(type_id_of<AnimationEventFn>());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(does_nothing(*made->create_default().as_ref().downcast_ref<AnimationEventFn>()));
}

TEST(AnimationClipReflect, EventListPushKeepsTheOrderGiven) {
  std::vector<TimedAnimationEvent> events{TimedAnimationEvent{1.0f, {}}};
  // The view writes into the vector itself, so the pushes show up in events. The vector must
  // outlive the view.
  const kr::ListMut list = *kr::as_list_mut(kr::as_partial_reflect_mut(events));
  list.push(kr::partial_reflect_box(TimedAnimationEvent{0.25f, {}}));
  // A dynamic struct can be pushed as long as it converts to a timed event. Both fields are
  // required, so the payload is given as an empty struct.
  list.push(kr::DynamicStruct(struct_of({{"time", kr::partial_reflect_box(0.5f)},
                                         {"event", kr::DynamicStruct().into_box()}}))
                .into_box());
  ASSERT_EQ(events.size(), 3u);
  // The times stay at 1.0, 0.25 and 0.5: a push through reflection appends and does not sort by
  // time.
  EXPECT_EQ(events[0].time, 1.0f);
  EXPECT_EQ(events[1].time, 0.25f);
  EXPECT_EQ(events[2].time, 0.5f);
  EXPECT_EQ(kr::as_partial_reflect(events).type_path(), "std::Vec<kelvra_animation::TimedAnimationEvent>");
}

// The clip's event map through its dynamic copy, with node keys (no reflected hash) and a root key.
TEST(AnimationClipReflect, ClipWithNodeEventsRoundTripsThroughItsDynamicCopy) {
  int calls = 0;
  const AnimationClip clip = sample_clip(counting_fn(calls));
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(clip).to_dynamic();
  const kr::MapRef events = *kr::as_map(*kr::as_struct(dynamic.as_ref())->field("events"));
  EXPECT_EQ(events.len(), 2u);
  ASSERT_TRUE(events.get(kr::as_partial_reflect(AnimationEventTarget::node(HAND))));
  ASSERT_TRUE(events.get(kr::as_partial_reflect(AnimationEventTarget::root())));
  // The foot must not be found although the map holds another Node key. Matching by variant alone
  // would wrongly return the hand's list here.
  EXPECT_FALSE(events.get(kr::as_partial_reflect(AnimationEventTarget::node(FOOT))));

  const std::optional<AnimationClip> rebuilt = kr::FromReflect<AnimationClip>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->events().size(), 2u);
  const std::vector<TimedAnimationEvent>& hand = rebuilt->events().at(AnimationEventTarget::node(HAND));
  ASSERT_EQ(hand.size(), 1u);
  EXPECT_EQ(hand[0].time, 0.5f);
  // The times and the keys survive the trip, but each function is replaced by the do-nothing one,
  // so a rebuilt clip fires no callbacks of its own.
  EXPECT_TRUE(does_nothing(hand[0].event.event_fn));
  EXPECT_EQ(rebuilt->events().at(AnimationEventTarget::root()).size(), 2u);

  // Applied into a dynamic map and from it into a clip's map.
  kr::DynamicMap patched;
  kr::as_partial_reflect_mut(patched).apply(kr::as_partial_reflect(clip.events()));
  EXPECT_EQ(patched.len(), 2u);
  AnimationClip other;
  // This key is absent from the patch and must be gone afterwards. Applying events replaces the
  // set of keys, so a patch that is meant to add to a clip has to carry the existing entries as
  // well.
  other.events_mut()[AnimationEventTarget::node(FOOT)] = {};
  kr::DynamicStruct patch;
  // The dynamic map is moved into the patch, so its length is checked before this point and it is
  // not used again.
  patch.insert_boxed("events", kr::partial_reflect_box(std::move(patched)));
  ASSERT_TRUE(kr::as_partial_reflect_mut(other).try_apply(patch.as_partial()));
  EXPECT_EQ(other.events().size(), 2u);
  EXPECT_EQ(other.events().count(AnimationEventTarget::node(FOOT)), 0u);
  EXPECT_EQ(other.events().at(AnimationEventTarget::node(HAND)).size(), 1u);
}

TEST(AnimationClipReflect, StartUpRegistryHoldsTheSevenTypes) {
  const kr::TypeRegistry registry = startup_registry();
  // The first seven ids are the animation types proper. The other four are types they are built
  // from: the event map, the event list, the uuid and the entity. The mask-group map is not in the
  // list; the tests that need it register it themselves.
  for (const kr::TypeId id : {type_id_of<AnimationTargetId>(), type_id_of<AnimationTarget>(), type_id_of<AnimationClip>(),
                              type_id_of<TimedAnimationEvent>(), type_id_of<AnimationEventData>(),
                              type_id_of<AnimationEventFn>(), type_id_of<AnimationEventTarget>(),
                              type_id_of<AnimationEvents>(), type_id_of<std::vector<TimedAnimationEvent>>(),
                              type_id_of<platform::base::Uuid>(), type_id_of<Entity>()}) {
    const kr::TypeRegistration* registration = registry.get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>()) << registration->type_path();
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>()) << registration->type_path();
  }
  EXPECT_NE(registry.get_with_type_path("kelvra_animation::AnimationEventFn"), nullptr);
  EXPECT_NE(registry.get_with_short_type_path("AnimationTargetId"), nullptr);
  for (const kr::TypeId id : {type_id_of<AnimationTargetId>(), type_id_of<AnimationTarget>(),
                              type_id_of<TimedAnimationEvent>(), type_id_of<AnimationEventData>(),
                              type_id_of<AnimationEventTarget>()}) {
    // The absence of a default matches the conversion rules checked earlier. A new default on one
    // of these types would fail here.
    EXPECT_FALSE(registry.get(id)->contains<kr::ReflectDefault>()) << registry.get(id)->type_path();
  }
  // Only the clip and the function have defaults; no type here registers serialisation records.
  EXPECT_FALSE(registry.get(type_id_of<AnimationTargetId>())->contains<kr::ReflectDeserialize>());
}

}  // namespace animation_clip_reflect_test
