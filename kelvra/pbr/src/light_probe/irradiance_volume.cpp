#include "kelvra_pbr/light_probe/irradiance_volume.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_render/texture/fallback_image.hpp>

namespace kelvra_pbr::light_probe::irradiance_volume {

RenderViewIrradianceVolumeBindGroupEntries RenderViewIrradianceVolumeBindGroupEntries::get(
    const RenderViewLightProbes<kelvra_light::IrradianceVolume>* /*probes*/,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& /*images*/,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
    const kelvra_render::renderer::RenderDevice& device,
    const kelvra_render::renderer::RenderAdapter& adapter) {
  const auto& d3 = fallback_image.d3;
  if (binding_arrays_are_usable(device, adapter)) {
    return {BindingArrays{std::vector<const kelvra_render::render_resource::TextureView*>(
                              render::mesh_view_bindings::MAX_VIEW_LIGHT_PROBES, &d3.texture_view),
                          &d3.sampler}};
  }
  return {SingleTextures{&d3.texture_view, &d3.sampler}};
}

}  // namespace kelvra_pbr::light_probe::irradiance_volume
