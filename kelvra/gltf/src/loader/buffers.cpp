#include "kelvra_gltf/loader/buffers.hpp"

#include "kelvra_gltf/loader/data_uri.hpp"

#include <fmt/format.h>
#include <platform/base/utf8.hpp>
#include <platform/url/percent.hpp>

#include <utility>

namespace kelvra_gltf::loader {

using platform::base::Unexpected;

platform::base::Expected<std::string, GltfError> decode_uri(std::string_view uri, std::string_view what) {
  std::string decoded = platform::url::percent_decode(uri);
  if (!platform::base::is_utf8(decoded)) {
    std::string message = fmt::format("{} has a URI that is not UTF-8 text once percent-decoded", what);
    std::string debug = fmt::format("NotUtf8Uri({:?})", std::string(what));
    return Unexpected(GltfError(GltfError::Gltf{ComponentError(std::move(message), std::move(debug))}));
  }
  return decoded;
}

kelvra_tasks::Async<platform::base::Expected<BufferData, GltfError>> load_buffers(
    const platform::gltf::Document& document, std::optional<std::span<const std::uint8_t>> blob,
    kelvra_asset::LoadContext& context) {
  using Result = platform::base::Expected<BufferData, GltfError>;
  BufferData out;
  out.reserve(document.buffers.size());
  for (std::size_t b = 0; b < document.buffers.size(); ++b) {
    const platform::gltf::Buffer& buffer = document.buffers[b];
    if (!buffer.uri) {
      if (!blob) co_return Result(Unexpected(GltfError(GltfError::MissingBlob{})));
      out.emplace_back(blob->begin(), blob->end());
      continue;
    }
    auto uri = decode_uri(*buffer.uri, fmt::format("buffer {}", b));
    if (!uri) co_return Result(Unexpected(std::move(uri).error()));
    if (const std::optional<DataUri> data = DataUri::parse(*uri)) {
      if (!is_buffer_media_type(data->mime_type))
        co_return Result(Unexpected(GltfError(GltfError::BufferFormatUnsupported{})));
      auto bytes = data->decode();
      if (!bytes)
        co_return Result(Unexpected(GltfError(GltfError::Base64Decode{ComponentError::from(bytes.error())})));
      out.push_back(std::move(*bytes));
      continue;
    }
    auto path = context.asset_path().resolve_embed(*uri);
    if (!path) co_return Result(Unexpected(GltfError(GltfError::InvalidBufferUri{*uri, path.error()})));
    auto reading = context.read_asset_bytes(std::move(*path));
    auto bytes = co_await std::move(reading);
    if (!bytes)
      co_return Result(Unexpected(GltfError(GltfError::ReadAssetBytesError{std::move(bytes).error()})));
    out.push_back(std::move(*bytes));
  }
  co_return out;
}

}  // namespace kelvra_gltf::loader
