/*
 * Builds GLB containers byte by byte and checks what parse_glb accepts and which error it gives
 * otherwise. container() writes the 12-byte header and the padded chunks; a test then patches or
 * cuts the bytes to break one rule at a time. Broken containers also go through parse(), which
 * must report the same error. The last test cuts a good file at all shorter lengths.
 */
#include "platform/gltf/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace glb_test {

namespace gltf = platform::gltf;

// Stored low byte first, so these constants appear in the file as the ASCII letters "glTF", "JSON"
// and "BIN" followed by a zero byte.
constexpr std::uint32_t MAGIC = 0x46546C67U;
constexpr std::uint32_t JSON = 0x4E4F534AU;
constexpr std::uint32_t BIN = 0x004E4942U;
constexpr std::string_view DOC = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":3}]})";
// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits, so 57 would become 60
// while 56 stays as it is.
constexpr std::uint32_t JSON_PADDED = (DOC.size() + 3) & ~std::size_t{3};
constexpr std::uint32_t JSON_END = 12 + 8 + JSON_PADDED;  // where the chunk after the JSON one begins

void put(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Chunk {
  std::uint32_t type;
  std::vector<std::uint8_t> data;  // padded by the builder
  std::uint8_t pad = 0;
};

// Pads with spaces, which are white space to a JSON parser; zero bytes would not be.
Chunk json_chunk(std::string_view text = DOC) { return {JSON, {text.begin(), text.end()}, ' '}; }
Chunk bin_chunk() { return {BIN, {1, 2, 3}, 0}; }

// A container of the chunks given, each padded to 4 bytes, with the header's length the file's.
std::vector<std::uint8_t> container(std::initializer_list<Chunk> chunks, std::uint32_t version = 2) {
  std::vector<std::uint8_t> out;
  put(out, MAGIC);
  put(out, version);
  // Holds the place of the total length at offset 8, which is filled in once all chunks are
  // written.
  put(out, 0);
  for (Chunk chunk : chunks) {
    while (chunk.data.size() % 4 != 0) chunk.data.push_back(chunk.pad);
    // Measured after the padding, so the length field counts the pad bytes too.
    put(out, static_cast<std::uint32_t>(chunk.data.size()));
    put(out, chunk.type);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  }
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i)
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

// Overwrites a little-endian field of a finished container; at() throws on a wrong offset, so a
// bad test cannot write outside the vector.
void set32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(GltfGlb, ReadsTheJsonAndTheBinaryChunk) {
  auto file = gltf::parse_glb(container({json_chunk(), bin_chunk()}));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->document.buffers.size(), 1U);
  // The fourth byte is padding: the chunk is returned whole, although the document declares a
  // buffer of 3 bytes.
  EXPECT_EQ(file->bin, (std::vector<std::uint8_t>{1, 2, 3, 0}));

  auto alone = gltf::parse_glb(container({json_chunk()}));
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_FALSE(alone->bin.has_value());

  // A chunk of a type of its own is passed over; bytes after the header's length are not read.
  std::vector<std::uint8_t> extra = container({json_chunk(), bin_chunk(), Chunk{0x54584554U, {9, 9, 9, 9}}});
  // Added after container() has fixed the header's length, so this byte lies outside the declared
  // file.
  extra.push_back(0xFF);
  auto skipped = gltf::parse_glb(extra);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_EQ(skipped->bin->size(), 4U);
}

TEST(GltfGlb, RefusesBrokenContainers) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  {
    auto bytes = container({json_chunk()});
    bytes[0] = 'G';
    cases.push_back({"bad magic", bytes, "GLB header: bad magic"});
  }
  cases.push_back(
      {"version 1", container({json_chunk()}, 1), "GLB header: version 1 (only version 2 is read)"});
  cases.push_back(
      {"short header", {0x67, 0x6C, 0x54, 0x46, 2, 0, 0}, "GLB header: truncated (7 of 12 bytes)"});
  {
    auto bytes = container({json_chunk()});
    const auto size = bytes.size();
    set32(bytes, 8, static_cast<std::uint32_t>(size + 4));
    cases.push_back({"length past the end", bytes,
                     "GLB header: length " + std::to_string(size + 4) + " past the end (" +
                         std::to_string(size) + " bytes)"});
  }
  {
    auto bytes = container({json_chunk(), bin_chunk()});
    // JSON_END is where the BIN chunk's header starts, and its first four bytes are the length.
    // Behind that 8-byte header only 4 bytes of data are left.
    set32(bytes, JSON_END, 4096);  // the BIN chunk's length
    cases.push_back(
        {"chunk past the end", bytes, "GLB chunk 1 (BIN): length 4096 past the end (4 bytes left)"});
  }
  {
    auto bytes = container({json_chunk()});
    // Offset 12 is the first chunk's length. Added in 32 bits to the data's start at 20, this
    // value would wrap to 4 and appear to lie inside the file.
    set32(bytes, 12, 0xFFFFFFF0U);
    cases.push_back({"huge JSON chunk", bytes,
                     "GLB chunk 0 (JSON): length 4294967280 past the end (" + std::to_string(JSON_PADDED) +
                         " bytes left)"});
  }
  cases.push_back(
      {"BIN before JSON", container({bin_chunk(), json_chunk()}), "GLB: BIN chunk before the JSON chunk"});
  cases.push_back({"other chunk first", container({Chunk{0x54584554U, {1, 2, 3, 4}}, json_chunk()}),
                   "GLB chunk 0 (type 0x54584554): the first chunk must be JSON"});
  cases.push_back({"no chunk", container({}), "GLB: no JSON chunk"});
  cases.push_back({"two JSON chunks", container({json_chunk(), json_chunk()}),
                   "GLB chunk 1 (JSON): a second JSON chunk"});
  cases.push_back({"BIN not second", container({json_chunk(), Chunk{0x54584554U, {1, 2, 3, 4}}, bin_chunk()}),
                   "GLB chunk 2 (BIN): the BIN chunk must follow the JSON chunk"});
  {
    auto bytes = container({json_chunk(), bin_chunk()});
    bytes.resize(bytes.size() - 4 - 8 + 4);  // half of the BIN chunk's header
    // The header must agree with the shortened file, or the read would stop at the header's length
    // and never reach the cut chunk header.
    set32(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
    cases.push_back({"chunk header cut", bytes, "GLB chunk 1: header past the end (4 of 8 bytes)"});
  }
  {
    // A JSON chunk whose length is not a multiple of 4, inside a file that holds it.
    std::vector<std::uint8_t> bytes;
    put(bytes, MAGIC);
    put(bytes, 2);
    put(bytes, JSON_END);
    // The declared length is two short of a multiple of 4 while the bytes are all there, so
    // alignment is the only rule broken.
    put(bytes, JSON_PADDED - 2);
    put(bytes, JSON);
    bytes.insert(bytes.end(), DOC.begin(), DOC.end());
    bytes.resize(JSON_END, ' ');
    cases.push_back(
        {"unpadded chunk", bytes,
         "GLB chunk 0 (JSON): length " + std::to_string(JSON_PADDED - 2) + " is not a multiple of 4"});
  }
  cases.push_back({"JSON chunk not JSON", container({json_chunk("{\"asset\":")}), ""});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = gltf::parse_glb(c.bytes);
    ASSERT_FALSE(file);
    // The case without a message compares only the error kind, so the test does not depend on the
    // wording of JSON errors.
    if (c.message.empty()) {
      EXPECT_EQ(file.error().kind, gltf::ErrorKind::Json);
    } else {
      EXPECT_EQ(file.error().kind, gltf::ErrorKind::Container);
      EXPECT_EQ(file.error().message, c.message);
    }
    // Through parse() too: what does not begin with "{" is read as a container.
    EXPECT_EQ(gltf::parse(c.bytes).error(), file.error());
  }
}

TEST(GltfGlb, EveryTruncationFailsCleanly) {
  const std::vector<std::uint8_t> whole = container({json_chunk(), bin_chunk()});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    // The header still declares the full length, so any cut fails, whether in the header or after
    // it.
    EXPECT_FALSE(gltf::parse_glb(cut)) << size;
    // With the header's length made to match, the chunks themselves are found short, unless
    // the cut falls just after the JSON chunk, which is a whole file of its own.
    if (size >= 12) {
      // Rounded down, the length never exceeds the bytes present. A cut one to three bytes after
      // JSON_END thus still declares JSON_END and reads as a file with only a JSON chunk.
      const std::size_t length = size & ~std::size_t{3};
      set32(cut, 8, static_cast<std::uint32_t>(length));
      auto file = gltf::parse_glb(cut);
      EXPECT_EQ(file.has_value(), length == JSON_END) << size;
    }
  }
}

}  // namespace glb_test
