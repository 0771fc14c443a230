/*
 * Translates between the event loop's types and the engine's, without any state: input events come
 * in from the OS side, cursor and window settings go out to it. Key codes, named keys and cursor
 * icons are converted by their number alone, which requires both enumerations to list the same
 * entries in the same order; the static_asserts below guard this at compile time. The other
 * enumerations go through switches or comparisons in which one value is also the fallback.
 * convert_keyboard_input joins several of the smaller conversions into one engine message.
 */
#include "kelvra_os_window/converters.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace kelvra_os_window::converters {

namespace {

using EngineKey = kelvra_input::keyboard::Key;
using EngineKeyCode = kelvra_input::keyboard::KeyCode;
using EngineNativeKey = kelvra_input::keyboard::NativeKey;
using EngineNativeKeyCode = kelvra_input::keyboard::NativeKeyCode;

// The engine's physical keys start after `Unidentified`; its logical keys after `Character`,
// `Unidentified` and `Dead`.
constexpr std::size_t KEY_CODE_OFFSET = 1;
constexpr std::size_t NAMED_KEY_OFFSET = 3;

// The counts catch an entry added on one side, the F35 checks a shift somewhere before that entry.
// A new key has to be added to both lists at the same place.
static_assert(EngineKeyCode::VARIANT_COUNT == el::KEY_CODE_COUNT + KEY_CODE_OFFSET);
static_assert(EngineKey::VARIANT_COUNT == el::NAMED_KEY_COUNT + NAMED_KEY_OFFSET);
static_assert(static_cast<std::size_t>(EngineKeyCode::Variant::F35) ==
              static_cast<std::size_t>(el::KeyCode::F35) + KEY_CODE_OFFSET);
static_assert(static_cast<std::size_t>(EngineKey::Variant::F35) ==
              static_cast<std::size_t>(el::NamedKey::F35) + NAMED_KEY_OFFSET);
// Icons are cast without an offset, so the numbers themselves have to be equal.
static_assert(static_cast<std::size_t>(kelvra_window::cursor::system_cursor::SystemCursorIcon::ZoomOut) ==
              static_cast<std::size_t>(el::CursorIcon::ZoomOut));
// Pins the number of icons: one more on the event loop's side stops the build here and calls for a
// look at the engine's list.
static_assert(el::CURSOR_ICON_COUNT == 34);

// The event loop carries codes in 32 bits, while the engine's macOS and Windows codes have 16:
// 65535 still fits, 65536 does not.
constexpr bool fits_16_bits(std::uint32_t code) { return code <= std::numeric_limits<std::uint16_t>::max(); }

}  // namespace

// A macOS or Windows code that needs more than 16 bits becomes Unidentified instead of being cut
// down to another key's code: 65566 cast plainly would come out as 30.
EngineNativeKeyCode convert_native_key_code(const el::NativeKeyCode& code) {
  using Kind = el::NativeKeyCode::Kind;
  switch (code.kind) {
    case Kind::Android:
      return EngineNativeKeyCode::Android(code.code);
    case Kind::MacOS:
      if (fits_16_bits(code.code)) return EngineNativeKeyCode::MacOS(static_cast<std::uint16_t>(code.code));
      break;
    case Kind::Windows:
      if (fits_16_bits(code.code)) return EngineNativeKeyCode::Windows(static_cast<std::uint16_t>(code.code));
      break;
    case Kind::Xkb:
      return EngineNativeKeyCode::Xkb(code.code);
    case Kind::Unidentified:
      break;
  }
  return EngineNativeKeyCode::Unidentified;
}

EngineKeyCode convert_key_code(el::KeyCode code) {
  // Code number 4 becomes variant 5, because the engine's list has one entry in front.
  return EngineKeyCode(static_cast<EngineKeyCode::Variant>(static_cast<std::size_t>(code) + KEY_CODE_OFFSET));
}

EngineKeyCode convert_physical_key(const el::PhysicalKey& key) {
  if (const auto* code = std::get_if<el::KeyCode>(&key)) return convert_key_code(*code);
  // A key without a known code keeps the platform's raw one inside Unidentified, as far as
  // convert_native_key_code can carry it.
  return EngineKeyCode::Unidentified(convert_native_key_code(std::get<el::NativeKeyCode>(key)));
}

// Follows the same 16-bit rule as the physical codes. Web keys come in addition and are told apart
// by name instead of by number.
EngineNativeKey convert_native_key(const el::NativeKey& key) {
  using Kind = el::NativeKey::Kind;
  switch (key.kind) {
    case Kind::Android:
      return EngineNativeKey::Android(key.code);
    case Kind::MacOS:
      if (fits_16_bits(key.code)) return EngineNativeKey::MacOS(static_cast<std::uint16_t>(key.code));
      break;
    case Kind::Windows:
      if (fits_16_bits(key.code)) return EngineNativeKey::Windows(static_cast<std::uint16_t>(key.code));
      break;
    case Kind::Xkb:
      return EngineNativeKey::Xkb(key.code);
    case Kind::Web:
      return EngineNativeKey::Web(std::string_view(key.name));
    case Kind::Unidentified:
      break;
  }
  return EngineNativeKey::Unidentified;
}

EngineKey convert_named_key(el::NamedKey key) {
  // Named key number 10 becomes variant 13, because three engine variants stand in front.
  return EngineKey(static_cast<EngineKey::Variant>(static_cast<std::size_t>(key) + NAMED_KEY_OFFSET));
}

EngineKey convert_logical_key(const el::LogicalKey& key) {
  return std::visit(
      [](const auto& value) -> EngineKey {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, el::NamedKey>) {
          return convert_named_key(value);
        } else if constexpr (std::is_same_v<T, el::CharacterKey>) {
          return EngineKey::Character(std::string_view(value.text));
        } else if constexpr (std::is_same_v<T, el::NativeKey>) {
          return EngineKey::Unidentified(convert_native_key(value));
        } else {
          // Takes whatever alternative is left over and reads its character member, so a new kind
          // of logical key without such a member fails to compile here.
          return EngineKey::Dead(value.character);
        }
      },
      key);
}

kelvra_input::ButtonState convert_element_state(el::ElementState state) {
  return state == el::ElementState::Pressed ? kelvra_input::ButtonState::Pressed
                                            : kelvra_input::ButtonState::Released;
}

kelvra_input::mouse::MouseButton convert_mouse_button(const el::MouseButton& button) {
  using kelvra_input::mouse::MouseButton;
  switch (button.kind) {
    case el::MouseButtonKind::Left:
      return MouseButton::Left;
    case el::MouseButtonKind::Right:
      return MouseButton::Right;
    case el::MouseButtonKind::Middle:
      return MouseButton::Middle;
    case el::MouseButtonKind::Back:
      return MouseButton::Back;
    case el::MouseButtonKind::Forward:
      return MouseButton::Forward;
    case el::MouseButtonKind::Other:
      break;
  }
  // Carries the button's number along, so that extra buttons stay distinct from one another.
  return MouseButton::Other(button.other);
}

kelvra_input::touch::TouchPhase convert_touch_phase(el::TouchPhase phase) {
  using kelvra_input::touch::TouchPhase;
  switch (phase) {
    case el::TouchPhase::Started:
      return TouchPhase::Started;
    case el::TouchPhase::Moved:
      return TouchPhase::Moved;
    case el::TouchPhase::Ended:
      return TouchPhase::Ended;
    case el::TouchPhase::Cancelled:
      break;
  }
  // The two sides spell this phase differently. It is also the answer for a value outside the
  // listed ones.
  return TouchPhase::Canceled;
}

kelvra_input::touch::ForceTouch convert_force(const el::Force& force) {
  using kelvra_input::touch::ForceTouch;
  // The calibrated form is passed on with force and maximum apart; no division takes place here.
  // Otherwise the normalized form must be the one held, or std::get throws.
  if (const auto* calibrated = std::get_if<el::CalibratedForce>(&force)) {
    return ForceTouch::Calibrated{calibrated->force, calibrated->max_possible_force,
                                  calibrated->altitude_angle};
  }
  return ForceTouch::Normalized{std::get<el::NormalizedForce>(force).value};
}

kelvra_window::window::WindowTheme convert_theme(el::Theme theme) {
  return theme == el::Theme::Dark ? kelvra_window::window::WindowTheme::Dark
                                  : kelvra_window::window::WindowTheme::Light;
}

kelvra_input::keyboard::KeyboardInput convert_keyboard_input(const el::KeyEvent& event,
                                                             kelvra_ecs::Entity window) {
  // Stays empty when the event has no text, so that a key without text remains distinct from one
  // with an empty text.
  std::optional<platform::base::SmolStr> text;
  if (event.text.has_value()) text.emplace(std::string_view(*event.text));
  return kelvra_input::keyboard::KeyboardInput{
      .key_code = convert_physical_key(event.physical_key),
      .logical_key = convert_logical_key(event.logical_key),
      .state = convert_element_state(event.state),
      .text = std::move(text),
      .repeat = event.repeat,
      .window = window,
  };
}

el::CursorIcon convert_system_cursor_icon(kelvra_window::cursor::system_cursor::SystemCursorIcon icon) {
  // A plain cast, correct because of the equal numbering asserted near the top.
  return static_cast<el::CursorIcon>(static_cast<std::uint8_t>(icon));
}

el::CursorGrabMode convert_cursor_grab_mode(kelvra_window::window::CursorGrabMode mode) {
  using kelvra_window::window::CursorGrabMode;
  switch (mode) {
    case CursorGrabMode::Confined:
      return el::CursorGrabMode::Confined;
    case CursorGrabMode::Locked:
      return el::CursorGrabMode::Locked;
    case CursorGrabMode::None:
      break;
  }
  // No grab is the answer for None and for a value outside the enumeration.
  return el::CursorGrabMode::None;
}

el::WindowLevel convert_window_level(kelvra_window::window::WindowLevel level) {
  using kelvra_window::window::WindowLevel;
  switch (level) {
    case WindowLevel::AlwaysOnBottom:
      return el::WindowLevel::AlwaysOnBottom;
    case WindowLevel::AlwaysOnTop:
      return el::WindowLevel::AlwaysOnTop;
    case WindowLevel::Normal:
      break;
  }
  return el::WindowLevel::Normal;
}

// The counterpart of convert_theme: Dark and Light survive a trip through both.
el::Theme convert_window_theme(kelvra_window::window::WindowTheme theme) {
  return theme == kelvra_window::window::WindowTheme::Dark ? el::Theme::Dark : el::Theme::Light;
}

}  // namespace kelvra_os_window::converters
