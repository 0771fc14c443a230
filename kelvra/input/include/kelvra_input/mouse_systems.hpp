#pragma once

// The systems that turn a frame's mouse messages into input state, each in `PreUpdate` in
// `InputSystems`, with no order among them (their accesses are disjoint).

#include "kelvra_input/button_input.hpp"
#include "kelvra_input/mouse.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>

namespace kelvra_input::mouse {

// Empties the just-sets of the store (each only when it holds something) without marking it
// changed, then for each unread message, in the order written, marks the store changed and presses
// or releases the button. The window is not consulted: every window's messages act on one store,
// and nothing releases a button held when a window loses focus.
void mouse_button_input_system(kelvra_ecs::ResMut<ButtonInput<MouseButton>> mouse_button_input,
                               kelvra_ecs::MessageReader<MouseButtonInput> mouse_button_input_messages);

// Overwrites the total with the sum of the deltas of the unread messages ((0, 0) without any) and
// marks it changed on every run.
void accumulate_mouse_motion_system(kelvra_ecs::MessageReader<MouseMotion> mouse_motion,
                                    kelvra_ecs::ResMut<AccumulatedMouseMotion> accumulated_mouse_motion);

// Overwrites the total with the sum of (x, y) of the unread messages, whatever their units, and the
// unit of the last of them (`Line` without any); marks it changed on every run.
void accumulate_mouse_scroll_system(kelvra_ecs::MessageReader<MouseWheel> mouse_scroll,
                                    kelvra_ecs::ResMut<AccumulatedMouseScroll> accumulated_mouse_scroll);

}  // namespace kelvra_input::mouse

namespace kelvra_input {
using mouse::accumulate_mouse_motion_system;
using mouse::accumulate_mouse_scroll_system;
using mouse::mouse_button_input_system;
}  // namespace kelvra_input
