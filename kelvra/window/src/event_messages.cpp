// The window messages' debug texts, the path equality of the file messages, and the equality and
// debug text of `WindowEvent`.

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/event/window_event.hpp"

#include "event_names.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <array>
#include <string_view>
#include <utility>

namespace kelvra_window::event {

namespace {

using kelvra_reflect::Formatter;

// A field in its reflected debug form: entities as "3v1", vectors as "Vec2(1.0, 2.0)", paths as
// quoted bytes, the pre-edit cursor as "Some((1, 2))".
template <class V>
auto event_reflected_field(const V& value) {
  // The closure keeps a reference to the caller's value, not a copy, so it must run while that
  // value is alive. The debug methods below meet this by passing fields of the message itself and
  // calling finish in the same expression.
  return [&value](Formatter& out) { return kelvra_reflect::as_partial_reflect(value).debug(out); };
}

// "None", or "Some(Vec2(1.0, 2.0))".
auto event_optional_vec_field(const std::optional<vecmath::Vec2>& value) {
  // The optional is also held by reference and is tested only when the closure runs. A present
  // vector goes through the reflected form, so its text is the same as that of a plain vector
  // field.
  return [&value](Formatter& out) -> EventDebugResult {
    if (!value) return out.write_str("None");
    // The inner closure refers to the vector inside the optional; it is used up by finish within
    // this same statement.
    return out.debug_tuple("Some").field_with(event_reflected_field(*value)).finish();
  };
}

// The theme is captured by value because the parameter ends when this function returns; a
// reference to it would dangle by the time the formatter calls the closure. A value other than
// Dark prints as Light.
auto event_theme_field(WindowTheme theme) {
  return [theme](Formatter& out) { return out.write_str(theme == WindowTheme::Dark ? "Dark" : "Light"); };
}

// Shared body for the records and enum variants whose text holds the window alone. The name is
// passed in, so variants such as Enabled and HoveredFileCanceled print under their own variant
// name and not under that of the enum.
EventDebugResult event_window_record(Formatter& f, std::string_view name, const kelvra_ecs::Entity& window) {
  return f.debug_struct(name).field_with("window", event_reflected_field(window)).finish();
}

// Identical native text settles the answer at once. Otherwise the two paths are split into
// components and compared, so two paths with different text still count as equal when their
// component lists match.
bool event_same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() ||
         kelvra_reflect::path_components(a.native()) == kelvra_reflect::path_components(b.native());
}

// Position is the key: entry i must name alternative i of WindowEventVariant, since
// WindowEvent::debug looks it up with index(). The size comes from the variant, so too many names
// fail to compile, but a missing name leaves an empty string at the end and a swapped pair goes
// unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<WindowEventVariant>> WINDOW_EVENT_VARIANT_NAMES{
    "AppLifecycle",         "CursorEntered",
    "CursorLeft",           "CursorMoved",
    "FileDragAndDrop",      "Ime",
    "RequestRedraw",        "WindowBackendScaleFactorChanged",
    "WindowCloseRequested", "WindowCreated",
    "WindowDestroyed",      "WindowFocused",
    "WindowMoved",          "WindowOccluded",
    "WindowResized",        "WindowScaleFactorChanged",
    "WindowThemeChanged",   "MouseButtonInput",
    "MouseMotion",          "MouseWheel",
    "PinchGesture",         "RotationGesture",
    "DoubleTapGesture",     "PanGesture",
    "TouchInput",           "KeyboardInput",
    "KeyboardFocusLost",
};

// Indexed by the numeric value of AppLifecycle, so the order must follow the enumerators: value 2
// gives "WillSuspend".
constexpr std::array<std::string_view, 5> APP_LIFECYCLE_NAMES{"Idle", "Running", "WillSuspend", "Suspended",
                                                              "WillResume"};

}  // namespace

// ---- Records ----

EventDebugResult WindowCreated::debug(Formatter& f) const {
  return event_window_record(f, "WindowCreated", window);
}

EventDebugResult WindowResized::debug(Formatter& f) const {
  return f.debug_struct("WindowResized")
      .field_with("window", event_reflected_field(window))
      .field("width", width)
      .field("height", height)
      .finish();
}

EventDebugResult WindowMoved::debug(Formatter& f) const {
  return f.debug_struct("WindowMoved")
      .field_with("window", event_reflected_field(window))
      .field_with("position", event_reflected_field(position))
      .finish();
}

EventDebugResult WindowCloseRequested::debug(Formatter& f) const {
  return event_window_record(f, "WindowCloseRequested", window);
}
EventDebugResult WindowClosing::debug(Formatter& f) const {
  return event_window_record(f, "WindowClosing", window);
}
EventDebugResult WindowClosed::debug(Formatter& f) const {
  return event_window_record(f, "WindowClosed", window);
}
EventDebugResult WindowDestroyed::debug(Formatter& f) const {
  return event_window_record(f, "WindowDestroyed", window);
}
EventDebugResult RequestRedraw::debug(Formatter& f) const { return f.write_str("RequestRedraw"); }

EventDebugResult CursorMoved::debug(Formatter& f) const {
  // The position is always written, while delta prints as "None" when there is no earlier position
  // to compare with or no difference was stored.
  return f.debug_struct("CursorMoved")
      .field_with("window", event_reflected_field(window))
      .field_with("position", event_reflected_field(position))
      .field_with("delta", event_optional_vec_field(delta))
      .finish();
}

EventDebugResult CursorEntered::debug(Formatter& f) const {
  return event_window_record(f, "CursorEntered", window);
}
EventDebugResult CursorLeft::debug(Formatter& f) const {
  return event_window_record(f, "CursorLeft", window);
}

EventDebugResult WindowFocused::debug(Formatter& f) const {
  return f.debug_struct("WindowFocused")
      .field_with("window", event_reflected_field(window))
      .field("focused", focused)
      .finish();
}

EventDebugResult WindowOccluded::debug(Formatter& f) const {
  return f.debug_struct("WindowOccluded")
      .field_with("window", event_reflected_field(window))
      .field("occluded", occluded)
      .finish();
}

EventDebugResult WindowScaleFactorChanged::debug(Formatter& f) const {
  return f.debug_struct("WindowScaleFactorChanged")
      .field_with("window", event_reflected_field(window))
      .field("scale_factor", scale_factor)
      .finish();
}

EventDebugResult WindowBackendScaleFactorChanged::debug(Formatter& f) const {
  return f.debug_struct("WindowBackendScaleFactorChanged")
      .field_with("window", event_reflected_field(window))
      .field("scale_factor", scale_factor)
      .finish();
}

EventDebugResult WindowThemeChanged::debug(Formatter& f) const {
  return f.debug_struct("WindowThemeChanged")
      .field_with("window", event_reflected_field(window))
      .field_with("theme", event_theme_field(theme))
      .finish();
}

// ---- Enums ----

EventDebugResult Ime::debug(Formatter& f) const {
  // Ime is itself a std::variant, so index() picks the alternative: 0 Preedit, 1 Commit, 2
  // Enabled, 3 Disabled. The order of the alternatives and these numbers must change together. The
  // default branch reads alternative 3, so with any other index std::get would throw
  // std::bad_variant_access.
  switch (index()) {
    case 0: {
      const Preedit& v = std::get<0>(*this);
      return f.debug_struct("Preedit")
          .field_with("window", event_reflected_field(v.window))
          .field("value", v.value)
          .field_with("cursor", event_reflected_field(v.cursor))
          .finish();
    }
    case 1: {
      const Commit& v = std::get<1>(*this);
      return f.debug_struct("Commit")
          .field_with("window", event_reflected_field(v.window))
          .field("value", v.value)
          .finish();
    }
    case 2:
      return event_window_record(f, "Enabled", std::get<2>(*this).window);
    default:
      return event_window_record(f, "Disabled", std::get<3>(*this).window);
  }
}

namespace file_drag_and_drop {

// Paths go through event_same_path instead of the path type's own comparison, and the windows are
// compared first, so the path work is skipped when they differ.
bool operator==(const DroppedFile& a, const DroppedFile& b) {
  return a.window == b.window && event_same_path(a.path_buf, b.path_buf);
}
bool operator==(const HoveredFile& a, const HoveredFile& b) {
  return a.window == b.window && event_same_path(a.path_buf, b.path_buf);
}

}  // namespace file_drag_and_drop

EventDebugResult FileDragAndDrop::debug(Formatter& f) const {
  // Generic over the two alternatives that have both a window and a path_buf. The cancelled hover
  // has no path, so it takes the window-only record in the default branch.
  const auto file_record = [&f](std::string_view name, const auto& v) {
    return f.debug_struct(name)
        .field_with("window", event_reflected_field(v.window))
        .field_with("path_buf", event_reflected_field(v.path_buf))
        .finish();
  };
  switch (index()) {
    case 0:
      return file_record("DroppedFile", std::get<0>(*this));
    case 1:
      return file_record("HoveredFile", std::get<1>(*this));
    default:
      return event_window_record(f, "HoveredFileCanceled", std::get<2>(*this).window);
  }
}

// ---- WindowEvent ----

bool operator==(const WindowEvent& a, const WindowEvent& b) {
  // Both sides are cast to the std::variant base so that the variant's own comparison runs;
  // comparing them as WindowEvent would select this operator again and recurse without end. The
  // result is true only when both hold the same alternative with equal payloads.
  return static_cast<const WindowEventVariant&>(a) == static_cast<const WindowEventVariant&>(b);
}

EventDebugResult WindowEvent::debug(Formatter& f) const {
  return std::visit(
      [&](const auto& payload) -> EventDebugResult {
        using P = std::remove_cvref_t<decltype(payload)>;
        // The variant name wraps the payload's own text, so a created window prints its name
        // twice: WindowCreated as the outer tuple and WindowCreated again as the record inside it.
        return f.debug_tuple(WINDOW_EVENT_VARIANT_NAMES[index()])
            .field_with([&payload](Formatter& out) -> EventDebugResult {
              // AppLifecycle is a plain enum and has no debug method, so the choice is made at
              // compile time; an ordinary if would also try to compile payload.debug for it and
              // fail.
              if constexpr (std::is_same_v<P, AppLifecycle>) {
                return out.write_str(event_reflect::app_lifecycle_name(payload));
              } else {
                return payload.debug(out);
              }
            })
            .finish();
      },
      static_cast<const WindowEventVariant&>(*this));
}

namespace event_reflect {

std::string_view app_lifecycle_name(AppLifecycle value) {
  // The remainder keeps the lookup inside the array. Values 0 to 4 map to themselves, and a value
  // of 5 would wrap around to "Idle".
  return APP_LIFECYCLE_NAMES[static_cast<std::size_t>(value) % APP_LIFECYCLE_NAMES.size()];
}

std::string_view window_event_variant_name(std::size_t index) {
  // The same wrap applies here: an index equal to the number of names gives "AppLifecycle" again,
  // so callers that need to detect a bad index must check it themselves.
  return WINDOW_EVENT_VARIANT_NAMES[index % WINDOW_EVENT_VARIANT_NAMES.size()];
}

}  // namespace event_reflect

}  // namespace kelvra_window::event
