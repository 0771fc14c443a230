// The settings text of a glTF import. Writing gives all nine fields in declaration order, the
// optional ones as None when absent (a reader of the file sees every setting); reading is the plain
// record form, which skips unknown fields and leaves the two optional fields none when missing.

#include "kelvra_gltf/loader/gltf_loader_settings.hpp"

#include <kelvra_asset/render_asset_form.hpp>
#include <kelvra_image/image_loader.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/writer.hpp>

#include <utility>

namespace kelvra_gltf::loader {

namespace {

constexpr auto SETTINGS_FORM = platform::serial::record<GltfLoaderSettings>(
    "GltfLoaderSettings", platform::serial::field("load_meshes", &GltfLoaderSettings::load_meshes),
    platform::serial::field("load_materials", &GltfLoaderSettings::load_materials),
    platform::serial::field("load_cameras", &GltfLoaderSettings::load_cameras),
    platform::serial::field("load_lights", &GltfLoaderSettings::load_lights),
    platform::serial::field("load_animations", &GltfLoaderSettings::load_animations),
    platform::serial::field("include_source", &GltfLoaderSettings::include_source),
    platform::serial::field("default_sampler", &GltfLoaderSettings::default_sampler),
    platform::serial::field("override_sampler", &GltfLoaderSettings::override_sampler),
    platform::serial::field("use_model_forward_direction", &GltfLoaderSettings::use_model_forward_direction));

}  // namespace

GltfMeta default_gltf_meta() { return GltfMeta::default_load(GLTF_LOADER_TYPE_NAME); }

}  // namespace kelvra_gltf::loader

namespace platform::serial {

using kelvra_gltf::loader::GltfLoaderSettings;

Status Form<GltfLoaderSettings>::write(const GltfLoaderSettings& value, Writer& writer) {
  auto out = writer.write_struct(kelvra_gltf::loader::SETTINGS_FORM.name(), 9);
  if (!out) return fail(std::move(out).error());
  StructWriter& fields = **out;
  Status status = fields.field("load_meshes", value.load_meshes);
  if (status) status = fields.field("load_materials", value.load_materials);
  if (status) status = fields.field("load_cameras", value.load_cameras);
  if (status) status = fields.field("load_lights", value.load_lights);
  if (status) status = fields.field("load_animations", value.load_animations);
  if (status) status = fields.field("include_source", value.include_source);
  if (status) status = fields.field("default_sampler", value.default_sampler);
  if (status) status = fields.field("override_sampler", value.override_sampler);
  if (status) status = fields.field("use_model_forward_direction", value.use_model_forward_direction);
  if (!status) return status;
  return fields.end();
}

Result<GltfLoaderSettings> Form<GltfLoaderSettings>::read(Reader& reader) {
  return kelvra_gltf::loader::SETTINGS_FORM.read(reader);
}

}  // namespace platform::serial
