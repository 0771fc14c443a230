#include "handle_path_text.hpp"

namespace kelvra_asset::handle_detail {

// Stand-in until the asset path type joins this module: no path can be made
// yet, so no handle holds one. With the path type, this answers its debug text.
std::string path_debug_text(const AssetPath&) { return "AssetPath"; }

}  // namespace kelvra_asset::handle_detail
