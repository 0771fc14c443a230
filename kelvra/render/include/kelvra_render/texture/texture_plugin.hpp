#pragma once

// The texture plugin, module kelvra_render::texture: wires images into the renderer.
//
// Build: the render asset of `GpuImage`, the render-world copy of `ManualTextureViews` (an empty
// one in the main world unless present).
// Finish (after the render plugin's): registers the image loader with the compressed format
// families the device samples (`CompressedImageFormatSupport`; none, with a warning, when it is
// missing), and with a render sub-app makes `DefaultImageSampler` from the first image plugin's
// default sampler, then `FallbackImage`, `FallbackImageZero`, `FallbackImageCubemap` and an empty
// `FallbackImageFormatMsaaCache`, each unless present. The image plugin must have been added.

#include <kelvra_app/plugin.hpp>

namespace kelvra_render::texture {

struct TexturePlugin : kelvra_app::PluginBase<TexturePlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_render::texture

namespace kelvra_render {
using texture::TexturePlugin;
}  // namespace kelvra_render
