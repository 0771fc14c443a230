/*
 * Turns OS window events into engine messages and updates the Window component along the way.
 * translate_window_event finds the entity of the OS window, shows the event to the accessibility
 * adapter and then visits it; most results wait in the pending lists of PendingOsEvents, while
 * size and scale changes go out through message writers. forward_kelvra_events later hands both
 * lists to the world's queues and leaves them empty. What an event wrote into Window is also
 * copied to the cached window, which changed_windows compares against.
 */
#include "kelvra_os_window/event_translation.hpp"

#include "kelvra_os_window/accessibility/bridge.hpp"
#include "kelvra_os_window/converters.hpp"
#include "kelvra_os_window/state.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/type_name.hpp>

#include <platform/log/log.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <variant>

namespace kelvra_os_window::event_translation {

namespace el = platform::event_loop;
namespace we = platform::event_loop::window_event;

using kelvra_ecs::Entity;
using kelvra_ecs::Mut;
using kelvra_input::gestures::DoubleTapGesture;
using kelvra_input::gestures::PanGesture;
using kelvra_input::gestures::PinchGesture;
using kelvra_input::gestures::RotationGesture;
using kelvra_input::mouse::MouseButtonInput;
using kelvra_input::mouse::MouseScrollUnit;
using kelvra_input::mouse::MouseWheel;
using kelvra_input::touch::TouchInput;
using kelvra_window::event::CursorEntered;
using kelvra_window::event::CursorLeft;
using kelvra_window::event::CursorMoved;
using kelvra_window::event::FileDragAndDrop;
using kelvra_window::event::Ime;
using kelvra_window::event::WindowCloseRequested;
using kelvra_window::event::WindowDestroyed;
using kelvra_window::event::WindowEvent;
using kelvra_window::event::WindowFocused;
using kelvra_window::event::WindowMoved;
using kelvra_window::event::WindowOccluded;
using kelvra_window::event::WindowThemeChanged;
using kelvra_window::window::Window;

namespace {

// Zero, negative, subnormal, infinite and NaN values fail, so a factor that passes can be divided
// by.
bool positive_normal(float value) { return std::isnormal(value) && value > 0.0F; }

// The factor that turns the window's physical values into logical ones. An override that is not a
// positive normal number counts as absent and such an OS factor as 1, so that no position becomes
// infinite or NaN.
float logical_scale(const Window& window) {
  const auto& resolution = window.resolution;
  // The override wins over the OS factor: an override of 2 with an OS factor of 1.5 gives 2, while
  // an override of 0 falls through to 1.5.
  if (resolution.scale_factor_override.has_value() && positive_normal(*resolution.scale_factor_override)) {
    return *resolution.scale_factor_override;
  }
  return positive_normal(resolution.scale_factor) ? resolution.scale_factor : 1.0F;
}

// Divides in double precision and narrows at the end: 300 physical pixels at scale 1.5 give 200.
// The scale must not be zero, which logical_scale ensures for its callers here.
vecmath::Vec2 logical_position(double x, double y, float scale) {
  const auto factor = static_cast<double>(scale);
  return vecmath::Vec2{static_cast<float>(x / factor), static_cast<float>(y / factor)};
}

}  // namespace

// Only logs, so the caller carries on with the remaining events.
void report_missing_queue(std::string_view message_type) {
  platform::log::error(
      "kelvra_ecs::world",
      "Unable to send event `{}`\n\tEvent must be added to the app with `add_event()`\n\tSee "
      "docs/ecs-messages.md",
      message_type);
}

// Returns whether the event asks for a redraw. An event that cannot be tied to a window gives
// false and is dropped, its raw copy included. The order is fixed: adapter and visitor read the
// event before it is moved into the raw list, and the cache is brought up to date after the
// visitor has written to the window.
bool translate_window_event(kelvra_ecs::World& world, PendingOsEvents& state, const OsWindowLookup& windows,
                            el::WindowId os_window_id, el::WindowEvent event) {
  const accessibility::AccessibilityAdaptersBorrow adapters;
  // Named references rather than structured bindings: the visitor below captures them.
  auto params = state.window_event_params->get(world);
  auto& resized_writer = std::get<0>(params);
  auto& backend_writer = std::get<1>(params);
  auto& scale_writer = std::get<2>(params);
  auto& window_query = std::get<3>(params);

  const std::optional<Entity> found = windows.get_window_entity(os_window_id);
  if (!found.has_value()) {
    platform::log::warn(LOG_TARGET, "Skipping event {} for unknown OS window WindowId({})",
                        el::debug_string(event), os_window_id.value);
    return false;
  }
  const Entity entity = *found;
  // An entity can still be listed for the OS window while the query has no match for it, so this
  // second check is needed besides the first.
  auto item = window_query.get(entity);
  if (!item.has_value()) {
    platform::log::warn(LOG_TARGET, "Window {} is missing `Window` component, skipping event {}", entity,
                        el::debug_string(event));
    return false;
  }
  auto& window = std::get<0>(*item);
  auto& cached = std::get<1>(*item);
  auto& pressed_keys = std::get<2>(*item);

  // Lacking an adapter or an OS window is no error; the translation goes on without this step.
  if (const auto adapter = adapters->find(entity); adapter != adapters->end()) {
    if (const el::Window* os_window = windows.get_window(entity))
      adapter->second->process_event(*os_window, event);
  }

  auto& buffer = state.pending_window_events;
  // The visitor returns nothing, so the wish for a redraw leaves it through this variable.
  bool redraw_requested = false;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          // Puts nothing into the buffer itself: react_to_resize is given the window and the
          // writer for the message.
          state::react_to_resize(entity, window, e.size.width, e.size.height, resized_writer);
        } else if constexpr (std::is_same_v<E, we::Moved>) {
          const vecmath::IVec2 position{e.position.x, e.position.y};
          window->position = kelvra_window::window::WindowPosition::At{position};
          send(buffer, WindowMoved{entity, position});
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          send(buffer, WindowCloseRequested{entity});
        } else if constexpr (std::is_same_v<E, we::Destroyed>) {
          send(buffer, WindowDestroyed{entity});
        } else if constexpr (std::is_same_v<E, we::DroppedFile>) {
          send(buffer, FileDragAndDrop(FileDragAndDrop::DroppedFile{entity, std::filesystem::path(e.path)}));
        } else if constexpr (std::is_same_v<E, we::HoveredFile>) {
          send(buffer, FileDragAndDrop(FileDragAndDrop::HoveredFile{entity, std::filesystem::path(e.path)}));
        } else if constexpr (std::is_same_v<E, we::HoveredFileCancelled>) {
          send(buffer, FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{entity}));
        } else if constexpr (std::is_same_v<E, we::Focused>) {
          window->focused = e.focused;
          send(buffer, WindowFocused{entity, e.focused});
        } else if constexpr (std::is_same_v<E, we::KeyboardInput>) {
          // Leaves the visitor, not the function: a synthetic key sends no keyboard message and
          // does not touch the pressed keys, but still reaches the raw list.
          if (e.is_synthetic) return;
          const auto key_code = converters::convert_physical_key(e.event.physical_key);
          auto& keys = pressed_keys->keys;
          if (e.event.state == el::ElementState::Pressed) {
            // Stored under the physical key, so a repeated press replaces the logical key: if a
            // held key first gave a and then A, A remains. The release finds the entry by the
            // physical key, whatever logical key it reports.
            keys.insert_or_assign(key_code, converters::convert_logical_key(e.event.logical_key));
          } else {
            keys.erase(key_code);
          }
          send(buffer, converters::convert_keyboard_input(e.event, entity));
        } else if constexpr (std::is_same_v<E, we::ImeEvent>) {
          std::visit(
              [&](const auto& ime) {
                using I = std::decay_t<decltype(ime)>;
                if constexpr (std::is_same_v<I, el::ime::Enabled>) {
                  send(buffer, Ime(Ime::Enabled{entity}));
                } else if constexpr (std::is_same_v<I, el::ime::Preedit>) {
                  kelvra_window::event::ime::PreeditCursor cursor;
                  // An absent cursor stays absent and is not turned into a position at 0.
                  if (ime.cursor.has_value()) cursor.emplace(ime.cursor->first, ime.cursor->second);
                  send(buffer, Ime(Ime::Preedit{entity, ime.text, cursor}));
                } else if constexpr (std::is_same_v<I, el::ime::Commit>) {
                  send(buffer, Ime(Ime::Commit{entity, ime.text}));
                } else {
                  send(buffer, Ime(Ime::Disabled{entity}));
                }
              },
              e.ime);
        } else if constexpr (std::is_same_v<E, we::CursorMoved>) {
          const float scale = logical_scale(window.get());
          // Read before the new position is stored, because the delta is measured from the old
          // one: from x 100 to 130 at scale 2 it is 15.
          const std::optional<vecmath::Vec2> last = window.get().physical_cursor_position();
          std::optional<vecmath::Vec2> delta;
          if (last.has_value()) {
            delta = vecmath::Vec2{(static_cast<float>(e.position.x) - last->x) / scale,
                                  (static_cast<float>(e.position.y) - last->y) / scale};
          }
          // The component keeps physical coordinates, while the message carries logical ones.
          window->internal.physical_cursor_position = vecmath::DVec2{e.position.x, e.position.y};
          send(buffer, CursorMoved{entity, logical_position(e.position.x, e.position.y, scale), delta});
        } else if constexpr (std::is_same_v<E, we::CursorEntered>) {
          send(buffer, CursorEntered{entity});
        } else if constexpr (std::is_same_v<E, we::CursorLeft>) {
          // With no position left, the next CursorMoved has no delta, instead of a jump from where
          // the pointer went out.
          window->internal.physical_cursor_position = std::nullopt;
          send(buffer, CursorLeft{entity});
        } else if constexpr (std::is_same_v<E, we::MouseWheel>) {
          // Lines and pixels are not converted into one another: the unit travels with the
          // numbers, and pixel amounts are not divided by the scale factor.
          if (const auto* line = std::get_if<el::LineDelta>(&e.delta)) {
            send(buffer, MouseWheel{MouseScrollUnit::Line, line->x, line->y, entity});
          } else {
            const auto& pixel = std::get<el::PixelDelta>(e.delta).delta;
            send(buffer, MouseWheel{MouseScrollUnit::Pixel, static_cast<float>(pixel.x),
                                    static_cast<float>(pixel.y), entity});
          }
        } else if constexpr (std::is_same_v<E, we::MouseInput>) {
          send(buffer, MouseButtonInput{converters::convert_mouse_button(e.button),
                                        converters::convert_element_state(e.state), entity});
        } else if constexpr (std::is_same_v<E, we::PinchGesture>) {
          // This and the other gesture messages are built without the window's entity, so a
          // receiver cannot tell from them which window was meant.
          send(buffer, PinchGesture{static_cast<float>(e.delta)});
        } else if constexpr (std::is_same_v<E, we::PanGesture>) {
          send(buffer, PanGesture{vecmath::Vec2{e.delta.x, e.delta.y}});
        } else if constexpr (std::is_same_v<E, we::DoubleTapGesture>) {
          send(buffer, DoubleTapGesture{});
        } else if constexpr (std::is_same_v<E, we::RotationGesture>) {
          send(buffer, RotationGesture{e.delta});
        } else if constexpr (std::is_same_v<E, we::Touch>) {
          // Stays empty when the event has no force, which keeps an unknown force apart from a
          // force of 0.
          std::optional<kelvra_input::touch::ForceTouch> force;
          if (e.force.has_value()) force = converters::convert_force(*e.force);
          send(buffer, TouchInput{converters::convert_touch_phase(e.phase),
                                  logical_position(e.location.x, e.location.y, logical_scale(window.get())),
                                  entity, force, e.id});
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged>) {
          // Goes through writers like a resize, so this branch queues nothing in the buffer.
          state::react_to_scale_factor_change(entity, window, e.scale_factor, backend_writer, scale_writer);
        } else if constexpr (std::is_same_v<E, we::ThemeChanged>) {
          send(buffer, WindowThemeChanged{entity, converters::convert_theme(e.theme)});
        } else if constexpr (std::is_same_v<E, we::Occluded>) {
          send(buffer, WindowOccluded{entity, e.occluded});
        } else if constexpr (std::is_same_v<E, we::RedrawRequested>) {
          // No window message is made for a redraw; the return value and the raw copy report it.
          redraw_requested = true;
        } else if constexpr (std::is_same_v<E, we::ModifiersChanged> ||
                             std::is_same_v<E, we::TouchpadPressure> || std::is_same_v<E, we::AxisMotion> ||
                             std::is_same_v<E, we::ActivationTokenDone>) {
          // Carried by the raw copy only.
        } else {
          // The condition depends on E, so it is checked when this branch is instantiated, that is
          // for an event type that no branch above names.
          static_assert(sizeof(E) == 0, "an OS window event without a translation");
        }
      },
      event);

  // What came from the OS goes into the cached copy, so that it is not applied back to the OS. The
  // window counts as changed when it was written since the end of the previous app update.
  if (window.last_changed().is_more_recent(world.last_change_tick(), world.change_tick())) {
    cached.bypass_change_detection().window = window.get();
    cached.set_last_changed(world.change_tick());
  }
  // The event is moved from here, so this has to remain its last use.
  state.pending_raw_events.push_back(RawOsWindowEvent{os_window_id, std::move(event)});
  return redraw_requested;
}

// Raw events go first, then each window event to the queue of its own type, and last the whole
// list to the combined WindowEvent queue. The combined step has to be the last because it moves
// the list that the loop still reads.
void forward_kelvra_events(kelvra_ecs::World& world, PendingOsEvents& state) {
  if (!state.pending_raw_events.empty()) {
    world.resource_mut<kelvra_ecs::Messages<RawOsWindowEvent>>().extend(std::move(state.pending_raw_events));
    // A moved-from container has unspecified contents, so it is emptied explicitly before new
    // events are added.
    state.pending_raw_events.clear();
  }
  if (state.pending_window_events.empty()) return;
  // Each type's queue is looked up once per forward; no resource comes or goes meanwhile.
  std::array<void*, std::variant_size_v<kelvra_window::event::WindowEventVariant>> queues{};
  // Kept apart from the pointers, because a null pointer can also mean that the lookup was made
  // and found no queue.
  std::array<bool, std::variant_size_v<kelvra_window::event::WindowEventVariant>> looked_up{};
  for (const WindowEvent& event : state.pending_window_events) {
    const std::size_t index = event.index();
    std::visit(
        [&](const auto& message) {
          using M = std::decay_t<decltype(message)>;
          // The index is the position of M in the variant, so a slot belongs to one message type
          // and the cast back from void* below matches it. Three focus events and one move make
          // two lookups.
          if (!looked_up[index]) {
            queues[index] = world.get_resource_mut<kelvra_ecs::Messages<M>>();
            looked_up[index] = true;
          }
          if (queues[index] != nullptr) {
            static_cast<kelvra_ecs::Messages<M>*>(queues[index])->write(message);
          } else {
            // Logged for each event without a queue; the event still goes out with the combined
            // list below.
            report_missing_queue(kelvra_ecs::full_type_name<M>());
          }
        },
        static_cast<const kelvra_window::event::WindowEventVariant&>(event));
  }
  world.resource_mut<kelvra_ecs::Messages<WindowEvent>>().extend(std::move(state.pending_window_events));
  state.pending_window_events.clear();
}

}  // namespace kelvra_os_window::event_translation
