// Names and text forms of the event loop's values.

#include "platform/event_loop/cursor.hpp"
#include "platform/event_loop/error.hpp"
#include "platform/event_loop/event.hpp"
#include "platform/event_loop/keyboard.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <type_traits>

namespace platform::event_loop {

namespace {

// Turns keys, cursors, errors and window events into text. The name tables are built by expanding
// the key, named-key and cursor lists through this macro, which makes a string of each entry, and
// the public name functions index them by enumerator value. `debug_string` picks a form by the
// event's type and leaves nested values to the small text helpers above it, which in turn use the
// name functions. Nothing here keeps state, and values outside an enumeration mostly come out as
// "?".
#define PLATFORM_EVENT_LOOP_NAME(NAME) #NAME,
// Entry i is read as the name of the code with value i, so the list must stay in the order of the
// enumerators. A list longer than the count does not compile; a shorter one would leave empty
// names at the end.
constexpr std::array<std::string_view, KEY_CODE_COUNT> key_code_names = {
    PLATFORM_EVENT_LOOP_KEY_CODES(PLATFORM_EVENT_LOOP_NAME)};
constexpr std::array<std::string_view, NAMED_KEY_COUNT> named_key_names = {
    PLATFORM_EVENT_LOOP_NAMED_KEYS(PLATFORM_EVENT_LOOP_NAME)};
constexpr std::array<std::string_view, CURSOR_ICON_COUNT> cursor_icon_names = {
    PLATFORM_EVENT_LOOP_CURSOR_ICONS(PLATFORM_EVENT_LOOP_NAME)};
#undef PLATFORM_EVENT_LOOP_NAME

// The switch has no default, so a compiler can warn about an enumerator without a name; the "?"
// after it serves values outside the enumeration.
std::string_view phase_name(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Started:
      return "Started";
    case TouchPhase::Moved:
      return "Moved";
    case TouchPhase::Ended:
      return "Ended";
    case TouchPhase::Cancelled:
      return "Cancelled";
  }
  return "?";
}

std::string_view state_name(ElementState state) {
  return state == ElementState::Pressed ? "Pressed" : "Released";
}

// The number is shown for `Other` alone, where the kind does not tell the button: a button field
// of 8 gives "Other(8)".
std::string button_text(const MouseButton& button) {
  switch (button.kind) {
    case MouseButtonKind::Left:
      return "Left";
    case MouseButtonKind::Right:
      return "Right";
    case MouseButtonKind::Middle:
      return "Middle";
    case MouseButtonKind::Back:
      return "Back";
    case MouseButtonKind::Forward:
      return "Forward";
    case MouseButtonKind::Other:
      return fmt::format("Other({})", button.other);
  }
  return "?";
}

// A known key gives its bare name. A native one gives its kind and number, so a kind of value 4
// with code 38 becomes "Unidentified(Xkb(38))".
std::string physical_key_text(const PhysicalKey& key) {
  if (const auto* code = std::get_if<KeyCode>(&key)) return std::string(key_code_name(*code));
  const auto& native = std::get<NativeKeyCode>(key);
  // Indexed by the numeric value of `Kind`, so the order here must follow that enumeration, and a
  // new kind needs an entry here too.
  constexpr std::array<std::string_view, 5> kinds = {"Unidentified", "Android", "MacOS", "Windows", "Xkb"};
  // Returned before the table is used, because this kind is shown without a code.
  if (native.kind == NativeKeyCode::Kind::Unidentified) return "Unidentified(Unidentified)";
  return fmt::format("Unidentified({}({}))", kinds[static_cast<std::size_t>(native.kind)], native.code);
}

// Typed text goes through `{:?}`, which quotes and escapes it, so a key that types a line break
// still gives one line of output: Character("\n").
std::string logical_key_text(const LogicalKey& key) {
  if (const auto* named = std::get_if<NamedKey>(&key))
    return fmt::format("Named({})", named_key_name(*named));
  if (const auto* character = std::get_if<CharacterKey>(&key))
    return fmt::format("Character({:?})", character->text);
  if (const auto* dead = std::get_if<DeadKey>(&key)) {
    // A dead key may not know its accent. When it does, the code point is padded to at least four
    // hex digits: 0x301 gives "Dead(Some(U+0301))".
    if (!dead->character) return "Dead(None)";
    return fmt::format("Dead(Some(U+{:04X}))", static_cast<std::uint32_t>(*dead->character));
  }
  const auto& native = std::get<NativeKey>(key);
  // Web keys are identified by a string, which is quoted; the other kinds print their number
  // without naming the kind.
  if (native.kind == NativeKey::Kind::Web) return fmt::format("Unidentified(Web({:?}))", native.name);
  return fmt::format("Unidentified({})", native.code);
}

// Keeps the unit visible, since the same pair of numbers means something different in lines and in
// pixels.
std::string delta_text(const MouseScrollDelta& delta) {
  if (const auto* lines = std::get_if<LineDelta>(&delta))
    return fmt::format("LineDelta({}, {})", lines->x, lines->y);
  const auto& pixels = std::get<PixelDelta>(delta);
  return fmt::format("PixelDelta({}, {})", pixels.delta.x, pixels.delta.y);
}

// The three simpler states are tested first, so the final `std::get` can hold nothing but a
// preedit.
std::string ime_text(const Ime& ime) {
  if (std::holds_alternative<ime::Enabled>(ime)) return "Enabled";
  if (std::holds_alternative<ime::Disabled>(ime)) return "Disabled";
  if (const auto* commit = std::get_if<ime::Commit>(&ime)) return fmt::format("Commit({:?})", commit->text);
  const auto& preedit = std::get<ime::Preedit>(ime);
  // No cursor is told apart from a cursor at the start: the first prints None, the second Some((0,
  // 0)).
  if (!preedit.cursor) return fmt::format("Preedit({:?}, None)", preedit.text);
  return fmt::format("Preedit({:?}, Some(({}, {})))", preedit.text, preedit.cursor->first,
                     preedit.cursor->second);
}

}  // namespace

// The bound check covers values cast from a number outside the list, which would otherwise read
// past the table. The view points into static storage and stays valid for the life of the program.
std::string_view key_code_name(KeyCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < key_code_names.size() ? key_code_names[i] : std::string_view("?");
}

std::string_view named_key_name(NamedKey key) {
  const auto i = static_cast<std::size_t>(key);
  return i < named_key_names.size() ? named_key_names[i] : std::string_view("?");
}

// Works as `key_code_name` does, on the cursor table.
std::string_view cursor_icon_name(CursorIcon icon) {
  const auto i = static_cast<std::size_t>(icon);
  return i < cursor_icon_names.size() ? cursor_icon_names[i] : std::string_view("?");
}

std::string_view cursor_grab_mode_name(CursorGrabMode mode) {
  switch (mode) {
    case CursorGrabMode::None:
      return "None";
    case CursorGrabMode::Confined:
      return "Confined";
    case CursorGrabMode::Locked:
      return "Locked";
  }
  return "?";
}

// Every kind other than `NotSupported` is worded as an OS error, so a new kind would take that
// wording unless it gets its own branch.
std::string Error::to_string() const {
  if (kind == Kind::NotSupported) return fmt::format("the requested operation is not supported: {}", message);
  return fmt::format("os error: {}", message);
}

// The visitor is one generic lambda, instantiated once per event type; `if constexpr` keeps just
// the matching branch, which is why each branch can name fields the other types lack. Doubled
// braces in the formats print as single ones: a 320 by 240 resize gives "Resized { width: 320,
// height: 240 }".
std::string debug_string(const WindowEvent& event) {
  namespace we = window_event;
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          return fmt::format("Resized {{ width: {}, height: {} }}", e.size.width, e.size.height);
        } else if constexpr (std::is_same_v<E, we::Moved>) {
          return fmt::format("Moved {{ x: {}, y: {} }}", e.position.x, e.position.y);
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          return "CloseRequested";
        } else if constexpr (std::is_same_v<E, we::Destroyed>) {
          return "Destroyed";
        } else if constexpr (std::is_same_v<E, we::DroppedFile>) {
          return fmt::format("DroppedFile({:?})", e.path);
        } else if constexpr (std::is_same_v<E, we::HoveredFile>) {
          return fmt::format("HoveredFile({:?})", e.path);
        } else if constexpr (std::is_same_v<E, we::HoveredFileCancelled>) {
          return "HoveredFileCancelled";
        } else if constexpr (std::is_same_v<E, we::Focused>) {
          return fmt::format("Focused({})", e.focused);
        } else if constexpr (std::is_same_v<E, we::KeyboardInput>) {
          // Text is wrapped as Some("a") or None, so a key that typed nothing differs from one
          // with an empty string.
          return fmt::format(
              "KeyboardInput {{ physical_key: {}, logical_key: {}, text: {}, state: {}, repeat: {}, "
              "is_synthetic: {} }}",
              physical_key_text(e.event.physical_key), logical_key_text(e.event.logical_key),
              e.event.text ? fmt::format("Some({:?})", *e.event.text) : std::string("None"),
              state_name(e.event.state), e.event.repeat, e.is_synthetic);
        } else if constexpr (std::is_same_v<E, we::ModifiersChanged>) {
          // Prints the raw bit set in hex with its prefix: bits of 5 give "ModifiersChanged(0x5)".
          return fmt::format("ModifiersChanged({:#x})", e.modifiers.bits);
        } else if constexpr (std::is_same_v<E, we::ImeEvent>) {
          return fmt::format("Ime({})", ime_text(e.ime));
        } else if constexpr (std::is_same_v<E, we::CursorMoved>) {
          return fmt::format("CursorMoved {{ x: {}, y: {} }}", e.position.x, e.position.y);
        } else if constexpr (std::is_same_v<E, we::CursorEntered>) {
          return "CursorEntered";
        } else if constexpr (std::is_same_v<E, we::CursorLeft>) {
          return "CursorLeft";
        } else if constexpr (std::is_same_v<E, we::MouseWheel>) {
          return fmt::format("MouseWheel({}, {})", delta_text(e.delta), phase_name(e.phase));
        } else if constexpr (std::is_same_v<E, we::MouseInput>) {
          return fmt::format("MouseInput({}, {})", state_name(e.state), button_text(e.button));
        } else if constexpr (std::is_same_v<E, we::PinchGesture>) {
          return fmt::format("PinchGesture({}, {})", e.delta, phase_name(e.phase));
        } else if constexpr (std::is_same_v<E, we::PanGesture>) {
          return fmt::format("PanGesture({}, {}, {})", e.delta.x, e.delta.y, phase_name(e.phase));
        } else if constexpr (std::is_same_v<E, we::DoubleTapGesture>) {
          return "DoubleTapGesture";
        } else if constexpr (std::is_same_v<E, we::RotationGesture>) {
          return fmt::format("RotationGesture({}, {})", e.delta, phase_name(e.phase));
        } else if constexpr (std::is_same_v<E, we::TouchpadPressure>) {
          return fmt::format("TouchpadPressure({}, {})", e.pressure, e.stage);
        } else if constexpr (std::is_same_v<E, we::AxisMotion>) {
          return fmt::format("AxisMotion({}, {})", e.axis, e.value);
        } else if constexpr (std::is_same_v<E, we::Touch>) {
          return fmt::format("Touch {{ id: {}, phase: {}, x: {}, y: {} }}", e.id, phase_name(e.phase),
                             e.location.x, e.location.y);
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged>) {
          return fmt::format("ScaleFactorChanged({})", e.scale_factor);
        } else if constexpr (std::is_same_v<E, we::ThemeChanged>) {
          return e.theme == Theme::Light ? "ThemeChanged(Light)" : "ThemeChanged(Dark)";
        } else if constexpr (std::is_same_v<E, we::Occluded>) {
          return fmt::format("Occluded({})", e.occluded);
        } else if constexpr (std::is_same_v<E, we::RedrawRequested>) {
          return "RedrawRequested";
        } else {
          // Takes whatever type has no branch above. A newly added event lands here and compiles
          // only if it has a `serial`, so give it a branch of its own before this one.
          return fmt::format("ActivationTokenDone({})", e.serial);
        }
      },
      event);
}

}  // namespace platform::event_loop
