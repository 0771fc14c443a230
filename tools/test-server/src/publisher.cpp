/*
 * Builds what a publisher hands out: manifests as JSON text, signed envelopes around a payload,
 * and repeatable package contents with their SHA-256. The JSON is written by hand through the
 * append helpers, so member order and spacing are fixed by the code, which matters because
 * signatures cover exact bytes. A key from make_key_pair goes to signed_envelope, which signs
 * through sign_hex and wraps the result with envelope_json. No state is shared beyond the one-time
 * libsodium setup.
 */
#include "ostrel_test_server/publisher.hpp"

#include <mutex>
#include <stdexcept>

#include <openssl/evp.h>
#include <sodium.h>

namespace ostrel_test_server {

namespace {

// Runs before each libsodium use here. If the setup throws, call_once leaves the flag unset and
// the next call tries again.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  });
}

// Appends `text` as a JSON string literal: quotes, backslashes and control characters escaped, every
// other byte (UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    // As a signed char, a UTF-8 byte such as 0xc3 would be negative and pass the test for control
    // characters below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(DIGITS[byte >> 4]);
          out.push_back(DIGITS[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Writes the name and colon, leaving the value to the caller. The last character decides the
// comma: right after an opening brace there is none. A string value ending in a brace cannot
// mislead it, because its closing quote comes last. out must not be empty.
void append_member(std::string& out, std::string_view name) {
  if (out.back() != '{') out.push_back(',');
  append_json_string(out, name);
  out.push_back(':');
}

void append_member(std::string& out, std::string_view name, std::string_view value) {
  append_member(out, name);
  append_json_string(out, value);
}

void append_member(std::string& out, std::string_view name, std::uint64_t value) {
  append_member(out, name);
  out.append(std::to_string(value));
}

}  // namespace

KeyPair make_key_pair() {
  init_sodium();
  KeyPair key{};
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  return key;
}

std::string to_hex(std::span<const std::uint8_t> bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xf]);
  }
  return out;
}

// Makes a detached signature of crypto_sign_BYTES bytes, so the text is twice that many lowercase
// hex digits.
std::string sign_hex(const KeyPair& key, std::string_view message) {
  init_sodium();
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secret_key.data());
  return to_hex(signature);
}

std::string envelope_json(std::string_view payload, std::string_view signature_hex) {
  std::string out = "{";
  append_member(out, "payload", payload);
  append_member(out, "signature", signature_hex);
  out.push_back('}');
  return out;
}

// Signs the line and the payload joined with nothing between them: line "a:" and payload "{}" sign
// "a:{}". The envelope carries only the payload, so a verifier has to supply the same line itself.
std::string signed_envelope(const KeyPair& key, std::string_view signing_line, std::string_view payload) {
  std::string message;
  message.reserve(signing_line.size() + payload.size());
  message.append(signing_line).append(payload);
  return envelope_json(payload, sign_hex(key, message));
}

std::string manifest_json(const ManifestSpec& manifest) {
  std::string out = "{";
  // The braces widen the version to 64 bits, which selects the numeric overload, and would reject
  // a narrowing conversion.
  append_member(out, "schemaVersion", std::uint64_t{manifest.schema_version});
  append_member(out, "application", manifest.application);
  append_member(out, "build", manifest.build);
  append_member(out, "version", manifest.version);
  append_member(out, "releasedAt", manifest.released_at);
  append_member(out, "expiresAt", manifest.expires_at);
  append_member(out, "artifacts");
  out.push_back('[');
  for (std::size_t i = 0; i < manifest.artifacts.size(); ++i) {
    const ArtifactSpec& artifact = manifest.artifacts[i];
    // append_member places commas only inside an object, so those between array elements are added
    // here. An empty list gives [].
    if (i > 0) out.push_back(',');
    out.push_back('{');
    append_member(out, "target", artifact.target);
    append_member(out, "url", artifact.url);
    append_member(out, "bytes", artifact.bytes);
    append_member(out, "sha256", artifact.sha256);
    out.push_back('}');
  }
  out.append("]}");
  return out;
}

std::string package_bytes(std::size_t size, std::uint32_t seed) {
  // A 64-bit mixing generator: fast, and the same stream on every machine.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL * (std::uint64_t{seed} + 1);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // Takes the low byte first by shifting, so the machine's byte order has no effect. The last
    // block is cut short: size 10 uses 8 bytes of the first value and 2 of the second. A shorter
    // package is thus a prefix of a longer one with the same seed.
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = static_cast<char>(z >> (8 * j));
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  // The buffer fits the largest digest, so only the length actually written is encoded: 32 bytes,
  // 64 digits.
  return to_hex(std::span<const std::uint8_t>(digest.data(), length));
}

}  // namespace ostrel_test_server
