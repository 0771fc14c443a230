#pragma once

#include <platform/base/hash.hpp>

#include <utility>

namespace kelvra_input::button_input {

// Reflection's way to the three sets (kelvra_input/reflect/button_input.hpp).
template <class T>
struct ButtonInputFields;

// The buttons of type T held down, gone down since the last clearing and gone up since the last
// clearing. An element enters `just_pressed` only when it enters `pressed`, and `just_released`
// only when it leaves `pressed`; one may sit in both just-sets when it went down and up again
// between two clearings. The sets hash with the engine's fixed-seed hasher.
template <class T>
class ButtonInput {
 public:
  using Set = platform::base::HashSet<T>;

  // Holds a copy of `input`; only a button that was not held enters `just_pressed` as well. A button
  // already held keeps the element stored first, and nothing is copied.
  void press(const T& input) {
    if (pressed_.insert(input).second) just_pressed_.insert(input);
  }
  void press(T&& input) {
    if (pressed_.insert(input).second) just_pressed_.insert(std::move(input));
  }

  // Lets go of `input`; only a held button enters `just_released`.
  void release(const T& input) {
    if (pressed_.erase(input) != 0) just_released_.insert(input);
  }
  void release(T&& input) {
    if (pressed_.erase(input) != 0) just_released_.insert(std::move(input));
  }

  // Every held button goes to `just_released`; `pressed` ends empty with its storage kept and
  // `just_pressed` is left as it is.
  void release_all() {
    for (const T& input : pressed_) just_released_.insert(input);
    platform::base::clear_keeping_storage(pressed_);
  }

  // Forgets what went down and up since the last clearing; a set already empty is not touched.
  void clear() {
    if (!just_pressed_.empty()) platform::base::clear_keeping_storage(just_pressed_);
    if (!just_released_.empty()) platform::base::clear_keeping_storage(just_released_);
  }

  [[nodiscard]] bool pressed(const T& input) const { return pressed_.contains(input); }
  [[nodiscard]] bool just_pressed(const T& input) const { return just_pressed_.contains(input); }
  [[nodiscard]] bool just_released(const T& input) const { return just_released_.contains(input); }

  [[nodiscard]] const Set& get_pressed() const { return pressed_; }
  [[nodiscard]] const Set& get_just_pressed() const { return just_pressed_; }
  [[nodiscard]] const Set& get_just_released() const { return just_released_; }

  friend bool operator==(const ButtonInput&, const ButtonInput&) = default;

 private:
  friend struct ButtonInputFields<T>;

  Set pressed_;
  Set just_pressed_;
  Set just_released_;
};

}  // namespace kelvra_input::button_input

namespace kelvra_input {
using button_input::ButtonInput;
}  // namespace kelvra_input
