#pragma once

// Touch input: the message `TouchInput` (one event of one contact on a touch surface), its phase
// `TouchPhase`, the optional force reading `ForceTouch`, the tracked contact `Touch` and the
// resource `Touches` that holds every contact by id. The system that folds the messages into
// `Touches` is in touch_system.hpp; reflection of the three message types in reflect/touch.hpp.

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::touch {

using TouchDebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// What happened to a contact. The value is the variant index.
enum class TouchPhase : std::uint8_t {
  Started = 0,
  Moved = 1,
  Ended = 2,
  Canceled = 3,
};

// "Started", "Moved", "Ended" or "Canceled".
std::string_view touch_phase_name(TouchPhase phase);

namespace force_touch {

// A force measured by the device, with the largest force it can report and, when the device gives
// one, the altitude angle.
struct Calibrated {
  double force = 0.0;
  double max_possible_force = 0.0;
  std::optional<double> altitude_angle;

  friend bool operator==(const Calibrated&, const Calibrated&) = default;
};

// A force the operating system has already normalised.
struct Normalized {
  double value = 0.0;

  friend bool operator==(const Normalized&, const Normalized&) = default;
};

}  // namespace force_touch

// The force reading of a touch event, copied unchanged from the operating system. Equal when the
// variant and every field are equal as floats (a NaN is never equal). Not hashed.
struct ForceTouch : std::variant<force_touch::Calibrated, force_touch::Normalized> {
  using Calibrated = force_touch::Calibrated;
  using Normalized = force_touch::Normalized;
  using variant::variant;

  friend bool operator==(const ForceTouch& a, const ForceTouch& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  // "Calibrated { force: 1.0, max_possible_force: 2.0, altitude_angle: None }" or "Normalized(0.5)".
  TouchDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// One event of one contact: it began, moved, ended or was cancelled. `position` is in logical
// pixels of `window`; `id` is the same for every event of one contact. Equal when all five fields
// are equal (floats as floats); not hashed.
struct TouchInput {
  TouchPhase phase;
  vecmath::Vec2 position;
  kelvra_ecs::Entity window;
  std::optional<ForceTouch> force;
  // 64 bits, as the reflected u64 (unsigned long long, not the platform's std::uint64_t).
  unsigned long long id;

  friend bool operator==(const TouchInput&, const TouchInput&) = default;
  // "TouchInput { phase: Started, position: Vec2(1.0, 2.0), window: 0v0, force: None, id: 7 }".
  TouchDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// One tracked contact: where it began, where it stood when the latest run with touch messages
// began, and where it is now, each with its force.
struct Touch {
  unsigned long long id = 0;
  vecmath::Vec2 start_position{0.0F, 0.0F};
  std::optional<ForceTouch> start_force;
  vecmath::Vec2 previous_position{0.0F, 0.0F};
  std::optional<ForceTouch> previous_force;
  vecmath::Vec2 position{0.0F, 0.0F};
  std::optional<ForceTouch> force;

  // The message's id, its position in all three positions and its force in all three forces.
  [[nodiscard]] static Touch from_input(const TouchInput& input) {
    return Touch{input.id,    input.position, input.force, input.position,
                 input.force, input.position, input.force};
  }

  friend bool operator==(const Touch&, const Touch&) = default;
};

// The contacts of the application by id. `pressed` holds every contact that is down;
// `just_pressed`, `just_released` and `just_canceled` the contacts that began, ended or were
// cancelled during the messages of the touch system's latest run. A key is always the `id` of the
// record stored under it.
struct Touches {
  using Map = platform::base::HashMap<unsigned long long, Touch>;

  Map pressed;
  Map just_pressed;
  Map just_released;
  Map just_canceled;
};

}  // namespace kelvra_input::touch

namespace kelvra_input {
using touch::ForceTouch;
using touch::Touch;
using touch::Touches;
using touch::TouchInput;
using touch::TouchPhase;
}  // namespace kelvra_input
