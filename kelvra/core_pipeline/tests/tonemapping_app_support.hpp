#pragma once

// What the tonemapping tests share: the apps of render_test_support.hpp with images and entity
// pairing and, with the render sub-app, the render asset of images, the texture plugin (the
// fallback images) and the view uniforms; and small lookup tables as KTX2 files.

#include <cstdint>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/world/world.hpp>

namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support {

// Not finished: tests add their plugins, then finish the app.
[[nodiscard]] kelvra_app::App tonemapping_test_app(bool with_render_app);

[[nodiscard]] kelvra_ecs::World& render_world(kelvra_app::App& app);

// A KTX2 file of an `edge`³ table with one Zstandard-compressed level in the layout of the embedded
// tables: Vulkan format 97 (four 16-bit floats, 8 bytes a texel) or 123 (shared-exponent, 4 bytes),
// texel bytes counting up from `seed`.
[[nodiscard]] std::vector<std::uint8_t> small_lut_file(std::uint32_t vk_format, std::uint32_t edge,
                                                       std::uint8_t seed = 0);
// The uncompressed level of that file.
[[nodiscard]] std::vector<std::uint8_t> small_lut_texels(std::uint32_t vk_format, std::uint32_t edge,
                                                         std::uint8_t seed = 0);

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support
