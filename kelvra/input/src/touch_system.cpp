// The fold of the frame's touch messages into `Touches`.

#include "kelvra_input/touch_system.hpp"

namespace kelvra_input::touch {

namespace {

// Empties a per-frame map that holds something; answers whether it did.
bool touch_clear_frame_map(Touches::Map& map) {
  if (map.empty()) return false;
  platform::base::clear_keeping_storage(map);
  return true;
}

// Takes the pressed record of the message's id into `into`, or a fresh one made from the message
// when that id is not pressed.
void touch_finish_contact(Touches& touches, Touches::Map& into, const TouchInput& input) {
  auto held = touches.pressed.find(input.id);
  if (held == touches.pressed.end()) {
    into.insert_or_assign(input.id, Touch::from_input(input));
    return;
  }
  Touch record = held->second;
  touches.pressed.erase(held);
  into.insert_or_assign(input.id, record);
}

}  // namespace

void touch_screen_input_system(kelvra_ecs::ResMut<Touches> touches,
                               kelvra_ecs::MessageReader<TouchInput> inputs) {
  // Written without a mark first; a mark is set only where something changed.
  Touches& state = touches.bypass_change_detection();
  bool emptied = touch_clear_frame_map(state.just_pressed);
  emptied = touch_clear_frame_map(state.just_released) || emptied;
  emptied = touch_clear_frame_map(state.just_canceled) || emptied;
  if (emptied) touches.set_changed();

  if (inputs.is_empty()) return;

  touches.set_changed();
  for (auto& [id, touch] : state.pressed) {
    touch.previous_position = touch.position;
    touch.previous_force = touch.force;
  }

  for (const TouchInput& input : inputs.read()) {
    switch (input.phase) {
      case TouchPhase::Started:
        state.pressed.insert_or_assign(input.id, Touch::from_input(input));
        state.just_pressed.insert_or_assign(input.id, Touch::from_input(input));
        break;
      case TouchPhase::Moved:
        if (auto held = state.pressed.find(input.id); held != state.pressed.end()) {
          held->second.position = input.position;
          held->second.force = input.force;
        }
        break;
      case TouchPhase::Ended:
        touch_finish_contact(state, state.just_released, input);
        break;
      case TouchPhase::Canceled:
        touch_finish_contact(state, state.just_canceled, input);
        break;
    }
  }
}

}  // namespace kelvra_input::touch
