#pragma once

// The swamp vegetation: trees planted from the planting file, streamed by distance from the walker
// with three levels of detail, casting no shadow.

#include <kelvra_app/plugin.hpp>

namespace ostrel_client::environment::vegetation {

struct VegetationPlugin final : kelvra_app::PluginBase<VegetationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace ostrel_client::environment::vegetation
