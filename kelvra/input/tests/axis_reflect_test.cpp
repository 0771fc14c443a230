// The reflection of the gamepad's input state: the analog store `Axis<GamepadInput>`, the button
// store `ButtonInput<GamepadButton>`, and the fixed-seed maps and set they and `GamepadSettings`
// hold, over the real gamepad keys.

#include "kelvra_input/reflect/axis.hpp"
#include "kelvra_input/reflect/button_input.hpp"
#include "kelvra_input/reflect/gamepad.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>

namespace kelvra_input::axis_reflect_test {

namespace kr = kelvra_reflect;
using gamepad::AxisSettings;
using gamepad::AxisSettingsMap;
using gamepad::ButtonSettings;
using gamepad::ButtonSettingsMap;
using gamepad::GamepadAxis;
using gamepad::GamepadButton;
using gamepad::GamepadInput;
using kr::checks::error_as;
using platform::testing::panic_text;
using AnalogStore = Axis<GamepadInput>;
using ButtonStore = ButtonInput<GamepadButton>;
using AnalogMap = AnalogStore::Map;

// The expected paths are written out in full instead of being joined from their parts, so a change
// to a module, a type name or a parameter shows up as a failed comparison.
constexpr std::string_view AXIS_PATH = "kelvra_input::axis::Axis<kelvra_input::gamepad::GamepadInput>";
constexpr std::string_view BUTTON_INPUT_PATH =
    "kelvra_input::button_input::ButtonInput<kelvra_input::gamepad::GamepadButton>";
// The value type appears under its reflected name `f32`, although the C++ type is `float`.
constexpr std::string_view ANALOG_MAP_PATH =
    "kelvra_platform::collections::HashMap<kelvra_input::gamepad::GamepadInput, f32, "
    "kelvra_platform::hash::FixedHasher>";

// Gives the same variant and content without the concrete type, which the tests use to tell exact
// lookups from converting ones. The result of `as_enum` is dereferenced unchecked, so `T` must
// reflect as an enum.
template <class T>
kr::DynamicEnum dynamic_of(const T& value) {
  return kr::DynamicEnum::from_ref(*kr::as_enum(kr::as_partial_reflect(value)));
}

// A struct holding the given fields, in order.
template <class... Values>
kr::DynamicStruct struct_of(std::pair<std::string_view, Values>... fields) {
  // The fold below runs over the comma operator, which evaluates left to right, so the fields are
  // inserted in argument order.
  kr::DynamicStruct out;
  (out.insert_boxed(fields.first, kr::partial_reflect_box(std::move(fields.second))), ...);
  return out;
}
// Fixes the value's type from the argument, and that type counts in the tests: `1.0F` becomes an
// `f32` field, `1.0` would become an `f64`.
template <class V>
std::pair<std::string_view, V> named(std::string_view name, V value) {
  return {name, std::move(value)};
}

AnalogStore analog_of(std::initializer_list<std::pair<GamepadInput, float>> values) {
  AnalogStore out;
  for (const auto& [input, value] : values) out.set(input, value);
  return out;
}

// One loop checks both stores. A single `field_path` for each case is enough because the three
// sets of the button store share one type.
TEST(GamepadStateReflect, PathsAndTypeInformation) {
  struct Case {
    const kr::TypeInfo& info;
    std::string_view path;
    std::string_view short_path;
    std::string_view ident;
    std::string_view module;
    std::vector<std::string_view> fields;
    std::string_view field_path;
    std::string_view generic_path;
  };
  const Case cases[] = {
      {kr::Typed<AnalogStore>::type_info(),
       AXIS_PATH,
       "Axis<GamepadInput>",
       "Axis",
       "kelvra_input::axis",
       {"axis_data"},
       ANALOG_MAP_PATH,
       "kelvra_input::gamepad::GamepadInput"},
      {kr::Typed<ButtonStore>::type_info(),
       BUTTON_INPUT_PATH,
       "ButtonInput<GamepadButton>",
       "ButtonInput",
       "kelvra_input::button_input",
       {"pressed", "just_pressed", "just_released"},
       "kelvra_platform::collections::HashSet<kelvra_input::gamepad::GamepadButton, "
       "kelvra_platform::hash::FixedHasher>",
       "kelvra_input::gamepad::GamepadButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The pointer is null for a type of another kind, so the assertion has to come before the
    // first use of it.
    const kr::StructInfo* info = c.info.as_struct();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(c.info.type_path(), c.path);
    EXPECT_EQ(info->ty().short_path(), c.short_path);
    EXPECT_EQ(info->ty().ident(), kr::OptionalText(c.ident));
    EXPECT_EQ(info->ty().module_path(), kr::OptionalText(c.module));
    EXPECT_EQ(info->ty().crate_name(), kr::OptionalText("kelvra_input"));
    // Must stop the test on a mismatch: the loop dereferences `field_at(i)` for each expected
    // field and would otherwise run past the real ones.
    ASSERT_EQ(info->field_len(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(info->field_at(i)->name(), c.fields[i]);
      EXPECT_EQ(info->field_at(i)->type_path(), c.field_path);
    }
    ASSERT_EQ(info->generics().len(), 1U);
    EXPECT_EQ(info->generics().get(0)->name(), "T");
    EXPECT_EQ(info->generics().get(0)->ty().path(), c.generic_path);
  }

  // The button store has three fields, so index 2 is the last one and index 3 already has no
  // answer.
  const ButtonStore buttons;
  const kr::StructRef view = *kr::as_struct(kr::as_partial_reflect(buttons));
  EXPECT_EQ(view.name_at(2), kr::OptionalText("just_released"));
  EXPECT_FALSE(view.field_at(3).has_value());
  // An empty result means that the store offers no reflected hash at all, as opposed to a hash
  // that happens to be zero.
  EXPECT_EQ(kr::as_partial_reflect(buttons).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(AnalogStore()).reflect_hash(), std::nullopt);
}

// The steps build on one another: the store left by applying `patch` is what equality, conversion,
// clone and dynamic form are checked against.
TEST(GamepadStateReflect, AxisApplyAndConversion) {
  AnalogStore store = analog_of({{GamepadAxis::LeftZ, 0.5F}});
  kr::PartialReflectMut target = kr::as_partial_reflect_mut(store);

  // A struct without "axis_data" changes nothing and succeeds.
  const kr::DynamicStruct unrelated = struct_of(named("data", 1.0F));
  ASSERT_TRUE(target.try_apply(unrelated.as_partial()));
  EXPECT_EQ(store, analog_of({{GamepadAxis::LeftZ, 0.5F}}));

  // A bare number is no struct, so the kinds are compared before any field is looked for.
  const auto kinds =
      error_as<kr::ApplyError::MismatchedKinds>(target.try_apply(kr::as_partial_reflect(1.0F)));
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);

  // "axis_data" is applied entry by entry: the given values, the other keys removed, and a value
  // outside -1..1 stored as given (the store's get limits the read).
  AnalogMap given{{GamepadAxis::LeftZ, -0.25F}, {GamepadButton::Other(3), 1.5F}};
  // `given` is copied into the struct, so it can still serve as the expected value below.
  const kr::DynamicStruct patch = struct_of(named("axis_data", given));
  ASSERT_TRUE(target.try_apply(patch.as_partial()));
  EXPECT_EQ(store.axis_data(), given);
  // The key holds 1.5, as the line above confirms, yet `get` answers 1.0. A key that was never set
  // answers nothing instead of 0.
  EXPECT_EQ(store.get(GamepadButton::Other(3)), 1.0F);
  EXPECT_EQ(store.get(GamepadButton::Other(4)), std::nullopt);

  // Equality holds between a concrete store and a dynamic struct when the fields match. It is
  // stricter than apply: the extra field below makes the two unequal, although "axis_data" still
  // agrees.
  EXPECT_EQ(kr::as_partial_reflect(store).reflect_partial_eq(patch.as_partial()), std::optional<bool>(true));
  const kr::DynamicStruct wider = struct_of(named("axis_data", given), named("extra", 1.0F));
  EXPECT_EQ(kr::as_partial_reflect(store).reflect_partial_eq(wider.as_partial()), std::optional<bool>(false));

  // Conversion has no existing store to fall back on, so "axis_data" is required. The struct that
  // `try_apply` accepted without effect is refused here.
  std::optional<AnalogStore> rebuilt = kr::FromReflect<AnalogStore>::from_reflect(patch.as_partial());
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, store);
  EXPECT_FALSE(kr::FromReflect<AnalogStore>::from_reflect(unrelated.as_partial()).has_value());

  // A clone keeps the concrete type, which the downcast shows; the dynamic form below does not.
  auto clone = kr::as_partial_reflect(store).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<AnalogStore>(), store);

  kr::PartialReflectBox dynamic = kr::as_partial_reflect(store).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().reflect_kind(), kr::ReflectKind::Struct);
  // Compares addresses, not contents: the dynamic struct has to point to the one type information
  // object of the store it was made from.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kr::Typed<AnalogStore>::type_info());
  // The conversion reaches into the fields too, so the map inside is a dynamic one and not a copy
  // of `AnalogMap`.
  const kr::PartialReflectRef dynamic_data = *kr::as_struct(dynamic.as_ref())->field("axis_data");
  EXPECT_TRUE(dynamic_data.is_dynamic());
  EXPECT_EQ(dynamic_data.reflect_kind(), kr::ReflectKind::Map);
}

TEST(GamepadStateReflect, ButtonInputConversionAndEquality) {
  // One button stays down and the other goes down and up again, so the store has more to carry
  // over than its pressed set.
  ButtonStore store;
  store.press(GamepadButton::South);
  store.press(GamepadButton::Other(7));
  store.release(GamepadButton::Other(7));

  // Unlike the analog store, a button store can be built from a part of its fields: the missing
  // sets come out empty. A value that is no struct is still refused.
  const kr::DynamicStruct only_pressed = struct_of(named("pressed", ButtonStore::Set{GamepadButton::East}));
  std::optional<ButtonStore> rebuilt = kr::FromReflect<ButtonStore>::from_reflect(only_pressed.as_partial());
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_TRUE(rebuilt->pressed(GamepadButton::East));
  EXPECT_TRUE(rebuilt->get_just_pressed().empty());
  EXPECT_FALSE(kr::FromReflect<ButtonStore>::from_reflect(kr::as_partial_reflect(1.0F)).has_value());

  // The dynamic form's sets hold dynamic buttons, which the concrete sets' equality does not accept:
  // only a store with empty sets equals its dynamic form.
  kr::PartialReflectBox copy = kr::as_partial_reflect(store).to_dynamic();
  // `copy` was made from this very store, so the inequality comes from the type of the elements
  // and not from their content.
  EXPECT_EQ(kr::as_partial_reflect(store).reflect_partial_eq(copy.as_ref()), std::optional<bool>(false));
  const ButtonStore empty;
  kr::PartialReflectBox empty_copy = kr::as_partial_reflect(empty).to_dynamic();
  EXPECT_EQ(kr::as_partial_reflect(empty).reflect_partial_eq(empty_copy.as_ref()), std::optional<bool>(true));
  // Applying the dynamic form gives the store back.
  ButtonStore from_dynamic;
  // Apply converts each dynamic button to a concrete one, which equality does not do, so the same
  // `copy` that compares unequal restores the store.
  ASSERT_TRUE(kr::as_partial_reflect_mut(from_dynamic).try_apply(copy.as_ref()));
  EXPECT_EQ(from_dynamic, store);
  // This struct names another button and lacks two of the three sets, so it cannot equal the
  // store.
  EXPECT_EQ(kr::as_partial_reflect(store).reflect_partial_eq(only_pressed.as_partial()),
            std::optional<bool>(false));

  auto clone = kr::as_partial_reflect(store).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<ButtonStore>(), store);

  ButtonStore target;
  // The source here is a concrete store, not a dynamic one; an empty target must end up equal to
  // it all the same.
  ASSERT_TRUE(kr::as_partial_reflect_mut(target).try_apply(kr::as_partial_reflect(store)));
  EXPECT_EQ(target, store);
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(ButtonStore())),
            "kelvra_input::button_input::ButtonInput<kelvra_input::gamepad::GamepadButton> { pressed: {}, "
            "just_pressed: {}, just_released: {} }");
}

TEST(GamepadStateReflect, Registrations) {
  // Starting from an empty registry shows that everything found below came in through the one
  // registered store.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<AnalogStore>();
  const kr::TypeRegistration* analog = registry.get<AnalogStore>();
  ASSERT_NE(analog, nullptr);
  // The exact count guards against type data being added unnoticed; the next two lines name both
  // entries.
  EXPECT_EQ(analog->len(), 2U);
  EXPECT_TRUE(analog->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(analog->contains<kr::ReflectFromReflect>());
  // Registering the store also brings in its field's map type, then the key and value types, and
  // through the key the axis and button enums it can hold.
  EXPECT_TRUE(registry.contains<AnalogMap>());
  EXPECT_TRUE(registry.contains<GamepadInput>());
  EXPECT_TRUE(registry.contains<GamepadAxis>());
  EXPECT_TRUE(registry.contains<GamepadButton>());
  EXPECT_TRUE(registry.contains<float>());
  EXPECT_EQ(registry.get<AnalogMap>()->len(), 2U);
  // Compares pointers: the short path has to lead to the same registration as the type itself.
  EXPECT_EQ(registry.get_with_short_type_path("HashMap<GamepadInput, f32, FixedHasher>"),
            registry.get<AnalogMap>());

  registry.register_type<ButtonStore>();
  const kr::TypeRegistration* buttons = registry.get<ButtonStore>();
  ASSERT_NE(buttons, nullptr);
  // Two entries more than the analog store has. The default and the resource data are checked by
  // name.
  EXPECT_EQ(buttons->len(), 4U);
  EXPECT_TRUE(buttons->contains<kr::ReflectDefault>());
  EXPECT_TRUE(buttons->contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_TRUE(registry.contains<ButtonStore::Set>());
}

// The analog map over the real keys: exact-key lookups, converting removal and insertion, apply by
// key.
TEST(GamepadMapsReflect, LookupInsertAndApply) {
  EXPECT_EQ(kr::TypePath<AnalogMap>::short_type_path(), "HashMap<GamepadInput, f32, FixedHasher>");
  EXPECT_EQ(kr::TypePath<AnalogMap>::type_path(), ANALOG_MAP_PATH);

  AnalogMap analog{{GamepadAxis::LeftZ, 0.5F}, {GamepadButton::South, 1.0F}};
  kr::MapMut view = *kr::as_map_mut(kr::as_partial_reflect_mut(analog));
  // Same variant and content as the stored key, but dynamic. `get` wants the concrete key type and
  // misses, while `remove` further down converts the key first and finds the entry.
  const kr::DynamicEnum left_z = dynamic_of(GamepadInput(GamepadAxis::LeftZ));
  EXPECT_FALSE(view.as_ref().get(left_z.as_partial()).has_value());
  EXPECT_TRUE(view.as_ref().get(kr::as_partial_reflect(GamepadInput(GamepadAxis::LeftZ))).has_value());
  // A button is no input, even the one stored under `Button(South)`.
  EXPECT_FALSE(view.as_ref().get(kr::as_partial_reflect(GamepadButton::South)).has_value());
  // The right key type this time, but with no entry in the map, so the answer is empty for a
  // different reason than above.
  EXPECT_FALSE(view.as_ref().get(kr::as_partial_reflect(GamepadInput(GamepadAxis::Other(2)))).has_value());
  // A key that cannot be converted removes nothing and does not stop the program, whereas
  // inserting with such a key panics, as shown below.
  EXPECT_FALSE(view.remove(kr::as_partial_reflect(1.0F)).has_value());
  std::optional<kr::PartialReflectBox> removed = view.remove(left_z.as_partial());
  ASSERT_TRUE(removed.has_value());
  // The removed value comes back as a concrete `float`, which is why the downcast works.
  EXPECT_EQ(*removed->as_ref().try_as_reflect()->downcast_ref<float>(), 0.5F);
  EXPECT_EQ(analog.size(), 1U);

  // The result is the value that was replaced. It is empty here because the entry for `LeftZ` has
  // just been removed; the dynamic key is stored as a concrete one, which the lookup below
  // confirms.
  EXPECT_FALSE(view.insert_boxed(kr::partial_reflect_box(dynamic_of(GamepadInput(GamepadAxis::LeftZ))),
                                 kr::partial_reflect_box(0.75F)));
  EXPECT_EQ(analog.at(GamepadAxis::LeftZ), 0.75F);
  // `u32` cannot become a `GamepadInput`, and the message names the type that was given.
  EXPECT_EQ(panic_text([&] {
              (void)view.insert_boxed(kr::partial_reflect_box(kr::u32{1}), kr::partial_reflect_box(0.0F));
            }),
            "Attempted to insert invalid key of type u32.");
  // The key is fine here, so the failure is the value's: `1.0` is an `f64` and is not narrowed to
  // `f32`.
  EXPECT_EQ(panic_text([&] {
              (void)view.insert_boxed(kr::partial_reflect_box(GamepadInput(GamepadAxis::LeftZ)),
                                      kr::partial_reflect_box(1.0));
            }),
            "Attempted to insert invalid value of type f64.");

  // A value that does not apply ends the apply; the map keeps both entries.
  AnalogMap two{{GamepadAxis::LeftZ, 0.5F}, {GamepadButton::South, 1.0F}};
  // Its only entry meets an existing key with an `i32`. `South` is absent from this map and would
  // be removed by a successful apply, so finding it afterwards shows that the failure came before
  // any removal.
  kr::DynamicMap wrong;
  (void)wrong.insert(GamepadInput(GamepadAxis::LeftZ), kr::i32{1});
  const auto types = error_as<kr::ApplyError::MismatchedTypes>(
      kr::as_partial_reflect_mut(two).try_apply(kr::as_partial_reflect(wrong)));
  EXPECT_EQ(types.from_type, "i32");
  EXPECT_EQ(types.to_type, "f32");
  EXPECT_EQ(two, (AnalogMap{{GamepadAxis::LeftZ, 0.5F}, {GamepadButton::South, 1.0F}}));

  // A concrete map leaves exactly its entries; so does one with dynamic keys, as text gives it.
  const AnalogMap given{{GamepadAxis::LeftZ, -1.0F}, {GamepadButton::Other(9), 0.25F}};
  // Covers all three cases in one apply: `LeftZ` goes from 0.5 to -1.0, `South` is removed and
  // `Other(9)` is added.
  ASSERT_TRUE(kr::as_partial_reflect_mut(two).try_apply(kr::as_partial_reflect(given)));
  EXPECT_EQ(two, given);
  kr::DynamicMap from_text;
  (void)from_text.insert_boxed(kr::partial_reflect_box(dynamic_of(GamepadInput(GamepadButton::Other(9)))),
                               kr::partial_reflect_box(0.5F));
  // The dynamic key has to match the stored `Other(9)`, whose value goes from 0.25 to 0.5. If it
  // were not converted, the entry could not be found again under the concrete key. `LeftZ` is
  // missing from the source and goes away.
  ASSERT_TRUE(kr::as_partial_reflect_mut(two).try_apply(kr::as_partial_reflect(from_text)));
  EXPECT_EQ(two, (AnalogMap{{GamepadButton::Other(9), 0.5F}}));
}

// The settings maps: the same lookups over the settings records, whose conversion starts from the
// default.
TEST(GamepadMapsReflect, SettingsMaps) {
  EXPECT_EQ(kr::TypePath<AxisSettingsMap>::short_type_path(),
            "HashMap<GamepadAxis, AxisSettings, FixedHasher>");
  EXPECT_EQ(kr::TypePath<AxisSettingsMap>::type_path(),
            "kelvra_platform::collections::HashMap<kelvra_input::gamepad::GamepadAxis, "
            "kelvra_input::gamepad::AxisSettings, kelvra_platform::hash::FixedHasher>");
  EXPECT_EQ(kr::TypePath<AxisSettingsMap>::type_ident(), kr::OptionalText("HashMap"));

  const AxisSettings tight{0.9F, 0.1F, -0.1F, -0.9F, 0.02F};
  AxisSettingsMap axes{{GamepadAxis::LeftStickX, tight}, {GamepadAxis::RightZ, AxisSettings{}}};
  kr::MapMut view = *kr::as_map_mut(kr::as_partial_reflect_mut(axes));
  const kr::DynamicEnum left_x = dynamic_of(GamepadAxis::LeftStickX);
  // A dynamic axis misses although its entry exists, the same rule as in the analog map.
  EXPECT_FALSE(view.as_ref().get(left_x.as_partial()).has_value());
  EXPECT_TRUE(view.as_ref().get(kr::as_partial_reflect(GamepadAxis::LeftStickX)).has_value());
  // The keys of this map are axes, so a button misses whatever its variant, with a number or
  // without one.
  for (const GamepadButton& button : {GamepadButton::South, GamepadButton::Other(0)}) {
    EXPECT_FALSE(view.as_ref().get(kr::as_partial_reflect(button)).has_value());
  }
  // Converts the dynamic key that `get` refused, and hands back the whole settings record.
  std::optional<kr::PartialReflectBox> removed = view.remove(left_x.as_partial());
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed->as_ref().try_as_reflect()->downcast_ref<AxisSettings>(), tight);
  EXPECT_EQ(axes.size(), 1U);

  // A concrete map leaves exactly its keys, with its values; a struct is refused.
  AxisSettingsMap target{{GamepadAxis::LeftStickX, AxisSettings{}}, {GamepadAxis::RightZ, AxisSettings{}}};
  const AxisSettingsMap given{{GamepadAxis::LeftStickX, tight}, {GamepadAxis::LeftZ, AxisSettings{}}};
  // `LeftStickX` takes the new record, `RightZ` is dropped and `LeftZ` is added.
  ASSERT_TRUE(kr::as_partial_reflect_mut(target).try_apply(kr::as_partial_reflect(given)));
  EXPECT_EQ(target, given);
  // The kind is checked before any entry is touched, so the target still equals `given`
  // afterwards.
  const kr::DynamicStruct record = struct_of(named("threshold", 0.5F));
  const auto kinds = error_as<kr::ApplyError::MismatchedKinds>(
      kr::as_partial_reflect_mut(target).try_apply(record.as_partial()));
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Map);
  EXPECT_EQ(target, given);

  ButtonSettingsMap buttons;
  kr::MapMut button_view = *kr::as_map_mut(kr::as_partial_reflect_mut(buttons));
  // Key and value both need converting: a dynamic button and a struct with just one of the two
  // thresholds. Nothing was stored under the key before, so no old value comes back.
  EXPECT_FALSE(button_view.insert_boxed(kr::partial_reflect_box(dynamic_of(GamepadButton::South)),
                                        struct_of(named("press_threshold", 0.5F)).into_box()));
  // 0.5 comes from the struct; 0.65 was not given and is the default's value, kept because the
  // conversion starts from there.
  EXPECT_EQ(buttons.at(GamepadButton::South), (ButtonSettings{0.5F, 0.65F}));
  // A concrete key now finds the entry that was inserted with a dynamic one, so the insertion
  // replaces it and returns the earlier record.
  std::optional<kr::PartialReflectBox> old = button_view.insert_boxed(
      kr::partial_reflect_box(GamepadButton::South), kr::partial_reflect_box(ButtonSettings{}));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old->as_ref().try_as_reflect()->downcast_ref<ButtonSettings>(), (ButtonSettings{0.5F, 0.65F}));

  // `set` takes only a map of the very type: another settings map is handed back.
  gamepad::ButtonAxisSettingsMap button_axes{{GamepadButton::East, gamepad::ButtonAxisSettings{}}};
  // Both maps have the same key type and differ in the value type, which is enough for a refusal.
  // The error carries the rejected box, so the caller does not lose the value, and the target
  // keeps its entry.
  auto refused = kr::as_reflect_mut(button_axes).set(kr::reflect_box(buttons));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), kr::TypePath<ButtonSettingsMap>::type_path());
  EXPECT_EQ(button_axes.size(), 1U);
  // With the matching type the whole content is replaced, here by an empty map.
  ASSERT_TRUE(kr::as_reflect_mut(buttons).set(kr::reflect_box(ButtonSettingsMap{})));
  EXPECT_TRUE(buttons.empty());
}

// The button set: get finds only a concrete button, contains and remove convert.
TEST(GamepadMapsReflect, ButtonSetLookups) {
  ButtonStore::Set set{GamepadButton::South, GamepadButton::Other(2)};
  kr::SetMut view = *kr::as_set_mut(kr::as_partial_reflect_mut(set));
  const kr::DynamicEnum south = dynamic_of(GamepadButton::South);
  // `get` would have to return the stored element and takes only the concrete type; `contains` on
  // the next line converts the same dynamic button and finds it.
  EXPECT_FALSE(view.as_ref().get(south.as_partial()).has_value());
  EXPECT_TRUE(view.as_ref().contains(south.as_partial()));
  // False means that the button was already in the set. For the maps above, an empty result of the
  // same call means that there was no earlier value.
  EXPECT_FALSE(view.insert_boxed(kr::partial_reflect_box(GamepadButton::South)));
  EXPECT_TRUE(view.remove(south.as_partial()));
  EXPECT_FALSE(view.as_ref().contains(kr::as_partial_reflect(GamepadButton::South)));
  // With `South` removed through its dynamic form, the one element left is printed with its
  // variant name and number.
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(set)), "{Other(2)}");
}

}  // namespace kelvra_input::axis_reflect_test
