/*
 * Splits a data URI at its first comma and decodes the payload on request; the media type is a
 * view into the given text, which must outlive it.
 */
#include "kelvra_gltf/loader/data_uri.hpp"

namespace kelvra_gltf::loader {

std::optional<DataUri> DataUri::parse(std::string_view uri) noexcept {
  constexpr std::string_view PREFIX = "data:";
  constexpr std::string_view BASE64 = ";base64";
  if (!uri.starts_with(PREFIX)) return std::nullopt;
  const std::string_view rest = uri.substr(PREFIX.size());
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  DataUri out;
  out.mime_type = rest.substr(0, comma);
  out.data = rest.substr(comma + 1);
  // Only a closing ";base64" is cut off: "data:text/plain;base64,QUJD" gives "text/plain", base64
  // set and data "QUJD". Other parameters stay in mime_type.
  if (out.mime_type.ends_with(BASE64)) {
    out.mime_type.remove_suffix(BASE64.size());
    out.base64 = true;
  }
  return out;
}

platform::base::Expected<std::vector<std::uint8_t>, platform::gltf::Base64Error> DataUri::decode() const {
  if (base64) return platform::gltf::base64_decode(data);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

bool is_buffer_media_type(std::string_view mime_type) noexcept {
  return mime_type == "application/octet-stream" || mime_type == "application/gltf-buffer";
}

}  // namespace kelvra_gltf::loader
