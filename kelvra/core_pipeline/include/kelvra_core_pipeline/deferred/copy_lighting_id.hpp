#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

// Empty for now: the copy pipeline and its node (under `Node3d::CopyDeferredLightingId`) come with
// the deferred lighting-id copy.
struct CopyDeferredLightingIdPlugin : kelvra_app::PluginBase<CopyDeferredLightingIdPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id
