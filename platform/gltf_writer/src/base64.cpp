/*
 * Packs the bytes three at a time into a 24-bit number, whose four 6-bit pieces pick the letters.
 */
#include "platform/gltf_writer/base64.hpp"

namespace platform::gltf_writer {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    // A missing byte counted as zero above and shows here as padding: a lone 0x4D gives TQ==, a
    // last pair ends in one sign.
    out += i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
  }
  return out;
}

}  // namespace platform::gltf_writer
