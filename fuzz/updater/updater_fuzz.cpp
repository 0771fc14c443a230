// Reads arbitrary bytes as an update configuration, an envelope and a manifest, the way the
// launcher reads its file and a server's answers, and validates every manifest that reads. Each
// outcome must be a value or one of the fixed messages, and a Release must be of this computer.
#include "ostrel_app/updater.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace updater = ostrel_app::updater;

constexpr std::uint64_t NOW = 1'760'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = updater::read_config(text);
      !config && config.error() != "Update configuration is invalid.") {
    std::abort();
  }
  if (auto envelope = updater::read_envelope(text);
      !envelope && envelope.error() != "Update information is invalid.") {
    std::abort();
  }
  auto manifest = updater::read_manifest(text);
  if (!manifest) {
    if (manifest.error() != "Update information is invalid.") std::abort();
    return 0;
  }
  static const auto envelope_url =
      platform::url::Url::parse("https://updates.example.com/kestry/envelope.json");
  auto outcome = updater::validate(*manifest, *envelope_url, NOW);
  if (outcome && *outcome) {
    const updater::Release& release = **outcome;
    if (release.artifact.target != updater::TARGET || release.build <= updater::INSTALLED_BUILD ||
        release.expires_at <= NOW || release.artifact.bytes == 0) {
      std::abort();
    }
  }
  return 0;
}
