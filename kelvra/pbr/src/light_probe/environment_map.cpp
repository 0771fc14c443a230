#include "kelvra_pbr/light_probe/environment_map.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_render/texture/fallback_image.hpp>

namespace kelvra_pbr::light_probe::environment_map {

// Views carry no probes yet, so the images are never consulted and every slot is a fallback.
RenderViewEnvironmentMapBindGroupEntries RenderViewEnvironmentMapBindGroupEntries::get(
    const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* /*probes*/,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& /*images*/,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
    const kelvra_render::renderer::RenderDevice& device,
    const kelvra_render::renderer::RenderAdapter& adapter) {
  const auto& cube = fallback_image.cube;
  if (binding_arrays_are_usable(device, adapter)) {
    std::vector<const kelvra_render::render_resource::TextureView*> views(
        render::mesh_view_bindings::MAX_VIEW_LIGHT_PROBES, &cube.texture_view);
    return {BindingArrays{views, views, &cube.sampler}};
  }
  return {SingleTextures{&cube.texture_view, &cube.texture_view, &cube.sampler}};
}

}  // namespace kelvra_pbr::light_probe::environment_map
