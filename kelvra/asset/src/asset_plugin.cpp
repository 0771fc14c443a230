#include "kelvra_asset/asset_plugin.hpp"

namespace kelvra_asset {

void AssetPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_asset
