#pragma once

// What the SDL loop and its windows share.

#include "platform/event_loop/cursor.hpp"
#include "platform/event_loop/event.hpp"
#include "platform/event_loop/event_loop.hpp"
#include "platform/event_loop/window.hpp"

#include <SDL.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace platform::event_loop::sdl {

// The codes of the loop's one SDL user event type.
enum UserCode : Sint32 { WAKE_UP = 0, INTERNAL = 1 };

// The proxies' way in: counts wake-ups and pushes one SDL event to wake the loop while any is
// pending, so that the SDL queue never overflows with them.
class ProxyChannel final : public ProxyTarget {
 public:
  explicit ProxyChannel(Uint32 event_type) : event_type_(event_type) {}
  bool send_wake_up() override;
  // Wakes the loop for its own work (a window closed off the loop's thread).
  void nudge();
  // The wake-ups sent since the last call.
  std::size_t take() { return pending_.exchange(0); }
  void close();
  [[nodiscard]] Uint32 event_type() const { return event_type_; }

 private:
  bool push(Sint32 code);
  std::mutex mutex_;
  bool open_ = true;
  std::atomic<std::size_t> pending_{0};
  Uint32 event_type_;
};

// The loop's view of one live window: what SDL keeps once per process and the window keeps apart.
struct WindowRecord {
  SDL_Window* window = nullptr;
  WindowId id;
  CursorIcon cursor = CursorIcon::Default;
  bool cursor_visible = true;
  CursorGrabMode grab = CursorGrabMode::None;
  bool ime_allowed = false;
  std::optional<SDL_Rect> ime_area;
  bool activate_when_shown = true;
  std::optional<VideoMode> exclusive_mode;
  std::optional<Theme> forced_theme;
  WindowButtons buttons;
  double scale_factor = 1.0;
  Modifiers modifiers;
};

struct Core {
  explicit Core(Uint32 event_type);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  [[nodiscard]] bool on_loop_thread() const { return std::this_thread::get_id() == thread; }
  // The window under the mouse, if it is one of ours.
  [[nodiscard]] WindowRecord* mouse_focus();
  // Applies a window's cursor shape and visibility (SDL has one cursor for the process).
  void apply_cursor(const WindowRecord& record);
  // Applies the input-method area of the window that has the keyboard.
  static void apply_ime_area(const WindowRecord& record);
  // The monitors SDL lists, in its order.
  [[nodiscard]] std::vector<MonitorHandle> monitors() const;
  // Closes the windows dropped off the loop's thread; each gets `Destroyed`.
  void close_deferred();

  std::thread::id thread = std::this_thread::get_id();
  std::shared_ptr<ProxyChannel> proxy;
  std::map<Uint32, std::shared_ptr<WindowRecord>> windows;
  std::set<WindowId> redraws;
  // Events the loop makes itself, delivered at the start of the next batch.
  std::vector<std::pair<WindowId, WindowEvent>> queued;
  std::mutex deferred_mutex;
  std::vector<Uint32> deferred;  // SDL ids of windows dropped off the loop's thread
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors{};
};

platform::base::Expected<std::unique_ptr<Window>, Error> create_window(const std::shared_ptr<Core>& core,
                                                                       const WindowAttributes& attributes);

}  // namespace platform::event_loop::sdl
