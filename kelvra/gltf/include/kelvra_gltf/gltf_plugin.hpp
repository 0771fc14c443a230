#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_gltf {

// The plugin of the glTF loader. A default-constructed value holds the
// default loader settings.
//
// Stand-in: it has no settings yet and its build adds nothing: no glTF
// asset types and no loader are registered, so glTF files cannot be loaded.
struct GltfPlugin : kelvra_app::PluginBase<GltfPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_gltf
