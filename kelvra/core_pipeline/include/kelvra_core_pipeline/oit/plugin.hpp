#pragma once

#include <string_view>

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/label/label.hpp>

namespace kelvra_core_pipeline::oit {

// The label of the order-independent transparency resolve node in the `Core3d` graph.
struct OitResolvePass : kelvra_ecs::RenderLabelBase<OitResolvePass> {
  static constexpr std::string_view NAME = "OitResolvePass";
};

// Puts order-independent transparency together; every app with the core pipeline has it, and it
// applies to the cameras with `OrderIndependentTransparencySettings` (oit/settings.hpp). Build: the
// layer storage library "oit_draw.wgsl" (module `kelvra_core_pipeline::oit`, loaded for the whole
// run), the settings extraction and `OitResolvePlugin`, `check_msaa` in `Update` and
// `configure_depth_texture_usages` in `Last` (oit/systems.hpp); with a render sub-app,
// `init_oit_buffers` in `RenderStartup`, `prepare_oit_buffers` in `PrepareResources`
// (oit/buffers.hpp) and the node at `OitResolvePass`, chained `MainTransparentPass`,
// `OitResolvePass`, `EndMainPass` in `Core3d`.
struct OrderIndependentTransparencyPlugin : kelvra_app::PluginBase<OrderIndependentTransparencyPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::oit
