/*
 * Checks how entity ids, their rows and generations, the hasher marker, entity sets and entity
 * arrays behave when handled through the reflection layer instead of their own types. Small
 * helpers build concrete or dynamic values, and the tests pass them through reflected views to
 * apply, compare, hash, clone, convert and look up, mostly comparing debug or error text.
 * Operations that stop the program run inside panic_text, which gives the message back as a
 * string. Later tests check what registration records for each type, then use a fixture with a
 * registry holding the entity type to write ids as numbers and read them back.
 */
#include "kelvra_ecs/reflect/entity.hpp"

#include "kelvra_ecs/reflect/app_type_registry.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace entity_reflect_test {

using kelvra_ecs::Entity;
using kelvra_ecs::EntityGeneration;
using kelvra_ecs::EntityHash;
using kelvra_ecs::EntityHashSet;
using kelvra_ecs::EntityRow;
using kelvra_ecs::PLACEHOLDER;
using kelvra_ecs::reflect::EntitySet;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::as_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicSet;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::u64;
using platform::testing::panic_text;

constexpr const char* ENTITY_PATH = "kelvra_ecs::entity::Entity";
// The composed path spells out the full path of both arguments, hasher included, although the type
// information lists just the value type as a generic parameter.
constexpr const char* SET_PATH =
    "kelvra_platform::collections::HashSet<kelvra_ecs::entity::Entity, kelvra_ecs::entity::hash::EntityHash>";

// Generation defaults to 0, so entity(1) prints as "1v0" and entity(5, 1) as "5v1". The expected
// texts below rely on this.
Entity entity(u32 index, u32 generation = 0) {
  return Entity::from_index(index, EntityGeneration{generation});
}

// Success becomes "ok", so a test that expects an error shows a readable text difference if the
// apply succeeds.
std::string error_text(const ApplyResult& result) { return result ? "ok" : debug_string(result.error()); }

// Builds the type-erased counterpart of a set. Tests use it as a source that has the right kind
// but is not the concrete EntitySet.
DynamicSet dynamic_set(std::initializer_list<Entity> entities) {
  DynamicSet out;
  for (const Entity e : entities) out.insert(e);
  return out;
}

// Keeps the given order and any duplicates, unlike the set helpers. It serves both as a list
// source and as a value of the wrong kind for set and struct targets.
DynamicList dynamic_list(std::initializer_list<Entity> entities) {
  DynamicList out;
  for (const Entity e : entities) out.push(e);
  return out;
}

EntitySet entity_set(std::initializer_list<Entity> entities) { return EntitySet(entities); }

// Filled by insertion, so an entity given twice is held once.
EntityHashSet hash_set(std::initializer_list<Entity> entities) {
  EntityHashSet out;
  for (const Entity e : entities) out.insert(e);
  return out;
}

// The debug texts of a set's values, whatever its order.
std::multiset<std::string> members(PartialReflectRef set) {
  // A multiset makes the comparison independent of hash order and still shows a value that the
  // iterator yields twice.
  std::multiset<std::string> out;
  // The result of as_set is used without a check, so callers must pass a value of set kind,
  // concrete or dynamic.
  kelvra_reflect::SetIter values = kelvra_reflect::as_set(set)->iter();
  while (std::optional<PartialReflectRef> value = values.next()) out.insert(debug_string(*value));
  return out;
}

std::string hex_debug(PartialReflectRef value) {
  std::string out;
  // The formatter appends to out, so out has to be declared first and outlive it.
  kelvra_reflect::Formatter f(out, false,
                              kelvra_reflect::FormatOptions{}.with_hex(kelvra_reflect::HexDebug::Lower));
  (void)value.debug(f);
  return out;
}

// ---- Paths and type information ----

TEST(EntityReflect, TypePathsOfTheSevenTypes) {
  // The table below stores reflected references, not copies, so each value needs a named local
  // that lives until the loop ends.
  const Entity id = entity(1);
  const EntityRow row = EntityRow::from_index(1);
  const EntityGeneration generation{};
  const EntityHash hash;
  const EntityHashSet hashes;
  const EntitySet set;
  const std::vector<Entity> array;
  struct Case {
    PartialReflectRef value;
    std::string path, short_path, ident, crate, module;
  };
  // Each row lists full path, short path, ident, crate and module. The short path strips modules
  // from the arguments as well, giving "HashSet<Entity, EntityHash>", while the ident drops the
  // arguments altogether and leaves "HashSet". For the vector, crate and module are both "std".
  const Case cases[] = {
      {as_partial_reflect(id), ENTITY_PATH, "Entity", "Entity", "kelvra_ecs", "kelvra_ecs::entity"},
      {as_partial_reflect(row), "kelvra_ecs::entity::EntityRow", "EntityRow", "EntityRow", "kelvra_ecs",
       "kelvra_ecs::entity"},
      {as_partial_reflect(generation), "kelvra_ecs::entity::EntityGeneration", "EntityGeneration",
       "EntityGeneration", "kelvra_ecs", "kelvra_ecs::entity"},
      {as_partial_reflect(hash), "kelvra_ecs::entity::hash::EntityHash", "EntityHash", "EntityHash",
       "kelvra_ecs", "kelvra_ecs::entity::hash"},
      {as_partial_reflect(hashes), "kelvra_ecs::entity::hash_set::EntityHashSet", "EntityHashSet",
       "EntityHashSet", "kelvra_ecs", "kelvra_ecs::entity::hash_set"},
      {as_partial_reflect(set), SET_PATH, "HashSet<Entity, EntityHash>", "HashSet", "kelvra_platform",
       "kelvra_platform::collections"},
      {as_partial_reflect(array), "std::Vec<kelvra_ecs::entity::Entity>", "Vec<Entity>", "Vec", "std", "std"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.type_path(), c.path);
    EXPECT_EQ(c.value.short_type_path(), c.short_path) << c.path;
    EXPECT_EQ(c.value.type_ident(), c.ident) << c.path;
    EXPECT_EQ(c.value.crate_name(), c.crate) << c.path;
    EXPECT_EQ(c.value.module_path(), c.module) << c.path;
    EXPECT_FALSE(c.value.is_dynamic()) << c.path;
    EXPECT_TRUE(c.value.try_as_reflect().has_value()) << c.path;
    // The composed paths are built once: every call answers the same text.
    EXPECT_EQ(c.value.type_path().data(), c.value.type_path().data()) << c.path;
    // Addresses are compared, so both routes must lead to the same type information object and not
    // merely to equal contents.
    EXPECT_EQ(&c.value.try_as_reflect()->reflect_type_info(), c.value.get_represented_type_info()) << c.path;
    EXPECT_EQ(c.value.get_represented_type_info()->type_path(), c.path);
  }
}

TEST(EntityReflect, TypeInformationOfEachKind) {
  using kelvra_reflect::type_id_of;
  using kelvra_reflect::Typed;
  // The three id types are opaque: reflection shows no fields, which is why later tests find that
  // they apply and convert as whole values.
  for (const TypeInfo* info :
       {&Typed<Entity>::type_info(), &Typed<EntityRow>::type_info(), &Typed<EntityGeneration>::type_info()}) {
    ASSERT_NE(info->as_opaque(), nullptr) << info->type_path();
    EXPECT_TRUE(info->as_opaque()->generics().is_empty());
  }

  // The hasher counts as a struct with zero fields and not as an opaque value. That decides which
  // sources it accepts when applied.
  const kelvra_reflect::StructInfo* hash = Typed<EntityHash>::type_info().as_struct();
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->field_len(), 0u);
  EXPECT_TRUE(hash->field_indices().empty());
  EXPECT_TRUE(hash->generics().is_empty());

  // The hash set is a tuple struct whose single field is the entity set. The field's type
  // information must be the very object that Typed<EntitySet> answers, so a walk from the outer
  // type reaches the shared description.
  const kelvra_reflect::TupleStructInfo* hashes = Typed<EntityHashSet>::type_info().as_tuple_struct();
  ASSERT_NE(hashes, nullptr);
  ASSERT_EQ(hashes->field_len(), 1u);
  EXPECT_EQ(hashes->field_at(0)->index(), 0u);
  EXPECT_EQ(hashes->field_at(0)->type_id(), type_id_of<EntitySet>());
  EXPECT_EQ(hashes->field_at(0)->type_path(), SET_PATH);
  EXPECT_EQ(hashes->field_at(0)->type_info(), &Typed<EntitySet>::type_info());
  EXPECT_TRUE(hashes->generics().is_empty());

  const kelvra_reflect::SetInfo* set = Typed<EntitySet>::type_info().as_set();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->ty().path(), SET_PATH);
  EXPECT_EQ(set->value_ty().id(), type_id_of<Entity>());
  ASSERT_EQ(set->generics().len(), 1u);  // the hasher is no parameter
  EXPECT_EQ(set->generics().get(0)->name(), "V");
  EXPECT_EQ(set->generics().get(0)->ty().id(), type_id_of<Entity>());
  // std::get also requires the parameter to be held as a type parameter; any other alternative
  // would throw here and fail the test.
  EXPECT_FALSE(std::get<kelvra_reflect::TypeParamInfo>(set->generics().get(0)->value).default_ty.has_value());

  // A vector of entities is described as a list with one parameter named "T", and its item
  // information points at the entity's own description.
  const kelvra_reflect::ListInfo* array = Typed<std::vector<Entity>>::type_info().as_list();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->item_ty().id(), type_id_of<Entity>());
  EXPECT_EQ(array->item_info(), &Typed<Entity>::type_info());
  ASSERT_EQ(array->generics().len(), 1u);
  EXPECT_EQ(array->generics().get(0)->name(), "T");
}

// ---- The entity, its row and its generation ----

TEST(EntityReflect, DebugFormsOfTheIdValues) {
  const Entity five_one = entity(5, 1);
  const Entity zero = entity(0);
  const EntityRow row = EntityRow::from_index(255);
  const EntityGeneration generation{26};
  struct Case {
    PartialReflectRef value;
    std::string debug, hex;
  };
  // The row and the generation show whether the hex option arrives: 255 becomes ff and 26 becomes
  // 1a. The digits of 5v1 and 0v0 read the same in both bases, and the placeholder prints its name
  // in place of numbers.
  const Case cases[] = {
      {as_partial_reflect(five_one), "5v1", "5v1"},
      {as_partial_reflect(PLACEHOLDER), "PLACEHOLDER", "PLACEHOLDER"},
      {as_partial_reflect(zero), "0v0", "0v0"},
      {as_partial_reflect(row), "EntityRow(255)", "EntityRow(ff)"},
      {as_partial_reflect(generation), "EntityGeneration(26)", "EntityGeneration(1a)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_string(c.value), c.debug);
    EXPECT_EQ(hex_debug(c.value), c.hex);
  }
  // The pretty form puts the value on its own line, indented by four spaces and followed by a
  // comma.
  EXPECT_EQ(debug_string(as_partial_reflect(row), true), "EntityRow(\n    255,\n)");
}

// The ids a and later share row 3 and differ in generation, 1 against 2. Their rows must therefore
// compare equal while the entities, the generations and the entity hashes must not.
TEST(EntityReflect, EqualityAndHashUseAllTheBits) {
  const Entity a = entity(3, 1);
  const Entity same = entity(3, 1);
  const Entity later = entity(3, 2);
  const EntityRow row = a.row;
  const EntityGeneration generation = a.generation;

  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(same)), true);
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(later)), false);
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(row)), false);
  EXPECT_EQ(as_partial_reflect(row).reflect_partial_eq(as_partial_reflect(later.row)), true);
  EXPECT_EQ(as_partial_reflect(generation).reflect_partial_eq(as_partial_reflect(later.generation)), false);
  // The number is 1 on both sides, so the type alone makes them unequal.
  EXPECT_EQ(as_partial_reflect(generation).reflect_partial_eq(as_partial_reflect(u32{1})), false);
  // A list that holds the same entity is still a value of another kind, and the answer is a plain
  // false instead of an empty result.
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(dynamic_list({a}).as_list().as_partial()), false);

  // The fixed-seed hasher fed the type id and the 64 bits: the same in every run.
  kelvra_reflect::ReflectHasher by_hand;
  // The type id has to go in before the bits. Feeding the same parts in another order would give
  // the hasher a different sequence from the one reflect_hash uses.
  by_hand.write_type_id(kelvra_reflect::type_id_of<Entity>());
  by_hand.write_u64(a.to_u64());
  EXPECT_EQ(as_partial_reflect(a).reflect_hash(), by_hand.finish());
  EXPECT_EQ(as_partial_reflect(a).reflect_hash(), as_partial_reflect(same).reflect_hash());
  EXPECT_NE(as_partial_reflect(a).reflect_hash(), as_partial_reflect(later).reflect_hash());
  // Row and generation hash their 32 bits after their own type ids.
  ASSERT_TRUE(as_partial_reflect(row).reflect_hash().has_value());
  // The generation is built from the row's stored number, so both values carry the same 32 bits
  // and the type id is what separates the hashes.
  EXPECT_NE(as_partial_reflect(row).reflect_hash(),
            as_partial_reflect(EntityGeneration{row.stored}).reflect_hash());
  EXPECT_EQ(as_partial_reflect(generation).reflect_hash(),
            as_partial_reflect(EntityGeneration{1}).reflect_hash());
  EXPECT_NE(as_partial_reflect(generation).reflect_hash(),
            as_partial_reflect(later.generation).reflect_hash());
}

// Id values are replaced as a whole and only by a value of the same type. On a mismatch, try_apply
// returns an error that names the source type first and the target type second, while apply stops
// the program with the same error text behind a fixed prefix.
TEST(EntityReflect, IdValuesApplyAndConvertOnlyFromTheirOwnType) {
  Entity target = entity(1);
  EntityRow row = EntityRow::from_index(2);
  EntityGeneration generation{3};
  const Entity source = entity(7, 4);

  EXPECT_EQ(error_text(as_partial_reflect_mut(target).try_apply(as_partial_reflect(source.row))),
            "MismatchedTypes { from_type: \"kelvra_ecs::entity::EntityRow\", to_type: "
            "\"kelvra_ecs::entity::Entity\" }");
  // The refused apply must leave the target as it was.
  EXPECT_EQ(target, entity(1));
  EXPECT_EQ(error_text(as_partial_reflect_mut(row).try_apply(as_partial_reflect(source))),
            "MismatchedTypes { from_type: \"kelvra_ecs::entity::Entity\", to_type: "
            "\"kelvra_ecs::entity::EntityRow\" }");
  // A plain u32 is refused even though a generation is built from one: reflection does not wrap or
  // unwrap numbers.
  EXPECT_EQ(error_text(as_partial_reflect_mut(generation).try_apply(as_partial_reflect(u32{4}))),
            "MismatchedTypes { from_type: \"u32\", to_type: \"kelvra_ecs::entity::EntityGeneration\" }");
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(target).apply(as_partial_reflect(u32{4})); }),
            "unexpected failure result: MismatchedTypes { from_type: \"u32\", to_type: "
            "\"kelvra_ecs::entity::Entity\" }");

  as_partial_reflect_mut(target).apply(as_partial_reflect(source));
  EXPECT_EQ(target, source);
  ASSERT_TRUE(as_partial_reflect_mut(row).try_apply(as_partial_reflect(source.row)));
  EXPECT_EQ(row, source.row);
  ASSERT_TRUE(as_partial_reflect_mut(generation).try_apply(as_partial_reflect(source.generation)));
  EXPECT_EQ(generation, source.generation);

  // Copies, never conversions: a dynamic value or another id type gives nothing.
  EXPECT_EQ(FromReflect<Entity>::from_reflect(as_partial_reflect(source)), source);
  EXPECT_FALSE(FromReflect<Entity>::from_reflect(as_partial_reflect(source.row)));
  // Even the entity's own 64 bits, passed as a plain number, are not turned back into an entity.
  // Reading numbers is the job of the deserialize record tested further down.
  EXPECT_FALSE(FromReflect<Entity>::from_reflect(as_partial_reflect(u64{source.to_u64()})));
  EXPECT_FALSE(FromReflect<EntityRow>::from_reflect(DynamicStruct().as_partial()));
  EXPECT_EQ(FromReflect<EntityGeneration>::from_reflect(as_partial_reflect(source.generation)),
            source.generation);

  // Clones and dynamic copies are boxed copies of the same type.
  auto clone = as_partial_reflect(source).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<Entity>(), source);
  // For an opaque value the dynamic copy is again the concrete type, so is_dynamic is false. A
  // struct such as the hasher turns into a DynamicStruct instead. The set and list tests rely on
  // this when they insert or push the result of to_dynamic on an entity.
  PartialReflectBox copy = as_partial_reflect(source.row).to_dynamic();
  EXPECT_FALSE(copy.as_ref().is_dynamic());
  EXPECT_EQ(copy.as_ref().reflect_kind(), ReflectKind::Opaque);
  EXPECT_EQ(debug_string(copy.as_ref()), "EntityRow(7)");

  // `set` takes only a boxed entity and hands anything else back.
  EXPECT_TRUE(as_reflect_mut(target).set(kelvra_reflect::reflect_box(entity(9))));
  EXPECT_EQ(target, entity(9));
  // The error side carries the refused box itself, so the caller gets the value back. Its type
  // path shows that it is still the row.
  auto refused = as_reflect_mut(target).set(kelvra_reflect::reflect_box(source.row));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().as_partial().type_path(), "kelvra_ecs::entity::EntityRow");
}

// ---- The hasher marker ----

TEST(EntityReflect, TheHasherIsAStructWithoutFields) {
  EntityHash hash;
  // This view refers to hash, so the checks after the applies below look at the object that was
  // applied to.
  const PartialReflectRef value = as_partial_reflect(hash);
  const kelvra_reflect::StructRef view = *kelvra_reflect::as_struct(value);
  EXPECT_EQ(view.field_len(), 0u);
  // Any name or index answers an empty result instead of stopping the program, because there are
  // no fields to find.
  EXPECT_FALSE(view.field("anything"));
  EXPECT_FALSE(view.field_at(0));
  EXPECT_FALSE(view.name_at(0));
  EXPECT_FALSE(view.iter_fields().next());
  EXPECT_EQ(debug_string(value), "kelvra_ecs::entity::hash::EntityHash");
  // The hasher answers no hash at all, so callers have to handle an empty result. The entity set
  // and the hash set behave the same way, while the ids and the entity array do give one.
  EXPECT_FALSE(value.reflect_hash());

  DynamicStruct with_fields;
  with_fields.insert("seed", u64{4});
  const DynamicList list;
  // Applying a struct skips fields the target does not have, so the extra "seed" is accepted
  // without effect. Only a source of another kind is an error, as the list shows.
  EXPECT_TRUE(as_partial_reflect_mut(hash).try_apply(with_fields.as_partial()));
  EXPECT_EQ(error_text(as_partial_reflect_mut(hash).try_apply(list.as_list().as_partial())),
            "MismatchedKinds { from_kind: List, to_kind: Struct }");
  EXPECT_EQ(value.reflect_partial_eq(DynamicStruct().as_partial()), true);
  // Equality is stricter than apply: the field counts must agree, so zero fields against one is
  // unequal although the same value was accepted above.
  EXPECT_EQ(value.reflect_partial_eq(with_fields.as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(list.as_list().as_partial()), false);
  // Conversion needs a struct of any shape, since there is no field to fill. A list is refused
  // because of its kind.
  EXPECT_TRUE(FromReflect<EntityHash>::from_reflect(with_fields.as_partial()));
  EXPECT_FALSE(FromReflect<EntityHash>::from_reflect(list.as_list().as_partial()));

  // The dynamic copy has its own type path but remembers the type it stands for, so code that
  // receives it can still find the hasher's type information.
  PartialReflectBox dynamic = value.to_dynamic();
  EXPECT_EQ(dynamic.as_ref().type_path(), "kelvra_reflect::DynamicStruct");
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<EntityHash>::type_info());
  EXPECT_EQ(kelvra_reflect::as_struct(dynamic.as_ref())->field_len(), 0u);
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_NE(clone->as_ref().downcast_ref<EntityHash>(), nullptr);
}

// ---- The entity set ----

TEST(EntitySetReflect, ApplyLeavesExactlyTheSourcesEntities) {
  // Apply makes the set match the source instead of merging the two. From {2, 3, 4} with source
  // {1, 2}, entity 1 is added, 2 stays, and 3 and 4 are removed.
  EntitySet target = entity_set({entity(2), entity(3), entity(4)});
  ASSERT_TRUE(
      as_partial_reflect_mut(target).try_apply(dynamic_set({entity(1), entity(2)}).as_set().as_partial()));
  EXPECT_EQ(target, entity_set({entity(1), entity(2)}));

  // A concrete source works the same; an empty one empties the set.
  const EntitySet other = entity_set({entity(8, 1)});
  as_partial_reflect_mut(target).apply(as_partial_reflect(other));
  EXPECT_EQ(target, other);
  // An empty source is not a no-op here. This differs from the entity array, where an empty source
  // leaves the elements in place.
  as_partial_reflect_mut(target).apply(DynamicSet().as_set().as_partial());
  EXPECT_TRUE(target.empty());

  // Another kind changes nothing; apply stops with the display text alone.
  target = entity_set({entity(5)});
  const DynamicList list = dynamic_list({entity(6)});
  // The kind is checked before any entity is touched, so the set still holds entity 5 after both
  // the error and the stop.
  EXPECT_EQ(error_text(as_partial_reflect_mut(target).try_apply(list.as_list().as_partial())),
            "MismatchedKinds { from_kind: List, to_kind: Set }");
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(target).apply(list.as_list().as_partial()); }),
            "attempted to apply `list` to `set`");
  EXPECT_EQ(target, entity_set({entity(5)}));

  // A source value that is not an entity stops the program.
  DynamicSet numbers;
  // The source has the right kind but holds a number. In that case even try_apply stops the
  // program instead of returning an error, so a caller cannot rely on the result alone for sets of
  // unknown contents. The entity array reports the same situation as MismatchedTypes.
  numbers.insert(u32{7});
  EXPECT_EQ(
      panic_text([&] { (void)as_partial_reflect_mut(target).try_apply(numbers.as_set().as_partial()); }),
      "Attempted to insert invalid value of type u32.");
}

// Lookups and removal treat a value of another type as simply absent, whereas inserting one stops
// the program. The test goes through both sides on one set.
TEST(EntitySetReflect, LookupsAcceptOnlyEntities) {
  EntitySet set = entity_set({entity(1), entity(2, 3)});
  // The view works on set itself, so each change made through it shows up in the direct checks on
  // set.
  const kelvra_reflect::SetMut view = *kelvra_reflect::as_set_mut(as_partial_reflect_mut(set));
  // A struct with a "row" field looks somewhat like an entity but is not converted into one.
  DynamicStruct probe;
  probe.insert("row", u32{1});
  EXPECT_FALSE(view.as_ref().get(probe.as_partial()));
  EXPECT_FALSE(view.as_ref().contains(probe.as_partial()));
  EXPECT_FALSE(view.remove(probe.as_partial()));
  EXPECT_FALSE(view.as_ref().contains(as_partial_reflect(u64{entity(1).to_u64()})));
  EXPECT_EQ(set.size(), 2u);

  std::optional<PartialReflectRef> found = view.as_ref().get(as_partial_reflect(entity(2, 3)));
  ASSERT_TRUE(found);
  // The addresses must match: get answers the element stored in the set, not the value that was
  // passed in for the search.
  EXPECT_EQ(found->try_as_reflect()->downcast_ref<Entity>(), &*set.find(entity(2, 3)));
  // The row is present with generation 3, so asking for generation 4 finds nothing.
  EXPECT_FALSE(view.as_ref().get(as_partial_reflect(entity(2, 4))));
  EXPECT_TRUE(view.remove(as_partial_reflect(entity(1))));
  // Removal reports whether something was there, so the second attempt answers false.
  EXPECT_FALSE(view.remove(as_partial_reflect(entity(1))));
  EXPECT_EQ(view.len(), 1u);

  EXPECT_TRUE(view.insert_boxed(kelvra_reflect::partial_reflect_box(entity(9))));
  // The boxed copy is a real entity and is accepted as a value. The answer is false because entity
  // 9 is already in the set.
  EXPECT_FALSE(view.insert_boxed(as_partial_reflect(entity(9)).to_dynamic()));
  // The probe is moved into the box here, so this must stay its last use.
  EXPECT_EQ(panic_text([&] { (void)view.insert_boxed(std::move(probe).into_box()); }),
            "Attempted to insert invalid value of type kelvra_reflect::DynamicStruct.");
  EXPECT_EQ(set, entity_set({entity(2, 3), entity(9)}));

  // Elements for which the predicate answers true are kept. From {2v3, 9v0} this leaves 2v3.
  view.retain([](PartialReflectRef value) { return debug_string(value) != "9v0"; });
  EXPECT_EQ(set, entity_set({entity(2, 3)}));
}

TEST(EntitySetReflect, DrainCopiesCloneAndDebug) {
  EntitySet set = entity_set({entity(1), entity(2), entity(3)});
  const PartialReflectRef value = as_partial_reflect(set);
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Set);
  EXPECT_FALSE(value.reflect_hash());

  // The dynamic copy still names EntitySet as the type it represents, and it compares equal to the
  // set it was made from.
  kelvra_reflect::DynamicSet dynamic = kelvra_reflect::as_set(value)->to_dynamic_set();
  EXPECT_EQ(dynamic.represented_type(), &kelvra_reflect::Typed<EntitySet>::type_info());
  EXPECT_EQ(members(dynamic.as_set().as_partial()), (std::multiset<std::string>{"1v0", "2v0", "3v0"}));
  EXPECT_EQ(value.reflect_partial_eq(dynamic.as_set().as_partial()), true);

  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  // The clone has to be compared before the drain below, which empties the set.
  EXPECT_EQ(*clone->as_ref().downcast_ref<EntitySet>(), set);

  // Draining hands the elements over as boxes and leaves the set empty. Their order is not fixed,
  // so the texts are gathered in a multiset.
  std::vector<PartialReflectBox> drained = kelvra_reflect::as_set_mut(as_partial_reflect_mut(set))->drain();
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(drained.size(), 3u);
  std::multiset<std::string> texts;
  for (const PartialReflectBox& e : drained) {
    ASSERT_NE(e.as_ref().try_as_reflect()->downcast_ref<Entity>(), nullptr);
    texts.insert(debug_string(e.as_ref()));
  }
  EXPECT_EQ(texts, (std::multiset<std::string>{"1v0", "2v0", "3v0"}));

  // The exact text is checked with a single element, because the order of several would depend on
  // hashing.
  const EntitySet one = entity_set({entity(3)});
  EXPECT_EQ(debug_string(as_partial_reflect(one)), "{3v0}");
  EXPECT_EQ(debug_string(as_partial_reflect(EntitySet{})), "{}");
}

TEST(EntitySetReflect, EqualityAndConversion) {
  const EntitySet set = entity_set({entity(1), entity(2)});
  const PartialReflectRef value = as_partial_reflect(set);
  // The entities are inserted in the opposite order, and the sets must still be equal.
  const DynamicSet same = dynamic_set({entity(2), entity(1)});
  // Each element of this set is also in the other one, so the difference in size is what makes
  // them unequal.
  const DynamicSet shorter = dynamic_set({entity(1)});
  // The sizes agree here, but 2v1 is not 2v0.
  const DynamicSet other = dynamic_set({entity(1), entity(2, 1)});
  const DynamicList list = dynamic_list({entity(1), entity(2)});
  EXPECT_EQ(value.reflect_partial_eq(same.as_set().as_partial()), true);
  EXPECT_EQ(value.reflect_partial_eq(shorter.as_set().as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(other.as_set().as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(list.as_list().as_partial()), false);
  EXPECT_EQ(as_partial_reflect(EntitySet{}).reflect_partial_eq(DynamicSet().as_set().as_partial()), true);

  EXPECT_EQ(FromReflect<EntitySet>::from_reflect(same.as_set().as_partial()), set);
  EXPECT_FALSE(FromReflect<EntitySet>::from_reflect(list.as_list().as_partial()));
  // One value that is no entity makes the whole conversion come back empty, not a set with just
  // the valid part. Unlike try_apply with such a source, it does not stop the program.
  DynamicSet mixed = dynamic_set({entity(1)});
  mixed.insert(u32{2});
  EXPECT_FALSE(FromReflect<EntitySet>::from_reflect(mixed.as_set().as_partial()));
}

// ---- The tuple struct around the set ----

TEST(EntityHashSetReflect, ATupleStructOfOneSet) {
  EntityHashSet hashes = hash_set({entity(3)});
  const PartialReflectRef value = as_partial_reflect(hashes);
  EXPECT_EQ(debug_string(value), "kelvra_ecs::entity::hash_set::EntityHashSet({3v0})");
  EXPECT_FALSE(value.reflect_hash());

  const kelvra_reflect::TupleStructRef view = *kelvra_reflect::as_tuple_struct(value);
  EXPECT_EQ(view.field_len(), 1u);
  ASSERT_TRUE(view.field(0));
  EXPECT_EQ(view.field(0)->type_path(), SET_PATH);
  // Field 0 is the EntitySet part of the hash set object itself: the addresses are equal, so no
  // copy is made and changes to the object show through the view.
  EXPECT_EQ(view.field(0)->try_as_reflect()->downcast_ref<EntitySet>(),
            static_cast<const EntitySet*>(&hashes));
  EXPECT_FALSE(view.field(1));
  // The iterator gives the one field and then answers empty.
  kelvra_reflect::TupleStructFieldIter fields = view.iter_fields();
  EXPECT_TRUE(fields.next());
  EXPECT_FALSE(fields.next());
  EXPECT_EQ(view.get_represented_tuple_struct_info(),
            kelvra_reflect::Typed<EntityHashSet>::type_info().as_tuple_struct());

  // The conversion goes down into the field: the inner set turns into a DynamicSet as well. Both
  // levels keep the type they represent, so the result can be compared with the original and
  // converted back to it below.
  const DynamicTupleStruct dynamic = view.to_dynamic_tuple_struct();
  EXPECT_EQ(dynamic.represented_type(), &kelvra_reflect::Typed<EntityHashSet>::type_info());
  const std::optional<PartialReflectRef> inner = dynamic.as_tuple_struct().field(0);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->type_path(), "kelvra_reflect::DynamicSet");
  EXPECT_EQ(inner->get_represented_type_info(), &kelvra_reflect::Typed<EntitySet>::type_info());
  EXPECT_EQ(members(*inner), (std::multiset<std::string>{"3v0"}));
  EXPECT_EQ(value.reflect_partial_eq(dynamic.as_tuple_struct().as_partial()), true);

  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<EntityHashSet>(), hashes);
  EXPECT_EQ(FromReflect<EntityHashSet>::from_reflect(dynamic.as_tuple_struct().as_partial()), hashes);
}

// Apply and conversion read field 0 and ignore further fields, while equality also counts the
// fields. The test applies two fields, then none, then sources of the wrong kind.
TEST(EntityHashSetReflect, ApplyUsesFieldZeroAlone) {
  EntityHashSet hashes = hash_set({entity(2), entity(3)});
  DynamicTupleStruct two_fields;
  // Field 0 replaces the contents as a set apply does, so {2, 3} becomes {1}. The number added as
  // field 1 has no counterpart in the target and is skipped.
  two_fields.insert_boxed(kelvra_reflect::partial_reflect_box(dynamic_set({entity(1)})));
  two_fields.insert(u32{5});
  ASSERT_TRUE(as_partial_reflect_mut(hashes).try_apply(two_fields.as_tuple_struct().as_partial()));
  EXPECT_EQ(hashes, hash_set({entity(1)}));
  // Equal only to a tuple struct of exactly one field; conversion looks at field 0 alone.
  EXPECT_EQ(as_partial_reflect(hashes).reflect_partial_eq(two_fields.as_tuple_struct().as_partial()), false);
  EXPECT_EQ(FromReflect<EntityHashSet>::from_reflect(two_fields.as_tuple_struct().as_partial()), hashes);

  // No fields: nothing changes.
  ASSERT_TRUE(as_partial_reflect_mut(hashes).try_apply(DynamicTupleStruct().as_tuple_struct().as_partial()));
  EXPECT_EQ(hashes, hash_set({entity(1)}));

  // The wrong kind, or a field 0 that is no set, is refused and changes nothing.
  const DynamicSet bare = dynamic_set({entity(4)});
  EXPECT_EQ(error_text(as_partial_reflect_mut(hashes).try_apply(bare.as_set().as_partial())),
            "MismatchedKinds { from_kind: Set, to_kind: TupleStruct }");
  // The tuple struct puts the general failure prefix in front of the error text, unlike the set,
  // which stops with a message about the two kinds.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(hashes).apply(bare.as_set().as_partial()); }),
            "unexpected failure result: MismatchedKinds { from_kind: Set, to_kind: TupleStruct }");
  // The outer kind is right this time, so the error comes from applying the field. That is why it
  // names Set as the target kind and not TupleStruct.
  DynamicTupleStruct list_inside;
  list_inside.insert_boxed(kelvra_reflect::partial_reflect_box(dynamic_list({entity(4)})));
  EXPECT_EQ(error_text(as_partial_reflect_mut(hashes).try_apply(list_inside.as_tuple_struct().as_partial())),
            "MismatchedKinds { from_kind: List, to_kind: Set }");
  EXPECT_EQ(hashes, hash_set({entity(1)}));
  EXPECT_FALSE(FromReflect<EntityHashSet>::from_reflect(list_inside.as_tuple_struct().as_partial()));
  EXPECT_FALSE(FromReflect<EntityHashSet>::from_reflect(bare.as_set().as_partial()));
  // Without a field 0 there is nothing to build from, so conversion answers empty although
  // applying the same value succeeds without effect.
  EXPECT_FALSE(FromReflect<EntityHashSet>::from_reflect(DynamicTupleStruct().as_tuple_struct().as_partial()));
}

// ---- The growable array of entities ----

TEST(EntityArrayReflect, ApplyOverwritesAndAppendsButNeverShortens) {
  struct Case {
    std::vector<Entity> source;
    std::string after;
  };
  // The target starts as [1v0, 2v0, 3v0]. Two source elements overwrite the first two and leave
  // 3v0, four overwrite all three and append 10v0, and none changes nothing.
  const Case cases[] = {
      {{entity(7), entity(8)}, "[7v0, 8v0, 3v0]"},
      {{entity(7), entity(8), entity(9), entity(10)}, "[7v0, 8v0, 9v0, 10v0]"},
      {{}, "[1v0, 2v0, 3v0]"},
  };
  for (const Case& c : cases) {
    // A fresh target for each case keeps one result from leaking into the next.
    std::vector<Entity> target{entity(1), entity(2), entity(3)};
    DynamicList source;
    for (const Entity e : c.source) source.push(e);
    ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(source.as_list().as_partial()));
    EXPECT_EQ(debug_string(as_partial_reflect(target)), c.after);
  }

  // An element that is no entity: in place it is an error returned at once (the elements before
  // it stay changed); appended it is MismatchedTypes too, after the elements before it.
  std::vector<Entity> target{entity(1), entity(2)};
  // Entity 5 replaces entity 1, then the number meets entity 2 and ends the apply, which leaves
  // {5, 2}. A failed try_apply on an array may therefore have changed part of it.
  DynamicList bad_in_place = dynamic_list({entity(5)});
  bad_in_place.push(u32{6});
  EXPECT_EQ(error_text(as_partial_reflect_mut(target).try_apply(bad_in_place.as_list().as_partial())),
            "MismatchedTypes { from_type: \"u32\", to_type: \"kelvra_ecs::entity::Entity\" }");
  EXPECT_EQ(target, (std::vector<Entity>{entity(5), entity(2)}));
  // The target holds {5, 2} from the step above. Entities 1 and 2 are written in place, then the
  // struct comes at index 2, past the end. It is refused, so the length stays 2.
  DynamicList bad_appended = dynamic_list({entity(1), entity(2)});
  bad_appended.push_box(DynamicStruct().into_box());
  EXPECT_EQ(error_text(as_partial_reflect_mut(target).try_apply(bad_appended.as_list().as_partial())),
            "MismatchedTypes { from_type: \"kelvra_reflect::DynamicStruct\", to_type: "
            "\"kelvra_ecs::entity::Entity\" }");
  EXPECT_EQ(target, (std::vector<Entity>{entity(1), entity(2)}));
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(target).apply(as_partial_reflect(entity(1))); }),
            "attempted to apply `opaque` to `list`");
}

TEST(EntityArrayReflect, ListOperationsWithEntities) {
  std::vector<Entity> array{entity(1), entity(2)};
  const PartialReflectRef value = as_partial_reflect(array);
  // This view changes array directly, while value reads the same array, so the comparisons through
  // value come before the array is modified.
  const kelvra_reflect::ListMut list = *kelvra_reflect::as_list_mut(as_partial_reflect_mut(array));

  EXPECT_EQ(value.reflect_partial_eq(dynamic_list({entity(1), entity(2)}).as_list().as_partial()), true);
  EXPECT_EQ(value.reflect_partial_eq(dynamic_list({entity(1), entity(2, 1)}).as_list().as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(dynamic_list({entity(1)}).as_list().as_partial()), false);
  const std::vector<Entity> copy = array;
  // An entity array does answer a hash, unlike an entity set. The hash follows the elements in
  // order, so equal copies agree and {1, 2} differs from {2, 1}.
  ASSERT_TRUE(value.reflect_hash().has_value());
  EXPECT_EQ(value.reflect_hash(), as_partial_reflect(copy).reflect_hash());
  EXPECT_NE(value.reflect_hash(),
            as_partial_reflect(std::vector<Entity>{entity(2), entity(1)}).reflect_hash());

  // The first element is fine and the second is not, so the conversion gives nothing rather than a
  // shorter array.
  DynamicList second_struct = dynamic_list({entity(1)});
  second_struct.push_box(DynamicStruct().into_box());
  EXPECT_FALSE(FromReflect<std::vector<Entity>>::from_reflect(second_struct.as_list().as_partial()));
  EXPECT_EQ(FromReflect<std::vector<Entity>>::from_reflect(dynamic_list({entity(4)}).as_list().as_partial()),
            (std::vector<Entity>{entity(4)}));

  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // The lambdas run one at a time inside panic_text. The bounds differ by operation: with two
  // elements, index 3 is refused for insert while the message allows index 2, whereas remove
  // already refuses index 2.
  const Case cases[] = {
      {"push of a number", [&] { list.push(kelvra_reflect::partial_reflect_box(u32{1})); },
       "Attempted to push invalid value of type u32."},
      {"insert of a row",
       [&] { list.insert(0, kelvra_reflect::partial_reflect_box(EntityRow::from_index(1))); },
       "Attempted to insert invalid value of type kelvra_ecs::entity::EntityRow."},
      {"insert past the end", [&] { list.insert(3, kelvra_reflect::partial_reflect_box(entity(1))); },
       "insertion index (is 3) should be <= len (is 2)"},
      {"remove at the end", [&] { (void)list.remove(2); }, "removal index (is 2) should be < len (is 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_text(c.call), c.message) << c.name;
  // After all four stops the array is unchanged, so the checks happen before any element moves.
  EXPECT_EQ(array, (std::vector<Entity>{entity(1), entity(2)}));

  // Unlike a set, the array drains in order, so the second box holds entity 2.
  std::vector<PartialReflectBox> drained = list.drain();
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(debug_string(drained[1].as_ref()), "2v0");
  EXPECT_TRUE(array.empty());
  // Popping from an empty list answers an empty result and does not stop the program, unlike
  // remove with an index out of range.
  EXPECT_FALSE(list.pop());
  list.push(as_partial_reflect(entity(6)).to_dynamic());
  EXPECT_EQ(array, (std::vector<Entity>{entity(6)}));
}

// ---- Registrations ----

TEST(EntityRegistration, RecordsAndDependenciesOfEachType) {
  using kelvra_reflect::ReflectDefault;
  using kelvra_reflect::ReflectDeserialize;
  using kelvra_reflect::ReflectFromPtr;
  using kelvra_reflect::ReflectFromReflect;
  using kelvra_reflect::ReflectSerialize;
  struct Case {
    const char* name;
    std::function<void(TypeRegistry&)> register_it;
    kelvra_reflect::TypeId id;
    // These flags say which optional records the type should carry: one for a default value, and
    // the pair for writing and reading.
    bool default_value, serialised;
    std::vector<kelvra_reflect::TypeId> registered;  // the type first, then what it brings
  };
  using kelvra_reflect::type_id_of;
  // Of these types only the entity can be written and read, and only the hasher has a default
  // record. The hash set brings the entity set, which in turn brings the entity. The hasher is
  // missing from its list, so the exact count of 3 also proves that it is not registered along the
  // way.
  const Case cases[] = {
      {"Entity",
       [](TypeRegistry& r) { r.register_type<Entity>(); },
       type_id_of<Entity>(),
       false,
       true,
       {type_id_of<Entity>()}},
      {"EntityRow",
       [](TypeRegistry& r) { r.register_type<EntityRow>(); },
       type_id_of<EntityRow>(),
       false,
       false,
       {type_id_of<EntityRow>()}},
      {"EntityGeneration",
       [](TypeRegistry& r) { r.register_type<EntityGeneration>(); },
       type_id_of<EntityGeneration>(),
       false,
       false,
       {type_id_of<EntityGeneration>()}},
      {"EntityHash",
       [](TypeRegistry& r) { r.register_type<EntityHash>(); },
       type_id_of<EntityHash>(),
       true,
       false,
       {type_id_of<EntityHash>()}},
      {"EntityHashSet",
       [](TypeRegistry& r) { r.register_type<EntityHashSet>(); },
       type_id_of<EntityHashSet>(),
       false,
       false,
       {type_id_of<EntityHashSet>(), type_id_of<EntitySet>(), type_id_of<Entity>()}},
      {"entity set",
       [](TypeRegistry& r) { r.register_type<EntitySet>(); },
       type_id_of<EntitySet>(),
       false,
       false,
       {type_id_of<EntitySet>(), type_id_of<Entity>()}},
      {"entity array",
       [](TypeRegistry& r) { r.register_type<std::vector<Entity>>(); },
       type_id_of<std::vector<Entity>>(),
       false,
       false,
       {type_id_of<std::vector<Entity>>(), type_id_of<Entity>()}},
  };
  for (const Case& c : cases) {
    // Starting from an empty registry makes the length count exactly what the registration brought
    // in.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_it(registry);
    c.register_it(registry);  // a second time changes nothing
    // The length together with the contains checks shows that nothing beyond the listed types was
    // added.
    EXPECT_EQ(registry.len(), c.registered.size()) << c.name;
    for (const kelvra_reflect::TypeId id : c.registered) EXPECT_TRUE(registry.contains(id)) << c.name;
    const TypeRegistration& registration = *registry.get(c.id);
    EXPECT_TRUE(registration.contains<ReflectFromPtr>()) << c.name;
    EXPECT_TRUE(registration.contains<ReflectFromReflect>()) << c.name;
    EXPECT_EQ(registration.contains<ReflectDefault>(), c.default_value) << c.name;
    EXPECT_EQ(registration.contains<ReflectSerialize>(), c.serialised) << c.name;
    EXPECT_EQ(registration.contains<ReflectDeserialize>(), c.serialised) << c.name;
    // The pointer and conversion records are on every type here. One more for a default and two
    // for serialising give 4 records for Entity, 3 for EntityHash and 2 for the others, so an
    // unexpected extra record fails the test.
    EXPECT_EQ(registration.len(), 2u + (c.default_value ? 1 : 0) + (c.serialised ? 2 : 0)) << c.name;
  }
}

TEST(EntityRegistration, RecordsWorkOnTheirTypes) {
  // The entity set is used below without being registered by name, since it arrives with the hash
  // set. The hasher does not, so it needs its own registration.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<EntityHashSet>();
  registry.register_type<EntityHash>();

  EntityHashSet hashes = hash_set({entity(4, 2)});
  // The record turns a pointer into a reflected view. The object pointed to must be of the type
  // the record was looked up with, as hashes is here.
  const auto* from_ptr =
      registry.get_type_data<kelvra_reflect::ReflectFromPtr>(kelvra_reflect::type_id_of<EntityHashSet>());
  ASSERT_NE(from_ptr, nullptr);
  EXPECT_EQ(debug_string(from_ptr->ptr_to_reflect(kelvra_ptr::Ptr(&hashes)).as_partial()),
            "kelvra_ecs::entity::hash_set::EntityHashSet({4v2})");

  const auto* from_reflect =
      registry.get_type_data<kelvra_reflect::ReflectFromReflect>(kelvra_reflect::type_id_of<EntitySet>());
  ASSERT_NE(from_reflect, nullptr);
  // The record builds a concrete EntitySet from a dynamic source and hands it over in a box. A
  // source of the wrong kind gives an empty result.
  std::optional<kelvra_reflect::ReflectBox> built =
      from_reflect->from_reflect(dynamic_set({entity(1), entity(2)}).as_set().as_partial());
  ASSERT_TRUE(built);
  EXPECT_EQ(*built->as_ref().downcast_ref<EntitySet>(), entity_set({entity(1), entity(2)}));
  EXPECT_FALSE(from_reflect->from_reflect(as_partial_reflect(entity(1))));

  const auto* made =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<EntityHash>());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->create_default().as_ref().downcast_ref<EntityHash>(), nullptr);
}

TEST(EntityRegistration, StartUpListHoldsTheRowGenerationHashAndHashSet) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  // The list goes beyond the four types in the test's name: it also asks for the entity set, the
  // entity and the entity array, which must be reachable by their full paths too.
  for (const char* path :
       {"kelvra_ecs::entity::EntityRow", "kelvra_ecs::entity::EntityGeneration",
        "kelvra_ecs::entity::hash::EntityHash", "kelvra_ecs::entity::hash_set::EntityHashSet", SET_PATH,
        ENTITY_PATH, "std::Vec<kelvra_ecs::entity::Entity>"}) {
    EXPECT_NE(registry->get_with_type_path(path), nullptr) << path;
  }
  // Lookup by short path takes the whole text with its arguments, including the space after the
  // comma.
  EXPECT_NE(registry->get_with_short_type_path("HashSet<Entity, EntityHash>"), nullptr);
}

// ---- The written form of an entity ----

class EntitySerial : public ::testing::Test {
 protected:
  // The registry member is initialised before this body runs, although it is declared further down
  // in the class.
  EntitySerial() { registry.register_type<Entity>(); }

  // One entity from a whole text, through the registry's reading of the type.
  platform::serial::Result<PartialReflectBox> read(std::string_view text) const {
    // The registration is dereferenced without a check, which holds because the constructor has
    // registered the entity.
    return kelvra_reflect::read_reflect_text(text, *registration(), registry);
  }
  const TypeRegistration* registration() const { return registry.get<Entity>(); }

  TypeRegistry registry = TypeRegistry::empty();
};

TEST_F(EntitySerial, WritesTheBitsAndReadsThemBack) {
  const auto* write =
      registry.get_type_data<kelvra_reflect::ReflectSerialize>(kelvra_reflect::type_id_of<Entity>());
  ASSERT_NE(write, nullptr);
  const Entity five_one = entity(5, 1);
  // The serializable value borrows the entity instead of copying it, so five_one has to outlive
  // it. It can borrow because the value given is already an Entity.
  const kelvra_reflect::Serializable out = write->make_serializable(as_partial_reflect(five_one));
  EXPECT_TRUE(out.is_borrowed());
  const std::string text = platform::ron::to_text(out.as_serialize()).value();
  // The number holds the generation in the high 32 bits and the complement of the row index in the
  // low 32 bits. For row 5 and generation 1 that is 4294967296 + 4294967290 = 8589934586.
  EXPECT_EQ(text, std::to_string((std::uint64_t{1} << 32) | std::uint64_t{~5u}));

  auto back = read(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(debug_string(back->as_ref()), "5v1");
  EXPECT_EQ(back->as_ref().reflect_partial_eq(as_partial_reflect(five_one)), true);

  // The record alone reads the same from any reader.
  const auto* record =
      registry.get_type_data<kelvra_reflect::ReflectDeserialize>(kelvra_reflect::type_id_of<Entity>());
  ASSERT_NE(record, nullptr);
  // Here the record is driven by a reader directly, without the registry's reading of a whole
  // text, and must give the same entity.
  platform::ron::TextReader reader(text);
  auto direct = record->deserialize(reader);
  ASSERT_TRUE(direct);
  EXPECT_EQ(*direct->as_ref().downcast_ref<Entity>(), five_one);
}

// Decoding splits the number in two: the high half is the generation, and the complement of the
// low half is the row index. Numbers whose low half is 0 are refused.
TEST_F(EntitySerial, NumbersAndTheEntitiesTheyName) {
  struct Case {
    const char* text;
    const char* debug;
  };
  // 4294967295 has all low bits set, so its complement is row 0. For 1 the row is 4294967294,
  // which with generation 0 is the placeholder. The largest u64 gives row 0 with generation
  // 4294967295, and 2 gives row 4294967293. The last text also shows that spaces and a comment
  // around the number are skipped.
  const Case cases[] = {
      {"4294967295", "0v0"},
      {"1", "PLACEHOLDER"},
      {"18446744073709551615", "0v4294967295"},
      {"  2 // a comment\n", "4294967293v0"},
  };
  for (const Case& c : cases) {
    auto value = read(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().to_string();
    EXPECT_EQ(debug_string(value->as_ref()), c.debug) << c.text;
  }
  // A low half of 0 names no entity.
  for (const char* text : {"0", "4294967296", "18446744069414584320"}) {
    // These are generations 0, 1 and 4294967295, each with a low half of 0. The complement would
    // be row 4294967295, which is not a permitted index, so the generation makes no difference.
    auto value = read(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().message(), "Attempting to deserialize an invalid entity.") << text;
  }
}

TEST_F(EntitySerial, MalformedAndHostileTextsAreErrors) {
  // The reader's own errors come through unchanged.
  struct Case {
    std::string_view text;
    const char* error;
  };
  // Errors from the reader begin with line and column: in "5 6" the second number starts at column
  // 3. The text "-0" is read as the number zero, so it passes the reader and fails in the entity
  // check, whose message has no position.
  const Case pinned[] = {
      {"-1", "1:1: invalid value: integer `-1`, expected u64"},
      {"18446744073709551616", "1:1: invalid value: integer `18446744073709551616`, expected u64"},
      {"\"5\"", "1:1: invalid type: string \"5\", expected u64"},
      {"5 6", "1:3: trailing characters"},
      {"", "1:1: unexpected end of text, expected u64"},
      {"-0", "Attempting to deserialize an invalid entity."},
  };
  for (const Case& c : pinned) {
    auto value = read(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().to_string(), c.error) << c.text;
  }
  // For these texts it is enough that reading fails with some message; the wording is left open.
  // They cover a number too large for u64, other value types, wrapped numbers, unclosed brackets
  // and comments, and bytes that are not valid UTF-8.
  for (std::string_view text :
       {"99999999999999999999999999999999999999999", "'5'", "5.0", "1e3", "true", "()", "(5)", "[5]",
        "{5: 6}", "Entity(5)", "5,", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "((((((((", "0x", "/*",
        "\xff\xfe"}) {
    auto value = read(text);
    ASSERT_FALSE(value) << text;
    EXPECT_NE(value.error().message(), "") << text;
  }
  // The explicit length of 2 keeps the zero byte in the text. Without it the view would end after
  // the 5 and the text would be a valid number.
  EXPECT_FALSE(read(std::string_view("5\0", 2)));
  // A very deep nesting must also come back as an ordinary error.
  EXPECT_FALSE(read(std::string(100000, '[')));
}

// Making the serializable value already requires an entity. Anything else goes through conversion,
// which refuses other types, and the program stops there, before any text is written. The message
// gives the wanted type and the debug form of the value received.
TEST_F(EntitySerial, AValueThatIsNoEntityCannotBeWritten) {
  const auto* write =
      registry.get_type_data<kelvra_reflect::ReflectSerialize>(kelvra_reflect::type_id_of<Entity>());
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(
      panic_text([&] { (void)write->make_serializable(as_partial_reflect(u64{5})); }),
      "FromReflect::from_reflect failed when called on type `kelvra_ecs::entity::Entity` with this value: 5");
  EXPECT_EQ(
      panic_text([&] { (void)write->make_serializable(as_partial_reflect(EntityRow::from_index(2))); }),
      "FromReflect::from_reflect failed when called on type `kelvra_ecs::entity::Entity` with this value: "
      "EntityRow(2)");
}

}  // namespace entity_reflect_test
