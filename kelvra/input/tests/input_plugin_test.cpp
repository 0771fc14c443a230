#include "kelvra_input/input_plugin.hpp"

#include "kelvra_input/gestures.hpp"
#include "kelvra_input/keyboard/keyboard_input.hpp"
#include "kelvra_input/mouse.hpp"
#include "kelvra_input/touch.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/message/message.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
  ButtonInput<KeyCode> held;
  held.press(KeyCode::KeyA);
  app.insert_resource(held);
  app.add_plugins(InputPlugin{});

  const std::vector<std::pair<std::size_t, std::ptrdiff_t>> order{
      listed<keyboard::KeyboardInput>(app),    listed<keyboard::KeyboardFocusLost>(app),
      listed<mouse::MouseButtonInput>(app),    listed<mouse::MouseWheel>(app),
      listed<gestures::PinchGesture>(app),     listed<gestures::RotationGesture>(app),
      listed<gestures::DoubleTapGesture>(app), listed<gestures::PanGesture>(app),
      listed<touch::TouchInput>(app)};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i].first, 1U) << i;
    if (i > 0) {
      EXPECT_LT(order[i - 1].second, order[i].second) << i;
    }
  }
  EXPECT_EQ(listed<mouse::MouseMotion>(app).first, 1U);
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

}  // namespace kelvra_input::input_plugin_test
