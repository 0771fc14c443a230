#pragma once

// The irradiance volumes a view binds, module kelvra_pbr::light_probe::irradiance_volume.
//
// `RenderViewIrradianceVolumeBindGroupEntries` is built while a view's mesh view bind group is made:
// with binding arrays, every slot shows the volume of the view's binding-slot list (cut to or padded
// with the fallback 3D texture to 8 slots); with a single texture, the volume of the nearest
// volume's record when it is prepared, else the fallback 3D texture.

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

namespace kelvra_pbr::light_probe::irradiance_volume {

// Group 1, bindings 3 and 4 of one view: the irradiance volumes and their sampler, borrowed from
// the images they belong to.
struct RenderViewIrradianceVolumeBindGroupEntries {
  // With binding arrays: exactly 8 views.
  struct BindingArrays {
    std::vector<const kelvra_render::render_resource::TextureView*> volume_views;
    const kelvra_render::render_resource::Sampler* sampler = nullptr;
  };
  struct SingleTextures {
    const kelvra_render::render_resource::TextureView* volume_view = nullptr;
    const kelvra_render::render_resource::Sampler* sampler = nullptr;
  };

  std::variant<BindingArrays, SingleTextures> value;

  // The entries of a view with `probes` (null: none): binding arrays when the device can use them,
  // else single textures; every slot without a volume gets the 3D fallback and its sampler.
  [[nodiscard]] static RenderViewIrradianceVolumeBindGroupEntries get(
      const RenderViewLightProbes<kelvra_light::IrradianceVolume>* probes,
      const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
      const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
      const kelvra_render::renderer::RenderDevice& device,
      const kelvra_render::renderer::RenderAdapter& adapter);
};

}  // namespace kelvra_pbr::light_probe::irradiance_volume
