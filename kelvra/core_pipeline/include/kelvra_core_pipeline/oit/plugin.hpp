#pragma once

#include <string_view>

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/label/label.hpp>

namespace kelvra_core_pipeline::oit {

// The label of the order-independent transparency resolve node in the `Core3d` graph.
struct OitResolvePass : kelvra_ecs::RenderLabelBase<OitResolvePass> {
  static constexpr std::string_view NAME = "OitResolvePass";
};

// With a render sub-app: an `EmptyNode` at `OitResolvePass`, chained `MainTransparentPass`,
// `OitResolvePass`, `EndMainPass` in `Core3d`. The resolve node and its pipeline replace the empty
// node under the same label when order-independent transparency is built.
struct OrderIndependentTransparencyPlugin : kelvra_app::PluginBase<OrderIndependentTransparencyPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::oit
