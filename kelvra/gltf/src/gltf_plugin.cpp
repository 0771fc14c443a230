/*
 * Registers the glTF asset types and their loader with the app in two phases. `build` announces
 * the loader by its file extensions, and `finish` constructs it, once the compressed format
 * support can be read from the world.
 */
#include "kelvra_gltf/gltf_plugin.hpp"

#include "kelvra_gltf/assets/records.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <platform/log/log.hpp>

#include <utility>

namespace kelvra_gltf {

void GltfPlugin::build(kelvra_app::App& app) {
  kelvra_asset::init_asset<assets::Gltf>(app);
  kelvra_asset::init_asset<assets::GltfNode>(app);
  kelvra_asset::init_asset<assets::GltfPrimitive>(app);
  kelvra_asset::init_asset<assets::GltfMesh>(app);
  kelvra_asset::init_asset<assets::GltfSkin>(app);
  kelvra_asset::preregister_asset_loader<loader::GltfLoader>(app, {"gltf", "glb"});
}

void GltfPlugin::finish(kelvra_app::App& app) {
  kelvra_image::image::CompressedFormatSupport supported;
  // Without the resource, `supported` keeps its default-constructed value and the loader is still
  // registered, after a warning.
  if (const auto* support = app.world().get_resource<kelvra_image::image::CompressedImageFormatSupport>()) {
    supported = support->value;
  } else {
    platform::log::warn(
        "kelvra_gltf",
        "CompressedImageFormatSupport resource not found. It should either be initialized in "
        "finish() of RenderPlugin, or manually if not using the RenderPlugin or the GPU layer's "
        "back end.");
  }
  loader::DefaultGltfImageSampler sampler = loader::DefaultGltfImageSampler::make(default_sampler);
  // The cell must be taken before the sampler is moved into the world on the next line. Resource
  // and loader then hold the same cell, so both refer to one shared default sampler.
  std::shared_ptr<loader::SharedSamplerCell> cell = sampler.cell();
  app.world().insert_resource(std::move(sampler));
  kelvra_asset::register_asset_loader(app, loader::GltfLoader(custom_vertex_attributes, std::move(cell),
                                                              supported, use_model_forward_direction));
}

}  // namespace kelvra_gltf
