/*
 * Checks how gamepad settings turn raw axis and button values into reported ones, and what a
 * `Gamepad` component holds and leaves behind in an ECS world. The filter tests feed a raw value
 * and an optional previous one to a settings object, and `expect_filtered` compares the result
 * with a `FilterCase`. A filter gives nothing when there is no change to report, and otherwise the
 * raw value together with its scaled form. The other tests cover default numbers, overrides for
 * single inputs, exact debug texts, and the rule that settings outlive the gamepad on their
 * entity.
 */
#include "kelvra_input/gamepad/gamepad.hpp"
#include "kelvra_input/gamepad/settings.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/debug.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_input::gamepad_settings_test {

using gamepad::AxisSettings;
using gamepad::ButtonAxisSettings;
using gamepad::ButtonSettings;
using gamepad::FilteredValue;
using gamepad::Gamepad;
using gamepad::GamepadSettings;
using kelvra_reflect::debug_string;

// NaN equals nothing, itself included, so a plain equality check would fail even on a right
// result; `expect_filtered` asks `std::isnan` instead.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// One filter call and what it must give: nothing, or the raw value back with the scaled one.
struct FilterCase {
  const char* name;
  float raw;
  std::optional<float> previous;
  // Empty means the filter must report no change, which is a different expectation from 0.0, a
  // reported value at rest.
  std::optional<float> scaled;
};

void expect_filtered(const FilterCase& c, const std::optional<FilteredValue>& got) {
  SCOPED_TRACE(c.name);
  // A failed ASSERT leaves this helper, so the dereferences below are not reached on a mismatch,
  // and the caller goes on to its next case.
  ASSERT_EQ(got.has_value(), c.scaled.has_value());
  if (!got) return;
  if (std::isnan(c.raw)) {
    EXPECT_TRUE(std::isnan(got->raw));
  } else {
    EXPECT_EQ(got->raw, c.raw);  // the raw value comes back unchanged, never snapped
  }
  if (std::isnan(*c.scaled)) {
    EXPECT_TRUE(std::isnan(got->scaled)) << got->scaled;
  } else {
    // Scaling subtracts and divides, so a few units of float rounding are allowed; expected
    // decimals such as 0.4736842F are rounded themselves.
    EXPECT_FLOAT_EQ(got->scaled, *c.scaled);
  }
}

TEST(GamepadSettingsValues, DefaultsAreTheNearestFloats) {
  const GamepadSettings settings;
  // Exact comparison is meant: a default that is one bit away from the float of its literal fails.
  EXPECT_EQ(settings.default_button_settings.press_threshold, 0.75F);
  EXPECT_EQ(settings.default_button_settings.release_threshold, 0.65F);
  const AxisSettings& axis = settings.default_axis_settings;
  EXPECT_EQ(axis.livezone_upperbound, 1.0F);
  EXPECT_EQ(axis.deadzone_upperbound, 0.05F);
  EXPECT_EQ(axis.deadzone_lowerbound, -0.05F);
  EXPECT_EQ(axis.livezone_lowerbound, -1.0F);
  EXPECT_EQ(axis.threshold, 0.01F);
  EXPECT_EQ(settings.default_button_axis_settings.high, 0.95F);
  EXPECT_EQ(settings.default_button_axis_settings.low, 0.05F);
  EXPECT_EQ(settings.default_button_axis_settings.threshold, 0.01F);
  EXPECT_TRUE(settings.button_settings.empty());
  EXPECT_TRUE(settings.axis_settings.empty());
  EXPECT_TRUE(settings.button_axis_settings.empty());
}

TEST(GamepadSettingsValues, AnOverrideAppliesToItsOwnKeyAlone) {
  GamepadSettings settings;
  // The fields are filled by position, here press 0.9 and release 0.1. The numbers in these three
  // overrides all differ from the defaults, so a lookup that fell back to a default could not
  // pass.
  const ButtonSettings button{0.9F, 0.1F};
  const AxisSettings axis{0.8F, 0.2F, -0.2F, -0.8F, 0.1F};
  const ButtonAxisSettings button_axis{0.7F, 0.3F, 0.2F};
  settings.button_settings.emplace(GamepadButton::Other(3), button);
  settings.axis_settings.emplace(GamepadAxis::Other(3), axis);
  settings.button_axis_settings.emplace(GamepadButton::Other(3), button_axis);

  EXPECT_EQ(settings.get_button_settings(GamepadButton::Other(3)), button);
  EXPECT_EQ(settings.get_axis_settings(GamepadAxis::Other(3)), axis);
  EXPECT_EQ(settings.get_button_axis_settings(GamepadButton::Other(3)), button_axis);
  for (const GamepadButton other :
       {GamepadButton::Other(4), GamepadButton::South, GamepadButton::DPadRight}) {
    // Addresses are compared, not values: the getter has to hand out a reference to the default
    // member itself, and an equal object elsewhere would fail.
    EXPECT_EQ(&settings.get_button_settings(other), &settings.default_button_settings);
    EXPECT_EQ(&settings.get_button_axis_settings(other), &settings.default_button_axis_settings);
  }
  for (const GamepadAxis other : {GamepadAxis::Other(4), GamepadAxis::LeftStickX, GamepadAxis::RightZ}) {
    EXPECT_EQ(&settings.get_axis_settings(other), &settings.default_axis_settings);
  }

  // Nothing is cached: a changed default applies to the next lookup.
  settings.default_button_settings.press_threshold = 0.5F;
  EXPECT_EQ(settings.get_button_settings(GamepadButton::East).press_threshold, 0.5F);
}

// The filter snaps first, compares the snapped value with the previous one next, and scales last.
// Raw 0.03 after 0.5 snaps to 0.0, differs by 0.5 and reports 0.0; after 0.0 it differs by nothing
// and is dropped. Scaling leaves out the dead zone: 0.5 gives (0.5 - 0.05) / (1.0 - 0.05), about
// 0.4737.
TEST(GamepadFilters, AxisWithTheDefaults) {
  // Two threshold cases depend on float rounding: 0.51F - 0.5F comes out slightly under 0.01F and
  // is dropped, while 0.3F - 0.29F comes out slightly over it and passes.
  const std::vector<FilterCase> cases = {
      {"upper dead-zone edge snaps to rest", 0.05F, std::nullopt, 0.0F},
      {"lower dead-zone edge snaps to rest", -0.05F, std::nullopt, 0.0F},
      {"live-zone edge", 1.0F, std::nullopt, 1.0F},
      {"beyond the live zone, the raw value kept", 1.2F, std::nullopt, 1.0F},
      {"far below the live zone", -3.0F, std::nullopt, -1.0F},
      {"half way up", 0.5F, std::nullopt, 0.4736842F},
      {"half way down", -0.5F, std::nullopt, -0.4736842F},
      {"below the threshold in f32", 0.51F, 0.5F, std::nullopt},
      {"above the threshold in f32", 0.3F, 0.29F, (0.3F - 0.05F) / 0.95F},
      {"snapped value compared with the previous one", 0.03F, 0.5F, 0.0F},
      {"rest again is no change", 0.03F, 0.0F, std::nullopt},
      {"1.25 snaps to the previous 1.0", 1.25F, 1.0F, std::nullopt},
      {"a NaN previous value makes no change", 0.7F, NOT_A_NUMBER, std::nullopt},
      {"a NaN raw value is no change", NOT_A_NUMBER, std::nullopt, std::nullopt},
      {"a NaN raw value with a previous one", NOT_A_NUMBER, 0.5F, std::nullopt},
  };
  const AxisSettings defaults;
  for (const FilterCase& c : cases) expect_filtered(c, defaults.filter_axis_value(c.raw, c.previous));
}

TEST(GamepadFilters, AxisWithOddSettings) {
  // 0.75, 0.5 and 0.25 are exact in binary, so the difference equals the threshold to the bit and
  // shows that a change of just that size still counts.
  AxisSettings quarter;
  quarter.threshold = 0.25F;
  expect_filtered({"difference exactly the threshold", 0.75F, 0.5F, (0.75F - 0.05F) / 0.95F},
                  quarter.filter_axis_value(0.75F, 0.5F));
  expect_filtered({"difference below the threshold", 0.7F, 0.5F, std::nullopt},
                  quarter.filter_axis_value(0.7F, 0.5F));

  // With both bounds at 0.0 the scaling divides by the full live-zone width of 1.0, so -0.5 stays
  // -0.5.
  AxisSettings no_dead_zone;
  no_dead_zone.deadzone_upperbound = 0.0F;
  no_dead_zone.deadzone_lowerbound = 0.0F;
  expect_filtered({"zero-width dead zone, rest through the upper map", 0.0F, std::nullopt, 0.0F},
                  no_dead_zone.filter_axis_value(0.0F, std::nullopt));
  expect_filtered({"zero-width dead zone, just below", -0.5F, std::nullopt, -0.5F},
                  no_dead_zone.filter_axis_value(-0.5F, std::nullopt));

  // A dead zone wider than the live zone: the dead zone is tested first.
  AxisSettings wide;
  wide.deadzone_upperbound = 2.0F;
  wide.deadzone_lowerbound = -2.0F;
  // 1.5 is also above the live-zone bound 1.0, so testing the live zone first would give 1.0 here.
  expect_filtered({"dead zone wins over the live zone", 1.5F, std::nullopt, 0.0F},
                  wide.filter_axis_value(1.5F, std::nullopt));

  // Inverted dead-zone bounds: nothing snaps to rest, and 0.0 maps through the upper range.
  AxisSettings inverted;
  inverted.deadzone_upperbound = -0.1F;
  inverted.deadzone_lowerbound = 0.1F;
  // Snapping to rest would need a value that is at most -0.1 and at least 0.1 at once. So 0.0 is
  // scaled over the range from -0.1 to 1.0: 0.1 / 1.1, about 0.0909.
  expect_filtered({"inverted dead zone", 0.0F, std::nullopt, (0.0F + 0.1F) / 1.1F},
                  inverted.filter_axis_value(0.0F, std::nullopt));

  // A NaN upper dead-zone bound leaves the snapped values at and above the dead zone with no
  // scaling case (no change); the lower range still scales.
  AxisSettings broken;
  // Ordered comparisons with NaN are false, so a case guarded by this bound is not taken. The
  // live-zone snap does not depend on it, which is why 1.5 still becomes 1.0 first.
  broken.deadzone_upperbound = NOT_A_NUMBER;
  expect_filtered({"NaN bound, in range", 0.5F, std::nullopt, std::nullopt},
                  broken.filter_axis_value(0.5F, std::nullopt));
  expect_filtered({"NaN bound, snapped to 1.0", 1.5F, std::nullopt, std::nullopt},
                  broken.filter_axis_value(1.5F, std::nullopt));
  expect_filtered({"NaN bound, lower range", -0.5F, std::nullopt, -0.4736842F},
                  broken.filter_axis_value(-0.5F, std::nullopt));
}

// Button values scale from `low` to `high`: 0.8 gives (0.8 - 0.05) / (0.95 - 0.05), about 0.8333,
// and the midpoint 0.5 maps to itself. Unlike the axis filter, this one reports a NaN raw value
// when there is no previous one.
TEST(GamepadFilters, ButtonAxis) {
  const std::vector<FilterCase> cases = {
      {"middle reads as itself", 0.5F, std::nullopt, 0.5F},
      {"0.8", 0.8F, std::nullopt, 0.8333334F},
      {"0.9", 0.9F, std::nullopt, 0.9444444F},
      {"negative reads 0", -0.3F, std::nullopt, 0.0F},
      {"low edge reads 0", 0.05F, std::nullopt, 0.0F},
      {"high edge reads 1", 0.95F, std::nullopt, 1.0F},
      {"0.04 against the rest value is no change", 0.04F, 0.0F, std::nullopt},
      {"0.7 after 0.8", 0.7F, 0.8F, 0.7222222F},
      {"0.6 after 0.7", 0.6F, 0.7F, 0.6111112F},
      {"below the threshold", 0.505F, 0.5F, std::nullopt},
      {"a NaN raw value without a previous one reads NaN", NOT_A_NUMBER, std::nullopt, NOT_A_NUMBER},
      {"a NaN raw value with a previous one is no change", NOT_A_NUMBER, 0.5F, std::nullopt},
      {"a NaN previous value makes no change", 0.7F, NOT_A_NUMBER, std::nullopt},
  };
  const ButtonAxisSettings defaults;
  for (const FilterCase& c : cases) {
    expect_filtered(c, defaults.filter_button_axis_value(c.raw, c.previous));
  }

  // `low` above `high`: `low` is tested first, so at or below it the value still reads 0.0.
  const ButtonAxisSettings crossed{0.2F, 0.9F, 0.01F};
  // 0.9 and 0.5 are also above `high`, which is 0.2 here, so testing `high` first would turn both
  // into 1.0.
  expect_filtered({"crossed, at low", 0.9F, std::nullopt, 0.0F},
                  crossed.filter_button_axis_value(0.9F, std::nullopt));
  expect_filtered({"crossed, under low", 0.5F, std::nullopt, 0.0F},
                  crossed.filter_button_axis_value(0.5F, std::nullopt));
  expect_filtered({"crossed, above low", 0.95F, std::nullopt, 1.0F},
                  crossed.filter_button_axis_value(0.95F, std::nullopt));
}

// Both bounds are inclusive: 0.75 presses and 0.65 releases. A value between them passes neither
// test, so a button hovering there can keep the state it has.
TEST(GamepadFilters, ButtonThresholds) {
  const ButtonSettings defaults;
  EXPECT_TRUE(defaults.is_press_level(0.75F));
  EXPECT_FALSE(defaults.is_press_level(0.74F));
  EXPECT_TRUE(defaults.is_release_level(0.65F));
  EXPECT_FALSE(defaults.is_release_level(0.7F));
  EXPECT_FALSE(defaults.is_press_level(0.7F));  // between the two: neither

  // Overlapping ranges: both tests hold, and callers test release first.
  const ButtonSettings overlapping{0.7F, 0.8F};
  EXPECT_TRUE(overlapping.is_release_level(0.75F));
  EXPECT_TRUE(overlapping.is_press_level(0.75F));
}

TEST(GamepadSettingsValues, DebugTexts) {
  // The whole text is matched, so field names, field order and number format are all fixed here.
  // Whole numbers keep a decimal part, as in 1.0.
  EXPECT_EQ(debug_string(ButtonSettings{}),
            "ButtonSettings { press_threshold: 0.75, release_threshold: 0.65 }");
  EXPECT_EQ(debug_string(AxisSettings{}),
            "AxisSettings { livezone_upperbound: 1.0, deadzone_upperbound: 0.05, deadzone_lowerbound: -0.05, "
            "livezone_lowerbound: -1.0, threshold: 0.01 }");
  EXPECT_EQ(debug_string(ButtonAxisSettings{}),
            "ButtonAxisSettings { high: 0.95, low: 0.05, threshold: 0.01 }");

  GamepadSettings settings;
  // A single override keeps the expected text independent of the order in which a map lists its
  // entries.
  settings.button_settings.emplace(GamepadButton::Other(3), ButtonSettings{0.5F, 0.25F});
  EXPECT_EQ(
      debug_string(settings),
      "GamepadSettings { default_button_settings: ButtonSettings { press_threshold: 0.75, release_threshold: "
      "0.65 }, default_axis_settings: AxisSettings { livezone_upperbound: 1.0, deadzone_upperbound: 0.05, "
      "deadzone_lowerbound: -0.05, livezone_lowerbound: -1.0, threshold: 0.01 }, "
      "default_button_axis_settings: ButtonAxisSettings { high: 0.95, low: 0.05, threshold: 0.01 }, "
      "button_settings: {Other(3): ButtonSettings { press_threshold: 0.5, release_threshold: 0.25 }}, "
      "axis_settings: {}, button_axis_settings: {} }");
}

TEST(GamepadComponent, DefaultHoldsEveryNamedControlAtRest) {
  const Gamepad gamepad;
  EXPECT_EQ(gamepad.vendor_id, std::nullopt);
  EXPECT_EQ(gamepad.product_id, std::nullopt);
  EXPECT_TRUE(gamepad.digital.get_pressed().empty());
  EXPECT_TRUE(gamepad.digital.get_just_pressed().empty());
  EXPECT_TRUE(gamepad.digital.get_just_released().empty());
  EXPECT_EQ(gamepad.analog.axis_data().size(), 25U);
  EXPECT_EQ(gamepad.analog.get(GamepadButton::South), 0.0F);
  EXPECT_EQ(gamepad.analog.get(GamepadButton::DPadRight), 0.0F);
  EXPECT_EQ(gamepad.analog.get(GamepadAxis::LeftStickX), 0.0F);
  EXPECT_EQ(gamepad.analog.get(GamepadAxis::RightZ), 0.0F);
  // An unnamed input has no entry until a value is set, so reading it gives nothing, which a
  // caller can tell apart from a named input resting at 0.0.
  EXPECT_EQ(gamepad.analog.get(GamepadButton::Other(0)), std::nullopt);
  EXPECT_EQ(gamepad.analog.get(GamepadAxis::Other(0)), std::nullopt);

  const Gamepad connected(0x045E, std::nullopt);
  EXPECT_EQ(connected.vendor_id, 0x045E);
  EXPECT_EQ(connected.product_id, std::nullopt);
  EXPECT_EQ(connected.analog, gamepad.analog);
}

TEST(GamepadComponent, AnalogStoreKeepsRawValuesAndReadsThemLimited) {
  Gamepad gamepad;
  gamepad.analog.set(GamepadAxis::LeftStickY, 1.3F);
  gamepad.analog.set(GamepadButton::Other(1), 0.5F);
  gamepad.analog.set(GamepadButton::Other(2), -2.0F);
  // The limit from -1.0 to 1.0 acts on the read: 1.3 is stored whole and `get` gives 1.0, while
  // `axis_data` shows the stored number.
  EXPECT_EQ(gamepad.analog.get(GamepadAxis::LeftStickY), 1.0F);
  EXPECT_EQ(gamepad.analog.axis_data().at(GamepadAxis::LeftStickY), 1.3F);
  // Inputs that differ only in their code, or in being an axis or a button, are different keys.
  EXPECT_EQ(gamepad.analog.get(GamepadButton::Other(1)), 0.5F);
  EXPECT_EQ(gamepad.analog.get(GamepadButton::Other(2)), -1.0F);
  EXPECT_EQ(gamepad.analog.get(GamepadAxis::Other(1)), std::nullopt);
}

TEST(GamepadComponent, DebugText) {
  Gamepad gamepad(std::nullopt, 7);
  gamepad.digital.press(GamepadButton::North);
  const std::string text = debug_string(gamepad);
  // `rfind` with position 0 can match only at the very start, so this is a prefix test. The rest
  // is checked by fragments, which leaves the order of the analog entries open.
  EXPECT_EQ(
      text.rfind("Gamepad { vendor_id: None, product_id: Some(7), digital: ButtonInput { pressed: {North}, "
                 "just_pressed: {North}, just_released: {} }, analog: Axis { axis_data: {",
                 0),
      0U)
      << text;
  EXPECT_NE(text.find("Button(South): 0.0"), std::string::npos) << text;
  EXPECT_NE(text.find("Axis(RightZ): 0.0"), std::string::npos) << text;
  // `press` touches the digital sets alone, so the analog values are still 0.0 and the text ends
  // the same way whichever entry comes last.
  EXPECT_TRUE(text.ends_with(": 0.0} } }")) << text;
}

TEST(GamepadComponent, RequiresSettingsAndLeavesThemOnRemoval) {
  kelvra_ecs::World world;
  const kelvra_ecs::ComponentId gamepad_id = world.register_component<Gamepad>();
  // Registering the gamepad registers its settings; only the settings copy themselves on a clone.
  const std::optional<kelvra_ecs::ComponentId> settings_id =
      world.components().component_id<GamepadSettings>();
  ASSERT_TRUE(settings_id.has_value());
  EXPECT_TRUE(world.components().get_info(*settings_id)->clone_behavior().is_custom());
  EXPECT_FALSE(world.components().get_info(gamepad_id)->clone_behavior().is_custom());

  // Without settings: the defaults come with the gamepad.
  const kelvra_ecs::Entity plain = world.spawn(Gamepad(1, 2)).id();
  ASSERT_NE(world.get<GamepadSettings>(plain), nullptr);
  EXPECT_EQ(*world.get<GamepadSettings>(plain), GamepadSettings{});

  // With customised settings: they stay through insertion, removal and a fresh gamepad.
  GamepadSettings custom;
  custom.default_button_settings.press_threshold = 0.9F;
  custom.axis_settings.emplace(GamepadAxis::LeftZ, AxisSettings{0.5F, 0.1F, -0.1F, -0.5F, 0.0F});
  // The settings are in place before the gamepad arrives. Insertion may add defaults only where no
  // settings exist, or the custom 0.9 threshold would be lost.
  const kelvra_ecs::Entity tuned = world.spawn(custom).id();
  world.entity_mut(tuned).insert(Gamepad(1, 2));
  // The held button marks the old gamepad; the equality check after the second insertion fails if
  // that state survives.
  world.get_mut<Gamepad>(tuned)->digital.press(GamepadButton::South);
  EXPECT_EQ(*world.get<GamepadSettings>(tuned), custom);

  world.entity_mut(tuned).remove<Gamepad>();
  EXPECT_EQ(world.get<Gamepad>(tuned), nullptr);
  ASSERT_NE(world.get<GamepadSettings>(tuned), nullptr);
  EXPECT_EQ(*world.get<GamepadSettings>(tuned), custom);

  world.entity_mut(tuned).insert(Gamepad(3, std::nullopt));
  EXPECT_EQ(*world.get<Gamepad>(tuned), Gamepad(3, std::nullopt));
  EXPECT_EQ(*world.get<GamepadSettings>(tuned), custom);
}

}  // namespace kelvra_input::gamepad_settings_test
