// The mouse values' names, hashes and debug forms.

#include "kelvra_input/mouse.hpp"

#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/base/hash.hpp>

#include <array>

namespace kelvra_input::mouse {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;

// Gives mouse buttons their names and hashes, and the mouse messages and accumulated totals their
// debug text. Plain numbers and buttons are passed to the formatter directly, while vectors,
// states and windows go through the reflected form and scroll units through their name. The names
// in this table stand in the order of the button tags, which index it.
constexpr std::array<std::string_view, 6> MOUSE_BUTTON_VARIANT_NAMES{"Left", "Right",   "Middle",
                                                                     "Back", "Forward", "Other"};

// A field in its reflected debug form: vectors as "Vec2(1.0, 0.0)", entities as "3v0".
template <class V>
auto mouse_reflected_field(const V& value) {
  // Holds a reference to the field, so the callback must be used while the message is alive, as
  // the chains below do.
  return [&value](Formatter& out) { return kelvra_reflect::as_partial_reflect(value).debug(out); };
}

// The unit is captured by value, so this callback does not depend on the lifetime of the message.
auto mouse_unit_field(MouseScrollUnit unit) {
  return [unit](Formatter& out) { return out.write_str(mouse_scroll_unit_name(unit)); };
}

}  // namespace

std::string_view MouseButton::variant_name() const noexcept {
  // The remainder keeps the index inside the table for any tag value: 5 gives "Other", and a value
  // of 6 would wrap to "Left" instead of reading past the end.
  return MOUSE_BUTTON_VARIANT_NAMES[static_cast<std::size_t>(tag_) % MOUSE_BUTTON_VARIANT_NAMES.size()];
}

std::uint64_t MouseButton::fixed_hash() const noexcept {
  // The number counts only for Other. The remaining buttons hash by tag alone, so whatever number_
  // holds for them has no effect on the hash.
  const std::uint64_t tag = platform::base::hash_u64(static_cast<std::uint64_t>(tag_));
  return tag_ == Tag::Other ? platform::base::hash_combine(tag, number_) : tag;
}

DebugResult MouseButton::debug(Formatter& f) const {
  // A named button prints as its bare name, and Other with number 7 as Other(7).
  if (tag_ != Tag::Other) return f.write_str(variant_name());
  return f.debug_tuple("Other").field(number_).finish();
}

std::string_view mouse_scroll_unit_name(MouseScrollUnit unit) noexcept {
  // Whatever is not Pixel is named "Line", so a further unit would need its own case here.
  return unit == MouseScrollUnit::Pixel ? "Pixel" : "Line";
}

DebugResult MouseButtonInput::debug(Formatter& f) const {
  return f.debug_struct("MouseButtonInput")
      .field("button", button)
      .field_with("state", mouse_reflected_field(state))
      .field_with("window", mouse_reflected_field(window))
      .finish();
}

DebugResult MouseMotion::debug(Formatter& f) const {
  return f.debug_struct("MouseMotion").field_with("delta", mouse_reflected_field(delta)).finish();
}

DebugResult MouseWheel::debug(Formatter& f) const {
  return f.debug_struct("MouseWheel")
      .field_with("unit", mouse_unit_field(unit))
      .field("x", x)
      .field("y", y)
      .field_with("window", mouse_reflected_field(window))
      .finish();
}

DebugResult AccumulatedMouseMotion::debug(Formatter& f) const {
  return f.debug_struct("AccumulatedMouseMotion").field_with("delta", mouse_reflected_field(delta)).finish();
}

DebugResult AccumulatedMouseScroll::debug(Formatter& f) const {
  return f.debug_struct("AccumulatedMouseScroll")
      .field_with("unit", mouse_unit_field(unit))
      .field_with("delta", mouse_reflected_field(delta))
      .finish();
}

}  // namespace kelvra_input::mouse
