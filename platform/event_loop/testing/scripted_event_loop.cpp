/*
 * Plays a prepared script to an ApplicationHandler in place of a real platform. run() takes the
 * script batch by batch and turns each into handler callbacks in a fixed order, without ever
 * sleeping. Windows are plain objects that write each request as text into a shared call list and
 * answer from stored values or from the script. The loop, its windows and the record used for
 * checking all share one State, so the results can still be read after the loop is gone. Only the
 * proxy's counters are atomic; the rest of the State has no locking and must stay on one thread.
 */
#include "platform/event_loop/testing/scripted_event_loop.hpp"

#include <platform/base/saturating.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace platform::event_loop::testing {

namespace {

// These texts end up in the call list and are also what a Refusal is compared with, so changing a
// format changes what scripts match. A physical 800x600 reads "Physical(800, 600)".
std::string size_text(const Size& size) {
  if (const auto* p = std::get_if<PhysicalSize<std::uint32_t>>(&size)) {
    return fmt::format("Physical({}, {})", p->width, p->height);
  }
  const auto& l = std::get<LogicalSize<double>>(size);
  return fmt::format("Logical({}, {})", l.width, l.height);
}

std::string position_text(const Position& position) {
  if (const auto* p = std::get_if<PhysicalPosition<std::int32_t>>(&position)) {
    return fmt::format("Physical({}, {})", p->x, p->y);
  }
  const auto& l = std::get<LogicalPosition<double>>(position);
  return fmt::format("Logical({}, {})", l.x, l.y);
}

std::string optional_size_text(const std::optional<Size>& size) { return size ? size_text(*size) : "None"; }

// The rate is printed in millihertz, as stored: "Exclusive(1920x1080@60000)". A borderless window
// shows the monitor's key, or None.
std::string fullscreen_text(const std::optional<Fullscreen>& fullscreen) {
  if (!fullscreen) return "None";
  if (const auto* exclusive = std::get_if<fullscreen::Exclusive>(&*fullscreen)) {
    return fmt::format("Exclusive({}x{}@{})", exclusive->mode.size.width, exclusive->mode.size.height,
                       exclusive->mode.refresh_rate_millihertz);
  }
  const auto& borderless = std::get<fullscreen::Borderless>(*fullscreen);
  return borderless.monitor ? fmt::format("Borderless({})", borderless.monitor->key) : "Borderless(None)";
}

std::string_view level_name(WindowLevel level) {
  switch (level) {
    case WindowLevel::AlwaysOnBottom:
      return "AlwaysOnBottom";
    case WindowLevel::Normal:
      return "Normal";
    case WindowLevel::AlwaysOnTop:
      return "AlwaysOnTop";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "?";
}

std::string_view direction_name(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::East:
      return "East";
    case ResizeDirection::North:
      return "North";
    case ResizeDirection::NorthEast:
      return "NorthEast";
    case ResizeDirection::NorthWest:
      return "NorthWest";
    case ResizeDirection::South:
      return "South";
    case ResizeDirection::SouthEast:
      return "SouthEast";
    case ResizeDirection::SouthWest:
      return "SouthWest";
    case ResizeDirection::West:
      return "West";
  }
  return "?";
}

std::string theme_text(std::optional<Theme> theme) {
  if (!theme) return "None";
  return *theme == Theme::Light ? "Light" : "Dark";
}

// A physical size is returned as it is, whatever the scale. A logical one is scaled and rounded: a
// width of 333 at 1.5 is 499.5 and becomes 500.
PhysicalSize<std::uint32_t> to_physical(const Size& size, double scale) {
  if (const auto* p = std::get_if<PhysicalSize<std::uint32_t>>(&size)) return *p;
  const auto& l = std::get<LogicalSize<double>>(size);
  return {platform::base::saturating_float_to_int<std::uint32_t>(std::round(l.width * scale)),
          platform::base::saturating_float_to_int<std::uint32_t>(std::round(l.height * scale))};
}

PhysicalPosition<std::int32_t> to_physical(const Position& position, double scale) {
  if (const auto* p = std::get_if<PhysicalPosition<std::int32_t>>(&position)) return *p;
  const auto& l = std::get<LogicalPosition<double>>(position);
  // Unlike sizes, positions are not passed through std::round before the conversion.
  return {platform::base::saturating_float_to_int<std::int32_t>(l.x * scale),
          platform::base::saturating_float_to_int<std::int32_t>(l.y * scale)};
}

// The receiving end of the loop's proxies, which may be used from other threads; hence the
// atomics. It is shared, so a proxy that outlives the loop still has a valid target and is told
// false.
class ScriptedProxyTarget final : public ProxyTarget {
 public:
  bool send_wake_up() override {
    if (closed.load()) return false;
    // Wake-ups are counted, not merged: three sends lead to three user_event calls in the next
    // batch.
    pending.fetch_add(1);
    return true;
  }
  std::atomic<std::size_t> pending{0};
  std::atomic<bool> closed{false};
};

}  // namespace

// All that the loop, its windows and the record share. run() resets only `exit_requested` and
// `exhausted`; the lists and counters keep growing over several runs.
struct ScriptedLoopRecord::State {
  Script script;
  ControlFlow flow = ControlFlow::wait();
  bool exit_requested = false;
  bool exhausted = false;
  std::size_t batches_run = 0;
  // Starts at 1 because WindowId 0 stands for "no window yet" in the recorded create_window calls.
  std::uint64_t next_window = 1;
  std::vector<WindowCall> calls;
  std::vector<ControlFlow> flows;
  std::vector<std::string> failures;
  // A set, so repeated requests within a batch give one redraw, delivered in the order of the ids.
  std::set<WindowId> redraws;
  std::set<WindowId> live;
  std::vector<WindowId> destroyed;  // delivered as `Destroyed` in the next batch
  std::shared_ptr<ScriptedProxyTarget> proxy = std::make_shared<ScriptedProxyTarget>();

  // Records the call; the refusal's error when one matches.
  std::optional<Error> record(WindowId window, std::string text) {
    // The part before the first parenthesis, so a refusal can name an operation in general,
    // "set_cursor_grab", or one exact call with its arguments. It is copied here, before `text` is
    // moved away.
    const std::string name = text.substr(0, text.find('('));
    for (const Refusal& refusal : script.refusals) {
      // The first match wins and is not used up, so it refuses every later call of the same kind
      // too. A refusal without a window applies to all of them.
      if ((refusal.operation == text || refusal.operation == name) &&
          (!refusal.window || *refusal.window == window)) {
        // Refused calls are listed as well, marked by the last field, so a test can see that they
        // were tried.
        calls.push_back({window, std::move(text), true});
        return refusal.error;
      }
    }
    calls.push_back({window, std::move(text), false});
    return std::nullopt;
  }
};

namespace {

using State = ScriptedEventLoop::State;
using platform::base::Expected;
using platform::base::Unexpected;

// A window that exists only as fields. Setters without a result go through act() and change their
// field even if a refusal matches; operations that can fail go through attempt() and return the
// refusal's error. Events in the script do not change these fields.
class ScriptedWindow final : public Window {
 public:
  // Without a size the window is 800x600 logical, so 1600x1200 at a scale of 2. It starts focused
  // only if it is both active and visible.
  ScriptedWindow(std::shared_ptr<State> state, WindowId id, const WindowAttributes& attributes)
      : state_(std::move(state)),
        id_(id),
        title_(attributes.title),
        size_(to_physical(attributes.inner_size.value_or(LogicalSize<double>{800, 600}),
                          state_->script.scale_factor)),
        position_(attributes.position ? to_physical(*attributes.position, state_->script.scale_factor)
                                      : PhysicalPosition<std::int32_t>{}),
        visible_(attributes.visible),
        resizable_(attributes.resizable),
        decorated_(attributes.decorations),
        maximized_(attributes.maximized),
        buttons_(attributes.enabled_buttons),
        fullscreen_(attributes.fullscreen),
        focused_(attributes.active && attributes.visible) {}

  // Takes the id out of `redraws` so no redraw follows, and leaves it in `destroyed` for run() to
  // report at the start of the next batch.
  ~ScriptedWindow() override {
    state_->live.erase(id_);
    state_->redraws.erase(id_);
    state_->destroyed.push_back(id_);
  }

  [[nodiscard]] WindowId id() const override { return id_; }

  [[nodiscard]] Expected<RawWindowHandle, HandleError> raw_window_handle() const override {
    // The id doubles as the handle value; there is no native window behind it.
    return RawWindowHandle{id_.value};
  }
  [[nodiscard]] Expected<RawDisplayHandle, HandleError> raw_display_handle() const override {
    return RawDisplayHandle{};
  }

  void request_redraw() override {
    act("request_redraw()");
    state_->redraws.insert(id_);
  }
  [[nodiscard]] double scale_factor() const override { return state_->script.scale_factor; }
  [[nodiscard]] std::optional<Theme> theme() const override { return state_->script.theme; }
  // Recorded only: theme() keeps answering with the script's theme.
  void set_theme(std::optional<Theme> theme) override {
    act(fmt::format("set_theme({})", theme_text(theme)));
  }

  void set_title(const std::string& title) override {
    // The `:?` format puts the title in quotes and escapes it, so a refusal for one exact title
    // must be written in that form too.
    act(fmt::format("set_title({:?})", title));
    title_ = title;
  }
  [[nodiscard]] std::string title() const override { return title_; }
  [[nodiscard]] PhysicalSize<std::uint32_t> inner_size() const override { return size_; }
  // There is no frame, so the outer size equals the inner one, and both positions are the same
  // too.
  [[nodiscard]] PhysicalSize<std::uint32_t> outer_size() const override { return size_; }
  std::optional<PhysicalSize<std::uint32_t>> request_inner_size(Size size) override {
    act(fmt::format("request_inner_size({})", size_text(size)));
    // Here the size stays as it was and the caller gets nullopt, as on a platform that answers
    // later. A Resized event in the script does not update `size_` either.
    if (!state_->script.resize_immediately) return std::nullopt;
    size_ = to_physical(size, state_->script.scale_factor);
    return size_;
  }
  void set_min_inner_size(std::optional<Size> size) override {
    act(fmt::format("set_min_inner_size({})", optional_size_text(size)));
  }
  void set_max_inner_size(std::optional<Size> size) override {
    act(fmt::format("set_max_inner_size({})", optional_size_text(size)));
  }
  [[nodiscard]] Expected<PhysicalPosition<std::int32_t>, Error> inner_position() const override {
    return position_;
  }
  [[nodiscard]] Expected<PhysicalPosition<std::int32_t>, Error> outer_position() const override {
    // A getter is not recorded, so the refusals are searched here directly. Only the plain name
    // "outer_position" matches, without parentheses.
    for (const Refusal& refusal : state_->script.refusals) {
      if (refusal.operation == "outer_position" && (!refusal.window || *refusal.window == id_)) {
        return Unexpected(refusal.error);
      }
    }
    return position_;
  }
  void set_outer_position(Position position) override {
    act(fmt::format("set_outer_position({})", position_text(position)));
    position_ = to_physical(position, state_->script.scale_factor);
  }

  void set_visible(bool visible) override {
    act(fmt::format("set_visible({})", visible));
    visible_ = visible;
  }
  [[nodiscard]] std::optional<bool> is_visible() const override {
    // Lets a script imitate a platform that cannot tell whether a window is shown.
    if (!state_->script.visibility_known) return std::nullopt;
    return visible_;
  }
  void set_resizable(bool resizable) override {
    act(fmt::format("set_resizable({})", resizable));
    resizable_ = resizable;
  }
  [[nodiscard]] bool is_resizable() const override { return resizable_; }
  void set_decorations(bool decorations) override {
    act(fmt::format("set_decorations({})", decorations));
    decorated_ = decorations;
  }
  [[nodiscard]] bool is_decorated() const override { return decorated_; }
  void set_enabled_buttons(WindowButtons buttons) override {
    act(fmt::format("set_enabled_buttons({:#x})", buttons.bits));
    buttons_ = buttons;
  }
  [[nodiscard]] WindowButtons enabled_buttons() const override { return buttons_; }
  void set_maximized(bool maximized) override {
    act(fmt::format("set_maximized({})", maximized));
    maximized_ = maximized;
  }
  [[nodiscard]] bool is_maximized() const override { return maximized_; }
  void set_minimized(bool minimized) override {
    act(fmt::format("set_minimized({})", minimized));
    minimized_ = minimized;
  }
  [[nodiscard]] std::optional<bool> is_minimized() const override { return minimized_; }
  void set_fullscreen(std::optional<Fullscreen> fullscreen) override {
    act(fmt::format("set_fullscreen({})", fullscreen_text(fullscreen)));
    fullscreen_ = std::move(fullscreen);
  }
  [[nodiscard]] std::optional<Fullscreen> fullscreen() const override { return fullscreen_; }
  Expected<void, Error> set_window_level(WindowLevel level) override {
    return attempt(fmt::format("set_window_level({})", level_name(level)));
  }
  void focus_window() override {
    // Focus is not taken from other windows, so several can report it at once.
    act("focus_window()");
    focused_ = true;
  }
  [[nodiscard]] bool has_focus() const override { return focused_; }
  Expected<void, Error> drag_window() override { return attempt("drag_window()"); }
  Expected<void, Error> drag_resize_window(ResizeDirection direction) override {
    return attempt(fmt::format("drag_resize_window({})", direction_name(direction)));
  }

  void set_ime_allowed(bool allowed) override { act(fmt::format("set_ime_allowed({})", allowed)); }
  void set_ime_cursor_area(Position position, Size size) override {
    act(fmt::format("set_ime_cursor_area({}, {})", position_text(position), size_text(size)));
  }

  void set_cursor(CursorIcon icon) override { act(fmt::format("set_cursor({})", cursor_icon_name(icon))); }
  void set_cursor_visible(bool visible) override { act(fmt::format("set_cursor_visible({})", visible)); }
  Expected<void, Error> set_cursor_grab(CursorGrabMode mode) override {
    return attempt(fmt::format("set_cursor_grab({})", cursor_grab_mode_name(mode)));
  }
  Expected<void, Error> set_cursor_hittest(bool hittest) override {
    return attempt(fmt::format("set_cursor_hittest({})", hittest));
  }
  Expected<void, Error> set_cursor_position(Position position) override {
    return attempt(fmt::format("set_cursor_position({})", position_text(position)));
  }

  [[nodiscard]] std::optional<MonitorHandle> current_monitor() const override {
    // Windows are not placed on monitors; the first in the list is the current one for all of
    // them, wherever they are.
    const auto& monitors = state_->script.monitors;
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
  }
  [[nodiscard]] std::optional<MonitorHandle> primary_monitor() const override {
    const auto& script = state_->script;
    if (!script.primary_monitor || *script.primary_monitor >= script.monitors.size()) return std::nullopt;
    return script.monitors[*script.primary_monitor];
  }

 private:
  // The refusal is dropped on purpose, as these setters have no way to report one; the call is
  // still marked as refused in the list.
  void act(std::string text) { (void)state_->record(id_, std::move(text)); }
  Expected<void, Error> attempt(std::string text) {
    if (auto refused = state_->record(id_, std::move(text))) return Unexpected(std::move(*refused));
    return {};
  }

  // Must be declared before `size_` and `position_`: their initialisers read the script's scale
  // through it.
  std::shared_ptr<State> state_;
  WindowId id_;
  std::string title_;
  PhysicalSize<std::uint32_t> size_;
  PhysicalPosition<std::int32_t> position_;
  bool visible_, resizable_, decorated_, maximized_;
  bool minimized_ = false;
  WindowButtons buttons_;
  std::optional<Fullscreen> fullscreen_;
  bool focused_;
};

}  // namespace

ScriptedEventLoop::ScriptedEventLoop(Script script) : ScriptedLoopRecord(std::make_shared<State>()) {
  state_->script = std::move(script);
}

// Proxies still held elsewhere get false from now on. The State itself lives on as long as a
// window or a record holds it.
ScriptedEventLoop::~ScriptedEventLoop() { state_->proxy->closed.store(true); }

// Each batch runs in this order: new_events, wake-ups, Destroyed events, the script's items,
// redraws, about_to_wait. It ends when the batches run out or after a batch in which exit() was
// called, and reports success either way.
Expected<void, EventLoopError> ScriptedEventLoop::run(ApplicationHandler& handler) {
  State& s = *state_;
  s.exit_requested = false;
  s.exhausted = false;
  bool first = true;
  // Local to the call, so a second run() starts again from the first batch.
  std::size_t next = 0;
  while (true) {
    // The size is read again each time round, so batches pushed by a callback are still played.
    if (next >= s.script.batches.size()) {
      s.exhausted = true;
      break;
    }
    // The batch is copied: a callback may push batches and so move the list.
    const Batch batch = s.script.batches[next++];
    const Instant now = Clock::now();
    if (first) {
      // The first batch reports Init and resumes the application, whatever the control flow. Later
      // ones choose the cause from the flow that the batch before left behind.
      handler.new_events(*this, start_cause::Init{});
      handler.resumed(*this);
    } else if (s.flow.kind == ControlFlow::Kind::Poll) {
      handler.new_events(*this, start_cause::Poll{});
    } else if (s.flow.kind == ControlFlow::Kind::Wait) {
      handler.new_events(*this, start_cause::WaitCancelled{now, std::nullopt});
    } else if (batch.wait_end == WaitEnd::TimedOut) {
      // Nothing really waits, so the deadline may still lie ahead; taking the later of the two
      // keeps the reported time from falling before it. With a deadline 5 seconds from now, the
      // deadline itself is reported.
      handler.new_events(*this, start_cause::ResumeTimeReached{std::max(now, s.flow.until), s.flow.until});
    } else {
      handler.new_events(*this, start_cause::WaitCancelled{now, s.flow.until});
    }
    first = false;
    // The count is taken once; wake-ups sent from these callbacks wait for the next batch.
    for (std::size_t n = s.proxy->pending.exchange(0); n > 0; --n) handler.user_event(*this, WakeUp{});
    // The list is swapped out first, because a callback may destroy another window and append to
    // it during the loop.
    for (const WindowId id : std::exchange(s.destroyed, {}))
      handler.window_event(*this, id, window_event::Destroyed{});
    for (const ScriptItem& item : batch.items) {
      if (const auto* w = std::get_if<ScriptedWindowEvent>(&item)) {
        handler.window_event(*this, w->window, w->event);
      } else if (const auto* d = std::get_if<ScriptedDeviceEvent>(&item)) {
        handler.device_event(*this, d->device, d->event);
      } else if (std::holds_alternative<ScriptedWakeUp>(item)) {
        handler.user_event(*this, WakeUp{});
      } else if (std::holds_alternative<ScriptedSuspended>(item)) {
        handler.suspended(*this);
      } else if (std::holds_alternative<ScriptedResumed>(item)) {
        handler.resumed(*this);
      } else {
        // The one remaining kind of item; a new ScriptItem type needs its own branch above, or it
        // would end up here.
        handler.memory_warning(*this);
      }
    }
    // Taken after the items, so requests made while handling them are served in this batch. A
    // request made during a redraw goes into the next one, which keeps this loop finite.
    const std::set<WindowId> redraws = std::exchange(s.redraws, {});
    for (WindowId id : redraws) {
      // An earlier callback in this same pass may have destroyed the window.
      if (s.live.contains(id)) handler.window_event(*this, id, window_event::RedrawRequested{});
    }
    handler.about_to_wait(*this);
    ++s.batches_run;
    // Noted after about_to_wait, the handler's last chance to change it, so there is one entry for
    // each batch played.
    s.flows.push_back(s.flow);
    // The whole flow is compared, including the deadline, while the message shows only the kinds.
    // `next` has already moved on, so `next - 1` is this batch's index, counted from 0.
    if (batch.expect_control_flow && !(*batch.expect_control_flow == s.flow)) {
      s.failures.push_back(fmt::format("batch {}: control flow {} expected, {} set", next - 1,
                                       static_cast<int>(batch.expect_control_flow->kind),
                                       static_cast<int>(s.flow.kind)));
    }
    // Checked only here, so a batch in which exit() is called is still played to its end.
    if (s.exit_requested) break;
  }
  handler.exiting(*this);
  return {};
}

Expected<std::unique_ptr<Window>, Error> ScriptedEventLoop::create_window(
    const WindowAttributes& attributes) {
  // No window exists yet, so the call is listed under id 0. A refused creation uses up no id.
  if (auto refused = state_->record(WindowId{0}, fmt::format("create_window({:?})", attributes.title))) {
    return Unexpected(std::move(*refused));
  }
  const WindowId id{state_->next_window++};
  state_->live.insert(id);
  return std::unique_ptr<Window>(std::make_unique<ScriptedWindow>(state_, id, attributes));
}

std::vector<MonitorHandle> ScriptedEventLoop::available_monitors() const { return state_->script.monitors; }

std::optional<MonitorHandle> ScriptedEventLoop::primary_monitor() const {
  const Script& script = state_->script;
  // The index is checked when it is read, not when it is set, so one past the end of the list
  // means no primary monitor.
  if (!script.primary_monitor || *script.primary_monitor >= script.monitors.size()) return std::nullopt;
  return script.monitors[*script.primary_monitor];
}

void ScriptedEventLoop::set_control_flow(ControlFlow flow) { state_->flow = flow; }
ControlFlow ScriptedEventLoop::control_flow() const { return state_->flow; }
// Only sets a flag; run() looks at it at the end of the batch and clears it when it starts.
void ScriptedEventLoop::exit() { state_->exit_requested = true; }
bool ScriptedEventLoop::exiting() const { return state_->exit_requested; }
EventLoopProxy ScriptedEventLoop::create_proxy() const { return EventLoopProxy(state_->proxy); }

// Callable from a handler during run(), where it extends the script being played.
void ScriptedLoopRecord::push_batch(Batch batch) const { state_->script.batches.push_back(std::move(batch)); }

void ScriptedLoopRecord::set_monitors(std::vector<MonitorHandle> monitors,
                                      std::optional<std::size_t> primary) const {
  state_->script.monitors = std::move(monitors);
  state_->script.primary_monitor = primary;
}

// Refers to the live list, so later calls show up in it and clear_calls() empties it.
const std::vector<WindowCall>& ScriptedLoopRecord::calls() const { return state_->calls; }

// Copies the texts in call order, refused ones included. Creations are found under WindowId 0, not
// under the new window's id.
std::vector<std::string> ScriptedLoopRecord::calls_of(WindowId window) const {
  std::vector<std::string> texts;
  for (const WindowCall& call : state_->calls) {
    if (call.window == window) texts.push_back(call.text);
  }
  return texts;
}

void ScriptedLoopRecord::clear_calls() const { state_->calls.clear(); }
const std::vector<ControlFlow>& ScriptedLoopRecord::control_flows() const { return state_->flows; }
const std::vector<std::string>& ScriptedLoopRecord::failures() const { return state_->failures; }
bool ScriptedLoopRecord::script_exhausted() const { return state_->exhausted; }
std::size_t ScriptedLoopRecord::batches_run() const { return state_->batches_run; }
// Counts windows created and not yet destroyed; a window leaves at once, before its Destroyed
// event is delivered.
std::size_t ScriptedLoopRecord::live_windows() const { return state_->live.size(); }

Expected<std::unique_ptr<EventLoop>, EventLoopError> ScriptedEventLoopFactory::create(Script script) {
  // Imitates the rule of one loop per process, but per factory, so each test can start with a new
  // one.
  if (used_) {
    return Unexpected(EventLoopError{EventLoopError::Kind::AlreadyCreated,
                                     "an event loop can be created only once per process"});
  }
  used_ = true;
  auto loop = std::make_unique<ScriptedEventLoop>(std::move(script));
  // Must be read before the move below, which leaves `loop` empty. The caller owns the loop.
  created_ = loop.get();
  return std::unique_ptr<EventLoop>(std::move(loop));
}

}  // namespace platform::event_loop::testing
