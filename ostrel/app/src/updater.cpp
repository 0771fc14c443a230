/*
 * Holds the rules that decide which update data is accepted: parsing, address and key checks,
 * signature verification and the choice of a package. The read functions test only the shape of
 * the JSON, with no unknown, repeated or missing required names, and leave the meaning of the
 * values to validate and load. load builds the configuration whose key and address the check then
 * uses; the check runs read_envelope, verify, read_manifest and validate in that order. Nothing
 * here keeps state between calls except the one-time set-up of libsodium, and each refusal comes
 * back as a sentence.
 */
#include "ostrel_app/updater.hpp"

#include "ostrel_app/preferences.hpp"
#include "platform/base/panic.hpp"
#include "platform/base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/url/origin.hpp"
#include "small_file.hpp"
#include "update_messages.hpp"

#include <fmt/core.h>
#include <sodium.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace ostrel_app::updater {

namespace {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::size_t MAX_CONFIG_BYTES = 4096;
constexpr std::uint64_t MAX_WINDOW_SECS = 2'678'400;  // 31 days
// 4 GiB, itself still allowed.
constexpr std::uint64_t MAX_PACKAGE_BYTES = 4'294'967'296;
constexpr std::size_t MAX_VERSION_BYTES = 40;
constexpr std::uint64_t OLDER_BUILD = 1;
// check_artifact marks the targets it has met by their index in this list, and validate uses its
// size as the largest number of artifacts.
constexpr std::array<std::string_view, 3> TARGETS = {"aarch64-apple-darwin", "x86_64-apple-darwin",
                                                     "x86_64-pc-windows-msvc"};
static_assert(TARGETS[0] == TARGET);

// Called at the start of each function here that uses libsodium, so callers need no set-up of
// their own. call_once makes threads that arrive together wait for the one initialisation; only a
// negative result is a failure, as 1 means it was already done.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) platform::base::panic("libsodium could not be initialised");
  });
}

// Walks the members of the object the reader stands before. Every name must be one of `keys`, at most
// once, and `read_value(index)` reads its value; the keys whose bits are set in `required` must all
// appear.
template <std::size_t K, class ReadValue>
bool read_members(json::Reader& reader, const std::array<std::string_view, K>& keys, std::uint32_t required,
                  ReadValue&& read_value) {
  // `seen` and `required` hold one bit for each key, in 32 bits.
  static_assert(K <= 32);
  if (!reader.begin_object()) return false;
  std::uint32_t seen = 0;
  for (;;) {
    auto name = reader.next_member();
    if (!name) return false;
    if (!*name) break;
    std::size_t index = 0;
    while (index < K && keys[index] != **name) ++index;
    // Tells an unknown name from a repeated one by index and bit, and refuses both. With the keys
    // of read_artifact, a second "url" has index 1 and finds bit 0b10 already set. The test for
    // index == K comes first, so the shift stays below K.
    if (index == K || (seen >> index & 1U) != 0) return false;
    seen |= 1U << index;
    if (!read_value(index)) return false;
  }
  // Keys outside `required` may be missing: after "schemaVersion" alone, read_config has seen
  // 0b001 and succeeds, while read_envelope needs 0b11.
  return (seen & required) == required;
}

// A number of another kind or above `max` fails and leaves `out` as it was.
bool read_unsigned(json::Reader& reader, std::uint64_t max, std::uint64_t& out) {
  auto number = reader.read_number();
  if (!number || number->kind != json::NumberKind::Unsigned || number->u > max) return false;
  out = number->u;
  return true;
}

bool read_u32(json::Reader& reader, std::uint32_t& out) {
  std::uint64_t value = 0;
  // The bound makes the narrowing below lossless.
  if (!read_unsigned(reader, UINT32_MAX, value)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool read_u64(json::Reader& reader, std::uint64_t& out) { return read_unsigned(reader, UINT64_MAX, out); }

bool read_text(json::Reader& reader, std::string& out) {
  auto text = reader.read_string();
  if (!text) return false;
  out.assign(*text);
  return true;
}

// A null ends like a missing key, with no value in `out`. The kind is peeked at first because a
// string and a null are read by different calls.
bool read_text_or_null(json::Reader& reader, std::optional<std::string>& out) {
  auto kind = reader.peek();
  if (!kind) return false;
  if (*kind == json::Kind::Null) {
    out.reset();
    return reader.read_null().has_value();
  }
  std::string text;
  if (!read_text(reader, text)) return false;
  out = std::move(text);
  return true;
}

bool read_artifact(json::Reader& reader, Artifact& artifact) {
  static constexpr std::array<std::string_view, 4> KEYS = {"target", "url", "bytes", "sha256"};
  return read_members(reader, KEYS, 0b1111, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_text(reader, artifact.target);
      case 1:
        return read_text(reader, artifact.url);
      case 2:
        return read_u64(reader, artifact.bytes);
      default:
        return read_text(reader, artifact.sha256);
    }
  });
}

bool read_artifacts(json::Reader& reader, std::vector<Artifact>& artifacts) {
  if (!reader.begin_array()) return false;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return false;
    if (!*more) return true;
    // The element is appended first and filled in place, so a failure leaves a half-read one
    // behind; read_manifest then drops the whole manifest. The number of elements is not limited
    // here but in validate.
    if (!read_artifact(reader, artifacts.emplace_back())) return false;
  }
}

// Accepts 1 to 40 characters from ASCII letters, digits, plus, minus and dot, such as
// 1.4.0-beta+2. The ranges are spelled out so that the result does not depend on the locale.
bool is_version(std::string_view version) {
  if (version.empty() || version.size() > MAX_VERSION_BYTES) return false;
  for (const char c : version) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '+' || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// The rules of one artifact, in the order their messages take precedence.
Expected<void, Message> check_artifact(const Artifact& artifact, const platform::url::Url& envelope_url,
                                       std::array<bool, TARGETS.size()>& seen) {
  std::size_t index = 0;
  while (index < TARGETS.size() && TARGETS[index] != artifact.target) ++index;
  // `seen` is shared by all calls for one manifest, which is how a target listed twice is found.
  if (index == TARGETS.size() || seen[index]) return Unexpected(messages::PLATFORM_LIST);
  seen[index] = true;
  auto url = secure_url(artifact.url);
  if (!url) return Unexpected(url.error());
  // Ties the package to the scheme, host and port that the envelope came from. download makes the
  // same test again before it connects.
  if (!platform::url::same_origin(*url, envelope_url)) return Unexpected(messages::PACKAGE_INVALID);
  if (!url->path().ends_with(".zip")) return Unexpected(messages::PACKAGE_INVALID);
  if (artifact.bytes == 0 || artifact.bytes > MAX_PACKAGE_BYTES) return Unexpected(messages::PACKAGE_INVALID);
  if (!hex<32>(artifact.sha256)) return Unexpected(messages::HEX_INVALID);
  return {};
}

}  // namespace

Expected<RawConfig, Message> read_config(std::string_view text) {
  static constexpr std::array<std::string_view, 3> KEYS = {"schemaVersion", "manifestUrl", "publicKey"};
  if (!platform::base::is_utf8(text)) return Unexpected(messages::CONFIG_INVALID);
  json::Reader reader(text);
  RawConfig config;
  // Only schemaVersion is required; whether the other two may be absent together or alone is
  // decided in load.
  const bool read = read_members(reader, KEYS, 0b001, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_u32(reader, config.schema_version);
      case 1:
        return read_text_or_null(reader, config.manifest_url);
      default:
        return read_text_or_null(reader, config.public_key);
    }
  });
  if (!read || !reader.finish()) return Unexpected(messages::CONFIG_INVALID);
  return config;
}

Expected<Envelope, Message> read_envelope(std::string_view text) {
  static constexpr std::array<std::string_view, 2> KEYS = {"payload", "signature"};
  if (!platform::base::is_utf8(text)) return Unexpected(messages::INFO_INVALID);
  json::Reader reader(text);
  Envelope envelope;
  // The payload is kept as the text of a JSON string, not parsed as a nested object, so the
  // signature is checked over the same bytes that read_manifest later parses.
  const bool read = read_members(reader, KEYS, 0b11, [&](std::size_t index) {
    return read_text(reader, index == 0 ? envelope.payload : envelope.signature);
  });
  if (!read || !reader.finish()) return Unexpected(messages::INFO_INVALID);
  return envelope;
}

Expected<Manifest, Message> read_manifest(std::string_view text) {
  static constexpr std::array<std::string_view, 7> KEYS = {
      "schemaVersion", "application", "build", "version", "releasedAt", "expiresAt", "artifacts"};
  if (!platform::base::is_utf8(text)) return Unexpected(messages::INFO_INVALID);
  json::Reader reader(text);
  Manifest manifest;
  // All seven names must appear, one bit each. The values are only read here; validate judges
  // them.
  const bool read = read_members(reader, KEYS, 0b111'1111, [&](std::size_t index) {
    switch (index) {
      case 0:
        return read_u32(reader, manifest.schema_version);
      case 1:
        return read_text(reader, manifest.application);
      case 2:
        return read_u64(reader, manifest.build);
      case 3:
        return read_text(reader, manifest.version);
      case 4:
        return read_u64(reader, manifest.released_at);
      case 5:
        return read_u64(reader, manifest.expires_at);
      default:
        return read_artifacts(reader, manifest.artifacts);
    }
  });
  if (!read || !reader.finish()) return Unexpected(messages::INFO_INVALID);
  return manifest;
}

Expected<platform::url::Url, Message> secure_url(std::string_view text) {
  auto url = platform::url::Url::parse(text);
  if (!url) return Unexpected(messages::ADDRESS_INVALID);
  // Credentials, a query and a fragment are refused along with any scheme but https, so an address
  // comes down to host, port and path.
  if (url->scheme() != "https" || !url->has_host() || !url->username().empty() || !url->password().empty() ||
      url->query() || url->fragment()) {
    return Unexpected(messages::ADDRESS_INVALID);
  }
  return std::move(*url);
}

bool is_valid_public_key(const PublicKey& key) {
  ensure_sodium();
  // The identity is the point with y = 1, encoded in little-endian order: a first byte of 1 and 31
  // zeros.
  constexpr PublicKey IDENTITY = {1};
  // Adding the identity decodes the key (failing for bytes that are no curve point) and gives the
  // point's canonical encoding back, which must be the key itself.
  PublicKey point{};
  if (crypto_core_ed25519_add(point.data(), key.data(), IDENTITY.data()) != 0 || point != key) return false;
  // Small order: eight times the point is the identity.
  for (int doubling = 0; doubling < 3; ++doubling) {
    // The three rounds turn the point P into 2P, 4P and 8P.
    PublicKey twice{};
    if (crypto_core_ed25519_add(twice.data(), point.data(), point.data()) != 0) return false;
    point = twice;
  }
  return point != IDENTITY;
}

// The signature covers SIGNING_LINE followed directly by the payload, so a signature made over the
// payload alone does not match. The signer has to join the two byte for byte in the same way.
bool verify(const PublicKey& key, const std::array<std::uint8_t, 64>& signature, std::string_view payload) {
  ensure_sodium();
  std::string message;
  message.reserve(SIGNING_LINE.size() + payload.size());
  message.append(SIGNING_LINE);
  message.append(payload);
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

// Judges a manifest whose signature the caller has already verified; nothing here tests that. The
// time is passed in rather than read, so the outcome depends only on the arguments and the
// constants. An empty result means that there is nothing to install, which is not an error.
Expected<std::optional<Release>, Message> validate(const Manifest& manifest,
                                                   const platform::url::Url& envelope_url,
                                                   std::uint64_t now_secs) {
  if (manifest.schema_version != 1 || manifest.application != APPLICATION || !is_version(manifest.version) ||
      manifest.build == 0) {
    return Unexpected(messages::INCOMPATIBLE);
  }
  const std::uint64_t released = manifest.released_at;
  const std::uint64_t expires = manifest.expires_at;
  // The order matters for the unsigned subtraction: expires <= released has returned by then, so
  // it cannot wrap. With released at 1000, an expiry of 2679400 is exactly 31 days later and
  // passes, while 2679401 is refused.
  if (released > now_secs || expires <= now_secs || expires <= released ||
      expires - released > MAX_WINDOW_SECS) {
    return Unexpected(messages::EXPIRED_OR_CLOCK);
  }
  if (manifest.build == OLDER_BUILD) return Unexpected(messages::OLDER);
  if (manifest.artifacts.empty() || manifest.artifacts.size() > TARGETS.size()) {
    return Unexpected(messages::PACKAGE_LIST);
  }
  std::array<bool, TARGETS.size()> seen{};
  // Every artifact is checked, not just the one for this computer, so one bad entry for another
  // platform refuses the whole manifest.
  for (const Artifact& artifact : manifest.artifacts) {
    if (auto checked = check_artifact(artifact, envelope_url, seen); !checked)
      return Unexpected(checked.error());
  }
  const Artifact* chosen = nullptr;
  for (const Artifact& artifact : manifest.artifacts) {
    if (artifact.target == TARGET) {
      chosen = &artifact;
      break;
    }
  }
  if (chosen == nullptr) return Unexpected(messages::NO_PACKAGE);
  // Comes after the other checks, so a faulty manifest is reported even when its build is the
  // installed one.
  if (manifest.build == INSTALLED_BUILD) return std::optional<Release>();
  return std::optional<Release>(Release{manifest.version, *chosen, manifest.build, manifest.expires_at});
}

// Gives the configuration, or nothing when updates are not set up: either the file is absent or it
// names neither an address nor a key. One of the two without the other is an error, as is a file
// that cannot be read or parsed.
Expected<std::optional<Config>, Message> load(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  // The configuration is found relative to the executable's folder, so a bare file name is refused
  // rather than looked up from the working directory.
  if (folder.empty() || !executable.has_filename()) return Unexpected(messages::INSTALLATION_PATH);
  // One byte more than allowed tells a file that is too large from one that just fits.
  const auto bytes = read_small_file(folder / "../Resources/updates.json", MAX_CONFIG_BYTES + 1);
  if (!bytes) {
    // The window shows only the sentence; the path and the reason go to standard error.
    fmt::print(stderr, "{} {}\n", messages::CONFIG_UNREADABLE, bytes.error().message());
    return Unexpected(messages::CONFIG_UNREADABLE);
  }
  if (!*bytes) return std::optional<Config>();
  if ((*bytes)->size() > MAX_CONFIG_BYTES) return Unexpected(messages::CONFIG_INVALID);
  auto raw = read_config(**bytes);
  if (!raw || raw->schema_version != 1) return Unexpected(messages::CONFIG_INVALID);
  if (!raw->manifest_url && !raw->public_key) return std::optional<Config>();
  if (!raw->manifest_url || !raw->public_key) return Unexpected(messages::CONFIG_INCOMPLETE);
  auto key = hex<32>(*raw->public_key);
  if (!key) return Unexpected(key.error());
  // Tested while loading, so a bad key is reported before any request is made; check tests it
  // again before it verifies.
  if (!is_valid_public_key(*key)) return Unexpected(messages::CONFIG_INVALID);
  auto url = secure_url(*raw->manifest_url);
  if (!url) return Unexpected(url.error());
  return std::optional<Config>(Config{std::move(*url), *key});
}

// Lies beside the preferences file and so follows HOME, or the temporary folder when HOME is not
// set. The folder is not created here; stage_body does that.
fs::path updates_folder() { return preferences_path().parent_path() / "Updates"; }

}  // namespace ostrel_app::updater
