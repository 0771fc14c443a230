#include "kelvra_app/sub_app.hpp"

#include "kelvra_app/app.hpp"

#include <platform/base/panic.hpp>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_app {
namespace {
// Never destroyed: a slot of an App that outlives the program's exit handlers may point at them.
plugin::PlaceholderPlugin& placeholder_plugin() noexcept {
  static platform::base::NeverDestroyed<plugin::PlaceholderPlugin> plugin;
  return plugin.get();
}
app::HokeyPokey& hokey_pokey_plugin() noexcept {
  static platform::base::NeverDestroyed<app::HokeyPokey> plugin;
  return plugin.get();
}
}  // namespace

std::string_view to_string(PluginPhase phase) noexcept {
  switch (phase) {
    case PluginPhase::Pending:
      return "Pending";
    case PluginPhase::Ready:
      return "Ready";
    case PluginPhase::Finished:
      return "Finished";
    case PluginPhase::CleanedUp:
      return "CleanedUp";
  }
  return "?";
}

PluginSlot PluginSlot::placeholder() noexcept { return PluginSlot(placeholder_plugin()); }
PluginSlot PluginSlot::hokey_pokey() noexcept { return PluginSlot(hokey_pokey_plugin()); }

PluginSlot::PluginSlot(PluginSlot&& other) noexcept
    : owned_(std::move(other.owned_)), plugin_(std::exchange(other.plugin_, &placeholder_plugin())) {}

PluginSlot& PluginSlot::operator=(PluginSlot&& other) noexcept {
  owned_ = std::move(other.owned_);
  plugin_ = std::exchange(other.plugin_, &placeholder_plugin());
  return *this;
}

SubApp::SubApp() : world_(std::make_unique<kelvra_ecs::World>()) {
  if (!world_->contains_resource<kelvra_ecs::Schedules>()) world_->insert_resource(kelvra_ecs::Schedules{});
}

SubApp::SubApp(SubApp&&) noexcept = default;
SubApp& SubApp::operator=(SubApp&& other) noexcept {
  if (this == &other) return *this;
  // What this sub-app held is dropped as its destructor drops it: plugins
  // before the world they were built into.
  SubApp dropped(std::move(*this));
  world_ = std::move(other.world_);
  plugins_ = std::move(other.plugins_);
  registered_names_ = std::move(other.registered_names_);
  build_depth_ = other.build_depth_;
  update_label_ = other.update_label_;
  extract_fn_ = std::move(other.extract_fn_);
  phase_ = other.phase_;
  background_stops_ = std::move(other.background_stops_);
  return *this;
}

SubApp::~SubApp() {
  // The work started off the main thread ends first: it may use the plugins and the resources.
  stop_background_work();
  // Plugins go before the world they were built into.
  plugins_.clear();
}

SubApp& SubApp::add_background_stop(std::function<void()> stop) {
  background_stops_.push_back(std::move(stop));
  return *this;
}

void SubApp::stop_background_work() noexcept {
  // A stop may register another (a plugin's stop that drops something with one of its own).
  while (!background_stops_.empty()) {
    std::function<void()> stop = std::move(background_stops_.back());
    background_stops_.pop_back();
    if (stop) stop();
  }
}

void SubApp::check_not_building(const char* message) const {
  if (build_depth_ > 0) platform::base::panic(message);
}

void SubApp::run_update_schedule() {
  if (update_label_) world_->run_schedule(*update_label_);
}

void SubApp::update() {
  check_not_building("SubApp::update() was called while a plugin was building.");
  run_update_schedule();
  world_->clear_trackers();
}

void SubApp::extract(kelvra_ecs::World& main_world) {
  if (extract_fn_) extract_fn_(main_world, *world_);
}

SubApp& SubApp::set_extract(ExtractFn extract) {
  extract_fn_ = std::move(extract);
  return *this;
}

SubApp& SubApp::add_schedule(kelvra_ecs::Schedule schedule) {
  (void)world_->resource_mut<kelvra_ecs::Schedules>().insert(std::move(schedule));
  return *this;
}

void SubApps::update() {
  main.check_not_building("SubApp::update() was called while a plugin was building.");
  main.run_update_schedule();
  for (auto& [label, sub_app] : labelled) {
    sub_app.extract(main.world());
    sub_app.update();
  }
  main.world().clear_trackers();
}

}  // namespace kelvra_app
