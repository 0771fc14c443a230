#pragma once

#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/type_name.hpp>

#include <memory>
#include <string>

namespace kelvra_app {

class App;

// The unit in which the engine and the game add functionality to an App.
// `build` runs once, when the plugin is added; the runner then polls `ready`
// on every plugin until all agree, and calls `finish` and then `cleanup` once
// for each plugin, in the order they were added.
class Plugin {
 public:
  virtual ~Plugin() = default;

  // The identity of the concrete plugin type; lets the app find plugins of a
  // given type.
  [[nodiscard]] virtual kelvra_ecs::TypeId type_id() const noexcept = 0;

  // Adds the plugin's schedules, systems, resources, messages and further plugins.
  virtual void build(App& app) = 0;
  [[nodiscard]] virtual bool ready(App& app);
  virtual void finish(App& app);
  virtual void cleanup(App& app);
  // The key under which the app remembers unique plugins and the text that
  // plugin messages show; by default the plugin type's full path.
  [[nodiscard]] virtual std::string name() const = 0;
  // A unique plugin may be added to an app only once.
  [[nodiscard]] virtual bool is_unique() const;

  // The plugin as its concrete type T, or null when it is of another type.
  template <class T>
  [[nodiscard]] T* downcast() noexcept {
    return type_id() == kelvra_ecs::type_id<T>() ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  [[nodiscard]] const T* downcast() const noexcept {
    return type_id() == kelvra_ecs::type_id<T>() ? static_cast<const T*>(this) : nullptr;
  }

 protected:
  Plugin() = default;
  Plugin(const Plugin&) = default;
  Plugin(Plugin&&) = default;
  Plugin& operator=(const Plugin&) = default;
  Plugin& operator=(Plugin&&) = default;
};

// Supplies a plugin's type identity and its default name, the full path of
// Self:
//   struct FooPlugin : PluginBase<FooPlugin> { void build(App& app) override; };
template <class Self>
class PluginBase : public Plugin {
 public:
  [[nodiscard]] kelvra_ecs::TypeId type_id() const noexcept final { return kelvra_ecs::type_id<Self>(); }
  [[nodiscard]] std::string name() const override { return std::string(kelvra_ecs::full_type_name<Self>()); }
};

using BoxedPlugin = std::unique_ptr<Plugin>;

namespace plugin {
// Holds a plugin's place in the registry while that plugin builds, so that
// plugins it adds land behind it. Empty: nothing to build, ready at once.
struct PlaceholderPlugin final : PluginBase<PlaceholderPlugin> {
  void build(App&) override {}
};
}  // namespace plugin

}  // namespace kelvra_app
