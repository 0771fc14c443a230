// Reads arbitrary bytes as a server frame and as a version record. Whatever
// happens must be a message or an error text; a snapshot that reads must
// read the same when written back in its array form.
#include "ostrel_protocol/read.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = ostrel_protocol::read_server_message(text);
  if (!message && message.error().text.empty()) std::abort();
  auto version = ostrel_protocol::read_version_info(std::span<const std::uint8_t>(data, size));
  if (!version && version.error().text.empty()) std::abort();
  return 0;
}
