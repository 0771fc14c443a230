/*
 * Checks the reflection of the window and cursor event records: their paths, field tables,
 * registrations, equality, debug text and conversions. A shared routine puts the records through
 * the same structural checks, and the later tests choose records whose fields show one rule at a
 * time, such as floats, nested vectors, an optional or no fields. Two ways of writing are
 * contrasted: from_reflect builds a new record and needs its fields to be present, while try_apply
 * patches an existing record with whatever fields the source names.
 */
#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kelvra_window::event::event_messages_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using vecmath::IVec2;
using vecmath::Vec2;

// This entity prints as "3v1" in the debug expectations. OTHER differs in its index, so replacing
// one with the other is visible in a comparison.
const Entity WINDOW = Entity::from_index(3, kelvra_ecs::EntityGeneration{1});
const Entity OTHER = Entity::from_index(4);
// NaN is unequal to itself, which lets the equality test tell a comparison of numbers from a
// comparison of bits or addresses.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Supplies two fields that RequestRedraw does not have, to show that applying them to it is
// accepted and ignored.
kr::DynamicStruct extra_struct() {
  kr::DynamicStruct value;
  value.insert("window", OTHER);
  value.insert("x", 1.0F);
  return value;
}

// Success becomes "ok" and failure the error's debug text, so an unexpected failure shows its
// cause in the test output.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// The right side is a view, so it can hold another record type or a dynamic value as well as
// another T. An empty answer would match neither true nor false.
template <class T>
std::optional<bool> reflect_eq(const T& a, kr::PartialReflectRef b) {
  return kr::as_partial_reflect(a).reflect_partial_eq(b);
}

// What the reflection of one record reports: its five path texts, "name: type path" per field, the
// number of records in its registration, and what registering it alone puts in a registry.
struct RecordShape {
  std::vector<std::string> texts;
  std::vector<std::string> fields;
  std::size_t records = 0;
  // Set when both kinds of type data are present; a false value does not tell which of them is
  // missing.
  bool pointer_views_and_conversion = false;
  // Holds the record's own path next to those of its dependencies.
  std::set<std::string> registered;
};

// Collects without asserting, so that expect_record can compare whole lists and a mismatch prints
// them in full. The names come from a view of the value, the rest from the static type.
template <class T>
RecordShape record_shape(const T& value) {
  RecordShape shape;
  const kr::PartialReflectRef ref = kr::as_partial_reflect(value);
  // The order is full path, short path, identifier, crate and module, and the expected list in
  // expect_record must follow it. A type without one of the last three yields "-", which shows as
  // a mismatch instead of reading an empty optional.
  shape.texts = {std::string(ref.type_path()), std::string(ref.short_type_path()),
                 std::string(ref.type_ident().value_or("-")), std::string(ref.crate_name().value_or("-")),
                 std::string(ref.module_path().value_or("-"))};
  // The struct information is used without a check, so T must be a type that reflects as a struct.
  for (const kr::NamedField& field : kr::Typed<T>::type_info().as_struct()->fields()) {
    shape.fields.push_back(std::string(field.name()) + ": " + std::string(field.type_path()));
  }
  const kr::TypeRegistration registration = kr::GetTypeRegistration<T>::get_type_registration();
  shape.records = registration.len();
  shape.pointer_views_and_conversion =
      registration.contains<kr::ReflectFromPtr>() && registration.contains<kr::ReflectFromReflect>();
  // An empty registry holds nothing beforehand, so whatever is found in it afterwards came from
  // registering T.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<T>();
  for (const kr::TypeRegistration& r : registry) shape.registered.emplace(r.type_path());
  return shape;
}

// Runs the whole set of structural checks on one record. The fields must be listed in declaration
// order because they are compared as a vector, and their count doubles as the expected length. The
// dependencies leave out the record's own path. The value must hold no NaN, since it is later
// expected to equal its own clone.
template <class T>
void expect_record(const T& value, std::string_view ident, const std::vector<std::string>& fields,
                   const std::set<std::string>& dependencies) {
  SCOPED_TRACE(std::string(ident));
  const RecordShape shape = record_shape(value);
  const std::string path = "kelvra_window::event::" + std::string(ident);
  EXPECT_EQ(shape.texts, (std::vector<std::string>{path, std::string(ident), std::string(ident),
                                                   "kelvra_window", "kelvra_window::event"}));
  EXPECT_EQ(shape.fields, fields);
  EXPECT_EQ(shape.records, 2U);
  EXPECT_TRUE(shape.pointer_views_and_conversion);
  // The dependency set is shared between calls, so the record's own path goes into a copy.
  std::set<std::string> expected = dependencies;
  expected.insert(path);
  EXPECT_EQ(shape.registered, expected);

  // The record's own operations: a struct view, no hash, a whole copy, equal only to a concrete
  // value, and a dynamic copy that converts back to an equal value.
  const kr::PartialReflectRef ref = kr::as_partial_reflect(value);
  EXPECT_EQ(ref.reflect_kind(), kr::ReflectKind::Struct);
  // A missing hash is expected even of records without floats, such as WindowCreated.
  EXPECT_EQ(ref.reflect_hash(), std::nullopt);
  EXPECT_FALSE(ref.is_dynamic());
  EXPECT_EQ(kr::as_struct(ref)->field_len(), fields.size());
  // The field count is the first index out of range; for RequestRedraw that is index 0.
  EXPECT_EQ(kr::as_struct(ref)->field_at(fields.size()), std::nullopt);
  EXPECT_EQ(kr::as_struct(ref)->name_at(fields.size()), std::nullopt);
  auto clone = ref.reflect_clone();
  // On failure this returns from the helper alone, so the calling test carries on with its next
  // record.
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(reflect_eq(value, clone->as_partial()), true);
  const kr::PartialReflectBox copy = ref.to_dynamic();
  // The copy holds the same field values but is not the concrete type, and that alone makes it
  // unequal.
  EXPECT_EQ(reflect_eq(value, copy.as_ref()), false);
  // Converts the dynamic copy back and compares with the record's own equality operator instead of
  // the reflected one.
  EXPECT_EQ(kr::FromReflect<T>::from_reflect(copy.as_ref()), value);
}

TEST(EventRecords, ReflectionTables) {
  // Shared by the records whose single field is the window.
  const std::set<std::string> entity{"kelvra_ecs::entity::Entity"};
  // Width and height have the same type, so f32 appears once in the set although two fields use
  // it.
  expect_record(WindowResized{WINDOW, 640.0F, 360.0F}, "WindowResized",
                {"window: kelvra_ecs::entity::Entity", "width: f32", "height: f32"},
                {"kelvra_ecs::entity::Entity", "f32"});
  expect_record(WindowCreated{WINDOW}, "WindowCreated", {"window: kelvra_ecs::entity::Entity"}, entity);
  expect_record(WindowCloseRequested{WINDOW}, "WindowCloseRequested", {"window: kelvra_ecs::entity::Entity"},
                entity);
  expect_record(WindowClosed{WINDOW}, "WindowClosed", {"window: kelvra_ecs::entity::Entity"}, entity);
  expect_record(WindowClosing{WINDOW}, "WindowClosing", {"window: kelvra_ecs::entity::Entity"}, entity);
  expect_record(WindowDestroyed{WINDOW}, "WindowDestroyed", {"window: kelvra_ecs::entity::Entity"}, entity);
  // No field is an i32; it arrives through IVec2, so the vector's component type must be
  // registered along with it.
  expect_record(WindowMoved{WINDOW, IVec2{-5, 7}}, "WindowMoved",
                {"window: kelvra_ecs::entity::Entity", "position: vecmath::IVec2"},
                {"kelvra_ecs::entity::Entity", "vecmath::IVec2", "i32"});
  // A record without fields brings in no other type, so the registry holds its own path alone.
  expect_record(RequestRedraw{}, "RequestRedraw", {}, {});
  expect_record(
      CursorMoved{WINDOW, Vec2{1.5F, 2.0F}, Vec2{0.5F, -1.0F}}, "CursorMoved",
      {"window: kelvra_ecs::entity::Entity", "position: vecmath::Vec2", "delta: std::Option<vecmath::Vec2>"},
      {"kelvra_ecs::entity::Entity", "vecmath::Vec2", "f32", "std::Option<vecmath::Vec2>"});
  // The same record with an empty delta: the tables describe the type and must not change with the
  // value, and None has to survive the trip through the dynamic copy.
  expect_record(
      CursorMoved{WINDOW, Vec2{1.5F, 2.0F}, std::nullopt}, "CursorMoved",
      {"window: kelvra_ecs::entity::Entity", "position: vecmath::Vec2", "delta: std::Option<vecmath::Vec2>"},
      {"kelvra_ecs::entity::Entity", "vecmath::Vec2", "f32", "std::Option<vecmath::Vec2>"});
  expect_record(CursorEntered{WINDOW}, "CursorEntered", {"window: kelvra_ecs::entity::Entity"}, entity);
  expect_record(CursorLeft{WINDOW}, "CursorLeft", {"window: kelvra_ecs::entity::Entity"}, entity);
  expect_record(WindowFocused{WINDOW, true}, "WindowFocused",
                {"window: kelvra_ecs::entity::Entity", "focused: bool"},
                {"kelvra_ecs::entity::Entity", "bool"});
  expect_record(WindowOccluded{WINDOW, true}, "WindowOccluded",
                {"window: kelvra_ecs::entity::Entity", "occluded: bool"},
                {"kelvra_ecs::entity::Entity", "bool"});
  expect_record(WindowScaleFactorChanged{WINDOW, 2.0}, "WindowScaleFactorChanged",
                {"window: kelvra_ecs::entity::Entity", "scale_factor: f64"},
                {"kelvra_ecs::entity::Entity", "f64"});
  expect_record(WindowBackendScaleFactorChanged{WINDOW, 1.25}, "WindowBackendScaleFactorChanged",
                {"window: kelvra_ecs::entity::Entity", "scale_factor: f64"},
                {"kelvra_ecs::entity::Entity", "f64"});
  // The theme is listed under the window module's path, not under the event module that the record
  // itself belongs to.
  expect_record(WindowThemeChanged{WINDOW, WindowTheme::Dark}, "WindowThemeChanged",
                {"window: kelvra_ecs::entity::Entity", "theme: kelvra_window::window::WindowTheme"},
                {"kelvra_ecs::entity::Entity", "kelvra_window::window::WindowTheme"});
}

TEST(EventRecords, OwnEqualityComparesFloatsAsNumbersAndTypesExactly) {
  const WindowResized resized{WINDOW, 640.0F, 360.0F};
  EXPECT_EQ(reflect_eq(resized, kr::as_partial_reflect(WindowResized{WINDOW, 640.0F, 360.0F})), true);
  EXPECT_EQ(reflect_eq(resized, kr::as_partial_reflect(WindowResized{OTHER, 640.0F, 360.0F})), false);
  // The numbers agree, but the record types differ, so the answer is a definite false and not an
  // empty optional.
  EXPECT_EQ(reflect_eq(resized, kr::as_partial_reflect(WindowMoved{WINDOW, IVec2{640, 360}})), false);
  const WindowResized nan_width{WINDOW, NAN_F, 360.0F};
  // The object is compared with itself and is still unequal, so equality must not take a shortcut
  // for identical addresses.
  EXPECT_EQ(reflect_eq(nan_width, kr::as_partial_reflect(nan_width)), false);
  // Zero and negative zero differ in their bits but are equal as numbers.
  EXPECT_EQ(reflect_eq(WindowResized{WINDOW, 0.0F, 1.0F},
                       kr::as_partial_reflect(WindowResized{WINDOW, -0.0F, 1.0F})),
            true);
  EXPECT_EQ(
      reflect_eq(WindowMoved{WINDOW, IVec2{1, 2}}, kr::as_partial_reflect(WindowMoved{WINDOW, IVec2{2, 1}})),
      false);
  // Both records consist of one window field with the same value; the type alone separates them.
  EXPECT_EQ(reflect_eq(WindowClosing{WINDOW}, kr::as_partial_reflect(WindowClosed{WINDOW})), false);
  EXPECT_EQ(reflect_eq(RequestRedraw{}, kr::as_partial_reflect(RequestRedraw{})), true);
  // Neither side has a field that could differ, yet a dynamic struct does not equal the concrete
  // record.
  EXPECT_EQ(reflect_eq(RequestRedraw{}, kr::DynamicStruct{}), false);

  const CursorMoved moved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt};
  EXPECT_EQ(reflect_eq(moved, kr::as_partial_reflect(CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt})),
            true);
  // An empty delta is not treated as a zero vector.
  EXPECT_EQ(
      reflect_eq(moved, kr::as_partial_reflect(CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, Vec2{0.0F, 0.0F}})),
      false);
  EXPECT_EQ(reflect_eq(moved, kr::as_partial_reflect(CursorEntered{WINDOW})), false);
  const CursorMoved nan_position{WINDOW, Vec2{NAN_F, 2.0F}, std::nullopt};
  EXPECT_EQ(reflect_eq(nan_position, kr::as_partial_reflect(nan_position)), false);
  // The NaN sits inside the optional vector, so the float rule has to hold through both layers.
  const CursorMoved nan_delta{WINDOW, Vec2{1.0F, 2.0F}, Vec2{0.0F, NAN_F}};
  EXPECT_EQ(reflect_eq(nan_delta, kr::as_partial_reflect(nan_delta)), false);
  // Signed zeros are swapped once in the position and once inside the delta, and the records
  // remain equal.
  EXPECT_EQ(reflect_eq(CursorMoved{WINDOW, Vec2{0.0F, 0.0F}, Vec2{-0.0F, 1.0F}},
                       kr::as_partial_reflect(CursorMoved{WINDOW, Vec2{-0.0F, 0.0F}, Vec2{0.0F, 1.0F}})),
            true);

  EXPECT_EQ(reflect_eq(WindowScaleFactorChanged{WINDOW, 0.0},
                       kr::as_partial_reflect(WindowScaleFactorChanged{WINDOW, -0.0})),
            true);
  // The two records share field names, field types and values, so this catches a comparison that
  // looks at structure alone.
  EXPECT_EQ(reflect_eq(WindowScaleFactorChanged{WINDOW, 2.0},
                       kr::as_partial_reflect(WindowBackendScaleFactorChanged{WINDOW, 2.0})),
            false);
  EXPECT_EQ(reflect_eq(WindowThemeChanged{WINDOW, WindowTheme::Dark},
                       kr::as_partial_reflect(WindowThemeChanged{WINDOW, WindowTheme::Light})),
            false);
}

TEST(EventRecords, DebugTexts) {
  // Holding finished text lets one table and one loop cover records of different types.
  struct Case {
    std::string text;
    std::string expected;
  };
  const auto text = [](const auto& value) { return kr::debug_string(kr::as_partial_reflect(value)); };
  // The rows cover the special forms: a record without fields prints no braces, whole floats keep
  // their decimal as in 640.0, the placeholder entity prints a name instead of index and
  // generation, and an optional prints as None or Some(...).
  const Case cases[] = {
      {text(RequestRedraw{}), "RequestRedraw"},
      {text(WindowMoved{WINDOW, IVec2{1, -2}}), "WindowMoved { window: 3v1, position: IVec2(1, -2) }"},
      {text(WindowResized{WINDOW, 640.0F, 0.5F}), "WindowResized { window: 3v1, width: 640.0, height: 0.5 }"},
      {text(CursorLeft{WINDOW}), "CursorLeft { window: 3v1 }"},
      {text(WindowClosed{kelvra_ecs::PLACEHOLDER}), "WindowClosed { window: PLACEHOLDER }"},
      {text(CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt}),
       "CursorMoved { window: 3v1, position: Vec2(1.0, 2.0), delta: None }"},
      {text(CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, Vec2{-0.5F, NAN_F}}),
       "CursorMoved { window: 3v1, position: Vec2(1.0, 2.0), delta: Some(Vec2(-0.5, NaN)) }"},
      {text(WindowFocused{WINDOW, true}), "WindowFocused { window: 3v1, focused: true }"},
      {text(WindowOccluded{WINDOW, false}), "WindowOccluded { window: 3v1, occluded: false }"},
      {text(WindowBackendScaleFactorChanged{WINDOW, 1.25}),
       "WindowBackendScaleFactorChanged { window: 3v1, scale_factor: 1.25 }"},
      {text(WindowThemeChanged{WINDOW, WindowTheme::Dark}),
       "WindowThemeChanged { window: 3v1, theme: Dark }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  // Passing true selects the form with one field per line, indented by four spaces and followed by
  // a comma.
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(CursorLeft{WINDOW}), true),
            "CursorLeft {\n    window: 3v1,\n}");
}

TEST(EventRecords, FromReflectNeedsEveryFieldInItsOwnType) {
  // With height missing nothing is built; the field does not fall back to zero.
  kr::DynamicStruct no_height;
  no_height.insert("window", WINDOW);
  no_height.insert("width", 1.0F);
  EXPECT_EQ(kr::FromReflect<WindowResized>::from_reflect(no_height), std::nullopt);
  kr::DynamicStruct wide_width;
  wide_width.insert("window", WINDOW);
  // A literal without the F suffix is a double. It is not narrowed to the f32 field, although 1.0
  // would fit exactly.
  wide_width.insert("width", 1.0);
  wide_width.insert("height", 2.0F);
  EXPECT_EQ(kr::FromReflect<WindowResized>::from_reflect(wide_width), std::nullopt);
  kr::DynamicStruct extra;
  extra.insert("window", WINDOW);
  extra.insert("width", 1.0F);
  extra.insert("height", 2.0F);
  // The record has no depth field; the surplus name is ignored and the conversion succeeds.
  extra.insert("depth", 3.0F);
  EXPECT_EQ(kr::FromReflect<WindowResized>::from_reflect(extra), (WindowResized{WINDOW, 1.0F, 2.0F}));

  kr::DynamicStruct empty_position;
  empty_position.insert("window", WINDOW);
  // Vectors are more lenient than the records: an empty struct becomes IVec2(0, 0), so missing
  // components count as zero.
  empty_position.insert("position", kr::DynamicStruct{});
  EXPECT_EQ(kr::FromReflect<WindowMoved>::from_reflect(empty_position), (WindowMoved{WINDOW, IVec2{0, 0}}));
  kr::DynamicStruct scalar_position;
  scalar_position.insert("window", WINDOW);
  // A plain number is no source for a vector, and one failing field makes the whole conversion
  // fail.
  scalar_position.insert("position", 3);
  EXPECT_EQ(kr::FromReflect<WindowMoved>::from_reflect(scalar_position), std::nullopt);

  // That delta may hold no value does not make the field itself optional. Leaving it out fails,
  // while the same struct succeeds once a None variant is added under that name.
  kr::DynamicStruct no_delta;
  no_delta.insert("window", WINDOW);
  no_delta.insert("position", kr::DynamicStruct{});
  EXPECT_EQ(kr::FromReflect<CursorMoved>::from_reflect(no_delta), std::nullopt);
  no_delta.insert("delta", kr::DynamicEnum("None", kr::DynamicVariant()));
  EXPECT_EQ(kr::FromReflect<CursorMoved>::from_reflect(no_delta),
            (CursorMoved{WINDOW, Vec2{0.0F, 0.0F}, std::nullopt}));

  kr::DynamicStruct narrow_factor;
  narrow_factor.insert("window", WINDOW);
  // Widening is refused as well: a float is not accepted for the f64 factor.
  narrow_factor.insert("scale_factor", 2.0F);
  EXPECT_EQ(kr::FromReflect<WindowScaleFactorChanged>::from_reflect(narrow_factor), std::nullopt);

  // None of the four fields in extra is needed here; being a struct is enough for a record without
  // fields.
  EXPECT_TRUE(kr::FromReflect<RequestRedraw>::from_reflect(extra).has_value());
  // The kind is checked even where there is no field to read, so a tuple struct is refused.
  EXPECT_FALSE(kr::FromReflect<RequestRedraw>::from_reflect(kr::DynamicTupleStruct{}).has_value());
  EXPECT_FALSE(kr::FromReflect<CursorLeft>::from_reflect(kr::DynamicTupleStruct{}).has_value());
}

TEST(EventRecords, TryApplyPatchesNamedFieldsAndReportsTheFirstError) {
  WindowResized resized{WINDOW, 1.0F, 2.0F};
  kr::DynamicStruct width_only;
  width_only.insert("width", 3.5F);
  // The record has no field of this name, and try_apply skips it without an error.
  width_only.insert("unknown", 9);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(resized).try_apply(width_only)), "ok");
  EXPECT_EQ(resized, (WindowResized{WINDOW, 3.5F, 2.0F}));
  // The error names the source's kind first and then the target's.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(resized).try_apply(kr::DynamicTupleStruct{})),
            kr::debug_string(
                kr::ApplyError::mismatched_kinds(kr::ReflectKind::TupleStruct, kr::ReflectKind::Struct)));
  // Fields before the failing one keep their new values; later ones are not touched.
  kr::DynamicStruct bad_height;
  // Fields are applied in the order the source lists them, not in the record's order. Width
  // becomes 5.0, height fails because 6.0 is a double, and window is not reached, so it stays
  // WINDOW. In the record's own order, window would already have become OTHER.
  bad_height.insert("width", 5.0F);
  bad_height.insert("height", 6.0);
  bad_height.insert("window", OTHER);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(resized).try_apply(bad_height)),
            kr::debug_string(kr::ApplyError::mismatched_types("f64", "f32")));
  EXPECT_EQ(resized, (WindowResized{WINDOW, 5.0F, 2.0F}));

  WindowFocused focused{WINDOW, false};
  kr::DynamicStruct focus;
  focus.insert("focused", true);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(focused).try_apply(focus)), "ok");
  EXPECT_EQ(focused, (WindowFocused{WINDOW, true}));

  RequestRedraw redraw;
  // Both fields of the source are unknown to RequestRedraw, which still counts as success.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(redraw).try_apply(extra_struct())), "ok");
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(redraw).try_apply(kr::DynamicEnum("A", kr::DynamicVariant()))),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Enum, kr::ReflectKind::Struct)));

  CursorMoved moved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt};
  // The dynamic form of a filled optional is a variant named Some whose payload is a tuple with
  // one item, here itself a dynamic copy of the vector. The patch names delta alone, so the
  // position keeps its value.
  kr::DynamicTuple some_delta;
  some_delta.insert_boxed(kr::as_partial_reflect(Vec2{3.0F, 4.0F}).to_dynamic());
  kr::DynamicStruct delta;
  delta.insert("delta", kr::DynamicEnum("Some", kr::DynamicVariant(std::move(some_delta))));
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(moved).try_apply(delta)), "ok");
  EXPECT_EQ(moved, (CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, Vec2{3.0F, 4.0F}}));
}

TEST(EventRecords, SetTakesOnlyTheSameTypeAndDeltaNamesAreChecked) {
  WindowFocused focused{WINDOW, false};
  // Replaces the whole record, window included, because the box holds the same type.
  auto taken = kr::as_reflect_mut(focused).set(kr::reflect_box(WindowFocused{OTHER, true}));
  EXPECT_TRUE(taken.has_value());
  EXPECT_EQ(focused, (WindowFocused{OTHER, true}));
  // WindowOccluded also pairs a window with a bool, but set converts nothing: another type is
  // refused and the target stays as it was.
  auto refused = kr::as_reflect_mut(focused).set(kr::reflect_box(WindowOccluded{WINDOW, false}));
  ASSERT_FALSE(refused.has_value());
  // The refused value comes back inside the error, so the caller can still use it.
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_window::event::WindowOccluded");
  EXPECT_EQ(focused, (WindowFocused{OTHER, true}));

  // An optional value's variant name that is neither None nor Some is a broken precondition.
  EXPECT_EQ(platform::testing::panic_text([] {
              // Window and position both convert, the empty struct giving a zero vector, which
              // leaves the delta as the one field in question.
              kr::DynamicStruct moved;
              moved.insert("window", WINDOW);
              moved.insert("position", kr::DynamicStruct{});
              moved.insert("delta", kr::DynamicEnum("Maybe", kr::DynamicVariant()));
              (void)kr::FromReflect<CursorMoved>::from_reflect(moved);
            }),
            "<no panic>")
      << "an optional field naming a variant it lacks builds nothing and stops nothing";
}

}  // namespace kelvra_window::event::event_messages_test
