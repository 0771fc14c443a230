#pragma once

// The settings a glTF import gives the image loader for a texture that lives in a file of its own.

#include <kelvra_asset/handle.hpp>
#include <kelvra_image/image_sampler.hpp>

namespace kelvra_gltf::loader {

// A meta transform for the nested image load of a texture file. On image loader settings it sets
// `is_srgb` to `is_srgb` and `sampler` to `Descriptor` with a copy of `sampler`, keeping `format`
// and `asset_usage` as the image's own meta or the image loader's defaults give them. A meta without
// loader settings (Process, Ignore) is left alone; settings of another loader stay as they are and
// the error "Configured settings type kelvra_image::image_loader::ImageLoaderSettings does not match
// AssetLoader settings type" is logged.
[[nodiscard]] kelvra_asset::MetaTransformFn image_settings_transform(
    bool is_srgb, const kelvra_image::image::ImageSamplerDescriptor& sampler);

}  // namespace kelvra_gltf::loader
