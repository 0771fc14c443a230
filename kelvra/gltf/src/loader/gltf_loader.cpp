#include "kelvra_gltf/loader/gltf_loader.hpp"

#include "kelvra_gltf/loader/gltf_ext.hpp"

#include <platform/gltf/parser.hpp>

#include <utility>
#include <vector>

namespace kelvra_gltf::loader {

kelvra_tasks::Async<platform::base::Expected<assets::Gltf, GltfError>> GltfLoader::load(
    kelvra_asset::io::Reader& reader, const GltfLoaderSettings& settings,
    kelvra_asset::LoadContext& context) const {
  using Result = platform::base::Expected<assets::Gltf, GltfError>;
  std::vector<std::uint8_t> bytes;
  auto reading = reader.read_to_end(bytes);
  auto read_all = co_await std::move(reading);
  if (!read_all)
    co_return Result(platform::base::Unexpected(GltfError(GltfError::Io{std::move(read_all).error()})));
  co_return read(bytes, settings, context);
}

platform::base::Expected<assets::Gltf, GltfError> GltfLoader::read(std::span<const std::uint8_t> bytes,
                                                                   const GltfLoaderSettings&,
                                                                   kelvra_asset::LoadContext&) const {
  using platform::base::Unexpected;
  auto file = platform::gltf::parse(bytes);
  if (!file) return Unexpected(GltfError(GltfError::Gltf{ComponentError::from(file.error())}));
  if (auto checked = gltf_ext::check_for_cycles(file->document); !checked)
    return Unexpected(std::move(checked).error());
  return Unexpected(GltfError(GltfError::NotImported{}));
}

}  // namespace kelvra_gltf::loader
