/*
 * Checks how the window records behave through reflection: type paths, field lists, debug text,
 * equality, hashing, conversion, patching and registration. Each test wraps a record with
 * as_partial_reflect, or its mutable form, and reads it back through the erased view, while
 * dynamic structs and tuple structs play the untyped input. Two helpers turn type information and
 * debug output into plain strings, so expectations can be written as literals. The tests share no
 * mutable state, and each builds its own values and registries.
 */
#include "kelvra_window/reflect/records.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvra_window::window {
namespace records_reflect_test {

namespace kr = kelvra_reflect;
using ::testing::ElementsAreArray;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Reads the static type information, so no instance of T is needed. Each entry joins name and type
// path, giving for example "close: bool", in the order the field list is walked. A type whose
// information is not of the struct kind yields an empty list, just as a struct without fields
// does.
template <class T>
std::vector<std::string> field_names() {
  std::vector<std::string> out;
  const kr::TypeInfo& info = kr::Typed<T>::type_info();
  if (const kr::StructInfo* s = info.as_struct()) {
    for (const kr::NamedField& field : s->fields()) {
      out.push_back(std::string(field.name()) + ": " + std::string(field.type_path()));
    }
  }
  return out;
}

// The reflected view refers to the caller's value and is used up before the return, so temporaries
// such as WindowResolution{} can be passed directly.
template <class T>
std::string debug_of(const T& value) {
  return kr::debug_string(kr::as_partial_reflect(value));
}

TEST(WindowRecordsReflect, PathsAndFields) {
  EXPECT_EQ(kr::TypePath<WindowResolution>::type_path(), "kelvra_window::window::WindowResolution");
  EXPECT_EQ(kr::TypePath<WindowResolution>::short_type_path(), "WindowResolution");
  EXPECT_EQ(kr::TypePath<WindowResolution>::crate_name(), "kelvra_window");
  EXPECT_EQ(kr::TypePath<WindowResolution>::module_path(), "kelvra_window::window");
  EXPECT_EQ(kr::TypePath<PrimaryWindow>::type_path(), "kelvra_window::window::PrimaryWindow");
  EXPECT_EQ(kr::TypePath<NormalizedWindowRef>::type_path(), "kelvra_window::window::NormalizedWindowRef");
  EXPECT_EQ(kr::TypePath<NormalizedWindowRef>::type_ident(), "NormalizedWindowRef");

  // The order counts here, since ElementsAreArray compares position by position. The expected
  // types are reflection paths and not C++ spellings, so an optional float shows as
  // std::Option<f32>.
  EXPECT_THAT(field_names<WindowResolution>(),
              ElementsAreArray({"physical_width: u32", "physical_height: u32",
                                "scale_factor_override: std::Option<f32>", "scale_factor: f32"}));
  EXPECT_THAT(field_names<WindowResizeConstraints>(),
              ElementsAreArray({"min_width: f32", "min_height: f32", "max_width: f32", "max_height: f32"}));
  EXPECT_THAT(field_names<EnabledButtons>(),
              ElementsAreArray({"minimize: bool", "maximize: bool", "close: bool"}));
  EXPECT_THAT(field_names<InternalWindowState>(),
              ElementsAreArray({"minimize_request: std::Option<bool>", "maximize_request: std::Option<bool>",
                                "drag_move_request: bool",
                                "drag_resize_request: std::Option<kelvra_math::compass::CompassOctant>",
                                "physical_cursor_position: std::Option<vecmath::DVec2>"}));
  EXPECT_THAT(field_names<PrimaryWindow>(), ::testing::IsEmpty());
  // The reference is a tuple struct, so its information comes from as_tuple_struct and its single
  // field is found by position. The two fatal checks guard the pointer and the index used after
  // them.
  const kr::TupleStructInfo* reference = kr::Typed<NormalizedWindowRef>::type_info().as_tuple_struct();
  ASSERT_NE(reference, nullptr);
  ASSERT_EQ(reference->fields().size(), 1U);
  EXPECT_EQ(reference->fields()[0].type_path(), "kelvra_ecs::entity::Entity");

  const InternalWindowState state;
  // Positions count from zero, so 2 is the third field. The record has five fields, which makes 5
  // the first position past the end; both lookups answer that with nullopt.
  EXPECT_EQ(kr::as_struct(kr::as_partial_reflect(state))->name_at(2), "drag_move_request");
  EXPECT_EQ(kr::as_struct(kr::as_partial_reflect(state))->name_at(5), std::nullopt);
  EXPECT_EQ(kr::as_struct(kr::as_partial_reflect(state))->field_at(5), std::nullopt);
}

TEST(WindowRecordsReflect, DebugTextsAreTheRecordsOwn) {
  EXPECT_EQ(debug_of(WindowResolution{}),
            "WindowResolution { physical_width: 1280, physical_height: 720, scale_factor_override: None, "
            "scale_factor: 1.0 }");
  // The override is the only field changed. An empty optional prints as None and a filled one
  // wraps its value, so 1.25F becomes Some(1.25).
  WindowResolution overridden;
  overridden.scale_factor_override = 1.25F;
  EXPECT_EQ(debug_of(overridden),
            "WindowResolution { physical_width: 1280, physical_height: 720, scale_factor_override: "
            "Some(1.25), scale_factor: 1.0 }");
  EXPECT_EQ(
      debug_of(WindowResizeConstraints{}),
      "WindowResizeConstraints { min_width: 180.0, min_height: 120.0, max_width: inf, max_height: inf }");
  // Covers the float forms that are easy to get wrong: NaN, a negative infinity, a 32-bit 0.1 that
  // must not show extra digits from widening, and 1e20, which prints in exponent form without a
  // trailing ".0".
  EXPECT_EQ(debug_of(WindowResizeConstraints{NaN, 0.1F, -std::numeric_limits<float>::infinity(), 1e20F}),
            "WindowResizeConstraints { min_width: NaN, min_height: 0.1, max_width: -inf, max_height: 1e20 }");
  EXPECT_EQ(debug_of(EnabledButtons{true, true, false}),
            "EnabledButtons { minimize: true, maximize: true, close: false }");
  InternalWindowState state;
  state.minimize_request = true;
  state.drag_resize_request = kelvra_math::CompassOctant::NorthWest;
  state.physical_cursor_position = vecmath::DVec2{3.0, 4.5};
  EXPECT_EQ(debug_of(state),
            "InternalWindowState { minimize_request: Some(true), maximize_request: None, drag_move_request: "
            "false, drag_resize_request: Some(NorthWest), physical_cursor_position: Some(DVec2(3.0, 4.5)) }");
  EXPECT_EQ(debug_of(PrimaryWindow{}), "PrimaryWindow");
  // An entity prints as its index, then "v", then its generation, so index 5 with generation 1
  // gives 5v1.
  EXPECT_EQ(debug_of(NormalizedWindowRef{kelvra_ecs::Entity::from_index(5, kelvra_ecs::EntityGeneration{1})}),
            "NormalizedWindowRef(5v1)");
  // The plain types' own debug goes the same way.
  std::string out;
  // The formatter writes into the string it was built on, so out holds the text once debug has
  // succeeded.
  kr::Formatter f(out);
  ASSERT_TRUE(EnabledButtons{}.debug(f).has_value());
  EXPECT_EQ(out, "EnabledButtons { minimize: true, maximize: true, close: true }");
}

TEST(WindowRecordsReflect, EqualityIsTheRecordsOwnAndHashIsNone) {
  const WindowResolution resolution;
  // The dynamic form carries the same field values as the record but is another type. The record's
  // own equality wants the same type on both sides, so the answer is false here and true for a
  // second WindowResolution below.
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(resolution).to_dynamic();
  EXPECT_EQ(kr::as_partial_reflect(resolution).reflect_partial_eq(dynamic.as_ref()), false);
  EXPECT_EQ(kr::as_partial_reflect(resolution).reflect_partial_eq(kr::as_partial_reflect(WindowResolution{})),
            true);
  // NaN differs from itself, so a record full of NaN is unequal even when compared with the very
  // same object. A shortcut that compared addresses first would break this.
  const WindowResizeConstraints nan{NaN, NaN, NaN, NaN};
  EXPECT_EQ(kr::as_partial_reflect(nan).reflect_partial_eq(kr::as_partial_reflect(nan)), false);
  EXPECT_EQ(
      kr::as_partial_reflect(PrimaryWindow{}).reflect_partial_eq(kr::as_partial_reflect(PrimaryWindow{})),
      true);
  // Both sides are structs without fields, yet they differ, because the dynamic struct is not a
  // PrimaryWindow.
  EXPECT_EQ(kr::as_partial_reflect(PrimaryWindow{}).reflect_partial_eq(kr::DynamicStruct{}), false);

  EXPECT_EQ(kr::as_partial_reflect(resolution).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(WindowResizeConstraints{}).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(EnabledButtons{}).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(InternalWindowState{}).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(PrimaryWindow{}).reflect_hash(), std::nullopt);
  // The entity reference is the one record here with a hash. Equal entities must hash alike, so a
  // and b both use index 4, while c uses 5 to show that the index takes part.
  const NormalizedWindowRef a{kelvra_ecs::Entity::from_index(4)};
  const NormalizedWindowRef b{kelvra_ecs::Entity::from_index(4)};
  const NormalizedWindowRef c{kelvra_ecs::Entity::from_index(5)};
  // Checked first because two missing hashes would also compare equal in the next check.
  ASSERT_TRUE(kr::as_partial_reflect(a).reflect_hash().has_value());
  EXPECT_EQ(kr::as_partial_reflect(a).reflect_hash(), kr::as_partial_reflect(b).reflect_hash());
  EXPECT_NE(kr::as_partial_reflect(a).reflect_hash(), kr::as_partial_reflect(c).reflect_hash());
  EXPECT_EQ(kr::as_partial_reflect(a).reflect_partial_eq(kr::as_partial_reflect(b)), true);
  EXPECT_EQ(kr::as_partial_reflect(a).reflect_partial_eq(kr::as_partial_reflect(c)), false);
}

TEST(WindowRecordsReflect, ConversionStartsFromTheDefault) {
  // Conversion starts from a default record and overwrites the fields it finds by name. Only
  // scale_factor matches, going from 1.0 to 2.0; "unknown" is passed over and the other fields
  // keep their defaults.
  kr::DynamicStruct scale;
  scale.insert("scale_factor", 2.0F);
  scale.insert("unknown", 3U);
  WindowResolution expected;
  expected.scale_factor = 2.0F;
  EXPECT_EQ(kr::FromReflect<WindowResolution>::from_reflect(scale), expected);

  // A 64-bit float is not a 32-bit one: the default stays.
  kr::DynamicStruct wide;
  // The literal 5.0 is a double, so min_width stays at 180.0, while 600.0F has the right type and
  // replaces the infinite max_height. A mistyped field does not fail the conversion as a whole.
  wide.insert("min_width", 5.0);
  wide.insert("max_height", 600.0F);
  WindowResizeConstraints limits;
  limits.max_height = 600.0F;
  EXPECT_EQ(kr::FromReflect<WindowResizeConstraints>::from_reflect(wide), limits);

  // An empty struct is still of the right kind and gives the default record. A bare number is of
  // the wrong kind and gives no value at all.
  EXPECT_EQ(kr::FromReflect<EnabledButtons>::from_reflect(kr::DynamicStruct{}), EnabledButtons{});
  EXPECT_EQ(kr::FromReflect<EnabledButtons>::from_reflect(kr::as_partial_reflect(3U)), std::nullopt);
  // PrimaryWindow has no fields to read, so only the kind decides: the struct converts although
  // its entries match nothing, and a tuple struct is refused.
  EXPECT_TRUE(kr::FromReflect<PrimaryWindow>::from_reflect(scale).has_value());
  EXPECT_FALSE(kr::FromReflect<PrimaryWindow>::from_reflect(kr::DynamicTupleStruct{}).has_value());

  kr::DynamicTupleStruct entity;
  entity.insert(kelvra_ecs::Entity::from_index(8));
  EXPECT_EQ(kr::FromReflect<NormalizedWindowRef>::from_reflect(entity),
            NormalizedWindowRef{kelvra_ecs::Entity::from_index(8)});
  // The reference has no default to fall back on, so its entity must be present and of the right
  // type. An empty tuple struct, a u32 in place of the entity and a named struct each give no
  // value.
  EXPECT_EQ(kr::FromReflect<NormalizedWindowRef>::from_reflect(kr::DynamicTupleStruct{}), std::nullopt);
  kr::DynamicTupleStruct number;
  number.insert(8U);
  EXPECT_EQ(kr::FromReflect<NormalizedWindowRef>::from_reflect(number), std::nullopt);
  EXPECT_EQ(kr::FromReflect<NormalizedWindowRef>::from_reflect(kr::DynamicStruct{}), std::nullopt);
}

TEST(WindowRecordsReflect, ApplyTakesFieldsByNameAndStopsAtTheFirstError) {
  EnabledButtons buttons;
  kr::DynamicStruct patch;
  patch.insert("close", false);
  patch.insert("unknown", 1U);
  // Entries the record has no field for are skipped without an error, so the patch succeeds and
  // only close changes.
  ASSERT_TRUE(kr::as_partial_reflect_mut(buttons).try_apply(patch).has_value());
  EXPECT_EQ(buttons, (EnabledButtons{true, true, false}));

  // Not a struct: refused, nothing changed.
  auto wrong_kind = kr::as_partial_reflect_mut(buttons).try_apply(kr::DynamicTupleStruct{});
  ASSERT_FALSE(wrong_kind.has_value());
  EXPECT_EQ(wrong_kind.error().message(), "attempted to apply `tuple struct` to `struct`");

  // The fields before the failing one keep their new values.
  WindowResolution resolution;
  kr::DynamicStruct bad;
  bad.insert("physical_width", 640U);
  // The literal 480 is an i32 where the field is a u32. Applying reports this mismatch, while
  // from_reflect falls back to the default. The width is already 640 by then, the height stays at
  // 720, and scale_factor, inserted later, is not reached and stays at 1.0.
  bad.insert("physical_height", 480);
  bad.insert("scale_factor", 3.0F);
  auto failed = kr::as_partial_reflect_mut(resolution).try_apply(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "`i32` is not `u32`");
  EXPECT_EQ(resolution.physical_width, 640U);
  EXPECT_EQ(resolution.physical_height, 720U);
  EXPECT_EQ(resolution.scale_factor, 1.0F);

  NormalizedWindowRef reference{kelvra_ecs::Entity::from_index(1)};
  kr::DynamicTupleStruct two;
  // The first element replaces the entity. The second has no matching field and is ignored, so the
  // extra number causes no error.
  two.insert(kelvra_ecs::Entity::from_index(2));
  two.insert(5U);
  ASSERT_TRUE(kr::as_partial_reflect_mut(reference).try_apply(two).has_value());
  EXPECT_EQ(reference.entity, kelvra_ecs::Entity::from_index(2));
  EXPECT_FALSE(kr::as_partial_reflect_mut(reference).try_apply(kr::DynamicStruct{}).has_value());
}

TEST(WindowRecordsReflect, RegistrationsAndStartUpNodes) {
  // One expected registration. The records count is the number of type data entries attached to
  // the type, and the two flags say which optional entries are among them.
  struct Case {
    const kr::TypeRegistration* registration;
    std::size_t records;
    bool component;
    bool has_default;
  };
  // The registry is filled before the table is built, because the table stores the pointers that
  // its lookups return.
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  const Case cases[] = {
      {automatic.get<WindowResolution>(), 3, false, true},
      {automatic.get<WindowResizeConstraints>(), 3, false, true},
      {automatic.get<EnabledButtons>(), 3, false, true},
      {automatic.get<InternalWindowState>(), 3, false, true},
      {automatic.get<PrimaryWindow>(), 4, true, true},
      {automatic.get<NormalizedWindowRef>(), 2, false, false},
  };
  // The null check must come before the trace, which already reads the path through the pointer.
  for (const Case& c : cases) {
    ASSERT_NE(c.registration, nullptr);
    SCOPED_TRACE(std::string(c.registration->type_path()));
    // ReflectFromPtr and ReflectFromReflect make two entries. A default adds a third, and the
    // component entry makes four for PrimaryWindow, whereas the entity reference has neither and
    // stays at two.
    EXPECT_EQ(c.registration->len(), c.records);
    EXPECT_TRUE(c.registration->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(c.registration->contains<kr::ReflectFromReflect>());
    EXPECT_EQ(c.registration->contains<kelvra_ecs::reflect::ReflectComponent>(), c.component);
    EXPECT_EQ(c.registration->contains<kr::ReflectDefault>(), c.has_default);
  }
  // Makes the default value knowing only the type's id, then checks it by its text, since the box
  // hides the concrete type.
  const kr::ReflectDefault* made =
      automatic.get_type_data<kr::ReflectDefault>(kr::type_id_of<WindowResizeConstraints>());
  ASSERT_NE(made, nullptr);
  const kr::ReflectBox value = made->create_default();
  EXPECT_EQ(
      kr::debug_string(value.as_partial()),
      "WindowResizeConstraints { min_width: 180.0, min_height: 120.0, max_width: inf, max_height: inf }");

  // Registering one record must bring in its field types, and the types inside those, so both the
  // optional bool and bool itself can be found by path.
  kr::TypeRegistry state = kr::TypeRegistry::empty();
  state.register_type<InternalWindowState>();
  for (const char* path : {"std::Option<bool>", "bool", "std::Option<kelvra_math::compass::CompassOctant>",
                           "kelvra_math::compass::CompassOctant", "std::Option<vecmath::DVec2>"}) {
    EXPECT_NE(state.get_with_type_path(path), nullptr) << path;
  }
}

}  // namespace records_reflect_test
}  // namespace kelvra_window::window
