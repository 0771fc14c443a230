#include "kelvra_input/input_plugin.hpp"

#include "kelvra_input/gamepad/systems.hpp"
#include "kelvra_input/gestures.hpp"
#include "kelvra_input/keyboard/keyboard_system.hpp"
#include "kelvra_input/mouse_systems.hpp"
#include "kelvra_input/touch_system.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_input {

// Each message type and resource is added only when the world holds none yet, so values put in
// before the plugin stay. No system is ordered against another, but for the gamepad processing,
// which runs after the gamepad connection system.
void InputPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  app.add_message<keyboard::KeyboardInput>();
  app.add_message<keyboard::KeyboardFocusLost>();
  app.init_resource<ButtonInput<keyboard::KeyCode>>();
  app.init_resource<ButtonInput<keyboard::Key>>();
  app.add_systems(kelvra_app::PreUpdate{},
                  into_configs(into_system<&keyboard::keyboard_input_system>()).in_set(InputSystems{}));

  app.add_message<mouse::MouseButtonInput>();
  app.add_message<mouse::MouseMotion>();
  app.add_message<mouse::MouseWheel>();
  app.init_resource<ButtonInput<mouse::MouseButton>>();
  app.add_systems(kelvra_app::PreUpdate{},
                  kelvra_ecs::group(into_system<&mouse::mouse_button_input_system>(),
                                    into_system<&mouse::accumulate_mouse_motion_system>(),
                                    into_system<&mouse::accumulate_mouse_scroll_system>())
                      .in_set(InputSystems{}));

  app.add_message<gestures::PinchGesture>();
  app.add_message<gestures::RotationGesture>();
  app.add_message<gestures::DoubleTapGesture>();
  app.add_message<gestures::PanGesture>();
  app.add_message<gamepad::GamepadEvent>();
  app.add_message<gamepad::GamepadConnectionEvent>();
  app.add_message<gamepad::GamepadButtonChangedEvent>();
  app.add_message<gamepad::GamepadButtonStateChangedEvent>();
  app.add_message<gamepad::GamepadAxisChangedEvent>();
  app.add_message<gamepad::RawGamepadEvent>();
  app.add_message<gamepad::RawGamepadAxisChangedEvent>();
  app.add_message<gamepad::RawGamepadButtonChangedEvent>();
  app.add_message<gamepad::GamepadRumbleRequest>();
  app.init_resource<mouse::AccumulatedMouseMotion>();
  app.init_resource<mouse::AccumulatedMouseScroll>();
  // The connection commands are applied between the two, so a gamepad connected this frame has
  // this frame's raw values processed.
  app.add_systems(kelvra_app::PreUpdate{},
                  kelvra_ecs::group(into_system<&gamepad::gamepad_connection_system>(),
                                    into_configs(into_system<&gamepad::gamepad_event_processing_system>())
                                        .after(kelvra_ecs::system_type_set<&gamepad::gamepad_connection_system>()))
                      .in_set(InputSystems{}));

  app.add_message<touch::TouchInput>();
  app.init_resource<touch::Touches>();
  app.add_systems(kelvra_app::PreUpdate{},
                  into_configs(into_system<&touch::touch_screen_input_system>()).in_set(InputSystems{}));
}

}  // namespace kelvra_input
