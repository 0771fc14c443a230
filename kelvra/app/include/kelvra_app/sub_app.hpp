#pragma once

#include "kelvra_app/plugin.hpp"

#include <kelvra_ecs/label/intern.hpp>
#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/hash.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_app {

// Where the plugins of a sub-app are in their life cycle. Ordered: an app's
// phase is the least phase of its sub-apps.
enum class PluginPhase : std::uint8_t {
  // Plugins are being added or have not all reported ready.
  Pending = 0,
  // Every plugin returned true from `ready`.
  Ready = 1,
  // `finish` has run on every plugin.
  Finished = 2,
  // `cleanup` has run on every plugin.
  CleanedUp = 3,
};

[[nodiscard]] std::string_view to_string(PluginPhase phase) noexcept;

// One slot of a sub-app's plugin list: an owned plugin, or one of the two
// process-wide filler plugins that stand in while a slot's own plugin builds
// or runs its finish or cleanup step. Fillers are never owned or freed.
class PluginSlot {
 public:
  explicit PluginSlot(BoxedPlugin plugin) noexcept : owned_(std::move(plugin)), plugin_(owned_.get()) {}
  // A moved-from slot holds the placeholder.
  PluginSlot(PluginSlot&& other) noexcept;
  PluginSlot& operator=(PluginSlot&& other) noexcept;
  [[nodiscard]] static PluginSlot placeholder() noexcept;
  [[nodiscard]] static PluginSlot hokey_pokey() noexcept;

  [[nodiscard]] Plugin& get() const noexcept { return *plugin_; }
  [[nodiscard]] bool is_filler() const noexcept { return owned_ == nullptr; }

 private:
  explicit PluginSlot(Plugin& filler) noexcept : plugin_(&filler) {}

  BoxedPlugin owned_;
  Plugin* plugin_;
};

// Called with (main world, this sub-app's world) before a sub-app's update.
using ExtractFn = std::function<void(kelvra_ecs::World& main, kelvra_ecs::World& own)>;

// One world with its plugin bookkeeping and the schedule that runs it each frame.
class SubApp {
 public:
  // A new world holding an empty Schedules resource; no update schedule, no
  // extract function, no plugins.
  SubApp();
  SubApp(SubApp&&) noexcept;
  SubApp& operator=(SubApp&&) noexcept;
  SubApp(const SubApp&) = delete;
  SubApp& operator=(const SubApp&) = delete;
  ~SubApp();

  [[nodiscard]] kelvra_ecs::World& world() noexcept { return *world_; }
  [[nodiscard]] const kelvra_ecs::World& world() const noexcept { return *world_; }

  // Runs the update schedule, if one is set, then clears the world's change
  // trackers. Aborts while a plugin is building.
  void update();
  // Hands (main world, own world) to the extract function, if one is set.
  void extract(kelvra_ecs::World& main_world);
  SubApp& set_extract(ExtractFn extract);

  [[nodiscard]] std::optional<kelvra_ecs::Interned<kelvra_ecs::ScheduleLabel>> update_schedule() const noexcept {
    return update_label_;
  }
  SubApp& set_update_schedule(const kelvra_ecs::ScheduleLabel& label) {
    update_label_ = label.intern();
    return *this;
  }

  // Stores the schedule under its own label, dropping one stored there before.
  SubApp& add_schedule(kelvra_ecs::Schedule schedule);
  template <class L, class C>
  SubApp& add_systems(const L& label, C&& configs) {
    world_->resource_mut<kelvra_ecs::Schedules>().add_systems(label, std::forward<C>(configs));
    return *this;
  }
  template <class L, class C>
  SubApp& configure_sets(const L& label, C&& configs) {
    world_->resource_mut<kelvra_ecs::Schedules>().configure_sets(label, std::forward<C>(configs));
    return *this;
  }
  template <class R>
  SubApp& init_resource() {
    world_->init_resource<R>();
    return *this;
  }
  template <class R>
  SubApp& insert_resource(R&& value) {
    world_->insert_resource(std::forward<R>(value));
    return *this;
  }
  // Registers message type T unless the world already holds its queue.
  template <class T>
  SubApp& add_message() {
    if (!world_->contains_resource<kelvra_ecs::Messages<T>>()) kelvra_ecs::MessageRegistry::register_message<T>(*world_);
    return *this;
  }

  // Every registered plugin of type T, in registration order. Slots whose
  // plugin is being finished or cleaned up hold a filler and never match.
  template <class T>
  [[nodiscard]] std::vector<const T*> get_added_plugins() const {
    std::vector<const T*> found;
    for (const PluginSlot& slot : plugins_) {
      if (const T* plugin = slot.get().template downcast<T>()) found.push_back(plugin);
    }
    return found;
  }
  [[nodiscard]] bool is_plugin_added(std::string_view name) const { return registered_names_.contains(name); }

  [[nodiscard]] std::size_t build_depth() const noexcept { return build_depth_; }
  [[nodiscard]] PluginPhase phase() const noexcept { return phase_; }

  // The plugin life cycle of a labelled sub-app. Its plugins see an app whose
  // main sub-app is this one.
  [[nodiscard]] PluginPhase plugins_state();
  void finish();
  void cleanup();

  // Registers how to stop work the sub-app's plugins started off the main
  // thread and do not await (asset loads, saves): `stop` ends that work and
  // returns once none of it runs. The stops run once, latest first, when the
  // app or this sub-app is dropped, before any plugin or resource goes.
  SubApp& add_background_stop(std::function<void()> stop);
  // Runs the stops registered so far, latest first, and forgets them.
  void stop_background_work() noexcept;

 private:
  friend class App;
  friend class SubApps;

  void check_not_building(const char* message) const;
  void run_update_schedule();

  std::unique_ptr<kelvra_ecs::World> world_;
  std::vector<PluginSlot> plugins_;
  platform::base::HashSet<std::string> registered_names_;
  std::size_t build_depth_ = 0;
  std::optional<kelvra_ecs::Interned<kelvra_ecs::ScheduleLabel>> update_label_;
  ExtractFn extract_fn_;
  PluginPhase phase_ = PluginPhase::Pending;
  std::vector<std::function<void()>> background_stops_;
};

// The main sub-app and the labelled ones.
class SubApps {
 public:
  // One frame: the main update schedule; then, for each labelled sub-app,
  // its extract step, update schedule and tracker clearing; the main world's
  // trackers last.
  void update();

  // The main sub-app first, then the labelled ones in map order.
  template <class F>
  void for_each_mut(F&& f) {
    f(main);
    for (auto& [label, sub_app] : labelled) f(sub_app);
  }

  SubApp main;
  platform::base::HashMap<kelvra_ecs::Interned<kelvra_ecs::AppLabel>, SubApp> labelled;
};

}  // namespace kelvra_app
