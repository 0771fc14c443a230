#pragma once

// The player's controls: keyboard and mouse turn into the walker camera's look, written straight
// into its rotation, and into the player's intent (a direction on the ground plane, the look yaw
// and a door request), written into the input record the network thread sends. The walker's
// position is never set here: it comes from the server.
//
// Bindings: W, A, S, D move relative to the camera's yaw (diagonals as fast as straight lines);
// the arrow keys turn the camera (1.5 rad/s of yaw, 1.2 rad/s of pitch); mouse motion turns it
// while the cursor is captured or the right button is held (0.003 rad per unit); a left click
// captures the cursor, Escape or losing the window focus releases it; E asks to toggle the
// entrance door. Until every scene has loaded nothing turns and nothing moves, and the cursor can
// only be released.

#include "ostrel_client/network.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_input/button_input.hpp>
#include <kelvra_input/keyboard/key_code.hpp>
#include <kelvra_input/mouse.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/records.hpp>
#include <kelvra_window/window/window.hpp>

namespace ostrel_client {

// Radians of yaw or pitch per unit of accumulated mouse motion.
inline constexpr float MOUSE_LOOK_RATE = 0.003F;
// Radians per second while an arrow key is held.
inline constexpr float KEY_YAW_RATE = 1.5F;
inline constexpr float KEY_PITCH_RATE = 1.2F;
// Longer frames turn the camera as if this many seconds had passed.
inline constexpr float LOOK_FRAME_CAP = 0.05F;
// The pitch stays within -PITCH_LIMIT ... PITCH_LIMIT radians.
inline constexpr float PITCH_LIMIT = 1.4F;

// One frame of the controls, first in the client's chain of game systems. Holds the input record's
// lock for the whole run. Marks the walker's `Transform` changed only in a frame that turns the
// camera.
void controls(
    kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<LoadedScenes> scenes,
    kelvra_ecs::Res<kelvra_input::ButtonInput<kelvra_input::KeyCode>> keys,
    kelvra_ecs::Res<kelvra_input::ButtonInput<kelvra_input::MouseButton>> buttons,
    kelvra_ecs::Res<kelvra_input::AccumulatedMouseMotion> mouse_motion,
    kelvra_ecs::Res<kelvra_time::Time<>> time,
    kelvra_ecs::Single<kelvra_ecs::Mut<kelvra_window::window::CursorOptions>,
                       kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
        cursor,
    kelvra_ecs::Single<const kelvra_window::window::Window&,
                       kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
        window,
    kelvra_ecs::Single<kelvra_ecs::Mut<kelvra_transform::Transform>, kelvra_ecs::With<Walker>> walker,
    kelvra_ecs::Res<Network> network);

}  // namespace ostrel_client
