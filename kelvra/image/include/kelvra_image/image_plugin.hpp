#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_image::image {

// The plugin of the image asset. A default-constructed value holds the
// default image settings.
//
// Stand-in: it has no settings yet (no default sampler) and its build adds
// nothing: the image asset type, its loaders and its render-side preparation
// do not exist.
struct ImagePlugin : kelvra_app::PluginBase<ImagePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_image::image

namespace kelvra_image {
using image::ImagePlugin;
}  // namespace kelvra_image
