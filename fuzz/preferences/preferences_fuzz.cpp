// Reads arbitrary bytes as a preferences file text, the way the launcher
// reads its file at start. The result must always be a validated record with
// computing off, and a text that reads must read the same once written back.
#include "ostrel_app/preferences.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = ostrel_app::preferences::from_text(text);
  if (settings.printers_on || settings.validated() != settings) std::abort();
  if (auto read = ostrel_protocol::read_machine_settings(text)) {
    auto again = ostrel_protocol::read_machine_settings(ostrel_protocol::write_machine_settings(*read));
    if (!again || *again != *read) std::abort();
  } else if (settings != ostrel_protocol::MachineSettings{}) {
    std::abort();
  }
  return 0;
}
