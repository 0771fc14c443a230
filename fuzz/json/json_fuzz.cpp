// Parses arbitrary bytes as a JSON document. A document that parses must
// write out to text that parses back to an equal document. The bytes written
// as one string must read back as a string, the same one when they are UTF-8.
#include "platform/base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = platform::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string quoted;
  json::write_string(quoted, text);
  auto string = json::parse(quoted, {});
  if (!string || !string->as_string()) std::abort();
  if (platform::base::is_utf8(text) != (*string->as_string() == text)) std::abort();
  auto document = json::parse(text, {});
  if (!document) {
    if (document.error().message.empty()) std::abort();
    return 0;
  }
  const std::string written = json::to_text(*document);
  auto again = json::parse(written, {});
  if (!again || !(*again == *document)) std::abort();
  return 0;
}
