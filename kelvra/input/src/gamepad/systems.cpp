// The gamepad connection and event-processing systems.

#include "kelvra_input/gamepad/systems.hpp"

#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/message/message.hpp>

#include <platform/log/log.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvra_input::gamepad {

void gamepad_connection_system(kelvra_ecs::Commands commands,
                               kelvra_ecs::MessageReader<GamepadConnectionEvent> connection_events) {
  for (const GamepadConnectionEvent& message : connection_events.read()) {
    const kelvra_ecs::Entity id = message.gamepad;
    if (const GamepadConnection::Connected* connected = message.connection.connected()) {
      auto entity = commands.get_entity(id);
      if (!entity) {
        platform::log::warn(GAMEPAD_LOG_TARGET, "Gamepad {} removed before handling connection event.", id);
        continue;
      }
      entity->insert(std::tuple{kelvra_ecs::Name(connected->name),
                                Gamepad(connected->vendor_id, connected->product_id)});
      platform::log::info(GAMEPAD_LOG_TARGET, "Gamepad {} connected.", id);
    } else {
      auto entity = commands.get_entity(id);
      if (!entity) {
        platform::log::warn(GAMEPAD_LOG_TARGET,
                            "Gamepad {} removed before handling disconnection event. You can ignore this "
                            "if you manually removed it.",
                            id);
        continue;
      }
      entity->remove<Gamepad>();
      platform::log::info(GAMEPAD_LOG_TARGET, "Gamepad {} disconnected.", id);
    }
  }
}

namespace gamepad_systems {

// The axis value of one raw message, through the gamepad's settings.
void process_axis(GamepadQuery& gamepads, const RawGamepadAxisChangedEvent& raw,
                  kelvra_ecs::MessageWriter<GamepadEvent>& processed_events,
                  kelvra_ecs::MessageWriter<GamepadAxisChangedEvent>& axis_changed_events) {
  auto item = gamepads.get(raw.gamepad);
  if (!item) return;
  kelvra_ecs::Mut<Gamepad>& gamepad = std::get<0>(*item);
  const GamepadSettings& settings = std::get<1>(*item);
  const GamepadInput input = GamepadInput::Axis(raw.axis);
  const std::optional<FilteredValue> filtered =
      settings.get_axis_settings(raw.axis).filter_axis_value(raw.value, gamepad.get().analog.get(input));
  if (!filtered) return;
  gamepad.get_mut().analog.set(input, filtered->raw);
  const GamepadAxisChangedEvent changed{.entity = raw.gamepad, .axis = raw.axis, .value = filtered->scaled};
  axis_changed_events.write(changed);
  processed_events.write(GamepadEvent(changed));
}

// The button value of one raw message: the analog value through the button-axis settings, and
// when accepted the digital state from the raw value through the button settings.
void process_button(GamepadQuery& gamepads, const RawGamepadButtonChangedEvent& raw,
                    kelvra_ecs::MessageWriter<GamepadEvent>& processed_events,
                    kelvra_ecs::MessageWriter<GamepadButtonStateChangedEvent>& button_state_changed_events,
                    kelvra_ecs::MessageWriter<GamepadButtonChangedEvent>& button_changed_events) {
  auto item = gamepads.get(raw.gamepad);
  if (!item) return;
  kelvra_ecs::Mut<Gamepad>& gamepad = std::get<0>(*item);
  const GamepadSettings& settings = std::get<1>(*item);
  const GamepadInput input = GamepadInput::Button(raw.button);
  const std::optional<FilteredValue> filtered = settings.get_button_axis_settings(raw.button)
                                                    .filter_button_axis_value(raw.value, gamepad.get().analog.get(input));
  if (!filtered) return;
  const ButtonSettings& button_settings = settings.get_button_settings(raw.button);
  Gamepad& state = gamepad.get_mut();
  state.analog.set(input, filtered->raw);
  if (button_settings.is_release_level(raw.value)) {
    if (state.digital.pressed(raw.button)) {
      button_state_changed_events.write(
          GamepadButtonStateChangedEvent{.entity = raw.gamepad, .button = raw.button, .state = ButtonState::Released});
    }
    state.digital.release(raw.button);
  } else if (button_settings.is_press_level(raw.value)) {
    if (!state.digital.pressed(raw.button)) {
      button_state_changed_events.write(
          GamepadButtonStateChangedEvent{.entity = raw.gamepad, .button = raw.button, .state = ButtonState::Pressed});
    }
    state.digital.press(raw.button);
  }
  const ButtonState button_state = state.digital.pressed(raw.button) ? ButtonState::Pressed : ButtonState::Released;
  const GamepadButtonChangedEvent changed{
      .entity = raw.gamepad, .button = raw.button, .state = button_state, .value = filtered->scaled};
  button_changed_events.write(changed);
  processed_events.write(GamepadEvent(changed));
}

}  // namespace gamepad_systems

void gamepad_event_processing_system(
    GamepadQuery gamepads, kelvra_ecs::MessageReader<RawGamepadEvent> raw_events,
    kelvra_ecs::MessageWriter<GamepadEvent> processed_events,
    kelvra_ecs::MessageWriter<GamepadAxisChangedEvent> axis_changed_events,
    kelvra_ecs::MessageWriter<GamepadButtonStateChangedEvent> button_state_changed_events,
    kelvra_ecs::MessageWriter<GamepadButtonChangedEvent> button_changed_events) {
  // The per-frame reset is no change of the gamepad.
  gamepads.for_each([](kelvra_ecs::Mut<Gamepad> gamepad, const GamepadSettings&) {
    gamepad.bypass_change_detection().digital.clear();
  });
  for (const RawGamepadEvent& event : raw_events.read()) {
    if (const auto* connection = std::get_if<GamepadConnectionEvent>(&event)) {
      processed_events.write(GamepadEvent(*connection));
    } else if (const auto* axis = std::get_if<RawGamepadAxisChangedEvent>(&event)) {
      gamepad_systems::process_axis(gamepads, *axis, processed_events, axis_changed_events);
    } else if (const auto* button = std::get_if<RawGamepadButtonChangedEvent>(&event)) {
      gamepad_systems::process_button(gamepads, *button, processed_events, button_state_changed_events,
                                      button_changed_events);
    }
  }
}

}  // namespace kelvra_input::gamepad
