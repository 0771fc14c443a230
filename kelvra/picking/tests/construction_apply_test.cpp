/*
 * Checks how picking values are built from loosely typed reflected data, and how existing values
 * are changed by such data. Small helpers make the sources: a fixed hit value, named dynamic
 * enums, boxed payloads and a partial hit struct. The construction tests feed these to
 * from_reflect and to the consuming take functions, where a refusal is an empty optional or the
 * original box handed back. The apply tests then mutate a live target and check both the error
 * text and what is left in the target, because a failed apply may or may not leave earlier changes
 * behind depending on the kind.
 */
#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hit_data.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_picking::construction_apply_test {
namespace {

namespace kr = kelvra_reflect;
using backend::EntityHit;
using backend::EntityHits;
using backend::HitData;
using hover::PickingInteraction;
using kelvra_ecs::Entity;
using platform::testing::panic_text;
using pointer::PointerButton;
using pointer::PointerId;
using pointer::PressDirection;

// Camera and position are fixed, so two results differ only in depth and normal. Tests can
// therefore recognise a hit by its depth: hit(1.0F) and hit(5.0F) are unequal, while two calls of
// hit(1.0F) compare equal.
HitData hit(float depth, std::optional<vecmath::Vec3> normal = std::nullopt) {
  return HitData{Entity::from_index(3), depth, vecmath::Vec3(1.0F, 2.0F, 3.0F), normal};
}

// With no payload the enum carries an empty tuple, which serves for unit variants and also for a
// tuple variant whose field is deliberately absent. The name is not checked here, so unknown
// variants can be made too.
kr::DynamicEnum enum_of(std::string_view name, std::vector<kr::PartialReflectBox> payload = {}) {
  kr::DynamicTuple fields;
  for (kr::PartialReflectBox& field : payload) fields.insert_boxed(std::move(field));
  return kr::DynamicEnum(name, std::move(fields));
}

// The comma fold runs left to right, so the position of an argument becomes its field index in the
// payload. The argument type matters as well: 7ULL is boxed as a 64-bit integer and 7.0F as a
// float.
template <class... Ts>
std::vector<kr::PartialReflectBox> boxes(Ts... values) {
  std::vector<kr::PartialReflectBox> out;
  (out.push_back(kr::partial_reflect_box(std::move(values))), ...);
  return out;
}

// A dynamic struct with the four hit fields, `normal` left out when asked.
kr::DynamicStruct hit_struct(bool with_normal) {
  // Camera index 4 and depth 2.5 differ from what hit() produces, so a result can be traced to
  // this source. The "None" enums stand for empty optionals, which makes a field that is present
  // but empty distinct from a field that is left out.
  kr::DynamicStruct out;
  out.insert("camera", Entity::from_index(4));
  out.insert("depth", 2.5F);
  out.insert_boxed("position", kr::partial_reflect_box(enum_of("None")));
  if (with_normal) out.insert_boxed("normal", kr::partial_reflect_box(enum_of("None")));
  return out;
}

// Three field rules meet here: settings fall back to their defaults, a hit needs its normal field
// to be present, and an event can be built from another event type whose fields fit.
TEST(PickingConstruction, StructsBuildByTheirFieldRules) {
  const std::optional<PickingSettings> settings =
      kr::FromReflect<PickingSettings>::from_reflect(kr::DynamicStruct{});
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->is_enabled && settings->is_input_enabled && settings->is_hover_enabled &&
              settings->is_window_picking_enabled);
  // A field of the wrong type is treated like a missing one and does not fail the whole struct.
  // The float for is_enabled leaves the default true, while the valid false for is_hover_enabled
  // is still taken over.
  kr::DynamicStruct wrong_flag;
  wrong_flag.insert("is_enabled", 1.0F);
  wrong_flag.insert("is_hover_enabled", false);
  const std::optional<PickingSettings> kept = kr::FromReflect<PickingSettings>::from_reflect(wrong_flag);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->is_enabled);
  EXPECT_FALSE(kept->is_hover_enabled);
  // The fallback to defaults covers fields, not the kind of the source: a tuple struct is refused
  // even though it is empty.
  EXPECT_FALSE(kr::FromReflect<Pickable>::from_reflect(kr::DynamicTupleStruct{}).has_value());

  // Dropping the normal field refuses the whole hit, although the same field holding "None" is
  // accepted and gives nullopt just below.
  EXPECT_FALSE(kr::FromReflect<HitData>::from_reflect(hit_struct(false)).has_value());
  const std::optional<HitData> without_normal = kr::FromReflect<HitData>::from_reflect(hit_struct(true));
  ASSERT_TRUE(without_normal.has_value());
  EXPECT_EQ(*without_normal, (HitData{Entity::from_index(4), 2.5F, std::nullopt, std::nullopt}));

  // Conversion looks at the fields and not at the source's type, so a Release with a middle button
  // and a hit becomes an equal Press. The two refusals that follow show the limit: a Press does
  // not make a Click, nor a DragEnter a DragDrop.
  const events::Release release{PointerButton::Middle, hit(1.0F)};
  const std::optional<events::Press> press =
      kr::FromReflect<events::Press>::from_reflect(kr::as_partial_reflect(release));
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(*press, (events::Press{PointerButton::Middle, hit(1.0F)}));
  EXPECT_FALSE(kr::FromReflect<events::Click>::from_reflect(kr::as_partial_reflect(*press)).has_value());
  const events::DragEnter enter{PointerButton::Primary, Entity::from_index(8), hit(1.0F)};
  EXPECT_FALSE(kr::FromReflect<events::DragDrop>::from_reflect(kr::as_partial_reflect(enter)).has_value());
}

TEST(PickingConstruction, EnumsGoByVariantNameAndUnknownNamesBuildNothing) {
  const auto pointer_id = [](const kr::DynamicEnum& source) {
    return kr::FromReflect<PointerId>::from_reflect(source);
  };
  // The payload type has to match exactly, as a float 7.0 is not turned into a 64-bit id. Mouse is
  // a unit variant, so the payload sent with it is ignored instead of being an error.
  EXPECT_EQ(pointer_id(enum_of("Touch", boxes(7ULL))), PointerId(pointer::pointer_id::Touch{7}));
  EXPECT_EQ(pointer_id(enum_of("Touch", boxes(7.0F))), std::nullopt);
  EXPECT_EQ(pointer_id(enum_of("Mouse", boxes(7ULL))), PointerId(pointer::pointer_id::Mouse{}));
  EXPECT_EQ(pointer_id(enum_of("touch", boxes(7ULL))), std::nullopt);

  // The unit enums answer no value for a name they lack, in any case or length.
  for (const char* name : {"Tertiary", "primary", "Primar", "Primaryy", ""}) {
    EXPECT_EQ(kr::FromReflect<PointerButton>::from_reflect(enum_of(name)), std::nullopt) << name;
  }
  EXPECT_EQ(kr::FromReflect<PressDirection>::from_reflect(enum_of("Held")), std::nullopt);
  EXPECT_EQ(kr::FromReflect<PickingInteraction>::from_reflect(enum_of("Idle")), std::nullopt);
  EXPECT_EQ(kr::FromReflect<PointerButton>::from_reflect(enum_of("Secondary")), PointerButton::Secondary);
  EXPECT_EQ(kr::FromReflect<PressDirection>::from_reflect(enum_of("Released")), PressDirection::Released);
  EXPECT_EQ(kr::FromReflect<PickingInteraction>::from_reflect(enum_of("Hovered")),
            PickingInteraction(PickingInteraction::Hovered));
  // A struct source has no variant name to look up, so the answer is again an empty optional.
  EXPECT_EQ(kr::FromReflect<PointerButton>::from_reflect(kr::DynamicStruct{}), std::nullopt);

  // The optional vector builds nothing from a name it lacks.
  EXPECT_EQ(kr::FromReflect<std::optional<vecmath::Vec3>>::from_reflect(enum_of("Maybe")), std::nullopt);
}

// One bad element refuses the whole list: the first pair is complete, but the second has an entity
// and no hit, and no shortened list comes back. An empty list has nothing to refuse and builds an
// empty result.
TEST(PickingConstruction, PairListsRefuseArraysAndBadElements) {
  kr::DynamicTuple pair;
  pair.insert(Entity::from_index(1));
  pair.insert(hit(1.0F));
  kr::DynamicTuple short_pair;
  short_pair.insert(Entity::from_index(2));
  kr::DynamicList list;
  list.push_box(kr::partial_reflect_box(std::move(pair)));
  list.push_box(kr::partial_reflect_box(std::move(short_pair)));
  EXPECT_FALSE(kr::FromReflect<EntityHits>::from_reflect(kr::as_partial_reflect(list)).has_value());
  EXPECT_EQ(kr::FromReflect<EntityHits>::from_reflect(kr::as_partial_reflect(kr::DynamicList{})),
            EntityHits{});

  // The single element is a valid pair, so the refusal can come only from the source being an
  // array instead of a list.
  std::vector<kr::PartialReflectBox> elements;
  elements.push_back(kr::partial_reflect_box(EntityHit{Entity::from_index(1), hit(1.0F)}));
  const kr::DynamicArray array(std::move(elements));
  EXPECT_FALSE(kr::FromReflect<EntityHits>::from_reflect(kr::as_partial_reflect(array)).has_value());
}

TEST(PickingConstruction, RefusedTakesHandTheSameBoxBack) {
  kr::ReflectBox id = kr::reflect_box(PointerId(pointer::pointer_id::Touch{5}));
  // Read before the move, since id gives up its content to take. Finding the same address in the
  // error proves that the value was handed back and not rebuilt.
  const void* address = id.as_ref().as_any().downcast<PointerId>();
  auto refused = kr::take<pointer::PointerPress>(std::move(id));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().as_ref().as_any().downcast<PointerId>(), address);
  // The returned box is still usable: asking for the type it really holds now succeeds and yields
  // Touch 5.
  EXPECT_EQ(kr::take<PointerId>(std::move(refused).error()).value(),
            PointerId(pointer::pointer_id::Touch{5}));

  kr::DynamicTuple only_entity;
  only_entity.insert(Entity::from_index(6));
  kr::PartialReflectBox boxed = kr::partial_reflect_box(std::move(only_entity));
  // The text is captured up front because the box is consumed by the call. A one-element tuple
  // cannot fill the pair, and equal text afterwards shows that the failed attempt took nothing out
  // of it.
  const std::string before = kr::debug_string(boxed.as_ref());
  auto back = kr::take_from_reflect<EntityHit>(std::move(boxed));
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(kr::debug_string(back.error().as_ref()), before);

  kr::DynamicTuple whole;
  whole.insert(Entity::from_index(6));
  whole.insert(hit(2.0F));
  auto built = kr::take_from_reflect<EntityHit>(kr::partial_reflect_box(std::move(whole)));
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, (EntityHit{Entity::from_index(6), hit(2.0F)}));
}

TEST(PickingApply, FieldsBeforeAFailureStayApplied) {
  // The target starts with camera 3, depth 1.0 and no normal. Camera 9 is written, then the
  // unsigned 4 fails against the float depth and stops the apply. The normal comes after depth, so
  // it stays empty; there is no rollback of the camera.
  HitData target = hit(1.0F);
  kr::DynamicStruct source;
  source.insert("camera", Entity::from_index(9));
  source.insert("depth", 4U);
  source.insert("normal", std::optional<vecmath::Vec3>(vecmath::Vec3(0.0F, 1.0F, 0.0F)));
  const kr::ApplyResult applied = kr::as_partial_reflect_mut(target).try_apply(source);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(kr::debug_string(applied.error()), "MismatchedTypes { from_type: \"u32\", to_type: \"f32\" }");
  EXPECT_EQ(target.camera, Entity::from_index(9));
  EXPECT_EQ(target.depth, 1.0F);
  EXPECT_EQ(target.normal, std::nullopt);
}

TEST(PickingApply, EnumVariantsChangeOnlyWhenTheWholePayloadConverts) {
  // A default id is Mouse, and the same object goes through each failing case. If one of them
  // changed the variant, the comparison with Mouse at the end of that turn would fail.
  PointerId id;
  struct Case {
    kr::DynamicEnum source;
    std::string error;
  };
  std::vector<Case> cases;
  // The cases fail at different stages: Touch without its payload field, Touch with a float where
  // a 64-bit integer belongs, and a name the enum does not have.
  cases.push_back({enum_of("Touch"), "MissingEnumField { variant_name: \"Touch\", field_name: \".0\" }"});
  cases.push_back(
      {enum_of("Touch", boxes(1.0F)), "MismatchedTypes { from_type: \"f32\", to_type: \"u64\" }"});
  cases.push_back(
      {enum_of("Pen"),
       "UnknownVariant { enum_name: \"kelvra_picking::pointer::PointerId\", variant_name: \"Pen\" }"});
  for (const Case& c : cases) {
    const kr::ApplyResult applied = kr::as_partial_reflect_mut(id).try_apply(c.source);
    ASSERT_FALSE(applied.has_value()) << c.error;
    EXPECT_EQ(kr::debug_string(applied.error()), c.error);
    EXPECT_EQ(id, PointerId(pointer::pointer_id::Mouse{}));
  }
  ASSERT_TRUE(kr::as_partial_reflect_mut(id).try_apply(enum_of("Touch", boxes(7ULL))).has_value());
  EXPECT_EQ(id, PointerId(pointer::pointer_id::Touch{7}));

  // Unlike try_apply, apply returns no result and panics on failure. The id must still be Touch 7
  // after the panic, so the kind is checked before anything is written.
  EXPECT_EQ(
      panic_text([&] { kr::as_partial_reflect_mut(id).apply(kr::as_partial_reflect(kr::DynamicList{})); }),
      "unexpected failure result: MismatchedKinds { from_kind: List, to_kind: Enum }");
  EXPECT_EQ(id, PointerId(pointer::pointer_id::Touch{7}));
}

TEST(PickingApply, PairListsGrowOrPatchInPlace) {
  // Each depth doubles as the entity index, so 5.0 gives entity 5 with a hit of depth 5. A wrongly
  // placed or half-patched pair therefore shows up in the comparison.
  const auto pairs = [](std::initializer_list<float> depths) {
    EntityHits out;
    for (float d : depths) out.emplace_back(Entity::from_index(static_cast<unsigned>(d)), hit(d));
    return out;
  };
  // Index 0 is overwritten and the two extra pairs are appended, so one pair becomes three.
  EntityHits one = pairs({1.0F});
  ASSERT_TRUE(kr::as_partial_reflect_mut(one)
                  .try_apply(kr::as_partial_reflect(pairs({5.0F, 6.0F, 7.0F})))
                  .has_value());
  EXPECT_EQ(one, pairs({5.0F, 6.0F, 7.0F}));
  // A shorter source patches the front and never shrinks the target: applying {9} to {1, 2, 3}
  // gives {9, 2, 3}.
  EntityHits three = pairs({1.0F, 2.0F, 3.0F});
  ASSERT_TRUE(kr::as_partial_reflect_mut(three).try_apply(kr::as_partial_reflect(pairs({9.0F}))).has_value());
  EXPECT_EQ(three, pairs({9.0F, 2.0F, 3.0F}));

  EXPECT_EQ(panic_text([&] { kr::as_partial_reflect_mut(three).apply(kr::DynamicStruct{}); }),
            "attempted to apply `struct` to `list`");
  EXPECT_EQ(three, pairs({9.0F, 2.0F, 3.0F}));
}

// Dynamic values are partial only, so no box of one reaches `set`; a look-alike concrete value is
// the refusal that can arrive.
TEST(PickingApply, SetReplacesOnlyWithTheSameType) {
  HitData target = hit(1.0F);
  const std::optional<kr::ReflectMut> view = kr::as_partial_reflect_mut(target).try_as_reflect_mut();
  ASSERT_TRUE(view.has_value());
  // Over wraps a hit but is a different type, and set does not look inside it. The box comes back
  // in the error with its type intact, the target is unchanged, and the same view then accepts a
  // real HitData.
  auto refused = view->set(kr::reflect_box(events::Over{hit(5.0F)}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().as_partial().type_path(), "kelvra_picking::events::Over");
  EXPECT_EQ(target, hit(1.0F));
  ASSERT_TRUE(view->set(kr::reflect_box(hit(8.0F))).has_value());
  EXPECT_EQ(target, hit(8.0F));
}

}  // namespace
}  // namespace kelvra_picking::construction_apply_test
