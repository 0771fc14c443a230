/*
 * Picks the textures and sampler a view binds for its irradiance volumes, and hands out the
 * embedded shader text. Where binding arrays are usable, the result is a fixed-length list of 3D
 * views with one shared sampler; otherwise it is a single view and sampler. The 3D fallback image
 * replaces whatever is absent, so no pointer in the result is null. The pointers lead into the
 * image assets and the fallback, which must outlive the result.
 */
#include "kelvra_pbr/light_probe/irradiance_volume.hpp"
#include "kelvra_pbr/light_probe/environment_map_shaders.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"

#include <kelvra_render/texture/fallback_image.hpp>

#include "light_probe/irradiance_volume.wgsl.hpp"

namespace kelvra_pbr::light_probe::irradiance_volume {

RenderViewIrradianceVolumeBindGroupEntries RenderViewIrradianceVolumeBindGroupEntries::get(
    const RenderViewLightProbes<kelvra_light::IrradianceVolume>* probes,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
    const kelvra_render::renderer::RenderDevice& device,
    const kelvra_render::renderer::RenderAdapter& adapter) {
  const auto& d3 = fallback_image.d3;
  if (binding_arrays_are_usable(device, adapter)) {
    BindingArrays arrays;
    arrays.volume_views.reserve(MAX_VIEW_REFLECTION_PROBES);
    if (probes != nullptr) {
      for (const ImageId& id : probes->binding_textures) {
        if (const auto* image = images.get(id)) {
          arrays.volume_views.push_back(&image->texture_view);
          if (arrays.sampler == nullptr) arrays.sampler = &image->sampler;
        } else {
          // The fallback holds the place of an image not yet prepared, so later volumes keep the
          // slot numbers stored in their probe records.
          arrays.volume_views.push_back(&d3.texture_view);
        }
      }
    }
    arrays.volume_views.resize(MAX_VIEW_REFLECTION_PROBES, &d3.texture_view);
    if (arrays.sampler == nullptr) arrays.sampler = &d3.sampler;
    return {std::move(arrays)};
  }

  // A single volume: the texture of the nearest volume's record.
  if (probes != nullptr && !probes->probes.empty()) {
    // The index is signed, so a negative one is rejected before the cast, where -1 would turn into
    // a huge position.
    const std::int32_t index = probes->probes.front().cubemap_index;
    if (index >= 0 && static_cast<std::size_t>(index) < probes->binding_textures.size()) {
      if (const auto* image = images.get(probes->binding_textures[static_cast<std::size_t>(index)])) {
        return {SingleTextures{&image->texture_view, &image->sampler}};
      }
    }
  }
  return {SingleTextures{&d3.texture_view, &d3.sampler}};
}

std::string_view irradiance_volume_shader_source() noexcept {
  const auto& bytes = kestry_embedded::light_probe_irradiance_volume_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelvra_pbr::light_probe::irradiance_volume
