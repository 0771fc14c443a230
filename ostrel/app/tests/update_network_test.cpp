#include "ostrel_app/updater.hpp"

#include "ostrel_test_server/http_server.hpp"
#include "ostrel_test_server/publisher.hpp"
#include "ostrel_test_server/test_pki.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace update_network_test {

namespace fs = std::filesystem;
namespace updater = ostrel_app::updater;
using namespace std::chrono_literals;
using kestry_test::read_file;
using ostrel_test_server::BodyLength;
using ostrel_test_server::Route;
using platform::url::Url;

const char* const ENVELOPE_PATH = "/updates/envelope.json";
const char* const PACKAGE_PATH = "/updates/Ostrel-Kestry-1.3.0.zip";

std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

Route answer(std::string body, BodyLength length = BodyLength::Declared) {
  Route route;
  route.body = std::move(body);
  route.length = length;
  return route;
}

// A publisher serving an envelope and a package over HTTPS, with a test authority the process trusts.
class Publisher {
 public:
  Publisher()
      : pki_(ostrel_test_server::make_test_pki({"localhost", "127.0.0.1"})),
        trusted_(pki_.ca_pem),
        key_(ostrel_test_server::make_key_pair()),
        package_(ostrel_test_server::package_bytes(200'000)) {
    ostrel_test_server::HttpOptions options;
    options.tls = ostrel_test_server::Tls{pki_.chain_pem, pki_.key_pem};
    server_ = ostrel_test_server::HttpServer::start(std::move(options));
  }

  [[nodiscard]] ostrel_test_server::HttpServer& server() const { return *server_; }
  [[nodiscard]] const std::string& package() const { return package_; }
  [[nodiscard]] std::string url(const char* path, const std::string& host = "localhost") const {
    return server_->origin(host) + path;
  }
  [[nodiscard]] updater::Config config() const { return {*Url::parse(url(ENVELOPE_PATH)), key_.public_key}; }

  // A manifest of build 3, valid from a minute ago for a day, whose one artifact is the package.
  [[nodiscard]] ostrel_test_server::ManifestSpec manifest() const {
    ostrel_test_server::ManifestSpec manifest;
    manifest.released_at = now_secs() - 60;
    manifest.expires_at = now_secs() + 86400;
    manifest.artifacts.push_back({"aarch64-apple-darwin", url(PACKAGE_PATH), package_.size(),
                                  ostrel_test_server::sha256_hex(package_)});
    return manifest;
  }
  [[nodiscard]] std::string envelope(const ostrel_test_server::ManifestSpec& manifest) const {
    return ostrel_test_server::signed_envelope(key_, updater::SIGNING_LINE,
                                               ostrel_test_server::manifest_json(manifest));
  }
  [[nodiscard]] const ostrel_test_server::KeyPair& key() const { return key_; }

  [[nodiscard]] updater::Release release() const {
    const auto artifact = manifest().artifacts.front();
    return {"1.3.0", {artifact.target, artifact.url, artifact.bytes, artifact.sha256}, 3, now_secs() + 86400};
  }

 private:
  ostrel_test_server::TestPki pki_;
  kestry_test::TrustedAuthority trusted_;
  ostrel_test_server::KeyPair key_;
  std::string package_;
  std::unique_ptr<ostrel_test_server::HttpServer> server_;
};

std::string check_outcome(const Publisher& publisher) {
  const auto result = updater::check(publisher.config());
  if (!result) return std::string(result.error());
  if (!*result) return "current";
  return "release " + (*result)->version + " build " + std::to_string((*result)->build) + " " +
         (*result)->artifact.url;
}

TEST(UpdateCheck, OutcomesAgainstAPublisher) {
  const Publisher publisher;
  const std::string release = "release 1.3.0 build 3 " + publisher.url(PACKAGE_PATH);
  const std::string UNREACHABLE = "Updates could not be reached. Try again later.";

  auto current = publisher.manifest();
  current.build = 2;
  auto expired = publisher.manifest();
  expired.released_at = now_secs() - 7200;
  expired.expires_at = now_secs() - 3600;
  auto foreign = publisher.manifest();
  foreign.artifacts.front().url = publisher.url(PACKAGE_PATH, "127.0.0.1");
  const auto other_key = ostrel_test_server::make_key_pair();
  const std::string payload = ostrel_test_server::manifest_json(publisher.manifest());
  const std::string good = publisher.envelope(publisher.manifest());

  Route redirect = answer("");
  redirect.status = 301;
  redirect.reason = "Moved Permanently";
  redirect.headers = {{"Location", ENVELOPE_PATH}};
  Route missing = answer(good);
  missing.status = 404;
  Route cut = answer(good);
  cut.cut_after = good.size() / 2;

  struct Case {
    const char* name;
    Route route;
    std::string expected;
  };
  const Case cases[] = {
      {"newer build", answer(good), release},
      {"newer build, chunked", answer(good, BodyLength::Chunked), release},
      {"installed build", answer(publisher.envelope(current)), "current"},
      {"exactly 65,536 bytes", answer(good + std::string(65536 - good.size(), ' '), BodyLength::Chunked),
       release},
      {"65,537 bytes", answer(good + std::string(65537 - good.size(), ' '), BodyLength::Chunked),
       "Update information is too large."},
      {"redirect", redirect, UNREACHABLE},
      {"not found", missing, UNREACHABLE},
      {"cut mid-body", cut, "Update information could not be read."},
      {"not an envelope", answer("[]"), "Update information is invalid."},
      {"signed by another key",
       answer(ostrel_test_server::signed_envelope(other_key, updater::SIGNING_LINE, payload)),
       "Update signature could not be verified."},
      {"signed without the fixed line",
       answer(ostrel_test_server::envelope_json(payload,
                                                ostrel_test_server::sign_hex(publisher.key(), payload))),
       "Update signature could not be verified."},
      {"expired", answer(publisher.envelope(expired)),
       "Update information has expired or your device clock is incorrect."},
      {"package on another origin", answer(publisher.envelope(foreign)), "Update package is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publisher.server().set_route(ENVELOPE_PATH, c.route);
    EXPECT_EQ(check_outcome(publisher), c.expected);
  }
  // Only the envelope was ever asked for: the redirect led nowhere.
  for (const auto& request : publisher.server().requests()) {
    EXPECT_TRUE(request.starts_with(std::string("GET ") + ENVELOPE_PATH + " HTTP/1.1\r\n"));
  }
}

TEST(UpdateCheck, AnUntrustedPublisherCannotBeReached) {
  const Publisher publisher;
  publisher.server().set_route(ENVELOPE_PATH, answer(publisher.envelope(publisher.manifest())));
  const kestry_test::TrustedAuthority stranger(ostrel_test_server::make_test_pki({"localhost"}).ca_pem);
  EXPECT_EQ(check_outcome(publisher), "Updates could not be reached. Try again later.");
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

TEST(UpdateDownload, SavesOnlyAVerifiedPackage) {
  const Publisher publisher;
  const kestry_test::TempFolder home;
  const fs::path updates = home.path() / "Updates";
  const Url envelope_url = publisher.config().manifest_url;
  const std::string& package = publisher.package();

  std::string changed = package;
  changed[package.size() / 2] ^= 0x01;
  Route partial = answer(package);
  partial.status = 206;
  Route off_by_one = answer(package);
  off_by_one.declared_length = package.size() + 1;
  Route cut = answer(package);
  cut.cut_after = 70'000;
  auto upper_digest = publisher.release();
  for (char& c : upper_digest.artifact.sha256)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto bad_digest = publisher.release();
  bad_digest.artifact.sha256.back() = 'g';

  struct Case {
    const char* name;
    Route route;
    updater::Release release;
    std::string expected;  // "saved" or the message
    bool staged;           // whether the updates folder is made
  };
  const Case cases[] = {
      {"declared length", answer(package), publisher.release(), "saved", true},
      {"no declared length", answer(package, BodyLength::Chunked), publisher.release(), "saved", true},
      {"until close", answer(package, BodyLength::UntilClose), publisher.release(), "saved", true},
      {"upper-case digest", answer(package), upper_digest, "saved", true},
      {"partial content", partial, publisher.release(), "Download response is invalid.", false},
      {"declared length one byte off", off_by_one, publisher.release(), "Download response is invalid.",
       false},
      {"one byte too many", answer(package + "x", BodyLength::Chunked), publisher.release(),
       "Downloaded package has an incorrect size.", true},
      {"one byte too few", answer(package.substr(1), BodyLength::Chunked), publisher.release(),
       "Downloaded package failed verification. Nothing was installed.", true},
      {"one byte changed", answer(changed), publisher.release(),
       "Downloaded package failed verification. Nothing was installed.", true},
      {"cut mid-body", cut, publisher.release(), "Download interrupted. Try again.", true},
      {"digest not hexadecimal", answer(package), bad_digest, "Update signature or checksum is invalid.",
       true},
  };
  // "build-3-<pid>-<nanoseconds>"
  const std::string staging_prefix = "build-3-" + std::to_string(::getpid()) + "-";
  const auto is_staging_name = [&](const std::string& name) {
    return name.starts_with(staging_prefix) && name.size() > staging_prefix.size() &&
           name.find_first_not_of("0123456789", staging_prefix.size()) == std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(updates, ignored);
    publisher.server().set_route(PACKAGE_PATH, c.route);
    const auto result = updater::download(envelope_url, c.release, updates);
    if (c.expected == "saved") {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->filename(), "Ostrel-Kestry.zip");
      EXPECT_EQ(result->parent_path().parent_path(), updates);
      EXPECT_TRUE(is_staging_name(result->parent_path().filename().string()));
      EXPECT_EQ(read_file(*result), package);
      EXPECT_EQ(entries(result->parent_path()), std::vector<fs::path>{*result});
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expected);
      // The updates folder stays; nothing of this download is left in it.
      EXPECT_EQ(fs::exists(updates), c.staged);
      if (c.staged) {
        EXPECT_TRUE(entries(updates).empty());
      }
    }
  }
}

TEST(UpdateDownload, RefusalsBeforeAnyRequest) {
  const Publisher publisher;
  const kestry_test::TempFolder home;
  const fs::path updates = home.path() / "Updates";
  const Url envelope_url = publisher.config().manifest_url;
  publisher.server().set_route(PACKAGE_PATH, answer(publisher.package()));

  auto expired = publisher.release();
  expired.expires_at = now_secs() - 1;
  auto foreign = publisher.release();
  foreign.artifact.url = publisher.url(PACKAGE_PATH, "127.0.0.1");
  auto plain = publisher.release();
  plain.artifact.url = "http://localhost/x.zip";
  const std::pair<updater::Release, std::string> cases[] = {
      {expired, "Update information expired. Check for updates again."},
      {foreign, "Update package address is invalid."},
      {plain, "Update address is invalid."},
  };
  for (const auto& [release, message] : cases) {
    SCOPED_TRACE(message);
    const auto result = updater::download(envelope_url, release, updates);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), message);
  }
  EXPECT_EQ(publisher.server().connections(), 0u);
  EXPECT_FALSE(fs::exists(updates));

  // A file where the updates folder belongs.
  kestry_test::write_file(updates, "x");
  EXPECT_EQ(updater::download(envelope_url, publisher.release(), updates).error(),
            "Could not create the update folder.");
}

TEST(UpdateDownload, TwoDownloadsOfOneReleaseLeaveTwoArchives) {
  const Publisher publisher;
  const kestry_test::TempFolder home;
  const fs::path updates = home.path() / "Updates";
  publisher.server().set_route(PACKAGE_PATH, answer(publisher.package()));
  const auto first = updater::download(publisher.config().manifest_url, publisher.release(), updates);
  const auto second = updater::download(publisher.config().manifest_url, publisher.release(), updates);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ(entries(updates).size(), 2u);
  EXPECT_EQ(read_file(*first), read_file(*second));
}

}  // namespace update_network_test
