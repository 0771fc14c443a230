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

// One gamepad button.
class GamepadButton {
 public:
#define KELVRA_INPUT_GAMEPAD_ENUMERATOR(NAME) NAME,
  // The variant, whose value is the variant index.
  enum class Variant : std::uint8_t {
    KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENUMERATOR) Other
  };
#undef KELVRA_INPUT_GAMEPAD_ENUMERATOR
  static constexpr std::size_t VARIANT_COUNT = GAMEPAD_BUTTON_VARIANT_NAMES.size();

  // The named buttons: GamepadButton::South and so on.
#define KELVRA_INPUT_GAMEPAD_CONSTANT(NAME) static const GamepadButton NAME;
  KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_CONSTANT)
#undef KELVRA_INPUT_GAMEPAD_CONSTANT
  // A button without a name here, by its raw code.
  static constexpr GamepadButton Other(std::uint8_t code) noexcept { return {Variant::Other, code}; }

  // `South`.
  constexpr GamepadButton() noexcept = default;
  // The button of a named variant; `Other` gets code 0.
  constexpr explicit GamepadButton(Variant variant) noexcept : variant_(variant) {}

  [[nodiscard]] constexpr Variant variant() const noexcept { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const noexcept {
    return static_cast<std::size_t>(variant_);
  }
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept {
    return GAMEPAD_BUTTON_VARIANT_NAMES[variant_index()];
  }
  [[nodiscard]] constexpr bool is_other() const noexcept { return variant_ == Variant::Other; }
  // The code of `Other` in place, for reflection; null for a named button.
  [[nodiscard]] constexpr const std::uint8_t* other_code() const noexcept {
    return is_other() ? &code_ : nullptr;
  }
  [[nodiscard]] constexpr std::uint8_t* other_code() noexcept { return is_other() ? &code_ : nullptr; }

  friend constexpr bool operator==(GamepadButton a, GamepadButton b) noexcept {
    return a.variant_ == b.variant_ && (a.variant_ != Variant::Other || a.code_ == b.code_);
  }

  // The hash of the engine's fixed-seed maps and sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  // Feeds the hash input to any hasher with write_u64: the variant index, then the code of `Other`.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (is_other()) h.write_u64(code_);
  }
  // "South", "Other(7)".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  constexpr GamepadButton(Variant variant, std::uint8_t code) noexcept : variant_(variant), code_(code) {}

  Variant variant_ = Variant::South;
  std::uint8_t code_ = 0;
};

#define KELVRA_INPUT_GAMEPAD_DEFINITION(NAME) \
  inline constexpr GamepadButton GamepadButton::NAME{GamepadButton::Variant::NAME};
KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_DEFINITION)
#undef KELVRA_INPUT_GAMEPAD_DEFINITION

#define KELVRA_INPUT_GAMEPAD_ENTRY(NAME) GamepadButton::NAME,
// The 19 named buttons in index order.
inline constexpr std::array<GamepadButton, GamepadButton::VARIANT_COUNT - 1> NAMED_GAMEPAD_BUTTONS = {
    KELVRA_INPUT_GAMEPAD_BUTTON_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENTRY)};
#undef KELVRA_INPUT_GAMEPAD_ENTRY

// One analog axis of a gamepad.
class GamepadAxis {
 public:
#define KELVRA_INPUT_GAMEPAD_ENUMERATOR(NAME) NAME,
  // The variant, whose value is the variant index.
  enum class Variant : std::uint8_t {
    KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_ENUMERATOR) Other
  };
#undef KELVRA_INPUT_GAMEPAD_ENUMERATOR
  static constexpr std::size_t VARIANT_COUNT = GAMEPAD_AXIS_VARIANT_NAMES.size();

  // The named axes: GamepadAxis::LeftStickX and so on.
#define KELVRA_INPUT_GAMEPAD_CONSTANT(NAME) static const GamepadAxis NAME;
  KELVRA_INPUT_GAMEPAD_AXIS_UNIT_VARIANTS(KELVRA_INPUT_GAMEPAD_CONSTANT)
#undef KELVRA_INPUT_GAMEPAD_CONSTANT
  // An axis without a name here, by its raw code.
  static constexpr GamepadAxis Other(std::uint8_t code) noexcept { return {Variant::Other, code}; }

  // `LeftStickX`.
  constexpr GamepadAxis() noexcept = default;
  // The axis of a named variant; `Other` gets code 0.
  constexpr explicit GamepadAxis(Variant variant) noexcept : variant_(variant) {}

  [[nodiscard]] constexpr Variant variant() const noexcept { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const noexcept {
    return static_cast<std::size_t>(variant_);
  }
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept {
    return GAMEPAD_AXIS_VARIANT_NAMES[variant_index()];
  }
  [[nodiscard]] constexpr bool is_other() const noexcept { return variant_ == Variant::Other; }
  // The code of `Other` in place, for reflection; null for a named axis.
  [[nodiscard]] constexpr const std::uint8_t* other_code() const noexcept {
    return is_other() ? &code_ : nullptr;
  }
  [[nodiscard]] constexpr std::uint8_t* other_code() noexcept { return is_other() ? &code_ : nullptr; }

  friend constexpr bool operator==(GamepadAxis a, GamepadAxis b) noexcept {
    return a.variant_ == b.variant_ && (a.variant_ != Variant::Other || a.code_ == b.code_);
  }

  // The hash of the engine's fixed-seed maps and sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  // Feeds the hash input to any hasher with write_u64: the variant index, then the code of `Other`.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (is_other()) h.write_u64(code_);
  }
  // "LeftZ", "Other(7)".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  constexpr GamepadAxis(Variant variant, std::uint8_t code) noexcept : variant_(variant), code_(code) {}

  Variant variant_ = Variant::LeftStickX;
  std::uint8_t code_ = 0;
};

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
