#pragma once

// Mouse input: the button, motion and wheel messages the window runner writes, the button type that
// keys `ButtonInput<MouseButton>`, the scroll unit, and the two resources holding the current
// frame's totals of motion and scrolling. Plain values that own nothing. The records compare field
// by field (floats by float equality, so a NaN makes a value unequal to itself) and are not
// hashable. Reflection: kelvra_input/reflect/mouse.hpp; the systems that fill the state:
// kelvra_input/mouse_systems.hpp.

#include "kelvra_input/button_state.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <string_view>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::mouse {

namespace mouse_reflect {
struct MouseButtonAccess;
}  // namespace mouse_reflect

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// One mouse button: a named button, or `Other` with the number the window runner reports for a
// further button. `Other(3)` is a button of its own, distinct from `Back` (whose tag is 3) and from
// `Other` with another number. Equality and the hash cover the tag and, for `Other`, the number.
class MouseButton {
 public:
  // The variant tag, which is also the reflected variant index.
  enum class Tag : std::uint16_t { Left = 0, Right = 1, Middle = 2, Back = 3, Forward = 4, Other = 5 };

  static const MouseButton Left;
  static const MouseButton Right;
  static const MouseButton Middle;
  static const MouseButton Back;
  static const MouseButton Forward;
  static constexpr MouseButton Other(std::uint16_t number) noexcept {
    return MouseButton(Tag::Other, number);
  }

  // `Left`.
  constexpr MouseButton() noexcept = default;

  [[nodiscard]] constexpr Tag tag() const noexcept { return tag_; }
  // The number of an `Other` button; 0 for the named ones.
  [[nodiscard]] constexpr std::uint16_t number() const noexcept { return number_; }
  // "Left", ..., "Other".
  [[nodiscard]] std::string_view variant_name() const noexcept;

  friend constexpr bool operator==(MouseButton a, MouseButton b) noexcept {
    return a.tag_ == b.tag_ && (a.tag_ != Tag::Other || a.number_ == b.number_);
  }
  // The tag, then for `Other` the number.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  // The variant name, with the number in parentheses for `Other`: "Left", "Other(7)".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  friend struct mouse_reflect::MouseButtonAccess;

  constexpr MouseButton(Tag tag, std::uint16_t number) noexcept : tag_(tag), number_(number) {}

  Tag tag_ = Tag::Left;
  std::uint16_t number_ = 0;
};

inline constexpr MouseButton MouseButton::Left{Tag::Left, 0};
inline constexpr MouseButton MouseButton::Right{Tag::Right, 0};
inline constexpr MouseButton MouseButton::Middle{Tag::Middle, 0};
inline constexpr MouseButton MouseButton::Back{Tag::Back, 0};
inline constexpr MouseButton MouseButton::Forward{Tag::Forward, 0};

// One button going down or up over a window.
struct MouseButtonInput {
  MouseButton button;
  ButtonState state = ButtonState::Pressed;
  // The window over which it happened.
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const MouseButtonInput&, const MouseButtonInput&) = default;
  // "MouseButtonInput { button: Left, state: Pressed, window: 3v0 }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// A relative movement of the pointing device since its previous report; tied to no window and not
// to the cursor position.
struct MouseMotion {
  vecmath::Vec2 delta{0.0F, 0.0F};

  friend bool operator==(const MouseMotion& a, const MouseMotion& b) noexcept {
    return a.delta.x == b.delta.x && a.delta.y == b.delta.y;
  }
  // "MouseMotion { delta: Vec2(1.0, 0.0) }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// What a scroll amount counts: lines (rows) or pixels.
enum class MouseScrollUnit : std::uint8_t {
  Line = 0,
  Pixel = 1,
};

// "Line" or "Pixel"; also the debug text.
std::string_view mouse_scroll_unit_name(MouseScrollUnit unit) noexcept;

// One scroll event of one window.
struct MouseWheel {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  float x = 0.0F;
  float y = 0.0F;
  // The window that received it.
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;

  friend bool operator==(const MouseWheel&, const MouseWheel&) = default;
  // "MouseWheel { unit: Line, x: 0.0, y: 1.0, window: 3v0 }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Resource: the sum of the `delta` of every `MouseMotion` read in the current frame; (0, 0) when
// there was none.
struct AccumulatedMouseMotion {
  vecmath::Vec2 delta{0.0F, 0.0F};

  friend bool operator==(const AccumulatedMouseMotion& a, const AccumulatedMouseMotion& b) noexcept {
    return a.delta.x == b.delta.x && a.delta.y == b.delta.y;
  }
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Resource: the sum of (`x`, `y`) of every `MouseWheel` read in the current frame, whatever their
// units, and the unit of the last of them (`Line` when there was none). Lines and pixels are added
// as plain numbers.
struct AccumulatedMouseScroll {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  vecmath::Vec2 delta{0.0F, 0.0F};

  friend bool operator==(const AccumulatedMouseScroll& a, const AccumulatedMouseScroll& b) noexcept {
    return a.unit == b.unit && a.delta.x == b.delta.x && a.delta.y == b.delta.y;
  }
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input::mouse

namespace kelvra_input {
using mouse::AccumulatedMouseMotion;
using mouse::AccumulatedMouseScroll;
using mouse::MouseButton;
using mouse::MouseButtonInput;
using mouse::MouseMotion;
using mouse::MouseScrollUnit;
using mouse::MouseWheel;
}  // namespace kelvra_input
