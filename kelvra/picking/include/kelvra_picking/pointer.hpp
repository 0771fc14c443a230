#pragma once

// The pointer types, module kelvra_picking::pointer: which pointer (`PointerId`), where it is
// (`PointerLocation`, `Location`), which buttons it holds (`PointerPress`), what lies under it
// (`PointerInteraction`) and the actions it reports (`PointerInput`, `PointerAction`, with
// `PointerButton` and `PressDirection`). Nothing here fills them: they are written through the
// world or through reflection. An entity that receives a `PointerId` also receives the location,
// press and interaction components it lacks, each with its default.
// Reflection: kelvra_picking/reflect/pointer.hpp.

#include "kelvra_picking/backend/hit_data.hpp"
#include "kelvra_picking/debug_result.hpp"

#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <kelvra_input/mouse.hpp>

#include <platform/base/uuid.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace kelvra_picking::pointer {

namespace pointer_id {
struct Mouse {
  friend bool operator==(const Mouse&, const Mouse&) = default;
};
struct Touch {
  // The touch id. `unsigned long long` is the reflected "u64".
  unsigned long long field0 = 0;
  friend bool operator==(const Touch&, const Touch&) = default;
};
struct Custom {
  platform::base::Uuid field0;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace pointer_id

// One pointer: the mouse, one touch by its id, or a pointer identified by a UUID. The default is
// the mouse. Equal when the variant and the payload are equal; the hash feeds the variant index,
// then the payload. Printed "Mouse", "Touch(42)" or "Custom(<hyphenated UUID>)".
// As a component it requires `PointerLocation`, `PointerPress` and `PointerInteraction`, in this
// order, each built by its default.
struct PointerId : std::variant<pointer_id::Mouse, pointer_id::Touch, pointer_id::Custom> {
  using Mouse = pointer_id::Mouse;
  using Touch = pointer_id::Touch;
  using Custom = pointer_id::Custom;
  using variant::variant;
  PointerId() noexcept : variant(Mouse{}) {}

  [[nodiscard]] static PointerId touch(unsigned long long id) noexcept { return PointerId(Touch{id}); }
  [[nodiscard]] static PointerId custom(platform::base::Uuid id) noexcept { return PointerId(Custom{id}); }

  [[nodiscard]] bool is_mouse() const noexcept { return index() == 0; }
  [[nodiscard]] bool is_touch() const noexcept { return index() == 1; }
  [[nodiscard]] bool is_custom() const noexcept { return index() == 2; }

  friend bool operator==(const PointerId& a, const PointerId& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  void reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const;
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointerId>();
  }
};

// A point on a render target. Equal when the targets are equal and both coordinates compare equal
// as floats. Copying one whose target is an image held by a strong handle shares that handle.
struct Location {
  kelvra_camera::camera::NormalizedRenderTarget target;
  vecmath::Vec2 position;

  friend bool operator==(const Location& a, const Location& b) noexcept {
    return a.target == b.target && a.position.x == b.position.x && a.position.y == b.position.y;
  }
  // "Location { target: ..., position: Vec2(1.0, 2.0) }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Where a pointer is; no location by default. Reflection sees no field: the location is kept out
// of it, while equality and the debug form include it.
struct PointerLocation {
  std::optional<Location> location;

  friend bool operator==(const PointerLocation&, const PointerLocation&) = default;
  // "PointerLocation { location: None }" or "PointerLocation { location: Some(Location { ... }) }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointerLocation>();
  }
};

// Which buttons of a pointer are held; none by default.
struct PointerPress {
  bool primary = false;
  bool secondary = false;
  bool middle = false;

  friend bool operator==(const PointerPress&, const PointerPress&) = default;
  // "PointerPress { primary: true, secondary: false, middle: false }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointerPress>();
  }
};

// One button of a pointer. Stored value = reflected variant index.
enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2 };

// The direction of a button change. Stored value = reflected variant index.
enum class PressDirection : std::uint8_t { Pressed = 0, Released = 1 };

// The entities under a pointer with the hits that found them, in the order they were stored; an
// empty list by default. Compared by reflection, field by field; printed
// "PointerInteraction { sorted_entities: [...] }".
struct PointerInteraction {
  backend::EntityHits sorted_entities;

  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PointerInteraction>();
  }
};

namespace pointer_action {
struct Press {
  PointerButton field0 = PointerButton::Primary;
};
struct Release {
  PointerButton field0 = PointerButton::Primary;
};
struct Move {
  vecmath::Vec2 delta;
};
struct Scroll {
  kelvra_input::mouse::MouseScrollUnit unit = kelvra_input::mouse::MouseScrollUnit::Line;
  float x = 0.0F;
  float y = 0.0F;
};
struct Cancel {};
}  // namespace pointer_action

// What a pointer did: a button went down or up, it moved by `delta`, it scrolled by `x` and `y`
// in `unit`, or its action was cancelled. Compared, hashed and printed by reflection.
struct PointerAction : std::variant<pointer_action::Press, pointer_action::Release, pointer_action::Move,
                                    pointer_action::Scroll, pointer_action::Cancel> {
  using Press = pointer_action::Press;
  using Release = pointer_action::Release;
  using Move = pointer_action::Move;
  using Scroll = pointer_action::Scroll;
  using Cancel = pointer_action::Cancel;
  using variant::variant;
};

// One input action of one pointer; a reflected value only. Compared and printed by reflection.
struct PointerInput {
  PointerId pointer_id;
  Location location;
  PointerAction action;
};

}  // namespace kelvra_picking::pointer
