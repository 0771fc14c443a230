// The debug texts of the touch values.

#include "kelvra_input/touch.hpp"

#include "kelvra_input/reflect/touch.hpp"

#include <kelvra_reflect/debug.hpp>

#include <array>

namespace kelvra_input::touch {

namespace {

using kelvra_reflect::Formatter;

constexpr std::array<std::string_view, 4> TOUCH_PHASE_TEXTS{"Started", "Moved", "Ended", "Canceled"};

}  // namespace

// The enumerator's value is the index, so the texts must follow the order of the enum, and `phase`
// must be one of its four values, 0 to 3. The result views a literal and stays valid for the whole
// run.
std::string_view touch_phase_name(TouchPhase phase) {
  return TOUCH_PHASE_TEXTS[static_cast<std::size_t>(phase)];
}

TouchDebugResult ForceTouch::debug(Formatter& f) const {
  // `this` can be passed because `ForceTouch` is itself a `std::variant`.
  if (const auto* calibrated = std::get_if<Calibrated>(this)) {
    return f.debug_struct("Calibrated")
        .field("force", calibrated->force)
        .field("max_possible_force", calibrated->max_possible_force)
        .field("altitude_angle", calibrated->altitude_angle)
        .finish();
  }
  return f.debug_tuple("Normalized").field(std::get<Normalized>(*this).value).finish();
}

TouchDebugResult TouchInput::debug(Formatter& f) const {
  // The phase goes through `write_str` to appear as a bare word, without quotes. Position and
  // window are printed by their reflected debug operation.
  return f.debug_struct("TouchInput")
      .field_with("phase", [&](Formatter& out) { return out.write_str(touch_phase_name(phase)); })
      .field_with("position",
                  [&](Formatter& out) { return kelvra_reflect::as_partial_reflect(position).debug(out); })
      .field_with("window",
                  [&](Formatter& out) { return kelvra_reflect::as_partial_reflect(window).debug(out); })
      .field("force", force)
      .field("id", id)
      .finish();
}

}  // namespace kelvra_input::touch
