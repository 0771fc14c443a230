/*
 * Checks the button store's three sets (held, just pressed, just released) and the reads of the
 * axis store. Table cases replay presses and releases on one key, read its three marks, call clear
 * and read them again, which shows that clear drops the two transition sets and leaves held keys
 * alone. The axis test writes values beyond -1 and 1 as well as NaN, and compares what get returns
 * with what axis_data holds.
 */
#include "kelvra_input/button_input.hpp"
#include "kelvra_input/axis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_input::button_input_test {

// A button type that owns its text, to see which of two equal values a store keeps.
struct Named {
  std::string name;
  // Left out of both the equality and the hash, so two values with one name are duplicates to a
  // store while this number still tells them apart.
  int serial = 0;
  friend bool operator==(const Named& a, const Named& b) { return a.name == b.name; }
  [[nodiscard]] std::uint64_t fixed_hash() const { return platform::base::hash_bytes(name); }
};

// Which of the three sets hold `input`, as "pressed just_pressed just_released" flags.
template <class T>
std::string where(const ButtonInput<T>& store, const T& input) {
  std::string out;
  out += store.pressed(input) ? 'p' : '-';
  out += store.just_pressed(input) ? 'j' : '-';
  out += store.just_released(input) ? 'r' : '-';
  return out;
}

TEST(ButtonInput, PressAndReleaseWithinAndAcrossClearings) {
  enum class Key { W, A, B, C };
  struct Case {
    const char* name;
    bool held_before;
    std::vector<std::pair<char, Key>> steps;  // 'p' press, 'r' release
    std::string after;
    std::string after_clear;
  };
  const std::vector<Case> cases{
      {"pressed twice", false, {{'p', Key::W}, {'p', Key::W}}, "pj-", "p--"},
      {"released while up", false, {{'r', Key::W}}, "---", "---"},
      {"pressed then released", false, {{'p', Key::W}, {'r', Key::W}}, "-jr", "---"},
      {"held, released then pressed", true, {{'r', Key::W}, {'p', Key::W}}, "pjr", "p--"},
  };
  for (const Case& c : cases) {
    ButtonInput<Key> store;
    // Pressing and then clearing leaves the key held without a just-pressed mark, so the marks
    // read later come from the steps alone.
    if (c.held_before) {
      store.press(Key::W);
      store.clear();
    }
    for (const auto& [op, key] : c.steps) {
      if (op == 'p') {
        store.press(key);
      } else {
        store.release(key);
      }
    }
    EXPECT_EQ(where(store, Key::W), c.after) << c.name;
    // Each set holds the key at most once, so the sizes add up to the marks.
    const auto marks = static_cast<std::size_t>(3 - std::count(c.after.begin(), c.after.end(), '-'));
    EXPECT_EQ(store.get_pressed().size() + store.get_just_pressed().size() + store.get_just_released().size(),
              marks)
        << c.name;
    store.clear();
    EXPECT_EQ(where(store, Key::W), c.after_clear) << c.name;
  }

  ButtonInput<Key> store;
  store.press(Key::A);
  store.press(Key::B);
  store.press(Key::C);
  // C leaves the held set here, so release_all has only A and B to release, and 1 + 2 gives the
  // three released marks.
  store.release(Key::C);
  store.release_all();
  EXPECT_TRUE(store.get_pressed().empty());
  EXPECT_EQ(store.get_just_released().size(), 3U);
  EXPECT_EQ(store.get_just_pressed().size(), 3U);  // left as it was
}

TEST(ButtonInput, AHeldButtonKeepsTheElementStoredFirst) {
  ButtonInput<Named> store;
  store.press(Named{"Enter", 1});
  store.press(Named{"Enter", 2});
  ASSERT_EQ(store.get_pressed().size(), 1U);
  EXPECT_EQ(store.get_pressed().begin()->serial, 1);
  EXPECT_EQ(store.get_just_pressed().begin()->serial, 1);
}

TEST(Axis, ReadsAreLimitedButStoredValuesAreNot) {
  Axis<int> axis;
  axis.set(1, 1.7F);
  axis.set(2, -3.0F);
  axis.set(3, std::numeric_limits<float>::quiet_NaN());
  axis.set(4, 0.25F);
  EXPECT_EQ(axis.get(1), 1.0F);
  EXPECT_EQ(axis.get(2), -1.0F);
  ASSERT_TRUE(axis.get(3).has_value());
  // NaN is unequal to itself, so it needs isnan. The read passes it through and does not turn it
  // into one of the limits.
  EXPECT_TRUE(std::isnan(*axis.get(3)));
  EXPECT_EQ(axis.get(4), 0.25F);
  EXPECT_EQ(axis.get(5), std::nullopt);
  EXPECT_EQ(axis.axis_data().at(1), 1.7F);
  axis.set(1, -0.5F);
  EXPECT_EQ(axis.get(1), -0.5F);
}

}  // namespace kelvra_input::button_input_test
