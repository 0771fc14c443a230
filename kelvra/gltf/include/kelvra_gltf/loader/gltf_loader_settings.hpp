#pragma once

// The settings of one glTF import (module kelvra_gltf::loader), their text inside a `.meta` file and
// the loader's default meta record.
//
// Settings text (the `settings` of a `Load` action), every field written, the optional ones as None:
//   (load_meshes: ("MAIN_WORLD | RENDER_WORLD"), load_materials: ("MAIN_WORLD | RENDER_WORLD"),
//    load_cameras: true, load_lights: true, load_animations: true, include_source: false,
//    default_sampler: None, override_sampler: false, use_model_forward_direction: None)
// Reading takes the fields in any order, each at most once, may find the record named
// `GltfLoaderSettings`, skips fields of other names, and needs every field but `default_sampler`
// and `use_model_forward_direction` (which read as none when left out).

#include <kelvra_asset/meta.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_image/image_sampler.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <platform/serial/form.hpp>

#include <optional>
#include <string_view>

namespace kelvra_gltf::loader {

using kelvra_asset::RenderAssetUsages;
using kelvra_image::image::ImageSamplerDescriptor;

// The name `.meta` files give the glTF loader.
inline constexpr std::string_view GLTF_LOADER_TYPE_NAME = "kelvra_gltf::loader::GltfLoader";

struct GltfLoaderSettings {
  // The worlds every imported mesh lives in; empty: scene nodes get no meshes.
  RenderAssetUsages load_meshes;
  // The worlds every image decoded from the file lives in; empty: the material step is skipped.
  RenderAssetUsages load_materials;
  // Scene building makes cameras for camera nodes.
  bool load_cameras = true;
  // Scene building makes lights for light nodes.
  bool load_lights = true;
  // The import makes animation clips and the animation data of scene nodes.
  bool load_animations = true;
  // The `Gltf` asset keeps the parsed document.
  bool include_source = false;
  // The sampler this import starts from; none: a copy of the plugin's shared default sampler.
  std::optional<ImageSamplerDescriptor> default_sampler;
  // Every texture takes the import's default sampler as it is; the file's samplers are ignored.
  bool override_sampler = false;
  // Whether this import converts coordinates; none: the loader's default.
  std::optional<bool> use_model_forward_direction;

  friend bool operator==(const GltfLoaderSettings&, const GltfLoaderSettings&) = default;
};

// The meta record of a glTF file.
using GltfMeta = kelvra_asset::AssetMeta<GltfLoaderSettings>;

// The loader's default meta: version "1.0", no processed info, Load with GLTF_LOADER_TYPE_NAME and
// the default settings.
[[nodiscard]] GltfMeta default_gltf_meta();

}  // namespace kelvra_gltf::loader

namespace kelvra_gltf {
using loader::GltfLoaderSettings;
}  // namespace kelvra_gltf

namespace kelvra_gltf::loader::gltf_loader_settings_path {
inline constexpr kelvra_reflect::NamedPath SETTINGS =
    KELVRA_NAMED_PATH("kelvra_gltf::loader", "GltfLoaderSettings");
}  // namespace kelvra_gltf::loader::gltf_loader_settings_path

template <>
struct kelvra_reflect::TypePath<kelvra_gltf::loader::GltfLoaderSettings>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::loader::gltf_loader_settings_path::SETTINGS> {};

template <>
struct platform::serial::Form<kelvra_gltf::loader::GltfLoaderSettings> {
  static Status write(const kelvra_gltf::loader::GltfLoaderSettings& value, Writer& writer);
  static Result<kelvra_gltf::loader::GltfLoaderSettings> read(Reader& reader);
};
