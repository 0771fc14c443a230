#pragma once

#include <cstdint>
#include <string>

// The server's version record, sent in its "ok" greeting and served as the
// body of its "/version" reply, and the rule that decides whether this client
// can play on that server.
namespace ostrel_protocol {

// What this client announces in its "hello".
inline constexpr std::uint32_t PROTOCOL_VERSION = 3;
inline constexpr std::uint32_t CLIENT_VERSION = 3;
inline constexpr std::uint32_t LAYOUT_REVISION = 1;
inline constexpr std::uint32_t CATALOG_REVISION = 1;

struct VersionInfo {
  std::uint32_t protocol_version = 0;
  // The lowest client version the server serves.
  std::uint32_t minimum_client_version = 0;
  std::string server_version;
  // Both read as 0 when the server leaves them out.
  std::uint32_t layout_revision = 0;
  std::uint32_t catalog_revision = 0;

  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// True when this client can play on a server of this version: the same
// protocol, layout and catalog, and a minimum client version this client
// meets. The server's own version text plays no part.
[[nodiscard]] bool is_compatible(const VersionInfo& version) noexcept;

}  // namespace ostrel_protocol
