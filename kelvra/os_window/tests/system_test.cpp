/*
 * Exercises the system that turns a loss of keyboard focus into key releases. The tests queue
 * focus messages, run an update, then look at the resulting messages and at the window's map of
 * held keys. A loss without a gain in the same update announces the focus loss, releases and
 * clears the held keys, and repeats these messages in the WindowEvent union. A gain in the same
 * update cancels all of that and leaves the map as it was.
 */
#include "kelvra_os_window/system.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelvra_os_window::system_test {

using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_input::ButtonState;
using kelvra_input::keyboard::Key;
using kelvra_input::keyboard::KeyboardFocusLost;
using kelvra_input::keyboard::KeyboardInput;
using kelvra_input::keyboard::KeyCode;
using kelvra_window::event::WindowEvent;
using kelvra_window::event::WindowFocused;
using system::OsWindowPressedKeys;

// Returns copies, so what a test has taken stays valid whatever later updates do to the store.
template <class T>
std::vector<T> held(App& app) {
  std::vector<T> out;
  for (const T& message : app.world().resource<Messages<T>>().iter()) out.push_back(message);
  return out;
}

// The focus system alone in Update, and a window holding W and Shift.
struct FocusFixture {
  App app;
  Entity window;
  Entity other;

  FocusFixture() {
    app.add_message<WindowFocused>();
    app.add_message<KeyboardFocusLost>();
    app.add_message<KeyboardInput>();
    app.add_message<WindowEvent>();
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&system::check_keyboard_focus_lost>());
    // The map goes from physical key code to logical key, which lets a release report both:
    // ShiftLeft is stored with Key::Shift.
    OsWindowPressedKeys keys;
    keys.keys.emplace(KeyCode::KeyW, Key::Character("w"));
    keys.keys.emplace(KeyCode::ShiftLeft, Key::Shift);
    window = app.world().spawn(std::move(keys)).id();
    other = app.world().spawn(OsWindowPressedKeys{}).id();
  }

  // Only queues the message; the system sees it at the next update(). Calls made before the same
  // update are handled together, which the tests use to pair a loss with a gain.
  void focus(Entity entity, bool focused) {
    app.world().resource_mut<Messages<WindowFocused>>().write(WindowFocused{entity, focused});
  }
  // Valid only for a live entity that has the component, since the lookup is dereferenced
  // directly.
  std::size_t pressed(Entity entity) {
    return app.world().entity(entity).get<OsWindowPressedKeys>()->keys.size();
  }
};

// The complete message expected for a key let go by focus loss: it has no text, is not a repeat,
// and names the window that lost the focus.
KeyboardInput release_of(KeyCode code, Key key, Entity window) {
  return KeyboardInput{.key_code = code,
                       .logical_key = std::move(key),
                       .state = ButtonState::Released,
                       .text = std::nullopt,
                       .repeat = false,
                       .window = window};
}

TEST(CheckKeyboardFocusLost, ReleasesTheKeysHeldInAWindowThatLostFocus) {
  FocusFixture fixture;
  fixture.focus(fixture.window, false);
  fixture.app.update();

  EXPECT_EQ(held<KeyboardFocusLost>(fixture.app).size(), 1U);
  const std::vector<KeyboardInput> inputs = held<KeyboardInput>(fixture.app);
  ASSERT_EQ(inputs.size(), 2U);
  // The codes are compared as a set, so the test does not depend on the order in which the map
  // yields its keys.
  const std::set<std::string> codes = {std::string(inputs[0].key_code.variant_name()),
                                       std::string(inputs[1].key_code.variant_name())};
  EXPECT_EQ(codes, (std::set<std::string>{"KeyW", "ShiftLeft"}));
  for (const KeyboardInput& input : inputs) {
    const bool is_w = input.key_code == KeyCode::KeyW;
    EXPECT_EQ(input, release_of(input.key_code, is_w ? Key::Character("w") : Key::Shift, fixture.window));
  }
  // The union carries the focus loss first, then a copy of each release in the same order.
  const std::vector<WindowEvent> expected = {WindowEvent(KeyboardFocusLost{}), WindowEvent(inputs[0]),
                                             WindowEvent(inputs[1])};
  EXPECT_EQ(held<WindowEvent>(fixture.app), expected);
  EXPECT_EQ(fixture.pressed(fixture.window), 0U);

  // Nothing is left to release on the next loss.
  fixture.focus(fixture.window, false);
  fixture.app.update();
  // After two losses the release count is still 2, because the first one emptied the map, while
  // the focus-loss count has gone from 1 to 2: a loss is announced even when no key is held.
  EXPECT_EQ(fixture.app.world().resource<Messages<KeyboardInput>>().message_count(), 2U);
  EXPECT_EQ(fixture.app.world().resource<Messages<KeyboardFocusLost>>().message_count(), 2U);
}

TEST(CheckKeyboardFocusLost, FocusMovingInsideTheAppOrNoLossWritesNothing) {
  FocusFixture fixture;
  fixture.app.update();  // no focus messages at all
  fixture.focus(fixture.window, false);
  // The gain arrives in the same update as the loss, so focus has only moved to another window and
  // the held keys stay down.
  fixture.focus(fixture.other, true);
  fixture.app.update();
  fixture.focus(fixture.window, true);
  fixture.app.update();
  EXPECT_EQ(fixture.app.world().resource<Messages<KeyboardFocusLost>>().message_count(), 0U);
  EXPECT_EQ(fixture.app.world().resource<Messages<KeyboardInput>>().message_count(), 0U);
  EXPECT_EQ(fixture.app.world().resource<Messages<WindowEvent>>().message_count(), 0U);
  EXPECT_EQ(fixture.pressed(fixture.window), 2U);
}

TEST(CheckKeyboardFocusLost, WindowsWithoutPressedKeysOrGoneAreSkipped) {
  FocusFixture fixture;
  // This entity is alive but has no pressed-key map.
  const Entity bare = fixture.app.world().spawn(WindowFocused{}).id();
  const Entity gone = fixture.app.world().spawn(OsWindowPressedKeys{}).id();
  // Despawned before the messages are written, so the system meets the id of an entity that no
  // longer exists.
  fixture.app.world().despawn(gone);
  fixture.focus(bare, false);
  fixture.focus(gone, false);
  fixture.focus(fixture.window, false);
  fixture.focus(fixture.window, false);  // twice: the second finds the map empty
  fixture.app.update();
  // Four losses in one update still give a single focus-loss message. Only the fixture's window
  // has keys to release, so the union holds 1 + 2 = 3 entries.
  EXPECT_EQ(held<KeyboardFocusLost>(fixture.app).size(), 1U);
  EXPECT_EQ(held<KeyboardInput>(fixture.app).size(), 2U);
  EXPECT_EQ(held<WindowEvent>(fixture.app).size(), 3U);
}

}  // namespace kelvra_os_window::system_test
