/*
 * Checks the plain value types of the picking library from two sides: through their own C++
 * operators and through the reflection layer. Small builders make locations and hits around fixed
 * entity indices, while reflected_debug and reflected_eq pass a value through
 * kr::as_partial_reflect to get its printed form or its answer to an equality question. The tests
 * then hold that answer against a literal, the plain operator or the hash, so the two sides have
 * to agree. The tests share no mutable state and can run in any order.
 */
#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/input.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/testing/checks.hpp>

#include <platform/base/uuid.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_picking::types_test {
namespace {

namespace kr = kelvra_reflect;
using backend::HitData;
using backend::PointerHits;
using backend::ray::RayId;
using hover::DirectlyHovered;
using hover::Hovered;
using hover::PickingInteraction;
using kelvra_ecs::Entity;
using pointer::Location;
using pointer::PointerId;
using pointer::PointerInteraction;
using pointer::PointerLocation;
using pointer::PointerPress;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// NaN compares unequal to everything, itself included, so a value that holds it shows whether
// equality follows float rules or merely looks at bytes or addresses.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Prints by way of the type-erased view, so the text is the one the type gives to reflection. The
// PointerId test also holds it against kr::debug_string.
template <class T>
std::string reflected_debug(const T& value) {
  return kr::checks::debug_of(kr::as_partial_reflect(value));
}

// The result has three states: true, false, or empty when the reflected comparison gives no
// answer. EXPECT_EQ against a plain bool fails on empty, so a comparison without an answer can't
// pass for "not equal".
template <class A, class B>
std::optional<bool> reflected_eq(const A& a, const B& b) {
  return kr::as_partial_reflect(a).reflect_partial_eq(kr::as_partial_reflect(b));
}

platform::base::Uuid uuid_of(platform::base::UuidBits bits) { return platform::base::Uuid::from_u128(bits); }

// The window is fixed at entity index 3, so two locations built here differ in their coordinates
// alone. A test that needs another target has to replace it afterwards.
Location window_location(float x, float y) {
  return Location{
      kelvra_camera::camera::NormalizedRenderTarget(kelvra_camera::camera::NormalizedRenderTarget::Window{
          kelvra_window::window::NormalizedWindowRef{Entity::from_index(3)}}),
      vecmath::Vec2(x, y)};
}

// The camera is fixed at entity index 9 and the third member stays empty, so two hits differ only
// in depth and normal unless a test edits them later.
HitData hit(float depth, std::optional<vecmath::Vec3> normal = std::nullopt) {
  return HitData{Entity::from_index(9), depth, std::nullopt, normal};
}

// Settings and Pickable start with all their flags on, while press and hover states start off.
TEST(PickingTypes, DefaultsAreTheDocumentedValues) {
  EXPECT_TRUE(PointerId{}.is_mouse());
  EXPECT_FALSE(PointerLocation{}.location.has_value());
  EXPECT_EQ(PointerPress{}, (PointerPress{false, false, false}));
  EXPECT_TRUE(PointerInteraction{}.sorted_entities.empty());

  EXPECT_EQ(Pickable{}, (Pickable{true, true}));
  const PickingSettings settings;
  EXPECT_TRUE(settings.is_enabled && settings.is_input_enabled && settings.is_hover_enabled &&
              settings.is_window_picking_enabled);
  const input::PointerInputSettings input_settings;
  EXPECT_TRUE(input_settings.is_touch_enabled && input_settings.is_mouse_enabled);
  EXPECT_FALSE(Hovered{}.field0);
  EXPECT_FALSE(DirectlyHovered{}.field0);
}

// The stored number and the variant index run in opposite directions: stored = 2 - index. Pressed
// is index 0 but stored as 2, and None is index 2 but stored as 0. Code that wrote an index
// straight into the value would turn Pressed into None, which is why the round trips below matter.
TEST(PickingTypes, PickingInteractionStoresTwoMinusItsVariantIndex) {
  static_assert(sizeof(PickingInteraction) == 1);
  struct Case {
    PickingInteraction value;
    int stored;
    kr::usize index;
    std::string_view name;
  };
  // The first row holds a default-built value, so it pins the default to None as well as the
  // numbers of None.
  for (const Case& c :
       {Case{PickingInteraction{}, 0, 2, "None"}, Case{PickingInteraction::Hovered, 1, 1, "Hovered"},
        Case{PickingInteraction::Pressed, 2, 0, "Pressed"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(c.value.value), c.stored);
    const std::optional<kr::EnumRef> view = kr::as_enum(kr::as_partial_reflect(c.value));
    // The view is dereferenced from here on, so an empty one has to end the test.
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->variant_index(), c.index);
    EXPECT_EQ(view->variant_name(), c.name);
    EXPECT_EQ(reflected_debug(c.value), c.name);
    // Building from a reflected value and applying one go by the name and keep the stored values.
    EXPECT_EQ(kr::FromReflect<PickingInteraction>::from_reflect(view->as_partial()), c.value);
    // Starts out as None, so in the Hovered and Pressed rows the final comparison proves that
    // try_apply changed the value. In the None row it only shows that applying succeeds and leaves
    // None in place.
    PickingInteraction applied;
    ASSERT_TRUE(kr::as_partial_reflect_mut(applied).try_apply(kr::as_partial_reflect(c.value)));
    EXPECT_EQ(applied, c.value);
  }
  EXPECT_EQ(reflected_eq(PickingInteraction(PickingInteraction::Hovered),
                         PickingInteraction(PickingInteraction::Hovered)),
            true);
  EXPECT_EQ(reflected_eq(PickingInteraction(PickingInteraction::Hovered),
                         PickingInteraction(PickingInteraction::Pressed)),
            false);
  // These are optional hashes, and two empty ones would count as equal, so this also fails if
  // neither value can be hashed.
  EXPECT_NE(kr::as_partial_reflect(PickingInteraction(PickingInteraction::Hovered)).reflect_hash(),
            kr::as_partial_reflect(PickingInteraction(PickingInteraction::Pressed)).reflect_hash());
}

TEST(PickingTypes, PointerIdComparesHashesAndPrintsByVariantAndPayload) {
  const PointerId mouse;
  const PointerId touch = PointerId::touch(42);
  const PointerId custom = PointerId::custom(uuid_of(1));
  EXPECT_EQ(reflected_debug(mouse), "Mouse");
  EXPECT_EQ(reflected_debug(touch), "Touch(42)");
  // The 128-bit number is written with its highest digits first, so the value 1 shows up as the
  // very last digit.
  EXPECT_EQ(reflected_debug(custom), "Custom(00000000-0000-0000-0000-000000000001)");
  EXPECT_EQ(kr::debug_string(custom), reflected_debug(custom));

  // The shift must happen in the 128-bit type, as an int can't be shifted by 127. With this bit
  // set, top_bit | 7 and 7 share their low 64 bits, so a comparison or hash that read only the low
  // half would take them for the same id.
  const platform::base::UuidBits top_bit = platform::base::UuidBits{1} << 127;
  struct Case {
    PointerId a;
    PointerId b;
    bool equal;
  };
  // The mixed rows pair payloads that are easy to confuse: touch 0 against the mouse, which has no
  // payload, and touch 1 against a custom id of 1. Only the variant keeps the latter two apart.
  for (const Case& c :
       {Case{PointerId::touch(0), mouse, false}, Case{PointerId::touch(5), PointerId::touch(6), false},
        Case{PointerId::touch(5), PointerId::touch(5), true},
        Case{PointerId::custom(uuid_of(top_bit | 7)), PointerId::custom(uuid_of(7)), false},
        Case{PointerId::custom(uuid_of(top_bit | 7)), PointerId::custom(uuid_of(top_bit | 7)), true},
        Case{PointerId::touch(1), PointerId::custom(uuid_of(1)), false}}) {
    SCOPED_TRACE(reflected_debug(c.a) + " vs " + reflected_debug(c.b));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(reflected_eq(c.a, c.b), c.equal);
    const std::optional<kr::u64> ha = kr::as_partial_reflect(c.a).reflect_hash();
    const std::optional<kr::u64> hb = kr::as_partial_reflect(c.b).reflect_hash();
    ASSERT_TRUE(ha.has_value() && hb.has_value());
    // Unequal values may share a hash in general, so the unequal rows demand more than a hash
    // promises. It holds for these fixed inputs; a new row or another hash function could bring a
    // collision here without equality being wrong.
    EXPECT_EQ(*ha == *hb, c.equal);
  }
  // Own equality checks the exact type first: its own dynamic copy is no PointerId.
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(touch).to_dynamic();
  EXPECT_EQ(kr::as_partial_reflect(touch).reflect_partial_eq(dynamic.as_ref()), false);
}

TEST(PickingTypes, LocationsCompareTargetsAndCoordinatesAsFloats) {
  EXPECT_EQ(PointerLocation{}, PointerLocation{});
  EXPECT_NE(PointerLocation{window_location(1, 2)}, PointerLocation{});
  EXPECT_EQ(PointerLocation{window_location(1, 2)}, PointerLocation{window_location(1, 2)});
  // The two zeros differ in their sign bit but are equal as floats, so a comparison by bytes would
  // fail here.
  EXPECT_EQ(window_location(0.0F, 1), window_location(-0.0F, 1));
  EXPECT_NE(window_location(1, 2), window_location(1, 3));
  const PointerLocation with_nan{window_location(NOT_A_NUMBER, 2)};
  // Both sides are the same object, so a shortcut that took identity for equality would be caught.
  EXPECT_NE(with_nan, with_nan);
  // The answer has to come from the type's own equality. The struct view below lists no fields,
  // and a comparison field by field over none of them would find no difference and say true.
  EXPECT_EQ(reflected_eq(with_nan, with_nan), false);

  // Reflection sees no field of a location, whatever it holds.
  const std::optional<kr::StructRef> view = kr::as_struct(kr::as_partial_reflect(with_nan));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->field_len(), 0u);
  EXPECT_FALSE(view->field("location").has_value());
  EXPECT_FALSE(view->field_at(0).has_value());

  Location other_target = window_location(1, 2);
  // Only the target changes and the position stays at (1, 2), so the inequality can come from
  // nothing but the target.
  other_target.target = kelvra_camera::camera::NormalizedRenderTarget::None{4, 5};
  EXPECT_NE(other_target, window_location(1, 2));
}

TEST(PickingTypes, OwnDebugFormsNameTheRecordAndItsFields) {
  EXPECT_EQ(reflected_debug(PointerLocation{}), "PointerLocation { location: None }");
  const Location location = window_location(1, 2);
  // The target's text is taken from its own reflected form instead of being spelled out, so this
  // pins the wrapping and the position but not how a target prints. Whole coordinates keep their
  // decimal, as in 1.0.
  EXPECT_EQ(reflected_debug(PointerLocation{location}),
            "PointerLocation { location: Some(Location { target: " + reflected_debug(location.target) +
                ", position: Vec2(1.0, 2.0) }) }");
  EXPECT_EQ(reflected_debug(PointerPress{true, false, false}),
            "PointerPress { primary: true, secondary: false, middle: false }");
  EXPECT_EQ(reflected_debug(PointerInteraction{}), "PointerInteraction { sorted_entities: [] }");
  EXPECT_EQ(reflected_debug(PointerHits{PointerId::touch(3), {}, 0.5F}),
            "PointerHits { pointer: Touch(3), picks: [], order: 0.5 }");
  EXPECT_EQ(reflected_debug(Pickable{}), "Pickable { should_block_lower: true, is_hoverable: true }");
  EXPECT_EQ(reflected_debug(PickingSettings{}),
            "PickingSettings { is_enabled: true, is_input_enabled: true, is_hover_enabled: true, "
            "is_window_picking_enabled: true }");
  // The hover types print their single value in parentheses, with no field name.
  EXPECT_EQ(reflected_debug(Hovered{true}), "Hovered(true)");
  EXPECT_EQ(reflected_debug(DirectlyHovered{false}), "DirectlyHovered(false)");
}

TEST(PickingTypes, HitDataComparesAllFourFieldsAsFloats) {
  EXPECT_EQ(hit(1.5F), hit(1.5F));
  // A missing normal differs from a present one even when the depths match.
  EXPECT_NE(hit(1.5F), hit(1.5F, vecmath::Vec3(0, 1, 0)));
  EXPECT_EQ(hit(1.5F, vecmath::Vec3(0, 1, 0)), hit(1.5F, vecmath::Vec3(0, 1, 0)));
  EXPECT_NE(hit(1.5F, vecmath::Vec3(0, 1, 0)), hit(1.5F, vecmath::Vec3(0, 1, NOT_A_NUMBER)));
  HitData other_camera = hit(1.5F);
  other_camera.camera = Entity::from_index(10);
  EXPECT_NE(other_camera, hit(1.5F));

  const HitData nan_depth = hit(NOT_A_NUMBER);
  const HitData copy = nan_depth;  // NOLINT(performance-unnecessary-copy-initialization)
  // The copy holds the same NaN depth, yet one NaN is enough to make the whole hit unequal to it.
  EXPECT_NE(nan_depth, copy);
  EXPECT_EQ(reflected_eq(nan_depth, copy), false);
  EXPECT_EQ(reflected_eq(hit(2), hit(2)), true);
  // The hash is absent rather than zero, so callers that use reflected hashes have to handle the
  // empty case for hits.
  EXPECT_FALSE(kr::as_partial_reflect(hit(2)).reflect_hash().has_value());
}

// The ids b and c each change one field of a, so every inequality points at a single field: the
// pointer for b, the entity for c.
TEST(PickingTypes, RayIdsCompareBothFieldsAndEqualOnesHashEqually) {
  const RayId a{Entity::from_index(4), PointerId::touch(1)};
  const RayId b{Entity::from_index(4), PointerId::touch(2)};
  const RayId c{Entity::from_index(5), PointerId::touch(1)};
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(reflected_eq(a, b), false);
  // The right side is a fresh copy, so equality here doesn't rest on comparing an object with
  // itself.
  EXPECT_EQ(reflected_eq(a, RayId{a}), true);
  const std::optional<kr::u64> hash = kr::as_partial_reflect(a).reflect_hash();
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(kr::as_partial_reflect(RayId{a}).reflect_hash(), hash);
  EXPECT_NE(kr::as_partial_reflect(b).reflect_hash(), hash);
  EXPECT_NE(kr::as_partial_reflect(c).reflect_hash(), hash);
}

TEST(PickingTypes, ListsOfPairsKeepTheirOrderAndCompareByReflection) {
  PointerInteraction one;
  one.sorted_entities.emplace_back(Entity::from_index(1), hit(1));
  // Lists of different length give a definite false, not an empty answer.
  EXPECT_EQ(reflected_eq(PointerInteraction{}, one), false);
  EXPECT_EQ(reflected_eq(PointerInteraction{}, PointerInteraction{}), true);

  PointerInteraction three;
  // Adds entities 3, 2, 1 with depths 3, 2, 1, so the nearest hit comes last. Finding entity 3 at
  // the front of the copy shows that the list keeps insertion order and that nothing sorts it by
  // depth, whatever the member's name suggests.
  for (std::uint32_t i = 3; i > 0; --i)
    three.sorted_entities.emplace_back(Entity::from_index(i), hit(float(i)));
  const PointerInteraction copy = three;
  EXPECT_EQ(copy.sorted_entities, three.sorted_entities);
  EXPECT_EQ(std::get<0>(copy.sorted_entities.front()), Entity::from_index(3));
  EXPECT_EQ(reflected_eq(copy, three), true);
  EXPECT_FALSE(kr::as_partial_reflect(three).reflect_hash().has_value());
}

TEST(PickingTypes, HoveredAndDirectlyHoveredAreDistinctTypes) {
  EXPECT_EQ(reflected_eq(Hovered{true}, Hovered{true}), true);
  EXPECT_EQ(reflected_eq(Hovered{true}, Hovered{false}), false);
  // The payloads match and only the types differ, and the answer is false rather than empty.
  EXPECT_EQ(reflected_eq(Hovered{true}, DirectlyHovered{true}), false);
  EXPECT_FALSE(kr::as_partial_reflect(Hovered{true}).reflect_hash().has_value());
  EXPECT_EQ(reflected_eq(Pickable{true, false}, Pickable{true, false}), true);
  EXPECT_EQ(reflected_eq(Pickable{true, false}, Pickable{false, false}), false);
}

TEST(PickingTypes, PickingSystemsIsANamedSet) {
  const PickingSystems set(PickingSystems::Hover);
  EXPECT_FALSE(set.is_anonymous());
  EXPECT_EQ(set, PickingSystems(PickingSystems::Hover));
  EXPECT_NE(set, PickingSystems(PickingSystems::Backend));
  std::string text;
  set.debug_fmt(text);
  // The printed form is the bare name of the value, without the type in front.
  EXPECT_EQ(text, "Hover");
}

// The field names a payload reports through its value, in index order, and that nothing answers
// at the index equal to the field count.
template <class T>
std::vector<std::string_view> payload_fields(const T& value) {
  const std::optional<kr::StructRef> view = kr::as_struct(kr::as_partial_reflect(value));
  // A payload that doesn't reflect as a struct yields an empty list, which then fails the caller's
  // matcher instead of dereferencing an empty view.
  if (!view) return {};
  std::vector<std::string_view> names;
  for (kr::usize i = 0; i < view->field_len(); ++i) names.push_back(*view->name_at(i));
  // Indices start at zero, so the field count is the first index out of range: for a payload with
  // button and hit that is 2.
  EXPECT_FALSE(view->field_at(view->field_len()).has_value());
  EXPECT_FALSE(view->name_at(view->field_len()).has_value());
  return names;
}

TEST(PickingTypes, EventPayloadsReportTheirFieldsInDeclaredOrder) {
  using namespace events;  // NOLINT(google-build-using-namespace)
  // The field name checks ignore these values. They matter only in the comparisons at the end,
  // where equal inputs leave the type as the sole difference.
  const HitData h = hit(1);
  const pointer::PointerButton b = pointer::PointerButton::Secondary;
  const vecmath::Vec2 v(1, 2);
  const Entity e = Entity::from_index(6);
  const std::vector<std::string_view> drag_fields{"button", "dragged", "hit"};
  EXPECT_THAT(payload_fields(Over{h}), ElementsAre("hit"));
  EXPECT_THAT(payload_fields(Out{h}), ElementsAre("hit"));
  EXPECT_THAT(payload_fields(Press{b, h}), ElementsAre("button", "hit"));
  EXPECT_THAT(payload_fields(Release{b, h}), ElementsAre("button", "hit"));
  EXPECT_THAT(payload_fields(Click{b, h, platform::base::Duration{}}),
              ElementsAre("button", "hit", "duration"));
  EXPECT_THAT(payload_fields(Move{h, v}), ElementsAre("hit", "delta"));
  EXPECT_THAT(payload_fields(DragStart{b, h}), ElementsAre("button", "hit"));
  // Both vectors have the same type, so swapping distance and delta in the declaration would still
  // compile. The order of the names is what would show it.
  EXPECT_THAT(payload_fields(Drag{b, v, v}), ElementsAre("button", "distance", "delta"));
  EXPECT_THAT(payload_fields(DragEnd{b, v}), ElementsAre("button", "distance"));
  EXPECT_THAT(payload_fields(DragEnter{b, e, h}), ElementsAreArray(drag_fields));
  EXPECT_THAT(payload_fields(DragOver{b, e, h}), ElementsAreArray(drag_fields));
  EXPECT_THAT(payload_fields(DragLeave{b, e, h}), ElementsAreArray(drag_fields));
  EXPECT_THAT(payload_fields(DragDrop{b, e, h}), ElementsAre("button", "dropped", "hit"));
  EXPECT_THAT(payload_fields(DragEntry{v, v}), ElementsAre("start_pos", "latest_pos"));
  EXPECT_THAT(payload_fields(Scroll{kelvra_input::mouse::MouseScrollUnit::Pixel, 1, 2, h}),
              ElementsAre("unit", "x", "y", "hit"));
  EXPECT_THAT(payload_fields(Cancel{h}), ElementsAre("hit"));

  // One field list, three types: never equal to each other, and a drop is not built from an enter.
  const std::vector<kr::TypeId> ids{kr::type_id_of<DragEnter>(), kr::type_id_of<DragOver>(),
                                    kr::type_id_of<DragLeave>()};
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // Inequality doesn't carry over from pair to pair: the two checks above would still pass if the
  // first and third ids were the same.
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_EQ(reflected_eq(DragEnter{b, e, h}, DragEnter{b, e, h}), true);
  EXPECT_EQ(reflected_eq(DragEnter{b, e, h}, DragOver{b, e, h}), false);
  // DragEnter has button and hit in common with DragDrop but carries dragged where the other has
  // dropped. The build then gives an empty result instead of filling the gap with some entity.
  EXPECT_FALSE(
      kr::FromReflect<DragDrop>::from_reflect(kr::as_partial_reflect(DragEnter{b, e, h})).has_value());
  // The arguments are identical on both sides, so the NaN in x alone makes the two scrolls
  // unequal.
  EXPECT_NE((Scroll{kelvra_input::mouse::MouseScrollUnit::Line, NOT_A_NUMBER, 0, h}),
            (Scroll{kelvra_input::mouse::MouseScrollUnit::Line, NOT_A_NUMBER, 0, h}));
  EXPECT_FALSE(kr::as_partial_reflect(Over{h}).reflect_hash().has_value());
}

}  // namespace
}  // namespace kelvra_picking::types_test
