#include "kelvra_gltf/loader/buffers.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_tasks/future.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvra_gltf::loader::buffers_test {

using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::LoadContext;
using Bytes = std::vector<std::uint8_t>;

platform::gltf::Document with_buffer_uris(std::vector<std::optional<std::string>> uris) {
  platform::gltf::Document document;
  for (auto& uri : uris) document.buffers.emplace_back().uri = std::move(uri);
  return document;
}

struct BufferLoad {
  GltfApp t;
  LoadContext context{t.server(), AssetPath::parse("models/a.gltf").into_owned(), false, false};
  std::unique_ptr<platform::gltf::ByteBudget> budget =
      std::make_unique<platform::gltf::ByteBudget>(platform::gltf::ByteBudget::DEFAULT_BYTES);

  platform::base::Expected<BufferData, GltfError> run(const platform::gltf::Document& document,
                                                      std::optional<std::span<const std::uint8_t>> blob = {}) {
    return kelvra_tasks::block_on(load_buffers(document, blob, context, *budget));
  }
};

Bytes bytes_of(std::span<const std::uint8_t> block) { return {block.begin(), block.end()}; }

TEST(GltfBuffers, EveryBufferSourceGivesOneBlockInDocumentOrder) {
  BufferLoad load;
  std::filesystem::create_directories(load.t.folder / "models/bin");
  load.t.write("models/bin/tail data.bin", "tail");
  const Bytes blob = {9, 8, 7};
  auto document = with_buffer_uris({
      "data:application/gltf-buffer;base64,AAEC",
      std::nullopt,  // the data chunk
      "data:application/octet-stream,a%2Cb",  // escapes resolved before the data URI is read
      "bin/tail%20data.bin",                  // next to the glTF file
  });
  // The declared lengths are not what the blocks hold, and nothing is allocated for them.
  document.buffers[0].byte_length = std::uint64_t{1} << 60;
  auto buffers = load.run(document, blob);
  ASSERT_TRUE(buffers) << buffers.error().to_string();
  ASSERT_EQ(buffers->blocks.size(), 4U);
  EXPECT_EQ(bytes_of(buffers->blocks[0]), (Bytes{0, 1, 2}));
  EXPECT_EQ(bytes_of(buffers->blocks[1]), blob);
  EXPECT_EQ(bytes_of(buffers->blocks[2]), (Bytes{'a', ',', 'b'}));
  EXPECT_EQ(bytes_of(buffers->blocks[3]), (Bytes{'t', 'a', 'i', 'l'}));
  // The file read is one the load depends on.
  EXPECT_TRUE(load.context.loader_file_hashes().contains(AssetPath::parse("models/bin/tail data.bin")));
}

// Buffers that name one source share its bytes: every buffer on the data chunk views it in place,
// a URI text given twice and a file named twice (by two texts) are read once. What is read is
// charged while the buffers live, the data chunk not (it is charged with the file's own bytes); a
// source past the budget fails naming the buffer, whether the budget runs out on its first read or
// on a later one.
TEST(GltfBuffers, BuffersOnOneSourceShareItsBytesAndWhatIsReadIsCharged) {
  BufferLoad load;
  std::filesystem::create_directories(load.t.folder / "models/bin");
  load.t.write("models/bin/shared.bin", std::string(1000, 'x'));
  const Bytes blob(64, 7);
  const auto document = with_buffer_uris({
      std::nullopt,
      "data:application/gltf-buffer;base64,AAEC",
      "bin/shared.bin",
      std::nullopt,
      "data:application/gltf-buffer;base64,AAEC",
      "bin/shared%2Ebin",
      "bin/shared.bin",
  });
  auto buffers = load.run(document, blob);
  ASSERT_TRUE(buffers) << buffers.error().to_string();
  ASSERT_EQ(buffers->blocks.size(), 7U);
  EXPECT_EQ(buffers->sources.size(), 2U);
  for (const std::size_t b : {0U, 3U}) EXPECT_EQ(buffers->blocks[b].data(), blob.data()) << b;
  EXPECT_EQ(buffers->blocks[4].data(), buffers->blocks[1].data());
  for (const std::size_t b : {5U, 6U}) EXPECT_EQ(buffers->blocks[b].data(), buffers->blocks[2].data()) << b;
  EXPECT_EQ(bytes_of(buffers->blocks[6]), Bytes(1000, 'x'));
  // Three bytes of base64 bound the data URI's payload, the file its 1000 bytes, both held with
  // the buffers; the decoded copies of the URIs longer than a string holds inline (40 and 16
  // characters) were charged while their buffer was read and are given back.
  EXPECT_EQ(platform::gltf::ByteBudget::DEFAULT_BYTES - load.budget->remaining(), 3U + 1000U);
  buffers = platform::base::Unexpected(GltfError(GltfError::MissingBlob{}));
  EXPECT_EQ(load.budget->remaining(), platform::gltf::ByteBudget::DEFAULT_BYTES);

  for (const std::uint64_t budget : {std::uint64_t{43}, std::uint64_t{941}}) {
    SCOPED_TRACE(budget);
    BufferLoad small;
    std::filesystem::create_directories(small.t.folder / "models/bin");
    small.t.write("models/bin/shared.bin", std::string(1000, 'x'));
    small.budget = std::make_unique<platform::gltf::ByteBudget>(budget);
    auto refused = small.run(document, blob);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
    EXPECT_EQ(refused.error().to_string(),
              budget == 43
                  ? "the data of buffer 1 would exceed the load's memory budget: it takes 3 bytes, and the "
                    "load may still hold 2 bytes"
                  : "the data of buffer 2 would exceed the load's memory budget: it takes 1000 bytes, and "
                    "the load may still hold 938 bytes");
  }
}

struct FailureCase {
  std::optional<std::string> uri;
  GltfError::Kind kind;
  std::string_view message;
};

TEST(GltfBuffers, MalformedBuffersFailTheLoad) {
  const FailureCase cases[] = {
      {std::nullopt, GltfError::Kind::MissingBlob, "binary blob is missing"},
      {"data:application/gltf-buffer;base64,AAE", GltfError::Kind::Base64Decode, "failed to decode base64"},
      // Refused before decoding: the payload would not decode either.
      {"data:text/plain;base64,!!", GltfError::Kind::BufferFormatUnsupported, "unsupported buffer format"},
      {"data:application/octet-stream;base64 ,AAAA", GltfError::Kind::BufferFormatUnsupported,
       "unsupported buffer format"},
      {"%FFdata.bin", GltfError::Kind::Gltf,
       "invalid glTF file: buffer 0 has a URI that is not UTF-8 text once percent-decoded"},
      {"data.bin#", GltfError::Kind::InvalidBufferUri, "invalid buffer uri: data.bin#. asset path error="},
      // Decodes to a path holding a NUL byte, which would read "a.bin": refused before any read.
      {"a.bin%00.png", GltfError::Kind::InvalidBufferUri, "invalid buffer uri: a.bin"},
      {"missing.bin", GltfError::Kind::ReadAssetBytesError, "failed to read bytes from an asset path: "},
      {"../../../etc/passwd", GltfError::Kind::ReadAssetBytesError, "failed to read bytes from an asset path: "},
  };
  for (const FailureCase& c : cases) {
    BufferLoad load;
    auto buffers = load.run(with_buffer_uris({c.uri}));
    ASSERT_FALSE(buffers) << c.uri.value_or("(data chunk)");
    EXPECT_EQ(buffers.error().kind(), c.kind) << buffers.error().to_string();
    EXPECT_TRUE(buffers.error().to_string().starts_with(c.message)) << buffers.error().to_string();
  }
}

TEST(GltfBuffers, DecodeUriResolvesEscapesAndRefusesWhatIsNotUtf8) {
  EXPECT_EQ(decode_uri("a%20b%c3%a9%zz%", "image 1").value(), "a b\xc3\xa9%zz%");
  const auto bad = decode_uri("%c3%28", "image 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "invalid glTF file: image 1 has a URI that is not UTF-8 text once percent-decoded");
}

}  // namespace kelvra_gltf::loader::buffers_test
