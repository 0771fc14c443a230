/*
 * Checks a strict base64 decoder: canonical text gives back its bytes, and other text gives an
 * error with a kind, an offset and the offending byte. The cases fix which error wins when several
 * apply, as well as the two text forms of an error.
 */
#include "platform/gltf/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base64_test {

namespace gltf = platform::gltf;
using Kind = gltf::Base64Error::Kind;

// Built from a pair of iterators, so zero bytes are kept and do not end the string.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(GltfBase64, DecodesCanonicalText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string_view("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    const auto decoded = gltf::base64_decode(c.in);
    ASSERT_TRUE(decoded) << c.in << ": " << decoded.error().debug_string();
    EXPECT_EQ(text_of(*decoded), c.out) << c.in;
  }
  // Every byte value survives.
  std::vector<std::uint8_t> all;
  // 256 bytes are 85 groups of three and one byte over, so the text also ends in a padded group.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  const std::string_view tail = "8PHy8/T19vf4+fr7/P3+/w==";
  const auto decoded = gltf::base64_decode(
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
      "P0BBQkNERUZHSElKS0xNTk9QUVJT"
      "VFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+"
      "AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqK"
      "mqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v" +
      std::string(tail));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, all);
}

TEST(GltfBase64, RefusesAnythingNotCanonical) {
  struct Case {
    std::string_view in;
    gltf::Base64Error want;
  };
  // Length comes first: nine characters with a line feed among them report the length, while eight
  // with a carriage return report that byte. In "QR==" the R stands for 17 (010001), and its low
  // four bits belong to no byte, so they must be zero; Q is 16 (010000) and passes. Offsets count
  // from the start of the whole text, hence 5 for "QUJDQR==". The case with a zero byte gives its
  // length, since a plain literal would end there.
  const Case cases[] = {
      {"QQ", {Kind::InvalidLength, 0, 0}},  // padding is required
      {"QUJDRA", {Kind::InvalidLength, 0, 0}},     {"QQ=", {Kind::InvalidLength, 0, 0}},
      {"QR==", {Kind::InvalidLastSymbol, 1, 'R'}},  // unused bits set
      {"QUJ=", {Kind::InvalidLastSymbol, 2, 'J'}}, {"QUJDQR==", {Kind::InvalidLastSymbol, 5, 'R'}},
      {"QQ==QUJD", {Kind::InvalidByte, 2, '='}},  // "=" inside
      {"=AAA", {Kind::InvalidPadding, 0, 0}},      {"QQ=A", {Kind::InvalidPadding, 0, 0}},
      {"Q===", {Kind::InvalidPadding, 0, 0}},      {"====", {Kind::InvalidPadding, 0, 0}},
      {"QQ=!", {Kind::InvalidByte, 3, '!'}},       {"QU I", {Kind::InvalidByte, 2, ' '}},  // white space
      {"QUJD\nQQ==", {Kind::InvalidLength, 0, 0}}, {"QUJD\r\nQQ", {Kind::InvalidByte, 4, '\r'}},
      {"QU-_", {Kind::InvalidByte, 2, '-'}},  // the URL-safe alphabet is another one
      {"QUJ\xff", {Kind::InvalidByte, 3, 0xff}},   {std::string_view("QU\0=", 4), {Kind::InvalidByte, 2, 0}},
  };
  for (const Case& c : cases) {
    const auto decoded = gltf::base64_decode(c.in);
    ASSERT_FALSE(decoded) << c.in;
    EXPECT_EQ(decoded.error(), c.want) << c.in << ": " << decoded.error().debug_string();
  }
}

TEST(GltfBase64, ErrorTexts) {
  struct Case {
    gltf::Base64Error error;
    std::string_view text;
    std::string_view debug;
  };
  // Only the kinds that point at a symbol print their offset and byte, the latter as a decimal
  // number.
  const Case cases[] = {
      {{Kind::InvalidByte, 4, 33}, "Invalid symbol 33, offset 4.", "InvalidByte(4, 33)"},
      {{Kind::InvalidLength, 0, 0}, "Invalid input length.", "InvalidLength"},
      {{Kind::InvalidLastSymbol, 3, 66}, "Invalid last symbol 66, offset 3.", "InvalidLastSymbol(3, 66)"},
      {{Kind::InvalidPadding, 0, 0}, "Invalid padding", "InvalidPadding"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

}  // namespace base64_test
