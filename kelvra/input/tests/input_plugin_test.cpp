#include "kelvra_input/input_plugin.hpp"

#include "kelvra_input/gamepad/systems.hpp"
#include "kelvra_input/gestures.hpp"
#include "kelvra_input/keyboard/keyboard_input.hpp"
#include "kelvra_input/mouse.hpp"
#include "kelvra_input/touch.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/exclusive_system.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_input::input_plugin_test {

using kelvra_app::App;
using keyboard::KeyCode;

template <class T>
kelvra_ecs::ComponentId queue_id(App& app) {
  return *app.world().components().get_resource_id(kelvra_ecs::type_id<kelvra_ecs::Messages<T>>());
}

// How often each queue is listed in the message registry, and where it first is.
template <class T>
std::pair<std::size_t, std::ptrdiff_t> listed(App& app) {
  const auto& registered = app.world().resource<kelvra_ecs::MessageRegistry>().registered();
  const kelvra_ecs::ComponentId id = queue_id<T>(app);
  std::size_t count = 0;
  std::ptrdiff_t first = -1;
  for (std::size_t i = 0; i < registered.size(); ++i) {
    if (registered[i].component_id != id) continue;
    if (first < 0) first = static_cast<std::ptrdiff_t>(i);
    ++count;
  }
  return {count, first};
}

TEST(InputPlugin, NameSetAndRegistrationOrder) {
  EXPECT_EQ(InputPlugin{}.name(), "kelvra_input::InputPlugin");
  EXPECT_TRUE(InputPlugin{}.is_unique());
  const InputSystems set;
  EXPECT_EQ(set.debug_text(), "InputSystems");
  EXPECT_FALSE(set.is_anonymous());
  EXPECT_EQ(set.intern(), InputSystems{}.intern());

  App app;
  // A message type another plugin registered first, and a store put in before the plugin.
  app.add_message<mouse::MouseMotion>();
  app.add_message<gamepad::GamepadAxisChangedEvent>();
  // A queue put in by hand: kept, and the plugin lists it nowhere.
  kelvra_ecs::Messages<gamepad::RawGamepadButtonChangedEvent> by_hand;
  by_hand.write(gamepad::RawGamepadButtonChangedEvent{kelvra_ecs::PLACEHOLDER, GamepadButton::C, 0.5F});
  app.insert_resource(std::move(by_hand));
  ButtonInput<KeyCode> held;
  held.press(KeyCode::KeyA);
  app.insert_resource(held);
  app.add_plugins(InputPlugin{});

  const std::vector<std::pair<std::size_t, std::ptrdiff_t>> order{
      listed<keyboard::KeyboardInput>(app),    listed<keyboard::KeyboardFocusLost>(app),
      listed<mouse::MouseButtonInput>(app),    listed<mouse::MouseWheel>(app),
      listed<gestures::PinchGesture>(app),     listed<gestures::RotationGesture>(app),
      listed<gestures::DoubleTapGesture>(app), listed<gestures::PanGesture>(app),
      listed<gamepad::GamepadEvent>(app),
      listed<gamepad::GamepadConnectionEvent>(app),
      listed<gamepad::GamepadButtonChangedEvent>(app),
      listed<gamepad::GamepadButtonStateChangedEvent>(app),
      listed<gamepad::RawGamepadEvent>(app),
      listed<gamepad::RawGamepadAxisChangedEvent>(app),
      listed<gamepad::GamepadRumbleRequest>(app),
      listed<touch::TouchInput>(app)};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i].first, 1U) << i;
    if (i > 0) {
      EXPECT_LT(order[i - 1].second, order[i].second) << i;
    }
  }
  EXPECT_EQ(listed<mouse::MouseMotion>(app).first, 1U);
  EXPECT_EQ(listed<gamepad::GamepadAxisChangedEvent>(app).first, 1U);
  EXPECT_EQ(listed<gamepad::RawGamepadButtonChangedEvent>(app).first, 0U);
  EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<gamepad::RawGamepadButtonChangedEvent>>().len(), 1U);
  EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::KeyA));
  EXPECT_TRUE(app.world().contains_resource<ButtonInput<keyboard::Key>>());
  EXPECT_TRUE(app.world().contains_resource<ButtonInput<mouse::MouseButton>>());
  EXPECT_TRUE(app.world().contains_resource<touch::Touches>());
}

TEST(InputPlugin, TheSystemsRunInPreUpdate) {
  App app;
  app.add_plugins(InputPlugin{});
  app.world().resource_mut<kelvra_ecs::Messages<keyboard::KeyboardInput>>().write(
      keyboard::KeyboardInput{.key_code = KeyCode::KeyW,
                              .logical_key = keyboard::Key::Character("w"),
                              .state = ButtonState::Pressed,
                              .text = std::nullopt,
                              .repeat = false,
                              .window = kelvra_ecs::PLACEHOLDER});
  app.world().resource_mut<kelvra_ecs::Messages<mouse::MouseMotion>>().write(
      mouse::MouseMotion{.delta = vecmath::Vec2(1, 2)});
  app.update();
  EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::KeyW));
  EXPECT_EQ(app.world().resource<mouse::AccumulatedMouseMotion>().delta, vecmath::Vec2(1, 2));
  // A frame without motion still runs the accumulation, which then holds (0, 0).
  app.update();
  EXPECT_EQ(app.world().resource<mouse::AccumulatedMouseMotion>().delta, vecmath::Vec2(0, 0));
  EXPECT_FALSE(app.world().resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::KeyW));
  EXPECT_TRUE(app.world().resource<ButtonInput<KeyCode>>().pressed(KeyCode::KeyW));
}

// The positions of the two gamepad systems in `PreUpdate`'s run order, the last-run ticks of both,
// and whether a command-application point sits between them.
struct GamepadPair {
  std::ptrdiff_t connection = -1;
  std::ptrdiff_t processing = -1;
  kelvra_ecs::Tick connection_run;
  kelvra_ecs::Tick processing_run;
  bool sync_point_between = false;
};

GamepadPair gamepad_pair(App& app) {
  const auto& schedules = app.world().resource<kelvra_ecs::Schedules>();
  const auto& systems = schedules.get(kelvra_app::PreUpdate{}.intern())->executable().systems;
  const kelvra_ecs::TypeId connection = kelvra_ecs::into_system<&gamepad::gamepad_connection_system>().type_id();
  const kelvra_ecs::TypeId processing =
      kelvra_ecs::into_system<&gamepad::gamepad_event_processing_system>().type_id();
  GamepadPair out;
  for (std::size_t i = 0; i < systems.size(); ++i) {
    const kelvra_ecs::SystemBase& system = *systems[i].system;
    if (system.type_id() == connection) {
      out.connection = static_cast<std::ptrdiff_t>(i);
      out.connection_run = system.get_last_run();
    } else if (system.type_id() == processing) {
      out.processing = static_cast<std::ptrdiff_t>(i);
      out.processing_run = system.get_last_run();
    } else if (out.connection >= 0 && out.processing < 0 && kelvra_ecs::is_apply_deferred(system)) {
      out.sync_point_between = true;
    }
  }
  return out;
}

template <class T>
std::size_t queued(App& app) {
  return app.world().resource<kelvra_ecs::Messages<T>>().len();
}

TEST(InputPlugin, GamepadQueuesStayEmptyWithoutABackEndAndBothSystemsRun) {
  App app;
  app.add_plugins(InputPlugin{});
  kelvra_ecs::Tick connection_run;
  kelvra_ecs::Tick processing_run;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    app.update();
    const std::vector<std::size_t> lengths{queued<gamepad::GamepadEvent>(app),
                                           queued<gamepad::GamepadConnectionEvent>(app),
                                           queued<gamepad::GamepadButtonChangedEvent>(app),
                                           queued<gamepad::GamepadButtonStateChangedEvent>(app),
                                           queued<gamepad::GamepadAxisChangedEvent>(app),
                                           queued<gamepad::RawGamepadEvent>(app),
                                           queued<gamepad::RawGamepadAxisChangedEvent>(app),
                                           queued<gamepad::RawGamepadButtonChangedEvent>(app),
                                           queued<gamepad::GamepadRumbleRequest>(app)};
    EXPECT_EQ(lengths, std::vector<std::size_t>(9, 0));
    const GamepadPair pair = gamepad_pair(app);
    ASSERT_GE(pair.connection, 0);
    ASSERT_GT(pair.processing, pair.connection) << "the processing runs after the connection system";
    EXPECT_TRUE(pair.sync_point_between);
    EXPECT_NE(pair.connection_run, connection_run) << "ran this frame";
    EXPECT_NE(pair.processing_run, processing_run) << "ran this frame";
    connection_run = pair.connection_run;
    processing_run = pair.processing_run;
  }
}

TEST(InputPlugin, AGamepadConnectedThisFrameHasThisFramesValuesProcessed) {
  App app;
  app.add_plugins(InputPlugin{});
  const kelvra_ecs::Entity pad = app.world().spawn_empty().id();
  app.world().resource_mut<kelvra_ecs::Messages<gamepad::GamepadConnectionEvent>>().write(
      gamepad::GamepadConnectionEvent{pad, gamepad::GamepadConnection::Connected{"Pad", std::nullopt, std::nullopt}});
  app.world().resource_mut<kelvra_ecs::Messages<gamepad::RawGamepadEvent>>().write(
      gamepad::RawGamepadButtonChangedEvent{pad, GamepadButton::South, 1.0F});
  app.update();
  const gamepad::Gamepad* state = app.world().entity(pad).get<gamepad::Gamepad>();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->digital.just_pressed(GamepadButton::South));
  EXPECT_EQ(queued<gamepad::GamepadButtonStateChangedEvent>(app), 1U);
  EXPECT_EQ(queued<gamepad::GamepadEvent>(app), 1U);
}

}  // namespace kelvra_input::input_plugin_test
