#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The publishing side of the launcher's updates, for its tests: Ed25519 keys and signatures, the signed
// envelope around a manifest, the manifest's JSON text, and packages with their SHA-256 digests.
namespace ostrel_test_server {

// An Ed25519 key pair. The secret key lives in memory only.
struct KeyPair {
  std::array<std::uint8_t, 32> public_key;
  std::array<std::uint8_t, 64> secret_key;
};

// A fresh random key pair.
KeyPair make_key_pair();

// Two hexadecimal digits per byte, the high nibble first.
std::string to_hex(std::span<const std::uint8_t> bytes, bool upper = false);

// The detached Ed25519 signature of `message`, as 128 lower-case hexadecimal digits.
std::string sign_hex(const KeyPair& key, std::string_view message);

// {"payload":<payload as a JSON string>,"signature":"<signature_hex>"}, compact.
std::string envelope_json(std::string_view payload, std::string_view signature_hex);

// The envelope of `payload` signed over `signing_line` followed directly by `payload`.
std::string signed_envelope(const KeyPair& key, std::string_view signing_line, std::string_view payload);

struct ArtifactSpec {
  std::string target = "aarch64-apple-darwin";
  std::string url{};
  std::uint64_t bytes = 0;
  std::string sha256{};
};

struct ManifestSpec {
  std::uint32_t schema_version = 1;
  std::string application = "com.quenlow.ostrelkestry.launcher";
  std::uint64_t build = 3;
  std::string version = "1.3.0";
  std::uint64_t released_at = 0;
  std::uint64_t expires_at = 0;
  std::vector<ArtifactSpec> artifacts{};
};

// {"schemaVersion":..,"application":..,"build":..,"version":..,"releasedAt":..,"expiresAt":..,
//  "artifacts":[{"target":..,"url":..,"bytes":..,"sha256":..},...]}, compact, in that order.
std::string manifest_json(const ManifestSpec& manifest);

// `size` pseudo-random bytes, the same for the same size and seed.
std::string package_bytes(std::size_t size, std::uint32_t seed = 1);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace ostrel_test_server
