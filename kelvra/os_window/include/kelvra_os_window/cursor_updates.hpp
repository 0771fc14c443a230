#pragma once

// How a window's cursor settings reach its OS window.
//
// Module kelvra_os_window::cursor, the cursor shape, in two stages that meet in the world:
// - `update_cursors`, a system in `Last`, turns each added or changed `CursorIcon` of a window into a
//   `PendingCursor` on that entity; `on_remove_cursor_icon` asks for the `Default` shape again when
//   the `CursorIcon` goes.
// - `apply_pending_cursors`, the runner's step right after each app update on the main thread, hands
//   every pending shape to the OS window of its entity and empties it. An entity without an OS window
//   keeps its pending shape, which is tried again after every update.
//
// Module kelvra_os_window::system, the cursor options:
// - `changed_cursor_options`, a main-thread system in `Last`, pushes changed `CursorOptions` to the OS
//   window and records in `CachedCursorOptions` what the OS window now holds; a grab mode or hit test
//   the OS refuses is set back in `CursorOptions` to the cached value, without marking it changed.

#include "kelvra_os_window/os_windows.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_window/cursor.hpp>
#include <kelvra_window/window/window.hpp>

#include <optional>
#include <tuple>

namespace kelvra_os_window::cursor {

// The cursor shape waiting to be set on the entity's OS window; none when nothing is pending.
// Inserted by `update_cursors` and `on_remove_cursor_icon`, emptied by `apply_pending_cursors`.
struct PendingCursor {
  std::optional<kelvra_window::cursor::SystemCursorIcon> icon;
};

// For every window whose `CursorIcon` was added or changed since the last run (writing the same
// value counts), queues the insertion of a `PendingCursor` holding its shape, replacing a pending
// one. On the first run every `CursorIcon` counts as changed.
void update_cursors(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Ref<kelvra_window::cursor::CursorIcon>>,
                      kelvra_ecs::With<kelvra_window::window::Window>>
        cursors);

// Observer of the removal of `CursorIcon` (also by despawning): queues a `PendingCursor` holding
// `Default` on the entity, which does nothing when the entity is gone by then.
void on_remove_cursor_icon(kelvra_ecs::On<kelvra_ecs::Remove, kelvra_window::cursor::CursorIcon> removed,
                           kelvra_ecs::Commands commands);

// Takes the shape out of every `PendingCursor` whose entity has an OS window, leaving it empty (and
// marked changed), and sets it as that OS window's cursor. Entities without an OS window keep their
// pending shape. Called on the main thread between app updates; the registry must not be borrowed
// exclusively.
void apply_pending_cursors(kelvra_ecs::World& world);

}  // namespace kelvra_os_window::cursor

namespace kelvra_os_window::system {

// For each window whose `CursorOptions` was added or written since the last run and that has an OS
// window: applies the grab mode (always, through `attempt_grab`), then the visibility and the hit
// test when they differ from the cache. What the OS accepts is written to `CachedCursorOptions`; a
// refused grab mode or hit test is logged ("Could not set cursor grab mode for window {}: {}",
// "Could not set cursor hit test for window {}: {}") and set back in `CursorOptions` to the cached
// value without marking it changed, so it is not requested again until the options change again.
// Entities without an OS window are left alone, cache included.
void changed_cursor_options(
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_window::window::Window&,
                                 kelvra_ecs::Mut<kelvra_window::window::CursorOptions>,
                                 kelvra_ecs::Mut<os_windows::CachedCursorOptions>>,
                      kelvra_ecs::Changed<kelvra_window::window::CursorOptions>>
        changed,
    kelvra_ecs::NonSendMarker);

}  // namespace kelvra_os_window::system
