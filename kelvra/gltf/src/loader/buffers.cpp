/*
 * Loads the bytes behind a glTF document's buffers, in document order, from the binary blob, a
 * data URI or another asset file. Each buffer gets one block, while bytes that are read or decoded
 * are stored once as a source that several blocks can share. Two lookups find repeats, one by URI
 * text and one by resolved file path. Memory is claimed from the byte budget before a data URI is
 * decoded, and a file read is limited to what is left. The first failure ends the load. The URI
 * helpers at the top decode percent escapes and insist on UTF-8.
 */
#include "kelvra_gltf/loader/buffers.hpp"

#include "kelvra_gltf/loader/data_uri.hpp"

#include <fmt/format.h>
#include <platform/base/hash.hpp>
#include <platform/base/utf8.hpp>
#include <platform/url/percent.hpp>

#include <utility>

namespace kelvra_gltf::loader {

using platform::base::Unexpected;

namespace {

// The error names the owner of the URI and leaves out its text, which is not printable as UTF-8.
GltfError not_utf8_uri(std::string_view what) {
  std::string message = fmt::format("{} has a URI that is not UTF-8 text once percent-decoded", what);
  std::string debug = fmt::format("NotUtf8Uri({:?})", std::string(what));
  return GltfError(GltfError::Gltf{ComponentError(std::move(message), std::move(debug))});
}

}  // namespace

// The check runs on the decoded text, because escapes can produce invalid bytes from a plain ASCII
// URI: %FF decodes to the single byte 0xFF, which is never valid UTF-8.
platform::base::Expected<std::string, GltfError> decode_uri(std::string_view uri, std::string_view what) {
  std::string decoded = platform::url::percent_decode(uri);
  if (!platform::base::is_utf8(decoded)) return Unexpected(not_utf8_uri(what));
  return decoded;
}

bool uri_has_escapes(std::string_view uri) noexcept { return uri.find('%') != std::string_view::npos; }

// Avoids a copy when there is nothing to decode. The result points into storage if the URI has
// escapes and into uri if not, so both must outlive it unchanged. In the second case storage is
// left as it was.
platform::base::Expected<std::string_view, GltfError> decode_uri_view(std::string_view uri, std::string_view what,
                                                                      std::string& storage) {
  if (uri_has_escapes(uri)) {
    auto decoded = decode_uri(uri, what);
    if (!decoded) return Unexpected(std::move(decoded).error());
    storage = std::move(*decoded);
    return std::string_view(storage);
  }
  if (!platform::base::is_utf8(uri)) return Unexpected(not_utf8_uri(what));
  return uri;
}

namespace {

GltfError buffer_over_budget(std::size_t buffer, std::uint64_t bytes,
                             const platform::gltf::ByteBudget& budget) {
  return GltfError(
      GltfError::OverBudget{fmt::format("the data of buffer {}", buffer), bytes, budget.remaining()});
}

// Adds `bytes` as a source of its own and its block; the source's index.
std::size_t add_source(BufferData& out, std::vector<std::uint8_t> bytes) {
  out.sources.push_back(std::move(bytes));
  // Made from the stored element, since the parameter has been moved from by now.
  out.blocks.emplace_back(out.sources.back());
  // This index counts sources, not buffers. If buffers 0 and 1 share a file and buffer 2 has its
  // own, buffer 2 has source 1.
  return out.sources.size() - 1;
}

}  // namespace

// A coroutine that may suspend while a file is read. The document, context and budget are taken by
// reference and the blob as a view, so the caller must keep them all alive until it finishes.
kelvra_tasks::Async<platform::base::Expected<BufferData, GltfError>> load_buffers(
    const platform::gltf::Document& document, std::optional<std::span<const std::uint8_t>> blob,
    kelvra_asset::LoadContext& context, platform::gltf::ByteBudget& budget) {
  using Result = platform::base::Expected<BufferData, GltfError>;
  BufferData out;
  out.blocks.reserve(document.buffers.size());
  // The source read for each URI text and for each file, by the text as written and by the path.
  platform::base::HashMap<std::string_view, std::size_t> source_of_uri;
  platform::base::HashMap<std::string, std::size_t> source_of_file;
  for (std::size_t b = 0; b < document.buffers.size(); ++b) {
    const platform::gltf::Buffer& buffer = document.buffers[b];
    if (!buffer.uri) {
      if (!blob) co_return Result(Unexpected(GltfError(GltfError::MissingBlob{})));
      out.blocks.push_back(*blob);
      continue;
    }
    // A URI text seen before adds a block on the same source, with no second decode, read or
    // charge.
    if (const auto seen = source_of_uri.find(*buffer.uri); seen != source_of_uri.end()) {
      out.blocks.emplace_back(out.sources[seen->second]);
      continue;
    }
    // The decoded text is a copy as long as the URI's (a data URI's is as long as its data), held
    // while this buffer is read.
    std::optional<platform::gltf::ByteBudget::Charge> text;
    // The extra byte covers the string's terminator: a URI of 20 bytes holds 21.
    if (buffer.uri->size() > 15 && !(text = budget.hold(buffer.uri->size() + 1, 1)))
      co_return Result(Unexpected(buffer_over_budget(b, buffer.uri->size() + 1, budget)));
    auto uri = decode_uri(*buffer.uri, fmt::format("buffer {}", b));
    if (!uri) co_return Result(Unexpected(std::move(uri).error()));
    if (const std::optional<DataUri> data = DataUri::parse(*uri)) {
      if (!is_buffer_media_type(data->mime_type))
        co_return Result(Unexpected(GltfError(GltfError::BufferFormatUnsupported{})));
      // The upper bound is claimed before decoding, so an oversized data URI is refused before its
      // output is allocated.
      std::optional<platform::gltf::ByteBudget::Charge> decoded = budget.hold(data->decoded_bound(), 1);
      if (!decoded) co_return Result(Unexpected(buffer_over_budget(b, data->decoded_bound(), budget)));
      // The claim joins the result's own charge and so lasts beyond this iteration, unlike the one
      // for the text.
      out.charge.absorb(std::move(*decoded));
      auto bytes = data->decode();
      if (!bytes)
        co_return Result(Unexpected(GltfError(GltfError::Base64Decode{ComponentError::from(bytes.error())})));
      source_of_uri.emplace(*buffer.uri, add_source(out, std::move(*bytes)));
      continue;
    }
    auto path = context.asset_path().resolve_embed(*uri);
    if (!path) co_return Result(Unexpected(GltfError(GltfError::InvalidBufferUri{*uri, path.error()})));
    // The key is taken now because the path is moved into the read further down.
    std::string key = path->to_string();
    // Different texts can name one file: a.bin and %61.bin decode to the same path. The new text
    // is recorded too, so its next use is caught by the first lookup.
    if (const auto seen = source_of_file.find(key); seen != source_of_file.end()) {
      source_of_uri.emplace(*buffer.uri, seen->second);
      out.blocks.emplace_back(out.sources[seen->second]);
      continue;
    }
    // No more than the budget still holds is read: a file whose length tells it is longer is
    // refused before it is read, and one without a length is cut off one byte past it.
    const std::uint64_t remaining = budget.remaining();
    auto reading = context.read_asset_bytes(std::move(*path), remaining);
    auto bytes = co_await std::move(reading);
    if (!bytes) {
      if (const auto* large = bytes.error().get_if<kelvra_asset::ReadAssetBytesError::TooLarge>()) {
        const std::uint64_t length = large->bytes;
        static_cast<void>(budget.charge(length, 1));  // refused: the budget keeps it
        // Built by hand with the limit the read was given, so the message shows the figure the
        // file was measured against.
        co_return Result(Unexpected(GltfError(
            GltfError::OverBudget{fmt::format("the data of buffer {}", b), length, remaining})));
      }
      co_return Result(Unexpected(GltfError(GltfError::ReadAssetBytesError{std::move(bytes).error()})));
    }
    std::optional<platform::gltf::ByteBudget::Charge> read = budget.hold(bytes->size(), 1);
    if (!read) co_return Result(Unexpected(buffer_over_budget(b, bytes->size(), budget)));
    out.charge.absorb(std::move(*read));
    const std::size_t source = add_source(out, std::move(*bytes));
    source_of_uri.emplace(*buffer.uri, source);
    source_of_file.emplace(std::move(key), source);
  }
  co_return out;
}

}  // namespace kelvra_gltf::loader
