#pragma once

// Cursor shapes and grab modes of a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::event_loop {

// The system cursor shapes, in the engine's order, so that a shape passes by its ordinal.
// clang-format off
#define PLATFORM_EVENT_LOOP_CURSOR_ICONS(X) \
  X(Default) X(ContextMenu) X(Help) X(Pointer) X(Progress) X(Wait) X(Cell) X(Crosshair) X(Text) \
  X(VerticalText) X(Alias) X(Copy) X(Move) X(NoDrop) X(NotAllowed) X(Grab) X(Grabbing) X(EResize) \
  X(NResize) X(NeResize) X(NwResize) X(SResize) X(SeResize) X(SwResize) X(WResize) X(EwResize) \
  X(NsResize) X(NeswResize) X(NwseResize) X(ColResize) X(RowResize) X(AllScroll) X(ZoomIn) X(ZoomOut)
// clang-format on

#define PLATFORM_EVENT_LOOP_ENUMERATOR(NAME) NAME,
enum class CursorIcon : std::uint8_t { PLATFORM_EVENT_LOOP_CURSOR_ICONS(PLATFORM_EVENT_LOOP_ENUMERATOR) };
#undef PLATFORM_EVENT_LOOP_ENUMERATOR

inline constexpr std::size_t CURSOR_ICON_COUNT = 34;

std::string_view cursor_icon_name(CursorIcon icon);

enum class CursorGrabMode : std::uint8_t {
  None,      // the cursor moves freely
  Confined,  // the cursor stays inside the window
  Locked,    // the cursor stays in place; motion arrives as raw deltas
};

std::string_view cursor_grab_mode_name(CursorGrabMode mode);

}  // namespace platform::event_loop
