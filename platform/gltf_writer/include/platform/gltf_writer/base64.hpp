#pragma once

// Base64 text of bytes in the standard alphabet with "=" padding, as glTF data URIs carry them.

#include <cstdint>
#include <span>
#include <string>

namespace platform::gltf_writer {

[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace platform::gltf_writer
