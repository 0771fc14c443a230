/*
 * Turns one frame of keyboard and mouse state into the cursor grab, the walker's rotation and the
 * input shared with the network thread. Movement is cleared first, so the early returns need no
 * clean-up of it; then the view is turned, and the walking direction is taken from the new
 * rotation. The connection's tick copies the input and clears its door flag.
 */
#include "ostrel_client/controls.hpp"

#include <platform/vecmath/euler.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>

namespace ostrel_client {

namespace {

// Yaw about Y, then pitch about X, then roll about Z: R = Ry(yaw) * Rx(pitch) * Rz(roll).
constexpr vecmath::EulerRot LOOK_EULER_ORDER = vecmath::EulerRot::YXZ;

// A number rather than a bool, so that opposite keys subtract to -1, 0 or 1 and cancel when both
// are held.
float held_key(const kelvra_input::ButtonInput<kelvra_input::KeyCode>& keys,
               const kelvra_input::KeyCode& key) {
  return keys.pressed(key) ? 1.0F : 0.0F;
}

// The ground-plane part of `direction` as a unit (x, z) pair; zero when it has no finite length.
vecmath::Vec2 ground_direction(const vecmath::Vec3& direction) {
  // The y of the result carries world z.
  return vecmath::Vec2(direction.x, direction.z).normalize_or_zero();
}

}  // namespace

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
    kelvra_ecs::Res<Network> network) {
  using kelvra_input::KeyCode;
  using kelvra_input::MouseButton;
  using kelvra_window::window::CursorGrabMode;
  using vecmath::Quat;
  using vecmath::Vec2;
  using vecmath::Vec3;

  // Held until the function returns, so a network tick cannot copy the zeroed movement of a
  // half-finished frame.
  auto input = network->input()->lock();
  // Every early end leaves the player standing.
  input->x = 0.0F;
  input->z = 0.0F;

  kelvra_ecs::Mut<kelvra_window::window::CursorOptions>& cursor_options = cursor.get();
  if (!window->focused || keys->just_pressed(KeyCode::Escape)) {
    cursor_options->grab_mode = CursorGrabMode::None;
    cursor_options->visible = true;
    // Also drops a door press that no tick has taken yet; yaw keeps its last value.
    input->door = false;
    return;
  }

  if (!world_loaded(*server, *scenes)) return;

  if (buttons->just_pressed(MouseButton::Left)) {
    cursor_options->grab_mode = CursorGrabMode::Locked;
    cursor_options->visible = false;
  }

  // Read without marking: only a frame that turns the camera writes the walker's transform.
  kelvra_ecs::Mut<kelvra_transform::Transform>& transform = walker.get();
  // Read after the click is handled, so the frame that grabs the cursor already looks with the
  // mouse.
  const bool locked = cursor_options.get().grab_mode == CursorGrabMode::Locked;
  const bool mouse_look = locked || buttons->pressed(MouseButton::Right);
  const float left = held_key(*keys, KeyCode::ArrowLeft);
  const float right = held_key(*keys, KeyCode::ArrowRight);
  const float up = held_key(*keys, KeyCode::ArrowUp);
  const float down = held_key(*keys, KeyCode::ArrowDown);
  if (mouse_look || left != right || up != down) {
    const auto angles = transform.get().rotation.to_euler(LOOK_EULER_ORDER);
    const Vec2 mouse = mouse_look ? mouse_motion->delta * MOUSE_LOOK_RATE : Vec2(0.0F, 0.0F);
    // The cap limits how far a held arrow turns the view after a long frame. Mouse motion is
    // already a distance and is not scaled by time.
    const float dt = std::min(time->delta_secs(), LOOK_FRAME_CAP);
    const float pitch =
        std::clamp(angles[1] + dt * (up - down) * KEY_PITCH_RATE - mouse.y, -PITCH_LIMIT, PITCH_LIMIT);
    const float yaw = angles[0] + (dt * (left - right) * KEY_YAW_RATE - mouse.x);
    transform->rotation = Quat::from_euler(LOOK_EULER_ORDER, yaw, pitch, 0.0F);
  }

  const Quat& rotation = transform.get().rotation;
  // Unrotated, forward is -Z. At a yaw of 90 degrees it becomes (-1, 0), a turn to the left.
  const Vec2 forward = ground_direction(rotation * Vec3(0.0F, 0.0F, -1.0F));
  const Vec2 sideways = ground_direction(rotation * Vec3(1.0F, 0.0F, 0.0F));
  const float ahead = held_key(*keys, KeyCode::KeyW) - held_key(*keys, KeyCode::KeyS);
  const float aside = held_key(*keys, KeyCode::KeyD) - held_key(*keys, KeyCode::KeyA);
  // Normalised again so diagonals are no faster: W and D at yaw 0 sum to (1, -1) and give about
  // (0.71, -0.71).
  const Vec2 direction = (forward * ahead + sideways * aside).normalize_or_zero();
  input->x = direction.x;
  input->z = direction.y;
  input->yaw = rotation.to_euler(LOOK_EULER_ORDER)[0];

  // Keeps an earlier press until a tick takes it; several presses before that tick count as one.
  input->door = input->door || keys->just_pressed(KeyCode::KeyE);
}

}  // namespace ostrel_client
