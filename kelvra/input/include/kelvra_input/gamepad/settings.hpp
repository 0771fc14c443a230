#pragma once

// How a gamepad's raw values become the values the program sees: the three settings records with
// their value filters, and the `GamepadSettings` component that holds one default record of each
// kind and the per-control overrides. Plain data: nothing is validated, and odd bounds (inverted,
// zero, outside -1..1) give whatever the comparisons give. Reflection lives in
// kelvra_input/reflect/gamepad*.hpp.

#include "kelvra_input/gamepad/types.hpp"

#include <kelvra_ecs/component/component_descriptor.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include <optional>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::gamepad {

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// An accepted raw value: `raw` as given, for the caller to store, and `scaled`, the value to report.
struct FilteredValue {
  float raw = 0.0F;
  float scaled = 0.0F;

  friend bool operator==(const FilteredValue&, const FilteredValue&) = default;
};

// When a button counts as pressed and when as released. Both tests take the raw value; between
// the thresholds neither holds and the button keeps its state. Callers test release first, so
// where the ranges overlap the release wins.
struct ButtonSettings {
  float press_threshold = 0.75F;
  float release_threshold = 0.65F;

  [[nodiscard]] bool is_press_level(float value) const noexcept { return value >= press_threshold; }
  [[nodiscard]] bool is_release_level(float value) const noexcept { return value <= release_threshold; }

  friend bool operator==(const ButtonSettings&, const ButtonSettings&) = default;
  // "ButtonSettings { press_threshold: 0.75, release_threshold: 0.65 }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The dead zone around an axis's rest position, the live zone beyond which it reads as +-1.0, and
// the smallest change worth reporting.
struct AxisSettings {
  float livezone_upperbound = 1.0F;
  float deadzone_upperbound = 0.05F;
  float deadzone_lowerbound = -0.05F;
  float livezone_lowerbound = -1.0F;
  float threshold = 0.01F;

  // The raw value is snapped (dead zone inclusive first, then the live-zone bounds), compared with
  // `previous` (no change when the difference is below `threshold` or not a number; always a
  // change without a previous value) and scaled linearly from the dead zone's edge to the live
  // zone's onto 0..1 or -1..0. A NaN raw value is never a change.
  [[nodiscard]] std::optional<FilteredValue> filter_axis_value(float raw,
                                                               std::optional<float> previous) const noexcept;

  friend bool operator==(const AxisSettings&, const AxisSettings&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The same for the analog value of a button: at or below `low` it reads 0.0, at or above `high`
// 1.0, linear in between.
struct ButtonAxisSettings {
  float high = 0.95F;
  float low = 0.05F;
  float threshold = 0.01F;

  // As `AxisSettings::filter_axis_value`, with `low` tested before `high`; but a NaN raw value
  // without a previous value falls to the linear map and is accepted as NaN (with one, the NaN
  // difference is no change).
  [[nodiscard]] std::optional<FilteredValue> filter_button_axis_value(
      float raw, std::optional<float> previous) const noexcept;

  friend bool operator==(const ButtonAxisSettings&, const ButtonAxisSettings&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

using ButtonSettingsMap = platform::base::HashMap<GamepadButton, ButtonSettings>;
using AxisSettingsMap = platform::base::HashMap<GamepadAxis, AxisSettings>;
using ButtonAxisSettingsMap = platform::base::HashMap<GamepadButton, ButtonAxisSettings>;

// Component: the settings of one gamepad. An override applies to its key alone (`Other(3)` never to
// `Other(4)` or a named control); every other control gets the default record. Nothing is cached,
// so a changed record applies from the next raw value on. It stays on the entity when the gamepad
// disconnects, and is copied by value when the entity is cloned.
struct GamepadSettings {
  ButtonSettings default_button_settings;
  AxisSettings default_axis_settings;
  ButtonAxisSettings default_button_axis_settings;
  ButtonSettingsMap button_settings;
  AxisSettingsMap axis_settings;
  ButtonAxisSettingsMap button_axis_settings;

  [[nodiscard]] const ButtonSettings& get_button_settings(GamepadButton button) const;
  [[nodiscard]] const AxisSettings& get_axis_settings(GamepadAxis axis) const;
  [[nodiscard]] const ButtonAxisSettings& get_button_axis_settings(GamepadButton button) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;

  friend bool operator==(const GamepadSettings&, const GamepadSettings&) = default;
  // Record form, the maps as "{key: value, ...}" in slot order.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input::gamepad
