/*
 * Carries edited cursor options of a window entity over to its OS window. The query yields the
 * entities whose CursorOptions changed, and CachedCursorOptions serves as the record of what was
 * last applied. A setting goes into the cache once applied; a refused grab or hit test goes the
 * other way, from the cache back into the component, so that the two agree again.
 */
#include "kelvra_os_window/cursor_updates.hpp"
#include "kelvra_os_window/system.hpp"

#include <kelvra_ecs/query/query_param.hpp>
#include <platform/log/log.hpp>

namespace kelvra_os_window::system {

using kelvra_ecs::Entity;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::Window;
using os_windows::CachedCursorOptions;

void changed_cursor_options(
    kelvra_ecs::Query<std::tuple<Entity, const Window&, kelvra_ecs::Mut<CursorOptions>,
                                 kelvra_ecs::Mut<CachedCursorOptions>>,
                      kelvra_ecs::Changed<CursorOptions>>
        changed,
    kelvra_ecs::NonSendMarker) {
  const os_windows::OsWindowsSharedBorrow os_windows;
  for (auto [entity, window, options, cache] : changed.iter()) {
    const os_windows::WindowWrapper* wrapper = os_windows->get_window(entity);
    // An entity without an OS window is passed over and its cache stays as it was.
    if (wrapper == nullptr) continue;
    platform::event_loop::Window& os_window = **wrapper;
    const CursorOptions& wanted = options.get();
    const CursorOptions& held = cache.get().cursor_options;

    // The grab is applied whatever the cache says: the OS may have let it go since.
    if (auto grabbed = os_windows::attempt_grab(os_window, wanted.grab_mode); grabbed.has_value()) {
      cache->cursor_options.grab_mode = wanted.grab_mode;
    } else {
      platform::log::warn(LOG_TARGET, "Could not set cursor grab mode for window {}: {}", window.title,
                          grabbed.error().to_string());
      // Set back unmarked, so that the refused mode is not asked for again on the next run.
      options.bypass_change_detection().grab_mode = held.grab_mode;
    }

    // Setting the visibility reports no result, so the cache takes the new value at once.
    if (wanted.visible != held.visible) {
      os_window.set_cursor_visible(wanted.visible);
      cache->cursor_options.visible = wanted.visible;
    }

    if (wanted.hit_test != held.hit_test) {
      if (auto hit = os_window.set_cursor_hittest(wanted.hit_test); hit.has_value()) {
        cache->cursor_options.hit_test = wanted.hit_test;
      } else {
        platform::log::warn(LOG_TARGET, "Could not set cursor hit test for window {}: {}", window.title,
                            hit.error().to_string());
        // Unmarked like the grab mode above. A later request for the refused value differs from
        // the cache again and is tried anew.
        options.bypass_change_detection().hit_test = held.hit_test;
      }
    }
  }
}

}  // namespace kelvra_os_window::system
