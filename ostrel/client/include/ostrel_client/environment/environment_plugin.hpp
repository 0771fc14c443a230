#pragma once

// The shared world's static scenery: terrain tiles streamed around the walker, the bayou water on
// every streamed tile, and the swamp vegetation.

#include <kelvra_app/plugin.hpp>

namespace ostrel_client::environment {

struct EnvironmentPlugin final : kelvra_app::PluginBase<EnvironmentPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace ostrel_client::environment
