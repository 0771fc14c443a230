#include "kelvra_os_window/cursor_updates.hpp"

#include "kelvra_os_window/converters.hpp"

#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>

#include <utility>

namespace kelvra_os_window::cursor {

using kelvra_ecs::Entity;
using kelvra_window::cursor::CursorIcon;
using kelvra_window::cursor::SystemCursorIcon;

void update_cursors(kelvra_ecs::Commands commands,
                    kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Ref<CursorIcon>>,
                                      kelvra_ecs::With<kelvra_window::window::Window>>
                        cursors) {
  for (auto [entity, icon] : cursors.iter()) {
    if (!icon.is_changed()) continue;
    const SystemCursorIcon shape = std::get<CursorIcon::System>(*icon).field0;
    commands.entity(entity).insert(PendingCursor{shape});
  }
}

void on_remove_cursor_icon(kelvra_ecs::On<kelvra_ecs::Remove, CursorIcon> removed,
                           kelvra_ecs::Commands commands) {
  commands.entity(removed.entity()).try_insert(PendingCursor{SystemCursorIcon::Default});
}

void apply_pending_cursors(kelvra_ecs::World& world) {
  using Pending = kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Mut<PendingCursor>>,
                                    kelvra_ecs::Changed<PendingCursor>>;
  // A fresh state each time: its last run lies as far back as change detection reaches, so every
  // pending cursor is examined, also one left waiting for its OS window on an earlier pass.
  kelvra_ecs::SystemState<Pending> state(world);
  auto [pending] = state.get(world);
  const os_windows::OsWindowsSharedBorrow os_windows;
  for (auto [entity, cursor] : pending.iter()) {
    const os_windows::WindowWrapper* window = os_windows->get_window(entity);
    if (window == nullptr) continue;
    if (const std::optional<SystemCursorIcon> shape = std::exchange(cursor->icon, std::nullopt)) {
      (*window)->set_cursor(converters::convert_system_cursor_icon(*shape));
    }
  }
}

}  // namespace kelvra_os_window::cursor
