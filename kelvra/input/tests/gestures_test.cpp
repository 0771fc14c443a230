/*
 * Checks four gesture messages as plain values, as messages in a world, and through reflection.
 * Three of them are tuple structs with one payload field, while the double tap is a struct without
 * fields; most differences between the expected results follow from that. The reflection tests
 * view typed values or build dynamic ones, then compare, convert, apply or register them. Worlds
 * and registries are created inside the test that uses them, so nothing carries over.
 */
#include "kelvra_input/gestures.hpp"
#include "kelvra_input/reflect/gestures.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kelvra_input::gestures_test {

using namespace kelvra_reflect;
using vecmath::Vec2;

// Puts an f32 at field 0; callers insert more fields when they need a longer value.
DynamicTupleStruct tuple_of(float first) {
  DynamicTupleStruct out;
  out.insert(first);
  return out;
}

TEST(GestureValues, EqualityAndDebugText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Equality follows float rules and not bits: the two zeros match, and NaN in the next line
  // differs from itself.
  EXPECT_EQ(PinchGesture{0.0F}, PinchGesture{-0.0F});
  EXPECT_NE(PinchGesture{nan}, PinchGesture{nan});
  EXPECT_NE(RotationGesture{1.0F}, RotationGesture{2.0F});
  EXPECT_EQ(DoubleTapGesture{}, DoubleTapGesture{});
  EXPECT_NE((PanGesture{{1.0F, 2.0F}}), (PanGesture{{1.0F, 3.0F}}));

  EXPECT_EQ(debug_string(PinchGesture{0.5F}), "PinchGesture(0.5)");
  EXPECT_EQ(debug_string(RotationGesture{-1.25F}), "RotationGesture(-1.25)");
  EXPECT_EQ(debug_string(DoubleTapGesture{}), "DoubleTapGesture");
  EXPECT_EQ(debug_string(PanGesture{{3.0F, -4.5F}}), "PanGesture(Vec2(3.0, -4.5))");
}

TEST(GestureMessages, DeliveredAsWrittenInOrder) {
  kelvra_ecs::World world;
  // Registration has to come first, because the `Messages` resources fetched below must exist and
  // nothing else in this test adds them.
  kelvra_ecs::MessageRegistry::register_message<PinchGesture>(world);
  kelvra_ecs::MessageRegistry::register_message<PanGesture>(world);
  auto& pinches = world.resource_mut<kelvra_ecs::Messages<PinchGesture>>();
  pinches.write(PinchGesture{0.25F});
  pinches.write(PinchGesture{-0.5F});
  world.resource_mut<kelvra_ecs::Messages<PanGesture>>().write(PanGesture{{8.0F, 6.0F}});
  // A new cursor has read nothing yet, so it returns both pinches, oldest first. The pan written
  // in between goes to its own resource and must not appear.
  kelvra_ecs::MessageReadCursor<PinchGesture> cursor;
  std::vector<PinchGesture> read;
  for (const PinchGesture& pinch : cursor.read(world.resource<kelvra_ecs::Messages<PinchGesture>>())) {
    read.push_back(pinch);
  }
  EXPECT_EQ(read, (std::vector<PinchGesture>{{0.25F}, {-0.5F}}));
}

TEST(GestureReflection, PathsAndFields) {
  const PinchGesture pinch{0.5F};
  const RotationGesture rotation{1.0F};
  const DoubleTapGesture tap;
  const PanGesture pan{{1.0F, 2.0F}};
  struct Row {
    // Refers to the locals above, which therefore have to outlive the table.
    PartialReflectRef value;
    std::string_view ident;
    ReflectKind kind;
    std::string_view payload;  // empty: no fields
  };
  const Row rows[] = {
      {as_partial_reflect(pinch), "PinchGesture", ReflectKind::TupleStruct, "f32"},
      {as_partial_reflect(rotation), "RotationGesture", ReflectKind::TupleStruct, "f32"},
      {as_partial_reflect(tap), "DoubleTapGesture", ReflectKind::Struct, ""},
      {as_partial_reflect(pan), "PanGesture", ReflectKind::TupleStruct, "vecmath::Vec2"},
  };
  for (const Row& row : rows) {
    std::string path = "kelvra_input::gestures::";
    path += row.ident;
    SCOPED_TRACE(path);
    EXPECT_EQ(row.value.type_path(), path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), OptionalText(row.ident));
    EXPECT_EQ(row.value.crate_name(), OptionalText("kelvra_input"));
    EXPECT_EQ(row.value.module_path(), OptionalText("kelvra_input::gestures"));
    EXPECT_EQ(row.value.reflect_kind(), row.kind);
    const TypeInfo* info = row.value.get_represented_type_info();
    // Asserted because both branches below dereference it.
    ASSERT_NE(info, nullptr);
    if (row.payload.empty()) {
      ASSERT_NE(info->as_struct(), nullptr);
      EXPECT_EQ(info->as_struct()->field_len(), 0u);
      // The static type info and the live value report their field counts separately, so both are
      // checked.
      EXPECT_EQ(as_struct(row.value)->field_len(), 0u);
    } else {
      ASSERT_NE(info->as_tuple_struct(), nullptr);
      ASSERT_EQ(info->as_tuple_struct()->field_len(), 1u);
      EXPECT_EQ(info->as_tuple_struct()->field_at(0)->type_path(), row.payload);
    }
    // None of the gestures offers a reflection hash, and the answer is then nullopt, not some
    // default number.
    EXPECT_EQ(row.value.reflect_hash(), std::nullopt);
  }
  // Compares addresses: reflection must hand out the gesture's own member, not a copy of it.
  EXPECT_EQ(as_tuple_struct(as_partial_reflect(pan))->field(0)->try_as_reflect()->downcast_ref<Vec2>(),
            &pan.value);
}

TEST(GestureReflection, EqualityOnlyWithTheSameConcreteType) {
  EXPECT_EQ(as_partial_reflect(DoubleTapGesture{}).reflect_partial_eq(as_partial_reflect(DoubleTapGesture{})),
            true);
  // An empty dynamic struct has the same shape as a double tap but another concrete type. The
  // result is a definite false, not nullopt.
  EXPECT_EQ(as_partial_reflect(DoubleTapGesture{}).reflect_partial_eq(DynamicStruct()), false);
  EXPECT_EQ(as_partial_reflect(PinchGesture{1.0F}).reflect_partial_eq(as_partial_reflect(PinchGesture{1.0F})),
            true);
  EXPECT_EQ(as_partial_reflect(PinchGesture{1.0F}).reflect_partial_eq(as_partial_reflect(PinchGesture{2.0F})),
            false);
  // Same kind and same payload, so only the concrete type can make these unequal.
  EXPECT_EQ(
      as_partial_reflect(PinchGesture{1.0F}).reflect_partial_eq(as_partial_reflect(RotationGesture{1.0F})),
      false);
  EXPECT_EQ(as_partial_reflect(PinchGesture{1.0F}).reflect_partial_eq(tuple_of(1.0F)), false);
  EXPECT_EQ(debug_string(as_partial_reflect(PanGesture{{1.0F, 2.0F}})), "PanGesture(Vec2(1.0, 2.0))");
  auto cloned = as_partial_reflect(RotationGesture{0.5F}).reflect_clone();
  ASSERT_TRUE(cloned);
  // The clone keeps its concrete type, unlike a dynamic copy, so the downcast finds a
  // `RotationGesture`.
  EXPECT_EQ(*cloned->as_ref().downcast_ref<RotationGesture>(), RotationGesture{0.5F});
}

TEST(GestureReflection, FromReflect) {
  // Field 0 must convert to the payload type; further fields are ignored.
  DynamicTupleStruct two = tuple_of(0.75F);
  two.insert(std::string("ignored"));
  EXPECT_EQ(FromReflect<PinchGesture>::from_reflect(two), PinchGesture{0.75F});
  EXPECT_EQ(FromReflect<RotationGesture>::from_reflect(two), RotationGesture{0.75F});
  DynamicTupleStruct wide;
  // Without the suffix the literal is a double. 0.75 is exact in both widths, so the refusal below
  // comes from the type and not from lost precision.
  wide.insert(0.75);
  EXPECT_EQ(FromReflect<PinchGesture>::from_reflect(wide), std::nullopt) << "an f64 is not an f32";
  // With no fields there is nothing at position 0 to convert.
  EXPECT_EQ(FromReflect<PinchGesture>::from_reflect(DynamicTupleStruct()), std::nullopt);
  // A bare f32 has the payload's type but is no tuple struct, so it is refused as well.
  EXPECT_EQ(FromReflect<PinchGesture>::from_reflect(as_partial_reflect(0.75F)), std::nullopt);
  // A round trip: the dynamic form no longer has the concrete type, and the conversion rebuilds
  // both the gesture and its vector.
  EXPECT_EQ(
      FromReflect<PanGesture>::from_reflect(as_partial_reflect(PanGesture{{1, 2}}).to_dynamic().as_ref()),
      (PanGesture{{1, 2}}));
  EXPECT_EQ(FromReflect<PanGesture>::from_reflect(tuple_of(1.0F)), std::nullopt);

  // A double tap from any struct, whatever its fields, and from nothing else.
  DynamicStruct with_fields;
  with_fields.insert("x", 1.0F);
  EXPECT_EQ(FromReflect<DoubleTapGesture>::from_reflect(with_fields), DoubleTapGesture{});
  EXPECT_EQ(FromReflect<DoubleTapGesture>::from_reflect(DynamicTupleStruct()), std::nullopt);
}

TEST(GestureReflection, Apply) {
  RotationGesture rotation{0.5F};
  DynamicTupleStruct two = tuple_of(2.0F);
  // The gesture has no field 1, so this value must be skipped without turning the apply into an
  // error.
  two.insert(9.0F);
  ASSERT_TRUE(as_partial_reflect_mut(rotation).try_apply(two));
  EXPECT_EQ(rotation, RotationGesture{2.0F});
  const ApplyResult refused = as_partial_reflect_mut(rotation).try_apply(DynamicStruct());
  ASSERT_FALSE(refused);
  // Errors are compared by their text. The kind that was offered comes first and the kind of the
  // target second.
  EXPECT_EQ(debug_string(refused.error()),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Struct, ReflectKind::TupleStruct)));
  // A refused apply leaves the target as it was, at 2.0 from the step before.
  EXPECT_EQ(rotation, RotationGesture{2.0F});

  PanGesture pan{{1, 2}};
  // Names only `y`, so the nested apply changes that component and keeps the other: {1, 2} becomes
  // {1, 5}. Conversion needs a payload of the right type, whereas apply can patch part of one.
  DynamicStruct moved_y;
  moved_y.insert("y", 5.0F);
  DynamicTupleStruct by_field;
  by_field.insert(std::move(moved_y));
  ASSERT_TRUE(as_partial_reflect_mut(pan).try_apply(by_field));
  EXPECT_EQ(pan, (PanGesture{{1, 5}}));

  DoubleTapGesture tap;
  EXPECT_TRUE(as_partial_reflect_mut(tap).try_apply(DynamicStruct()));
  // Even without fields to copy, the kind must match, so an empty tuple struct is refused.
  EXPECT_FALSE(as_partial_reflect_mut(tap).try_apply(DynamicTupleStruct()));
}

// Collecting into a sorted set makes the comparison independent of the order in which the registry
// iterates.
std::set<std::string> gesture_registered_paths(const TypeRegistry& registry) {
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  return paths;
}

TEST(GestureReflection, RegistrationsAndDependencies) {
  struct Case {
    // Lambdas without captures convert to a plain function pointer, so each row can fix its type
    // while the loop stays the same for all.
    void (*register_one)(TypeRegistry&);
    TypeId id;
    // Includes the types pulled in along with the gesture: registering the pan brings its vector
    // and the vector's f32.
    std::set<std::string> reached;
  };
  const Case cases[] = {
      {[](TypeRegistry& r) { r.register_type<PinchGesture>(); },
       type_id_of<PinchGesture>(),
       {"kelvra_input::gestures::PinchGesture", "f32"}},
      {[](TypeRegistry& r) { r.register_type<RotationGesture>(); },
       type_id_of<RotationGesture>(),
       {"kelvra_input::gestures::RotationGesture", "f32"}},
      {[](TypeRegistry& r) { r.register_type<DoubleTapGesture>(); },
       type_id_of<DoubleTapGesture>(),
       {"kelvra_input::gestures::DoubleTapGesture"}},
      {[](TypeRegistry& r) { r.register_type<PanGesture>(); },
       type_id_of<PanGesture>(),
       {"kelvra_input::gestures::PanGesture", "vecmath::Vec2", "f32"}},
  };
  for (const Case& c : cases) {
    // A new empty registry per case keeps paths from an earlier row out of the comparison.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_one(registry);
    EXPECT_EQ(gesture_registered_paths(registry), c.reached);
    const TypeRegistration* r = registry.get(c.id);
    ASSERT_NE(r, nullptr);
    // The two entries are the ones checked next; attaching more type data to a gesture changes
    // this count.
    EXPECT_EQ(r->len(), 2u);
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
    // Goes through the stored function instead of the typed conversion. An empty struct yields a
    // value only for the double tap, since the other three expect a tuple struct.
    auto made = r->data<ReflectFromReflect>()->from_reflect(DynamicStruct());
    EXPECT_EQ(made.has_value(), c.id == type_id_of<DoubleTapGesture>());
  }

  TypeRegistry derived;
  // Registers without naming a gesture, so the four checks below show that each one is part of the
  // derived set.
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<PinchGesture>());
  EXPECT_TRUE(derived.contains<RotationGesture>());
  EXPECT_TRUE(derived.contains<DoubleTapGesture>());
  EXPECT_TRUE(derived.contains<PanGesture>());
}

}  // namespace kelvra_input::gestures_test
