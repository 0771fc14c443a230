/*
 * Pins the default update modes of the window settings and the reflection behaviour of WakeUp, a
 * struct without fields. The reflection test works through the type-erased view and covers naming,
 * comparison, conversion, applying and copying. The registry test compares explicit registration
 * with the automatic path. All of it runs on plain values, without an app or a window.
 */
#include "kelvra_os_window/reflect/wake_up.hpp"
#include "kelvra_os_window/os_window_settings.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <variant>

namespace kelvra_os_window::wake_up_test {

namespace kr = kelvra_reflect;

TEST(OsWindowSettings, DefaultUpdatesFocusedAppsEveryFrameAndWakesUnfocusedOnesSixtyTimesASecond) {
  const OsWindowSettings settings;
  EXPECT_TRUE(std::holds_alternative<OsUpdateMode::EveryFrame>(settings.while_focused));
  const auto* unfocused = std::get_if<OsUpdateMode::OnDemand>(&settings.while_unfocused);
  ASSERT_NE(unfocused, nullptr);
  EXPECT_EQ(unfocused->wait.as_secs(), 0U);
  // One sixtieth of a second is 16,666,666.67 nanoseconds, rounded up here to a whole number.
  EXPECT_EQ(unfocused->wait.subsec_nanos(), 16'666'667U);
  EXPECT_FALSE(unfocused->on_device_events);
  EXPECT_TRUE(unfocused->on_user_events);
  EXPECT_TRUE(unfocused->on_window_events);

  OsWindowSettings full_speed;
  full_speed.while_unfocused = OsUpdateMode::EveryFrame{};
  EXPECT_NE(full_speed, settings);
  // Flipping one flag in a copy shows that equality looks at the contents of the mode, not just at
  // which alternative is held.
  OsUpdateMode::OnDemand devices = *unfocused;
  devices.on_device_events = true;
  EXPECT_NE(OsUpdateMode(devices), settings.while_unfocused);
  EXPECT_EQ(OsUpdateMode(*unfocused), settings.while_unfocused);
}

TEST(WakeUp, ReflectsAsAStructWithoutFields) {
  const WakeUp wake;
  const kr::PartialReflectRef value = kr::as_partial_reflect(wake);
  EXPECT_EQ(kr::TypePath<WakeUp>::type_path(), "kelvra_os_window::WakeUp");
  EXPECT_EQ(kr::TypePath<WakeUp>::short_type_path(), "WakeUp");
  EXPECT_EQ(kr::TypePath<WakeUp>::type_ident(), "WakeUp");
  EXPECT_EQ(kr::TypePath<WakeUp>::crate_name(), "kelvra_os_window");
  EXPECT_EQ(kr::TypePath<WakeUp>::module_path(), "kelvra_os_window");
  const kr::StructInfo* info = kr::Typed<WakeUp>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->field_len(), 0U);

  EXPECT_EQ(kr::debug_string(value), "WakeUp");
  EXPECT_EQ(value.reflect_hash(), std::nullopt);
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(WakeUp{})), true);
  // Comparison goes by kind and fields, not by concrete type: an empty dynamic struct is equal,
  // one extra field makes it unequal, and a tuple struct is unequal although it has no fields
  // either.
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicStruct{}), true);
  kr::DynamicStruct with_field;
  with_field.insert("late", true);
  EXPECT_EQ(value.reflect_partial_eq(with_field), false);
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicTupleStruct{}), false);

  // Any struct converts and applies; another kind does neither.
  EXPECT_TRUE(kr::FromReflect<WakeUp>::from_reflect(with_field).has_value());
  EXPECT_FALSE(kr::FromReflect<WakeUp>::from_reflect(kr::DynamicTupleStruct{}).has_value());
  WakeUp target;
  EXPECT_TRUE(kr::as_partial_reflect_mut(target).try_apply(with_field).has_value());
  const auto refused = kr::as_partial_reflect_mut(target).try_apply(kr::DynamicTupleStruct{});
  ASSERT_FALSE(refused.has_value());
  // The message names the kind of the source first, then that of the target.
  EXPECT_EQ(refused.error().message(), "attempted to apply `tuple struct` to `struct`");

  const kr::PartialReflectBox copy = value.to_dynamic();
  EXPECT_EQ(kr::as_struct(copy.as_ref())->field_len(), 0U);
  EXPECT_EQ(value.reflect_partial_eq(copy.as_ref()), true);
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(kr::debug_string(clone->as_partial()), "WakeUp");
}

TEST(WakeUp, RegistersOnceWithItsStartUpNode) {
  // Starting from an empty registry makes len() count only what this test adds, so 1 shows that
  // the second registration created no duplicate.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<WakeUp>();
  registry.register_type<WakeUp>();
  EXPECT_EQ(registry.len(), 1U);

  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  // Nothing has named WakeUp to this second registry, so finding it below proves that the
  // automatic path picked it up.
  automatic.register_derived_types();
  const kr::TypeRegistration* registration = automatic.get<WakeUp>();
  ASSERT_NE(registration, nullptr);
  // Together with the three contains checks, this length rules out any further type data.
  EXPECT_EQ(registration->len(), 3U);
  EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
  ASSERT_TRUE(registration->contains<kr::ReflectDefault>());
  // Builds the value from the registered data alone, and its debug text then confirms which type
  // came out.
  const kr::ReflectBox made = registration->data<kr::ReflectDefault>()->create_default();
  EXPECT_EQ(kr::debug_string(made.as_partial()), "WakeUp");
}

}  // namespace kelvra_os_window::wake_up_test
