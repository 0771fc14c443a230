// The binary container: a 12-byte header ("glTF", version 2, total length), then chunks of an
// 8-byte header (length, type) and their data, each a multiple of 4 bytes: the JSON chunk
// first, then at most one binary chunk. Chunks of other types are passed over. Every length is
// checked against the bytes given before any is used.
#include "platform/gltf/parser.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::gltf {

namespace {

// Each constant is its four characters read as a little-endian number, the first in the low byte,
// so it compares directly with the result of `le32`.
constexpr std::uint32_t MAGIC = 0x46546C67U;       // "glTF"
constexpr std::uint32_t JSON_CHUNK = 0x4E4F534AU;  // "JSON"
constexpr std::uint32_t BIN_CHUNK = 0x004E4942U;   // "BIN\0"

// Joins single bytes, so neither the alignment of the data nor the byte order of the machine
// matters. The caller must have checked that four bytes are there from `at` on.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

base::Unexpected<Error> fail(std::string message) {
  return base::Unexpected<Error>(Error{ErrorKind::Container, std::move(message), {}});
}

std::string chunk_name(std::size_t index, std::uint32_t type) {
  std::string out = "GLB chunk " + std::to_string(index);
  if (type == JSON_CHUNK) return out + " (JSON)";
  if (type == BIN_CHUNK) return out + " (BIN)";
  // "0x" and eight digits with the closing null take 11 of the 16 characters. Type 1 at index 2
  // reads "GLB chunk 2 (type 0x00000001)".
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", type);
  return out + " (type " + hex + ")";
}

}  // namespace

// The chunks returned are views into `bytes`, which must outlive them.
base::Expected<GlbChunks, Error> split_glb(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12)
    return fail("GLB header: truncated (" + std::to_string(bytes.size()) + " of 12 bytes)");
  if (le32(bytes, 0) != MAGIC) return fail("GLB header: bad magic");
  const std::uint32_t version = le32(bytes, 4);
  if (version != 2)
    return fail("GLB header: version " + std::to_string(version) + " (only version 2 is read)");
  const std::uint32_t length = le32(bytes, 8);
  if (length > bytes.size()) {
    return fail("GLB header: length " + std::to_string(length) + " past the end (" +
                std::to_string(bytes.size()) + " bytes)");
  }
  if (length % 4 != 0)
    return fail("GLB header: length " + std::to_string(length) + " is not a multiple of 4");
  // Bytes past the stated length are ignored; from here on the limits are those of `file` and not
  // of `bytes`.
  const std::span<const std::uint8_t> file = bytes.first(length);

  GlbChunks out;
  bool json = false;
  // `at` stays a multiple of 4 and never passes the end of `file` inside the loop, so the
  // subtractions from `file.size()` cannot wrap.
  std::size_t at = 12;
  for (std::size_t index = 0; at < file.size(); ++index) {
    if (file.size() - at < 8) {
      return fail("GLB chunk " + std::to_string(index) + ": header past the end (" +
                  std::to_string(file.size() - at) + " of 8 bytes)");
    }
    const std::uint32_t size = le32(file, at);
    const std::uint32_t type = le32(file, at + 4);
    const std::string name = chunk_name(index, type);
    at += 8;
    // Compared with what is left instead of adding `size` to `at`, so a huge length cannot
    // overflow the test.
    if (size > file.size() - at) {
      return fail(name + ": length " + std::to_string(size) + " past the end (" +
                  std::to_string(file.size() - at) + " bytes left)");
    }
    if (size % 4 != 0) return fail(name + ": length " + std::to_string(size) + " is not a multiple of 4");
    const std::span<const std::uint8_t> data = file.subspan(at, size);
    at += size;
    if (index == 0) {
      if (type == BIN_CHUNK) return fail("GLB: BIN chunk before the JSON chunk");
      if (type != JSON_CHUNK) return fail(name + ": the first chunk must be JSON");
      json = true;
      out.json = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
    } else if (type == JSON_CHUNK) {
      return fail(name + ": a second JSON chunk");
    } else if (type == BIN_CHUNK) {
      // This also refuses a second BIN chunk, whose index is at least 2.
      if (index != 1) return fail(name + ": the BIN chunk must follow the JSON chunk");
      // An empty BIN chunk still sets `bin`, so it can be told from a file without one.
      out.bin = data;
    }
  }
  // Reached when the stated length leaves no room for a chunk, such as 12 or 0: the loop then
  // never runs.
  if (!json) return fail("GLB: no JSON chunk");
  return out;
}

namespace {

// `parse_text` is the one step that differs between callers with a budget and without.
template <class ParseJson>
base::Expected<FileView, Error> view_container_with(std::span<const std::uint8_t> bytes, ParseJson&& parse_text) {
  auto chunks = split_glb(bytes);
  if (!chunks) return base::Unexpected<Error>(std::move(chunks).error());
  auto document = parse_text(chunks->json);
  if (!document) return base::Unexpected<Error>(std::move(document).error());
  return FileView{std::move(*document), chunks->bin};
}

// The view with its binary chunk copied into the file.
base::Expected<File, Error> owned(base::Expected<FileView, Error> view) {
  if (!view) return base::Unexpected<Error>(std::move(view).error());
  std::optional<std::vector<std::uint8_t>> bin;
  // The copy frees the File from the caller's bytes; an absent chunk stays absent.
  if (view->bin) bin = std::vector<std::uint8_t>(view->bin->begin(), view->bin->end());
  return File{std::move(view->document), std::move(bin)};
}

// JSON text when the first byte other than white space, after a byte-order mark, is "{".
bool is_json_text(std::span<const std::uint8_t> bytes) {
  std::size_t first = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) first = 3;
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n' || bytes[first] == '\r')) {
    ++first;
  }
  // False for empty input or white space alone, which then fails as a container with a truncated
  // or bad header.
  return first < bytes.size() && bytes[first] == '{';
}

template <class ParseJson>
base::Expected<FileView, Error> view_either_with(std::span<const std::uint8_t> bytes, ParseJson&& parse_text) {
  // A container begins with "g", so it cannot be mistaken for JSON text. The text is handed on
  // with its byte-order mark, which `parse_json` removes.
  if (is_json_text(bytes)) {
    auto document = parse_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!document) return base::Unexpected<Error>(std::move(document).error());
    return FileView{std::move(*document), std::nullopt};
  }
  return view_container_with(bytes, parse_text);
}

}  // namespace

base::Expected<File, Error> parse_glb(std::span<const std::uint8_t> bytes) {
  return owned(view_container_with(bytes, [](std::string_view text) { return parse_json(text); }));
}

base::Expected<File, Error> parse_glb(std::span<const std::uint8_t> bytes, ByteBudget& budget) {
  return owned(view_container_with(bytes, [&budget](std::string_view text) { return parse_json(text, budget); }));
}

base::Expected<File, Error> parse(std::span<const std::uint8_t> bytes) {
  return owned(view_either_with(bytes, [](std::string_view text) { return parse_json(text); }));
}

base::Expected<File, Error> parse(std::span<const std::uint8_t> bytes, ByteBudget& budget) {
  return owned(view_either_with(bytes, [&budget](std::string_view text) { return parse_json(text, budget); }));
}

// Unlike `parse`, leaves the binary chunk as a view, so `bytes` must outlive the result. The
// document itself holds its own copies.
base::Expected<FileView, Error> parse_view(std::span<const std::uint8_t> bytes, ByteBudget& budget) {
  return view_either_with(bytes, [&budget](std::string_view text) { return parse_json(text, budget); });
}

}  // namespace platform::gltf
