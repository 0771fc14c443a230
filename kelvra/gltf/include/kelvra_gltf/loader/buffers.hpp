#pragma once

// The buffer step of a glTF import: every buffer of the document read into memory, one byte block
// per buffer in document order, from the binary container's data chunk, a data URI or a file of
// its own next to the glTF file.

#include <kelvra_asset/loader.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_tasks/async.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/budget.hpp>
#include <platform/gltf/document.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader {

// The buffers of one import: one block per buffer of the document, in document order (the block's
// index is the buffer index). A block is a view, into the binary container's data chunk (which the
// caller holds for the import) or into one of `sources`: the bytes of every distinct data URI and
// file the buffers name, each read and held once however many buffers name it.
// The sources' bytes are charged to the import's budget while the data lives, and given back when
// it ends.
struct BufferData {
  std::vector<std::vector<std::uint8_t>> sources;
  std::vector<std::span<const std::uint8_t>> blocks;
  platform::gltf::ByteBudget::Charge charge;

  [[nodiscard]] platform::gltf::BufferBlocks view() const noexcept { return blocks; }
};

// `uri` with its percent escapes resolved, as UTF-8 text. Text that is not UTF-8 once decoded is
// a malformed file: `GltfError::Gltf` with "{what} has a URI that is not UTF-8 text once
// percent-decoded" (`what` names the owner: "buffer 2", "image 0").
[[nodiscard]] platform::base::Expected<std::string, GltfError> decode_uri(std::string_view uri,
                                                                          std::string_view what);
// Whether `uri` holds a "%", without which its percent-decoding is the text itself.
[[nodiscard]] bool uri_has_escapes(std::string_view uri) noexcept;
// As `decode_uri`, copying only a URI with escapes: the answer views `uri` itself when it has none,
// else `storage`, which then holds the decoded text.
[[nodiscard]] platform::base::Expected<std::string_view, GltfError> decode_uri_view(std::string_view uri,
                                                                                    std::string_view what,
                                                                                    std::string& storage);

// Reads every buffer:
// - without a URI, a view of `blob` (the binary container's data chunk); none: `MissingBlob`;
// - a data URI (after percent-decoding) must name one of the two buffer media types, checked
//   before anything is decoded (`BufferFormatUnsupported`), and decode (`Base64Decode`);
// - any other URI is resolved against the glTF file's path as an embedded reference
//   (`InvalidBufferUri` with the decoded text) and read through `read_asset_bytes`, which records
//   the file as one the load depends on (`ReadAssetBytesError`).
// A URI that is not UTF-8 once decoded fails as `decode_uri` says. A URI text several buffers give,
// or a file several resolve to, is read once and its block shared. What is read is charged to
// `budget` (a data URI's bytes before they are decoded, a file's by its length before it is read,
// the data chunk not: it is charged with the file's own bytes) for as long as the data lives, and a
// refusal is `OverBudget` naming the buffer. The buffer's declared
// byteLength is not compared with the bytes obtained: readers check their ranges against the blocks.
[[nodiscard]] kelvra_tasks::Async<platform::base::Expected<BufferData, GltfError>> load_buffers(
    const platform::gltf::Document& document, std::optional<std::span<const std::uint8_t>> blob,
    kelvra_asset::LoadContext& context, platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
