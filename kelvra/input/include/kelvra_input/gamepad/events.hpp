#pragma once

// What a gamepad back end reports and what the game may ask of a gamepad, module
// kelvra_input::gamepad.
//
// - `GamepadConnection`: `Connected` (a name and optional vendor and product ids) or `Disconnected`.
// - The six change records: the connection record, the two raw records a back end writes (`gamepad`
//   names the entity) and the three filtered records the event processing writes (`entity`).
// - `RawGamepadEvent` and `GamepadEvent`: the ordered raw stream and the filtered stream, each
//   `Connection`, `Button` or `Axis` around its record.
// - `GamepadRumbleRequest`: `Add` (a duration, a `GamepadRumbleIntensity` and the gamepad) or `Stop`
//   (the gamepad). Nothing in the engine consumes requests.
//
// The six records, the two streams and the rumble request are message types; the input plugin gives
// each a queue. The enums are std::variants of one struct (or record) per variant, in variant order.
// Code that writes a record gives every field; the defaults exist because reflection builds values by
// filling a default one (the entity of a default record is the placeholder). Equality compares every
// field, floats by float equality (a NaN value is never equal, 0.0 equals -0.0). Debug text is the
// record form with the short name ("GamepadAxisChangedEvent { entity: 3v0, axis: LeftZ, value: 0.5 }")
// and the tuple form for the two streams ("Axis(RawGamepadAxisChangedEvent { ... })"). A rumble
// request has neither equality nor debug text of its own: reflection compares it and writes it. The
// reflection is in kelvra_input/reflect/gamepad.hpp.

#include "kelvra_input/button_state.hpp"
#include "kelvra_input/gamepad/types.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/duration.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_input::gamepad {

// ---- GamepadConnection ----

namespace gamepad_connection {

// A gamepad was connected, with what the back end reports of it.
struct Connected {
  // The name as the back end reports it.
  std::string name;
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;

  friend bool operator==(const Connected&, const Connected&) = default;
};

// A gamepad was disconnected.
struct Disconnected {
  friend constexpr bool operator==(const Disconnected&, const Disconnected&) = default;
};

}  // namespace gamepad_connection

inline constexpr std::array<std::string_view, 2> GAMEPAD_CONNECTION_VARIANT_NAMES = {"Connected",
                                                                                     "Disconnected"};

// Whether a gamepad has just been connected or disconnected; the alternative's index is the
// variant index. A `Connected` value owns its name; copying it copies the name.
struct GamepadConnection : std::variant<gamepad_connection::Connected, gamepad_connection::Disconnected> {
  using Connected = gamepad_connection::Connected;
  using Disconnected = gamepad_connection::Disconnected;
  using variant::variant;

  // `Disconnected`.
  GamepadConnection() : variant(Disconnected{}) {}

  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_CONNECTION_VARIANT_NAMES[index()];
  }
  // The fields of `Connected`; null while `Disconnected`.
  [[nodiscard]] const Connected* connected() const noexcept { return std::get_if<Connected>(this); }
  [[nodiscard]] Connected* connected() noexcept { return std::get_if<Connected>(this); }

  // Same variant and, for `Connected`, the name byte for byte and both ids (both absent, or both
  // present and equal).
  friend bool operator==(const GamepadConnection& a, const GamepadConnection& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  // "Disconnected", "Connected { name: \"Pad\", vendor_id: Some(1118), product_id: None }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- The change records ----

// A gamepad was connected or disconnected.
struct GamepadConnectionEvent {
  kelvra_ecs::Entity gamepad = kelvra_ecs::PLACEHOLDER;
  GamepadConnection connection;

  friend bool operator==(const GamepadConnectionEvent&, const GamepadConnectionEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// A button's raw value as a back end reports it, unchecked.
struct RawGamepadButtonChangedEvent {
  kelvra_ecs::Entity gamepad = kelvra_ecs::PLACEHOLDER;
  GamepadButton button;
  float value = 0.0F;

  friend bool operator==(const RawGamepadButtonChangedEvent&, const RawGamepadButtonChangedEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// An axis's raw value as a back end reports it, unchecked.
struct RawGamepadAxisChangedEvent {
  kelvra_ecs::Entity gamepad = kelvra_ecs::PLACEHOLDER;
  GamepadAxis axis;
  float value = 0.0F;

  friend bool operator==(const RawGamepadAxisChangedEvent&, const RawGamepadAxisChangedEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// A button's filtered analog value changed; `state` is its digital state after the change.
struct GamepadButtonChangedEvent {
  kelvra_ecs::Entity entity = kelvra_ecs::PLACEHOLDER;
  GamepadButton button;
  ButtonState state = ButtonState::Released;
  float value = 0.0F;

  friend bool operator==(const GamepadButtonChangedEvent&, const GamepadButtonChangedEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// A button has just entered `state`.
struct GamepadButtonStateChangedEvent {
  kelvra_ecs::Entity entity = kelvra_ecs::PLACEHOLDER;
  GamepadButton button;
  ButtonState state = ButtonState::Released;

  friend bool operator==(const GamepadButtonStateChangedEvent&,
                         const GamepadButtonStateChangedEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// An axis's filtered value changed.
struct GamepadAxisChangedEvent {
  kelvra_ecs::Entity entity = kelvra_ecs::PLACEHOLDER;
  GamepadAxis axis;
  float value = 0.0F;

  friend bool operator==(const GamepadAxisChangedEvent&, const GamepadAxisChangedEvent&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- The two streams ----

inline constexpr std::array<std::string_view, 3> GAMEPAD_EVENT_VARIANT_NAMES = {"Connection", "Button",
                                                                                "Axis"};

// The raw stream a back end writes, in the order it saw the changes; the event processing reads it.
// `Connection` (0), `Button` (1) or `Axis` (2) around its record, the alternative of that index.
struct RawGamepadEvent
    : std::variant<GamepadConnectionEvent, RawGamepadButtonChangedEvent, RawGamepadAxisChangedEvent> {
  using variant::variant;

  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_EVENT_VARIANT_NAMES[index()];
  }

  // Same variant and equal records.
  friend bool operator==(const RawGamepadEvent& a, const RawGamepadEvent& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  // The variant name with the record's debug text in parentheses.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// The filtered stream the event processing writes next to the separate queues, in the same shape.
struct GamepadEvent
    : std::variant<GamepadConnectionEvent, GamepadButtonChangedEvent, GamepadAxisChangedEvent> {
  using variant::variant;

  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_EVENT_VARIANT_NAMES[index()];
  }

  friend bool operator==(const GamepadEvent& a, const GamepadEvent& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// ---- Rumble ----

// The strengths asked of the two motors. Any two floats form a value; nothing checks the range.
struct GamepadRumbleIntensity {
  float strong_motor = 0.0F;
  float weak_motor = 0.0F;

  friend bool operator==(const GamepadRumbleIntensity&, const GamepadRumbleIntensity&) = default;
  // "GamepadRumbleIntensity { strong_motor: 1.0, weak_motor: 0.5 }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

namespace gamepad_rumble_request {

// Rumble on `gamepad` for `duration` at `intensity`.
struct Add {
  platform::base::Duration duration;
  GamepadRumbleIntensity intensity;
  kelvra_ecs::Entity gamepad = kelvra_ecs::PLACEHOLDER;
};

// Stop the rumble on `gamepad`.
struct Stop {
  kelvra_ecs::Entity gamepad = kelvra_ecs::PLACEHOLDER;
};

}  // namespace gamepad_rumble_request

inline constexpr std::array<std::string_view, 2> GAMEPAD_RUMBLE_REQUEST_VARIANT_NAMES = {"Add", "Stop"};

// Asks for rumble on a gamepad entity for a while (`Add`, 0), or for its rumble to stop (`Stop`, 1).
// It has no equality or debug text of its own: reflection compares it and writes it.
struct GamepadRumbleRequest : std::variant<gamepad_rumble_request::Add, gamepad_rumble_request::Stop> {
  using Add = gamepad_rumble_request::Add;
  using Stop = gamepad_rumble_request::Stop;
  using variant::variant;

  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_RUMBLE_REQUEST_VARIANT_NAMES[index()];
  }
  // The gamepad entity, which both variants name.
  [[nodiscard]] kelvra_ecs::Entity gamepad() const noexcept {
    return std::visit([](const auto& request) { return request.gamepad; },
                      static_cast<const variant&>(*this));
  }
};

}  // namespace kelvra_input::gamepad

namespace kelvra_input {
using gamepad::GamepadAxisChangedEvent;
using gamepad::GamepadButtonChangedEvent;
using gamepad::GamepadButtonStateChangedEvent;
using gamepad::GamepadConnection;
using gamepad::GamepadConnectionEvent;
using gamepad::GamepadEvent;
using gamepad::GamepadRumbleIntensity;
using gamepad::GamepadRumbleRequest;
using gamepad::RawGamepadAxisChangedEvent;
using gamepad::RawGamepadButtonChangedEvent;
using gamepad::RawGamepadEvent;
}  // namespace kelvra_input
