#pragma once

// Data URIs inside a glTF document ("data:application/octet-stream;base64,AAAA"): the buffers and
// images a file carries in its own text.

#include <platform/base/expected.hpp>
#include <platform/gltf/base64.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader {

// A view into a URI text (no copy): the text must outlive it.
struct DataUri {
  // The text between "data:" and the first comma, without a trailing ";base64".
  std::string_view mime_type;
  // The text before the comma ended in ";base64".
  bool base64 = false;
  // Everything after the first comma (may be empty, may hold further commas).
  std::string_view data;

  // The parts of `uri` when it begins with "data:" (case-sensitive) and has a comma after it;
  // none otherwise. The URI is taken as already percent-decoded.
  [[nodiscard]] static std::optional<DataUri> parse(std::string_view uri) noexcept;

  // The payload: a copy of `data` as it is, or its strict base64 decoding. The result is never
  // larger than `data`.
  [[nodiscard]] platform::base::Expected<std::vector<std::uint8_t>, platform::gltf::Base64Error> decode() const;
  // The most bytes `decode` gives: the length of `data`, or three bytes for every four of base64.
  [[nodiscard]] std::uint64_t decoded_bound() const noexcept {
    return base64 ? (std::uint64_t{data.size()} + 3) / 4 * 3 : data.size();
  }

  friend bool operator==(const DataUri&, const DataUri&) = default;
};

// The media types a buffer data URI may name: "application/octet-stream" and
// "application/gltf-buffer", compared exactly.
[[nodiscard]] bool is_buffer_media_type(std::string_view mime_type) noexcept;

}  // namespace kelvra_gltf::loader
