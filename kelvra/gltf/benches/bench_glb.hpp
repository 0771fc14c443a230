#pragma once

// The binary container of the glTF benchmarks' generated files: the JSON text and the binary chunk,
// each padded to four bytes, behind the file's header.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_gltf::bench_glb {

inline std::vector<std::uint8_t> glb_file(std::string json, std::vector<std::uint8_t> bin) {
  while (json.size() % 4 != 0) json += ' ';
  while (bin.size() % 4 != 0) bin.push_back(0);
  std::vector<std::uint8_t> out;
  out.reserve(28 + json.size() + bin.size());
  const auto put = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  put(0x46546C67);  // "glTF"
  put(2);
  put(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put(static_cast<std::uint32_t>(json.size()));
  put(0x4E4F534A);  // "JSON"
  out.insert(out.end(), json.begin(), json.end());
  put(static_cast<std::uint32_t>(bin.size()));
  put(0x004E4942);  // "BIN"
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

}  // namespace kelvra_gltf::bench_glb
