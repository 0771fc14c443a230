#pragma once

#include "kelvra_app/plugin.hpp"

#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <platform/base/hash.hpp>

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_app {

class App;

// One plugin of a group, and whether finishing the group adds it.
struct PluginEntry {
  BoxedPlugin plugin;
  bool enabled = true;
};

// An ordered, editable list of plugins that is added to an app in one step.
class PluginGroupBuilder {
 public:
  // A builder for group type G, named by G's full path.
  template <class G>
  [[nodiscard]] static PluginGroupBuilder start() {
    return PluginGroupBuilder(std::string(kelvra_ecs::full_type_name<G>()));
  }
  // Defined in the library with the plugin table's operations, which every unit that builds a
  // group would otherwise compile.
  explicit PluginGroupBuilder(std::string group_name);
  PluginGroupBuilder(PluginGroupBuilder&&) noexcept;
  PluginGroupBuilder& operator=(PluginGroupBuilder&&) noexcept;
  ~PluginGroupBuilder();

  // Appends the plugin. A plugin of the same type already in the group is
  // replaced and moves to the end; replacing an enabled one warns.
  template <class P>
    requires std::derived_from<std::remove_cvref_t<P>, Plugin>
  PluginGroupBuilder& add(P&& plugin) {
    using T = std::remove_cvref_t<P>;
    add_boxed(kelvra_ecs::type_id<T>(), std::make_unique<T>(std::forward<P>(plugin)));
    return *this;
  }
  // Replaces the group's plugin of the same type, keeping its place and its
  // enabled flag. Aborts when the group holds no plugin of that type.
  template <class P>
    requires std::derived_from<std::remove_cvref_t<P>, Plugin>
  PluginGroupBuilder& set(P&& plugin) {
    using T = std::remove_cvref_t<P>;
    set_boxed(kelvra_ecs::type_id<T>(), kelvra_ecs::full_type_name<T>(), std::make_unique<T>(std::forward<P>(plugin)));
    return *this;
  }

  // Adds every enabled plugin to the app, in order, building each at once.
  void finish(App& app) &&;

  [[nodiscard]] const std::string& group_name() const noexcept { return group_name_; }
  // The plugin types in the order finish adds them.
  [[nodiscard]] const std::vector<kelvra_ecs::TypeId>& order() const noexcept { return order_; }
  [[nodiscard]] const PluginEntry* entry(kelvra_ecs::TypeId type) const;

 private:
  void add_boxed(kelvra_ecs::TypeId type, BoxedPlugin plugin);
  void set_boxed(kelvra_ecs::TypeId type, std::string_view type_name, BoxedPlugin plugin);

  struct TypeIdHash {
    std::size_t operator()(kelvra_ecs::TypeId type) const noexcept {
      return static_cast<std::size_t>(platform::base::hash_u64(type.value));
    }
  };

  std::string group_name_;
  platform::base::HashMap<kelvra_ecs::TypeId, PluginEntry, TypeIdHash> plugins_;
  std::vector<kelvra_ecs::TypeId> order_;
};

// A group of plugins, such as the engine's default group.
class PluginGroup {
 public:
  virtual ~PluginGroup() = default;
  [[nodiscard]] virtual PluginGroupBuilder build() = 0;

  // The group's builder with its plugin of P's type replaced by `plugin`.
  template <class P>
  [[nodiscard]] PluginGroupBuilder set(P&& plugin) {
    PluginGroupBuilder builder = build();
    builder.set(std::forward<P>(plugin));
    return builder;
  }

 protected:
  PluginGroup() = default;
  PluginGroup(const PluginGroup&) = default;
  PluginGroup& operator=(const PluginGroup&) = default;
};

}  // namespace kelvra_app
