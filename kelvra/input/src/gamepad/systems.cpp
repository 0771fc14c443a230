// The gamepad connection and event-processing systems.

#include "kelvra_input/gamepad/systems.hpp"

#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/message/message.hpp>

#include <platform/base/small_vector.hpp>
#include <platform/log/log.hpp>

#include <cstddef>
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

// The gamepads the query matched this run, with their settings. A frame's raw messages name a
// handful of gamepads, so up to `SCANNED_GAMEPADS` of them are found by a scan of this list, which
// costs less per message than a lookup in the entity table; with more, every message goes through
// the query's lookup.
struct MatchedGamepad {
  kelvra_ecs::Entity entity;
  kelvra_ecs::Mut<Gamepad> gamepad;
  const GamepadSettings* settings;
};
constexpr std::size_t SCANNED_GAMEPADS = 8;

class MatchedGamepads {
 public:
  explicit MatchedGamepads(GamepadQuery& query) : query_(query) {}

  // Empties the just-sets of every gamepad, which is no change of it, and lists the gamepads.
  void reset() {
    query_.for_each([this](kelvra_ecs::Entity entity, kelvra_ecs::Mut<Gamepad> gamepad,
                           const GamepadSettings& settings) {
      gamepad.bypass_change_detection().digital.clear();
      if (scanned_.size() < SCANNED_GAMEPADS) {
        scanned_.push_back(MatchedGamepad{entity, std::move(gamepad), &settings});
      } else {
        use_query_ = true;
      }
    });
  }

  // Calls `fn(Mut<Gamepad>&, const GamepadSettings&)` for the entity's gamepad, or nothing when the
  // entity is gone or lacks either component.
  template <class Fn>
  void with(kelvra_ecs::Entity entity, Fn&& fn) {
    if (!use_query_) {
      for (MatchedGamepad& matched : scanned_) {
        if (matched.entity == entity) {
          fn(matched.gamepad, *matched.settings);
          return;
        }
      }
      return;
    }
    auto item = query_.get(entity);
    if (item) fn(std::get<1>(*item), std::get<2>(*item));
  }

 private:
  GamepadQuery& query_;
  platform::base::SmallVector<MatchedGamepad, SCANNED_GAMEPADS> scanned_;
  bool use_query_ = false;
};

// The axis value of one raw message, through the gamepad's settings.
void process_axis(kelvra_ecs::Mut<Gamepad>& gamepad, const GamepadSettings& settings,
                  const RawGamepadAxisChangedEvent& raw, kelvra_ecs::MessageWriter<GamepadEvent>& processed_events,
                  kelvra_ecs::MessageWriter<GamepadAxisChangedEvent>& axis_changed_events) {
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
void process_button(kelvra_ecs::Mut<Gamepad>& gamepad, const GamepadSettings& settings,
                    const RawGamepadButtonChangedEvent& raw,
                    kelvra_ecs::MessageWriter<GamepadEvent>& processed_events,
                    kelvra_ecs::MessageWriter<GamepadButtonStateChangedEvent>& button_state_changed_events,
                    kelvra_ecs::MessageWriter<GamepadButtonChangedEvent>& button_changed_events) {
  const GamepadInput input = GamepadInput::Button(raw.button);
  const std::optional<FilteredValue> filtered = settings.get_button_axis_settings(raw.button)
                                                    .filter_button_axis_value(raw.value, gamepad.get().analog.get(input));
  if (!filtered) return;
  const ButtonSettings& button_settings = settings.get_button_settings(raw.button);
  Gamepad& state = gamepad.get_mut();
  state.analog.set(input, filtered->raw);
  // A press of a held button and a release of a button that is up change no set, so each is done
  // only when it changes the state.
  bool held = state.digital.pressed(raw.button);
  if (button_settings.is_release_level(raw.value)) {
    if (held) {
      button_state_changed_events.write(
          GamepadButtonStateChangedEvent{.entity = raw.gamepad, .button = raw.button, .state = ButtonState::Released});
      state.digital.release(raw.button);
      held = false;
    }
  } else if (button_settings.is_press_level(raw.value)) {
    if (!held) {
      button_state_changed_events.write(
          GamepadButtonStateChangedEvent{.entity = raw.gamepad, .button = raw.button, .state = ButtonState::Pressed});
      state.digital.press(raw.button);
      held = true;
    }
  }
  const GamepadButtonChangedEvent changed{.entity = raw.gamepad,
                                          .button = raw.button,
                                          .state = held ? ButtonState::Pressed : ButtonState::Released,
                                          .value = filtered->scaled};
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
  gamepad_systems::MatchedGamepads matched(gamepads);
  matched.reset();
  for (const RawGamepadEvent& event : raw_events.read()) {
    if (const auto* connection = std::get_if<GamepadConnectionEvent>(&event)) {
      processed_events.write(GamepadEvent(*connection));
    } else if (const auto* axis = std::get_if<RawGamepadAxisChangedEvent>(&event)) {
      matched.with(axis->gamepad, [&](kelvra_ecs::Mut<Gamepad>& gamepad, const GamepadSettings& settings) {
        gamepad_systems::process_axis(gamepad, settings, *axis, processed_events, axis_changed_events);
      });
    } else if (const auto* button = std::get_if<RawGamepadButtonChangedEvent>(&event)) {
      matched.with(button->gamepad, [&](kelvra_ecs::Mut<Gamepad>& gamepad, const GamepadSettings& settings) {
        gamepad_systems::process_button(gamepad, settings, *button, processed_events, button_state_changed_events,
                                        button_changed_events);
      });
    }
  }
}

}  // namespace kelvra_input::gamepad
