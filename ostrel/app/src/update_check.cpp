/*
 * Fetches the signed update information and turns it into a release to offer, into nothing when
 * there is none, or into a sentence for the window. Data passes from the response body to the
 * envelope, from its payload text to the manifest, and from there to validate. The signature is
 * checked over the payload text before that text is parsed, so no manifest field is acted on
 * without it.
 */
#include "ostrel_app/updater.hpp"
#include "update_messages.hpp"

#include <chrono>
#include <cstdint>

namespace ostrel_app::updater {

namespace {

using platform::base::Expected;
using platform::base::Unexpected;

constexpr std::chrono::seconds CHECK_LIMIT{8};
constexpr std::size_t MAX_ENVELOPE_BYTES = 65536;

}  // namespace

Expected<https::Client, Message> client(std::chrono::seconds limit) {
  // Connecting gets 8 seconds whatever the caller passes; `limit` bounds the response, and no
  // total is set.
  auto made =
      https::Client::create({.connect = std::chrono::seconds(8), .response = limit, .total = std::nullopt});
  if (!made) return Unexpected(messages::NO_CONNECTION);
  return std::move(*made);
}

Expected<std::optional<Release>, Message> check(const Config& config) {
  auto https_client = client(CHECK_LIMIT);
  if (!https_client) return Unexpected(https_client.error());
  auto response = https_client->get(config.manifest_url);
  if (!response || response->status() != 200) return Unexpected(messages::UNREACHABLE);

  // One byte more than the largest envelope tells a too large one apart.
  const auto body = response->read_up_to(MAX_ENVELOPE_BYTES + 1);
  if (!body) return Unexpected(messages::INFO_UNREADABLE);

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock before 1970 gives a negative count, which the cast to unsigned at the end would turn
  // into a huge time.
  if (since_epoch.count() < 0) return Unexpected(messages::CLOCK);
  if (body->size() > MAX_ENVELOPE_BYTES) return Unexpected(messages::INFO_TOO_LARGE);

  auto envelope = read_envelope(*body);
  if (!envelope) return Unexpected(envelope.error());
  auto signature = hex<64>(envelope->signature);
  if (!signature) return Unexpected(signature.error());
  if (!is_valid_public_key(config.public_key)) return Unexpected(messages::CONFIG_INVALID);
  if (!verify(config.public_key, *signature, envelope->payload)) return Unexpected(messages::NOT_VERIFIED);
  auto manifest = read_manifest(envelope->payload);
  if (!manifest) return Unexpected(manifest.error());
  return validate(*manifest, config.manifest_url, static_cast<std::uint64_t>(now));
}

}  // namespace ostrel_app::updater
