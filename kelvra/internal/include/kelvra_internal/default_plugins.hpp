#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_app/plugin_group.hpp>

namespace kelvra_internal {
namespace default_plugins {

// Takes part in the plugin life cycle of the default group; adds nothing.
struct IgnoreAmbiguitiesPlugin final : kelvra_app::PluginBase<IgnoreAmbiguitiesPlugin> {
  void build(kelvra_app::App& app) override;
};

// The engine's default plugin group: everything the game client needs, in a
// fixed order, all enabled. Replace a member with `set` before adding the
// group to keep its place.
struct DefaultPlugins final : kelvra_app::PluginGroup {
  [[nodiscard]] kelvra_app::PluginGroupBuilder build() override;
};

}  // namespace default_plugins

using default_plugins::DefaultPlugins;
using default_plugins::IgnoreAmbiguitiesPlugin;

}  // namespace kelvra_internal
