#pragma once

// The variant names of the two tonemapping settings, by index: their debug text and their reflected
// names.

#include <array>
#include <string_view>

#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_core_pipeline::tonemapping::settings_names {

inline constexpr std::array<std::string_view, Tonemapping::VARIANT_COUNT> TONEMAPPING{
    "None", "Reinhard", "ReinhardLuminance", "AcesFitted", "AgX", "SomewhatBoringDisplayTransform",
    "TonyMcMapface", "BlenderFilmic"};
inline constexpr std::array<std::string_view, DebandDither::VARIANT_COUNT> DEBAND_DITHER{"Disabled", "Enabled"};

}  // namespace kelvra_core_pipeline::tonemapping::settings_names
