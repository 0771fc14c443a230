#pragma once

// The system that folds the frame's `TouchInput` messages into `Touches`.

#include "kelvra_input/touch.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>

namespace kelvra_input::touch {

// Once per frame, in this order:
//   1. empties `just_pressed`, `just_released` and `just_canceled`; a map is emptied (its storage
//      kept) and `Touches` marked changed only when it holds something;
//   2. with no unread message, stops: `pressed` stays as it is;
//   3. marks `Touches` changed and copies each pressed contact's position and force into its
//      previous position and force;
//   4. applies each unread message, oldest first: `Started` puts a fresh record into `pressed` and
//      another into `just_pressed` (replacing one of that id); `Moved` sets the position and force
//      of the pressed contact of that id, if any; `Ended` moves the pressed record, unchanged, into
//      `just_released`, or records a fresh one made from the message when none is pressed;
//      `Canceled` does the same into `just_canceled`. `window` is not read: contacts are told apart
//      by id alone.
void touch_screen_input_system(kelvra_ecs::ResMut<Touches> touches,
                               kelvra_ecs::MessageReader<TouchInput> inputs);

}  // namespace kelvra_input::touch

namespace kelvra_input {
using touch::touch_screen_input_system;
}  // namespace kelvra_input
