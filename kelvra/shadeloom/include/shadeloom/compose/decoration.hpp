#pragma once

// Names of module-owned items carry a suffix spelling their module's import path, so that items of
// different modules never collide in one composed module and any name tells where it came from.

#include <string>
#include <string_view>

namespace shadeloom::compose {

// Both markers have the same length, so swapping one for the other keeps byte positions.
inline constexpr std::string_view MODULE_MARKER = "X_shadeloom_mod_X";
inline constexpr std::string_view OVERRIDE_MARKER = "X_shadeloom_vrt_X";
inline constexpr std::string_view CLOSING_MARK = "X";

// The module marker, the unpadded upper-case base32 of `import_path`, and the closing mark:
// "a::b" gives "X_shadeloom_mod_XME5DUYQX".
[[nodiscard]] std::string decoration_for(std::string_view import_path);

// The name of function `function` overriding in module `target_path`: the name, the override
// marker, base32 of the target's path and the closing mark.
[[nodiscard]] std::string override_name(std::string_view function, std::string_view target_path);

}  // namespace shadeloom::compose
