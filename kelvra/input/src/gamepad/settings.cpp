// The gamepad value filters, the settings lookups and the settings' debug forms.

#include "kelvra_input/gamepad/settings.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_reflect/debug.hpp>

#include <cmath>

namespace kelvra_input::gamepad {

namespace settings_cpp {

// The linear map of a..b onto c..d, in 32-bit floats, in the order the filters are specified in.
float settings_linear_remap(float s, float a, float b, float c, float d) noexcept {
  return ((s - a) / (b - a)) * (d - c) + c;
}

// Whether the snapped value `s` differs from `previous` by at least `threshold`. A difference
// that is not a number is no change; without a previous value every value is a change.
bool settings_is_change(float s, std::optional<float> previous, float threshold) noexcept {
  if (!previous.has_value()) return true;
  return std::fabs(s - *previous) >= threshold;
}

template <class Map, class Key, class Record>
const Record& settings_lookup(const Map& map, const Key& key, const Record& fallback) {
  const auto found = map.find(key);
  return found == map.end() ? fallback : found->second;
}

template <class Map>
auto settings_map_field(const Map& map) {
  return [&map](kelvra_reflect::Formatter& f) {
    auto out = f.debug_map();
    for (const auto& [key, value] : map) out.entry(key, value);
    return out.finish();
  };
}

}  // namespace settings_cpp

std::optional<FilteredValue> AxisSettings::filter_axis_value(float raw,
                                                             std::optional<float> previous) const noexcept {
  float s = raw;
  if (deadzone_lowerbound <= raw && raw <= deadzone_upperbound) {
    s = 0.0F;
  } else if (raw >= livezone_upperbound) {
    s = 1.0F;
  } else if (raw <= livezone_lowerbound) {
    s = -1.0F;
  }
  if (!settings_cpp::settings_is_change(s, previous, threshold)) return std::nullopt;

  float scaled = 0.0F;
  if (deadzone_lowerbound < s && s < deadzone_upperbound) {
    scaled = 0.0F;
  } else if (s > livezone_upperbound) {
    scaled = 1.0F;
  } else if (s < livezone_lowerbound) {
    scaled = -1.0F;
  } else if (s >= deadzone_upperbound) {
    scaled = settings_cpp::settings_linear_remap(s, deadzone_upperbound, livezone_upperbound, 0.0F, 1.0F);
  } else if (s <= deadzone_lowerbound) {
    scaled = settings_cpp::settings_linear_remap(s, livezone_lowerbound, deadzone_lowerbound, -1.0F, 0.0F);
  } else {
    // Only a NaN, in the value or in a dead-zone bound, falls through every case (any other value
    // lies at or above the dead zone's upper bound, at or below its lower one, or between them);
    // there is no value to report, so it is no change.
    return std::nullopt;
  }
  return FilteredValue{raw, scaled};
}

std::optional<FilteredValue> ButtonAxisSettings::filter_button_axis_value(
    float raw, std::optional<float> previous) const noexcept {
  // A NaN passes neither bound and, without a previous value, is accepted and reported as NaN.
  float s = raw;
  if (raw <= low) {
    s = 0.0F;
  } else if (raw >= high) {
    s = 1.0F;
  }
  if (!settings_cpp::settings_is_change(s, previous, threshold)) return std::nullopt;

  float scaled = 0.0F;
  if (s <= low) {
    scaled = 0.0F;
  } else if (s >= high) {
    scaled = 1.0F;
  } else {
    scaled = settings_cpp::settings_linear_remap(s, low, high, 0.0F, 1.0F);
  }
  return FilteredValue{raw, scaled};
}

const ButtonSettings& GamepadSettings::get_button_settings(GamepadButton button) const {
  return settings_cpp::settings_lookup(button_settings, button, default_button_settings);
}

const AxisSettings& GamepadSettings::get_axis_settings(GamepadAxis axis) const {
  return settings_cpp::settings_lookup(axis_settings, axis, default_axis_settings);
}

const ButtonAxisSettings& GamepadSettings::get_button_axis_settings(GamepadButton button) const {
  return settings_cpp::settings_lookup(button_axis_settings, button, default_button_axis_settings);
}

kelvra_ecs::ComponentCloneBehavior GamepadSettings::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<GamepadSettings>();
}

DebugResult ButtonSettings::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("ButtonSettings")
      .field("press_threshold", press_threshold)
      .field("release_threshold", release_threshold)
      .finish();
}

DebugResult AxisSettings::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("AxisSettings")
      .field("livezone_upperbound", livezone_upperbound)
      .field("deadzone_upperbound", deadzone_upperbound)
      .field("deadzone_lowerbound", deadzone_lowerbound)
      .field("livezone_lowerbound", livezone_lowerbound)
      .field("threshold", threshold)
      .finish();
}

DebugResult ButtonAxisSettings::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("ButtonAxisSettings")
      .field("high", high)
      .field("low", low)
      .field("threshold", threshold)
      .finish();
}

DebugResult GamepadSettings::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadSettings")
      .field("default_button_settings", default_button_settings)
      .field("default_axis_settings", default_axis_settings)
      .field("default_button_axis_settings", default_button_axis_settings)
      .field_with("button_settings", settings_cpp::settings_map_field(button_settings))
      .field_with("axis_settings", settings_cpp::settings_map_field(axis_settings))
      .field_with("button_axis_settings", settings_cpp::settings_map_field(button_axis_settings))
      .finish();
}

}  // namespace kelvra_input::gamepad
