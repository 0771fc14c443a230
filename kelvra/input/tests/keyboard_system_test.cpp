#include "kelvra_input/keyboard/keyboard_system.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_input::keyboard_system_test {

using keyboard::Key;
using keyboard::KeyboardFocusLost;
using keyboard::KeyboardInput;
using keyboard::KeyCode;
using keyboard::NativeKeyCode;

KeyboardInput key(KeyCode code, Key logical, ButtonState state, bool repeat = false) {
  return KeyboardInput{.key_code = code,
                       .logical_key = std::move(logical),
                       .state = state,
                       .text = std::nullopt,
                       .repeat = repeat,
                       .window = kelvra_ecs::PLACEHOLDER};
}
KeyboardInput press(KeyCode code, Key logical, bool repeat = false) {
  return key(code, std::move(logical), ButtonState::Pressed, repeat);
}
KeyboardInput release(KeyCode code, Key logical) {
  return key(code, std::move(logical), ButtonState::Released);
}

// A world with the two stores and message queues, and the system ready to run once per frame.
class Keyboard : public ::testing::Test {
 protected:
  Keyboard() {
    kelvra_ecs::MessageRegistry::register_message<KeyboardInput>(world);
    kelvra_ecs::MessageRegistry::register_message<KeyboardFocusLost>(world);
    world.init_resource<ButtonInput<KeyCode>>();
    world.init_resource<ButtonInput<Key>>();
    system.initialize(world);
  }

  // Runs one frame with these messages; answers whether each store was marked changed.
  std::pair<bool, bool> frame(std::vector<KeyboardInput> inputs, int focus_losses = 0) {
    for (KeyboardInput& input : inputs)
      world.resource_mut<kelvra_ecs::Messages<KeyboardInput>>().write(std::move(input));
    for (int i = 0; i < focus_losses; ++i)
      world.resource_mut<kelvra_ecs::Messages<KeyboardFocusLost>>().write({});
    const auto keys_before = world.get_resource_change_ticks<ButtonInput<KeyCode>>()->changed;
    const auto logical_before = world.get_resource_change_ticks<ButtonInput<Key>>()->changed;
    world.increment_change_tick();
    EXPECT_TRUE(system.run(world));
    return {world.get_resource_change_ticks<ButtonInput<KeyCode>>()->changed != keys_before,
            world.get_resource_change_ticks<ButtonInput<Key>>()->changed != logical_before};
  }

  const ButtonInput<KeyCode>& keys() { return world.resource<ButtonInput<KeyCode>>(); }
  const ButtonInput<Key>& logical() { return world.resource<ButtonInput<Key>>(); }

  template <class T>
  static std::string where(const ButtonInput<T>& store, const T& input) {
    std::string out;
    out += store.pressed(input) ? 'p' : '-';
    out += store.just_pressed(input) ? 'j' : '-';
    out += store.just_released(input) ? 'r' : '-';
    return out;
  }

  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&keyboard::keyboard_input_system>()) system =
      kelvra_ecs::into_system<&keyboard::keyboard_input_system>();
};

TEST_F(Keyboard, KeysOverFrames) {
  const Key w = Key::Character("w");
  EXPECT_EQ(frame({press(KeyCode::KeyW, w), release(KeyCode::KeyW, w)}), std::make_pair(true, true));
  EXPECT_EQ(where(keys(), KeyCode::KeyW), "-jr");
  EXPECT_EQ(where(logical(), w), "-jr");

  // A frame without messages empties the just-sets and marks neither store.
  EXPECT_EQ(frame({}), std::make_pair(false, false));
  EXPECT_EQ(where(keys(), KeyCode::KeyW), "---");

  EXPECT_EQ(frame({press(KeyCode::KeyW, w)}), std::make_pair(true, true));
  EXPECT_EQ(where(keys(), KeyCode::KeyW), "pj-");
  // A repeated press changes no set but still marks both stores.
  EXPECT_EQ(frame({press(KeyCode::KeyW, w, true)}), std::make_pair(true, true));
  EXPECT_EQ(where(keys(), KeyCode::KeyW), "p--");
  // Release then press of a held key leaves it in all three.
  frame({release(KeyCode::KeyW, w), press(KeyCode::KeyW, w)});
  EXPECT_EQ(where(keys(), KeyCode::KeyW), "pjr");
  EXPECT_EQ(where(logical(), w), "pjr");
  // A release of a key never pressed adds nothing.
  frame({release(KeyCode::KeyQ, Key::Character("q"))});
  EXPECT_EQ(where(keys(), KeyCode::KeyQ), "---");
  EXPECT_TRUE(keys().get_just_released().empty());

  // Keys without a name here are told apart by their platform codes.
  const KeyCode ten = KeyCode::Unidentified(NativeKeyCode::MacOS(10));
  const KeyCode eleven = KeyCode::Unidentified(NativeKeyCode::MacOS(11));
  frame({press(ten, Key::Character("x")), press(eleven, Key::Character("y"))});
  EXPECT_EQ(where(keys(), ten), "pj-");
  EXPECT_EQ(where(keys(), eleven), "pj-");
}

TEST_F(Keyboard, FocusLossReleasesPhysicalKeysOnce) {
  const Key a = Key::Character("a");
  frame({press(KeyCode::KeyA, a)});
  // A press and two focus losses in one frame: the press first, then one release of every physical key.
  EXPECT_EQ(frame({press(KeyCode::KeyB, Key::Character("b"))}, 2), std::make_pair(true, true));
  EXPECT_EQ(where(keys(), KeyCode::KeyA), "--r");
  EXPECT_EQ(where(keys(), KeyCode::KeyB), "-jr");
  EXPECT_TRUE(keys().get_pressed().empty());
  // Logical keys stay until their own release messages.
  EXPECT_EQ(where(logical(), a), "p--");
  // Both focus-loss messages were read: the next frame releases nothing more and marks nothing.
  EXPECT_EQ(frame({}), std::make_pair(false, false));
  EXPECT_TRUE(keys().get_just_released().empty());
  // Focus loss alone marks the physical store only.
  frame({press(KeyCode::KeyC, Key::Character("c"))});
  EXPECT_EQ(frame({}, 1), std::make_pair(true, false));
  EXPECT_EQ(where(keys(), KeyCode::KeyC), "--r");
}

}  // namespace kelvra_input::keyboard_system_test
