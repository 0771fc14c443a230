/*
 * Checks the reflection data and behaviour of the input focus types: paths, fields, registration
 * records, debug text, equality, conversion and applying. A table of cases holds the expected
 * description of each type next to functions that produce the real one, so a single loop can
 * compare types that share no base. The remaining tests feed hand-built dynamic values to concrete
 * ones. Several reuse one target from step to step, so the order of their statements is part of
 * what they check.
 */
#include "kelvra_input_focus/reflect/autofocus.hpp"
#include "kelvra_input_focus/reflect/directional_navigation.hpp"
#include "kelvra_input_focus/reflect/input_focus.hpp"
#include "kelvra_input_focus/reflect/tab_navigation.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvra_input_focus::focus_reflect_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;

// The names of the records a registration holds, in the order each type inserts them.
std::vector<std::string> records_of(const kr::TypeRegistration& registration) {
  // The order of these checks fixes the order of the names, and the expected lists in `type_cases`
  // have to follow it. A record kind not asked for here goes unnamed, which the comparison with
  // `registration.len()` makes visible.
  std::vector<std::string> names;
  if (registration.contains<kr::ReflectFromPtr>()) names.emplace_back("FromPtr");
  if (registration.contains<kr::ReflectFromReflect>()) names.emplace_back("FromReflect");
  if (registration.contains<kr::ReflectDefault>()) names.emplace_back("Default");
  if (registration.contains<ReflectComponent>()) names.emplace_back("Component");
  if (registration.contains<ReflectResource>()) names.emplace_back("Resource");
  return names;
}

// "name: path" for struct fields, "0: path" for tuple-struct fields.
std::vector<std::string> fields_of(const kr::TypeInfo& info) {
  // Stays empty for a struct without fields, as for `AutoFocus`, and also for a type that is
  // neither a struct nor a tuple struct.
  std::vector<std::string> out;
  if (const kr::StructInfo* s = info.as_struct()) {
    for (const kr::NamedField& f : s->fields())
      out.push_back(std::string(f.name()) + ": " + std::string(f.type_path()));
  } else if (const kr::TupleStructInfo* t = info.as_tuple_struct()) {
    // These fields have no name, so the index takes its place: `TabIndex` gives "0: i32".
    for (const kr::UnnamedField& f : t->fields()) {
      out.push_back(std::to_string(f.index()) + ": " + std::string(f.ty().path()));
    }
  }
  return out;
}

// One row of the table. The strings and lists are the expected values; the functions hide the
// concrete type, so rows for different types fit in one vector.
struct TypeCase {
  std::string type_path;
  std::string short_path;
  std::string module_path;
  kr::ReflectKind kind;
  std::vector<std::string> fields;
  std::vector<std::string> records;
  // The registration this type makes, its static type information, and a try_apply of a value of
  // another kind (an i32) onto a fresh value of the type.
  std::function<kr::TypeRegistration()> registration;
  // Hands out a reference, so the function stored here must itself return a reference and not a
  // copy.
  std::function<const kr::TypeInfo&()> type_info;
  std::function<kr::ApplyResult()> apply_other_kind;
};

// `T` is deduced from `sample`, whose value serves just the failing apply; the registration and
// the type information come from static calls on `T`.
template <class T>
TypeCase type_case(std::string path, std::string short_path, std::string module, kr::ReflectKind kind,
                   std::vector<std::string> fields, std::vector<std::string> records, T sample) {
  // The explicit `-> const kr::TypeInfo&` matters: without it the lambda would return a copy, and
  // the reference handed on by `std::function` would dangle. The last lambda is `mutable` because
  // applying needs a non-const target, and it works on its own captured sample.
  return TypeCase{
      std::move(path),
      std::move(short_path),
      std::move(module),
      kind,
      std::move(fields),
      std::move(records),
      [] { return kr::GetTypeRegistration<T>::get_type_registration(); },
      []() -> const kr::TypeInfo& { return kr::Typed<T>::type_info(); },
      [sample]() mutable { return kr::as_partial_reflect_mut(sample).try_apply(kr::as_partial_reflect(7)); }};
}

// A `std::string` and not a literal, since the table joins it to literals with `+`.
const std::string OPTIONAL_ENTITY = "std::Option<kelvra_ecs::entity::Entity>";

std::vector<TypeCase> type_cases() {
  using kr::ReflectKind;
  // `InputFocusVisible` is the one row without "Default", which is why its conversion fails later
  // when the field is missing. `NavNeighbors` is neither a component nor a resource; it is the
  // value type inside the navigation map.
  return {
      type_case("kelvra_input_focus::InputFocus", "InputFocus", "kelvra_input_focus",
                ReflectKind::TupleStruct, {"0: " + OPTIONAL_ENTITY},
                {"FromPtr", "FromReflect", "Default", "Resource"}, InputFocus{}),
      type_case("kelvra_input_focus::InputFocusVisible", "InputFocusVisible", "kelvra_input_focus",
                ReflectKind::TupleStruct, {"0: bool"}, {"FromPtr", "FromReflect", "Resource"},
                InputFocusVisible{false}),
      type_case("kelvra_input_focus::autofocus::AutoFocus", "AutoFocus", "kelvra_input_focus::autofocus",
                ReflectKind::Struct, {}, {"FromPtr", "FromReflect", "Default", "Component"}, AutoFocus{}),
      type_case("kelvra_input_focus::tab_navigation::TabIndex", "TabIndex",
                "kelvra_input_focus::tab_navigation", ReflectKind::TupleStruct, {"0: i32"},
                {"FromPtr", "FromReflect", "Default", "Component"}, TabIndex{}),
      type_case("kelvra_input_focus::tab_navigation::TabGroup", "TabGroup",
                "kelvra_input_focus::tab_navigation", ReflectKind::Struct, {"order: i32", "modal: bool"},
                {"FromPtr", "FromReflect", "Default", "Component"}, TabGroup{}),
      type_case("kelvra_input_focus::directional_navigation::NavNeighbors", "NavNeighbors",
                "kelvra_input_focus::directional_navigation", ReflectKind::Struct,
                {"neighbors: [" + OPTIONAL_ENTITY + "; 8]"}, {"FromPtr", "FromReflect", "Default"},
                NavNeighbors{}),
      type_case("kelvra_input_focus::directional_navigation::DirectionalNavigationMap",
                "DirectionalNavigationMap", "kelvra_input_focus::directional_navigation", ReflectKind::Struct,
                {"neighbors: kelvra_ecs::entity::hash_map::EntityHashMap<"
                 "kelvra_input_focus::directional_navigation::NavNeighbors>"},
                {"FromPtr", "FromReflect", "Default", "Resource"}, DirectionalNavigationMap{}),
  };
}

TEST(FocusReflection, PathsFieldsRecordsStartUpNodesAndApplyErrors) {
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  // Registers types without naming them here, so a type that is missing from this automatic
  // registration fails the lookup by path below.
  automatic.register_derived_types();
  for (const TypeCase& c : type_cases()) {
    // Adds the type path to each failure message, since the same assertions run for every row.
    SCOPED_TRACE(c.type_path);
    const kr::TypeInfo& info = c.type_info();
    EXPECT_EQ(info.type_path(), c.type_path);
    EXPECT_EQ(info.ty().short_path(), c.short_path);
    // None of these types has type parameters, so the identifier and the short path are the same
    // text.
    EXPECT_EQ(info.ty().ident(), kr::OptionalText(c.short_path));
    EXPECT_EQ(info.ty().module_path(), kr::OptionalText(c.module_path));
    EXPECT_EQ(info.ty().crate_name(), kr::OptionalText(std::string_view("kelvra_input_focus")));
    EXPECT_EQ(info.kind(), c.kind);
    EXPECT_EQ(fields_of(info), c.fields);

    const kr::TypeRegistration registration = c.registration();
    EXPECT_EQ(records_of(registration), c.records);
    // Equal counts rule out a record that `records_of` does not know about.
    EXPECT_EQ(registration.len(), c.records.size());

    // The start-up node registered the type with the same records.
    const kr::TypeRegistration* registered = automatic.get_with_type_path(c.type_path);
    // The registration is dereferenced next, so a missing one has to stop here. This ends the
    // whole test, not just the current row.
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(records_of(*registered), c.records);

    // The kinds are compared before any field is looked at, so even `AutoFocus`, which has no
    // fields to mismatch, refuses the i32.
    const kr::ApplyResult applied = c.apply_other_kind();
    ASSERT_FALSE(applied.has_value());
    // `std::get_if` gives null when the error holds another alternative, so this also checks which
    // error was reported.
    const auto* kinds = std::get_if<kr::ApplyError::MismatchedKinds>(&applied.error().value);
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->from_kind, kr::ReflectKind::Opaque);
    EXPECT_EQ(kinds->to_kind, c.kind);
  }
  // The containers enter as field types.
  for (const char* path :
       {"std::Option<kelvra_ecs::entity::Entity>", "[std::Option<kelvra_ecs::entity::Entity>; 8]",
        "kelvra_ecs::entity::hash_map::EntityHashMap<"
        "kelvra_input_focus::directional_navigation::NavNeighbors>",
        "kelvra_platform::collections::HashMap<kelvra_ecs::entity::Entity, "
        "kelvra_input_focus::directional_navigation::NavNeighbors, "
        "kelvra_ecs::entity::hash::EntityHash>",
        "kelvra_ecs::entity::Entity", "bool", "i32"}) {
    // Looks up nested types that have no row of their own. The navigation map alone leads through
    // `EntityHashMap` and `HashMap` to the entity key and the record, and from there to the array
    // and its optional entity.
    EXPECT_NE(automatic.get_with_type_path(path), nullptr) << path;
  }
}

TEST(FocusReflection, DebugTexts) {
  const Entity entity = Entity::from_index(3);
  // Goes through the reflected view, so the reflected debug text is checked and not some typed
  // printing.
  const auto text = [](const auto& value) { return kr::debug_string(kr::as_partial_reflect(value)); };
  EXPECT_EQ(text(TabIndex{-1}), "TabIndex(-1)");
  EXPECT_EQ(text(TabGroup{}), "TabGroup { order: 0, modal: false }");
  EXPECT_EQ(text(InputFocus{}), "InputFocus(None)");
  EXPECT_EQ(text(InputFocus{entity}), "InputFocus(Some(3v0))");
  EXPECT_EQ(text(InputFocusVisible{true}), "InputFocusVisible(true)");
  // A struct without fields prints its bare name, with no braces.
  EXPECT_EQ(text(AutoFocus{}), "AutoFocus");
  NavNeighbors record;
  record.neighbors[1] = entity;
  EXPECT_EQ(text(record),
            "NavNeighbors { neighbors: [None, Some(3v0), None, None, None, None, None, None] }");
  DirectionalNavigationMap map;
  // A single entry keeps the expected text independent of the hash table's iteration order.
  map.neighbors.emplace(entity, record);
  EXPECT_EQ(
      text(map),
      "DirectionalNavigationMap { neighbors: EntityHashMap({3v0: NavNeighbors { neighbors: [None, Some(3v0), "
      "None, None, None, None, None, None] }}) }");
  EXPECT_EQ(text(DirectionalNavigationMap{}), "DirectionalNavigationMap { neighbors: EntityHashMap({}) }");
}

// `TabIndex` equals just another `TabIndex`, while `TabGroup`, `InputFocus` and `AutoFocus`
// compare field by field and so can equal a dynamic value.
TEST(FocusReflection, OwnEqualityOnlyForTabIndexAndFieldWiseForTheRest) {
  const TabIndex index{3};
  const kr::PartialReflectRef three = kr::as_partial_reflect(index);
  EXPECT_EQ(three.reflect_partial_eq(kr::as_partial_reflect(TabIndex{3})), true);
  EXPECT_EQ(three.reflect_partial_eq(kr::as_partial_reflect(TabIndex{4})), false);
  // The copy also holds 3, but it is a dynamic tuple struct and no `TabIndex`; the bare i32 below
  // fails for the same reason.
  EXPECT_EQ(three.reflect_partial_eq(three.to_dynamic().as_ref()), false);
  EXPECT_EQ(three.reflect_partial_eq(kr::as_partial_reflect(std::int32_t{3})), false);

  const TabGroup group{1, true};
  kr::DynamicStruct both;
  both.insert("order", std::int32_t{1});
  both.insert("modal", true);
  EXPECT_EQ(kr::as_partial_reflect(group).reflect_partial_eq(both), true);
  kr::DynamicStruct order_only;
  order_only.insert("order", std::int32_t{1});
  // The one field present matches, so it is the absent `modal` that makes this unequal.
  EXPECT_EQ(kr::as_partial_reflect(group).reflect_partial_eq(order_only), false);
  kr::DynamicStruct stranger;
  stranger.insert("order", std::int32_t{1});
  stranger.insert("tab", true);
  // Here the number of fields agrees and `order` matches, so the difference has to come from the
  // name `tab`.
  EXPECT_EQ(kr::as_partial_reflect(group).reflect_partial_eq(stranger), false);

  // A field-wise focus equals its own dynamic copy; the marker any struct without fields.
  const InputFocus focus{Entity::from_index(5)};
  EXPECT_EQ(
      kr::as_partial_reflect(focus).reflect_partial_eq(kr::as_partial_reflect(focus).to_dynamic().as_ref()),
      true);
  EXPECT_EQ(kr::as_partial_reflect(AutoFocus{}).reflect_partial_eq(kr::DynamicStruct{}), true);
  // Having no fields does not mean equal to everything: the two extra fields on the other side
  // count.
  EXPECT_EQ(kr::as_partial_reflect(AutoFocus{}).reflect_partial_eq(both), false);
}

// A field that is missing or does not convert takes the type's default if there is one; without a
// default the whole conversion yields nothing. A value of the wrong kind yields nothing in either
// case.
TEST(FocusReflection, ConversionKeepsDefaultsWhereTheTypeHasOne) {
  kr::DynamicStruct modal_only;
  modal_only.insert("modal", true);
  EXPECT_EQ(kr::FromReflect<TabGroup>::from_reflect(modal_only), (TabGroup{0, true}));
  kr::DynamicStruct order_as_bool;
  order_as_bool.insert("order", true);
  // `true` is no i32, so `order` falls back to 0 and the group is still produced.
  EXPECT_EQ(kr::FromReflect<TabGroup>::from_reflect(order_as_bool), (TabGroup{0, false}));
  EXPECT_EQ(kr::FromReflect<TabGroup>::from_reflect(kr::DynamicTupleStruct{}), std::nullopt);

  EXPECT_EQ(kr::FromReflect<TabIndex>::from_reflect(kr::DynamicTupleStruct{}), TabIndex{0});
  EXPECT_EQ(kr::FromReflect<TabIndex>::from_reflect(kr::DynamicStruct{}), std::nullopt);
  EXPECT_EQ(kr::FromReflect<InputFocus>::from_reflect(kr::DynamicTupleStruct{}), InputFocus{});
  // With no default to fall back on, the missing bool cannot be filled in.
  EXPECT_EQ(kr::FromReflect<InputFocusVisible>::from_reflect(kr::DynamicTupleStruct{}), std::nullopt);

  kr::DynamicTupleStruct number;
  number.insert(std::int32_t{4});
  EXPECT_EQ(kr::FromReflect<InputFocusVisible>::from_reflect(number), std::nullopt);
  // The same value that `InputFocusVisible` refuses gives an empty `InputFocus`, because that type
  // does have a default.
  EXPECT_EQ(kr::FromReflect<InputFocus>::from_reflect(number), InputFocus{});
  // The marker has no fields to fill, so the unknown `modal` is ignored; the tuple struct below
  // fails on its kind.
  EXPECT_EQ(kr::FromReflect<AutoFocus>::from_reflect(modal_only), AutoFocus{});
  EXPECT_EQ(kr::FromReflect<AutoFocus>::from_reflect(number), std::nullopt);
}

// A tuple struct whose field 0 is the enum value `variant` with the given payload.
kr::DynamicTupleStruct focus_value(std::string_view variant, std::vector<kr::PartialReflectBox> payload) {
  // Stays an empty tuple when there is no payload, which is the form used for "None".
  kr::DynamicTuple fields;
  for (kr::PartialReflectBox& field : payload) fields.insert_boxed(std::move(field));
  kr::DynamicTupleStruct out;
  out.insert_boxed(kr::partial_reflect_box(kr::DynamicEnum(variant, std::move(fields))));
  return out;
}

// Applying is strict where conversion is lenient: a bad optional value is reported as an error and
// does not turn into an empty focus.
TEST(FocusReflection, ApplyingTheFocusSetsClearsOrReportsTheOptionalEntitysError) {
  const Entity entity = Entity::from_index(9);
  InputFocus focus;
  // Captures `focus` by reference, so each apply starts from the state the previous one left.
  const auto apply = [&](const kr::DynamicTupleStruct& value) {
    return kr::as_partial_reflect_mut(focus).try_apply(value);
  };
  std::vector<kr::PartialReflectBox> some_entity;
  some_entity.push_back(kr::partial_reflect_box(entity));
  ASSERT_TRUE(apply(focus_value("Some", std::move(some_entity))).has_value());
  EXPECT_EQ(focus.entity, entity);
  // With no field 0 there is nothing to apply: the call succeeds and the focus keeps its entity.
  // Clearing takes an explicit "None".
  EXPECT_TRUE(apply(kr::DynamicTupleStruct{}).has_value());
  EXPECT_EQ(focus.entity, entity);
  ASSERT_TRUE(apply(focus_value("None", {})).has_value());
  EXPECT_EQ(focus.entity, std::nullopt);

  struct Case {
    const char* variant;
    bool payload_is_bool;
    bool with_payload;
    std::string error;
  };
  // In order: a payload of the wrong type, a missing payload, an unknown variant, and a known
  // variant in the wrong case, since names are matched exactly.
  const Case cases[] = {
      {"Some", true, true,
       "MismatchedTypes { from_type: \"bool\", to_type: \"kelvra_ecs::entity::Entity\" }"},
      {"Some", false, false, "MissingEnumField { variant_name: \"Some\", field_name: \".0\" }"},
      {"Maybe", false, false,
       "UnknownVariant { enum_name: \"std::Option<kelvra_ecs::entity::Entity>\", variant_name: \"Maybe\" }"},
      {"some", false, false,
       "UnknownVariant { enum_name: \"std::Option<kelvra_ecs::entity::Entity>\", variant_name: \"some\" }"},
  };
  for (const Case& c : cases) {
    std::vector<kr::PartialReflectBox> payload;
    if (c.with_payload) payload.push_back(kr::partial_reflect_box(true));
    const kr::ApplyResult applied = apply(focus_value(c.variant, std::move(payload)));
    ASSERT_FALSE(applied.has_value()) << c.variant;
    EXPECT_EQ(kr::debug_string(applied.error()), c.error);
    // The focus was cleared before the loop, so this shows that a failing "Some" leaves no partly
    // built value behind.
    EXPECT_EQ(focus.entity, std::nullopt);
  }
}

TEST(FocusReflection, TabComponentsApplyByFieldAndStopAtTheFirstBadField) {
  TabGroup group{5, false};
  kr::DynamicStruct patch;
  // Just `modal` changes: `order` is not in the patch and keeps its 5, and the field named
  // `unknown` is skipped without an error.
  patch.insert("modal", true);
  patch.insert("unknown", std::int32_t{1});
  ASSERT_TRUE(kr::as_partial_reflect_mut(group).try_apply(patch).has_value());
  EXPECT_EQ(group, (TabGroup{5, true}));

  kr::DynamicStruct bad;
  bad.insert("order", std::int32_t{8});
  bad.insert("modal", std::int32_t{0});
  const kr::ApplyResult failed = kr::as_partial_reflect_mut(group).try_apply(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(kr::debug_string(failed.error()), "MismatchedTypes { from_type: \"i32\", to_type: \"bool\" }");
  // There is no rollback. `order` was applied before `modal` failed, so {5, true} became {8,
  // true}; a caller that gets an error may hold a partly changed group.
  EXPECT_EQ(group, (TabGroup{8, true}));

  TabIndex index{2};
  kr::DynamicTupleStruct wrong;
  wrong.insert(true);
  ASSERT_FALSE(kr::as_partial_reflect_mut(index).try_apply(wrong).has_value());
  // With a single field there is nothing applied before the failure, so the index keeps its old
  // value.
  EXPECT_EQ(index, TabIndex{2});
  AutoFocus marker;
  // `wrong` is a tuple struct and the marker a struct, so this fails on the kind, not on the bool
  // inside.
  ASSERT_FALSE(kr::as_partial_reflect_mut(marker).try_apply(wrong).has_value());
}

}  // namespace kelvra_input_focus::focus_reflect_test
