#pragma once

// What a gamepad back end reports and what the game may ask of a gamepad, module
// kelvra_input::gamepad.
//
// - `GamepadConnection`: `Connected` (a name and optional vendor and product ids) or `Disconnected`.
// - The six change records: the connection record, the two raw records a back end writes (`gamepad`
//   names the entity) and the three filtered records the event processing writes (`entity`).
// - `RawGamepadEvent` and `GamepadEvent`: the ordered raw stream and the filtered stream, each
//   `Connection`, `Button` or `Axis` around its record.
// - `GamepadRumbleRequest` (`Add` with a duration and a `GamepadRumbleIntensity`, or `Stop`), which
//   nothing in the engine consumes.
//
// Every record and enum here is a message type; the input plugin gives each a queue. Records are made
// with all fields given. Equality compares every field, floats by float equality (a NaN value is
// never equal, 0.0 equals -0.0). Debug text is the record form with the short name ("GamepadAxisChangedEvent
// { entity: 3v0, axis: LeftZ, value: 0.5 }") and the tuple form for the two streams
// ("Axis(RawGamepadAxisChangedEvent { ... })"). A rumble request has neither equality nor debug text
// of its own: reflection compares it and writes it. The reflection is in
// kelvra_input/reflect/gamepad.hpp.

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

inline constexpr std::array<std::string_view, 2> GAMEPAD_CONNECTION_VARIANT_NAMES = {"Connected",
                                                                                     "Disconnected"};

// Whether a gamepad has just been connected, with what the back end reports of it, or disconnected.
// A `Connected` value owns its name; copying it copies the name.
class GamepadConnection {
 public:
  enum class Variant : std::uint8_t { Connected = 0, Disconnected = 1 };

  // The fields of `Connected`, in declaration order.
  struct ConnectedFields {
    // The name as the back end reports it.
    std::string name;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;

    friend bool operator==(const ConnectedFields&, const ConnectedFields&) = default;
  };

  static GamepadConnection Connected(std::string name, std::optional<std::uint16_t> vendor_id = std::nullopt,
                                     std::optional<std::uint16_t> product_id = std::nullopt) {
    GamepadConnection out;
    out.variant_ = Variant::Connected;
    out.connected_ = ConnectedFields{std::move(name), vendor_id, product_id};
    return out;
  }
  static GamepadConnection Disconnected() { return {}; }

  // `Disconnected`.
  GamepadConnection() = default;

  [[nodiscard]] Variant variant() const noexcept { return variant_; }
  [[nodiscard]] std::size_t variant_index() const noexcept { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_CONNECTION_VARIANT_NAMES[variant_index()];
  }
  [[nodiscard]] bool is_connected() const noexcept { return variant_ == Variant::Connected; }
  // The fields of `Connected` in place; null while `Disconnected`.
  [[nodiscard]] const ConnectedFields* connected() const noexcept {
    return is_connected() ? &connected_ : nullptr;
  }
  [[nodiscard]] ConnectedFields* connected() noexcept { return is_connected() ? &connected_ : nullptr; }

  // Same variant and, for `Connected`, the name byte for byte and both ids (both absent, or both
  // present and equal).
  friend bool operator==(const GamepadConnection& a, const GamepadConnection& b) {
    return a.variant_ == b.variant_ && (a.variant_ != Variant::Connected || a.connected_ == b.connected_);
  }

  // "Disconnected", "Connected { name: \"Pad\", vendor_id: Some(1118), product_id: None }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  Variant variant_ = Variant::Disconnected;
  // Empty while `Disconnected`.
  ConnectedFields connected_;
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

// `Connection`, `Button` or `Axis` around one record: the shape of the two streams below.
template <class ButtonRecord, class AxisRecord>
class GamepadEventStream {
 public:
  enum class Variant : std::uint8_t { Connection = 0, Button = 1, Axis = 2 };

  GamepadEventStream(GamepadConnectionEvent payload) : payload_(std::move(payload)) {}  // NOLINT
  GamepadEventStream(ButtonRecord payload) : payload_(payload) {}                       // NOLINT
  GamepadEventStream(AxisRecord payload) : payload_(payload) {}                         // NOLINT

  [[nodiscard]] Variant variant() const noexcept { return static_cast<Variant>(payload_.index()); }
  [[nodiscard]] std::size_t variant_index() const noexcept { return payload_.index(); }
  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_EVENT_VARIANT_NAMES[payload_.index()];
  }
  // The record of the variant in place; null for the other variants.
  [[nodiscard]] const GamepadConnectionEvent* connection() const noexcept {
    return std::get_if<0>(&payload_);
  }
  [[nodiscard]] GamepadConnectionEvent* connection() noexcept { return std::get_if<0>(&payload_); }
  [[nodiscard]] const ButtonRecord* button() const noexcept { return std::get_if<1>(&payload_); }
  [[nodiscard]] ButtonRecord* button() noexcept { return std::get_if<1>(&payload_); }
  [[nodiscard]] const AxisRecord* axis() const noexcept { return std::get_if<2>(&payload_); }
  [[nodiscard]] AxisRecord* axis() noexcept { return std::get_if<2>(&payload_); }

  // Same variant and equal records.
  friend bool operator==(const GamepadEventStream&, const GamepadEventStream&) = default;

  // The variant name with the record's debug text in parentheses.
  DebugResult debug(kelvra_reflect::Formatter& f) const;

 private:
  std::variant<GamepadConnectionEvent, ButtonRecord, AxisRecord> payload_;
};

extern template class GamepadEventStream<RawGamepadButtonChangedEvent, RawGamepadAxisChangedEvent>;
extern template class GamepadEventStream<GamepadButtonChangedEvent, GamepadAxisChangedEvent>;

// The raw stream a back end writes, in the order it saw the changes; the event processing reads it.
class RawGamepadEvent : public GamepadEventStream<RawGamepadButtonChangedEvent, RawGamepadAxisChangedEvent> {
 public:
  using GamepadEventStream::GamepadEventStream;
};

// The filtered stream the event processing writes next to the separate queues.
class GamepadEvent : public GamepadEventStream<GamepadButtonChangedEvent, GamepadAxisChangedEvent> {
 public:
  using GamepadEventStream::GamepadEventStream;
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

inline constexpr std::array<std::string_view, 2> GAMEPAD_RUMBLE_REQUEST_VARIANT_NAMES = {"Add", "Stop"};

// Asks for rumble on a gamepad entity for a while (`Add`), or for its rumble to stop (`Stop`).
// Compared and written only through reflection.
class GamepadRumbleRequest {
 public:
  enum class Variant : std::uint8_t { Add = 0, Stop = 1 };

  static GamepadRumbleRequest Add(platform::base::Duration duration, GamepadRumbleIntensity intensity,
                                  kelvra_ecs::Entity gamepad) noexcept {
    GamepadRumbleRequest out(Variant::Add, gamepad);
    out.duration_ = duration;
    out.intensity_ = intensity;
    return out;
  }
  static GamepadRumbleRequest Stop(kelvra_ecs::Entity gamepad) noexcept { return {Variant::Stop, gamepad}; }

  [[nodiscard]] Variant variant() const noexcept { return variant_; }
  [[nodiscard]] std::size_t variant_index() const noexcept { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] std::string_view variant_name() const noexcept {
    return GAMEPAD_RUMBLE_REQUEST_VARIANT_NAMES[variant_index()];
  }
  // The fields of `Add` in place; null for `Stop`.
  [[nodiscard]] const platform::base::Duration* duration() const noexcept {
    return is_add() ? &duration_ : nullptr;
  }
  [[nodiscard]] platform::base::Duration* duration() noexcept { return is_add() ? &duration_ : nullptr; }
  [[nodiscard]] const GamepadRumbleIntensity* intensity() const noexcept {
    return is_add() ? &intensity_ : nullptr;
  }
  [[nodiscard]] GamepadRumbleIntensity* intensity() noexcept { return is_add() ? &intensity_ : nullptr; }
  // The gamepad entity, which both variants name.
  [[nodiscard]] const kelvra_ecs::Entity& gamepad() const noexcept { return gamepad_; }
  [[nodiscard]] kelvra_ecs::Entity& gamepad() noexcept { return gamepad_; }

 private:
  GamepadRumbleRequest(Variant variant, kelvra_ecs::Entity gamepad) noexcept
      : variant_(variant), gamepad_(gamepad) {}
  [[nodiscard]] bool is_add() const noexcept { return variant_ == Variant::Add; }

  Variant variant_;
  // Zero while `Stop`.
  platform::base::Duration duration_;
  GamepadRumbleIntensity intensity_;
  kelvra_ecs::Entity gamepad_;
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
