// The gamepad controls' hashes and debug forms.

#include "kelvra_input/gamepad/types.hpp"

#include <kelvra_reflect/debug.hpp>

#include <platform/base/hash.hpp>

namespace kelvra_input::gamepad {

namespace gamepad_types {

// Hashes and prints gamepad controls in two layers. A control mixes its variant index with the
// code byte it may carry, and GamepadInput mixes its own variant index with the hash of the axis
// or button it holds; the debug forms nest the same way. A null code adds nothing, so the hash is
// then that of the variant index alone.
std::uint64_t control_hash(std::size_t variant_index, const std::uint8_t* code) noexcept {
  const std::uint64_t variant = platform::base::hash_u64(variant_index);
  return code == nullptr ? variant : platform::base::hash_combine(variant, *code);
}

template <class Self, class V, const auto& NAMES>
DebugResult Control<Self, V, NAMES>::debug(kelvra_reflect::Formatter& f) const {
  // A control without a code prints as its bare name; one with code 7 prints that name followed by
  // (7).
  const std::uint8_t* code = other_code();
  if (code == nullptr) return f.write_str(variant_name());
  return f.debug_tuple(variant_name()).field(*code).finish();
}

// The template body lives in this source, so these two instantiations give other sources a
// definition to link against.
template DebugResult Control<GamepadButton, ButtonVariant, GAMEPAD_BUTTON_VARIANT_NAMES>::debug(
    kelvra_reflect::Formatter& f) const;
template DebugResult Control<GamepadAxis, AxisVariant, GAMEPAD_AXIS_VARIANT_NAMES>::debug(
    kelvra_reflect::Formatter& f) const;

}  // namespace gamepad_types

std::uint64_t GamepadInput::fixed_hash() const noexcept {
  // The outer index goes in first, so an axis and a button whose inner hashes agree still feed
  // different words to the mix.
  const std::uint64_t variant = platform::base::hash_u64(variant_index());
  return platform::base::hash_combine(variant,
                                      variant_ == Variant::Axis ? axis_.fixed_hash() : button_.fixed_hash());
}

DebugResult GamepadInput::debug(kelvra_reflect::Formatter& f) const {
  if (variant_ == Variant::Axis) return f.debug_tuple(variant_name()).field(axis_).finish();
  return f.debug_tuple(variant_name()).field(button_).finish();
}

}  // namespace kelvra_input::gamepad
