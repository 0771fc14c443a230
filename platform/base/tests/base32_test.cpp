/*
 * Checks that the Base32 encoder writes unpadded uppercase text and that the decoder accepts
 * exactly what the encoder produces.
 */
#include "platform/base/base32.hpp"

#include <gtest/gtest.h>

namespace base32_test {

using platform::base::base32_decode;
using platform::base::base32_encode;

TEST(Base32, EncodesTheStandardVectorsWithoutPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
      {"a::b", "ME5DUYQ"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base32_encode(bytes), text);
    EXPECT_EQ(base32_decode(text), std::string(bytes));
  }
}

TEST(Base32, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Lengths 0 to 11 cover every remainder of the five-byte group, each from a different part of
  // the byte values.
  for (std::size_t length = 0; length <= 11; ++length) {
    const std::string part = bytes.substr(250 - length * 7, length);
    EXPECT_EQ(base32_decode(base32_encode(part)), part);
  }
  EXPECT_EQ(base32_decode(base32_encode(bytes)), bytes);
}

TEST(Base32, RefusesTextTheEncoderNeverWrites) {
  // Lengths 1, 3 and 6 match no whole number of bytes. "MZ" and "MZXR" have fitting lengths, but
  // their unused last bits are not zero: "f" is written "MY" and "fo" is "MZXQ".
  for (const std::string_view text : {"M", "MZX", "MZXW6Y", "my", "MZ1Q", "MZ=Q", "MZ", "MZXR", "ME5DUYR"}) {
    EXPECT_EQ(base32_decode(text), std::nullopt) << text;
  }
}

}  // namespace base32_test
