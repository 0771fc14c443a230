/*
 * Fetches the package of a release found earlier and hands its body to the staging code, which
 * writes and verifies it. The release's expiry, address and origin are tested before any
 * connection is made, then the status and the declared length before the body is staged.
 */
#include "ostrel_app/updater.hpp"
#include "platform/url/origin.hpp"
#include "update_messages.hpp"
#include "update_stage.hpp"

#include <chrono>
#include <cstdint>

namespace ostrel_app::updater {

namespace {

using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::chrono::seconds DOWNLOAD_LIMIT{1800};

}  // namespace

Expected<std::filesystem::path, Message> download(const platform::url::Url& envelope_url,
                                                  const Release& release,
                                                  const std::filesystem::path& updates_folder) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return Unexpected(messages::CLOCK);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Time may have passed since the check, so the expiry is tested again: a release with expires_at
  // 1000 is refused from second 1000 on.
  if (static_cast<std::uint64_t>(now) >= release.expires_at) return Unexpected(messages::RELEASE_EXPIRED);
  auto url = secure_url(release.artifact.url);
  if (!url) return Unexpected(url.error());
  if (!platform::url::same_origin(*url, envelope_url)) return Unexpected(messages::PACKAGE_ADDRESS);

  auto https_client = client(DOWNLOAD_LIMIT);
  if (!https_client) return Unexpected(https_client.error());
  auto response = https_client->get(*url);
  if (!response) return Unexpected(messages::NOT_STARTED);
  const auto declared = response->content_length();
  // A response that declares no length passes here; the byte count in receive then decides.
  if (response->status() != 200 || (declared && *declared != release.artifact.bytes)) {
    return Unexpected(messages::BAD_RESPONSE);
  }
  return stage(*response, release, updates_folder);
}

// Adapts the response to the BodyRead that stage_body pulls from. The lambda captures by
// reference, which holds because stage_body ends before this returns.
Expected<std::filesystem::path, Message> stage(https::Response& response, const Release& release,
                                               const std::filesystem::path& updates_folder) {
  // The connection closes as soon as the body has ended, before the file is synchronised.
  const auto read = [&](std::span<std::uint8_t> buffer) {
    auto n = response.read(buffer);
    if (n && *n == 0) response.close();
    return n;
  };
  return internal::stage_body(read, release, updates_folder);
}

}  // namespace ostrel_app::updater
