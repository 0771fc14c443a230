/*
 * Converts sample values from the event loop's types to the kelvra input and window types, and for
 * some window settings the other way, and compares the results with fixed expectations. The
 * functions are called directly, without an app or a window, so the tests share no state and can
 * run in any order. Numeric conversion is tested at the edges of the target types, names and icons
 * by walking whole enumerations, and the rest through tables or single pairs.
 */
#include "kelvra_os_window/converters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kelvra_os_window::converters_test {

namespace el = platform::event_loop;
using kelvra_input::ButtonState;
using kelvra_input::keyboard::Key;
using kelvra_input::keyboard::KeyCode;
using kelvra_input::keyboard::NativeKey;
using kelvra_input::keyboard::NativeKeyCode;
using kelvra_input::mouse::MouseButton;
using kelvra_input::touch::ForceTouch;
using kelvra_input::touch::TouchPhase;
using kelvra_window::cursor::system_cursor::SystemCursorIcon;

using converters::saturating_float_to_int;

// Infinities and NaN are inputs that no range of finite samples covers, so both numeric tables
// list them explicitly.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// In C++ a plain cast of a floating value that does not fit the integer type is undefined
// behaviour, so the range has to be settled before casting.
TEST(SaturatingFloatToInt, TruncatesTowardZeroAndSaturatesToUnsigned32) {
  struct Case {
    double value;
    std::uint32_t expected;
  };
  // The edge lies between 4294967295.9, which still truncates to the maximum, and 4294967296.0,
  // which is 2^32 and has to be clamped. Everything below zero gives 0, and so does NaN, which is
  // neither above nor below a bound.
  const Case cases[] = {
      {0.0, 0u},
      {-0.0, 0u},
      {1.9, 1u},
      {2559.999, 2559u},
      {-0.5, 0u},
      {-1.0e9, 0u},
      {4294967295.0, 4294967295u},
      {4294967295.9, 4294967295u},
      {4294967296.0, 4294967295u},
      {1.0e300, 4294967295u},
      {INF, 4294967295u},
      {-INF, 0u},
      {NAN_VALUE, 0u},
  };
  for (const Case& c : cases) {
    // The input is printed on failure because the rows have no names.
    EXPECT_EQ(saturating_float_to_int<std::uint32_t>(c.value), c.expected) << c.value;
  }
}

TEST(SaturatingFloatToInt, SignedBoundsAndSinglePrecision) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  // The minimum is written as -2147483647 - 1 because 2147483648 on its own does not fit a 32-bit
  // int. -2147483648.0 is exactly that minimum and passes unclamped, while -2147483649.5 lies
  // below it and is clamped.
  const Case cases[] = {
      {-7.9, -7},
      {2147483647.5, 2147483647},
      {2147483648.0, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483649.5, -2147483647 - 1},
      {INF, 2147483647},
      {-INF, -2147483647 - 1},
      {NAN_VALUE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_float_to_int<std::int32_t>(c.value), c.expected) << c.value;
  }
  // A float's nearest value to the 32-bit maximum is 2^32 itself, which saturates.
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(4294967295.0F), 4294967295u);
  // The largest float below 2^32: floats of this size are 256 apart, and 4294967296 - 256 =
  // 4294967040. It must come through exactly, not be clamped early.
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(4294967040.0F), 4294967040u);
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  // 1.0e30 is far beyond 2^64, about 1.8e19, so the 64-bit targets have to clamp as well.
  EXPECT_EQ(saturating_float_to_int<std::uint64_t>(1.0e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_float_to_int<std::int64_t>(-1.0e30), std::numeric_limits<std::int64_t>::lowest());
  // Requires the conversion to stay usable in constant expressions; a call in it that cannot be
  // evaluated at compile time would break the build here.
  static_assert(saturating_float_to_int<std::uint32_t>(-3.0) == 0u);
}

// The conversion itself truncates, so callers who want the nearest integer round first: 2.5 alone
// would give 2, but `std::round` makes it 3.
TEST(SaturatingFloatToInt, RoundingHalvesAwayFromZeroThroughRound) {
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::round(2.5)), 3);
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::round(-2.5)), -3);
  // Rounding can push a value out of range: 4294967295.5 becomes 4294967296, which then saturates
  // to the maximum.
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(std::round(4294967295.5)), 4294967295u);
}

// Walks each enumeration by index, which relies on enumerators running from 0 to the count without
// gaps. Keys are compared by name, so the two key enumerations need not share their numbering.
TEST(ConvertKeys, EveryNamedKeyKeepsItsName) {
  for (std::size_t i = 0; i < el::KEY_CODE_COUNT; ++i) {
    const auto code = static_cast<el::KeyCode>(i);
    EXPECT_EQ(converters::convert_key_code(code).variant_name(), el::key_code_name(code)) << i;
  }
  for (std::size_t i = 0; i < el::NAMED_KEY_COUNT; ++i) {
    const auto key = static_cast<el::NamedKey>(i);
    EXPECT_EQ(converters::convert_named_key(key).variant_name(), el::named_key_name(key)) << i;
  }
  // Icons are compared by number instead, so both icon enumerations have to keep the same order;
  // an icon inserted in just one of them shifts the rest and fails here.
  for (std::size_t i = 0; i < el::CURSOR_ICON_COUNT; ++i) {
    const auto icon = static_cast<SystemCursorIcon>(i);
    EXPECT_EQ(converters::convert_system_cursor_icon(icon), static_cast<el::CursorIcon>(i)) << i;
  }
}

TEST(ConvertKeys, UnnamedKeysKeepThePlatformsCode) {
  using Kind = el::NativeKeyCode::Kind;
  struct Case {
    el::NativeKeyCode given;
    NativeKeyCode expected;
  };
  // Xkb and Android codes keep their full value, while Windows and macOS codes have to fit 16
  // bits. 0xFFFF is the last that does; 0x10000 cut down to 16 bits would turn into code 0, a
  // different key. The 99 given with `Kind::Unidentified` is dropped.
  const Case cases[] = {
      {{Kind::Xkb, 0x1008FF26}, NativeKeyCode::Xkb(0x1008FF26)},
      {{Kind::Android, 7}, NativeKeyCode::Android(7)},
      {{Kind::MacOS, 0x3F}, NativeKeyCode::MacOS(0x3F)},
      {{Kind::Windows, 0xFFFF}, NativeKeyCode::Windows(0xFFFF)},
      // A code too wide for the platform cannot be one of its codes.
      {{Kind::Windows, 0x10000}, NativeKeyCode::Unidentified},
      {{Kind::MacOS, 0xFFFFFFFF}, NativeKeyCode::Unidentified},
      {{Kind::Unidentified, 99}, NativeKeyCode::Unidentified},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converters::convert_physical_key(el::PhysicalKey(c.given)), KeyCode::Unidentified(c.expected))
        << static_cast<int>(c.given.kind) << " " << c.given.code;
  }
  // Named keys enter through the same function as native codes and must come out as themselves,
  // not as unidentified keys.
  EXPECT_EQ(converters::convert_physical_key(el::PhysicalKey(el::KeyCode::KeyA)), KeyCode::KeyA);
  EXPECT_EQ(converters::convert_physical_key(el::PhysicalKey(el::KeyCode::Backquote)), KeyCode::Backquote);
}

TEST(ConvertKeys, LogicalKeysOfEveryKind) {
  using Kind = el::NativeKey::Kind;
  struct Case {
    el::LogicalKey given;
    Key expected;
  };
  // Which part of a native key counts depends on its kind: Xkb carries the number, Web the string.
  // The 16-bit limit applies to macOS logical keys too. A dead key without a known character stays
  // a dead key with no character, and multi-byte text passes unchanged.
  const Case cases[] = {
      {el::NamedKey::Enter, Key::Enter},
      {el::NamedKey::Alt, Key::Alt},
      {el::CharacterKey{"A"}, Key::Character("A")},
      {el::CharacterKey{"\xC3\xA9"}, Key::Character("\xC3\xA9")},
      {el::DeadKey{U'`'}, Key::Dead(U'`')},
      {el::DeadKey{std::nullopt}, Key::Dead(std::nullopt)},
      {el::NativeKey{Kind::Xkb, 0xFE03, ""}, Key::Unidentified(NativeKey::Xkb(0xFE03))},
      {el::NativeKey{Kind::Web, 0, "Soft5"}, Key::Unidentified(NativeKey::Web("Soft5"))},
      {el::NativeKey{Kind::MacOS, 0x10000, ""}, Key::Unidentified(NativeKey::Unidentified)},
      {el::NativeKey{}, Key::Unidentified(NativeKey::Unidentified)},
  };
  for (const Case& c : cases) {
    // Prints which alternative the logical key holds, so rows of the same kind share a number.
    EXPECT_EQ(converters::convert_logical_key(c.given), c.expected) << c.given.index();
  }
}

TEST(ConvertKeyboardInput, CarriesBothKeysStateTextRepeatAndWindow) {
  // The event does not carry a window, so the caller passes the entity and the converter copies it
  // into the result.
  const kelvra_ecs::Entity window = kelvra_ecs::Entity::from_index(4);
  el::KeyEvent press{.physical_key = el::KeyCode::KeyQ,
                     .logical_key = el::CharacterKey{"q"},
                     .text = std::string("q"),
                     .location = el::KeyLocation::Standard,
                     .state = el::ElementState::Pressed,
                     .repeat = true};
  const auto pressed = converters::convert_keyboard_input(press, window);
  EXPECT_EQ(pressed.key_code, KeyCode::KeyQ);
  EXPECT_EQ(pressed.logical_key, Key::Character("q"));
  EXPECT_EQ(pressed.state, ButtonState::Pressed);
  // An ASSERT, because the next line dereferences the optional and must not run when it is empty.
  ASSERT_TRUE(pressed.text.has_value());
  EXPECT_EQ(pressed.text->view(), "q");
  EXPECT_TRUE(pressed.repeat);
  EXPECT_EQ(pressed.window, window);

  // Differs from the press in state, repeat, text and kind of key, so a converter that returned a
  // constant for one of them would fail one half of the test.
  el::KeyEvent release{.physical_key = el::NativeKeyCode{el::NativeKeyCode::Kind::Xkb, 135},
                       .logical_key = el::NativeKey{el::NativeKey::Kind::Xkb, 0x1008FF2B, ""},
                       .text = std::nullopt,
                       .location = el::KeyLocation::Standard,
                       .state = el::ElementState::Released,
                       .repeat = false};
  const auto released = converters::convert_keyboard_input(release, window);
  EXPECT_EQ(released.key_code, KeyCode::Unidentified(NativeKeyCode::Xkb(135)));
  EXPECT_EQ(released.logical_key, Key::Unidentified(NativeKey::Xkb(0x1008FF2B)));
  EXPECT_EQ(released.state, ButtonState::Released);
  // Missing text stays missing; it does not become an empty string.
  EXPECT_FALSE(released.text.has_value());
  EXPECT_FALSE(released.repeat);
}

TEST(ConvertPointer, ButtonsPhasesAndForces) {
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Left, 0}), MouseButton::Left);
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Right, 0}), MouseButton::Right);
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Middle, 0}), MouseButton::Middle);
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Back, 0}), MouseButton::Back);
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Forward, 0}), MouseButton::Forward);
  // The number matters for `Other` alone. It is kept as given and never matched to a named button,
  // up to 65535, the largest 16-bit value.
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Other, 3}), MouseButton::Other(3));
  EXPECT_NE(converters::convert_mouse_button({el::MouseButtonKind::Other, 3}), MouseButton::Back);
  EXPECT_EQ(converters::convert_mouse_button({el::MouseButtonKind::Other, 65535}), MouseButton::Other(65535));

  EXPECT_EQ(converters::convert_touch_phase(el::TouchPhase::Started), TouchPhase::Started);
  EXPECT_EQ(converters::convert_touch_phase(el::TouchPhase::Moved), TouchPhase::Moved);
  EXPECT_EQ(converters::convert_touch_phase(el::TouchPhase::Ended), TouchPhase::Ended);
  // The two enumerations spell this phase differently, so matching them by name would miss it.
  EXPECT_EQ(converters::convert_touch_phase(el::TouchPhase::Cancelled), TouchPhase::Canceled);

  // Three different numbers, so two swapped fields would show. An absent third value stays absent
  // and is not replaced by 0.
  EXPECT_EQ(converters::convert_force(el::CalibratedForce{1.5, 4.0, 0.25}),
            ForceTouch(ForceTouch::Calibrated{1.5, 4.0, 0.25}));
  EXPECT_EQ(converters::convert_force(el::CalibratedForce{1.5, 4.0, std::nullopt}),
            ForceTouch(ForceTouch::Calibrated{1.5, 4.0, std::nullopt}));
  EXPECT_EQ(converters::convert_force(el::NormalizedForce{0.75}), ForceTouch(ForceTouch::Normalized{0.75}));

  EXPECT_EQ(converters::convert_element_state(el::ElementState::Released), ButtonState::Released);
  EXPECT_EQ(converters::convert_element_state(el::ElementState::Pressed), ButtonState::Pressed);
}

// Themes have a function for each direction and both are tested; grab modes and window levels are
// converted towards the event loop.
TEST(ConvertWindowEnums, ThemesGrabModesAndLevelsBothWays) {
  using kelvra_window::window::CursorGrabMode;
  using kelvra_window::window::WindowLevel;
  using kelvra_window::window::WindowTheme;
  EXPECT_EQ(converters::convert_theme(el::Theme::Dark), WindowTheme::Dark);
  EXPECT_EQ(converters::convert_theme(el::Theme::Light), WindowTheme::Light);
  EXPECT_EQ(converters::convert_window_theme(WindowTheme::Dark), el::Theme::Dark);
  EXPECT_EQ(converters::convert_window_theme(WindowTheme::Light), el::Theme::Light);
  EXPECT_EQ(converters::convert_cursor_grab_mode(CursorGrabMode::None), el::CursorGrabMode::None);
  EXPECT_EQ(converters::convert_cursor_grab_mode(CursorGrabMode::Confined), el::CursorGrabMode::Confined);
  EXPECT_EQ(converters::convert_cursor_grab_mode(CursorGrabMode::Locked), el::CursorGrabMode::Locked);
  EXPECT_EQ(converters::convert_window_level(WindowLevel::AlwaysOnBottom), el::WindowLevel::AlwaysOnBottom);
  EXPECT_EQ(converters::convert_window_level(WindowLevel::Normal), el::WindowLevel::Normal);
  EXPECT_EQ(converters::convert_window_level(WindowLevel::AlwaysOnTop), el::WindowLevel::AlwaysOnTop);
}

}  // namespace kelvra_os_window::converters_test
