#pragma once

#include "kelvra_app/plugin.hpp"
#include "kelvra_app/plugin_group.hpp"
#include "kelvra_app/sub_app.hpp"

#include <kelvra_ecs/error.hpp>
#include <platform/base/expected.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_app {

// How an app ended: code 0 is success, any other value an error exit with
// that process exit code. Written as a message to end the app.
struct AppExit {
  std::uint8_t code = 0;

  [[nodiscard]] static constexpr AppExit success() noexcept { return AppExit{0}; }
  // Code 0 gives success.
  [[nodiscard]] static constexpr AppExit from_code(std::uint8_t code) noexcept { return AppExit{code}; }
  [[nodiscard]] constexpr bool is_success() const noexcept { return code == 0; }
  [[nodiscard]] constexpr bool is_error() const noexcept { return code != 0; }
  // The code to end the process with.
  [[nodiscard]] constexpr int exit_code() const noexcept { return code; }

  friend constexpr bool operator==(AppExit, AppExit) noexcept = default;
};

// A unique plugin was added a second time.
struct DuplicatePluginError {
  std::string plugin_name;
};

// Drives an app once it is started, and says how it ended.
// The runner owns the app it is handed; `[](App app) { ... }` fits.
using Runner = std::move_only_function<AppExit(App&&)>;

// The default runner: waits (ticking the task pools on this thread) until
// every plugin is ready, finishes and cleans up the plugins, runs one update,
// and returns what should_exit gives, or success.
AppExit run_once(App app);

namespace app {
// Stands in a registry slot while that slot's plugin runs its finish or
// cleanup step, so the plugin can use the whole app without seeing itself.
struct HokeyPokey final : PluginBase<HokeyPokey> {
  void build(App&) override {}
};
}  // namespace app

// The application object: the main sub-app with its world, labelled sub-apps
// (the renderer's is one), and the runner.
class App {
 public:
  // An app with the shared type registry (kelvra_ecs::reflect::AppTypeRegistry,
  // filled with the start-up registrations), the Main schedule as its update
  // schedule, the main-schedule plugin, the message update system in First
  // and the AppExit message.
  App();
  // Nothing at all: no update schedule, no plugins, the default runner.
  [[nodiscard]] static App empty();

  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Adds plugins, plugin groups (or their builders) and boxed plugins, in
  // order. Aborts once the plugins have been finished, and when a unique
  // plugin is added twice.
  template <class... Ps>
  App& add_plugins(Ps&&... plugins) {
    check_plugins_can_be_added();
    (add_one(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  // Registers and builds one plugin.
  platform::base::Expected<void, DuplicatePluginError> add_boxed_plugin(BoxedPlugin plugin);

  // Polls every plugin's `ready` and gives the app's phase: the least over
  // all sub-apps.
  [[nodiscard]] PluginPhase plugins_state();
  void finish();
  void cleanup();

  // One frame: the main sub-app, then every labelled sub-app.
  void update();
  // Hands the app to its runner, leaving an empty app here.
  AppExit run();
  // The first error exit among the AppExit messages held, else success when
  // there is any message, else nothing.
  [[nodiscard]] std::optional<AppExit> should_exit() const;

  App& set_runner(Runner runner);
  // The error handler that sub-apps inserted from now on receive, unless
  // their world has one; the main world receives it now unless it has one.
  App& set_error_handler(kelvra_ecs::ErrorHandler handler);

  [[nodiscard]] kelvra_ecs::World& world() noexcept { return sub_apps_.main.world(); }
  [[nodiscard]] const kelvra_ecs::World& world() const noexcept { return sub_apps_.main.world(); }
  [[nodiscard]] SubApp& main() noexcept { return sub_apps_.main; }
  [[nodiscard]] const SubApp& main() const noexcept { return sub_apps_.main; }
  [[nodiscard]] SubApps& sub_apps() noexcept { return sub_apps_; }

  // Inserts under `label`, dropping a sub-app stored there before.
  App& insert_sub_app(const kelvra_ecs::AppLabel& label, SubApp sub_app);
  [[nodiscard]] const SubApp* get_sub_app(const kelvra_ecs::AppLabel& label) const;
  [[nodiscard]] SubApp* get_sub_app_mut(const kelvra_ecs::AppLabel& label);

  App& add_schedule(kelvra_ecs::Schedule schedule) {
    sub_apps_.main.add_schedule(std::move(schedule));
    return *this;
  }
  template <class L, class C>
  App& add_systems(const L& label, C&& configs) {
    sub_apps_.main.add_systems(label, std::forward<C>(configs));
    return *this;
  }
  template <class L, class C>
  App& configure_sets(const L& label, C&& configs) {
    sub_apps_.main.configure_sets(label, std::forward<C>(configs));
    return *this;
  }
  template <class R>
  App& init_resource() {
    sub_apps_.main.init_resource<R>();
    return *this;
  }
  template <class R>
  App& insert_resource(R&& value) {
    sub_apps_.main.insert_resource(std::forward<R>(value));
    return *this;
  }
  template <class T>
  App& add_message() {
    sub_apps_.main.add_message<T>();
    return *this;
  }
  template <class T>
  [[nodiscard]] std::vector<const T*> get_added_plugins() const {
    return sub_apps_.main.get_added_plugins<T>();
  }
  [[nodiscard]] bool is_plugin_added(std::string_view name) const { return sub_apps_.main.is_plugin_added(name); }

  // Work off the main thread that the main sub-app's plugins start and do not
  // await (see SubApp::add_background_stop). Dropping the app stops the work
  // of every sub-app before any of them, their plugins or their worlds go.
  App& add_background_stop(std::function<void()> stop) {
    sub_apps_.main.add_background_stop(std::move(stop));
    return *this;
  }

 private:
  void stop_background_work() noexcept;

  struct EmptyTag {};
  explicit App(EmptyTag);

  void check_plugins_can_be_added();
  void check_not_building(const char* message) const;
  void add_one(BoxedPlugin plugin);
  void add_one(PluginGroupBuilder builder);
  template <class P>
  void add_one(P&& plugin) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::derived_from<T, Plugin>) {
      add_one(BoxedPlugin(std::make_unique<T>(std::forward<P>(plugin))));
    } else if constexpr (std::derived_from<T, PluginGroup>) {
      add_one(plugin.build());
    } else {
      static_assert(std::derived_from<T, Plugin>, "add_plugins takes plugins, plugin groups and their builders");
    }
  }

  SubApps sub_apps_;
  // Boxed: the function type cannot be complete inside App, its parameter.
  std::unique_ptr<Runner> runner_;
  std::optional<kelvra_ecs::ErrorHandler> default_error_handler_;
};

}  // namespace kelvra_app
