#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/server.hpp>

#include <optional>
#include <string>

namespace kelvra_asset {

// Sets the asset system up in an app: a default file source for `asset_folder` (unless one was
// installed before), the "embedded" source, the built sources, the `AssetServer` resource with
// these settings, the asset system's own asset types (`LoadedFolder`, `LoadedUntypedAsset` and the
// unit type), the untyped failure message and `handle_internal_asset_events` in PreUpdate, with
// `AssetTrackingSystems` after it.
struct AssetPlugin : kelvra_app::PluginBase<AssetPlugin> {
  // Which assets have their ".meta" file read (every asset when reading processed files).
  MetaFileCheck meta_file_check;
  // The default source's folder, relative to the file sources' base path.
  std::string asset_folder = "assets";
  // The default source's processed folder, used when reading processed files.
  std::string processed_asset_folder = "imported_assets/Default";
  AssetReadMode read_mode = AssetReadMode::Unprocessed;
  // Change watching of the sources and change tracking of the server: on only when it holds true.
  std::optional<bool> watch_override;
  UnapprovedPathMode unapproved_paths = UnapprovedPathMode::Reject;

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_asset
