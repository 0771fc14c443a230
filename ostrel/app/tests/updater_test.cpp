#include "ostrel_app/updater.hpp"
#include "ostrel_test_server/publisher.hpp"
#include "test_support.hpp"
#include "update_stage.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater_test {

namespace fs = std::filesystem;
namespace updater = ostrel_app::updater;
using kestry_test::read_file;
using kestry_test::write_file;
using ostrel_test_server::KeyPair;
using ostrel_test_server::make_key_pair;
using ostrel_test_server::sha256_hex;
using ostrel_test_server::to_hex;
using platform::url::Url;
using updater::Artifact;
using updater::Manifest;
using updater::PublicKey;
using updater::Release;
using Signature = std::array<std::uint8_t, 64>;

constexpr std::string_view CONFIG_INVALID = "Update configuration is invalid.";
constexpr std::string_view INFO_INVALID = "Update information is invalid.";
constexpr std::string_view ADDRESS_INVALID = "Update address is invalid.";
constexpr std::string_view HEX_INVALID = "Update signature or checksum is invalid.";
constexpr std::string_view PACKAGE_INVALID = "Update package is invalid.";
constexpr std::string_view FAILED_VERIFICATION =
    "Downloaded package failed verification. Nothing was installed.";

const std::string ENVELOPE_URL = "https://updates.example.com/kestry/envelope.json";
const std::string DIGEST_A = std::string(64, 'a');

Url url(std::string_view text) { return *Url::parse(text); }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The detached signature of `message`, as bytes.
Signature sign(const KeyPair& pair, std::string_view message) {
  return *updater::hex<64>(ostrel_test_server::sign_hex(pair, message));
}

// Curve arithmetic for test points, from point addition alone.
constexpr PublicKey IDENTITY = {1};

PublicKey add(const PublicKey& a, const PublicKey& b) {
  PublicKey sum{};
  EXPECT_EQ(crypto_core_ed25519_add(sum.data(), a.data(), b.data()), 0);
  return sum;
}

// [n]p for a little-endian scalar n, by double-and-add.
PublicKey multiply(const PublicKey& p, const std::array<std::uint8_t, 32>& n) {
  PublicKey result = IDENTITY;
  for (int bit = 255; bit >= 0; --bit) {
    result = add(result, result);
    if ((n[bit / 8] >> (bit % 8) & 1) != 0) result = add(result, p);
  }
  return result;
}

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> ORDER = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// A point of order exactly 8: [L]p of a point p with a full torsion component.
PublicKey order_eight_point() {
  for (std::uint8_t seed = 1;; ++seed) {
    PublicKey candidate{};
    candidate.fill(seed);
    candidate[31] &= 0x7f;
    PublicKey decoded{};
    if (crypto_core_ed25519_add(decoded.data(), candidate.data(), IDENTITY.data()) != 0) continue;
    const PublicKey torsion = multiply(decoded, ORDER);
    if (add(add(torsion, torsion), add(torsion, torsion)) != IDENTITY) return torsion;
  }
}

// ---------------------------------------------------------------------------------------------------

TEST(UpdaterHex, DecodesExactlyTwoDigitsPerByte) {
  const std::string lower = "00ff10a0" + std::string(56, '7');
  auto decoded = updater::hex<32>(lower);
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[0], 0x00);
  EXPECT_EQ((*decoded)[1], 0xff);
  EXPECT_EQ((*decoded)[2], 0x10);
  EXPECT_EQ((*decoded)[3], 0xa0);
  EXPECT_EQ((*decoded)[31], 0x77);
  EXPECT_EQ(*updater::hex<32>(upper(lower)), *decoded);
  EXPECT_TRUE(updater::hex<64>(std::string(128, 'F')));

  EXPECT_FALSE(updater::hex<64>(std::string(64, 'a')));  // a digest's length is not a signature's

  for (const std::string& bad :
       {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", "g" + std::string(63, 'a'),
        std::string(), std::string(62, 'a') + " a", std::string(62, 'a') + "0x",
        std::string(31, 'a') + std::string(1, '\0') + std::string(32, 'a')}) {
    SCOPED_TRACE(bad);
    auto result = updater::hex<32>(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HEX_INVALID);
  }
}

TEST(UpdaterSecureUrl, OnlyPlainHttpsAddressesWithAHost) {
  for (const char* good : {"https://updates.example.com/", "https://updates.example.com:8443/any/path.json",
                           "https://127.0.0.1/e"}) {
    SCOPED_TRACE(good);
    auto parsed = updater::secure_url(good);
    ASSERT_TRUE(parsed);
  }
  EXPECT_EQ(updater::secure_url("https://Updates.Example.com:443/a")->href(),
            "https://updates.example.com/a");
  for (const char* bad :
       {"http://updates.example.com/", "https://user@updates.example.com/",
        "https://:secret@updates.example.com/", "https://user:secret@updates.example.com/",
        "https://updates.example.com/?v=1", "https://updates.example.com/?",
        "https://updates.example.com/#top", "https:///", "https:", "/kestry/envelope.json", "envelope.json",
        "", "file:///etc/passwd", "wss://updates.example.com/", "https://exa mple.com/"}) {
    SCOPED_TRACE(bad);
    auto parsed = updater::secure_url(bad);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), ADDRESS_INVALID);
  }
}

TEST(UpdaterPublicKey, CurvePointsThatAreNotOfSmallOrder) {
  const KeyPair pair = make_key_pair();
  const PublicKey eight = order_eight_point();
  const PublicKey four = add(eight, eight);
  const PublicKey two = add(four, four);
  ASSERT_NE(two, IDENTITY);
  ASSERT_EQ(add(two, two), IDENTITY);

  PublicKey not_a_point = IDENTITY;
  not_a_point[0] = 2;                 // y = 2 has no x on the curve
  PublicKey noncanonical_identity{};  // y = p + 1
  noncanonical_identity.fill(0xff);
  noncanonical_identity[0] = 0xee;
  noncanonical_identity[31] = 0x7f;
  PublicKey negative_zero = IDENTITY;  // x = 0 with the sign bit set
  negative_zero[31] = 0x80;

  struct Case {
    const char* name;
    PublicKey key;
    bool valid;
  };
  const Case cases[] = {
      {"generated key", pair.public_key, true},
      {"key plus a point of order 8", add(pair.public_key, eight), true},
      {"key plus the point of order 2", add(pair.public_key, two), true},
      {"identity", IDENTITY, false},
      {"order 2", two, false},
      {"order 4", four, false},
      {"order 8", eight, false},
      {"another point of order 8", add(eight, two), false},
      {"no point", not_a_point, false},
      {"identity, non-canonical", noncanonical_identity, false},
      {"identity, negative zero", negative_zero, false},
      {"all zero bytes", PublicKey{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updater::is_valid_public_key(c.key), c.valid);
  }
}

TEST(UpdaterVerify, StrictSignatureOverTheSigningLineAndPayload) {
  const KeyPair pair = make_key_pair();
  const std::string payload = R"({"version":"1.2/é"})";
  const Signature good = sign(pair, std::string(updater::SIGNING_LINE) + payload);
  EXPECT_TRUE(updater::verify(pair.public_key, good, payload));
  EXPECT_FALSE(updater::verify(pair.public_key, good, R"({"version":"1.3/é"})"));
  EXPECT_FALSE(updater::verify(pair.public_key, sign(pair, payload), payload));
  EXPECT_FALSE(updater::verify(make_key_pair().public_key, good, payload));

  // S + L is the same scalar, and only the strict form rejects it.
  Signature high = good;
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = high[32 + i] + ORDER[i] + carry;
    high[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  EXPECT_FALSE(updater::verify(pair.public_key, high, payload));

  // The envelope may escape the payload differently from the signed text: the unescaped bytes count.
  const std::string envelope =
      R"({"signature":")" + upper(to_hex(good)) + R"(", "payload":"{\"version\":\"1.2\/\u00e9\"}"})";
  auto read = updater::read_envelope(envelope);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload, payload);
  auto signature = updater::hex<64>(read->signature);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(updater::verify(pair.public_key, *signature, read->payload));
}

// ---------------------------------------------------------------------------------------------------

std::string manifest_text(const std::string& artifacts_json) {
  return R"({"schemaVersion":1,"application":"com.quenlow.ostrelkestry.launcher","build":3,"version":"1.4.0+rc-1",)"
         R"("releasedAt":1000,"expiresAt":2000,"artifacts":)" +
         artifacts_json + "}";
}

const std::string ONE_ARTIFACT =
    R"([{"target":"aarch64-apple-darwin","url":"https://updates.example.com/a.zip",)"
    R"("bytes":4294967296,"sha256":")" +
    DIGEST_A + R"("}])";

TEST(UpdaterReaders, ReadValidRecordsInAnyOrder) {
  auto config = updater::read_config(
      R"( {"publicKey":null, "manifestUrl":"https://h/e", "schemaVersion":4294967295} )");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->schema_version, 4294967295u);
  EXPECT_EQ(config->manifest_url, "https://h/e");
  EXPECT_EQ(config->public_key, std::nullopt);

  auto manifest = updater::read_manifest(manifest_text(ONE_ARTIFACT));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->application, updater::APPLICATION);
  EXPECT_EQ(manifest->build, 3u);
  EXPECT_EQ(manifest->version, "1.4.0+rc-1");
  EXPECT_EQ(manifest->released_at, 1000u);
  EXPECT_EQ(manifest->expires_at, 2000u);
  ASSERT_EQ(manifest->artifacts.size(), 1u);
  EXPECT_EQ(manifest->artifacts[0],
            (Artifact{"aarch64-apple-darwin", "https://updates.example.com/a.zip", 4294967296u, DIGEST_A}));
  auto empty_list = updater::read_manifest(manifest_text("[]"));
  ASSERT_TRUE(empty_list);  // the count is a rule of validation, not of reading
  EXPECT_TRUE(empty_list->artifacts.empty());
}

TEST(UpdaterReaders, RejectMalformedTruncatedAndHostileTexts) {
  const std::string manifest = manifest_text(ONE_ARTIFACT);
  const std::string envelope = R"({"payload":"x","signature":"00"})";
  const std::string config = R"({"schemaVersion":1,"manifestUrl":"https://h/e","publicKey":"00"})";

  // Every proper prefix of a valid text is truncated.
  for (const std::string* text : {&manifest, &envelope, &config}) {
    for (std::size_t size = 0; size < text->size(); ++size) {
      const std::string_view prefix(text->data(), size);
      EXPECT_FALSE(updater::read_manifest(prefix)) << prefix;
      EXPECT_FALSE(updater::read_envelope(prefix)) << prefix;
      EXPECT_FALSE(updater::read_config(prefix)) << prefix;
    }
  }

  const auto replaced = [&](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<std::string> bad_configs = {
      "{}",
      R"({"schemaVersion":1,"extra":null})",
      R"({"schemaVersion":1,"schemaVersion":1})",
      R"({"schemaVersion":1.0})",
      R"({"schemaVersion":-1})",
      R"({"schemaVersion":1e0})",
      R"({"schemaVersion":4294967296})",
      R"({"schemaVersion":"1"})",
      R"({"schemaVersion":1,"manifestUrl":1})",
      R"({"schemaVersion":1,"publicKey":[]})",
      R"({"schemaVersion":1} x)",
      R"({"schemaVersion":1}{})",
      R"([{"schemaVersion":1}])",
      std::string(R"({"schemaVersion":1,"manifestUrl":"https://h/)") + "\xff" + R"("})",
      std::string("{\"schemaVersion\":1,\"publicKey\":\"\xc0\xaf\"}"),
      std::string(R"({"schemaVersion":1,"manifestUrl":"\ud800"})"),
      std::string(2000, '[') + std::string(2000, ']'),
  };
  for (const std::string& text : bad_configs) {
    auto read = updater::read_config(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), CONFIG_INVALID);
  }

  const std::vector<std::string> bad_envelopes = {
      "{}",
      R"({"payload":"x"})",
      R"({"payload":"x","signature":"00","payload":"x"})",
      R"({"payload":"x","signature":"00","more":1})",
      R"({"payload":{},"signature":"00"})",
      R"({"payload":"x","signature":null})",
      envelope + ",",
      std::string(R"({"payload":")") + "\x80" + R"(","signature":"00"})",
  };
  for (const std::string& text : bad_envelopes) {
    auto read = updater::read_envelope(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), INFO_INVALID);
  }

  const std::vector<std::string> bad_manifests = {
      replaced(manifest, R"("build":3)", R"("build":3,"build":3)"),
      replaced(manifest, R"("build":3)", R"("build":3,"channel":"beta")"),
      replaced(manifest, R"("build":3,)", ""),
      replaced(manifest, R"("build":3)", R"("build":-3)"),
      replaced(manifest, R"("build":3)", R"("build":3.0)"),
      replaced(manifest, R"("build":3)", R"("build":18446744073709551616)"),
      replaced(manifest, R"("schemaVersion":1)", R"("schemaVersion":4294967297)"),
      replaced(manifest, R"("releasedAt":1000)", R"("releasedAt":1e3)"),
      replaced(manifest, R"("version":"1.4.0+rc-1")", R"("version":null)"),
      replaced(manifest, R"("bytes":4294967296)", R"("bytes":"4294967296")"),
      replaced(manifest, R"("bytes":4294967296,)", ""),
      replaced(manifest, R"("bytes":4294967296)", R"("bytes":1,"bytes":1)"),
      replaced(manifest, R"("bytes":4294967296)", R"("bytes":1,"size":1)"),
      replaced(manifest, "[{", "[[{"),
      replaced(manifest, ONE_ARTIFACT, "{}"),
      replaced(manifest, "}]", "},]"),
      replaced(manifest, "a.zip", "a\xed\xa0\x80.zip"),
      manifest + "}",
      "[" + manifest + "]",
  };
  for (const std::string& text : bad_manifests) {
    auto read = updater::read_manifest(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), INFO_INVALID);
  }
}

// ---------------------------------------------------------------------------------------------------

constexpr std::uint64_t NOW = 1'760'000'000;

Artifact artifact(std::string target, std::string address = "https://updates.example.com/pkg/kestry.zip") {
  return Artifact{std::move(target), std::move(address), 123'456, DIGEST_A};
}

Manifest good_manifest() {
  return Manifest{1,
                  std::string(updater::APPLICATION),
                  3,
                  "1.4.0",
                  NOW - 100,
                  NOW + 100,
                  {artifact("x86_64-apple-darwin"), artifact("aarch64-apple-darwin"),
                   artifact("x86_64-pc-windows-msvc")}};
}

TEST(UpdaterValidate, ManifestRulesInOrderThenTheChoiceForThisComputer) {
  using Outcome = std::variant<std::monostate, std::string_view>;  // current, or a message
  struct Case {
    const char* name;
    std::function<void(Manifest&)> edit;
    std::optional<Outcome> expected;  // empty: a Release of the aarch64 artifact
  };
  constexpr std::string_view INCOMPATIBLE = "Update information is incompatible.";
  constexpr std::string_view EXPIRED = "Update information has expired or your device clock is incorrect.";
  constexpr std::string_view OLDER = "An older update was rejected. Your installation was not changed.";
  constexpr std::string_view LIST = "Update package list is invalid.";
  constexpr std::string_view PLATFORMS = "Update platform list is invalid.";
  constexpr std::string_view NO_PACKAGE = "No update package is available for this computer.";
  const auto set_window = [](std::uint64_t released, std::uint64_t expires) {
    return [=](Manifest& m) {
      m.released_at = released;
      m.expires_at = expires;
    };
  };
  const Case cases[] = {
      {"build 3 is newer", [](Manifest&) {}, std::nullopt},
      {"build 2 is current", [](Manifest& m) { m.build = 2; }, Outcome{}},
      {"build 1 is older", [](Manifest& m) { m.build = 1; }, OLDER},
      {"build 1 wins over invalid artifacts",
       [](Manifest& m) {
         m.build = 1;
         m.artifacts = {artifact("riscv"), artifact("aarch64-apple-darwin", "http://x/a.txt")};
       },
       OLDER},
      {"build 0", [](Manifest& m) { m.build = 0; }, INCOMPATIBLE},
      {"schema 2", [](Manifest& m) { m.schema_version = 2; }, INCOMPATIBLE},
      {"other application", [](Manifest& m) { m.application += "x"; }, INCOMPATIBLE},
      {"empty version", [](Manifest& m) { m.version.clear(); }, INCOMPATIBLE},
      {"version of 40", [](Manifest& m) { m.version = std::string(40, '9'); }, std::nullopt},
      {"version of 41", [](Manifest& m) { m.version = std::string(41, '9'); }, INCOMPATIBLE},
      {"version with a space", [](Manifest& m) { m.version = "1.4 beta"; }, INCOMPATIBLE},
      {"version with '_'", [](Manifest& m) { m.version = "1_4"; }, INCOMPATIBLE},
      {"version not ASCII", [](Manifest& m) { m.version = "1.4\xc3\xa9"; }, INCOMPATIBLE},
      {"incompatible before expired",
       [](Manifest& m) {
         m.build = 0;
         m.expires_at = 0;
       },
       INCOMPATIBLE},
      {"window of exactly 31 days", set_window(NOW - 2'678'000, NOW + 400), std::nullopt},
      {"window one second over 31 days", set_window(NOW - 2'678'000, NOW + 401), EXPIRED},
      {"now at the release time", set_window(NOW, NOW + 1), std::nullopt},
      {"now at the expiry time", set_window(NOW - 1, NOW), EXPIRED},
      {"released in the future", set_window(NOW + 1, NOW + 2), EXPIRED},
      {"expiry before release", set_window(NOW + 10, NOW - 10), EXPIRED},
      {"huge window", set_window(0, UINT64_MAX), EXPIRED},
      {"expired before older", [](Manifest& m) { m.build = 1, m.expires_at = NOW; }, EXPIRED},
      {"no artifacts", [](Manifest& m) { m.artifacts.clear(); }, LIST},
      {"four artifacts", [](Manifest& m) { m.artifacts.push_back(artifact("aarch64-apple-darwin")); }, LIST},
      {"unknown target", [](Manifest& m) { m.artifacts[0].target = "aarch64-linux"; }, PLATFORMS},
      {"repeated target", [](Manifest& m) { m.artifacts[2].target = "x86_64-apple-darwin"; }, PLATFORMS},
      {"artifact over http", [](Manifest& m) { m.artifacts[1].url = "http://updates.example.com/a.zip"; },
       ADDRESS_INVALID},
      {"artifact with a query", [](Manifest& m) { m.artifacts[1].url += "?x"; }, ADDRESS_INVALID},
      {"foreign host on an artifact not chosen",
       [](Manifest& m) { m.artifacts[2].url = "https://mirror.example.net/kestry.zip"; }, PACKAGE_INVALID},
      {"other port", [](Manifest& m) { m.artifacts[1].url = "https://updates.example.com:444/a.zip"; },
       PACKAGE_INVALID},
      {"explicit default port",
       [](Manifest& m) { m.artifacts[1].url = "https://updates.example.com:443/a.zip"; }, std::nullopt},
      {"not a zip", [](Manifest& m) { m.artifacts[1].url = "https://updates.example.com/a.tar"; },
       PACKAGE_INVALID},
      {"upper-case ZIP", [](Manifest& m) { m.artifacts[1].url = "https://updates.example.com/a.ZIP"; },
       PACKAGE_INVALID},
      {"bytes 0", [](Manifest& m) { m.artifacts[1].bytes = 0; }, PACKAGE_INVALID},
      {"bytes 4294967296", [](Manifest& m) { m.artifacts[1].bytes = 4'294'967'296; }, std::nullopt},
      {"bytes 4294967297", [](Manifest& m) { m.artifacts[1].bytes = 4'294'967'297; }, PACKAGE_INVALID},
      {"digest of 63", [](Manifest& m) { m.artifacts[1].sha256.pop_back(); }, HEX_INVALID},
      {"digest in upper case", [](Manifest& m) { m.artifacts[1].sha256 = std::string(64, 'F'); },
       std::nullopt},
      {"rules apply artifact by artifact",
       [](Manifest& m) {
         m.artifacts[0].bytes = 0;
         m.artifacts[1].target = "x86_64-apple-darwin";
       },
       PACKAGE_INVALID},
      {"build 2 without this computer's package",
       [](Manifest& m) {
         m.build = 2;
         m.artifacts = {artifact("x86_64-apple-darwin")};
       },
       NO_PACKAGE},
      {"build 3 only for windows", [](Manifest& m) { m.artifacts = {artifact("x86_64-pc-windows-msvc")}; },
       NO_PACKAGE},
  };
  const Url envelope = url(ENVELOPE_URL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest manifest = good_manifest();
    c.edit(manifest);
    auto result = updater::validate(manifest, envelope, NOW);
    if (!c.expected) {
      ASSERT_TRUE(result) << result.error();
      ASSERT_TRUE(result->has_value());
      const Release& release = **result;
      EXPECT_EQ(release.version, manifest.version);
      EXPECT_EQ(release.build, manifest.build);
      EXPECT_EQ(release.expires_at, manifest.expires_at);
      EXPECT_EQ(release.artifact, manifest.artifacts[1]);
    } else if (std::holds_alternative<std::monostate>(*c.expected)) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->has_value());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), std::get<std::string_view>(*c.expected));
    }
  }
}

// ---------------------------------------------------------------------------------------------------

// A fresh folder per test, removed afterwards.
class UpdaterFiles : public ::testing::Test {
 protected:
  const kestry_test::TempFolder folder_;
  const fs::path root_ = folder_.path();
};

TEST_F(UpdaterFiles, LoadTheConfigurationBesideTheExecutable) {
  const KeyPair pair = make_key_pair();
  const fs::path executable = root_ / "pkg/MacOS/ostrel-app";
  const fs::path file = root_ / "pkg/Resources/updates.json";
  fs::create_directories(executable.parent_path());

  // No Resources folder at all, then no file in it: not published.
  auto absent = updater::load(executable);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(updater::load(executable));
  EXPECT_FALSE(updater::load(executable)->has_value());

  const std::string key = to_hex(pair.public_key);
  const PublicKey order_two =
      add(add(order_eight_point(), order_eight_point()), add(order_eight_point(), order_eight_point()));
  const auto config = [](const std::string& address, const std::string& public_key) {
    return R"({"schemaVersion":1,"manifestUrl":)" + address + R"(,"publicKey":)" + public_key + "}";
  };
  const std::string address = '"' + ENVELOPE_URL + '"';
  const std::string quoted_key = '"' + key + '"';
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string_view> message;  // empty: read; then published when `published`
    bool published = false;
  };
  const Case cases[] = {
      {"complete", config(address, quoted_key), std::nullopt, true},
      {"upper-case key", config(address, '"' + upper(key) + '"'), std::nullopt, true},
      {"only the schema", R"({"schemaVersion":1})", std::nullopt},
      {"both null", config("null", "null"), std::nullopt},
      {"empty object", "{}", CONFIG_INVALID},
      {"empty file", "", CONFIG_INVALID},
      {"extra key", R"({"schemaVersion":1,"channel":"beta"})", CONFIG_INVALID},
      {"repeated key", R"({"schemaVersion":1,"schemaVersion":1})", CONFIG_INVALID},
      {"schema 1.0", R"({"schemaVersion":1.0})", CONFIG_INVALID},
      {"schema -1", R"({"schemaVersion":-1})", CONFIG_INVALID},
      {"schema 1e0", R"({"schemaVersion":1e0})", CONFIG_INVALID},
      {"schema 4294967297", R"({"schemaVersion":4294967297})", CONFIG_INVALID},
      {"schema 2", R"({"schemaVersion":2})", CONFIG_INVALID},
      {"only the address", config(address, "null"), "Update configuration is incomplete."},
      {"only the key", R"({"schemaVersion":1,"publicKey":)" + quoted_key + "}",
       "Update configuration is incomplete."},
      {"key of 63", config(address, '"' + key.substr(1) + '"'), HEX_INVALID},
      {"key of 65", config(address, '"' + key + "0\""), HEX_INVALID},
      {"key with a g", config(address, "\"g" + key.substr(1) + '"'), HEX_INVALID},
      {"small-order key", config(address, '"' + to_hex(order_two) + '"'), CONFIG_INVALID},
      {"http address", config("\"http://updates.example.com/e.json\"", quoted_key), ADDRESS_INVALID},
      {"address with a fragment", config('"' + ENVELOPE_URL + "#x\"", quoted_key), ADDRESS_INVALID},
      {"bad key before bad address", config("\"http://x/\"", "\"00\""), HEX_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.text);
    auto loaded = updater::load(executable);
    if (c.message) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(), *c.message);
    } else {
      ASSERT_TRUE(loaded) << loaded.error();
      ASSERT_EQ(loaded->has_value(), c.published);
      if (c.published) {
        EXPECT_EQ((*loaded)->manifest_url.href(), ENVELOPE_URL);
        EXPECT_EQ((*loaded)->public_key, pair.public_key);
      }
    }
  }

  // 4,096 bytes are read whole; one byte more is too large, whatever it holds.
  std::string padded = config(address, quoted_key);
  padded.append(4096 - padded.size(), ' ');
  write_file(file, padded);
  ASSERT_TRUE(updater::load(executable));
  EXPECT_TRUE(updater::load(executable)->has_value());
  write_file(file, padded + " ");
  ASSERT_FALSE(updater::load(executable));
  EXPECT_EQ(updater::load(executable).error(), CONFIG_INVALID);

  // A file that cannot be read, and an executable path without a folder.
  fs::remove(file);
  fs::create_directory(file);
  ASSERT_FALSE(updater::load(executable));
  EXPECT_EQ(updater::load(executable).error(), "Update configuration could not be read.");
  ASSERT_FALSE(updater::load("ostrel-app"));
  EXPECT_EQ(updater::load("ostrel-app").error(), "Installation path unavailable.");
}

TEST_F(UpdaterFiles, UpdatesFolderSitsBesideThePreferencesFile) {
  const char* home = std::getenv("HOME");
  const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(updater::updates_folder(), root_ / "Library/Application Support/Quenlow/Ostrel Kestry/Updates");
  if (saved) {
    ::setenv("HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// A body served in chunks of `chunk` bytes, failing instead of giving the bytes from `fail_at` on.
updater::internal::BodyRead body(std::string bytes, std::size_t chunk,
                                 std::optional<std::size_t> fail_at = std::nullopt) {
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), chunk, fail_at, offset](std::span<std::uint8_t> buffer)
             -> platform::base::Expected<std::size_t, ostrel_app::https::ReadError> {
    if (fail_at && *offset >= *fail_at)
      return platform::base::Unexpected(ostrel_app::https::ReadError::Failed);
    const std::size_t n = std::min({chunk, buffer.size(), bytes.size() - *offset});
    std::memcpy(buffer.data(), bytes.data() + *offset, n);
    *offset += n;
    return n;
  };
}

TEST_F(UpdaterFiles, StageKeepsOnlyAPackageOfTheSignedSizeAndDigest) {
  // Larger than one read buffer, so size checks and hashing run across chunks.
  std::string package(200'000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 251);
  const Release release{
      "1.4.0", Artifact{"aarch64-apple-darwin", "https://h/a.zip", package.size(), sha256_hex(package)}, 3,
      NOW};
  const fs::path updates = root_ / "Library/Updates";
  const auto entries = [&] {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(updates)) names.push_back(entry.path());
    return names;
  };

  // Saved: one folder named after build, process and time, holding only the archive.
  auto saved = updater::internal::stage_body(body(package, 65536), release, updates);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(entries().size(), 1u);
  const fs::path folder = saved->parent_path();
  EXPECT_EQ(folder.parent_path(), updates);
  EXPECT_EQ(saved->filename(), "Ostrel-Kestry.zip");
  const std::string prefix = "build-3-" + std::to_string(::getpid()) + "-";
  const std::string name = folder.filename().string();
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  EXPECT_FALSE(name.substr(prefix.size()).empty());
  EXPECT_EQ(name.substr(prefix.size()).find_first_not_of("0123456789"), std::string::npos) << name;
  EXPECT_EQ(read_file(*saved), package);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0777u & ~mask);
  ASSERT_EQ(::stat(saved->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);

  // A second download of the same release, with odd chunks and an upper-case digest: a second folder.
  Release upper_digest = release;
  upper_digest.artifact.sha256 = upper(release.artifact.sha256);
  auto again = updater::internal::stage_body(body(package, 1000), upper_digest, updates);
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->parent_path(), folder);
  EXPECT_EQ(entries().size(), 2u);

  // Every failure leaves no file and no new folder behind.
  std::string changed = package;
  changed[123'456] ^= 1;
  Release bad_digest = release;
  bad_digest.artifact.sha256.back() = 'x';
  struct Case {
    const char* name;
    updater::internal::BodyRead read;
    Release release;
    std::string_view message;
  };
  const Case cases[] = {
      {"one byte more", body(package + "x", 65536), release, "Downloaded package has an incorrect size."},
      {"one byte more in its own chunk", body(package + "x", 100'000), release,
       "Downloaded package has an incorrect size."},
      {"one byte less", body(package.substr(1), 65536), release, FAILED_VERIFICATION},
      {"one byte changed", body(changed, 65536), release, FAILED_VERIFICATION},
      {"empty body", body("", 65536), release, FAILED_VERIFICATION},
      {"read failure", body(package, 65536, 65536), release, "Download interrupted. Try again."},
      {"read failure at once", body(package, 65536, 0), release, "Download interrupted. Try again."},
      {"digest text not hexadecimal", body(package, 65536), bad_digest, HEX_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = updater::internal::stage_body(c.read, c.release, updates);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(entries().size(), 2u);
  }

  // A folder that cannot be made: the updates folder (a file in its place or on its way), or the
  // download's own folder in it (a name that takes the path past the system's limit). The window's
  // sentence stays; standard error names the folder and the reason.
  write_file(root_ / "file", "x");
  fs::path long_updates = root_;
  while (long_updates.native().size() < PATH_MAX - 250) long_updates /= std::string(200, 'u');
  const std::size_t room = PATH_MAX - 2 - long_updates.native().size();
  long_updates /= std::string(std::min<std::size_t>(room, 250), 'v');
  const struct {
    fs::path updates;
    std::string folder;  // a regular expression
    const char* reason;
  } blocked[] = {
      {root_ / "file", root_ / "file", "Not a directory"},
      {root_ / "file/Updates", root_ / "file/Updates", "Not a directory"},
      {long_updates, long_updates.string() + "/build-3-[0-9]+-[0-9]+", "File name too long"},
  };
  for (const auto& row : blocked) {
    SCOPED_TRACE(row.reason);
    ::testing::internal::CaptureStderr();
    auto result = updater::internal::stage_body(body(package, 65536), release, row.updates);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not create the update folder.");
    EXPECT_TRUE(std::regex_match(printed, std::regex("Could not create the update folder\\. " + row.folder + ": " +
                                                     row.reason + "\n")))
        << printed;
  }
  EXPECT_TRUE(fs::is_empty(long_updates));
}

// A write that fails midway (a file size limit, as a full disk fails it) gives the sentence the
// window shows, names the partial file and the system's reason on standard error, and leaves nothing
// behind. It runs in a child, which alone takes the limit.
TEST_F(UpdaterFiles, StageNamesThePartialFileAndTheReasonOfAFailedWrite) {
  const std::string package(200'000, 'p');
  const Release release{
      "1.4.0", Artifact{"aarch64-apple-darwin", "https://h/a.zip", package.size(), sha256_hex(package)}, 3,
      NOW};
  const fs::path updates = root_ / "Updates";
  const auto stage_with_small_files = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100'000, 100'000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(5);
    auto result = updater::internal::stage_body(body(package, 65536), release, updates);
    const bool empty = fs::is_empty(updates);
    std::_Exit(!result && result.error() == "Could not save the update. Check free disk space." && empty ? 0
                                                                                                         : 1);
  };
  EXPECT_EXIT(stage_with_small_files(), ::testing::ExitedWithCode(0),
              "Could not save the update\\. Check free disk space\\. .*/download\\.partial: File too large");
}

}  // namespace updater_test
