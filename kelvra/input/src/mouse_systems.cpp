// The mouse input systems.

#include "kelvra_input/mouse_systems.hpp"

#include <kelvra_ecs/message/message.hpp>

namespace kelvra_input::mouse {

// Folds the frame's mouse messages into resources: button messages update the held buttons, while
// motion and scroll messages are summed into totals for the frame. The button store carries its
// held state from run to run; the two totals are computed anew each time.
void mouse_button_input_system(kelvra_ecs::ResMut<ButtonInput<MouseButton>> mouse_button_input,
                               kelvra_ecs::MessageReader<MouseButtonInput> mouse_button_input_messages) {
  // The per-frame reset is no change of the held buttons.
  mouse_button_input.bypass_change_detection().clear();
  for (const MouseButtonInput& message : mouse_button_input_messages.read()) {
    // Mutable access is taken per message, so a frame without button messages does not reach the
    // store this way.
    ButtonInput<MouseButton>& store = mouse_button_input.get_mut();
    if (message.state == ButtonState::Pressed) {
      store.press(message.button);
    } else {
      store.release(message.button);
    }
  }
}

void accumulate_mouse_motion_system(kelvra_ecs::MessageReader<MouseMotion> mouse_motion,
                                    kelvra_ecs::ResMut<AccumulatedMouseMotion> accumulated_mouse_motion) {
  // The sum starts from zero: moves of (1, 2) and (3, -1) give (4, 1), whatever the last frame
  // held.
  vecmath::Vec2 delta{0.0F, 0.0F};
  for (const MouseMotion& message : mouse_motion.read()) {
    delta.x += message.delta.x;
    delta.y += message.delta.y;
  }
  // Written even when no message came, so that the motion of an earlier frame does not linger.
  accumulated_mouse_motion.get_mut().delta = delta;
}

void accumulate_mouse_scroll_system(kelvra_ecs::MessageReader<MouseWheel> mouse_scroll,
                                    kelvra_ecs::ResMut<AccumulatedMouseScroll> accumulated_mouse_scroll) {
  vecmath::Vec2 delta{0.0F, 0.0F};
  // Without messages the unit is Line and the delta zero; otherwise the unit of the last message
  // read is kept.
  MouseScrollUnit unit = MouseScrollUnit::Line;
  for (const MouseWheel& message : mouse_scroll.read()) {
    unit = message.unit;
    delta.x += message.x;
    delta.y += message.y;
  }
  AccumulatedMouseScroll& total = accumulated_mouse_scroll.get_mut();
  total.unit = unit;
  total.delta = delta;
}

}  // namespace kelvra_input::mouse
