#pragma once

// The OS event translation, module kelvra_os_window::event_translation: turns the event loop's
// window events into the engine's messages and buffers them in arrival order; `forward_kelvra_events`
// moves the buffers into the world just before an app update.
//
// - Each translated event leaves a raw copy (`RawOsWindowEvent`) and at most one buffered message;
//   resizes and scale-factor changes are written into the world at once and buffer nothing.
// - Positions of the cursor and of touches become logical (divided by the window's scale factor);
//   scroll amounts, gesture deltas and window positions stay as the OS gave them.
// - The forward writes the raw copies, then each buffered message to its own queue, then all of them
//   again to the `WindowEvent` queue, in the same order.
//
// Everything here runs on the main thread inside the event loop's callbacks, one event at a time.

#include "kelvra_os_window/cached_window.hpp"
#include "kelvra_os_window/system.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/event/window_event.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/event_loop/event.hpp>
#include <platform/event_loop/window.hpp>

#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_os_window::event_translation {

inline constexpr std::string_view LOG_TARGET = "kelvra_os_window::state";

// Message: one OS window event exactly as the event loop delivered it, before any translation.
struct RawOsWindowEvent {
  platform::event_loop::WindowId os_window_id;
  platform::event_loop::WindowEvent os_event;
  friend bool operator==(const RawOsWindowEvent&, const RawOsWindowEvent&) = default;
};

// The OS windows the runner knows, as the translation asks about them.
class OsWindowLookup {
 public:
  virtual ~OsWindowLookup() = default;
  // The window entity of an OS window; none for an identifier that is not registered.
  [[nodiscard]] virtual std::optional<kelvra_ecs::Entity> get_window_entity(
      platform::event_loop::WindowId id) const = 0;
  // The OS window of a window entity, for its accessibility adapter; none when it has none.
  [[nodiscard]] virtual const platform::event_loop::Window* get_window(kelvra_ecs::Entity /*entity*/) const {
    return nullptr;
  }
};

// Logs the error of a message written to a queue that does not exist; the message is dropped.
void report_missing_queue(std::string_view message_type);

// What a translated event reaches in the world: the three immediate message writers and the window
// entities with their cached copies and held keys.
using WindowEventParams =
    kelvra_ecs::SystemState<kelvra_ecs::MessageWriter<kelvra_window::event::WindowResized>,
                            kelvra_ecs::MessageWriter<kelvra_window::event::WindowBackendScaleFactorChanged>,
                            kelvra_ecs::MessageWriter<kelvra_window::event::WindowScaleFactorChanged>,
                            kelvra_ecs::Query<std::tuple<kelvra_ecs::Mut<kelvra_window::window::Window>,
                                                         kelvra_ecs::Mut<CachedWindow>,
                                                         kelvra_ecs::Mut<system::OsWindowPressedKeys>>>>;

// The runner's share of translation: the buffers between two forwards and the prepared parameters.
// Both lists keep their capacity when emptied.
struct PendingOsEvents {
  // Prepares the parameters on the app world; the world must hold the queues of `WindowResized`,
  // `WindowBackendScaleFactorChanged` and `WindowScaleFactorChanged` when events are translated.
  explicit PendingOsEvents(kelvra_ecs::World& world)
      : window_event_params(std::make_unique<WindowEventParams>(world)) {}

  // Messages translated since the last forward, in arrival order; the runner loop appends its
  // lifecycle and raw mouse-motion messages here too.
  std::vector<kelvra_window::event::WindowEvent> pending_window_events;
  // One copy per translated OS window event, in arrival order.
  std::vector<RawOsWindowEvent> pending_raw_events;
  std::unique_ptr<WindowEventParams> window_event_params;
};

// Appends one typed message to the buffer, as the `WindowEvent` of its type.
template <class M>
void send(std::vector<kelvra_window::event::WindowEvent>& buffer, M message) {
  buffer.emplace_back(std::move(message));
}

// Translates one event of OS window `os_window_id`. An event of an unregistered OS window, or of a
// window entity that lacks `Window`, `CachedWindow` or `OsWindowPressedKeys`, logs a warning and
// leaves no trace. A window with an accessibility adapter hands the event to it too. Returns whether
// the event was a redraw request of a known window. The adapters must not be borrowed meanwhile.
bool translate_window_event(kelvra_ecs::World& world, PendingOsEvents& state, const OsWindowLookup& windows,
                            platform::event_loop::WindowId os_window_id,
                            platform::event_loop::WindowEvent event);

// Moves both buffers into the world and empties them. A message whose queue is missing logs an error
// and is dropped from its own queue only; a missing `RawOsWindowEvent` or `WindowEvent` queue while
// its buffer is not empty stops the program. Empty buffers touch nothing.
void forward_kelvra_events(kelvra_ecs::World& world, PendingOsEvents& state);

}  // namespace kelvra_os_window::event_translation

namespace kelvra_os_window {
using event_translation::RawOsWindowEvent;
}  // namespace kelvra_os_window
