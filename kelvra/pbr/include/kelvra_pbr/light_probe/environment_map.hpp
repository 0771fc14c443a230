#pragma once

// The environment maps a view binds, module kelvra_pbr::light_probe::environment_map.
//
// `RenderViewEnvironmentMapBindGroupEntries` is built while a view's mesh view bind group is made
// and dropped right after: with binding arrays, every slot shows the cube maps of the view's
// binding-slot list (cut to or padded with the fallback cube map to 8 slots); with single textures,
// the first key's maps when both are prepared, else the fallback cube map. An image still loading
// shows the fallback and never fails a frame.

#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"

#include <kelvra_light/probe.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include <variant>
#include <vector>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::texture::fallback_image {
struct FallbackImage;
}  // namespace kelvra_render::texture::fallback_image

namespace kelvra_pbr::light_probe::environment_map {

// Group 1, bindings 0 to 2 of one view: the diffuse and specular cube maps and their sampler. The
// views and the sampler are borrowed from the images they belong to and live as long as those.
struct RenderViewEnvironmentMapBindGroupEntries {
  // With binding arrays: exactly 8 views each.
  struct BindingArrays {
    std::vector<const kelvra_render::render_resource::TextureView*> diffuse_views;
    std::vector<const kelvra_render::render_resource::TextureView*> specular_views;
    const kelvra_render::render_resource::Sampler* sampler = nullptr;
  };
  struct SingleTextures {
    const kelvra_render::render_resource::TextureView* diffuse_view = nullptr;
    const kelvra_render::render_resource::TextureView* specular_view = nullptr;
    const kelvra_render::render_resource::Sampler* sampler = nullptr;
  };

  std::variant<BindingArrays, SingleTextures> value;

  // The entries of a view with `probes` (null: none): binding arrays when the device can use them,
  // else single textures; every slot without a probe gets the fallback cube map and its sampler.
  [[nodiscard]] static RenderViewEnvironmentMapBindGroupEntries get(
      const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* probes,
      const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
      const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
      const kelvra_render::renderer::RenderDevice& device,
      const kelvra_render::renderer::RenderAdapter& adapter);
};

}  // namespace kelvra_pbr::light_probe::environment_map
