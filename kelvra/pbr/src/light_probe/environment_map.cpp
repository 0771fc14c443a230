#include "kelvra_pbr/light_probe/environment_map.hpp"
#include "kelvra_pbr/light_probe/environment_map_shaders.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"

#include <kelvra_render/texture/fallback_image.hpp>

#include "light_probe/environment_map.wgsl.hpp"

namespace kelvra_pbr::light_probe::environment_map {

namespace {
// A prepared image that can stand for a map: six layers, the faces of the cube view the bindings
// declare. Anything else
// (the default image of a handle never set, a 2D picture) would make the view's mesh bind group
// invalid, and with it every pass of the frame's submission, so the fallback cube stands in.
const kelvra_render::texture::gpu_image::GpuImage* cube_map(
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
    const ImageId& id) {
  const auto* image = images.get(id);
  if (image == nullptr || image->texture.value().descriptor().size.depth_or_array_layers != 6) return nullptr;
  return image;
}
}  // namespace

RenderViewEnvironmentMapBindGroupEntries RenderViewEnvironmentMapBindGroupEntries::get(
    const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* probes,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image,
    const kelvra_render::renderer::RenderDevice& device,
    const kelvra_render::renderer::RenderAdapter& adapter) {
  const auto& cube = fallback_image.cube;
  if (binding_arrays_are_usable(device, adapter)) {
    BindingArrays arrays;
    arrays.diffuse_views.reserve(MAX_VIEW_REFLECTION_PROBES);
    arrays.specular_views.reserve(MAX_VIEW_REFLECTION_PROBES);
    // Each prepared image shows its own view; the first one met gives the sampler.
    const auto add = [&](std::vector<const kelvra_render::render_resource::TextureView*>& views,
                         const ImageId& id) {
      if (const auto* image = cube_map(images, id)) {
        views.push_back(&image->texture_view);
        if (arrays.sampler == nullptr) arrays.sampler = &image->sampler;
      } else {
        views.push_back(&cube.texture_view);
      }
    };
    if (probes != nullptr) {
      for (const EnvironmentMapIds& ids : probes->binding_textures) {
        add(arrays.diffuse_views, ids.diffuse);
        add(arrays.specular_views, ids.specular);
      }
    }
    // Exactly one entry per slot of the binding arrays: the keys past the last slot are dropped.
    arrays.diffuse_views.resize(MAX_VIEW_REFLECTION_PROBES, &cube.texture_view);
    arrays.specular_views.resize(MAX_VIEW_REFLECTION_PROBES, &cube.texture_view);
    if (arrays.sampler == nullptr) arrays.sampler = &cube.sampler;
    return {std::move(arrays)};
  }

  // A single pair: the first key (the view's own map when it has one), only when both of its images
  // are prepared.
  if (probes != nullptr && !probes->binding_textures.empty()) {
    const EnvironmentMapIds& first = probes->binding_textures.front();
    const auto* diffuse = cube_map(images, first.diffuse);
    const auto* specular = cube_map(images, first.specular);
    if (diffuse != nullptr && specular != nullptr) {
      return {SingleTextures{&diffuse->texture_view, &specular->texture_view, &diffuse->sampler}};
    }
  }
  return {SingleTextures{&cube.texture_view, &cube.texture_view, &cube.sampler}};
}

std::string_view environment_map_shader_source() noexcept {
  const auto& bytes = kestry_embedded::light_probe_environment_map_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelvra_pbr::light_probe::environment_map
