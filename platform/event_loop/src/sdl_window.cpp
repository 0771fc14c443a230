// The SDL windows of the event loop, and the state they share with it.

#include "sdl_core.hpp"

#include "sdl_native.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace platform::event_loop::sdl {

using platform::base::Expected;
using platform::base::Unexpected;

// ---- ProxyChannel ----

bool ProxyChannel::push(Sint32 code) {
  // Callers hold `mutex_`, so no event is pushed once close() has returned. SDL_PushEvent returns
  // 0 when an event filter drops the event; only a negative result counts as failure.
  SDL_Event event{};
  event.type = event_type_;
  event.user.code = code;
  return SDL_PushEvent(&event) >= 0;
}

// Returns false once the channel is closed. Three sends before the loop takes the count give one
// SDL event and a count of three.
bool ProxyChannel::send_wake_up() {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  // Only the first pending wake-up needs an SDL event; the loop takes the count when it sees one.
  if (pending_.fetch_add(1) == 0) (void)push(WAKE_UP);
  return true;
}

// Puts an event in the queue without touching `pending_`, so it does not count as a wake-up.
// ~SdlWindow uses it after deferring a close from another thread.
void ProxyChannel::nudge() {
  std::lock_guard lock(mutex_);
  if (open_) (void)push(INTERNAL);
}

// Takes the same mutex as the senders: a push already under way finishes first, and later senders
// see `open_` as false.
void ProxyChannel::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

// ---- Core ----

namespace {

// Many icons share one SDL shape, so the mapping cannot be reversed; the icon itself stays in the
// window's record.
SDL_SystemCursor system_cursor(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Pointer:
    case CursorIcon::Grab:
    case CursorIcon::Grabbing:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Progress:
      return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorIcon::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::Cell:
    case CursorIcon::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::Text:
    case CursorIcon::VerticalText:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Move:
    case CursorIcon::AllScroll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NoDrop:
    case CursorIcon::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
    // SDL's resize shapes are double arrows, so opposite edges share one: EResize and WResize both
    // give SIZEWE.
    case CursorIcon::EResize:
    case CursorIcon::WResize:
    case CursorIcon::EwResize:
    case CursorIcon::ColResize:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::NResize:
    case CursorIcon::SResize:
    case CursorIcon::NsResize:
    case CursorIcon::RowResize:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::NeResize:
    case CursorIcon::SwResize:
    case CursorIcon::NeswResize:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::NwResize:
    case CursorIcon::SeResize:
    case CursorIcon::NwseResize:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    // Icons without a case above fall back to the arrow, so a new CursorIcon value still gets a
    // usable shape.
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// SDL gives whole hertz and uses 0 for an unknown rate, which stays 0 here; 60 becomes 60000.
std::uint32_t millihertz(int hertz) { return hertz > 0 ? static_cast<std::uint32_t>(hertz) * 1000u : 0u; }

}  // namespace

Core::Core(Uint32 event_type) : proxy(std::make_shared<ProxyChannel>(event_type)) {}

// The order matters: the channel closes first, then cursors and windows are released, and SDL
// itself goes last because the earlier calls still need it.
Core::~Core() {
  // Proxies share the channel and can outlive the core; from here on their sends return false.
  proxy->close();
  for (SDL_Cursor* cursor : cursors) {
    if (cursor) SDL_FreeCursor(cursor);
  }
  for (auto& [id, record] : windows) SDL_DestroyWindow(record->window);
  // SDL may only be shut down from the thread that started it; elsewhere the process end does it.
  if (on_loop_thread()) SDL_Quit();
}

// Returns a pointer owned by `windows`, or null when the pointer is over none of the windows or
// over one no longer in the map. It becomes invalid when the entry is erased and nothing else
// holds the record.
WindowRecord* Core::mouse_focus() {
  SDL_Window* focus = SDL_GetMouseFocus();
  if (!focus) return nullptr;
  const auto found = windows.find(SDL_GetWindowID(focus));
  return found == windows.end() ? nullptr : found->second.get();
}

// SDL has one cursor for the whole process, not one per window, so SdlWindow calls this only while
// the mouse is over the window in question.
void Core::apply_cursor(const WindowRecord& record) {
  const SDL_SystemCursor shape = system_cursor(record.cursor);
  // Each shape is created on first use and kept until ~Core frees it. If creation fails, the
  // current shape stays, the visibility is still applied, and the next call tries again.
  if (!cursors[shape]) cursors[shape] = SDL_CreateSystemCursor(shape);
  if (cursors[shape]) SDL_SetCursor(cursors[shape]);
  SDL_ShowCursor(record.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
}

// The text input rectangle is also global to SDL, so it should come from the window with the input
// focus. A record without an area leaves the last rectangle in place.
void Core::apply_ime_area(const WindowRecord& record) {
  if (!record.ime_area) return;
  SDL_Rect area = *record.ime_area;
  SDL_SetTextInputRect(&area);
}

// Builds the list afresh on each call. Entry i describes SDL display i, and current_monitor() and
// display_index() rely on this: a failed query leaves fields at their defaults but must not drop
// the entry.
std::vector<MonitorHandle> Core::monitors() const {
  std::vector<MonitorHandle> out;
  // A negative count, SDL's sign of failure, simply gives an empty list.
  const int count = SDL_GetNumVideoDisplays();
  std::map<std::string, int> seen;
  for (int i = 0; i < count; ++i) {
    MonitorHandle monitor;
    const char* name = SDL_GetDisplayName(i);
    if (name) monitor.name = name;
    // Displays are told apart by name; a name shared by several gets its rank among them.
    const std::string base = name ? name : "";
    // The rank counts from 0: two displays named "Panel" get "Panel#0" and "Panel#1", and a first
    // display without a name gets "#0". A key therefore depends on the order in which SDL lists
    // equal names.
    monitor.key = fmt::format("{}#{}", base, seen[base]++);
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(i, &bounds) == 0) {
      monitor.position = {bounds.x, bounds.y};
      monitor.size = {static_cast<std::uint32_t>(std::max(bounds.w, 0)),
                      static_cast<std::uint32_t>(std::max(bounds.h, 0))};
    }
    SDL_DisplayMode current{};
    // An unknown rate leaves the field unset rather than storing 0.
    if (SDL_GetCurrentDisplayMode(i, &current) == 0 && current.refresh_rate > 0) {
      monitor.refresh_rate_millihertz = millihertz(current.refresh_rate);
    }
    const int modes = SDL_GetNumDisplayModes(i);
    for (int m = 0; m < modes; ++m) {
      SDL_DisplayMode mode{};
      // Skipping an unreadable mode is harmless here, because modes are not looked up by index
      // later, unlike displays.
      if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
      monitor.video_modes.push_back(
          {{static_cast<std::uint32_t>(std::max(mode.w, 0)), static_cast<std::uint32_t>(std::max(mode.h, 0))},
           static_cast<std::uint16_t>(SDL_BITSPERPIXEL(mode.format)),
           millihertz(mode.refresh_rate),
           monitor.key});
    }
    out.push_back(std::move(monitor));
  }
  return out;
}

// Finishes the closes that ~SdlWindow could not do on its own thread. It destroys SDL windows and
// changes `windows`, `queued` and `redraws` without a lock, so it belongs on the loop thread.
void Core::close_deferred() {
  std::vector<Uint32> ids;
  {
    std::lock_guard lock(deferred_mutex);
    // Swapping the list out keeps the lock short: other threads can defer more closes while these
    // windows are destroyed.
    ids.swap(deferred);
  }
  for (Uint32 id : ids) {
    const auto found = windows.find(id);
    if (found == windows.end()) continue;
    SDL_DestroyWindow(found->second->window);
    // The record is reached through `found`, so its map entry must be erased last.
    queued.emplace_back(found->second->id, window_event::Destroyed{});
    redraws.erase(found->second->id);
    windows.erase(found);
  }
}

// ---- The window ----

namespace {

// Widths of the frame around the client area, in SDL's window units rather than pixels. All zero
// when there is no frame or SDL cannot tell.
struct Borders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// The application's handle on one SDL window. Its state lives in a WindowRecord shared with Core,
// so a change made here is seen by the event loop without any copying. Sizes and positions cross
// this interface in pixels or logical units and are converted to SDL's window units by the private
// helpers.
class SdlWindow final : public Window {
 public:
  SdlWindow(std::shared_ptr<Core> core, std::shared_ptr<WindowRecord> record)
      : core_(std::move(core)), record_(std::move(record)), window_(record_->window) {}

  // Closes the window at once on the loop thread and otherwise hands its id to the core. Until
  // close_deferred() handles that id, the SDL window and its record stay in place.
  ~SdlWindow() override {
    // The id is the key in `windows` and must be read while the SDL window still exists.
    const Uint32 sdl_id = SDL_GetWindowID(window_);
    if (core_->on_loop_thread()) {
      SDL_DestroyWindow(window_);
      core_->windows.erase(sdl_id);
      core_->redraws.erase(record_->id);
      // Queued rather than delivered here, so the application's handler is not entered from inside
      // a destructor.
      core_->queued.emplace_back(record_->id, window_event::Destroyed{});
    } else {
      {
        // The inner block releases the lock before the nudge, so a loop that wakes at once does
        // not have to wait for it.
        std::lock_guard lock(core_->deferred_mutex);
        core_->deferred.push_back(sdl_id);
      }
      core_->proxy->nudge();
    }
  }

  [[nodiscard]] WindowId id() const override { return record_->id; }

  [[nodiscard]] Expected<RawWindowHandle, HandleError> raw_window_handle() const override {
    auto handles = native_handles(window_);
    if (!handles) return Unexpected(std::move(handles.error()));
    return handles->window;
  }
  [[nodiscard]] Expected<RawDisplayHandle, HandleError> raw_display_handle() const override {
    auto handles = native_handles(window_);
    if (!handles) return Unexpected(std::move(handles.error()));
    return handles->display;
  }

  // `redraws` is keyed by window id, and the destructor removes the id so that no request outlives
  // its window.
  void request_redraw() override { core_->redraws.insert(record_->id); }
  [[nodiscard]] double scale_factor() const override { return pixel_ratio(window_); }
  [[nodiscard]] std::optional<Theme> theme() const override { return std::nullopt; }
  // Only noted in the record; theme() goes on answering that the theme is unknown.
  void set_theme(std::optional<Theme> theme) override { record_->forced_theme = theme; }

  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
  [[nodiscard]] std::string title() const override { return SDL_GetWindowTitle(window_); }
  [[nodiscard]] PhysicalSize<std::uint32_t> inner_size() const override { return pixel_size(window_); }
  // SDL gives borders in window units and the inner size in pixels, so only the borders are
  // scaled. At ratio 2, an inner size of 1600x1200 with borders of 1 left, 1 right, 30 top and 1
  // bottom gives 1604x1262.
  [[nodiscard]] PhysicalSize<std::uint32_t> outer_size() const override {
    const Borders b = borders();
    const double ratio = pixel_ratio(window_);
    const PhysicalSize<std::uint32_t> inner = pixel_size(window_);
    return {inner.width + static_cast<std::uint32_t>(std::lround((b.left + b.right) * ratio)),
            inner.height + static_cast<std::uint32_t>(std::lround((b.top + b.bottom) * ratio))};
  }
  std::optional<PhysicalSize<std::uint32_t>> request_inner_size(Size size) override {
    const auto [w, h] = to_points(size);
    SDL_SetWindowSize(window_, w, h);
    // The platform answers with a `Resized` event.
    return std::nullopt;
  }
  void set_min_inner_size(std::optional<Size> size) override {
    // SDL rejects sizes of 0 or less, so "no minimum" is written as 1x1.
    const auto [w, h] = size ? to_points(*size) : std::pair{1, 1};
    SDL_SetWindowMinimumSize(window_, w, h);
  }
  void set_max_inner_size(std::optional<Size> size) override {
    // A limit cannot be taken away by passing 0, so "no maximum" is written as a very large size.
    constexpr int unlimited = 32767;
    const auto [w, h] = size ? to_points(*size) : std::pair{unlimited, unlimited};
    SDL_SetWindowMaximumSize(window_, w, h);
  }
  [[nodiscard]] Expected<PhysicalPosition<std::int32_t>, Error> inner_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return to_pixels(x, y);
  }
  // SDL's position is that of the client area, so the frame is taken off here and added back in
  // set_outer_position(). With borders of 1 left and 30 top, a logical (100, 100) is sent to SDL
  // as (101, 130) and read back as (100, 100) at ratio 1.
  [[nodiscard]] Expected<PhysicalPosition<std::int32_t>, Error> outer_position() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    const Borders b = borders();
    return to_pixels(x - b.left, y - b.top);
  }
  void set_outer_position(Position position) override {
    const auto [x, y] = to_points(position);
    const Borders b = borders();
    SDL_SetWindowPosition(window_, x + b.left, y + b.top);
  }

  void set_visible(bool visible) override {
    if (!visible) {
      SDL_HideWindow(window_);
      return;
    }
    // The hint is global and is read while the window is being shown, so it is set just before and
    // put back to "0" afterwards; otherwise it would affect the next window shown.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, record_->activate_when_shown ? "0" : "1");
    SDL_ShowWindow(window_);
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
  }
  [[nodiscard]] std::optional<bool> is_visible() const override { return has_flag(SDL_WINDOW_SHOWN); }
  void set_resizable(bool resizable) override {
    SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
  }
  [[nodiscard]] bool is_resizable() const override { return has_flag(SDL_WINDOW_RESIZABLE); }
  void set_decorations(bool decorations) override {
    SDL_SetWindowBordered(window_, decorations ? SDL_TRUE : SDL_FALSE);
  }
  [[nodiscard]] bool is_decorated() const override { return !has_flag(SDL_WINDOW_BORDERLESS); }
  // Only noted in the record, from which enabled_buttons() answers.
  void set_enabled_buttons(WindowButtons buttons) override { record_->buttons = buttons; }
  [[nodiscard]] WindowButtons enabled_buttons() const override { return record_->buttons; }
  void set_maximized(bool maximized) override {
    if (maximized) {
      SDL_MaximizeWindow(window_);
    } else {
      // SDL has a single call to leave both the maximized and the minimized state; set_minimized()
      // uses it too.
      SDL_RestoreWindow(window_);
    }
  }
  [[nodiscard]] bool is_maximized() const override { return has_flag(SDL_WINDOW_MAXIMIZED); }
  void set_minimized(bool minimized) override {
    if (minimized) {
      SDL_MinimizeWindow(window_);
    } else {
      SDL_RestoreWindow(window_);
    }
  }
  [[nodiscard]] std::optional<bool> is_minimized() const override { return has_flag(SDL_WINDOW_MINIMIZED); }

  // Handles three cases: none, borderless at the desktop's resolution, and exclusive with a
  // display mode of its own. `exclusive_mode` is set only in the last case and cleared in the
  // others, so that fullscreen() does not report an old mode.
  void set_fullscreen(std::optional<Fullscreen> fullscreen) override {
    if (!fullscreen) {
      SDL_SetWindowFullscreen(window_, 0);
      record_->exclusive_mode.reset();
      return;
    }
    if (const auto* borderless = std::get_if<fullscreen::Borderless>(&*fullscreen)) {
      // SDL goes fullscreen on the display that holds the window, so the window has to be moved
      // first. An unknown key gives -1 and the window stays where it is.
      if (borderless->monitor) move_to_display(display_index(borderless->monitor->key));
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      record_->exclusive_mode.reset();
      return;
    }
    const VideoMode& mode = std::get<fullscreen::Exclusive>(*fullscreen).mode;
    const int display = display_index(mode.monitor);
    SDL_DisplayMode wanted{};
    wanted.w = static_cast<int>(mode.size.width);
    wanted.h = static_cast<int>(mode.size.height);
    // Back to whole hertz, rounded to the nearest: 59940 becomes 60, where plain division would
    // give 59.
    wanted.refresh_rate = static_cast<int>((mode.refresh_rate_millihertz + 500) / 1000);
    SDL_DisplayMode closest{};
    // Without a matching display or a close enough mode, the window keeps the display mode it had
    // and still goes fullscreen below.
    if (display >= 0 && SDL_GetClosestDisplayMode(display, &wanted, &closest)) {
      SDL_SetWindowDisplayMode(window_, &closest);
    }
    move_to_display(display);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN);
    record_->exclusive_mode = mode;
  }
  [[nodiscard]] std::optional<Fullscreen> fullscreen() const override {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so it is compared as a
    // whole and tested first; otherwise a borderless window would pass for an exclusive one.
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) {
      return fullscreen::Borderless{current_monitor()};
    }
    if ((flags & SDL_WINDOW_FULLSCREEN) != 0 && record_->exclusive_mode) {
      return fullscreen::Exclusive{*record_->exclusive_mode};
    }
    return std::nullopt;
  }
  Expected<void, Error> set_window_level(WindowLevel level) override {
    if (level == WindowLevel::AlwaysOnBottom) {
      return Unexpected(Error::not_supported("windows cannot be kept below the others"));
    }
    SDL_SetWindowAlwaysOnTop(window_, level == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
    return {};
  }
  void focus_window() override { SDL_RaiseWindow(window_); }
  [[nodiscard]] bool has_focus() const override { return has_flag(SDL_WINDOW_INPUT_FOCUS); }
  Expected<void, Error> drag_window() override {
    return Unexpected(Error::not_supported("windows cannot be moved by the pointer on request"));
  }
  Expected<void, Error> drag_resize_window(ResizeDirection) override {
    return Unexpected(Error::not_supported("windows cannot be resized by the pointer on request"));
  }

  void set_ime_allowed(bool allowed) override {
    // Repeating the current setting queues no event, so the application sees Enabled and Disabled
    // only on a real change.
    if (allowed == record_->ime_allowed) return;
    record_->ime_allowed = allowed;
    core_->queued.emplace_back(record_->id,
                               window_event::ImeEvent{allowed ? Ime{ime::Enabled{}} : Ime{ime::Disabled{}}});
  }
  void set_ime_cursor_area(Position position, Size size) override {
    const auto [x, y] = to_points(position);
    const auto [w, h] = to_points(size);
    record_->ime_area = SDL_Rect{x, y, w, h};
    // The area is kept in the record in any case, but handed to SDL only with the focus, so that a
    // background window does not move the input rectangle of the active one.
    if (has_flag(SDL_WINDOW_INPUT_FOCUS)) Core::apply_ime_area(*record_);
  }

  void set_cursor(CursorIcon icon) override {
    record_->cursor = icon;
    // With the mouse elsewhere only the record changes; applying it now would alter the cursor
    // over another window.
    if (core_->mouse_focus() == record_.get()) core_->apply_cursor(*record_);
  }
  void set_cursor_visible(bool visible) override {
    record_->cursor_visible = visible;
    if (core_->mouse_focus() == record_.get()) core_->apply_cursor(*record_);
  }
  Expected<void, Error> set_cursor_grab(CursorGrabMode mode) override {
    switch (mode) {
      case CursorGrabMode::None:
        // Relative mouse mode belongs to the whole process, so it is switched off only if this
        // window's record says it was locked.
        if (record_->grab == CursorGrabMode::Locked) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowMouseGrab(window_, SDL_FALSE);
        break;
      case CursorGrabMode::Confined:
        if (record_->grab == CursorGrabMode::Locked) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowMouseGrab(window_, SDL_TRUE);
        // SDL_SetWindowMouseGrab returns nothing, so success is judged by reading the flag back.
        if (!has_flag(SDL_WINDOW_MOUSE_GRABBED))
          return Unexpected(Error::os("the cursor could not be confined"));
        break;
      case CursorGrabMode::Locked:
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
          return Unexpected(Error::os(fmt::format("the cursor could not be locked: {}", SDL_GetError())));
        }
        SDL_SetWindowMouseGrab(window_, SDL_FALSE);
        break;
    }
    record_->grab = mode;
    return {};
  }
  Expected<void, Error> set_cursor_hittest(bool hittest) override {
    // Windows take the mouse by default, so asking for that succeeds with nothing to do.
    if (hittest) return {};
    return Unexpected(Error::not_supported("windows cannot let the mouse through"));
  }
  Expected<void, Error> set_cursor_position(Position position) override {
    const auto [x, y] = to_points(position);
    SDL_WarpMouseInWindow(window_, x, y);
    return {};
  }

  [[nodiscard]] std::optional<MonitorHandle> current_monitor() const override {
    const int index = SDL_GetWindowDisplayIndex(window_);
    std::vector<MonitorHandle> monitors = core_->monitors();
    if (index < 0 || static_cast<std::size_t>(index) >= monitors.size()) return std::nullopt;
    // Moves the entry out of the local list, which is about to be destroyed, and so avoids copying
    // its video modes.
    return std::move(monitors[static_cast<std::size_t>(index)]);
  }
  [[nodiscard]] std::optional<MonitorHandle> primary_monitor() const override {
    std::vector<MonitorHandle> monitors = core_->monitors();
    if (monitors.empty()) return std::nullopt;
    // SDL's display 0 is taken as the primary one.
    return std::move(monitors.front());
  }

  // Pixels per window unit, from the widths alone: 1600 pixels over 800 units gives 2.0. It
  // returns 1.0 when a width is not positive, so the result is always above zero and the helpers
  // can divide by it.
  static double pixel_ratio(SDL_Window* window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    if (w <= 0 || pw <= 0) return 1.0;
    return static_cast<double>(pw) / static_cast<double>(w);
  }
  static PhysicalSize<std::uint32_t> pixel_size(SDL_Window* window) {
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    return {static_cast<std::uint32_t>(std::max(pw, 0)), static_cast<std::uint32_t>(std::max(ph, 0))};
  }

 private:
  // True if any bit of `flag` is set, so it suits single-bit flags; fullscreen() compares a flag
  // of several bits itself.
  [[nodiscard]] bool has_flag(Uint32 flag) const { return (SDL_GetWindowFlags(window_) & flag) != 0; }

  [[nodiscard]] Borders borders() const {
    Borders b;
    // On failure a fresh zero value is returned, not `b`, which may be partly filled. The outer
    // size then equals the inner size.
    if (SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
    return b;
  }

  // Logical values are already SDL's window units and are only rounded; physical ones are divided
  // by the ratio. At ratio 2, a physical 1601x900 becomes 801x450, since halves round away from
  // zero.
  [[nodiscard]] std::pair<int, int> to_points(const Size& size) const {
    if (const auto* logical = std::get_if<LogicalSize<double>>(&size)) {
      return {clamp_int(logical->width), clamp_int(logical->height)};
    }
    const auto& physical = std::get<PhysicalSize<std::uint32_t>>(size);
    const double ratio = pixel_ratio(window_);
    return {clamp_int(physical.width / ratio), clamp_int(physical.height / ratio)};
  }
  [[nodiscard]] std::pair<int, int> to_points(const Position& position) const {
    if (const auto* logical = std::get_if<LogicalPosition<double>>(&position)) {
      return {clamp_int(logical->x), clamp_int(logical->y)};
    }
    const auto& physical = std::get<PhysicalPosition<std::int32_t>>(position);
    const double ratio = pixel_ratio(window_);
    return {clamp_int(physical.x / ratio), clamp_int(physical.y / ratio)};
  }
  [[nodiscard]] PhysicalPosition<std::int32_t> to_pixels(int x, int y) const {
    const double ratio = pixel_ratio(window_);
    return {clamp_int(x * ratio), clamp_int(y * ratio)};
  }
  // NaN is the only value unequal to itself and becomes 0. Limiting to half the int range leaves
  // room for callers to add or subtract border widths without overflow.
  static int clamp_int(double value) {
    if (!(value == value)) return 0;
    return static_cast<int>(
        std::lround(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2))));
  }

  // Finds the SDL index for a MonitorHandle key, or -1 if no display has it now, for example after
  // it was unplugged.
  [[nodiscard]] int display_index(const std::string& key) const {
    const std::vector<MonitorHandle> monitors = core_->monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      if (monitors[i].key == key) return static_cast<int>(i);
    }
    return -1;
  }
  // The macro packs the display number into a special coordinate that SDL reads as "centred on
  // that display", so both axes get the same value.
  void move_to_display(int display) {
    if (display < 0) return;
    SDL_SetWindowPosition(window_, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                          static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
  }

  // Keeps the core alive until the last window is gone, as the destructor needs it. The core holds
  // records, not SdlWindow objects, so there is no ownership cycle.
  std::shared_ptr<Core> core_;
  std::shared_ptr<WindowRecord> record_;
  // The same pointer as in the record; the destructor or close_deferred() destroys it.
  SDL_Window* window_;
};

// Keeps a first size within 1 to 32767: 0 becomes 1 and 40000 becomes 32767.
int clamp_size(double value) { return std::max(1, static_cast<int>(std::lround(std::min(value, 32767.0)))); }

}  // namespace

// Creates the window hidden, registers its record, applies the remaining attributes through
// SdlWindow's own setters and shows it last. If SDL cannot create the window, nothing has been
// registered and the error carries SDL's message.
Expected<std::unique_ptr<Window>, Error> create_window(const std::shared_ptr<Core>& core,
                                                       const WindowAttributes& attributes) {
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!attributes.decorations) flags |= SDL_WINDOW_BORDERLESS;
  if (attributes.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (attributes.window_level == WindowLevel::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;

  // Before the window exists its scale is unknown; the platform's own (1 on X11) is assumed.
  int w = 800, h = 600;
  if (attributes.inner_size) {
    if (const auto* logical = std::get_if<LogicalSize<double>>(&*attributes.inner_size)) {
      w = clamp_size(logical->width);
      h = clamp_size(logical->height);
    } else {
      const auto& physical = std::get<PhysicalSize<std::uint32_t>>(*attributes.inner_size);
      w = clamp_size(physical.width);
      h = clamp_size(physical.height);
    }
  }
  int x = static_cast<int>(SDL_WINDOWPOS_UNDEFINED), y = static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
  if (attributes.position) {
    if (const auto* logical = std::get_if<LogicalPosition<double>>(&*attributes.position)) {
      // SDL marks special positions such as "undefined" in the high bits of a coordinate; this
      // range keeps an ordinary position from being read as one.
      x = static_cast<int>(std::lround(std::clamp(logical->x, -16384.0, 16384.0)));
      y = static_cast<int>(std::lround(std::clamp(logical->y, -16384.0, 16384.0)));
    } else {
      const auto& physical = std::get<PhysicalPosition<std::int32_t>>(*attributes.position);
      x = std::clamp(physical.x, -16384, 16384);
      y = std::clamp(physical.y, -16384, 16384);
    }
  }

  SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), x, y, w, h, flags);
  if (!window)
    return Unexpected(Error::os(fmt::format("the window could not be created: {}", SDL_GetError())));

  auto record = std::make_shared<WindowRecord>();
  record->window = window;
  record->id = WindowId{SDL_GetWindowID(window)};
  record->cursor = attributes.cursor;
  record->ime_allowed = attributes.ime_allowed;
  record->activate_when_shown = attributes.active;
  record->forced_theme = attributes.preferred_theme;
  record->buttons = attributes.enabled_buttons;
  // The window exists now, so its real ratio can be measured.
  record->scale_factor = SdlWindow::pixel_ratio(window);
  core->windows[SDL_GetWindowID(window)] = record;

  // From here on `made` is responsible for the SDL window; its destructor also removes the map
  // entry added above.
  auto made = std::make_unique<SdlWindow>(core, record);
  if (attributes.min_inner_size) made->set_min_inner_size(attributes.min_inner_size);
  if (attributes.max_inner_size) made->set_max_inner_size(attributes.max_inner_size);
  if (attributes.fullscreen) made->set_fullscreen(attributes.fullscreen);
  // Shown last, once limits and fullscreen are set. Going through set_visible() makes
  // `attributes.active` count, by way of `activate_when_shown`.
  if (attributes.visible) made->set_visible(true);
  return std::unique_ptr<Window>(std::move(made));
}

}  // namespace platform::event_loop::sdl
