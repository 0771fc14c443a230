#pragma once

#include <string>

namespace kelvra_asset {

class AssetPath;

namespace handle_detail {

// The debug text of a path as a strong handle's debug text shows it inside
// "Some(...)": the path's own debug text.
[[nodiscard]] std::string path_debug_text(const AssetPath& path);

}  // namespace handle_detail
}  // namespace kelvra_asset
