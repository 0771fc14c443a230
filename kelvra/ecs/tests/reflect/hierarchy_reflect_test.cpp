/*
 * Pins down how the parent link, the child list and the observer list behave through reflection:
 * names, debug text, equality, applying, conversion, cloning, the written form and the registered
 * records. All three are tuple structs of one field, yet they differ in strictness, and many
 * checks put those differences side by side. Small helpers build entities, lists and dynamic
 * values, and turn results into text so that errors can be compared whole. The serial tests share
 * a fixture that fetches the write and read records from a registry, so registration has to come
 * before either step.
 */
#include "kelvra_ecs/reflect/hierarchy.hpp"

#include "kelvra_ecs/reflect/app_type_registry.hpp"
#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/lifecycle.hpp"
#include "kelvra_ecs/reflect/name.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "reflect/reflect_support.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hierarchy_reflect_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::ObservedBy;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::u64;
using platform::testing::panic_text;

// With the generation left out, e(3) prints as 3v0; with one given, e(5, 1) prints as 5v1.
Entity e(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, kelvra_ecs::EntityGeneration{generation});
}

// Adds the entities one at a time, so the list order is the argument order, which the equality and
// apply checks depend on.
Children children_of(std::initializer_list<Entity> entities) {
  Children children;
  for (const Entity entity : entities) children.add_source(entity);
  return children;
}

std::vector<Entity> listed(const Children& children) { return {children.begin(), children.end()}; }

// A dynamic tuple struct of the given fields.
template <class... Fields>
DynamicTupleStruct tuple_of(Fields... fields) {
  // The comma fold below inserts from left to right, so the first argument becomes field 0, the
  // one these types read.
  DynamicTupleStruct value;
  (value.insert(std::move(fields)), ...);
  return value;
}

// Applies source to target in place and gives "ok" or the error's debug text. Since the target
// really changes, successive calls on one object build on each other.
template <class T>
std::string apply_error(T& target, PartialReflectRef source) {
  auto result = as_reflect_mut(target).as_partial().try_apply(source);
  return result ? "ok" : debug_string(result.error());
}

TEST(EcsHierarchyReflect, PathsAndTypeInformation) {
  struct Expected {
    PartialReflectRef value;
    std::string_view path, ident, module;
    kelvra_reflect::TypeId field;
  };
  // Named locals, because the cases refer to these values and are read after the statement that
  // builds the table has ended.
  const ChildOf child_of(e(1));
  const Children children;
  const ObservedBy observed;
  const std::vector<Expected> cases = {
      {as_partial_reflect(child_of), "kelvra_ecs::hierarchy::ChildOf", "ChildOf", "kelvra_ecs::hierarchy",
       kelvra_reflect::type_id_of<Entity>()},
      {as_partial_reflect(children), "kelvra_ecs::hierarchy::Children", "Children", "kelvra_ecs::hierarchy",
       kelvra_reflect::type_id_of<std::vector<Entity>>()},
      {as_partial_reflect(observed), "kelvra_ecs::observer::distributed_storage::ObservedBy", "ObservedBy",
       "kelvra_ecs::observer::distributed_storage", kelvra_reflect::type_id_of<std::vector<Entity>>()},
  };
  for (const Expected& c : cases) {
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.ident);
    EXPECT_EQ(c.value.type_ident(), c.ident);
    EXPECT_EQ(c.value.module_path(), c.module);
    EXPECT_EQ(c.value.crate_name(), "kelvra_ecs");
    EXPECT_EQ(c.value.reflect_kind(), kelvra_reflect::ReflectKind::TupleStruct);
    // None of the three types offers a reflected hash.
    EXPECT_FALSE(c.value.reflect_hash()) << c.path;
    const auto fields = kelvra_reflect::as_tuple_struct(c.value);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->field_len(), 1u);
    // Index 0 exists and index 1 gives an empty result, so asking past the end is a normal query
    // and not a panic.
    EXPECT_TRUE(fields->field(0));
    EXPECT_FALSE(fields->field(1));
    const kelvra_reflect::TupleStructInfo* info = fields->get_represented_tuple_struct_info();
    // Fatal on failure, because the pointer is dereferenced in the next lines.
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->field_len(), 1u);
    EXPECT_EQ(info->field_at(0)->type_id(), c.field) << c.path;
  }
}

TEST(EcsHierarchyReflect, DebugForms) {
  EXPECT_EQ(debug_string(as_partial_reflect(ChildOf(e(5, 1)))), "ChildOf(5v1)");
  EXPECT_EQ(debug_string(as_partial_reflect(ChildOf(kelvra_ecs::PLACEHOLDER))), "ChildOf(PLACEHOLDER)");
  // Children prints its full path where ChildOf and ObservedBy print the short name, so the
  // expected texts can't follow one pattern.
  EXPECT_EQ(debug_string(as_partial_reflect(children_of({e(3), e(4)}))),
            "kelvra_ecs::hierarchy::Children([3v0, 4v0])");
  EXPECT_EQ(debug_string(as_partial_reflect(ObservedBy{{e(7)}})), "ObservedBy([7v0])");
  EXPECT_EQ(debug_string(as_partial_reflect(ObservedBy{})), "ObservedBy([])");
  // The extra argument selects the spread-out form: the field on its own indented line, followed
  // by a comma.
  EXPECT_EQ(debug_string(as_partial_reflect(ChildOf(e(5, 1))), true), "ChildOf(\n    5v1,\n)");
}

TEST(EcsHierarchyReflect, ChildOfEqualsOnlyAChildOfWithTheSameParent) {
  const ChildOf child_of(e(5, 1));
  const PartialReflectRef value = as_partial_reflect(child_of);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(ChildOf(e(5, 1)))), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(ChildOf(e(5, 2)))), false);
  // The dynamic copy holds the same parent but is not a ChildOf, and that alone makes it unequal.
  // The lists in the next test are compared by structure instead.
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), false);
  // This wraps the very same entity, 5v1, so the difference in type is all that can make the
  // answer false.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(kelvra_ecs::RemovedComponentEntity{e(5, 1)})), false);
}

TEST(EcsHierarchyReflect, TheListsEqualAnyTupleStructOfAnEqualList) {
  const Children children = children_of({e(3), e(4)});
  const PartialReflectRef value = as_partial_reflect(children);
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(children_of({e(3), e(4)}))), true);
  // The same two entities in another order are not equal: the lists compare position by position.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(children_of({e(4), e(3)}))), false);
  // ObservedBy is another type, but it too is a tuple struct with an equal list in field 0, which
  // is enough here.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(ObservedBy{{e(3), e(4)}})), true);
  // Field 0 matches, but the source has two fields against one, so the extra u32 makes it unequal.
  // Applying, in contrast, ignores such extra fields.
  EXPECT_EQ(value.reflect_partial_eq(tuple_of(std::vector<Entity>{e(3), e(4)}, u32{0}).as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(DynamicStruct().as_partial()), false);

  const ObservedBy observed{{e(7)}};
  EXPECT_EQ(
      as_partial_reflect(observed).reflect_partial_eq(as_partial_reflect(observed).to_dynamic().as_ref()),
      true);
}

TEST(EcsHierarchyReflect, ApplyingTakesField0AndIgnoresTheRest) {
  ChildOf child_of(e(1));
  EXPECT_EQ(apply_error(child_of, tuple_of(e(7), u32{3}).as_partial()), "ok");
  EXPECT_EQ(child_of.parent(), e(7));
  // With no field 0 there is nothing to take, so the call succeeds and the parent stays 7 from the
  // step before.
  EXPECT_EQ(apply_error(child_of, DynamicTupleStruct().as_partial()), "ok");
  EXPECT_EQ(child_of.parent(), e(7));
  EXPECT_EQ(apply_error(child_of, DynamicStruct().as_partial()),
            "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
  // The kind is right this time and the field's type is wrong, so the error names types where the
  // previous one named kinds.
  EXPECT_EQ(apply_error(child_of, tuple_of(u64{9}).as_partial()),
            "MismatchedTypes { from_type: \"u64\", to_type: \"kelvra_ecs::entity::Entity\" }");
  // Neither of the two refused applies changed the parent.
  EXPECT_EQ(child_of.parent(), e(7));
  // apply panics where try_apply returns an error; the same error text follows a fixed prefix.
  EXPECT_EQ(panic_text([&] { as_reflect_mut(child_of).as_partial().apply(DynamicStruct().as_partial()); }),
            "unexpected failure result: MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");

  // The list apply: pairwise, then appended; never shortened.
  Children children = children_of({e(1), e(2), e(3)});
  // Elements 0 and 1 become 8 and 9, while element 2 has no counterpart in the source and stays 3.
  EXPECT_EQ(apply_error(children, kelvra_ecs::testing::dynamic_entity_list({e(8), e(9)}).as_partial()), "ok");
  EXPECT_EQ(listed(children), (std::vector<Entity>{e(8), e(9), e(3)}));
  // The first three elements are overwritten in pairs, and the fourth has no partner and is
  // appended.
  EXPECT_EQ(
      apply_error(children, kelvra_ecs::testing::dynamic_entity_list({e(1), e(2), e(3), e(4)}).as_partial()),
      "ok");
  EXPECT_EQ(listed(children), (std::vector<Entity>{e(1), e(2), e(3), e(4)}));
  EXPECT_EQ(apply_error(children, as_partial_reflect(u32{0})),
            "MismatchedKinds { from_kind: Opaque, to_kind: TupleStruct }");

  // The same rule for the observer list: 1 is overwritten by 5, then 6 is appended.
  ObservedBy observed{{e(1)}};
  EXPECT_EQ(apply_error(observed, kelvra_ecs::testing::dynamic_entity_list({e(5), e(6)}).as_partial()), "ok");
  EXPECT_EQ(observed.observers, (std::vector<Entity>{e(5), e(6)}));
}

TEST(EcsHierarchyReflect, BuildingFromReflectedData) {
  using kelvra_reflect::FromReflect;
  // ChildOf: only from a tuple struct whose field 0 is an entity.
  EXPECT_EQ(FromReflect<ChildOf>::from_reflect(tuple_of(e(5, 1), u32{2}).as_partial()), ChildOf(e(5, 1)));
  // A plain u64 is not taken as an entity here, although the written form of ChildOf is such a
  // number.
  EXPECT_FALSE(FromReflect<ChildOf>::from_reflect(tuple_of(u64{5}).as_partial()));
  EXPECT_FALSE(FromReflect<ChildOf>::from_reflect(DynamicTupleStruct().as_partial()));
  EXPECT_FALSE(FromReflect<ChildOf>::from_reflect(DynamicStruct().as_partial()));

  // Children: from any tuple struct, an empty list when field 0 does not convert.
  const std::optional<Children> none = FromReflect<Children>::from_reflect(DynamicTupleStruct().as_partial());
  // A missing field 0 still yields a value, so presence and emptiness are checked separately. A
  // caller can't tell from the result whether the source held an empty list or none.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_empty());
  DynamicList odd;
  // A struct can't become an entity, so the list as a whole does not convert, and Children falls
  // back to an empty list instead of refusing.
  odd.push_box(DynamicStruct().into_box());
  DynamicTupleStruct holding_odd;
  holding_odd.insert_boxed(kelvra_reflect::partial_reflect_box(std::move(odd)));
  const std::optional<Children> unconvertible = FromReflect<Children>::from_reflect(holding_odd.as_partial());
  ASSERT_TRUE(unconvertible);
  EXPECT_TRUE(unconvertible->is_empty());
  EXPECT_EQ(listed(*FromReflect<Children>::from_reflect(
                kelvra_ecs::testing::dynamic_entity_list({e(2), e(1)}).as_partial())),
            (std::vector<Entity>{e(2), e(1)}));
  EXPECT_FALSE(FromReflect<Children>::from_reflect(DynamicStruct().as_partial()));

  // ObservedBy: only when field 0 converts.
  EXPECT_FALSE(FromReflect<ObservedBy>::from_reflect(DynamicTupleStruct().as_partial()));
  // Unlike Children, ObservedBy refuses a source without field 0, so the result is dereferenced
  // only for a list that is known to convert.
  EXPECT_EQ(
      FromReflect<ObservedBy>::from_reflect(kelvra_ecs::testing::dynamic_entity_list({e(4)}).as_partial())
          ->observers,
      (std::vector<Entity>{e(4)}));
}

TEST(EcsHierarchyReflect, ClonesDynamicCopiesAndSet) {
  const Children children = children_of({e(3), e(4)});
  auto clone = as_partial_reflect(children).reflect_clone();
  ASSERT_TRUE(clone);
  // The clone has the concrete type, which the downcast relies on. The dynamic copy further down
  // only represents that type.
  EXPECT_EQ(listed(*clone->as_ref().downcast_ref<Children>()), listed(children));
  EXPECT_EQ(as_partial_reflect(ChildOf(e(2))).reflect_clone()->as_ref().downcast_ref<ChildOf>()->parent(),
            e(2));

  auto dynamic = as_partial_reflect(children).to_dynamic();
  // Compares addresses: the dynamic copy points to the very same type information object as
  // Children itself.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<Children>::type_info());
  const auto field = kelvra_reflect::as_tuple_struct(dynamic.as_ref())->field(0);
  ASSERT_TRUE(field);
  // The copying goes below the top level: the vector in field 0 has become a dynamic list too.
  EXPECT_EQ(field->type_path(), "kelvra_reflect::DynamicList");

  ChildOf child_of(e(1));
  // On a type mismatch set returns the rejected box as its error, so the caller still has the
  // value, and the target keeps its parent.
  auto refused = as_reflect_mut(child_of).set(kelvra_reflect::reflect_box(Children()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_ecs::hierarchy::Children");
  EXPECT_EQ(child_of.parent(), e(1));
  ASSERT_TRUE(as_reflect_mut(child_of).set(kelvra_reflect::reflect_box(ChildOf(e(6)))));
  EXPECT_EQ(child_of.parent(), e(6));
}

// ---- ChildOf's written form ----

// 5v1: generation 1 in the high half, the complement of row index 5 in the low half.
constexpr u64 FIVE_V1 = (u64{1} << 32) | 0xFFFFFFFAull;

// Both directions go through the records that registering ChildOf put in the registry, not through
// functions of ChildOf called directly.
class ChildOfSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { registry.register_type<ChildOf>(); }

  // Looks up ChildOf's record whatever the type of value, so a foreign value is first converted to
  // ChildOf by the record. struct_names decides whether the type name stands before the
  // parentheses.
  [[nodiscard]] std::string written(PartialReflectRef value, bool struct_names = false) const {
    const auto* record =
        registry.get_type_data<kelvra_reflect::ReflectSerialize>(kelvra_reflect::type_id_of<ChildOf>());
    return platform::ron::to_text(record->make_serializable(value).as_serialize(),
                                  {.pretty = false, .struct_names = struct_names})
        .value();
  }
  // Reads one ChildOf and also requires the text to end there, so a good value followed by
  // leftovers counts as a failure.
  [[nodiscard]] platform::serial::Result<kelvra_reflect::ReflectBox> read(std::string_view text) const {
    platform::ron::TextReader reader(text);
    auto value =
        registry.get_type_data<kelvra_reflect::ReflectDeserialize>(kelvra_reflect::type_id_of<ChildOf>())
            ->deserialize(reader);
    // The end check runs only after a successful read, so an earlier error is kept. It is what
    // makes "ChildOf(5))" fail at column 11, just past the ten good characters.
    if (value) {
      if (auto done = reader.finish(); !done) return platform::serial::fail(std::move(done).error());
    }
    return value;
  }

  // Starts with no types, so the records under test are those that registering ChildOf brings.
  TypeRegistry registry = TypeRegistry::empty();
};

TEST_F(ChildOfSerialTest, IsWrittenAsTheNewtypeChildOfAroundTheParentsNumber) {
  const ChildOf child_of(e(5, 1));
  // FIVE_V1 is 4294967296 + 4294967290 = 8589934586, so the text expected here is (8589934586).
  EXPECT_EQ(written(as_partial_reflect(child_of)), "(" + std::to_string(FIVE_V1) + ")");
  const std::string named = written(as_partial_reflect(child_of), true);
  EXPECT_EQ(named, "ChildOf(" + std::to_string(FIVE_V1) + ")");

  auto back = read(named);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(debug_string(back->as_ref().as_partial()), "ChildOf(5v1)");
  // 4294967295 has a zero high half and a low half of all ones, whose complement is 0: index 0,
  // generation 0. The text is read with or without the type name, as this line and the next show.
  EXPECT_EQ(read("(4294967295)")->as_ref().downcast_ref<ChildOf>()->parent(), e(0));
  EXPECT_EQ(read("ChildOf(1)")->as_ref().downcast_ref<ChildOf>()->parent(), kelvra_ecs::PLACEHOLDER);

  // A value of another type that converts is written as the ChildOf it makes.
  EXPECT_EQ(written(tuple_of(e(5, 1)).as_partial()), "(" + std::to_string(FIVE_V1) + ")");
  // A list is not a tuple struct, so no ChildOf can be made from it and writing panics. The
  // message ends with the debug text of the refused value.
  DynamicList list;
  list.push(e(5, 1));
  EXPECT_EQ(panic_text([&] { (void)written(as_partial_reflect(list)); }),
            "FromReflect::from_reflect failed when called on type `kelvra_ecs::hierarchy::ChildOf` with this "
            "value: " +
                debug_string(as_partial_reflect(list)));
}

// Malformed, truncated and hostile texts give the reader's or the entity's
// error, never a crash.
TEST_F(ChildOfSerialTest, EveryOtherInputIsRefused) {
  // The refusal is expected at column 9, the first inner parenthesis, so the depth of 5000 must
  // not matter.
  const std::string deep = "ChildOf(" + std::string(5000, '(') + "1" + std::string(5000, ')') + ")";
  // Positions are line:column, counted from 1. Both 0 and 4294967296 have a zero low half, which
  // no entity may have, whatever the generation in the high half; that error points at the start
  // of the value. A number that can't be read as u64 is reported at its own place, column 9 when
  // the name is written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ChildOf(0)", "1:1: Attempting to deserialize an invalid entity."},
      {"(4294967296)", "1:1: Attempting to deserialize an invalid entity."},
      {"\"5\"", "1:1: invalid type: string \"5\", expected tuple struct ChildOf"},
      {"5", "1:1: invalid type: integer `5`, expected tuple struct ChildOf"},
      {"[5]", "1:1: invalid type: sequence, expected tuple struct ChildOf"},
      {"Parent(5)", "1:1: Expected struct `ChildOf` but found `Parent`"},
      {"ChildOf(-1)", "1:9: invalid value: integer `-1`, expected u64"},
      {"ChildOf(18446744073709551616)", "1:9: invalid value: integer `18446744073709551616`, expected u64"},
      {"ChildOf(\"5\")", "1:9: invalid type: string \"5\", expected u64"},
      {"ChildOf(5, 6)", "1:12: expected `)`"},
      {"ChildOf(", "1:9: unexpected end of text, expected u64"},
      {"ChildOf", "1:8: Expected opening `(` for struct `ChildOf`"},
      {"", "1:1: Expected opening `(` for struct `ChildOf`"},
      {"ChildOf(5))", "1:11: trailing characters"},
      {deep, "1:9: invalid type: sequence, expected u64"},
  };
  for (const auto& [text, message] : cases) {
    auto value = read(text);
    // The label is cut to 20 characters because the nested case is 10010 characters long.
    ASSERT_FALSE(value) << text.substr(0, 20);
    EXPECT_EQ(value.error().to_string(), message) << text.substr(0, 20);
  }
  // Every truncation of a good text.
  const std::string good = "ChildOf(" + std::to_string(FIVE_V1) + ")";
  // The good text has 19 characters, so lengths 0 to 18 are tried, from the empty text to the one
  // that lacks just the closing parenthesis.
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(read(good.substr(0, length))) << good.substr(0, length);
  }
}

// A format that gives tuple structs as sequences: the first element is the parent.
TEST(EcsChildOfVisitor, ReadsASequenceOfTheParentsNumber) {
  // outcome is the debug text of the parsed value on success and the error text on failure; the
  // loop picks the comparison by the status.
  struct Case {
    std::string text;
    std::string outcome;
  };
  // An empty sequence is a length error and gives no placeholder parent. An invalid entity number
  // is reported at the start of the sequence, a wrongly typed element at its own column.
  const std::vector<Case> cases = {
      {"[" + std::to_string(FIVE_V1) + "]", "ChildOf(5v1)"},
      {"[]", "1:2: invalid length 0, expected tuple struct ChildOf with 1 element"},
      {"[0]", "1:1: Attempting to deserialize an invalid entity."},
      {"[\"a\"]", "1:2: invalid type: string \"a\", expected u64"},
      {"[", "1:2: unexpected end of text, expected `]`"},
  };
  for (const Case& c : cases) {
    platform::ron::TextReader reader(c.text);
    kelvra_ecs::ChildOfVisitor visitor;
    // The visitor is handed to read_seq directly, because the ordinary read of a ChildOf refuses
    // bracketed text such as [5].
    auto status = reader.read_seq(visitor);
    if (status) {
      // A good status does not by itself show that the visitor stored a value, so this is checked
      // before the dereference.
      ASSERT_TRUE(visitor.value) << c.text;
      EXPECT_EQ(debug_string(as_partial_reflect(*visitor.value)), c.outcome);
    } else {
      EXPECT_EQ(status.error().to_string(), c.outcome) << c.text;
    }
  }
}

TEST_F(ChildOfSerialTest, TheTypedReaderUsesChildOfsOwnForm) {
  // Starts from the registration and the registry instead of calling the read record itself, and
  // has to accept the same text.
  auto value = kelvra_reflect::read_reflect_text("ChildOf(" + std::to_string(FIVE_V1) + ")",
                                                 *registry.get<ChildOf>(), registry);
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(value->as_ref().reflect_partial_eq(as_partial_reflect(ChildOf(e(5, 1)))), true);
}

// ---- Registrations ----

TEST(EcsHierarchyRegistration, EachCarriesItsRecordsAndRegistersItsFieldTypes) {
  using kelvra_ecs::reflect::ReflectComponent;
  using kelvra_ecs::reflect::ReflectFromWorld;
  using kelvra_ecs::reflect::ReflectMapEntities;
  using kelvra_reflect::ReflectDefault;
  using kelvra_reflect::ReflectDeserialize;
  using kelvra_reflect::ReflectFromPtr;
  using kelvra_reflect::ReflectFromReflect;
  using kelvra_reflect::ReflectSerialize;
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Children>();
  EXPECT_EQ(registry.len(), 3u);  // and the vector of entities, and the entity
  EXPECT_TRUE(registry.contains<std::vector<Entity>>());
  EXPECT_TRUE(registry.contains<Entity>());
  registry.register_type<ObservedBy>();
  registry.register_type<ChildOf>();
  // Two more types, 3 + 2 = 5: their field types, the entity and the vector of entities, are
  // already present and are not counted again.
  EXPECT_EQ(registry.len(), 5u);

  const auto& child_of = *registry.get<ChildOf>();
  EXPECT_TRUE(child_of.contains<ReflectFromPtr>() && child_of.contains<ReflectFromReflect>() &&
              child_of.contains<ReflectComponent>() && child_of.contains<ReflectFromWorld>() &&
              child_of.contains<ReflectSerialize>() && child_of.contains<ReflectDeserialize>());
  EXPECT_FALSE(child_of.contains<ReflectDefault>());
  // There is no separate map record, but the component record has a map_entities of its own, which
  // the end of this test calls.
  EXPECT_FALSE(child_of.contains<ReflectMapEntities>());

  const auto& children = *registry.get<Children>();
  EXPECT_TRUE(children.contains<ReflectFromPtr>() && children.contains<ReflectFromReflect>() &&
              children.contains<ReflectComponent>() && children.contains<ReflectFromWorld>() &&
              children.contains<ReflectDefault>());
  // Children can be built by default or from the world, but unlike ChildOf it has no records for
  // writing or reading it as text.
  EXPECT_FALSE(children.contains<ReflectSerialize>() || children.contains<ReflectDeserialize>() ||
               children.contains<ReflectMapEntities>());
  EXPECT_TRUE(
      children.data<ReflectDefault>()->create_default().as_ref().downcast_ref<Children>()->is_empty());

  const auto& observed = *registry.get<ObservedBy>();
  EXPECT_TRUE(observed.contains<ReflectFromPtr>() && observed.contains<ReflectFromReflect>() &&
              observed.contains<ReflectComponent>());
  // With neither a default nor a world record, a fallback would find no base value for ObservedBy,
  // which leaves its conversion.
  EXPECT_FALSE(observed.contains<ReflectFromWorld>() || observed.contains<ReflectDefault>() ||
               observed.contains<ReflectSerialize>() || observed.contains<ReflectMapEntities>());

  // ObservedBy holds no mapped entities: remapping leaves it as it is.
  ObservedBy watched{{e(1)}};
  // The table would turn 1 into 2 if asked, so the unchanged list and the count of 0 show that the
  // observers were not even looked up.
  kelvra_ecs::testing::TableMapper mapper{{e(1), e(2)}};
  observed.data<ReflectComponent>()->map_entities(as_reflect_mut(watched), mapper);
  EXPECT_EQ(watched.observers, (std::vector<Entity>{e(1)}));
  EXPECT_EQ(mapper.asked, 0);
}

TEST(EcsHierarchyRegistration, TheApplicationRegistryHoldsEveryOwnTypeOnTheStartUpList) {
  // Nothing is registered by hand in this test, so whatever is found below was put there by this
  // constructor.
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  for (const std::string_view path :
       {"kelvra_ecs::name::Name", "kelvra_ecs::hierarchy::ChildOf", "kelvra_ecs::hierarchy::Children",
        "kelvra_ecs::observer::distributed_storage::ObservedBy", "kelvra_ecs::lifecycle::Add",
        "kelvra_ecs::lifecycle::Insert", "kelvra_ecs::lifecycle::Replace", "kelvra_ecs::lifecycle::Remove",
        "kelvra_ecs::lifecycle::Despawn", "kelvra_ecs::lifecycle::RemovedComponentEntity"}) {
    // Looked up by path text, so a type that is still registered but under a changed path fails
    // here too; the label tells which one.
    EXPECT_NE(registry->get_with_type_path(path), nullptr) << path;
  }
  EXPECT_TRUE(registry->contains<platform::base::CowStr>());
}

}  // namespace hierarchy_reflect_test
