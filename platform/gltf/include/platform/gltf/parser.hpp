#pragma once

#include "platform/base/expected.hpp"
#include "platform/gltf/budget.hpp"
#include "platform/gltf/document.hpp"
#include "platform/gltf/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Reading a glTF 2.0 file: the JSON form, or the binary container of a JSON chunk and an
// optional binary chunk. What the parser refuses, besides text that is not JSON:
//   - a container with a header or chunks out of order, of the wrong size or past the end;
//   - a missing required member, or a member of the wrong kind;
//   - an index that names no object of its array;
//   - a node that is the child of two nodes, or listed twice by one.
// It does not look for cycles, nor check the default scene's index or byte ranges inside
// buffers: the import does that with errors of its own.
//
// The records are charged to a byte budget as they grow (each list's capacity before it is
// reserved): a compact array such as `[{},{},...]` makes tens of bytes of records per byte of text,
// so a load that gives its budget refuses such a file once the records would pass it, with an
// error of kind `Budget` that names the object being read. The texts the records copy (names,
// extras, raw extensions, URIs) are charged too, each one past the string's inline room by the
// heap block it takes. The forms without a budget charge nothing.
namespace platform::gltf {

// The parts of a binary container, as views into its bytes.
struct GlbChunks {
  std::string_view json;
  std::optional<std::span<const std::uint8_t>> bin;
};

struct File {
  Document document;
  // The binary container's data chunk, as stored (with its padding).
  std::optional<std::vector<std::uint8_t>> bin;

  friend bool operator==(const File&, const File&) = default;
};

// A parsed file whose binary chunk is a view into the bytes parsed, not a copy: valid while they are.
struct FileView {
  Document document;
  std::optional<std::span<const std::uint8_t>> bin;
};

// Splits a binary container; every length is checked against the bytes given before anything
// is read from them.
[[nodiscard]] base::Expected<GlbChunks, Error> split_glb(std::span<const std::uint8_t> bytes);

// The JSON form; `validate` has run on the result. A leading UTF-8 byte-order mark is skipped.
[[nodiscard]] base::Expected<Document, Error> parse_json(std::string_view text);
[[nodiscard]] base::Expected<Document, Error> parse_json(std::string_view text, ByteBudget& budget);

// The binary container.
[[nodiscard]] base::Expected<File, Error> parse_glb(std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Expected<File, Error> parse_glb(std::span<const std::uint8_t> bytes, ByteBudget& budget);

// Either form: a file whose first byte other than white space (after a UTF-8 byte-order mark, which
// JSON text may begin with) is "{" is JSON, any other a binary container.
[[nodiscard]] base::Expected<File, Error> parse(std::span<const std::uint8_t> bytes);
[[nodiscard]] base::Expected<File, Error> parse(std::span<const std::uint8_t> bytes, ByteBudget& budget);

// As `parse` with a budget, the binary chunk viewed in place: a load holds the file once.
[[nodiscard]] base::Expected<FileView, Error> parse_view(std::span<const std::uint8_t> bytes, ByteBudget& budget);

// The reference checks of the parser on a document however it was made.
[[nodiscard]] base::Expected<void, Error> validate(const Document& document);

}  // namespace platform::gltf
