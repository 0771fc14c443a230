// The gamepad controls' hashes and debug forms.

#include "kelvra_input/gamepad/types.hpp"

#include <kelvra_reflect/debug.hpp>

#include <platform/base/hash.hpp>

namespace kelvra_input::gamepad {

namespace gamepad_types {

// The variant index, then the code of `Other`: the same input as `reflect_hash_into`.
template <class Control>
std::uint64_t control_hash(const Control& control) {
  const std::uint64_t variant = platform::base::hash_u64(control.variant_index());
  const std::uint8_t* code = control.other_code();
  return code == nullptr ? variant : platform::base::hash_combine(variant, *code);
}

template <class Control>
DebugResult control_debug(const Control& control, kelvra_reflect::Formatter& f) {
  const std::uint8_t* code = control.other_code();
  if (code == nullptr) return f.write_str(control.variant_name());
  return f.debug_tuple(control.variant_name()).field(*code).finish();
}

}  // namespace gamepad_types

std::uint64_t GamepadButton::fixed_hash() const noexcept { return gamepad_types::control_hash(*this); }

DebugResult GamepadButton::debug(kelvra_reflect::Formatter& f) const {
  return gamepad_types::control_debug(*this, f);
}

std::uint64_t GamepadAxis::fixed_hash() const noexcept { return gamepad_types::control_hash(*this); }

DebugResult GamepadAxis::debug(kelvra_reflect::Formatter& f) const {
  return gamepad_types::control_debug(*this, f);
}

std::uint64_t GamepadInput::fixed_hash() const noexcept {
  const std::uint64_t variant = platform::base::hash_u64(variant_index());
  return platform::base::hash_combine(variant,
                                      variant_ == Variant::Axis ? axis_.fixed_hash() : button_.fixed_hash());
}

DebugResult GamepadInput::debug(kelvra_reflect::Formatter& f) const {
  if (variant_ == Variant::Axis) return f.debug_tuple(variant_name()).field(axis_).finish();
  return f.debug_tuple(variant_name()).field(button_).finish();
}

}  // namespace kelvra_input::gamepad
