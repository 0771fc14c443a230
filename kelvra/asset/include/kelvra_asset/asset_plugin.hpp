#pragma once

#include <kelvra_app/plugin.hpp>

#include <string>

namespace kelvra_asset {

// The plugin of the asset system, holding its settings. A default-constructed
// value names the folder "assets" for source assets and
// "imported_assets/Default" for processed ones.
//
// Stand-in: it holds only the two folder paths, and its build adds nothing.
// No asset server, asset sources, loaders or asset systems exist, and the
// folders are never read.
struct AssetPlugin : kelvra_app::PluginBase<AssetPlugin> {
  // The folder that source assets are read from.
  std::string file_path = "assets";
  // The folder that processed assets are written to and read from.
  std::string processed_file_path = "imported_assets/Default";

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_asset
