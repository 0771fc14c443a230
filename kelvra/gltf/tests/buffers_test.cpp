#include "kelvra_gltf/loader/buffers.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_tasks/future.hpp>

#include <gtest/gtest.h>

#include <filesystem>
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

  platform::base::Expected<BufferData, GltfError> run(const platform::gltf::Document& document,
                                                      std::optional<std::span<const std::uint8_t>> blob = {}) {
    return kelvra_tasks::block_on(load_buffers(document, blob, context));
  }
};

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
  ASSERT_EQ(buffers->size(), 4U);
  EXPECT_EQ((*buffers)[0], (Bytes{0, 1, 2}));
  EXPECT_EQ((*buffers)[1], blob);
  EXPECT_EQ((*buffers)[2], (Bytes{'a', ',', 'b'}));
  EXPECT_EQ((*buffers)[3], (Bytes{'t', 'a', 'i', 'l'}));
  // The file read is one the load depends on.
  EXPECT_TRUE(load.context.loader_file_hashes().contains(AssetPath::parse("models/bin/tail data.bin")));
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
