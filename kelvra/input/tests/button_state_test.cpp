/*
 * Checks how the two-valued ButtonState enum behaves through the reflection layer. Views report
 * its names, indexes and paths. Comparison and hashing follow the concrete value, while try_apply
 * and from_reflect go by variant name, so a dynamic enum built by unit_named can set or create a
 * state but does not compare equal to one. The last test registers the type and converts through
 * the registry's type data.
 */
#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>

namespace kelvra_input::button_state_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

// Folds both outcomes into one string, so a failure is compared through its debug text with that
// of an expected ApplyError.
std::string result_text(const ApplyResult& result) {
  return result ? std::string("ok") : debug_string(result.error());
}

// The name is not checked when the value is built. An unknown one such as Held is found out only
// when it is applied or converted.
DynamicEnum unit_named(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

TEST(ButtonStateReflection, PathsVariantsAndViews) {
  const ButtonState released = ButtonState::Released;
  const PartialReflectRef value = as_partial_reflect(released);
  EXPECT_EQ(value.type_path(), "kelvra_input::ButtonState");
  EXPECT_EQ(value.short_type_path(), "ButtonState");
  EXPECT_EQ(value.type_ident(), OptionalText("ButtonState"));
  EXPECT_EQ(value.crate_name(), OptionalText("kelvra_input"));
  EXPECT_EQ(value.module_path(), OptionalText("kelvra_input"));
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Enum);
  EXPECT_EQ(value.get_represented_type_info(), &type_info<ButtonState>());

  const EnumRef e = *as_enum(value);
  EXPECT_EQ(e.variant_name(), "Released");
  // Indexes follow the order in the type information, where Pressed is 0 and Released is 1.
  EXPECT_EQ(e.variant_index(), 1u);
  EXPECT_EQ(e.variant_type(), VariantShape::Unit);
  EXPECT_EQ(e.field_len(), 0u);
  // A unit variant has no fields, so index 0 is already out of range and gives an empty result.
  EXPECT_FALSE(e.field_at(0).has_value());
  EXPECT_EQ(e.variant_path(), "kelvra_input::ButtonState::Released");
  EXPECT_EQ(as_enum(as_partial_reflect(ButtonState::Pressed))->variant_index(), 0u);

  const EnumInfo* info = type_info<ButtonState>().as_enum();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->variant_len(), 2u);
  EXPECT_EQ(info->variant_at(0)->name(), "Pressed");
  EXPECT_EQ(info->variant_at(1)->name(), "Released");
  EXPECT_NE(info->variant_at(0)->as_unit(), nullptr);
  EXPECT_NE(info->variant_at(1)->as_unit(), nullptr);
  EXPECT_TRUE(info->generics().is_empty());

  // The dynamic copy names the variant and the represented type.
  const PartialReflectBox dynamic = value.to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(as_enum(dynamic.as_ref())->variant_name(), "Released");
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<ButtonState>());
  EXPECT_EQ(FromReflect<ButtonState>::from_reflect(dynamic.as_ref()), ButtonState::Released);
}

TEST(ButtonStateReflection, EqualityHashDebugAndClone) {
  const ButtonState pressed_state = ButtonState::Pressed;
  const PartialReflectRef pressed = as_partial_reflect(pressed_state);
  EXPECT_EQ(pressed.reflect_partial_eq(as_partial_reflect(ButtonState::Pressed)), true);
  EXPECT_EQ(pressed.reflect_partial_eq(as_partial_reflect(ButtonState::Released)), false);
  // Only a concrete value counts: not a dynamic enum of the same name, nor another type.
  EXPECT_EQ(pressed.reflect_partial_eq(unit_named("Pressed")), false);
  // Pressed has index 0 and this u8 holds 0, but a number of another type does not stand for a
  // variant.
  EXPECT_EQ(pressed.reflect_partial_eq(as_partial_reflect(u8{0})), false);

  const auto hash = pressed.reflect_hash();
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash, as_partial_reflect(ButtonState::Pressed).reflect_hash());
  EXPECT_NE(hash, as_partial_reflect(ButtonState::Released).reflect_hash());

  EXPECT_EQ(debug_string(pressed), "Pressed");
  EXPECT_EQ(debug_string(as_partial_reflect(ButtonState::Released)), "Released");

  auto clone = as_partial_reflect(ButtonState::Released).reflect_clone();
  ASSERT_TRUE(clone);
  // The cast works on the concrete type, so the clone is a real ButtonState and not a dynamic
  // copy.
  EXPECT_EQ(*clone->as_ref().downcast_ref<ButtonState>(), ButtonState::Released);
}

TEST(ButtonStateReflection, ApplyAndFromReflect) {
  ButtonState state = ButtonState::Pressed;
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(unit_named("Released"))), "ok");
  EXPECT_EQ(state, ButtonState::Released);
  // Applying the variant that is already set succeeds and changes nothing.
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(unit_named("Released"))), "ok");
  EXPECT_EQ(state, ButtonState::Released);
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(as_partial_reflect(ButtonState::Pressed))),
            "ok");
  EXPECT_EQ(state, ButtonState::Pressed);

  // Failures leave the value as it was.
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(unit_named("Held"))),
            debug_string(ApplyError::unknown_variant("kelvra_input::ButtonState", "Held")));
  EXPECT_EQ(ApplyError::unknown_variant("kelvra_input::ButtonState", "Held").message(),
            "variant with name `Held` does not exist on enum `kelvra_input::ButtonState`");
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(DynamicStruct())),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Struct, ReflectKind::Enum)));
  EXPECT_EQ(result_text(as_partial_reflect_mut(state).try_apply(as_partial_reflect(u8{1}))),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Opaque, ReflectKind::Enum)));
  EXPECT_EQ(state, ButtonState::Pressed);
  // apply turns the failure that try_apply reports as a value into a panic. The test asks only
  // that a panic happened and does not fix its text.
  EXPECT_NE(panic_text([&] { as_partial_reflect_mut(state).apply(unit_named("Held")); }), "<no panic>");

  EXPECT_EQ(FromReflect<ButtonState>::from_reflect(unit_named("Pressed")), ButtonState::Pressed);
  EXPECT_EQ(FromReflect<ButtonState>::from_reflect(unit_named("Released")), ButtonState::Released);
  EXPECT_FALSE(FromReflect<ButtonState>::from_reflect(DynamicStruct()).has_value());
  EXPECT_FALSE(FromReflect<ButtonState>::from_reflect(as_partial_reflect(u8{0})).has_value());
  // Names are matched exactly.
  EXPECT_FALSE(FromReflect<ButtonState>::from_reflect(unit_named("pressed")).has_value());
}

TEST(ButtonStateReflection, Registration) {
  // Starting from an empty registry gives the count its meaning: a length of 1 shows that
  // ButtonState brings in no other type.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<ButtonState>();
  EXPECT_EQ(registry.len(), 1u) << "no dependencies";
  const TypeRegistration* registration = registry.get<ButtonState>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->len(), 2u);
  EXPECT_TRUE(registration->contains<ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<ReflectFromReflect>());
  EXPECT_EQ(registry.get_with_type_path("kelvra_input::ButtonState"), registration);
  EXPECT_EQ(registry.get_with_short_type_path("ButtonState"), registration);

  // The conversion table needs no type name at the call. It takes a dynamic enum and returns a
  // boxed value, which is cast back to check it.
  const DynamicEnum released = unit_named("Released");
  auto made = registration->data<ReflectFromReflect>()->from_reflect(released.as_partial());
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(*made->as_ref().downcast_ref<ButtonState>(), ButtonState::Released);

  // This registry is filled by register_derived_types alone, so ButtonState has to be among the
  // types registered automatically.
  TypeRegistry derived;
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<ButtonState>());
}

}  // namespace kelvra_input::button_state_test
