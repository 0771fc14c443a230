#pragma once

#include "ostrel_app/channel.hpp"
#include "ostrel_protocol/version.hpp"
#include "platform/base/expected.hpp"
#include "platform/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the shared world lives and whether it can be joined: the package's "connection.json", the
// HTTPS "/version" request to the published server, the plain request to a game server on this
// computer, and the background check that runs one of them.
namespace ostrel_app {

// The status of the shared world as the launcher shows it.
enum class World : std::uint8_t { Unpublished, Checking, Online, Offline, UpdateRequired };

// "Not yet published", "Checking…", "Online", "Offline", "Update required".
[[nodiscard]] std::string_view world_word(World world) noexcept;

// What one status check finds: Online or UpdateRequired, or a failure text.
using StatusResult = platform::base::Expected<World, std::string>;

// Asks the game server at 127.0.0.1:port for its version with one HTTP/1.0 request, with 2 s limits on
// connecting and on every write and read.
[[nodiscard]] StatusResult check_server(std::uint16_t port);

// Starts a detached thread that checks the published origin when one is given, else the local server
// at `local_port`, and sends its one result. Dropping the receiver abandons the check.
[[nodiscard]] Receiver<StatusResult> start_status_check(std::optional<platform::url::Url> origin,
                                                        std::uint16_t local_port);

namespace connection {

// The largest connection file that is read.
inline constexpr std::size_t MAX_FILE_BYTES = 4096;
// The largest "/version" body, over HTTPS or from the local server.
inline constexpr std::size_t MAX_REPLY_BYTES = 16384;

// The published server's origin, or nothing when the package publishes none (no file, or a null
// "serverUrl"); a fixed text when the file is unusable.
[[nodiscard]] platform::base::Expected<std::optional<platform::url::Url>, std::string_view> load(
    const std::filesystem::path& executable);

// An "https" URL with a host, no credentials, query or fragment, and the path "/".
[[nodiscard]] bool is_https_origin(const platform::url::Url& url);

// The server's version record from GET "/version" on the origin, within 8 seconds in all.
[[nodiscard]] platform::base::Expected<ostrel_protocol::VersionInfo, std::string_view> version(
    const platform::url::Url& origin);

// "wss://host[:port]/ws" for the origin.
[[nodiscard]] std::string websocket(const platform::url::Url& origin);

}  // namespace connection

}  // namespace ostrel_app
