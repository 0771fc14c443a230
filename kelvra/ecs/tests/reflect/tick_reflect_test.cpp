/*
 * Checks how Tick, ComponentTicks, ComponentId and ComponentIdList behave when reached through the
 * reflection interfaces: paths, type information, debug text, apply, equality, hashing,
 * conversion, list editing and registration. Small builders make the dynamic structs, tuple
 * structs and lists that stand in for loosely typed input, and the tests feed these and real
 * values through the same calls. Conversions are strict about number types and kinds, so many
 * cases pair an accepted source with one that differs in a single respect. Failed calls are
 * followed by a look at the target, because nested and list applies can leave earlier parts
 * changed.
 */
#include "support.hpp"

#include "kelvra_ecs/reflect/app_type_registry.hpp"
#include "kelvra_ecs/reflect/tick.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tick_reflect_test {

using kelvra_ecs::ComponentId;
using kelvra_ecs::ComponentTicks;
using kelvra_ecs::Tick;
using kelvra_ecs::reflect::ComponentIdList;
using kelvra_ecs::testing::panic_text;
using kelvra_reflect::as_list;
using kelvra_reflect::as_list_mut;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ListRef;
using kelvra_reflect::partial_reflect_box;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypePath;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::u64;
using kelvra_reflect::usize;

// A dynamic tuple struct with one field, as a scene reader builds an id.
template <class F>
DynamicTupleStruct tuple_of(F field) {
  // The field's C++ type is kept as passed, so tuple_of(usize{7}) and tuple_of(u32{7}) are
  // different inputs, and only the first converts to a ComponentId.
  DynamicTupleStruct value;
  value.insert(field);
  return value;
}

// The struct counterpart of tuple_of, with one field named as Tick names its own. The argument's
// type decides the outcome: u32 fits, u64 does not.
template <class F>
DynamicStruct tick_struct(F tick) {
  DynamicStruct value;
  value.insert("tick", tick);
  return value;
}

ComponentIdList ids(std::initializer_list<usize> indices) {
  // Builds real ids in a real list, in the order given, as the counterpart to dynamic_ids.
  ComponentIdList out;
  for (const usize index : indices) out.push_back(ComponentId{index});
  return out;
}

// A dynamic list of dynamic tuple structs holding these indices.
DynamicList dynamic_ids(std::initializer_list<usize> indices) {
  // Each element is itself dynamic, so a consumer must convert it before it can be stored as a
  // ComponentId.
  DynamicList list;
  for (const usize index : indices) list.push_box(tuple_of(index).into_box());
  return list;
}

// Success gets a text of its own, so a call that unexpectedly succeeds shows up as a plain string
// mismatch and error() is not read on a success.
std::string error_text(const kelvra_reflect::ApplyResult& result) {
  return result ? std::string("<success>") : debug_string(result.error());
}

// Unwraps the ids into plain numbers, so that expected lists can be written as bare indices.
std::vector<usize> indices_of(const ComponentIdList& list) {
  std::vector<usize> out;
  for (const ComponentId id : list) out.push_back(id.value);
  return out;
}

// Each row holds the five expected texts followed by the five answers of one type, in matching
// order, so the loop can compare them without knowing the type. The last three answers are
// optional because some types, such as the inline array, have no identifier.
TEST(TickReflect, TypePaths) {
  struct Row {
    std::string_view full, short_path, ident, crate, module;
    std::string_view got_full, got_short;
    kelvra_reflect::OptionalText got_ident, got_crate, got_module;
  };
  using Id = TypePath<ComponentId>;
  using T = TypePath<Tick>;
  using Ticks = TypePath<ComponentTicks>;
  using List = TypePath<ComponentIdList>;
  const Row rows[] = {
      {"kelvra_ecs::component::info::ComponentId", "ComponentId", "ComponentId", "kelvra_ecs",
       "kelvra_ecs::component::info", Id::type_path(), Id::short_type_path(), Id::type_ident(),
       Id::crate_name(), Id::module_path()},
      {"kelvra_ecs::component::tick::Tick", "Tick", "Tick", "kelvra_ecs", "kelvra_ecs::component::tick",
       T::type_path(), T::short_type_path(), T::type_ident(), T::crate_name(), T::module_path()},
      {"kelvra_ecs::component::tick::ComponentTicks", "ComponentTicks", "ComponentTicks", "kelvra_ecs",
       "kelvra_ecs::component::tick", Ticks::type_path(), Ticks::short_type_path(), Ticks::type_ident(),
       Ticks::crate_name(), Ticks::module_path()},
      {"platform::base::SmallVector<[kelvra_ecs::component::info::ComponentId; 4]>",
       "SmallVector<[ComponentId; 4]>", "SmallVector", "platform", "platform::base", List::type_path(),
       List::short_type_path(), List::type_ident(), List::crate_name(), List::module_path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.full);
    EXPECT_EQ(row.got_full, row.full);
    EXPECT_EQ(row.got_short, row.short_path);
    EXPECT_EQ(row.got_ident, row.ident);
    EXPECT_EQ(row.got_crate, row.crate);
    EXPECT_EQ(row.got_module, row.module);
  }
  // The list's paths embed the inline array's, as the array reflection composes it.
  using Inline = TypePath<kelvra_ecs::reflect::ComponentIdListInline>;
  // The list's path is then rebuilt from the array's own path, for the full and the short form
  // alike, so the two cannot drift apart unnoticed.
  EXPECT_EQ(Inline::type_path(), "[kelvra_ecs::component::info::ComponentId; 4]");
  EXPECT_EQ(List::type_path(), "platform::base::SmallVector<" + std::string(Inline::type_path()) + ">");
  EXPECT_EQ(List::short_type_path(), "SmallVector<" + std::string(Inline::short_type_path()) + ">");
  // An array has no identifier of its own, while the list around it answers "SmallVector".
  EXPECT_EQ(Inline::type_ident(), std::nullopt);
  // Composed once: the same text every time.
  EXPECT_EQ(List::type_path().data(), List::type_path().data());
  // The value-based answers are the same.
  const ComponentIdList list;
  EXPECT_EQ(as_partial_reflect(list).type_path(), List::type_path());
  EXPECT_EQ(as_partial_reflect(Tick{}).module_path(), T::module_path());
}

// Type information is compared by address in several places: a field's information must be the
// very object that type_info returns for the field's type, not an equal copy.
TEST(TickReflect, TypeInformation) {
  // A ComponentId is a tuple struct, so its single usize is reached by position and has no name.
  const kelvra_reflect::TupleStructInfo* id = kelvra_reflect::type_info<ComponentId>().as_tuple_struct();
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(id->field_len(), 1u);
  EXPECT_TRUE(id->field_at(0)->ty().is<usize>());
  EXPECT_EQ(id->field_at(0)->type_info(), &kelvra_reflect::type_info<usize>());
  EXPECT_TRUE(id->generics().is_empty());

  // Tick, by contrast, is a struct with a named field, which is why its dynamic sources are built
  // by tick_struct and not tuple_of.
  const kelvra_reflect::StructInfo* tick = kelvra_reflect::type_info<Tick>().as_struct();
  ASSERT_NE(tick, nullptr);
  ASSERT_EQ(tick->field_len(), 1u);
  EXPECT_EQ(tick->field_at(0)->name(), "tick");
  EXPECT_TRUE(tick->field_at(0)->ty().is<u32>());

  const kelvra_reflect::StructInfo* ticks = kelvra_reflect::type_info<ComponentTicks>().as_struct();
  ASSERT_NE(ticks, nullptr);
  // Declaration order matters here, since the positional lookups follow it.
  EXPECT_EQ(ticks->field_names(), (std::vector<std::string_view>{"added", "changed"}));
  EXPECT_EQ(ticks->field("changed")->type_info(), &kelvra_reflect::type_info<Tick>());

  const kelvra_reflect::ListInfo* list = kelvra_reflect::type_info<ComponentIdList>().as_list();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ty().is<ComponentIdList>());
  EXPECT_TRUE(list->item_ty().is<ComponentId>());
  EXPECT_EQ(list->item_info(), &kelvra_reflect::type_info<ComponentId>());
  // The generic parameter T is the inline array type, not the element type; the element is
  // reported separately by item_ty.
  ASSERT_EQ(list->generics().len(), 1u);
  EXPECT_EQ(list->generics().get(0)->name(), "T");
  EXPECT_TRUE(list->generics().get(0)->ty().is<kelvra_ecs::reflect::ComponentIdListInline>());
  // Built once.
  EXPECT_EQ(&kelvra_reflect::type_info<ComponentIdList>(), &kelvra_reflect::type_info<ComponentIdList>());
  EXPECT_EQ(as_partial_reflect(ComponentIdList{}).get_represented_type_info(),
            &kelvra_reflect::type_info<ComponentIdList>());
}

TEST(TickReflect, DebugForms) {
  EXPECT_EQ(debug_string(as_partial_reflect(Tick{5})), "Tick { tick: 5 }");
  EXPECT_EQ(debug_string(as_partial_reflect(ComponentTicks{Tick{1}, Tick{2}})),
            "ComponentTicks { added: Tick { tick: 1 }, changed: Tick { tick: 2 } }");
  EXPECT_EQ(debug_string(as_partial_reflect(ComponentId{3})), "ComponentId(3)");
  EXPECT_EQ(debug_string(as_partial_reflect(ids({1, 4}))), "[ComponentId(1), ComponentId(4)]");
  EXPECT_EQ(debug_string(as_partial_reflect(ComponentIdList{})), "[]");

  // The numbers write themselves: hexadecimal on request.
  std::string hex;
  // Both values are written through one formatter into one string, so their texts follow each
  // other without a separator. The option reaches nested fields: 255 prints as ff and 16 as 10,
  // with no prefix.
  kelvra_reflect::Formatter f(hex, false,
                              kelvra_reflect::FormatOptions().with_hex(kelvra_reflect::HexDebug::Lower));
  ASSERT_TRUE(as_partial_reflect(ComponentTicks{Tick{255}, Tick{16}}).debug(f));
  ASSERT_TRUE(as_partial_reflect(ComponentId{255}).debug(f));
  EXPECT_EQ(hex, "ComponentTicks { added: Tick { tick: ff }, changed: Tick { tick: 10 } }ComponentId(ff)");

  // Alternate form.
  EXPECT_EQ(debug_string(as_partial_reflect(Tick{5}), true), "Tick {\n    tick: 5,\n}");
}

TEST(TickReflect, TickApply) {
  // One tick is carried through the whole test, so each check of its value also shows that the
  // refused or ignored sources in between left it alone.
  Tick tick{1};
  const auto apply = [&](const DynamicStruct& source) {
    return as_partial_reflect_mut(tick).try_apply(source);
  };

  EXPECT_TRUE(apply(tick_struct(u32{7})));
  EXPECT_EQ(tick.tick, 7u);
  // A u64 is refused for its type although 8 would fit in a u32; nothing is narrowed, and the tick
  // stays 7.
  EXPECT_EQ(error_text(apply(tick_struct(u64{8}))),
            R"(MismatchedTypes { from_type: "u64", to_type: "u32" })");
  EXPECT_EQ(tick.tick, 7u);
  DynamicStruct other;
  // A source field the target lacks is skipped and the call still succeeds, so success alone does
  // not mean that anything was written.
  other.insert("other", u32{9});
  EXPECT_TRUE(apply(other));
  EXPECT_EQ(tick.tick, 7u);
  // Names match exactly.
  DynamicStruct upper;
  upper.insert("Tick", u32{9});
  EXPECT_TRUE(apply(upper));
  EXPECT_EQ(tick.tick, 7u);
  // A bare number is of opaque kind and is turned away before any field is looked at, even though
  // its type matches the tick's field.
  EXPECT_EQ(error_text(as_partial_reflect_mut(tick).try_apply(as_partial_reflect(u32{3}))),
            "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  // A real tick applies like a dynamic one.
  EXPECT_TRUE(as_partial_reflect_mut(tick).try_apply(as_partial_reflect(Tick{11})));
  EXPECT_EQ(tick.tick, 11u);

  // The unconditional form stops where try_apply would return the error, and its text carries the
  // same debug form of that error.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(tick).apply(tick_struct(u64{1})); }),
            R"(unexpected failure result: MismatchedTypes { from_type: "u64", to_type: "u32" })");
}

TEST(TickReflect, ComponentTicksApply) {
  ComponentTicks ticks{Tick{1}, Tick{2}};
  // Only the named field is touched: the inner struct is applied to added, which becomes 3, and
  // changed keeps 2.
  DynamicStruct added_only;
  added_only.insert("added", tick_struct(u32{3}));
  EXPECT_TRUE(as_partial_reflect_mut(ticks).try_apply(added_only));
  EXPECT_EQ(ticks, (ComponentTicks{Tick{3}, Tick{2}}));

  DynamicStruct added_number;
  // Added is a Tick, hence a struct, so a plain number cannot be applied to it even though a Tick
  // holds just one number.
  added_number.insert("added", u32{4});
  EXPECT_EQ(error_text(as_partial_reflect_mut(ticks).try_apply(added_number)),
            "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  EXPECT_EQ(ticks, (ComponentTicks{Tick{3}, Tick{2}}));

  // Fields before the failing one stay applied.
  DynamicStruct partly;
  // The source lists changed first, opposite to the declaration. From {3, 2}, changed becomes 6,
  // then added fails on the u64, leaving {3, 6}; fields are therefore taken in the source's order.
  partly.insert("changed", tick_struct(u32{6}));
  partly.insert("added", tick_struct(u64{5}));
  EXPECT_EQ(error_text(as_partial_reflect_mut(ticks).try_apply(partly)),
            R"(MismatchedTypes { from_type: "u64", to_type: "u32" })");
  EXPECT_EQ(ticks, (ComponentTicks{Tick{3}, Tick{6}}));

  // Its own dynamic form applies back.
  const ComponentTicks source{Tick{10}, Tick{20}};
  // The dynamic copy has dynamic ticks inside it, so applying it back exercises the nested
  // conversion as well.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(source).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_TRUE(as_partial_reflect_mut(ticks).try_apply(dynamic.as_ref()));
  EXPECT_EQ(ticks, source);
}

TEST(TickReflect, ComponentIdApply) {
  ComponentId id{1};
  EXPECT_TRUE(as_partial_reflect_mut(id).try_apply(tuple_of(usize{6})));
  EXPECT_EQ(id.value, 6u);
  // The index must be exactly a usize; a u32 is refused even though widening would lose nothing.
  EXPECT_EQ(error_text(as_partial_reflect_mut(id).try_apply(tuple_of(u32{7}))),
            R"(MismatchedTypes { from_type: "u32", to_type: "usize" })");
  // This source holds a single usize but names it, which makes it a struct, and the kind is
  // compared before the contents.
  EXPECT_EQ(error_text(as_partial_reflect_mut(id).try_apply(tick_struct(usize{7}))),
            "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
  // Fields after the first are passed over; an empty tuple struct changes nothing.
  DynamicTupleStruct two = tuple_of(usize{8});
  // The text would not convert to an index, so the success below shows that the second field is
  // not examined.
  two.insert(std::string("ignored"));
  EXPECT_TRUE(as_partial_reflect_mut(id).try_apply(two));
  EXPECT_TRUE(as_partial_reflect_mut(id).try_apply(DynamicTupleStruct{}));
  EXPECT_EQ(id.value, 8u);
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(id).apply(tuple_of(u32{1})); }),
            R"(unexpected failure result: MismatchedTypes { from_type: "u32", to_type: "usize" })");
}

// Equality is stricter than apply or FromReflect: a dynamic copy with the same contents converts
// to the type, yet does not compare equal to it.
TEST(TickReflect, EqualityAndHash) {
  const ComponentTicks ticks{Tick{1}, Tick{2}};
  const ComponentTicks copy = ticks;
  EXPECT_EQ(as_partial_reflect(ticks).reflect_partial_eq(as_partial_reflect(copy)), true);
  EXPECT_EQ(
      as_partial_reflect(ticks).reflect_partial_eq(as_partial_reflect(ComponentTicks{Tick{1}, Tick{3}})),
      false);
  // Same contents as ticks, but held in a dynamic struct, so the answer is a definite false and
  // not an empty optional.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(ticks).to_dynamic();
  EXPECT_EQ(as_partial_reflect(ticks).reflect_partial_eq(dynamic.as_ref()), false);
  EXPECT_EQ(as_partial_reflect(ticks).reflect_partial_eq(as_partial_reflect(Tick{1})), false);

  // Only real values of their own type compare equal; never undecided.
  EXPECT_EQ(as_partial_reflect(Tick{4}).reflect_partial_eq(as_partial_reflect(Tick{4})), true);
  EXPECT_EQ(as_partial_reflect(Tick{4}).reflect_partial_eq(tick_struct(u32{4})), false);
  EXPECT_EQ(as_partial_reflect(Tick{4}).reflect_partial_eq(as_partial_reflect(u32{4})), false);
  EXPECT_EQ(as_partial_reflect(ComponentId{4}).reflect_partial_eq(as_partial_reflect(ComponentId{4})), true);
  EXPECT_EQ(as_partial_reflect(ComponentId{4}).reflect_partial_eq(tuple_of(usize{4})), false);

  // For the list the length counts as well as the elements: {1, 2} differs from {1}.
  const ComponentIdList list = ids({1, 2});
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(as_partial_reflect(ids({1, 2}))), true);
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(as_partial_reflect(ids({1}))), false);
  // The boxed dynamic list is a temporary that lives until the comparison's full expression ends,
  // so the reference taken from it is still valid during the call. Its elements are dynamic and do
  // not equal real ids.
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(as_partial_reflect(list).to_dynamic().as_ref()),
            false);
  // An empty dynamic list does compare equal to an empty real one. There are no elements to
  // differ, so for lists the container's own type does not decide the answer.
  EXPECT_EQ(as_partial_reflect(ComponentIdList{}).reflect_partial_eq(as_partial_reflect(DynamicList{})),
            true);
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(as_partial_reflect(Tick{1})), false);

  // These two offer no hash and return an empty optional, so code that keys on reflect_hash has to
  // handle that case.
  EXPECT_EQ(as_partial_reflect(ticks).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(list).reflect_hash(), std::nullopt);
  const std::optional<u64> tick_hash = as_partial_reflect(Tick{9}).reflect_hash();
  ASSERT_TRUE(tick_hash);
  EXPECT_EQ(tick_hash, as_partial_reflect(Tick{9}).reflect_hash());
  EXPECT_NE(tick_hash, as_partial_reflect(Tick{10}).reflect_hash());
  // The same number in a bare u32 hashes differently, so more than the number goes into the hash.
  // The id and the tick that both hold 9 are told apart further down.
  EXPECT_NE(tick_hash, as_partial_reflect(u32{9}).reflect_hash());
  const std::optional<u64> id_hash = as_partial_reflect(ComponentId{9}).reflect_hash();
  ASSERT_TRUE(id_hash);
  EXPECT_EQ(id_hash, as_partial_reflect(ComponentId{9}).reflect_hash());
  EXPECT_NE(id_hash, as_partial_reflect(ComponentId{8}).reflect_hash());
  EXPECT_NE(id_hash, tick_hash);
}

// Building a value needs the complete input, unlike apply, which accepts a partial one. A missing
// field, a wrong number type or a wrong kind gives an empty optional and does not stop.
TEST(TickReflect, FromReflect) {
  EXPECT_EQ(FromReflect<Tick>::from_reflect(tick_struct(u32{3})), Tick{3});
  EXPECT_EQ(FromReflect<Tick>::from_reflect(tick_struct(u64{3})), std::nullopt);
  // An empty struct is no error to apply, but it cannot build a Tick, because no default is filled
  // in for the missing field.
  EXPECT_EQ(FromReflect<Tick>::from_reflect(DynamicStruct{}), std::nullopt);
  EXPECT_EQ(FromReflect<Tick>::from_reflect(tuple_of(u32{3})), std::nullopt);

  const ComponentTicks ticks{Tick{1}, Tick{2}};
  EXPECT_EQ(FromReflect<ComponentTicks>::from_reflect(as_partial_reflect(ticks)), ticks);
  // The dynamic copy is a temporary; the result is an independent value and does not depend on it
  // afterwards.
  EXPECT_EQ(FromReflect<ComponentTicks>::from_reflect(as_partial_reflect(ticks).to_dynamic().as_ref()),
            ticks);
  DynamicStruct added_only;
  added_only.insert("added", tick_struct(u32{1}));
  // Added alone is not enough: changed is missing, so the whole conversion fails.
  EXPECT_EQ(FromReflect<ComponentTicks>::from_reflect(added_only), std::nullopt);

  EXPECT_EQ(FromReflect<ComponentId>::from_reflect(tuple_of(usize{5})), ComponentId{5});
  EXPECT_EQ(FromReflect<ComponentId>::from_reflect(as_partial_reflect(ComponentId{5})), ComponentId{5});
  EXPECT_EQ(FromReflect<ComponentId>::from_reflect(tuple_of(u32{5})), std::nullopt);
  EXPECT_EQ(FromReflect<ComponentId>::from_reflect(DynamicTupleStruct{}), std::nullopt);
  // A bare usize is not wrapped into an id, although it has exactly the type of the id's field.
  EXPECT_EQ(FromReflect<ComponentId>::from_reflect(as_partial_reflect(usize{5})), std::nullopt);

  const std::optional<ComponentIdList> two =
      FromReflect<ComponentIdList>::from_reflect(as_partial_reflect(dynamic_ids({2, 7})));
  ASSERT_TRUE(two);
  EXPECT_EQ(indices_of(*two), (std::vector<usize>{2, 7}));
  // One good element and one with a u32 index: a single element that fails to convert makes the
  // whole list fail, and no shortened list is returned.
  DynamicList mixed = dynamic_ids({2});
  mixed.push_box(tuple_of(u32{7}).into_box());
  EXPECT_EQ(FromReflect<ComponentIdList>::from_reflect(as_partial_reflect(mixed)), std::nullopt);
  EXPECT_EQ(FromReflect<ComponentIdList>::from_reflect(tuple_of(usize{1})), std::nullopt);
  // Longer than the inline storage: one allocation.
  const std::optional<ComponentIdList> six =
      FromReflect<ComponentIdList>::from_reflect(as_partial_reflect(dynamic_ids({1, 2, 3, 4, 5, 6})));
  ASSERT_TRUE(six);
  EXPECT_EQ(indices_of(*six), (std::vector<usize>{1, 2, 3, 4, 5, 6}));
}

TEST(TickReflect, DynamicFormsAndClones) {
  // A dynamic copy has its own type path but remembers which type it represents. Callers that want
  // the original type must ask for the represented information, not for the path.
  const ComponentTicks ticks{Tick{1}, Tick{2}};
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(ticks).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().type_path(), "kelvra_reflect::DynamicStruct");
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::type_info<ComponentTicks>());
  const std::optional<kelvra_reflect::StructRef> view = kelvra_reflect::as_struct(dynamic.as_ref());
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->field("added"));
  // The conversion goes all the way down: the inner tick is a dynamic struct too, and it still
  // knows that it represents a Tick.
  EXPECT_TRUE(view->field("added")->is_dynamic());
  EXPECT_EQ(view->field("added")->get_represented_type_info(), &kelvra_reflect::type_info<Tick>());

  const kelvra_reflect::PartialReflectBox id = as_partial_reflect(ComponentId{3}).to_dynamic();
  EXPECT_EQ(id.as_ref().type_path(), "kelvra_reflect::DynamicTupleStruct");
  EXPECT_EQ(id.as_ref().get_represented_type_info(), &kelvra_reflect::type_info<ComponentId>());
  // A dynamic tuple struct prints its own name and then the full path of the type it represents,
  // where a real id prints just "ComponentId(3)".
  EXPECT_EQ(debug_string(id.as_ref()), "DynamicTupleStruct(kelvra_ecs::component::info::ComponentId(3))");

  const ComponentIdList list = ids({1, 4});
  const kelvra_reflect::PartialReflectBox dynamic_list = as_partial_reflect(list).to_dynamic();
  EXPECT_EQ(dynamic_list.as_ref().get_represented_type_info(), &kelvra_reflect::type_info<ComponentIdList>());
  EXPECT_EQ(FromReflect<ComponentIdList>::from_reflect(dynamic_list.as_ref()), list);

  // A clone keeps the concrete type, which is why the downcast succeeds here; to_dynamic would
  // have given a different type.
  auto clone = as_partial_reflect(list).reflect_clone();
  ASSERT_TRUE(clone);
  const ComponentIdList* cloned = clone->as_ref().downcast_ref<ComponentIdList>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(*cloned, list);
  auto tick_clone = as_partial_reflect(Tick{8}).reflect_clone();
  ASSERT_TRUE(tick_clone);
  EXPECT_EQ(*tick_clone->as_ref().downcast_ref<Tick>(), Tick{8});

  // set takes only a value of the same type.
  ComponentId target{1};
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(ComponentId{9})));
  EXPECT_EQ(target.value, 9u);
  // On refusal the target keeps 9 and the rejected box comes back as the error, so the caller
  // still owns the value it offered.
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(Tick{2}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_ecs::component::tick::Tick");
  EXPECT_EQ(target.value, 9u);
}

TEST(TickReflect, StructFieldAccess) {
  ComponentTicks ticks{Tick{1}, Tick{2}};
  const std::optional<kelvra_reflect::StructRef> view = kelvra_reflect::as_struct(as_partial_reflect(ticks));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->field_len(), 2u);
  // Valid positions are 0 and 1. Position 2, one past the end, gives an empty optional for both
  // the name and the field.
  EXPECT_EQ(view->name_at(1), "changed");
  EXPECT_EQ(view->name_at(2), std::nullopt);
  EXPECT_EQ(view->field_at(2), std::nullopt);
  // A lookup needs the exact name: a different capital and a shortened spelling both find nothing.
  EXPECT_EQ(view->field("Added"), std::nullopt);
  EXPECT_EQ(view->field("adde"), std::nullopt);
  // The field reference points into the original object and not at a copy, so it must not outlive
  // ticks.
  EXPECT_EQ(view->field("changed")->data(), &ticks.changed);
  // The struct view is the value's own interface.
  EXPECT_EQ(debug_string(view->as_partial()),
            "ComponentTicks { added: Tick { tick: 1 }, changed: Tick { tick: 2 } }");

  // Kept in a named variable because the views below refer to it; a temporary would be gone after
  // the statement that made the view.
  const ComponentId three{3};
  const std::optional<kelvra_reflect::TupleStructRef> id =
      kelvra_reflect::as_tuple_struct(as_partial_reflect(three));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->field_len(), 1u);
  EXPECT_EQ(id->field(1), std::nullopt);
  EXPECT_EQ(debug_string(*id->field(0)), "3");
  EXPECT_EQ(debug_string(id->as_partial()), "ComponentId(3)");
}

TEST(TickReflect, ListPushAndInsertConvert) {
  ComponentIdList list;
  // The view edits list in place. Pushing 3 and 5 gives {3, 5}, and inserting 1 at the front gives
  // {1, 3, 5}. Dynamic and real ids are both accepted, since each value is converted on the way
  // in.
  const kelvra_reflect::ListMut view = *as_list_mut(as_partial_reflect_mut(list));
  view.push(tuple_of(usize{3}).into_box());
  view.push(partial_reflect_box(ComponentId{5}));
  view.insert(0, tuple_of(usize{1}).into_box());
  EXPECT_EQ(indices_of(list), (std::vector<usize>{1, 3, 5}));

  // The message names the offered container's type and not the u32 inside it, which is the actual
  // reason that the conversion fails.
  EXPECT_EQ(panic_text([&] { view.push(tuple_of(u32{2}).into_box()); }),
            "Attempted to push invalid value of type kelvra_reflect::DynamicTupleStruct.");
  EXPECT_EQ(panic_text([&] { view.insert(0, partial_reflect_box(Tick{2})); }),
            "Attempted to insert invalid value of type kelvra_ecs::component::tick::Tick.");
  // The value is converted before the position is checked.
  EXPECT_EQ(panic_text([&] { view.insert(9, partial_reflect_box(u32{2})); }),
            "Attempted to insert invalid value of type u32.");
  // The length is 3, so 3 would still be a valid place to insert and 4 is the first that is not.
  // Removal is tighter: index 3 is already out of range there.
  EXPECT_EQ(panic_text([&] { view.insert(4, tuple_of(usize{2}).into_box()); }),
            "insertion index (is 4) should be <= len (is 3)");
  EXPECT_EQ(panic_text([&] { (void)view.remove(3); }), "removal index (is 3) should be < len (is 3)");
  // None of the stopped calls above changed the list.
  EXPECT_EQ(indices_of(list), (std::vector<usize>{1, 3, 5}));

  // Taking out position 1 returns the 3 and leaves {1, 5}. Two pops then empty the list, and a
  // third reports an empty optional instead of stopping.
  const kelvra_reflect::PartialReflectBox removed = view.remove(1);
  EXPECT_EQ(debug_string(removed.as_ref()), "ComponentId(3)");
  ASSERT_TRUE(view.pop());
  ASSERT_TRUE(view.pop());
  EXPECT_EQ(view.pop(), std::nullopt);
}

// Four ids fit in the list's inline storage and a fifth moves them to the heap. The same checks
// run on a list at that limit and on one just past it, so both layouts are covered.
TEST(TickReflect, ListBeyondTheInlineCapacityBehavesTheSame) {
  ComponentIdList five;
  ComponentIdList four;
  const kelvra_reflect::ListMut five_view = *as_list_mut(as_partial_reflect_mut(five));
  const kelvra_reflect::ListMut four_view = *as_list_mut(as_partial_reflect_mut(four));
  for (usize i = 0; i < 5; ++i) {
    five_view.push(tuple_of(i).into_box());
    // The fifth round, with i equal to 4, goes to the longer list only.
    if (i < 4) four_view.push(tuple_of(i).into_box());
  }
  ASSERT_EQ(five.size(), 5u);
  ASSERT_GT(five.capacity(), 4u);  // out of the inline storage

  // The loop takes pointers so that it looks at the two lists themselves. With length 5, for
  // instance, the last element is at 4 and prints ComponentId(4), and index 5 yields nothing.
  for (auto [list, len] : {std::pair{&five, usize{5}}, std::pair{&four, usize{4}}}) {
    SCOPED_TRACE(len);
    const ListRef view = *as_list(as_partial_reflect(*list));
    ASSERT_EQ(view.len(), len);
    EXPECT_EQ(debug_string(*view.get(len - 1)), "ComponentId(" + std::to_string(len - 1) + ")");
    EXPECT_EQ(view.get(len), std::nullopt);
    ComponentIdList same = *list;
    EXPECT_EQ(as_partial_reflect(*list).reflect_partial_eq(as_partial_reflect(same)), true);
    // Changing only the last element makes sure that the comparison reaches the end of the list,
    // which for five elements lies in heap storage.
    same.back().value = 99;
    EXPECT_EQ(as_partial_reflect(*list).reflect_partial_eq(as_partial_reflect(same)), false);
  }
  EXPECT_EQ(debug_string(as_partial_reflect(five)),
            "[ComponentId(0), ComponentId(1), ComponentId(2), ComponentId(3), ComponentId(4)]");

  // Read before draining, so that the later check can tell emptied storage from released storage.
  const usize capacity = five.capacity();
  // Draining moves every element into its own box, in list order, and leaves the list empty.
  const std::vector<kelvra_reflect::PartialReflectBox> drained = five_view.drain();
  ASSERT_EQ(drained.size(), 5u);
  EXPECT_EQ(debug_string(drained[4].as_ref()), "ComponentId(4)");
  EXPECT_EQ(five.size(), 0u);
  EXPECT_TRUE(as_list(as_partial_reflect(five))->is_empty());
  EXPECT_EQ(five.capacity(), capacity);  // keeps its storage
  EXPECT_EQ(four_view.drain().size(), 4u);
  EXPECT_EQ(four.size(), 0u);
  // Still usable.
  five_view.push(tuple_of(usize{7}).into_box());
  EXPECT_EQ(indices_of(five), (std::vector<usize>{7}));
}

TEST(TickReflect, ListApply) {
  // Elements are matched by position. The first four sources overwrite the existing ids and the
  // remaining 50 and 60 are appended.
  ComponentIdList list = ids({1, 2, 3, 4});
  EXPECT_TRUE(
      as_partial_reflect_mut(list).try_apply(as_partial_reflect(dynamic_ids({10, 20, 30, 40, 50, 60}))));
  EXPECT_EQ(indices_of(list), (std::vector<usize>{10, 20, 30, 40, 50, 60}));

  list = ids({1, 2, 3, 4});
  // A shorter source does not shorten the target: positions 0 and 1 become 10 and 20, while 3 and
  // 4 stay.
  EXPECT_TRUE(as_partial_reflect_mut(list).try_apply(as_partial_reflect(dynamic_ids({10, 20}))));
  EXPECT_EQ(indices_of(list), (std::vector<usize>{10, 20, 3, 4}));
  // A real list applies the same way.
  EXPECT_TRUE(as_partial_reflect_mut(list).try_apply(as_partial_reflect(ids({7}))));
  EXPECT_EQ(indices_of(list), (std::vector<usize>{7, 20, 3, 4}));

  // Errors: another kind, an element of another kind, an index of another type.
  EXPECT_EQ(error_text(as_partial_reflect_mut(list).try_apply(tuple_of(usize{1}))),
            "MismatchedKinds { from_kind: TupleStruct, to_kind: List }");
  // The first element is valid and the second is a struct where an id is needed, so the failure
  // comes after one element has already been written.
  DynamicList wrong_kind = dynamic_ids({8});
  wrong_kind.push_box(tick_struct(usize{9}).into_box());
  EXPECT_EQ(error_text(as_partial_reflect_mut(list).try_apply(as_partial_reflect(wrong_kind))),
            "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
  EXPECT_EQ(indices_of(list), (std::vector<usize>{8, 20, 3, 4}));  // the first stays applied
  // A lone element with a u64 index: its kind is right, and the failure comes from the number's
  // type one level further down.
  DynamicList wrong_type;
  wrong_type.push_box(tuple_of(u64{1}).into_box());
  EXPECT_EQ(error_text(as_partial_reflect_mut(list).try_apply(as_partial_reflect(wrong_type))),
            R"(MismatchedTypes { from_type: "u64", to_type: "usize" })");

  // apply stops with the error's display text; an appended element that is no
  // id stops with the push message.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(list).apply(tuple_of(usize{1})); }),
            "attempted to apply `tuple struct` to `list`");
  // The list holds four ids, so these four apply in place and the fifth has to be appended. That
  // path goes through push, which stops even though the caller used try_apply and might expect a
  // returned error.
  DynamicList longer = dynamic_ids({1, 2, 3, 4});
  longer.push_box(partial_reflect_box(u32{5}));
  EXPECT_EQ(panic_text([&] { (void)as_partial_reflect_mut(list).try_apply(as_partial_reflect(longer)); }),
            "Attempted to push invalid value of type u32.");
}

TEST(TickReflect, Registrations) {
  // One type to register: registered lists the complete set of types expected afterwards, and
  // from_reflect says whether the type also gets a conversion record. The registration is a plain
  // function pointer, which works because the lambdas capture nothing.
  struct Case {
    const char* name;
    void (*register_fn)(TypeRegistry&);
    kelvra_reflect::TypeId id;
    bool from_reflect;
    std::vector<kelvra_reflect::TypeId> registered;
  };
  using kelvra_reflect::type_id_of;
  // The struct types bring their field types along, down to the numbers: ComponentTicks adds Tick,
  // and Tick adds u32. The list is the exception, entering neither ComponentId nor usize, and it
  // has no conversion record.
  const Case cases[] = {
      {"ComponentId",
       [](TypeRegistry& r) { r.register_type<ComponentId>(); },
       type_id_of<ComponentId>(),
       true,
       {type_id_of<ComponentId>(), type_id_of<usize>()}},
      {"Tick",
       [](TypeRegistry& r) { r.register_type<Tick>(); },
       type_id_of<Tick>(),
       true,
       {type_id_of<Tick>(), type_id_of<u32>()}},
      {"ComponentTicks",
       [](TypeRegistry& r) { r.register_type<ComponentTicks>(); },
       type_id_of<ComponentTicks>(),
       true,
       {type_id_of<ComponentTicks>(), type_id_of<Tick>(), type_id_of<u32>()}},
      {"list",
       [](TypeRegistry& r) { r.register_type<ComponentIdList>(); },
       type_id_of<ComponentIdList>(),
       false,
       {type_id_of<ComponentIdList>()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry per case keeps the length check exact: together with the contains checks it
    // shows that the expected types are there and no others.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_fn(registry);
    EXPECT_EQ(registry.len(), c.registered.size());
    for (const kelvra_reflect::TypeId id : c.registered) EXPECT_TRUE(registry.contains(id));
    const kelvra_reflect::TypeRegistration* registration = registry.get(c.id);
    ASSERT_NE(registration, nullptr);
    // The pointer record accounts for the one entry that the list has; the other types have the
    // conversion record as a second.
    EXPECT_EQ(registration->len(), c.from_reflect ? 2u : 1u);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectFromReflect>(), c.from_reflect);
    // No written form.
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectSerialize>());
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDeserialize>());
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDefault>());
    // Registering again changes nothing.
    c.register_fn(registry);
    EXPECT_EQ(registry.len(), c.registered.size());
  }

  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<ComponentTicks>();
  EXPECT_NE(registry.get_with_type_path("kelvra_ecs::component::tick::ComponentTicks"), nullptr);
  // Tick was not registered by name here. It is found because registering ComponentTicks entered
  // its field type.
  EXPECT_NE(registry.get_with_short_type_path("Tick"), nullptr);
  registry.register_type<ComponentIdList>();
  EXPECT_NE(registry.get_with_short_type_path("SmallVector<[ComponentId; 4]>"), nullptr);

  // The records work on values of their type.
  const auto* from_reflect = registry.get_type_data<kelvra_reflect::ReflectFromReflect>(
      kelvra_reflect::type_id_of<ComponentTicks>());
  ASSERT_NE(from_reflect, nullptr);
  // The record returns a type-erased box, so the result is downcast before it is compared. The
  // input is a dynamic copy, which makes the record do a real conversion.
  const std::optional<kelvra_reflect::ReflectBox> built =
      from_reflect->from_reflect(as_partial_reflect(ComponentTicks{Tick{1}, Tick{2}}).to_dynamic().as_ref());
  ASSERT_TRUE(built);
  EXPECT_EQ(*built->as_ref().downcast_ref<ComponentTicks>(), (ComponentTicks{Tick{1}, Tick{2}}));
  const auto* from_ptr =
      registry.get_type_data<kelvra_reflect::ReflectFromPtr>(kelvra_reflect::type_id_of<ComponentIdList>());
  ASSERT_NE(from_ptr, nullptr);
  // The pointer handed over below must refer to the type the record was looked up for, here a
  // ComponentIdList, and the list must outlive the reflected view of it.
  const ComponentIdList list = ids({4});
  EXPECT_EQ(debug_string(from_ptr->ptr_to_reflect(kelvra_ptr::Ptr(&list)).as_partial()), "[ComponentId(4)]");
}

// Looks at the ready-made registry and not at one filled by the test, so it notices when one of
// these types drops out of the start-up registrations.
TEST(TickReflect, OnTheStartUpList) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  // The registry is reached through the object that read() returns, which is kept in a local for
  // as long as the lookups need it.
  const auto registry = types.read();
  EXPECT_TRUE(registry->contains<ComponentId>());
  EXPECT_TRUE(registry->contains<Tick>());
  EXPECT_TRUE(registry->contains<ComponentTicks>());
  // Entered as the field type of the default query filters.
  EXPECT_TRUE(registry->contains<ComponentIdList>());
}

}  // namespace tick_reflect_test
