/*
 * Checks the splitting of data URIs into media type, base64 flag and payload, the decoding of the
 * payload to bytes, and the media types accepted for buffers. Parsing looks only at the structure,
 * so a bad payload shows up in decode and not in parse.
 */
#include "kelvra_gltf/loader/data_uri.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader::data_uri_test {

struct ParseCase {
  std::string_view uri;
  std::optional<DataUri> expected;
};

TEST(GltfDataUri, ParseSplitsAtTheFirstCommaAndStripsTheBase64Suffix) {
  const ParseCase cases[] = {
      {"data:application/octet-stream;base64,AAAA", DataUri{"application/octet-stream", true, "AAAA"}},
      {"data:image/png,a,b,c", DataUri{"image/png", false, "a,b,c"}},
      {"data:,", DataUri{"", false, ""}},
      {"data:;base64,", DataUri{"", true, ""}},        // exactly the seven bytes of the suffix
      {"data:text;BASE64,x", DataUri{"text;BASE64", false, "x"}},  // the suffix is case-sensitive
      {"data:base64,x", DataUri{"base64", false, "x"}},  // no ';': not the suffix
      {"data:no-comma", std::nullopt},
      {"DATA:text/plain,x", std::nullopt},
      {"textures/wood.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(DataUri::parse(c.uri), c.expected) << c.uri;
}

TEST(GltfDataUri, DecodeCopiesPlainTextAndDecodesStrictBase64) {
  // Percent signs are not treated as escapes: the payload comes out as its own eight bytes.
  const auto plain = DataUri::parse("data:application/octet-stream,hi%there")->decode();
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (std::vector<std::uint8_t>{'h', 'i', '%', 't', 'h', 'e', 'r', 'e'}));

  // AAEC gives 0, 1, 2. In "/w==" the values 63 and 48 give 63 × 4 + 3 = 255, and the four bits
  // left over are zero.
  const auto decoded = DataUri::parse("data:application/gltf-buffer;base64,AAEC/w==")->decode();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (std::vector<std::uint8_t>{0, 1, 2, 255}));
}

TEST(GltfDataUri, MalformedBase64IsAnError) {
  const std::string_view payloads[] = {
      "AAEC/w",      // unpadded
      "AAEC/w=",     // short padding
      "AAEC /w==",   // white space
      "AAEC\n/w==",  // a line break
      "AAEC/x==",    // bits after the last byte that are not zero
      "AA==AAAA",    // padding before the end
      "AAE*",        // outside the alphabet
  };
  for (std::string_view payload : payloads) {
    const std::string uri = "data:application/gltf-buffer;base64," + std::string(payload);
    // Parsing has to succeed for each payload, as the result is dereferenced; the failure expected
    // is that of decode. In "/x==" the x is 49, which leaves a set bit behind the last byte.
    EXPECT_FALSE(DataUri::parse(uri)->decode()) << payload;
  }
}

TEST(GltfDataUri, OnlyTheTwoBufferMediaTypesAreTaken) {
  EXPECT_TRUE(is_buffer_media_type("application/octet-stream"));
  EXPECT_TRUE(is_buffer_media_type("application/gltf-buffer"));
  // The match is exact: a capital letter or a trailing space is enough to be refused.
  for (std::string_view other : {"", "image/png", "Application/octet-stream", "application/gltf-buffer "})
    EXPECT_FALSE(is_buffer_media_type(other)) << other;
}

}  // namespace kelvra_gltf::loader::data_uri_test
