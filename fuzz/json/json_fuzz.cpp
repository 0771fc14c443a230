// Parses arbitrary bytes as a JSON document. A document that parses must
// write out to text that parses back to an equal document.
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = platform::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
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
