#include "kelvra_app/app.hpp"

#include "kelvra_app/main_schedule.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>

namespace kelvra_app {
namespace {

constexpr std::string_view APP_TARGET = "kelvra_app::app";

// Runs `restore` when the scope ends, also when it ends by a panic.
template <class F>
class Restore {
 public:
  explicit Restore(F restore) : restore_(std::move(restore)) {}
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
  ~Restore() { restore_(); }

 private:
  F restore_;
};

// Calls f with a temporary app whose main sub-app is `sub_app`, so that the
// sub-app's plugins see only their own sub-app. The sub-app comes back also
// when f panics.
template <class F>
void run_as_app(SubApp& sub_app, F&& f) {
  App app = App::empty();
  std::swap(app.main(), sub_app);
  Restore back([&] { std::swap(app.main(), sub_app); });
  f(app);
}

// Polls `ready` on each plugin in order, stopping at the first that is not.
[[nodiscard]] PluginPhase poll_ready(const std::vector<PluginSlot>& plugins, App& app) {
  for (const PluginSlot& slot : plugins) {
    if (!slot.get().ready(app)) return PluginPhase::Pending;
  }
  return PluginPhase::Ready;
}

void check_index(const std::vector<PluginSlot>& plugins, std::size_t index) {
  if (index >= plugins.size()) {
    platform::base::panic(
        fmt::format("index out of bounds: the len is {} but the index is {}", plugins.size(), index));
  }
}

// Runs `step` on each plugin of the list as long as it was at the start. The
// plugin's slot holds the filler meanwhile, so the plugin can use the whole
// app without seeing itself, and gets the plugin back also when step panics.
template <class F>
void for_each_plugin_hidden(std::vector<PluginSlot>& plugins, F&& step) {
  const std::size_t count = plugins.size();
  for (std::size_t i = 0; i < count; ++i) {
    check_index(plugins, i);
    PluginSlot plugin = std::exchange(plugins[i], PluginSlot::hokey_pokey());
    Restore back([&] { plugins[i] = std::move(plugin); });
    step(plugin.get());
  }
}

// Takes the plugin list out of `sub_app` for the poll and puts it back,
// keeping any plugin added meanwhile behind the original ones.
template <class F>
[[nodiscard]] PluginPhase with_plugins_taken(std::vector<PluginSlot>& list, F&& poll) {
  std::vector<PluginSlot> taken = std::move(list);
  list.clear();
  Restore back([&] {
    std::vector<PluginSlot> added = std::move(list);
    list = std::move(taken);
    for (PluginSlot& slot : added) list.push_back(std::move(slot));
  });
  return poll(static_cast<const std::vector<PluginSlot>&>(taken));
}

}  // namespace

// ---- SubApp's plugin life cycle (needs App for the temporary app) ----------

PluginPhase SubApp::plugins_state() {
  if (phase_ != PluginPhase::Pending) return phase_;
  return with_plugins_taken(plugins_, [&](const std::vector<PluginSlot>& plugins) {
    PluginPhase state = PluginPhase::Pending;
    run_as_app(*this, [&](App& app) { state = poll_ready(plugins, app); });
    return state;
  });
}

void SubApp::finish() {
  for_each_plugin_hidden(plugins_,
                         [&](Plugin& plugin) { run_as_app(*this, [&](App& app) { plugin.finish(app); }); });
  phase_ = PluginPhase::Finished;
}

void SubApp::cleanup() {
  for_each_plugin_hidden(plugins_,
                         [&](Plugin& plugin) { run_as_app(*this, [&](App& app) { plugin.cleanup(app); }); });
  phase_ = PluginPhase::CleanedUp;
}

// ---- App --------------------------------------------------------------------

App::App(EmptyTag) : runner_(std::make_unique<Runner>(&run_once)) {}

App App::empty() { return App(EmptyTag{}); }

App::App() : App(EmptyTag{}) {
  // Filled before any plugin is built, so that every plugin finds the start-up types registered.
  insert_resource(kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types());
  sub_apps_.main.update_label_ = Main{}.intern();
  add_plugins(MainSchedulePlugin{});
  add_systems(First{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&kelvra_ecs::message_update_system>())
                           .in_set(kelvra_ecs::MessageUpdateSystems{})
                           .run_if(kelvra_ecs::into_system<&kelvra_ecs::message_update_condition>()));
  add_message<AppExit>();
}

App::App(App&&) noexcept = default;

App& App::operator=(App&& other) noexcept {
  if (this == &other) return *this;
  // What this app held is dropped as its destructor drops it.
  App dropped(std::move(*this));
  sub_apps_ = std::move(other.sub_apps_);
  runner_ = std::move(other.runner_);
  default_error_handler_ = std::move(other.default_error_handler_);
  return *this;
}

App::~App() { stop_background_work(); }

void App::stop_background_work() noexcept {
  // Every sub-app's work ends before any sub-app goes: a sub-app's work may use another's world.
  sub_apps_.for_each_mut([](SubApp& sub_app) { sub_app.stop_background_work(); });
}

void App::check_plugins_can_be_added() {
  if (plugins_state() >= PluginPhase::Finished) {
    platform::base::panic("Plugins cannot be added after App::cleanup() or App::finish() has been called.");
  }
}

void App::check_not_building(const char* message) const {
  bool building = sub_apps_.main.build_depth_ > 0;
  for (const auto& [label, sub_app] : sub_apps_.labelled) building = building || sub_app.build_depth_ > 0;
  if (building) platform::base::panic(message);
}

void App::add_one(BoxedPlugin plugin) {
  auto added = add_boxed_plugin(std::move(plugin));
  if (!added) {
    platform::base::panic(fmt::format("Error adding plugin {}: : plugin was already added in application",
                                      added.error().plugin_name));
  }
}

void App::add_one(PluginGroupBuilder builder) { std::move(builder).finish(*this); }

platform::base::Expected<void, DuplicatePluginError> App::add_boxed_plugin(BoxedPlugin plugin) {
  std::string name = plugin->name();
  platform::log::debug(APP_TARGET, "added plugin: {}", name);
  SubApp& main = sub_apps_.main;
  if (plugin->is_unique() && main.registered_names_.contains(name)) {
    return platform::base::Unexpected(DuplicatePluginError{std::move(name)});
  }
  // The placeholder holds this plugin's place, so plugins it adds while it
  // builds land behind it.
  const std::size_t index = main.plugins_.size();
  main.plugins_.push_back(PluginSlot::placeholder());
  ++main.build_depth_;
  {
    Restore bookkeeping([&] {
      sub_apps_.main.registered_names_.insert(std::move(name));
      --sub_apps_.main.build_depth_;
    });
    plugin->build(*this);
  }
  sub_apps_.main.plugins_[index] = PluginSlot(std::move(plugin));
  return {};
}

PluginPhase App::plugins_state() {
  SubApp& main = sub_apps_.main;
  PluginPhase overall = main.phase_;
  if (overall == PluginPhase::Pending) {
    overall = with_plugins_taken(
        main.plugins_, [&](const std::vector<PluginSlot>& plugins) { return poll_ready(plugins, *this); });
  }
  for (auto& [label, sub_app] : sub_apps_.labelled) overall = std::min(overall, sub_app.plugins_state());
  return overall;
}

void App::finish() {
  for_each_plugin_hidden(sub_apps_.main.plugins_, [&](Plugin& plugin) { plugin.finish(*this); });
  sub_apps_.main.phase_ = PluginPhase::Finished;
  for (auto& [label, sub_app] : sub_apps_.labelled) sub_app.finish();
}

void App::cleanup() {
  for_each_plugin_hidden(sub_apps_.main.plugins_, [&](Plugin& plugin) { plugin.cleanup(*this); });
  sub_apps_.main.phase_ = PluginPhase::CleanedUp;
  for (auto& [label, sub_app] : sub_apps_.labelled) sub_app.cleanup();
}

void App::update() {
  check_not_building("App::update() was called while a plugin was building.");
  sub_apps_.update();
}

AppExit App::run() {
  check_not_building("App::run() was called while a plugin was building.");
  Runner runner = std::exchange(*runner_, Runner(&run_once));
  App app = std::exchange(*this, App::empty());
  return runner(std::move(app));
}

std::optional<AppExit> App::should_exit() const {
  const auto* messages = world().get_resource<kelvra_ecs::Messages<AppExit>>();
  if (messages == nullptr) return std::nullopt;
  std::optional<AppExit> result;
  for (const AppExit& exit : messages->iter()) {
    if (exit.is_error()) return exit;
    result = AppExit::success();
  }
  return result;
}

App& App::set_runner(Runner runner) {
  *runner_ = std::move(runner);
  return *this;
}

App& App::set_error_handler(kelvra_ecs::ErrorHandler handler) {
  default_error_handler_ = handler;
  sub_apps_.for_each_mut([&](SubApp& sub_app) {
    if (!sub_app.world().contains_resource<kelvra_ecs::DefaultErrorHandler>()) {
      sub_app.world().insert_resource(kelvra_ecs::DefaultErrorHandler{handler});
    }
  });
  return *this;
}

App& App::insert_sub_app(const kelvra_ecs::AppLabel& label, SubApp sub_app) {
  if (default_error_handler_ && !sub_app.world().contains_resource<kelvra_ecs::DefaultErrorHandler>()) {
    sub_app.world().insert_resource(kelvra_ecs::DefaultErrorHandler{*default_error_handler_});
  }
  sub_apps_.labelled.insert_or_assign(label.intern(), std::move(sub_app));
  return *this;
}

const SubApp* App::get_sub_app(const kelvra_ecs::AppLabel& label) const {
  const auto found = sub_apps_.labelled.find(label.intern());
  return found == sub_apps_.labelled.end() ? nullptr : &found->second;
}

SubApp* App::get_sub_app_mut(const kelvra_ecs::AppLabel& label) {
  const auto found = sub_apps_.labelled.find(label.intern());
  return found == sub_apps_.labelled.end() ? nullptr : &found->second;
}

AppExit run_once(App app) {
  while (app.plugins_state() == PluginPhase::Pending) kelvra_tasks::tick_global_task_pools_on_main_thread();
  app.finish();
  app.cleanup();
  app.update();
  return app.should_exit().value_or(AppExit::success());
}

}  // namespace kelvra_app
