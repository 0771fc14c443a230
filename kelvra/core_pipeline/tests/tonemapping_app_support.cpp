/*
 * Builds the apps and table bytes the tonemapping tests run on. An app starts from the shared
 * render or asset app and gains its plugins in sequence, with the view uniforms put into the
 * render world last. Table bytes come from a formula, so a test can compare a decoded image with
 * the same texels computed afresh.
 */
#include "tonemapping_app_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_plugin.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/ktx2/testing/writer.hpp>

#include "render_test_support.hpp"

namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support {

kelvra_app::App tonemapping_test_app(bool with_render_app) {
  kelvra_app::App app = with_render_app ? render_test_support::render_app() : render_test_support::asset_app();
  render_test_support::embed_pass_shaders(app);
  if (!with_render_app) app.add_plugins(kelvra_render::sync_world::SyncWorldPlugin{});
  app.world().insert_resource(
      kelvra_image::image::CompressedImageFormatSupport{kelvra_image::image::CompressedFormatSupport(0)});
  app.add_plugins(kelvra_image::ImagePlugin{});
  if (with_render_app) {
    kelvra_render::render_asset::install_render_asset_budget(app);
    app.add_plugins(kelvra_render::texture::TexturePlugin{});
    // The view plugin's uniforms, which the sky prepass's bind groups read every frame.
    kelvra_ecs::World& render = render_world(app);
    render.insert_resource(kelvra_render::view::ViewUniforms::from_world(render));
  }
  return app;
}

// Needs an app built with the render sub-app: the lookup result is dereferenced without a check.
kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

std::vector<std::uint8_t> small_lut_texels(std::uint32_t vk_format, std::uint32_t edge, std::uint8_t seed) {
  // Any format other than 123 is sized at 8 bytes a texel.
  const std::size_t texel_bytes = vk_format == 123 ? 4 : 8;
  std::vector<std::uint8_t> texels(texel_bytes * edge * edge * edge);
  // The sum wraps at one byte: with seed 0, byte 20 is 260 and is stored as 4. As 13 is odd,
  // values repeat only after 256 bytes, which makes shifted data show.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(seed + i * 13);
  return texels;
}

std::vector<std::uint8_t> small_lut_file(std::uint32_t vk_format, std::uint32_t edge, std::uint8_t seed) {
  platform::ktx2::testing::File file;
  file.vk_format = vk_format;
  file.pixel_width = edge;
  file.pixel_height = edge;
  file.pixel_depth = edge;
  file.zstd = true;
  file.levels = {small_lut_texels(vk_format, edge, seed)};
  return platform::ktx2::testing::write(file);
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_app_support
