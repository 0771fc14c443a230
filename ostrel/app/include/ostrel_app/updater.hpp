#pragma once

#include "ostrel_app/https.hpp"
#include "platform/base/expected.hpp"
#include "platform/url/url.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The launcher's signed update check and its verified download. The publisher's envelope carries a
// manifest text and an Ed25519 signature over SIGNING_LINE followed by that text; a check verifies
// it, validates the manifest and reports a newer release for this computer. A download saves the
// chosen package only once its size and SHA-256 digest match the signed manifest. Nothing is ever
// installed or run, nothing is logged, and every failure is one fixed English sentence.
namespace ostrel_app::updater {

inline constexpr std::uint64_t INSTALLED_BUILD = 2;
inline constexpr std::string_view APPLICATION = "com.quenlow.ostrelkestry.launcher";
// This launcher's platform.
inline constexpr std::string_view TARGET = "aarch64-apple-darwin";
// The fixed line signed before every manifest: 30 bytes of ASCII ending in a line feed.
inline constexpr std::string_view SIGNING_LINE = "ostrel-kestry update manifest\n";
static_assert(SIGNING_LINE.size() == 30 && SIGNING_LINE.back() == '\n');

// A fixed English sentence from this module, in static storage.
using Message = std::string_view;
using PublicKey = std::array<std::uint8_t, 32>;

// The validated update configuration: the envelope's address and the publisher's key.
struct Config {
  platform::url::Url manifest_url;
  PublicKey public_key;
};

struct Artifact {
  std::string target;
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;

  friend bool operator==(const Artifact&, const Artifact&) = default;
};

// A newer release found by a check: what the window shows and what a download fetches.
struct Release {
  std::string version;
  Artifact artifact;
  std::uint64_t build = 0;
  std::uint64_t expires_at = 0;

  friend bool operator==(const Release&, const Release&) = default;
};

// The records as read, before validation.
struct RawConfig {
  std::uint32_t schema_version = 0;
  std::optional<std::string> manifest_url;
  std::optional<std::string> public_key;
};

struct Envelope {
  std::string payload;  // unescaped: the bytes the signature covers after SIGNING_LINE
  std::string signature;
};

struct Manifest {
  std::uint32_t schema_version = 0;
  std::string application;
  std::uint64_t build = 0;
  std::string version;
  std::uint64_t released_at = 0;
  std::uint64_t expires_at = 0;
  std::vector<Artifact> artifacts;
};

// Strict readers of one UTF-8 JSON object each: keys in any order, each at most once and none
// beyond the record's own, the required ones present, integers without sign, fraction or exponent
// that fit their field, and only whitespace after the object. The configuration reader fails with
// "Update configuration is invalid.", the envelope and manifest readers with "Update information
// is invalid.".
[[nodiscard]] platform::base::Expected<RawConfig, Message> read_config(std::string_view text);
[[nodiscard]] platform::base::Expected<Envelope, Message> read_envelope(std::string_view text);
[[nodiscard]] platform::base::Expected<Manifest, Message> read_manifest(std::string_view text);

// An absolute "https" URL with a host and no user name, password, query or fragment; any path and
// port. Else "Update address is invalid.".
[[nodiscard]] platform::base::Expected<platform::url::Url, Message> secure_url(std::string_view text);

// Exactly 2N hexadecimal digits of either case, high nibble first, as N bytes; else "Update
// signature or checksum is invalid.".
template <std::size_t N>
[[nodiscard]] platform::base::Expected<std::array<std::uint8_t, N>, Message> hex(std::string_view text) {
  constexpr Message INVALID = "Update signature or checksum is invalid.";
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() != 2 * N) return platform::base::Unexpected(INVALID);
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return platform::base::Unexpected(INVALID);
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

// The key is the canonical encoding of a curve point that is not of small order (a point with a
// small-order component besides a large-order one passes).
[[nodiscard]] bool is_valid_public_key(const PublicKey& key);

// Strict Ed25519 (S below the group order, R and the key not of small order, no cofactor) over
// SIGNING_LINE followed by the payload bytes.
[[nodiscard]] bool verify(const PublicKey& key, const std::array<std::uint8_t, 64>& signature,
                          std::string_view payload);

// The manifest's rules in order (schema, application, version and build 0; the time window; build
// 1; the artifact count; each artifact against the envelope's origin), then the choice of this
// computer's artifact: nothing when the installed build is current, else the Release.
[[nodiscard]] platform::base::Expected<std::optional<Release>, Message> validate(
    const Manifest& manifest, const platform::url::Url& envelope_url, std::uint64_t now_secs);

// An HTTPS client that connects within 8 seconds and waits at most `limit` for the response head
// and for each body read; else "Secure update connection is unavailable.".
[[nodiscard]] platform::base::Expected<https::Client, Message> client(std::chrono::seconds limit);

// Reads "../Resources/updates.json" next to the launcher executable: nothing when updates are not
// published (no file, or neither address nor key), else the validated configuration.
[[nodiscard]] platform::base::Expected<std::optional<Config>, Message> load(
    const std::filesystem::path& executable);

// Fetches, verifies and validates the envelope: nothing when the installed build is current.
[[nodiscard]] platform::base::Expected<std::optional<Release>, Message> check(const Config& config);

// "machines.json"'s path with its last component replaced by "Updates".
[[nodiscard]] std::filesystem::path updates_folder();

// Fetches the release's package into a new staging folder of `updates_folder` and returns the path
// of the verified "Ostrel-Kestry.zip".
[[nodiscard]] platform::base::Expected<std::filesystem::path, Message> download(
    const platform::url::Url& envelope_url, const Release& release,
    const std::filesystem::path& updates_folder);

// The second half of download: writes the response body to "download.partial" while counting and
// hashing it, and renames it to "Ostrel-Kestry.zip" once size and digest match. Removes the file and
// its staging folder on any failure.
[[nodiscard]] platform::base::Expected<std::filesystem::path, Message> stage(
    https::Response& response, const Release& release, const std::filesystem::path& updates_folder);

}  // namespace ostrel_app::updater
