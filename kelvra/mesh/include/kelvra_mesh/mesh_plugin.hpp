#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_mesh {

// The plugin of the mesh asset.
//
// Stand-in: its build adds nothing yet. The mesh asset type and its systems
// do not exist.
struct MeshPlugin : kelvra_app::PluginBase<MeshPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_mesh
