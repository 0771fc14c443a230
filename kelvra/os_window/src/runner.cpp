#include "kelvra_os_window/runner.hpp"

#include "kelvra_os_window/accessibility/bridge.hpp"
#include "kelvra_os_window/cursor_updates.hpp"
#include "kelvra_os_window/event_translation.hpp"
#include "kelvra_os_window/monitors.hpp"
#include "kelvra_os_window/os_window_settings.hpp"
#include "kelvra_os_window/os_windows.hpp"
#include "kelvra_os_window/wake_up.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_input/mouse.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/event/window_event.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra_os_window::state {

namespace el = platform::event_loop;

using kelvra_app::PluginPhase;
using kelvra_ecs::Entity;
using kelvra_window::event::AppLifecycle;
using kelvra_window::window::Window;

namespace {

// The lookup of the translation over this thread's registry, borrowed shared while it lives.
class RegistryLookup final : public event_translation::OsWindowLookup {
 public:
  [[nodiscard]] std::optional<Entity> get_window_entity(el::WindowId id) const override {
    return windows_->get_window_entity(id);
  }
  [[nodiscard]] const el::Window* get_window(Entity entity) const override {
    const os_windows::WindowWrapper* wrapper = windows_->get_window(entity);
    return wrapper != nullptr ? &**wrapper : nullptr;
  }

 private:
  os_windows::OsWindowsSharedBorrow windows_;
};

bool is_active(AppLifecycle lifecycle) {
  return lifecycle == AppLifecycle::Running || lifecycle == AppLifecycle::WillSuspend ||
         lifecycle == AppLifecycle::WillResume;
}

// `start + wait`, or none when the sum lies past what the clock can hold.
std::optional<el::Instant> checked_deadline(el::Instant start, platform::base::Duration wait) {
  static_assert(std::is_same_v<el::Instant::duration, std::chrono::nanoseconds>);
  using Rep = el::Instant::rep;
  __extension__ using Wide = __int128;
  const Wide room = static_cast<Wide>(std::numeric_limits<Rep>::max()) - start.time_since_epoch().count();
  if (static_cast<Wide>(wait.as_nanos()) > room) return std::nullopt;
  return start + std::chrono::nanoseconds(static_cast<Rep>(wait.as_nanos()));
}

template <class M>
bool holds_messages(kelvra_ecs::World& world) {
  const auto* queue = world.get_resource<kelvra_ecs::Messages<M>>();
  return queue != nullptr && !queue->is_empty();
}

using SettingsParams = kelvra_ecs::SystemState<kelvra_ecs::Res<OsWindowSettings>,
                                               kelvra_ecs::Query<std::tuple<Entity, const Window&>>>;

// The mode in force now: the focused one while any window has the focus.
OsUpdateMode chosen_mode(kelvra_ecs::World& world, SettingsParams& params) {
  auto [settings, windows] = params.get(world);
  bool focused = false;
  for (auto [entity, window] : windows.iter()) focused = focused || window.focused;
  return focused ? settings->while_focused : settings->while_unfocused;
}

bool all_invisible(kelvra_ecs::World& world, SettingsParams& params) {
  auto [settings, windows] = params.get(world);
  for (auto [entity, window] : windows.iter()) {
    if (window.visible) return false;
  }
  return true;
}

// The handler the OS event loop calls: the app with what happened since its last update.
class OsAppRunnerState final : public el::ApplicationHandler {
 public:
  explicit OsAppRunnerState(kelvra_app::App app) : app_(std::move(app)) {
    app_.add_message<WakeUp>();
    events_.emplace(app_.world());
  }

  [[nodiscard]] const std::optional<kelvra_app::AppExit>& exit_request() const { return exit_request_; }

  void new_events(el::ActiveEventLoop& loop, const el::StartCause& cause) override {
    if (loop.exiting()) return;
    if (app_.plugins_state() != PluginPhase::CleanedUp) {
      if (app_.plugins_state() == PluginPhase::Ready) {
        app_.finish();
        app_.cleanup();
      } else {
        kelvra_tasks::tick_global_task_pools_on_main_thread();
      }
      redraw_wanted_ = true;
    }
    wait_done_ = true;
    if (const auto* cancelled = std::get_if<el::start_cause::WaitCancelled>(&cause)) {
      if (cancelled->requested_resume.has_value())
        wait_done_ = *cancelled->requested_resume <= el::Clock::now();
    }
  }

  void window_event(el::ActiveEventLoop& /*loop*/, el::WindowId window,
                    const el::WindowEvent& event) override {
    window_event_seen_ = true;
    bool redraw = false;
    {
      const RegistryLookup lookup;
      redraw = event_translation::translate_window_event(app_.world(), *events_, lookup, window, event);
    }
    if (redraw) updated_since_redraw_ = false;
  }

  void device_event(el::ActiveEventLoop& /*loop*/, el::DeviceId /*device*/,
                    const el::DeviceEvent& event) override {
    device_event_seen_ = true;
    if (const auto* motion = std::get_if<el::device_event::MouseMotion>(&event)) {
      events_->pending_window_events.emplace_back(kelvra_input::mouse::MouseMotion{
          vecmath::Vec2{static_cast<float>(motion->dx), static_cast<float>(motion->dy)}});
    }
  }

  void user_event(el::ActiveEventLoop& /*loop*/, el::WakeUp /*event*/) override {
    user_event_seen_ = true;
    if (auto* queue = app_.world().get_resource_mut<kelvra_ecs::Messages<WakeUp>>()) {
      queue->write(WakeUp{});
    } else {
      event_translation::report_missing_queue(kelvra_ecs::full_type_name<WakeUp>());
    }
    redraw_wanted_ = true;
  }

  void suspended(el::ActiveEventLoop& /*loop*/) override { lifecycle_ = AppLifecycle::WillSuspend; }
  void resumed(el::ActiveEventLoop& /*loop*/) override { lifecycle_ = AppLifecycle::WillResume; }
  void memory_warning(el::ActiveEventLoop& /*loop*/) override {}
  // The world goes first; then the OS windows and their adapters, which would otherwise outlive the
  // loop they belong to.
  void exiting(el::ActiveEventLoop& /*loop*/) override {
    app_.world().clear_all();
    *accessibility::AccessibilityAdaptersBorrow() = {};
    *os_windows::OsWindowsBorrow() = {};
  }

  // Why the app could not get its primary window, once the OS refused it.
  [[nodiscard]] const std::optional<std::string>& no_display_reason() const { return no_display_reason_; }

  void about_to_wait(el::ActiveEventLoop& loop) override {
    kelvra_ecs::World& world = app_.world();
    refresh_monitors(loop, world);
    if (auto made = os_windows::create_windows(loop, world); !made.has_value()) {
      // Without its primary window the app would run on unseen: it ends here, with the reason.
      no_display_reason_ = std::move(made.error().message);
      exit_request_ = kelvra_app::AppExit::from_code(1);
      loop.exit();
      return;
    }
    decide_update(loop, world);
    if (const std::optional<kelvra_app::AppExit> exit = app_.should_exit()) {
      exit_request_ = exit;
      loop.exit();
    }
  }

 private:
  static void refresh_monitors(el::ActiveEventLoop& loop, kelvra_ecs::World& world) {
    kelvra_ecs::SystemState<kelvra_ecs::Commands, kelvra_ecs::ResMut<monitors::OsMonitors>> params(world);
    {
      auto [commands, monitors] = params.get(world);
      monitors::create_monitors(loop, commands, monitors);
    }
    params.apply(world);
  }

  void decide_update(el::ActiveEventLoop& loop, kelvra_ecs::World& world) {
    SettingsParams settings(world);
    OsUpdateMode mode = chosen_mode(world, settings);

    bool want_update = false;
    if (std::holds_alternative<OsUpdateMode::EveryFrame>(mode)) {
      want_update = wait_done_ || user_event_seen_ || window_event_seen_ || device_event_seen_;
    } else {
      const auto& on_demand = std::get<OsUpdateMode::OnDemand>(mode);
      want_update = wait_done_ || (on_demand.on_device_events && device_event_seen_) ||
                    (on_demand.on_user_events && user_event_seen_) ||
                    (on_demand.on_window_events && window_event_seen_);
    }
    want_update = want_update && is_active(lifecycle_);
    if (startup_updates_left_ > 0) {
      --startup_updates_left_;
      want_update = true;
    }
    if (lifecycle_ == AppLifecycle::WillResume) {
      lifecycle_ = AppLifecycle::Running;
      redraw_wanted_ = true;
      want_update = true;
    } else if (lifecycle_ == AppLifecycle::WillSuspend) {
      lifecycle_ = AppLifecycle::Suspended;
      updated_since_redraw_ = false;
      want_update = true;
    }
    if (lifecycle_ != announced_lifecycle_) {
      announced_lifecycle_ = lifecycle_;
      events_->pending_window_events.emplace_back(lifecycle_);
    }

    const el::Instant frame_start = el::Clock::now();
    if (want_update) {
      if (!updated_since_redraw_ || all_invisible(world, settings)) {
        run_update(world);
      } else {
        redraw_wanted_ = true;
      }
      if (holds_messages<kelvra_window::event::RequestRedraw>(world) ||
          holds_messages<kelvra_window::event::WindowCloseRequested>(world)) {
        redraw_wanted_ = true;
      }
      mode = chosen_mode(world, settings);
    }

    if (!(mode == active_mode_)) {
      redraw_wanted_ = true;
      wait_done_ = true;
      active_mode_ = mode;
    }

    if (std::holds_alternative<OsUpdateMode::EveryFrame>(mode)) {
      loop.set_control_flow(any_window_visible() ? el::ControlFlow::wait() : el::ControlFlow::poll());
      if (loop.control_flow().kind == el::ControlFlow::Kind::Wait) redraw_wanted_ = true;
    } else if (wait_done_) {
      const auto& on_demand = std::get<OsUpdateMode::OnDemand>(mode);
      if (const std::optional<el::Instant> deadline = checked_deadline(frame_start, on_demand.wait)) {
        loop.set_control_flow(el::ControlFlow::wait_until(*deadline));
      }
    }

    if (redraw_wanted_ && lifecycle_ != AppLifecycle::Suspended) {
      const os_windows::OsWindowsSharedBorrow windows;
      for (const auto& [id, window] : windows->windows) window->request_redraw();
      redraw_wanted_ = false;
    }
  }

  // Forwards the buffered events, updates the app once its plugins are cleaned up and hands the
  // pending cursors to their OS windows. Events reach the world even while no update runs.
  void run_update(kelvra_ecs::World& world) {
    window_event_seen_ = false;
    device_event_seen_ = false;
    user_event_seen_ = false;
    event_translation::forward_kelvra_events(world, *events_);
    if (app_.plugins_state() == PluginPhase::CleanedUp) app_.update();
    cursor::apply_pending_cursors(app_.world());
    updated_since_redraw_ = true;
  }

  static bool any_window_visible() {
    const os_windows::OsWindowsSharedBorrow windows;
    for (const auto& [id, window] : windows->windows) {
      if (window->is_visible().value_or(false)) return true;
    }
    return false;
  }

  kelvra_app::App app_;
  std::optional<kelvra_app::AppExit> exit_request_;
  std::optional<std::string> no_display_reason_;
  OsUpdateMode active_mode_ = OsUpdateMode::EveryFrame{};
  bool window_event_seen_ = false;
  bool device_event_seen_ = false;
  bool user_event_seen_ = false;
  bool redraw_wanted_ = false;
  bool updated_since_redraw_ = false;
  bool wait_done_ = false;
  std::uint32_t startup_updates_left_ = 5;
  AppLifecycle lifecycle_ = AppLifecycle::Idle;
  AppLifecycle announced_lifecycle_ = AppLifecycle::Idle;
  // Built on the app's world once the app is in place.
  std::optional<event_translation::PendingOsEvents> events_;
};

}  // namespace

kelvra_app::AppExit exit_without_display(std::string_view reason) {
  fmt::print(stderr, "cannot open a display: {}\n", reason);
  std::fflush(stderr);
  return kelvra_app::AppExit::from_code(1);
}

kelvra_app::AppExit os_window_runner(kelvra_app::App app, std::unique_ptr<el::EventLoop> event_loop) {
  if (app.plugins_state() == PluginPhase::Ready) {
    app.finish();
    app.cleanup();
  }
  app.world().insert_resource(EventLoopProxyWrapper{event_loop->create_proxy()});

  auto state = std::make_unique<OsAppRunnerState>(std::move(app));
  platform::log::trace(RUNNER_LOG_TARGET, "Starting the OS event loop");
  if (auto ran = event_loop->run(*state); !ran.has_value()) {
    platform::log::error(RUNNER_LOG_TARGET, "The OS event loop failed: {}", ran.error().message);
  }
  event_loop.reset();

  kelvra_app::AppExit result = kelvra_app::AppExit::from_code(1);
  if (state->no_display_reason().has_value()) {
    result = exit_without_display(*state->no_display_reason());
  } else if (state->exit_request().has_value()) {
    result = *state->exit_request();
  } else {
    platform::log::error(RUNNER_LOG_TARGET, "Failed to receive an app exit code! This is a bug");
  }
  state.reset();
  return result;
}

}  // namespace kelvra_os_window::state
