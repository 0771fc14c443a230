// The debug forms of the gamepad connection, change and rumble types.

#include "kelvra_input/gamepad/events.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/debug.hpp>

namespace kelvra_input::gamepad {

namespace gamepad_events {

using kelvra_reflect::Formatter;

// An entity in its reflected debug form: "3v0", "PLACEHOLDER".
auto entity_field(const kelvra_ecs::Entity& entity) {
  // Holds a reference, not a copy, so the closure must run while the entity is alive; the callers
  // here pass a member of the event being printed and finish the text in the same expression.
  return [&entity](Formatter& out) { return kelvra_reflect::as_partial_reflect(entity).debug(out); };
}

// The state is captured by value, so this closure does not depend on the event's lifetime. The
// name goes out through write_str as a bare word, as in "state: Pressed".
auto state_field(ButtonState state) {
  return [state](Formatter& out) { return out.write_str(button_state_name(state)); };
}

}  // namespace gamepad_events

DebugResult GamepadConnection::debug(kelvra_reflect::Formatter& f) const {
  const Connected* fields = connected();
  // A null pointer means the connection is not the connected variant; there are no fields to show,
  // so the text is the variant name alone.
  if (fields == nullptr) return f.write_str(variant_name());
  return f.debug_struct(variant_name())
      .field("name", fields->name)
      .field("vendor_id", fields->vendor_id)
      .field("product_id", fields->product_id)
      .finish();
}

DebugResult GamepadConnectionEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadConnectionEvent")
      .field_with("gamepad", gamepad_events::entity_field(gamepad))
      .field("connection", connection)
      .finish();
}

DebugResult RawGamepadButtonChangedEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("RawGamepadButtonChangedEvent")
      .field_with("gamepad", gamepad_events::entity_field(gamepad))
      .field("button", button)
      .field("value", value)
      .finish();
}

DebugResult RawGamepadAxisChangedEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("RawGamepadAxisChangedEvent")
      .field_with("gamepad", gamepad_events::entity_field(gamepad))
      .field("axis", axis)
      .field("value", value)
      .finish();
}

// As the event system fills it, the value is the scaled one, while the unscaled value goes to the
// gamepad's analog store. With low 0.0 and high 0.5, an accepted raw 0.25 prints here as 0.5 but
// is stored as 0.25.
DebugResult GamepadButtonChangedEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadButtonChangedEvent")
      .field_with("entity", gamepad_events::entity_field(entity))
      .field("button", button)
      .field_with("state", gamepad_events::state_field(state))
      .field("value", value)
      .finish();
}

// There is no value to print: the event system writes this record only when the digital state
// flips, just before the button-changed record of the same raw message.
DebugResult GamepadButtonStateChangedEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadButtonStateChangedEvent")
      .field_with("entity", gamepad_events::entity_field(entity))
      .field("button", button)
      .field_with("state", gamepad_events::state_field(state))
      .finish();
}

DebugResult GamepadAxisChangedEvent::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadAxisChangedEvent")
      .field_with("entity", gamepad_events::entity_field(entity))
      .field("axis", axis)
      .field("value", value)
      .finish();
}

namespace gamepad_events {

// The variant name with the record's debug text in parentheses.
template <class Stream>
DebugResult stream_debug(const Stream& stream, kelvra_reflect::Formatter& f) {
  kelvra_reflect::DebugTuple out = f.debug_tuple(stream.variant_name());
  // The stream type derives from its variant, and the cast hands std::visit that base. The generic
  // lambda is compiled for every alternative, so a record type added to a stream must be printable
  // by the tuple's field call or the build fails.
  std::visit([&out](const auto& record) { out.field(record); },
             static_cast<const typename Stream::variant&>(stream));
  return out.finish();
}

}  // namespace gamepad_events

DebugResult RawGamepadEvent::debug(kelvra_reflect::Formatter& f) const {
  return gamepad_events::stream_debug(*this, f);
}

DebugResult GamepadEvent::debug(kelvra_reflect::Formatter& f) const {
  return gamepad_events::stream_debug(*this, f);
}

DebugResult GamepadRumbleIntensity::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("GamepadRumbleIntensity")
      .field("strong_motor", strong_motor)
      .field("weak_motor", weak_motor)
      .finish();
}

}  // namespace kelvra_input::gamepad
