#pragma once

// The glTF loader (module kelvra_gltf::loader): the one `GltfLoader` of an app, which the glTF
// plugin builds when it finishes and hands to the asset server for "gltf" and "glb" files, and the
// default sampler of glTF textures that it shares with the `DefaultGltfImageSampler` resource.
//
// A load reads the file and imports it (`load_gltf`): buffers, animations, textures, materials,
// meshes, skins, node records and scenes, each a labelled sub-asset of the `Gltf` record.

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <kelvra_gltf/loader/custom_vertex_attributes.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_loader_settings.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_image/image_sampler.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_tasks/async.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/base/expected.hpp>

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace kelvra_gltf::loader {

using kelvra_image::image::CompressedFormatSupport;

// One sampler descriptor behind a lock, shared by the loader and the resource.
class SharedSamplerCell {
 public:
  explicit SharedSamplerCell(ImageSamplerDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  // A copy, taken under the lock.
  [[nodiscard]] ImageSamplerDescriptor get() const {
    const std::lock_guard lock(mutex_);
    return descriptor_;
  }
  void set(ImageSamplerDescriptor descriptor) {
    const std::lock_guard lock(mutex_);
    descriptor_ = std::move(descriptor);
  }

 private:
  mutable std::mutex mutex_;
  ImageSamplerDescriptor descriptor_;
};

// Main-world resource: the sampler every glTF import starts from when its settings give none.
// Replacing the descriptor changes the default of imports that start afterwards; running ones keep
// the copy they took. Dropping the resource leaves the loader's share.
class DefaultGltfImageSampler {
 public:
  // A new cell holding a copy of `descriptor`.
  [[nodiscard]] static DefaultGltfImageSampler make(const ImageSamplerDescriptor& descriptor) {
    return DefaultGltfImageSampler(std::make_shared<SharedSamplerCell>(descriptor));
  }

  [[nodiscard]] ImageSamplerDescriptor get() const { return cell_->get(); }
  void set(ImageSamplerDescriptor descriptor) const { cell_->set(std::move(descriptor)); }
  [[nodiscard]] const std::shared_ptr<SharedSamplerCell>& cell() const noexcept { return cell_; }

 private:
  explicit DefaultGltfImageSampler(std::shared_ptr<SharedSamplerCell> cell) : cell_(std::move(cell)) {}

  std::shared_ptr<SharedSamplerCell> cell_;
};

class GltfLoader {
 public:
  using Asset = assets::Gltf;
  using Settings = GltfLoaderSettings;
  using Error = GltfError;

  static constexpr std::string_view EXTENSIONS[] = {"gltf", "glb"};

  GltfLoader(CustomVertexAttributes custom_vertex_attributes,
             std::shared_ptr<SharedSamplerCell> default_sampler,
             CompressedFormatSupport supported_compressed_formats, bool default_use_model_forward_direction)
      : custom_vertex_attributes_(std::move(custom_vertex_attributes)),
        default_sampler_(std::move(default_sampler)),
        supported_compressed_formats_(supported_compressed_formats),
        default_use_model_forward_direction_(default_use_model_forward_direction) {}

  [[nodiscard]] std::span<const std::string_view> extensions() const noexcept { return EXTENSIONS; }

  // Reads the whole file (a failure is `Io`) and imports it with `load_gltf`, under the default
  // budget (`load_gltf_file`).
  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<assets::Gltf, GltfError>> load(
      kelvra_asset::io::Reader& reader, const GltfLoaderSettings& settings,
      kelvra_asset::LoadContext& context) const;

  [[nodiscard]] const CustomVertexAttributes& custom_vertex_attributes() const noexcept {
    return custom_vertex_attributes_;
  }
  [[nodiscard]] const std::shared_ptr<SharedSamplerCell>& default_sampler() const noexcept {
    return default_sampler_;
  }
  [[nodiscard]] CompressedFormatSupport supported_compressed_formats() const noexcept {
    return supported_compressed_formats_;
  }
  [[nodiscard]] bool default_use_model_forward_direction() const noexcept {
    return default_use_model_forward_direction_;
  }
  // The settings' choice, else the loader's default.
  [[nodiscard]] bool use_model_forward_direction(const GltfLoaderSettings& settings) const noexcept {
    return settings.use_model_forward_direction.value_or(default_use_model_forward_direction_);
  }

 private:
  CustomVertexAttributes custom_vertex_attributes_;
  std::shared_ptr<SharedSamplerCell> default_sampler_;
  CompressedFormatSupport supported_compressed_formats_;
  bool default_use_model_forward_direction_;
};

// Imports the glTF file `bytes` (either form) loaded as `context`'s path. The steps, in order:
// parse (the records charged to the budget); the required extensions (refused when the import does
// not implement one) and a warning for each unsupported one the file uses; the path as UTF-8 text;
// buffers; the linear textures; the name paths of the nodes and the
// animations (when `load_animations`); the default sampler; the textures; the materials (when
// `load_materials` is not empty); the meshes, told which are used by skinned and by unskinned
// nodes; the inverse bind poses of every skin; a label handle for every node; the cycle check; the
// node and skin records; the scenes; the default scene; the kept document (`include_source`).
// The first step that fails ends the import with its error; nothing is published then, since
// everything added to `context` goes with it. Every reader of file data draws from one budget of
// `budget_bytes` decoded bytes. Suspends only while buffer files are read; `bytes`, `loader`,
// `settings` and `context` must outlive the future.
[[nodiscard]] kelvra_tasks::Async<platform::base::Expected<assets::Gltf, GltfError>> load_gltf(
    const GltfLoader& loader, std::span<const std::uint8_t> bytes, kelvra_asset::LoadContext& context,
    const GltfLoaderSettings& settings, std::uint64_t budget_bytes = platform::gltf::ByteBudget::DEFAULT_BYTES);
// The same import drawing from `budget`, which the caller holds (and may read afterwards: what the
// import took is what it charged).
[[nodiscard]] kelvra_tasks::Async<platform::base::Expected<assets::Gltf, GltfError>> load_gltf(
    const GltfLoader& loader, std::span<const std::uint8_t> bytes, kelvra_asset::LoadContext& context,
    const GltfLoaderSettings& settings, platform::gltf::ByteBudget& budget);

// What `GltfLoader::load` does, under a budget of `budget_bytes`: the file's own bytes are read from
// `reader` within the budget (a file longer than it is refused by its length before it is read)
// and charged for the whole import, then imported with `load_gltf`. `reader`, `loader`,
// `settings` and `context` must outlive the future.
[[nodiscard]] kelvra_tasks::Async<platform::base::Expected<assets::Gltf, GltfError>> load_gltf_file(
    const GltfLoader& loader, kelvra_asset::io::Reader& reader, kelvra_asset::LoadContext& context,
    const GltfLoaderSettings& settings,
    std::uint64_t budget_bytes = platform::gltf::ByteBudget::DEFAULT_BYTES);

inline constexpr kelvra_reflect::NamedPath GLTF_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_gltf::loader", "GltfLoader");

}  // namespace kelvra_gltf::loader

namespace kelvra_gltf {
using loader::DefaultGltfImageSampler;
using loader::GltfLoader;
}  // namespace kelvra_gltf

template <>
struct kelvra_reflect::TypePath<kelvra_gltf::loader::GltfLoader>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::loader::GLTF_LOADER_PATH> {};
