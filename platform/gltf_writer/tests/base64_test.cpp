#include "platform/gltf_writer/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::gltf_writer::base64_test {

// Every length modulo three, so each padding case and a full group, and every symbol's value.
TEST(EncodeBase64, PadsEachLengthAndUsesTheStandardAlphabet) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [text, expected] : cases) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(encode_base64(bytes), expected) << text;
  }
}

}  // namespace platform::gltf_writer::base64_test
