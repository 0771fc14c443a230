#pragma once

// The controls of a gamepad, module kelvra_input::gamepad.
//
// - `GamepadButton` names a button: the 19 named buttons `South` (index 0) to `DPadRight` (18) and
//   `Other` (19), which carries the raw 8-bit code of a button without a name here.
// - `GamepadAxis` names an analog axis: `LeftStickX` (0) to `RightZ` (5) and `Other` (6) with a code.
// - `GamepadInput` names either: `Axis` (0) wrapping an axis or `Button` (1) wrapping a button.
//
// `NAMED_GAMEPAD_BUTTONS` and `NAMED_GAMEPAD_AXES` list the named controls in index order.
//
// All three are plain values that own nothing. Two values are equal when the variant and, for
// `Other`, the code are; `Other(n)` never equals a named control, and an axis input never equals a
// button input. The hash follows equality (the variant index, then the code or the wrapped value)
// and is the same in every run; it keys the engine's fixed-seed maps and sets. Debug text: "South",
// "Other(7)", "Button(Other(7))". There is no conversion between the three types but wrapping.
// The reflection is in kelvra_input/reflect/gamepad.hpp.

#include <platform/base/expected.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::gamepad {

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// The named buttons, in index order: X(South) is index 0, X(DPadRight) index 18.
// clang-format off
#define KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(X) \
  X(South) X(East) X(North) X(West) X(C) X(Z) X(LeftTrigger) X(LeftTrigger2) X(RightTrigger) \
  X(RightTrigger2) X(Select) X(Start) X(Mode) X(LeftThumb) X(RightThumb) X(DPadUp) X(DPadDown) \
  X(DPadLeft) X(DPadRight)
// clang-format on

// The named axes, in index order: X(LeftStickX) is index 0, X(RightZ) index 5.
#define KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(X) \
  X(LeftStickX) X(LeftStickY) X(LeftZ) X(RightStickX) X(RightStickY) X(RightZ)

#define KELVRA_INPUT_GAMEPAD_VARIANT_NAME(NAME) #NAME,
inline constexpr std::array<std::string_view, 20> GAMEPAD_BUTTON_VARIANT_NAMES = {
    KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_VARIANT_NAME) "Other"};
inline constexpr std::array<std::string_view, 7> GAMEPAD_AXIS_VARIANT_NAMES = {
    KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_VARIANT_NAME) "Other"};
#undef KELVRA_INPUT_GAMEPAD_VARIANT_NAME
inline constexpr std::array<std::string_view, 2> GAMEPAD_INPUT_VARIANT_NAMES = {"Axis", "Button"};

namespace gamepad_types {

// The hash of a control, out of line: the variant index, then the code of `Other`.
[[nodiscard]] std::uint64_t control_hash(std::size_t variant_index, const std::uint8_t* code) noexcept;

// A control of a gamepad, a button or an axis: a named variant of `V` (whose value is the variant
// index and whose last enumerator is `Other`), or `Other` with a raw 8-bit code. `NAMES` names the
// variants in index order.
template <class Self, class V, const auto& NAMES>
class Control {
 public:
  using Variant = V;
  static constexpr std::size_t VARIANT_COUNT = NAMES.size();

  // A control without a name here, by its raw code.
  static constexpr Self Other(std::uint8_t code) noexcept {
    Self out(Variant::Other);
    static_cast<Control&>(out).code_ = code;
    return out;
  }

  // The variant of index 0.
  constexpr Control() noexcept = default;
  // The control of a named variant; `Other` gets code 0.
  constexpr explicit Control(Variant variant) noexcept : variant_(variant) {}

  [[nodiscard]] constexpr Variant variant() const noexcept { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const noexcept {
    return static_cast<std::size_t>(variant_);
  }
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return NAMES[variant_index()]; }
  [[nodiscard]] constexpr bool is_other() const noexcept { return variant_ == Variant::Other; }
  // The code of `Other` in place, for reflection; null for a named control.
  [[nodiscard]] constexpr const std::uint8_t* other_code() const noexcept {
    return is_other() ? &code_ : nullptr;
  }
  [[nodiscard]] constexpr std::uint8_t* other_code() noexcept { return is_other() ? &code_ : nullptr; }

  friend constexpr bool operator==(const Self& a, const Self& b) noexcept {
    const Control& x = a;
    const Control& y = b;
    return x.variant_ == y.variant_ && (x.variant_ != Variant::Other || x.code_ == y.code_);
  }

  // The hash of the engine's fixed-seed maps and sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return control_hash(variant_index(), other_code());
  }
  // Feeds the hash input to any hasher with write_u64: the variant index, then the code of `Other`.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (is_other()) h.write_u64(code_);
  }
  // "South", "Other(7)".
  // (Defined in types.cpp for the two controls.)
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  Variant variant_{};
  std::uint8_t code_ = 0;
};

#define KELVRA_INPUT_GAMEPAD_ENUMERATOR(NAME) NAME,
enum class ButtonVariant : std::uint8_t {
  KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENUMERATOR) Other
};
enum class AxisVariant : std::uint8_t {
  KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENUMERATOR) Other
};
#undef KELVRA_INPUT_GAMEPAD_ENUMERATOR

}  // namespace gamepad_types

#define KELVRA_INPUT_GAMEPAD_CONSTANT(NAME) static const Self NAME;

// One gamepad button; the default is `South`.
class GamepadButton : public gamepad_types::Control<GamepadButton, gamepad_types::ButtonVariant,
                                                    GAMEPAD_BUTTON_VARIANT_NAMES> {
  using Self = GamepadButton;

 public:
  using Control::Control;
  // The named buttons: GamepadButton::South and so on.
  KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_CONSTANT)
};

// One analog axis of a gamepad; the default is `LeftStickX`.
class GamepadAxis
    : public gamepad_types::Control<GamepadAxis, gamepad_types::AxisVariant, GAMEPAD_AXIS_VARIANT_NAMES> {
  using Self = GamepadAxis;

 public:
  using Control::Control;
  // The named axes: GamepadAxis::LeftStickX and so on.
  KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_CONSTANT)
};

#undef KELVRA_INPUT_GAMEPAD_CONSTANT

// Both debug forms are instantiated in types.cpp.
extern template DebugResult
gamepad_types::Control<GamepadButton, gamepad_types::ButtonVariant, GAMEPAD_BUTTON_VARIANT_NAMES>::debug(
    kelvra_reflect::Formatter& f) const;
extern template DebugResult
gamepad_types::Control<GamepadAxis, gamepad_types::AxisVariant, GAMEPAD_AXIS_VARIANT_NAMES>::debug(
    kelvra_reflect::Formatter& f) const;

#define KELVRA_INPUT_GAMEPAD_DEFINITION(NAME) \
  inline constexpr GamepadButton GamepadButton::NAME{GamepadButton::Variant::NAME};
KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_DEFINITION)
#undef KELVRA_INPUT_GAMEPAD_DEFINITION

#define KELVRA_INPUT_GAMEPAD_ENTRY(NAME) GamepadButton::NAME,
// The 19 named buttons in index order.
inline constexpr std::array<GamepadButton, GamepadButton::VARIANT_COUNT - 1> NAMED_GAMEPAD_BUTTONS = {
    KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENTRY)};
#undef KELVRA_INPUT_GAMEPAD_ENTRY

#define KELVRA_INPUT_GAMEPAD_DEFINITION(NAME) \
  inline constexpr GamepadAxis GamepadAxis::NAME{GamepadAxis::Variant::NAME};
KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_DEFINITION)
#undef KELVRA_INPUT_GAMEPAD_DEFINITION

#define KELVRA_INPUT_GAMEPAD_ENTRY(NAME) GamepadAxis::NAME,
// The 6 named axes in index order.
inline constexpr std::array<GamepadAxis, GamepadAxis::VARIANT_COUNT - 1> NAMED_GAMEPAD_AXES = {
    KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENTRY)};
#undef KELVRA_INPUT_GAMEPAD_ENTRY

// An axis or a button: the key of the analog value store and the axis settings.
class GamepadInput {
 public:
  enum class Variant : std::uint8_t { Axis = 0, Button = 1 };
  static constexpr std::size_t VARIANT_COUNT = GAMEPAD_INPUT_VARIANT_NAMES.size();

  static constexpr GamepadInput Axis(GamepadAxis axis) noexcept { return GamepadInput(axis); }
  static constexpr GamepadInput Button(GamepadButton button) noexcept { return GamepadInput(button); }

  // `Axis(LeftStickX)`.
  constexpr GamepadInput() noexcept = default;
  // Wrapping, also implicitly where an input is asked for.
  constexpr GamepadInput(GamepadAxis axis) noexcept : variant_(Variant::Axis), axis_(axis) {}  // NOLINT
  constexpr GamepadInput(GamepadButton button) noexcept                                        // NOLINT
      : variant_(Variant::Button), button_(button) {}

  [[nodiscard]] constexpr Variant variant() const noexcept { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const noexcept {
    return static_cast<std::size_t>(variant_);
  }
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept {
    return GAMEPAD_INPUT_VARIANT_NAMES[variant_index()];
  }
  // The wrapped axis or button in place; null for the other variant.
  [[nodiscard]] constexpr const GamepadAxis* axis() const noexcept {
    return variant_ == Variant::Axis ? &axis_ : nullptr;
  }
  [[nodiscard]] constexpr GamepadAxis* axis() noexcept {
    return variant_ == Variant::Axis ? &axis_ : nullptr;
  }
  [[nodiscard]] constexpr const GamepadButton* button() const noexcept {
    return variant_ == Variant::Button ? &button_ : nullptr;
  }
  [[nodiscard]] constexpr GamepadButton* button() noexcept {
    return variant_ == Variant::Button ? &button_ : nullptr;
  }

  friend constexpr bool operator==(const GamepadInput& a, const GamepadInput& b) noexcept {
    if (a.variant_ != b.variant_) return false;
    return a.variant_ == Variant::Axis ? a.axis_ == b.axis_ : a.button_ == b.button_;
  }

  // The hash of the engine's fixed-seed maps and sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  // Feeds the hash input to any hasher with write_u64: the variant index, then the wrapped value's.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (variant_ == Variant::Axis) {
      axis_.reflect_hash_into(h);
    } else {
      button_.reflect_hash_into(h);
    }
  }
  // "Axis(LeftZ)", "Button(Other(7))".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  Variant variant_ = Variant::Axis;
  GamepadAxis axis_;
  GamepadButton button_;
};

}  // namespace kelvra_input::gamepad

namespace kelvra_input {
using gamepad::GamepadAxis;
using gamepad::GamepadButton;
using gamepad::GamepadInput;
using gamepad::NAMED_GAMEPAD_AXES;
using gamepad::NAMED_GAMEPAD_BUTTONS;
}  // namespace kelvra_input
