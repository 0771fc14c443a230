/*
 * Checks the reflection of a material binding id, a struct of a group index and a slot, each of
 * which wraps a single u32. The tests look at registration, type shape, hashing, equality, debug
 * text, and conversion to and from dynamic values. The two wrappers are deliberately compared with
 * each other and with bare numbers, since reflection has to keep them distinct even when the
 * numbers match. Conversion is looser than equality: a dynamic tuple holding a number converts to
 * a wrapper but does not compare equal to it.
 */
#include "kelvra_pbr/material_bind_groups.hpp"
#include "kelvra_pbr/reflect/material_bind_groups.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace binding_id_reflect_test {

using namespace kelvra_reflect;
using kelvra_pbr::material_bind_groups::MaterialBindGroupIndex;
using kelvra_pbr::material_bind_groups::MaterialBindGroupSlot;
using kelvra_pbr::material_bind_groups::MaterialBindingId;
using kelvra_reflect::checks::debug_of;

// Built on the first call and shared by later ones; initialization of a function-local static is
// thread-safe. The registry is never deleted, so the returned reference stays valid until the
// process ends.
const TypeRegistry& start_up_registry() {
  static const TypeRegistry* registry = [] {
    auto* made = new TypeRegistry(TypeRegistry::empty());
    made->register_derived_types();
    return made;
  }();
  return *registry;
}

// Makes the dynamic counterpart of a wrapper: one unnamed field at position 0. It carries no
// concrete type, so the same value can serve as an index or as a slot.
DynamicTupleStruct tuple_of(u32 value) {
  DynamicTupleStruct out;
  out.insert(value);
  return out;
}

}  // namespace binding_id_reflect_test

using namespace binding_id_reflect_test;

// Looks the types up by id in the registry filled at start-up, then makes defaults through the
// registered data without naming the C++ type.
TEST(MaterialBindingIdReflect, RegisteredAtStartUpWithPathsRecordsAndZeroDefaults) {
  const TypeRegistry& registry = start_up_registry();
  struct Row {
    TypeId id;
    std::string_view path;
    std::string_view ident;
  };
  for (const Row& row : {
           Row{type_id_of<MaterialBindingId>(), "kelvra_pbr::material_bind_groups::MaterialBindingId",
               "MaterialBindingId"},
           Row{type_id_of<MaterialBindGroupSlot>(), "kelvra_pbr::material_bind_groups::MaterialBindGroupSlot",
               "MaterialBindGroupSlot"},
           Row{type_id_of<MaterialBindGroupIndex>(),
               "kelvra_pbr::material_bind_groups::MaterialBindGroupIndex", "MaterialBindGroupIndex"},
       }) {
    // Adds the type path to any failure inside the loop, as the same checks run for three types.
    SCOPED_TRACE(row.path);
    const TypeRegistration* registration = registry.get(row.id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_path(), row.path);
    EXPECT_EQ(registration->short_type_path(), row.ident);
    // Equals the three entries checked below, so a type that gains more registered data needs its
    // own count.
    EXPECT_EQ(registration->len(), 3U);
    EXPECT_TRUE(registration->contains<ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<ReflectFromReflect>());
    ASSERT_TRUE(registration->contains<ReflectDefault>());

    // The box is type-erased, so the identity checks below go through the value itself. The crate
    // name is the first segment of the path, and the module path is everything before the
    // identifier.
    const ReflectBox made = registration->data<ReflectDefault>()->create_default();
    const PartialReflectRef value = made.as_partial();
    EXPECT_EQ(value.type_path(), row.path);
    EXPECT_EQ(value.type_ident(), std::optional<std::string_view>(row.ident));
    EXPECT_EQ(value.crate_name(), std::optional<std::string_view>("kelvra_pbr"));
    EXPECT_EQ(value.module_path(), std::optional<std::string_view>("kelvra_pbr::material_bind_groups"));
  }
  // Converting the erased default back to the concrete type allows a comparison by value; both
  // numbers must be zero.
  const ReflectBox made =
      registry.get(type_id_of<MaterialBindingId>())->data<ReflectDefault>()->create_default();
  EXPECT_EQ(FromReflect<MaterialBindingId>::from_reflect(made.as_partial()),
            (MaterialBindingId{MaterialBindGroupIndex{0}, MaterialBindGroupSlot{0}}));
  EXPECT_EQ(
      FromReflect<MaterialBindGroupSlot>::from_reflect(registry.get(type_id_of<MaterialBindGroupSlot>())
                                                           ->data<ReflectDefault>()
                                                           ->create_default()
                                                           .as_partial()),
      MaterialBindGroupSlot{0});
}

// Registration follows fields downward: the id brings both wrappers, and these in turn bring u32.
TEST(MaterialBindingIdReflect, RegisteringATypeBringsItsFieldTypes) {
  TypeRegistry id_only = TypeRegistry::empty();
  id_only.register_type<MaterialBindingId>();
  EXPECT_NE(id_only.get(type_id_of<MaterialBindGroupIndex>()), nullptr);
  EXPECT_NE(id_only.get(type_id_of<MaterialBindGroupSlot>()), nullptr);
  EXPECT_NE(id_only.get(type_id_of<u32>()), nullptr);

  TypeRegistry slot_only = TypeRegistry::empty();
  slot_only.register_type<MaterialBindGroupSlot>();
  EXPECT_NE(slot_only.get(type_id_of<u32>()), nullptr);
  // Sideways nothing is added: the slot has no field of the index type, so the index stays
  // unregistered. The block below checks the reverse.
  EXPECT_EQ(slot_only.get(type_id_of<MaterialBindGroupIndex>()), nullptr);

  TypeRegistry index_only = TypeRegistry::empty();
  index_only.register_type<MaterialBindGroupIndex>();
  EXPECT_NE(index_only.get(type_id_of<u32>()), nullptr);
  EXPECT_EQ(index_only.get(type_id_of<MaterialBindGroupSlot>()), nullptr);
}

TEST(MaterialBindingIdReflect, ShapesAndFieldTypes) {
  const StructInfo* id = Typed<MaterialBindingId>::type_info().as_struct();
  ASSERT_NE(id, nullptr);
  // The comparison includes order, so group has to come before slot.
  EXPECT_EQ(id->field_names(), (std::vector<std::string_view>{"group", "slot"}));
  EXPECT_EQ(id->field("group")->type_id(), type_id_of<MaterialBindGroupIndex>());
  EXPECT_EQ(id->field("slot")->type_id(), type_id_of<MaterialBindGroupSlot>());
  for (const TypeInfo* info :
       {&Typed<MaterialBindGroupIndex>::type_info(), &Typed<MaterialBindGroupSlot>::type_info()}) {
    ASSERT_NE(info->as_tuple_struct(), nullptr);
    ASSERT_NE(info->as_tuple_struct()->field_at(0), nullptr);
    EXPECT_EQ(info->as_tuple_struct()->field_at(0)->type_id(), type_id_of<u32>());
    // A position past the end gives null, which proves that the wrapper has exactly one field.
    EXPECT_EQ(info->as_tuple_struct()->field_at(1), nullptr);
  }
}

// The index alone provides a reflected hash; the slot and the id give none, so they cannot be
// hashed generically.
TEST(MaterialBindingIdReflect, HashOnlyOnTheIndexAndEqualNumbersHashEqually) {
  const MaterialBindGroupIndex three{3};
  const std::optional<u64> hash = as_partial_reflect(three).reflect_hash();
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(as_partial_reflect(MaterialBindGroupIndex{3}).reflect_hash(), hash);
  EXPECT_NE(as_partial_reflect(MaterialBindGroupIndex{4}).reflect_hash(), hash);
  // The hash starts from the type: the bare number hashes differently.
  EXPECT_NE(as_partial_reflect(u32{3}).reflect_hash(), hash);

  EXPECT_EQ(as_partial_reflect(MaterialBindGroupSlot{3}).reflect_hash(), std::nullopt);
  // The index inside does hash, but that does not carry over to the struct that contains it.
  EXPECT_EQ(as_partial_reflect(MaterialBindingId{three, MaterialBindGroupSlot{1}}).reflect_hash(),
            std::nullopt);
  EXPECT_EQ(as_partial_reflect(MaterialBindingId{}).reflect_hash(), std::nullopt);
}

TEST(MaterialBindingIdReflect, EqualityRules) {
  // The newtypes: same type and equal number only; a dynamic tuple of the number is not equal.
  EXPECT_EQ(as_partial_reflect(MaterialBindGroupIndex{2})
                .reflect_partial_eq(as_partial_reflect(MaterialBindGroupIndex{2})),
            std::optional(true));
  EXPECT_EQ(as_partial_reflect(MaterialBindGroupIndex{2})
                .reflect_partial_eq(as_partial_reflect(MaterialBindGroupIndex{5})),
            std::optional(false));
  // Written as not equal to true because the comparison may answer false or give no answer; either
  // one is accepted for unlike types.
  EXPECT_NE(as_partial_reflect(MaterialBindGroupIndex{2})
                .reflect_partial_eq(as_partial_reflect(MaterialBindGroupSlot{2})),
            std::optional(true));
  EXPECT_NE(as_partial_reflect(MaterialBindGroupIndex{2}).reflect_partial_eq(tuple_of(2).as_partial()),
            std::optional(true));
  EXPECT_EQ(as_partial_reflect(MaterialBindGroupSlot{7})
                .reflect_partial_eq(as_partial_reflect(MaterialBindGroupSlot{7})),
            std::optional(true));
  EXPECT_EQ(as_partial_reflect(MaterialBindGroupSlot{7})
                .reflect_partial_eq(as_partial_reflect(MaterialBindGroupSlot{8})),
            std::optional(false));
  EXPECT_NE(as_partial_reflect(MaterialBindGroupSlot{7}).reflect_partial_eq(tuple_of(7).as_partial()),
            std::optional(true));

  // The id: field by field, so a dynamic struct holding concrete fields of the same numbers is equal.
  const MaterialBindingId id{MaterialBindGroupIndex{1}, MaterialBindGroupSlot{9}};
  DynamicStruct same;
  // The fields hold the concrete wrapper types. With tuple_of(1) in their place the group
  // comparison would fail by the rule for wrappers above.
  same.insert("group", MaterialBindGroupIndex{1});
  same.insert("slot", MaterialBindGroupSlot{9});
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(as_partial_reflect(id)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(same.as_partial()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(id).reflect_partial_eq(
                as_partial_reflect(MaterialBindingId{MaterialBindGroupIndex{1}, MaterialBindGroupSlot{8}})),
            std::optional(false));
  DynamicStruct numbers;
  // Same field names and numbers, but bare u32 values, which do not equal an index or a slot, so
  // the whole is not equal either.
  numbers.insert("group", u32{1});
  numbers.insert("slot", u32{9});
  EXPECT_NE(as_partial_reflect(id).reflect_partial_eq(numbers.as_partial()), std::optional(true));
}

TEST(MaterialBindingIdReflect, DebugTextIsTheReflectedForm) {
  EXPECT_EQ(debug_of(as_partial_reflect(MaterialBindGroupIndex{2})),
            "kelvra_pbr::material_bind_groups::MaterialBindGroupIndex(2)");
  EXPECT_EQ(debug_of(as_partial_reflect(MaterialBindGroupSlot{5})),
            "kelvra_pbr::material_bind_groups::MaterialBindGroupSlot(5)");
  // Nested values print with their full paths as well, so the text tells the index and the slot
  // apart even if the numbers agree.
  EXPECT_EQ(
      debug_of(as_partial_reflect(MaterialBindingId{MaterialBindGroupIndex{2}, MaterialBindGroupSlot{5}})),
      "kelvra_pbr::material_bind_groups::MaterialBindingId { group: "
      "kelvra_pbr::material_bind_groups::MaterialBindGroupIndex(2), slot: "
      "kelvra_pbr::material_bind_groups::MaterialBindGroupSlot(5) }");
}

TEST(MaterialBindingIdReflect, CloneDynamicRoundTripAndConversions) {
  // The slot is 65536 + 1, which does not fit in 16 bits: a path that narrowed it would turn 65537
  // into 1 and fail the comparisons below.
  const MaterialBindingId id{MaterialBindGroupIndex{4}, MaterialBindGroupSlot{65537}};
  auto cloned = reflect_clone_and_take<MaterialBindingId>(as_partial_reflect(id));
  ASSERT_TRUE(cloned.has_value());
  EXPECT_EQ(*cloned, id);
  // The wrappers are cloned on their own as well, so each is covered apart from the struct around
  // it.
  EXPECT_EQ(reflect_clone_and_take<MaterialBindGroupIndex>(as_partial_reflect(id.group)).value(), id.group);
  EXPECT_EQ(reflect_clone_and_take<MaterialBindGroupSlot>(as_partial_reflect(id.slot)).value(), id.slot);

  // Through the dynamic form and back.
  const PartialReflectBox dynamic = as_partial_reflect(id).to_dynamic();
  // Converting to the dynamic form must lose neither number, since the id is rebuilt from that
  // form alone.
  EXPECT_EQ(FromReflect<MaterialBindingId>::from_reflect(dynamic.as_ref()), id);
  EXPECT_EQ(FromReflect<MaterialBindGroupIndex>::from_reflect(tuple_of(4).as_partial()),
            MaterialBindGroupIndex{4});
  EXPECT_EQ(FromReflect<MaterialBindGroupSlot>::from_reflect(tuple_of(65537).as_partial()),
            MaterialBindGroupSlot{65537});

  // Missing or unconvertible fields keep the zero default; another kind converts to nothing.
  DynamicStruct group_only;
  // The nested tuple is itself converted to an index, giving 6, while the absent slot stays 0.
  group_only.insert("group", tuple_of(6));
  EXPECT_EQ(FromReflect<MaterialBindingId>::from_reflect(group_only.as_partial()),
            (MaterialBindingId{MaterialBindGroupIndex{6}, MaterialBindGroupSlot{0}}));
  // The wrappers are lenient too: an empty tuple has no field at position 0, and the slot keeps
  // its zero instead of failing.
  EXPECT_EQ(FromReflect<MaterialBindGroupSlot>::from_reflect(DynamicTupleStruct().as_partial()),
            MaterialBindGroupSlot{0});
  // The kinds have to match at the top: a tuple is no struct, a struct is no tuple, and a bare u32
  // is not unwrapped into an index even though its number would fit.
  EXPECT_EQ(FromReflect<MaterialBindingId>::from_reflect(tuple_of(1).as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<MaterialBindGroupIndex>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<MaterialBindGroupIndex>::from_reflect(as_partial_reflect(u32{3})), std::nullopt);

  // Applying a dynamic value sets the fields it names.
  MaterialBindingId target{};
  DynamicStruct patch;
  // Group is not named, so it stays 0 while the slot goes from 0 to 12.
  patch.insert("slot", tuple_of(12));
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(patch.as_partial()));
  EXPECT_EQ(target, (MaterialBindingId{MaterialBindGroupIndex{0}, MaterialBindGroupSlot{12}}));
  // The dynamic copy made earlier names both fields, so the 0 and 12 are overwritten with 4 and
  // 65537.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(dynamic.as_ref()));
  EXPECT_EQ(target, id);
}
