#pragma once

// The window life-cycle systems of module kelvra_window::system: closing a window on request, and
// ending the app when the windows are gone. `WindowPlugin` adds `close_when_requested` to `Update`
// and one of the exit systems to `PostUpdate`.

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/window/components.hpp"
#include "kelvra_window/window/window.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <string_view>
#include <tuple>

namespace kelvra_window::system {

inline constexpr std::string_view LOG_TARGET = "kelvra_window::system";

// Writes a success `AppExit`, with the info line "No windows are open, exiting", on every run in
// which no entity has a `Window`. Entities the default query filters hide do not count.
void exit_on_all_closed(kelvra_ecs::MessageWriter<kelvra_app::AppExit> app_exit,
                        kelvra_ecs::Query<const window::Window&> windows);

// As `exit_on_all_closed` for the entity that has both `Window` and `PrimaryWindow`, with the info
// line "Primary window was closed, exiting".
void exit_on_primary_closed(
    kelvra_ecs::MessageWriter<kelvra_app::AppExit> app_exit,
    kelvra_ecs::Query<std::tuple<>,
                      std::tuple<kelvra_ecs::With<window::Window>, kelvra_ecs::With<window::PrimaryWindow>>>
        windows);

// Closes a window in two runs: a close request marks its entity with `ClosingWindow`, and the next
// run despawns every marked entity. All through commands: this run's despawns are queued before its
// markers, and a marker for an entity that is gone is dropped without a word.
void close_when_requested(
    kelvra_ecs::Commands commands, kelvra_ecs::MessageReader<event::WindowCloseRequested> closed,
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<window::ClosingWindow>> closing);

}  // namespace kelvra_window::system
