#pragma once

// The two systems that turn a gamepad back end's messages into the gamepad model, both in
// `PreUpdate` in `InputSystems`, the processing after the connection system (the schedule applies
// the connection commands in between, so a gamepad connected this frame has its raw values of this
// frame processed). No back end is part of the engine: the queues are the whole interface one uses.

#include "kelvra_input/gamepad/events.hpp"
#include "kelvra_input/gamepad/gamepad.hpp"
#include "kelvra_input/gamepad/settings.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <string_view>
#include <tuple>

namespace kelvra_input::gamepad {

// The target of the gamepad module's log lines.
inline constexpr std::string_view GAMEPAD_LOG_TARGET = "kelvra_input::gamepad";

// The gamepads the processing system updates: every entity with both components (the entity id
// claims no access).
using GamepadQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<Gamepad>, const GamepadSettings&>>;

// For each unread connection message, oldest first. An entity the commands do not know (despawned)
// gets a warning and nothing is queued. `Connected` queues the insertion, replacing what is there,
// of a `Name` with the message's name and a fresh `Gamepad` with the message's ids (a default
// `GamepadSettings` comes along where the entity has none; an entity gone by then goes to the
// world's default command error handler) and logs "Gamepad {} connected."; `Disconnected` queues
// the removal of `Gamepad` with the warning handler (the entity, its `Name` and its settings stay)
// and logs "Gamepad {} disconnected.", both at info level under "kelvra_input::gamepad".
void gamepad_connection_system(kelvra_ecs::Commands commands,
                               kelvra_ecs::MessageReader<GamepadConnectionEvent> connection_events);

// Empties the just-sets of every gamepad without marking it changed, then for each unread raw
// message, oldest first: a connection is forwarded to `GamepadEvent`; a button or axis value for an
// entity with `Gamepad` and `GamepadSettings` goes through the entity's filter against the stored
// value (read back limited to -1..1). An accepted value marks the gamepad changed, is stored raw,
// and is reported scaled: an axis as `GamepadAxisChangedEvent` then `GamepadEvent`; a button as the
// state change when the raw value crosses a threshold (release tested first), then
// `GamepadButtonChangedEvent` with the resulting state, then `GamepadEvent`. Anything else leaves no
// trace.
void gamepad_event_processing_system(
    GamepadQuery gamepads, kelvra_ecs::MessageReader<RawGamepadEvent> raw_events,
    kelvra_ecs::MessageWriter<GamepadEvent> processed_events,
    kelvra_ecs::MessageWriter<GamepadAxisChangedEvent> axis_changed_events,
    kelvra_ecs::MessageWriter<GamepadButtonStateChangedEvent> button_state_changed_events,
    kelvra_ecs::MessageWriter<GamepadButtonChangedEvent> button_changed_events);

}  // namespace kelvra_input::gamepad

namespace kelvra_input {
using gamepad::gamepad_connection_system;
using gamepad::gamepad_event_processing_system;
}  // namespace kelvra_input
